#pragma once
// A picture shown on the terminal itself, for when there is no desktop: on
// the alternate screen, two pixels a cell with the upper half block "▀" in
// 24-bit colour, until a key is pressed.
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "platform/window.h"

namespace m8 {

// The bytes that draw `picture` on a terminal of `size` cells: scaled down
// to fit (never up, keeping its proportions, nearest pixel), centred, each
// cell's foreground the upper pixel and its background the lower one. The
// cursor is placed before each row, so nothing scrolls; the attributes are
// reset at the end.
std::string HalfBlockFrame(const RgbPicture& picture, TerminalSize size);

// Whether the terminal can show a picture: standard input and output are
// both a terminal.
bool TerminalCanShowPicture();
// Switches to the alternate screen, draws the picture, waits for a key
// (taken and discarded) and returns to the main screen with its text and
// cursor. `signalRestore` is what the exit-signal handler normally writes;
// while the picture is up the handler also leaves the alternate screen.
void ShowPictureInTerminal(const RgbPicture& picture, std::string_view signalRestore);

}  // namespace m8
