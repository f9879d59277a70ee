/*
 * Path rules for both kinds of slash and drive prefixes, and the current folder converted from
 * UTF-16 to UTF-8.
 */
#include "platform/path.h"

#include <windows.h>

#include "platform/utf16_win.h"

namespace m8 {
namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

size_t directoryPartLength(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  // A separator wins over the drive colon: "C:\TEX\A" gives 7, not 2.
  if (separator != std::string_view::npos) return separator + 1;
  // "C:NAME" is NAME in the current folder of drive C, not of the current drive.
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') return 2;
  return 0;
}

bool namesAreCaseSensitive() { return false; }

bool namesFollowWindowsRule() { return true; }

std::string currentFolder() {
  // Called with no buffer, this returns the size needed, terminating null included; the second
  // call returns the length without it.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return "";
  std::wstring path(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, path.data());
  // A result of length or more means the folder's path grew between the two calls.
  if (written == 0 || written >= length) return "";
  path.resize(written);
  return toUtf8(path);
}

}  // namespace m8
