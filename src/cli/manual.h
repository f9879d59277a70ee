#pragma once
// The user's manual, M8TOOL.TXT: where it is for the running program, and
// the line of the help screen that says so.
#include <functional>
#include <string>
#include <string_view>

#include "report/console.h"

namespace m8 {

inline constexpr std::string_view kManualName = "M8TOOL.TXT";

struct ManualPlace {
  // The manual's path when found; otherwise the place it belongs in.
  std::string path;
  bool found = false;
};

// Looks for the manual of the program whose file is `programPath`, in the
// documentation folder of the prefix the program was installed to
// (PREFIX/bin/m8tool has PREFIX/share/doc/m8tool/M8TOOL.TXT), then beside
// the program (the Windows archive, a build folder). `exists` tells
// whether a file is at a path. Not found, the place given is the first for
// a program in a folder named "bin", the second otherwise. With an empty
// program path nothing is found.
ManualPlace FindManual(std::string_view programPath,
                       const std::function<bool(const std::string&)>& exists);

// The lines that end the help screen: an empty one, then where the manual
// is, or where it belongs.
void ShowManualPlace(Console& console, const ManualPlace& place);

}  // namespace m8
