// Checked output on stdout, the column layout of the listings and JSON strings.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace {

// Sends text to stdout and remembers the first failure. Out and OutNow report a failed write or
// flush to Fails, which keeps a flag and the errno of that moment; from then on Out writes
// nothing. The table and list writers go through Out as well. FinishOutput has to come last,
// because it flushes what is buffered and turns the flag into the exit code.
bool outputFailed = false;
int outputErrno = 0;

// Keeps the first errno only, and answers false so that callers can return it directly.
bool Fails() {
  if (!outputFailed) {
    outputFailed = true;
    outputErrno = errno;
  }
  return false;
}

// Columns on the terminal taken by a text. On Windows the text is in the code page, whose
// double-byte characters are drawn two columns wide, so its bytes are its width. Elsewhere it
// is UTF-8: East Asian wide and full-width characters take two columns, others one.
size_t DisplayWidth(const std::string& text) {
#if defined(_WIN32)
  return text.size();
#else
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int n = c < 0x80             ? 1
            : (c & 0xE0) == 0xC0 ? 2
            : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0 ? 4
                                 : 1;
    // A sequence cut off by the end of the text counts as single bytes, so the loop below never
    // reads past it.
    if (i + static_cast<size_t>(n) > text.size()) n = 1;
    // The mask keeps the lead byte's payload: for E4 B8 AD, n is 3 and the mask 0x0F, giving
    // 0x4E2D, which is wide.
    unsigned cp = n == 1 ? c : c & (0x7Fu >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    width += wide ? 2 : 1;
    i += static_cast<size_t>(n);
  }
  return width;
#endif
}

}  // namespace

bool Out(const std::string& text) {
  if (outputFailed) return false;
  if (text.empty()) return true;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return Fails();
  return true;
}

bool OutNow(const std::string& line) {
  if (!Out(line + "\n")) return false;
  if (std::fflush(stdout) != 0) return Fails();
  return true;
}

int FinishOutput(int code) {
  if (!outputFailed && (std::fflush(stdout) != 0 || std::ferror(stdout))) Fails();
  if (!outputFailed) return code;
  if (outputErrno != EPIPE) {
    std::fprintf(stderr, "porter: the output could not be written (%s)\n",
                 outputErrno ? std::strerror(outputErrno) : "write error");
  }
  return code ? code : 1;
}

bool OutTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    // The last column is skipped because it is never padded; a long entry there widens nothing.
    for (size_t c = 0; c + 1 < row.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    if (!Out(line + "\n")) return false;
  }
  return true;
}

bool OutJsonList(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? ",\n  " : "\n  ") + elements[i];
  return Out(out + (elements.empty() ? "" : "\n") + "]\n");
}

std::string JsonString(const std::string& text) {
  // JSON is UTF-8 whatever the terminal speaks.
  std::string out = "\"";
  for (unsigned char c : TerminalToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
