/*
 * Gives the POSIX answers about paths: the slash alone separates folders, and names differ by
 * case.
 */
#include "platform/path.h"

namespace m8 {

bool isPathSeparator(char c) { return c == '/'; }

size_t directoryPartLength(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool namesAreCaseSensitive() { return true; }

bool namesFollowWindowsRule() { return false; }

}  // namespace m8
