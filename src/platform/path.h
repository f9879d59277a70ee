#pragma once
// Where a path's folders end: "/" separates them everywhere, and on
// Windows "\" does as well, as does the colon of a drive ("C:NAME").
#include <cstddef>
#include <string_view>

namespace m8 {

// Whether `c` separates the folders of a path on this system.
bool isPathSeparator(char c);

// The length of the directory part of `path`: up to and including its last
// separator (on Windows also a leading drive "C:"), 0 when it has none.
// The rest is the bare name.
size_t directoryPartLength(std::string_view path);

}  // namespace m8
