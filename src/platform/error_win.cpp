/*
 * Turns a Windows error code into text for the user. Codes with a close errno match use strerror,
 * so common failures read as on POSIX; the rest use the system's message, trimmed at the end. The
 * result is never empty.
 */
#include "platform/error_win.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

#include "platform/utf16_win.h"

namespace m8 {
namespace {

// The errno of a Windows error where the two mean the same; 0 otherwise.
int errnoOf(DWORD code) {
  // Several codes share one errno, so the text cannot be traced back to the exact code.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return 0;
  }
}

}  // namespace

std::string systemErrorText(unsigned long code) {
  if (const int e = errnoOf(code); e != 0) return std::strerror(e);
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 as they are, since
  // no values are passed for them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = toUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  // Strips from the back in any order, so "Text.\r\n" becomes "Text".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  // Reached when the system has no message for the code, or nothing is left after trimming.
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

}  // namespace m8
