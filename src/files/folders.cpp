/*
 * Climbs until it meets a folder that exists, then makes the missing ones on the way back,
 * outermost first.
 */
#include "files/folders.h"

#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace m8 {

bool makeFolders(const std::string& folder, std::string* reason) {
  // With its final separator left on, "png/castle/" would pass for a root below and nothing would
  // be made.
  std::string path = folder;
  while (path.size() > 1 && isPathSeparator(path.back()) && path[path.size() - 2] != ':') path.pop_back();
  // Nothing, a root ("/"), a drive or a drive's root ("C:", "C:\\").
  if (path.empty() || directoryPartLength(path) == path.size()) return true;
  if (pathKindOf(path) == PathKind::kDirectory) return true;
  const size_t parent = directoryPartLength(path);
  if (parent > 0 && !makeFolders(path.substr(0, parent), reason)) return false;
  std::string why;
  if (!makeDirectory(path, &why)) {
    if (reason) *reason = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace m8
