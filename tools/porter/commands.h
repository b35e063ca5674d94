// The client's commands, one family per file, and the reporting helpers they share.
#pragma once

#include <cstdint>

// Prints a problem and the usage text on stderr; answers the usage exit code, 2.
int Usage(const char* problem);
// Reports a negative library status on stderr; answers exit code 1.
int Fail(int32_t status);
// Reports a failure that has no library status (a missing key, say); answers exit code 1.
int FailText(const char* text, const char* detail);
// Parses an unsigned 32-bit number in decimal or 0x hex; false for anything else.
bool ParseUnsigned32(const char* text, uint32_t* value);

int CmdReg(int argc, char** argv);
int CmdConduits(int argc, char** argv);
int CmdFilter(int argc, char** argv);
int CmdTypes(int argc, char** argv);
int CmdMask(int argc, char** argv);
