/*
 * Wraps dlopen, dlsym and setenv; librarySymbol searches the handle that openLibrary returned.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include "platform/library.h"

namespace m8 {

void* openLibrary(const char* name, std::string* reason) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library && reason) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    *reason = why ? why : "the library cannot be loaded";
  }
  return library;
}

void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

// The final 0 tells setenv to keep an existing value.
void setEnvironmentDefault(const char* name, const char* value) { ::setenv(name, value, 0); }

void setLibraryDefaults() { setEnvironmentDefault("OMP_WAIT_POLICY", "PASSIVE"); }

}  // namespace m8
