/*
 * Turns one level of a texture into an RGB picture and holds it on a display until a key is
 * pressed. The level's size gives a layout (scale, margins, step), composeLevel walks that layout
 * and reads the level row by row, and the result goes to the display's open and then its
 * waitForKey. Indexed levels pass through a PreviewScreen of palette indices and 6-bit registers
 * first, while 32-bit levels are blended straight into RGB. Checks come before composing and
 * composing before opening, so a bad level opens no display.
 */
#include "pipeline/preview.h"

#include <string>

#include "platform/terminal_preview.h"

namespace m8 {
namespace {

// Ends the console line the caller has begun with "Error", then puts the explanation between two
// bar lines. Without an explanation it stops after that line and logs nothing.
void reportFailure(Console& console, Log& log, std::string_view explanation) {
  console.write(kLightRed, "Error");
  console.newline();
  if (explanation.empty()) return;
  log.LogLine("   Error: " + std::string(explanation));
  console.noteReason(explanation);
  console.write(kDarkGrey, "│ ");
  console.newline();
  console.write(kDarkGrey, "│ ");
  console.write(kCyan, explanation);
  console.newline();
  console.write(kDarkGrey, "│ ");
  console.newline();
}

// Whether the header has the level and it has pixels to show.
bool m32LevelShown(const M32Header& header, int level) {
  // The range test comes first because it guards the two array reads after it.
  return level >= 0 && level < M32_MAX_LEVELS && ScreenScale(header.width[level], header.height[level]) > 0;
}

// Composes a level on its layout: for each row of the composed picture the
// level row under it (rowOf, 0 based; -1 for a margin row) is read with
// `readRow`, and `put(X, Y, i)` takes level pixel i (0 based) of that row.
template <typename ReadRow, typename Put>
bool composeLevel(const ScreenLayout& layout, int width, int height, ReadRow readRow, Put put) {
  for (int y = 0; y < layout.rows; ++y) {
    // Pixel i of row r (both from 1) stands at column left + i, row top + r.
    const int64_t r = static_cast<int64_t>(y) * layout.step - layout.top;
    // r is 0 on the row just before the level, so screen row 0 stays blank even when the margin is
    // 0. With step 2 and top 1295, composed row 648 gives r = 1296 - 1295 = 1, the first level
    // row.
    if (r < 1 || r > height) continue;
    // Level rows that the step jumps over are not read, so a missing one among them goes
    // unnoticed. A failed read stops at once and leaves the rows above it painted.
    if (!readRow(static_cast<int>(r - 1))) return false;
    for (int x = 0; x < layout.columns; ++x) {
      const int64_t i = static_cast<int64_t>(x) * layout.step - layout.left;
      if (i >= 1 && i <= width) put(x, y, static_cast<int>(i - 1));
    }
  }
  return true;
}

}  // namespace

bool FitsScreen(int64_t width, int64_t height, int scale) {
  // Strictly less, because column 0 and row 0 stay blank: scale 1 has room for 319 x 199. The
  // product is taken in 64 bits.
  return width > 0 && height > 0 && width < int64_t{kScreenColumns} * scale &&
         height < int64_t{kScreenRows} * scale;
}

int ScreenScale(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Quotient plus one, not a rounded-up quotient, since an exact multiple does not fit: 319 gives
  // 0 + 1 = 1, but 320 gives 1 + 1 = 2.
  const int64_t byWidth = width / kScreenColumns + 1;
  const int64_t byHeight = height / kScreenRows + 1;
  return static_cast<int>(byWidth > byHeight ? byWidth : byHeight);
}

ScreenLayout LayoutOfLevel(int width, int height) {
  ScreenLayout layout;
  layout.scale = ScreenScale(width, height);
  // A level without pixels has scale 0, which would make the step 0 and the divisions below divide
  // by zero.
  if (layout.scale < 1) layout.scale = 1;
  const int columns = kScreenColumns * layout.scale;
  const int rows = kScreenRows * layout.scale;
  layout.top = ScreenMargin(rows, height);
  layout.left = ScreenMargin(columns, width);
  // Rounded up, so that the kept columns stay within the limit: 4160 columns give 7999 / 3840 = 2,
  // and then 2080 are composed.
  layout.step = (columns + kMostComposedColumns - 1) / kMostComposedColumns;
  layout.columns = (columns + layout.step - 1) / layout.step;
  layout.rows = (rows + layout.step - 1) / layout.step;
  return layout;
}

int ScreenMargin(int screenSize, int levelSize) {
  const int difference = screenSize - levelSize;
  const int half = difference / 2;
  // Division truncates toward zero, so an odd difference leaves half on the side nearer zero: 3
  // gives 1, and -3 gives -1. The tie is settled below, where 3 ends as 2 and -3 as -2.
  if (difference % 2 == 0) return half;
  // Exactly half way between half and half + 1 (or half - 1 below zero): take the even one.
  const int other = difference > 0 ? half + 1 : half - 1;
  return half % 2 == 0 ? half : other;
}

void LoadPalette(PreviewScreen& screen, const Palette& palette) {
  for (int n = 0; n < 256; ++n) {
    screen.registers[n] = {static_cast<uint8_t>(palette[3 * n] / 4),
                           static_cast<uint8_t>(palette[3 * n + 1] / 4),
                           static_cast<uint8_t>(palette[3 * n + 2] / 4)};
  }
}

void DrawPixelRow(PreviewScreen& screen, int y, int x0, std::span<const uint8_t> pixels) {
  if (y < 0 || y >= screen.rows) return;
  uint8_t* row = screen.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(screen.columns);
  for (size_t i = 1; i <= pixels.size(); ++i) {
    const int64_t x = static_cast<int64_t>(x0) + static_cast<int64_t>(i);
    // Columns left of the screen are skipped one by one, as later pixels may still land on it;
    // past the right edge the columns only grow, so the loop can end.
    if (x < 0) continue;
    if (x >= screen.columns) break;
    row[x] = pixels[i - 1];
  }
}

bool ComposeScreen(ByteSource& input, const M8Header& header, int ratioIndex,
                   PreviewScreen& screen) {
  if (ratioIndex < 0 || ratioIndex >= M8_MAX_RATIOS) return false;
  const int32_t width = header.width[ratioIndex];
  const int32_t height = header.height[ratioIndex];
  if (ScreenScale(width, height) < 1) return false;
  const ScreenLayout layout = LayoutOfLevel(width, height);
  // The new screen has all its registers at zero, so the palette must be loaded after this
  // assignment, not before.
  screen = PreviewScreen(layout.columns, layout.rows);
  LoadPalette(screen, header.palette);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  const auto readRow = [&](int r) {
    // A negative offset has to be refused before the cast, which would turn it into a huge
    // position. A short read counts as a failure too.
    const int64_t at = levelRowOffset(header, ratioIndex, r);
    return at >= 0 && input.readAt(static_cast<uint64_t>(at), row) == row.size();
  };
  size_t rowStart = 0;
  int lastY = -1;
  return composeLevel(layout, width, height, readRow, [&](int x, int y, int i) {
    // Pixels arrive row by row, so the start of the row is worked out once when y changes; -1
    // matches no real row.
    if (y != lastY) {
      rowStart = static_cast<size_t>(y) * static_cast<size_t>(screen.columns);
      lastY = y;
    }
    screen.pixels[rowStart + static_cast<size_t>(x)] = row[static_cast<size_t>(i)];
  });
}

uint8_t RegisterToRgb(uint8_t value) {
  // A register is a full byte and may hold more than 63, so it is capped first. Adding 31, half of
  // 63, rounds: 32 gives (8160 + 31) / 63 = 130.
  const int v = value > 63 ? 63 : value;
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}

RgbPicture ScreenPicture(const PreviewScreen& screen) {
  RgbPicture picture;
  picture.width = screen.columns;
  picture.height = screen.rows;
  picture.rgb.resize(static_cast<size_t>(screen.columns) * static_cast<size_t>(screen.rows) * 3);
  // The 256 registers are converted once, and the pixels then just look their colour up.
  std::array<std::array<uint8_t, 3>, 256> rgb;
  for (int n = 0; n < 256; ++n) {
    const ColourRegister& c = screen.registers[n];
    rgb[n] = {RegisterToRgb(c.red), RegisterToRgb(c.green), RegisterToRgb(c.blue)};
  }
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    const auto& c = rgb[screen.pixels[i]];
    picture.rgb[3 * i] = c[0];
    picture.rgb[3 * i + 1] = c[1];
    picture.rgb[3 * i + 2] = c[2];
  }
  return picture;
}

bool SystemScreenDisplay::open(const RgbPicture& picture, std::string_view title) {
  inWindow_ = window_.open(picture, title);
  if (inWindow_) return true;
  // Tried when no window opened, and the picture is copied because the terminal draws it later, in
  // waitForKey.
  inTerminal_ = console_.mode() == Console::Mode::kAnsi && TerminalCanShowPicture();
  if (inTerminal_) picture_ = picture;
  return inTerminal_;
}

void SystemScreenDisplay::waitForKey() {
  if (inWindow_) {
    window_.waitForKey();
  } else if (inTerminal_) {
    // What the exit-signal handler writes on an ANSI console.
    ShowPictureInTerminal(picture_, "\r\n" + console_.restoreSequence());
  }
  // Clearing both flags makes a further wait without a new open do nothing.
  inWindow_ = inTerminal_ = false;
}

namespace {

// Shows a composed screen until a key is pressed.
bool showComposed(const RgbPicture& picture, Console& console, Log& log, std::string_view title, ScreenDisplay& display) {
  // Opened before the caption is written, so that a failure can still end the same console line
  // with "Error".
  if (!display.open(picture, displayName(title))) {
    reportFailure(console, log, "No display for the screen preview.");
    return false;
  }
  writeRuns(console, {{kGreen, "*** "}, {kLightGreen, "Screen"}, {kGreen, " ***"}});
  console.newline();
  console.flush();  // the caption stays in view while the picture is up
  display.waitForKey();
  // Sets the scrolling band again after the display is done, with the cursor kept where the
  // caption's line end left it.
  console.resetScrollBandKeepCursor();
  return true;
}

}  // namespace

bool ShowScreenPreview(ByteSource& input, const M8Header& header, int ratioIndex,
                       Console& console, Log& log, std::string_view title, ScreenDisplay& display) {
  // ComposeScreen makes the same checks, but returns plain false. Testing here first means that
  // its false can then stand for unreadable rows alone, and the messages stay distinct.
  if (ratioIndex < 0 || ratioIndex >= M8_MAX_RATIOS ||
      ScreenScale(header.width[ratioIndex], header.height[ratioIndex]) < 1) {
    reportFailure(console, log, "The picture has no pixels to show.");
    return false;
  }
  PreviewScreen screen;
  if (!ComposeScreen(input, header, ratioIndex, screen)) {
    reportFailure(console, log, "The picture lies outside the file.");
    return false;
  }
  return showComposed(ScreenPicture(screen), console, log, title, display);
}

bool ComposeM32Screen(ByteSource& input, const M32Header& header, int level, RgbPicture& picture) {
  picture.width = kScreenColumns;
  picture.height = kScreenRows;
  // Black at the basic size before the check, so a refused level still leaves a well-formed
  // picture.
  picture.rgb.assign(size_t{kScreenColumns} * kScreenRows * 3, 0);
  if (!m32LevelShown(header, level)) return false;
  const int width = static_cast<int>(header.width[level]), height = static_cast<int>(header.height[level]);
  const ScreenLayout layout = LayoutOfLevel(width, height);
  picture.width = layout.columns;
  picture.height = layout.rows;
  picture.rgb.assign(static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.rows) * 3, 0);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  const auto readRow = [&](int r) {
    return input.readAt(m32LevelRowOffset(header, level, static_cast<uint32_t>(r)), row) == row.size();
  };
  return composeLevel(layout, width, height, readRow, [&](int x, int y, int i) {
    const uint8_t* p = row.data() + static_cast<size_t>(i) * 4;
    uint8_t* q = picture.rgb.data() +
                 (static_cast<size_t>(y) * static_cast<size_t>(layout.columns) + static_cast<size_t>(x)) * 3;
    // Blends over black with rounding: channel 100 at alpha 128 gives (12800 + 127) / 255 = 50;
    // alpha 255 keeps the channel and alpha 0 gives 0.
    for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
  });
}

bool ShowM32ScreenPreview(ByteSource& input, const M32Header& header, int level, Console& console,
                          Log& log, std::string_view title, ScreenDisplay& display) {
  if (!m32LevelShown(header, level)) {
    reportFailure(console, log, "The picture has no pixels to show.");
    return false;
  }
  RgbPicture picture;
  if (!ComposeM32Screen(input, header, level, picture)) {
    reportFailure(console, log, "The picture lies outside the file.");
    return false;
  }
  return showComposed(picture, console, log, title, display);
}

bool ShowM32ScreenPreview(ByteSource& input, const M32Header& header, int level, Console& console,
                          Log& log, std::string_view title) {
  SystemScreenDisplay display(console);
  return ShowM32ScreenPreview(input, header, level, console, log, title, display);
}

bool ShowScreenPreview(ByteSource& input, const M8Header& header, int ratioIndex,
                       Console& console, Log& log, std::string_view title) {
  SystemScreenDisplay display(console);
  return ShowScreenPreview(input, header, ratioIndex, console, log, title, display);
}

}  // namespace m8
