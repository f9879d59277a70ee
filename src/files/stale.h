#pragma once
// Temporary outputs left behind by runs that were killed (SIGKILL, a power
// cut) before they could clean up.
#include <optional>
#include <string>
#include <string_view>

namespace m8 {

// The process id in the name of one of the program's temporary files
// (".m8tool-PID-N.tmp", or as earlier versions named them,
// ".NAME.m8tool-PID.tmp" and ".NAME.m8tool-PID-N.tmp"), or nothing.
std::optional<int> tempFileOwner(std::string_view name);
// Removes the program's temporary files in `directory` ("" is the current
// one) whose process no longer runs. To be called before this run creates
// any output of its own there. Returns how many were removed.
int removeStaleTempFiles(const std::string& directory);

}  // namespace m8
