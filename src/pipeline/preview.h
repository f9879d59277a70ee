#pragma once
// The screen preview (-F4): one level of an M8 file shown on a 320 x 200
// screen of 256 colours, in a window or on the terminal, until a key is
// pressed. The screen is composed here as plain data; showing it is left to
// a ScreenDisplay.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "files/io.h"
#include "texture/m32_header.h"
#include "texture/m8_header.h"
#include "platform/window.h"

namespace m8 {

constexpr int kScreenColumns = 320;
constexpr int kScreenRows = 200;

// A colour register of the screen: red, green and blue of 6 bits (0 to 63).
struct ColourRegister {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const ColourRegister&) const = default;
};

// The 256-colour screen: one register index per pixel, row by row from the
// top. A fresh screen is all index 0. 320 x 200 unless a larger one is made
// for a larger level.
struct PreviewScreen {
  PreviewScreen() = default;
  PreviewScreen(int columns, int rows)
      : columns(columns), rows(rows), pixels(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0) {}

  int columns = kScreenColumns;
  int rows = kScreenRows;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenColumns * kScreenRows, 0);
  std::array<ColourRegister, 256> registers{};

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(columns) + x]; }
};

// Whether a level of this size fits the screen of scale k, k * 320 by
// k * 200: narrower than k * 320 columns and lower than k * 200 rows (on the
// 320 x 200 screen a level of exactly 320 or 200 is refused).
bool FitsScreen(int64_t width, int64_t height, int scale = 1);
// The smallest k whose screen the level fits (1 for a level that fits
// 320 x 200); 0 for a level without pixels.
int ScreenScale(int64_t width, int64_t height);

// How a level is laid on its screen: the screen of scale k, the margins of
// the 320 x 200 rule on it, and, for a screen too large to keep whole, the
// step between the screen pixels kept (1: every one). The composed picture
// is columns x rows: screen pixel (X * step, Y * step) for each (X, Y).
struct ScreenLayout {
  int scale = 1;
  int step = 1;
  int top = 0, left = 0;   // margins on the screen of that scale
  int columns = kScreenColumns, rows = kScreenRows;  // of the composed picture
};
// The composed picture stays within this many columns (12 x 320; its rows
// in proportion): a window reduces it to the desktop, a terminal to its cells.
constexpr int kMostComposedColumns = 3840;
ScreenLayout LayoutOfLevel(int width, int height);
// The margin before a level of `levelSize` on a screen side of `screenSize`:
// half the difference, a half going to the even neighbour (1.5 gives 2, 2.5 gives 2).
int ScreenMargin(int screenSize, int levelSize);
// Sets register n to palette entry n divided by 4 (255 gives 63, 3 gives 0).
void LoadPalette(PreviewScreen& screen, const Palette& palette);
// Plots byte i of `pixels` (counted from 1) at column x0 + i of row y: column
// x0 itself stays unpainted. Pixels off the screen are left out.
void DrawPixelRow(PreviewScreen& screen, int y, int x0, std::span<const uint8_t> pixels);
// Loads the palette and draws level `ratioIndex`, read row by row from
// `input`, centred on the screen of its layout (LayoutOfLevel), which
// `screen` becomes. Returns false when the level has no pixels or a row of
// it is not in the input.
bool ComposeScreen(ByteSource& input, const M8Header& header, int ratioIndex,
                   PreviewScreen& screen);

// A 6-bit register value on the 8-bit scale: v * 255 / 63, rounded.
uint8_t RegisterToRgb(uint8_t value);
// The screen as red, green, blue pixels.
RgbPicture ScreenPicture(const PreviewScreen& screen);

// Where the composed screen is shown.
class ScreenDisplay {
 public:
  virtual ~ScreenDisplay() = default;
  // Gets ready to show `picture` (a window may already show it). False when
  // it cannot be shown at all.
  virtual bool open(const RgbPicture& picture, std::string_view title) = 0;
  // Shows the picture until a key is pressed, takes the key, and leaves the
  // text console as it was.
  virtual void waitForKey() = 0;
};

// The displays of this system: a window when there is a desktop to open it
// on, otherwise the terminal's alternate screen when standard input and
// output are a terminal and the console speaks ANSI.
class SystemScreenDisplay : public ScreenDisplay {
 public:
  explicit SystemScreenDisplay(const Console& console) : console_(console) {}
  bool open(const RgbPicture& picture, std::string_view title) override;
  void waitForKey() override;

 private:
  const Console& console_;
  PreviewWindow window_;
  bool inWindow_ = false;
  bool inTerminal_ = false;
  RgbPicture picture_;
};

// Shows level `ratioIndex` of the M8 file `input` (with its header) until a
// key is pressed, continuing the console line that announces the output
// file name: "*** Screen ***" and a line end, or "Error" with its
// explanation when the level has no pixels, lies outside the file or there
// is nothing to show it on (the explanation is logged as well). A level
// that does not fit 320 x 200 is shown on the smallest larger screen it
// fits (LayoutOfLevel). `title`
// names the window (the file's name; any bytes, shown safely).
// Afterwards the console is as before, its cursor at the start of the line
// below, and the scrolling band is set. Returns whether the level was shown.
bool ShowScreenPreview(ByteSource& input, const M8Header& header, int ratioIndex,
                       Console& console, Log& log, std::string_view title, ScreenDisplay& display);
// The same on the system's displays.
bool ShowScreenPreview(ByteSource& input, const M8Header& header, int ratioIndex,
                       Console& console, Log& log, std::string_view title);

// An M32 level in true colour on the same screen: laid over black (each
// channel times alpha / 255, rounded), with the layout of the 256-colour
// preview (column 0 and row 0 unpainted). Returns false when the level has
// no pixels or a row of it is not in the input.
bool ComposeM32Screen(ByteSource& input, const M32Header& header, int level, RgbPicture& picture);
// ShowScreenPreview for a level of an M32 file.
bool ShowM32ScreenPreview(ByteSource& input, const M32Header& header, int level, Console& console,
                          Log& log, std::string_view title, ScreenDisplay& display);
bool ShowM32ScreenPreview(ByteSource& input, const M32Header& header, int level, Console& console,
                          Log& log, std::string_view title);

}  // namespace m8
