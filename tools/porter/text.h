// Text between the terminal and the library: on Linux the terminal speaks UTF-8 while the
// library speaks its code page, so arguments and output are converted; on Windows both are the
// code page and nothing changes.
#pragma once

#include <string>

// An argument as the library takes it.
std::string ToLibrary(const char* arg);
// A text from the library as the terminal shows it.
std::string FromLibrary(const char* text);
// Prints a library text and a line feed.
void PrintLine(const char* text);
