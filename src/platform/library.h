#pragma once
// Shared libraries loaded while the program runs, after the settings they
// read when they load have been made.
#include <string>

namespace m8 {

// Loads a library by its file name (found where the system looks for
// libraries); nullptr with *reason set when it cannot be loaded.
void* openLibrary(const char* name, std::string* reason);
// A function or variable of a loaded library or of those it needs; nullptr
// when there is none of that name.
void* librarySymbol(void* library, const char* name);
// Sets an environment variable of this process unless it is set already
// (the user's own setting wins).
void setEnvironmentDefault(const char* name, const char* value);

}  // namespace m8
