// Text between the terminal and the library: on Linux the terminal speaks UTF-8 while the
// library speaks its code page, so arguments and output are converted; on Windows both are the
// code page and nothing changes.
#pragma once

#include <string>
#include <vector>

// An argument as the library takes it.
std::string ToLibrary(const char* arg);
// The same, false when the code page cannot hold the argument: the library would be handed
// other characters (the code page's default character) than the ones typed.
bool ToLibraryExact(const char* arg, std::string* out);
// Whether the library's code page holds a UTF-8 text exactly, on either system.
bool CodePageHolds(const char* utf8);
// A text as the terminal shows it, as UTF-8: unchanged on Linux, whose terminal speaks UTF-8;
// converted from the code page on Windows.
std::string TerminalToUtf8(const std::string& text);
// A text from the library as the terminal shows it.
std::string FromLibrary(const char* text);
// Prints a library text and a line feed on stdout; false when the output failed.
bool PrintLine(const char* text);
// Splits a library text at every `separator` that is a whole character (in 932 a trail byte
// can equal it); the text after the last separator is the last item.
std::vector<std::string> SplitWhole(const std::string& text, char separator);
