#pragma once
// Ending on SIGINT, SIGTERM and SIGHUP without leaving a mess: the terminal is
// given back and the temporary files of unfinished outputs are removed.
#include <string_view>

namespace m8 {

// Installs the handlers. `restore` is written to standard output by the
// handler before it exits with status 128 + signal number; it is copied.
void installExitSignalHandlers(std::string_view restore);
// Changes the text the handler writes (for example once the terminal mode is known).
void setSignalRestoreText(std::string_view restore);

// Registers a temporary file for removal if a signal ends the program.
// Returns a slot to pass to unregisterTempFile, or -1 when no slot is free.
// Any thread may call these.
int registerTempFile(const char* path);
void unregisterTempFile(int slot);

// Around the creation of a temporary file and its registration: a signal
// that comes while another thread is between the two waits for it, so that
// a file created as the program ends is removed too. A thread that begins
// a creation once the program is ending never returns from it (the process
// is about to exit).
void beginTempFileCreation();
void endTempFileCreation();

// Keeps the exit signals away from the calling thread (a worker), so that
// the handler runs on the main thread while the workers stand still or go on.
void blockExitSignalsInThisThread();

}  // namespace m8
