#pragma once
// The terminal as the program sees it: where console bytes go, whether
// standard output is a terminal, its size, and single key presses.
#include <string_view>

namespace m8 {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// Standard output (file descriptor 1), written with retries on short writes.
OutputSink& standardOutput();

bool stdoutIsTerminal();
bool stdinIsTerminal();
// Size of the terminal on standard output; 80 x 25 when it cannot be told.
TerminalSize terminalSize();
// Reads one key press from the terminal in raw mode, then restores the mode.
// Returns false when no terminal input is available.
bool waitForKey();
// True when the program is the only process on its console and both its
// standard input and output are that console: started from Explorer (a
// double-click, or files dropped on the program), whose console window
// closes as soon as the program ends. Told once, from the program's start;
// always false outside Windows.
bool consoleClosesAtExit();
// Drops the keys typed on the console so far, so that they do not answer a
// question asked after this; nothing outside Windows.
void dropTypedKeys();
// Value of an environment variable, or nullptr.
const char* environment(const char* name);

}  // namespace m8
