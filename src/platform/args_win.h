#pragma once
// Splitting a Windows command line (the system's rules for quotes and
// backslashes) into UTF-8 arguments.
#include <string>
#include <vector>

namespace m8 {

// The arguments of `commandLine` after the program's name; nothing when it
// cannot be split.
std::vector<std::string> argumentsOf(const wchar_t* commandLine);

}  // namespace m8
