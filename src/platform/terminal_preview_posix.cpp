#include "platform/terminal_preview.h"

#include <string>

#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace m8 {

bool TerminalCanShowPicture() { return stdinIsTerminal() && stdoutIsTerminal(); }

void ShowPictureInTerminal(const RgbPicture& picture, std::string_view signalRestore) {
  OutputSink& out = standardOutput();
  setSignalRestoreText(std::string("\x1b[0m\x1b[?1049l") + std::string(signalRestore));
  // No echo from before the picture is up, so a key pressed at once does not
  // land on it; keys typed before it was up do not count.
  termios saved{};
  const bool haveMode = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveMode) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    terminalModeChanging();
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  // The alternate screen keeps the main screen, its cursor and colours aside.
  out.write("\x1b[?1049h\x1b[0m\x1b[?25l\x1b[H\x1b[2J" + HalfBlockFrame(picture, terminalSize()));
  waitForKey();
  if (haveMode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    terminalModeRestored();
  }
  out.write("\x1b[0m\x1b[2J\x1b[?1049l");
  setSignalRestoreText(signalRestore);
}

}  // namespace m8
