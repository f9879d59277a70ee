#pragma once
// Which process a temporary output belongs to: how a later run tells the
// ones that killed runs (SIGKILL, a power cut) left behind.
#include <optional>
#include <string_view>

namespace m8 {

// The process id in the name of one of the program's temporary files
// (".m8tool-PID-N.tmp", or as earlier versions named them,
// ".NAME.m8tool-PID.tmp" and ".NAME.m8tool-PID-N.tmp"), or nothing.
std::optional<int> tempFileOwner(std::string_view name);

}  // namespace m8
