#pragma once
// The explanation of a Windows error code, as the program shows it.
#include <string>

namespace m8 {

// The common file errors read as they do on POSIX systems ("No such file
// or directory", "Permission denied", "File exists", ...); any other gets
// the system's own message, without its final full stop.
std::string systemErrorText(unsigned long code);

}  // namespace m8
