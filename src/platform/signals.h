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
// A line the handler writes after the restore text: `lead`, how many files
// are done (setSignalDoneCount), then `tail` (each copied, cut at 255
// bytes). Empty texts: no line. Any thread may call these.
void setSignalStopLine(std::string_view lead, std::string_view tail);
void setSignalDoneCount(int done);

// Holds the exit signals off while it lives; one that comes meanwhile ends
// the program only at its end. For steps that a signal must not cut in two,
// such as creating a temporary file and registering it. It holds on every
// thread: a signal taken on another thread waits until no thread is inside
// such a step, so a file created as the program ends is removed too; a
// thread that would enter one once the program is ending never returns
// (the process is about to exit). Nested holds on one thread are one hold.
class ExitSignalsHeld {
 public:
  ExitSignalsHeld();
  ~ExitSignalsHeld();
  ExitSignalsHeld(const ExitSignalsHeld&) = delete;
  ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;
};

// Registers a temporary file for removal if a signal ends the program.
// Returns a slot to pass to unregisterTempFile, or -1 when no slot is free.
// Any thread may call these.
int registerTempFile(const char* path);
void unregisterTempFile(int slot);

// While it lives, the calling thread has the exit signals blocked, so every
// thread it starts meanwhile (a worker) is born with them blocked and never
// takes one, not even in its first steps: the handler runs on the main
// thread while the workers stand still or go on. Its end gives the calling
// thread its mask back.
class ExitSignalsKeptFromNewThreads {
 public:
  ExitSignalsKeptFromNewThreads();
  ~ExitSignalsKeptFromNewThreads();
  ExitSignalsKeptFromNewThreads(const ExitSignalsKeptFromNewThreads&) = delete;
  ExitSignalsKeptFromNewThreads& operator=(const ExitSignalsKeptFromNewThreads&) = delete;
};

// POSIX terminals: called around every change of the terminal's input mode
// (nested calls allowed), so that a signal in between gives back the mode
// found before the first change, and a signal at any other time leaves the
// terminal alone.
void terminalModeChanging();
void terminalModeRestored();

}  // namespace m8
