#pragma once
// Where a path's folders end: "/" separates them everywhere, and on
// Windows "\" does as well, as does the colon of a drive ("C:NAME").
#include <cstddef>
#include <string>
#include <string_view>

namespace m8 {

// Whether `c` separates the folders of a path on this system.
bool isPathSeparator(char c);

// The length of the directory part of `path`: up to and including its last
// separator (on Windows also a leading drive "C:"), 0 when it has none.
// The rest is the bare name.
size_t directoryPartLength(std::string_view path);

// Whether the system tells names apart by letter case. Where it does not,
// a new file's extension is written in capitals; where it does, the
// extension follows the case of the input's, so that the new file sits
// beside the input the way its user writes names.
bool namesAreCaseSensitive();

// Whether the system refuses, or turns into something else, the names
// Windows keeps for itself (devices such as CON, names ending in a dot or a
// blank, names holding < > : " | ? *): the names of files and folders there
// must keep to Windows' rule.
bool namesFollowWindowsRule();

// The current folder's path ("" when the system cannot tell).
std::string currentFolder();

}  // namespace m8
