#include <cerrno>
#include <cstdlib>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"

#include "platform/signals.h"

namespace m8 {
namespace {

class StdoutSink : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    // Whole, and before the text a signal handler writes to give the
    // terminal back, whichever thread writes.
    const ExitSignalsHeld held;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // a closed pipe or a full disk: the report has nowhere to go
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
};

}  // namespace

OutputSink& standardOutput() {
  static StdoutSink sink;
  return sink;
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

TerminalSize terminalSize() {
  TerminalSize size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size.rows = ws.ws_row;
    size.columns = ws.ws_col;
  }
  return size;
}

bool waitForKey() {
  if (!stdinIsTerminal()) return false;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminalModeChanging();
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char buf[32];
  ssize_t n;
  do {
    n = read(STDIN_FILENO, buf, sizeof buf);  // one key, with its escape sequence if any
  } while (n < 0 && errno == EINTR);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  terminalModeRestored();
  return n > 0;
}

// A terminal outlives the programs run in it.
bool consoleClosesAtExit() { return false; }
void dropTypedKeys() {}

const char* environment(const char* name) { return std::getenv(name); }

}  // namespace m8
