// Everything the client prints on stdout goes through here, so that a write that did not happen
// (a full disk, a closed pipe) is noticed and the exit code says so instead of 0.
#pragma once

#include <string>
#include <vector>

// Writes text to stdout. After the first failed write nothing more is written and every call
// answers false.
bool Out(const std::string& text);
// Writes a line and pushes it out at once: for lines that report a change already made, so that
// a command stops making changes as soon as it can no longer report them.
bool OutNow(const std::string& line);
// Flushes stdout. Answers `code` when everything arrived; otherwise says so on stderr (quietly for
// a closed pipe) and answers 1, unless `code` already tells of a failure.
int FinishOutput(int code);

// Rows of text as columns, each as wide on the terminal as its widest entry and two spaces
// apart; the last column is not padded.
bool OutTable(const std::vector<std::vector<std::string>>& rows);
// A JSON array of the given elements, one a line.
bool OutJsonList(const std::vector<std::string>& elements);
// A JSON string literal of a terminal text.
std::string JsonString(const std::string& text);
