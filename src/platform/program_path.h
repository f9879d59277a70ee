#pragma once
// Where the running program's own file is, to find what was installed
// with it.
#include <string>

namespace m8 {

// The full path of the running executable, links resolved where the system
// says so, in UTF-8; empty when the system does not tell.
std::string programPath();

}  // namespace m8
