/*
 * Asks Windows for the executable's path, doubling the buffer while the answer fills it, since a
 * full buffer means the path was cut.
 */
#include "platform/program_path.h"

#include <windows.h>

#include <vector>

#include "platform/utf16_win.h"

namespace m8 {

std::string programPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return toUtf8(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace m8
