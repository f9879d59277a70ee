#include "pipeline/preview.h"

#include <string>

#include "platform/terminal_preview.h"

namespace m8 {
namespace {

void reportFailure(Console& console, Log& log, std::string_view explanation) {
  console.write(kLightRed, "Error");
  console.newline();
  if (explanation.empty()) return;
  log.LogLine("   Error: " + std::string(explanation));
  console.write(kDarkGrey, "│ ");
  console.newline();
  console.write(kDarkGrey, "│ ");
  console.write(kCyan, explanation);
  console.newline();
  console.write(kDarkGrey, "│ ");
  console.newline();
}

// Whether the header has the level and it fits the screen.
bool m32LevelFits(const M32Header& header, int level) {
  return level >= 0 && level < M32_MAX_LEVELS && FitsScreen(header.width[level], header.height[level]);
}

}  // namespace

bool FitsScreen(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width < kScreenColumns && height < kScreenRows;
}

int ScreenMargin(int screenSize, int levelSize) {
  const int difference = screenSize - levelSize;
  const int half = difference / 2;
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
  if (y < 0 || y >= kScreenRows) return;
  uint8_t* row = screen.pixels.data() + static_cast<size_t>(y) * kScreenColumns;
  for (size_t i = 1; i <= pixels.size(); ++i) {
    const int64_t x = static_cast<int64_t>(x0) + static_cast<int64_t>(i);
    if (x < 0) continue;
    if (x >= kScreenColumns) break;
    row[x] = pixels[i - 1];
  }
}

bool ComposeScreen(ByteSource& input, const M8Header& header, int ratioIndex,
                   PreviewScreen& screen) {
  if (ratioIndex < 0 || ratioIndex >= M8_MAX_RATIOS) return false;
  const int32_t width = header.width[ratioIndex];
  const int32_t height = header.height[ratioIndex];
  if (!FitsScreen(width, height)) return false;
  LoadPalette(screen, header.palette);
  const int top = ScreenMargin(kScreenRows, height);
  const int left = ScreenMargin(kScreenColumns, width);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int r = 1; r <= height; ++r) {
    const int64_t at = levelRowOffset(header, ratioIndex, r - 1);
    if (at < 0 || input.readAt(static_cast<uint64_t>(at), row) != row.size()) return false;
    DrawPixelRow(screen, top + r, left, row);
  }
  return true;
}

uint8_t RegisterToRgb(uint8_t value) {
  const int v = value > 63 ? 63 : value;
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}

RgbPicture ScreenPicture(const PreviewScreen& screen) {
  RgbPicture picture;
  picture.width = kScreenColumns;
  picture.height = kScreenRows;
  picture.rgb.resize(static_cast<size_t>(kScreenColumns) * kScreenRows * 3);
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
  inWindow_ = inTerminal_ = false;
}

namespace {

// Shows a composed screen until a key is pressed.
bool showComposed(const RgbPicture& picture, Console& console, Log& log, std::string_view title, ScreenDisplay& display) {
  if (!display.open(picture, displayName(title))) {
    reportFailure(console, log, "No display for the screen preview.");
    return false;
  }
  writeRuns(console, {{kGreen, "*** "}, {kLightGreen, "Screen"}, {kGreen, " ***"}});
  console.newline();
  console.flush();  // the caption stays in view while the picture is up
  display.waitForKey();
  console.resetScrollBandKeepCursor();
  return true;
}

}  // namespace

bool ShowScreenPreview(ByteSource& input, const M8Header& header, int ratioIndex,
                       Console& console, Log& log, std::string_view title, ScreenDisplay& display) {
  if (ratioIndex < 0 || ratioIndex >= M8_MAX_RATIOS ||
      !FitsScreen(header.width[ratioIndex], header.height[ratioIndex])) {
    reportFailure(console, log, {});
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
  picture.rgb.assign(size_t{kScreenColumns} * kScreenRows * 3, 0);
  if (!m32LevelFits(header, level)) return false;
  const uint32_t width = header.width[level], height = header.height[level];
  const int top = ScreenMargin(kScreenRows, static_cast<int>(height));
  const int left = ScreenMargin(kScreenColumns, static_cast<int>(width));
  std::vector<uint8_t> row(size_t{width} * 4);
  for (uint32_t r = 1; r <= height; ++r) {
    if (input.readAt(m32LevelRowOffset(header, level, r - 1), row) != row.size()) return false;
    const int y = top + static_cast<int>(r);
    for (uint32_t i = 1; i <= width; ++i) {
      const int x = left + static_cast<int>(i);
      if (x < 0 || x >= kScreenColumns || y < 0 || y >= kScreenRows) continue;
      const uint8_t* p = row.data() + size_t{i - 1} * 4;
      uint8_t* q = picture.rgb.data() + (static_cast<size_t>(y) * kScreenColumns + static_cast<size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
    }
  }
  return true;
}

bool ShowM32ScreenPreview(ByteSource& input, const M32Header& header, int level, Console& console,
                          Log& log, std::string_view title, ScreenDisplay& display) {
  if (!m32LevelFits(header, level)) {
    reportFailure(console, log, {});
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
