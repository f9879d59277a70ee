#include "platform/terminal_preview.h"

#include <windows.h>

#include <string>

#include "platform/signals.h"

namespace m8 {

bool TerminalCanShowPicture() { return stdinIsTerminal() && stdoutIsTerminal(); }

void ShowPictureInTerminal(const RgbPicture& picture, std::string_view signalRestore) {
  OutputSink& out = standardOutput();
  setSignalRestoreText(std::string("\x1b[0m\x1b[?1049l") + std::string(signalRestore));
  // Keys typed before the picture is up do not count.
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  // The alternate screen keeps the main screen, its cursor and colours aside.
  out.write("\x1b[?1049h\x1b[0m\x1b[?25l\x1b[H\x1b[2J" + HalfBlockFrame(picture, terminalSize()));
  waitForKey();
  out.write("\x1b[0m\x1b[2J\x1b[?1049l");
  setSignalRestoreText(signalRestore);
}

}  // namespace m8
