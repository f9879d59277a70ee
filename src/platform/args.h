#pragma once
// The program's arguments as UTF-8 text, whatever the system hands over.
#include <string>
#include <string_view>
#include <vector>

namespace m8 {

// The arguments after the program's own name. On POSIX systems they are
// argv as it is; on Windows they are read from the command line in UTF-16,
// so names outside the ANSI code page arrive whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Whether an argument is the system's own way of asking a program for help:
// "/?" on Windows. Elsewhere it is a path like any other.
bool isSystemHelpSwitch(std::string_view arg);

}  // namespace m8
