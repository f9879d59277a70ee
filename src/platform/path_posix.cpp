/*
 * Path rules where only "/" separates folders, and a lookup of the current folder.
 */
#include "platform/path.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace m8 {

bool isPathSeparator(char c) { return c == '/'; }

size_t directoryPartLength(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool namesAreCaseSensitive() { return true; }

bool namesFollowWindowsRule() { return false; }

std::string currentFolder() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE, a buffer too small, is worth another try; doubling from 4096 bytes ends after a
    // try at 2 MiB.
    if (errno != ERANGE || buf.size() > (size_t{1} << 20)) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace m8
