// Result codes of the user manager.
#pragma once

constexpr int kUserOk = 0;
// A null argument, a user the list holds already, or no memory to take the user into the list.
constexpr int kUserRefused = 1;
constexpr int kUserFileError = 2;  // users.dat cannot be opened, or a save did not complete
constexpr int kUserNoUsers = 3;
constexpr int kUserNotFound = 4;     // not found, or no further user
constexpr int kUserNoDirectory = 5;  // the user's directory cannot be created
