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
// (the user's own setting wins). Only while the program has one thread:
// another may be reading the environment.
void setEnvironmentDefault(const char* name, const char* value);

// The settings of the libraries loaded later that they read from the
// environment when they load, made once at start, before any thread: idle
// OpenMP threads (libimagequant's on Linux) sleep instead of spinning.
void setLibraryDefaults();

}  // namespace m8
