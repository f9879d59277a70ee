#include "cli/manual.h"

#include "base/ascii.h"
#include "platform/path.h"

namespace m8 {
namespace {

// The folder part of a path without its trailing separator ("" for none).
std::string_view parentFolder(std::string_view path) {
  size_t length = directoryPartLength(path);
  while (length > 1 && isPathSeparator(path[length - 1])) --length;
  return path.substr(0, length);
}

}  // namespace

ManualPlace FindManual(std::string_view programPath,
                       const std::function<bool(const std::string&)>& exists) {
  const size_t folderLength = directoryPartLength(programPath);
  if (programPath.empty() || folderLength == 0) return {std::string(kManualName), false};
  // Paths are built with the separator the system used for the program's own.
  const char separator = programPath[folderLength - 1];
  const std::string_view folder = programPath.substr(0, folderLength);  // ends in a separator
  const std::string beside = std::string(folder) + std::string(kManualName);

  std::string installed;
  const std::string_view binFolder = parentFolder(programPath);
  const std::string_view prefix = parentFolder(binFolder);
  if (!prefix.empty() && prefix != binFolder) {
    installed = std::string(prefix);
    if (!isPathSeparator(installed.back())) installed += separator;
    for (const char* part : {"share", "doc", "m8tool"}) {
      installed += part;
      installed += separator;
    }
    installed += kManualName;
    if (exists(installed)) return {installed, true};
  }
  if (exists(beside)) return {beside, true};
  // Not there: its place is the documentation folder for a program in a
  // "bin" folder, and beside the program anywhere else.
  const std::string_view binName = binFolder.substr(directoryPartLength(binFolder));
  const bool inBin = binName.size() == 3 && lowerAscii(binName) == "bin";
  return {inBin && !installed.empty() ? installed : beside, false};
}

void ShowManualPlace(Console& console, const ManualPlace& place) {
  console.newline();
  writeRuns(console, {{kWhite, " M"}, {kLightGrey, "anual"}, {kDarkGrey, ": "}});
  if (place.found) {
    console.write(kLightCyan, displayName(place.path));
  } else {
    writeRuns(console, {{kLightCyan, kManualName}, {kCyan, " is not installed "},
                        {kDarkGrey, "("}, {kCyan, "its place: "},
                        {kLightCyan, displayName(place.path)}, {kDarkGrey, ")"}});
  }
  console.setColour(kLightGrey);
  console.newline();
}

}  // namespace m8
