#include <windows.h>

#include <stdlib.h>

#include "platform/error_win.h"
#include "platform/library.h"

namespace m8 {

void* openLibrary(const char* name, std::string* reason) {
  HMODULE library = LoadLibraryA(name);
  if (!library && reason) *reason = systemErrorText(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void setEnvironmentDefault(const char* name, const char* value) {
  size_t length = 0;
  // With no buffer given, this only asks for the size, which is 0 when the variable is not set.
  if (getenv_s(&length, nullptr, 0, name) == 0 && length > 0) return;
  _putenv_s(name, value);
}

// The Windows build's libimagequant is linked in without OpenMP: nothing
// it loads reads the environment.
void setLibraryDefaults() {}

}  // namespace m8
