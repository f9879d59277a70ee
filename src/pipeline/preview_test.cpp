/*
 * Checks the preview from its arithmetic up to the console text. Files are built in memory with a
 * known pixel pattern and palette, so the colour expected at a screen position can be worked out
 * independently of the drawing code. The first tests cover fit, margins, row drawing, composing
 * and colour conversion; the later ones run the whole preview against a fake display and a
 * captured console, and also check layouts, window sizes and 32-bit levels. The expected numbers
 * are written out by hand, so a change to a rounding or margin rule shows up here.
 */
#include "pipeline/preview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::FixedClock;
using fixture::StringSink;

// The pixel at column x, row y of a test level: never 0, so that a painted
// pixel can be told from the blank screen.
uint8_t patternAt(int x, int y) { return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 255); }

// An M8 file with the given levels, filled with patternAt, and a palette
// whose entry n is (255 - n, n, n / 2 + 3).
std::vector<uint8_t> makeM8(const std::vector<std::pair<int, int>>& levels) {
  // Levels are stored back to back right after the header, each offset being the previous one plus
  // width times height. Sizes are not checked, so a test can ask for a level of width 0 and get a
  // header entry with no pixel bytes.
  M8Header h;
  h.version = M8_VERSION_8BIT;
  int32_t at = M8_HEADER_SIZE;
  for (size_t i = 0; i < levels.size(); ++i) {
    h.width[i] = levels[i].first;
    h.height[i] = levels[i].second;
    h.offset[i] = at;
    at += levels[i].first * levels[i].second;
  }
  for (int n = 0; n < 256; ++n) {
    // Red falls as green rises, so a mixed-up channel or index shows up as a wrong colour. The
    // largest blue is 255 / 2 + 3 = 130, which still fits a byte.
    h.palette[3 * n] = static_cast<uint8_t>(255 - n);
    h.palette[3 * n + 1] = static_cast<uint8_t>(n);
    h.palette[3 * n + 2] = static_cast<uint8_t>(n / 2 + 3);
  }
  const M8HeaderBytes raw = writeM8Header(h);
  std::vector<uint8_t> bytes(raw.begin(), raw.end());
  for (const auto& [w, hgt] : levels) {
    for (int y = 0; y < hgt; ++y) {
      for (int x = 0; x < w; ++x) bytes.push_back(patternAt(x, y));
    }
  }
  return bytes;
}

M8Header headerOf(const std::vector<uint8_t>& bytes) { return readM8Header(bytes); }

// The limits are 319 and 199, tested on either side and for each side of the level separately.
// Zero and negative sizes must be refused although they are below the limits.
TEST(PreviewSize, RefusesLevelsOfTheScreensSizeOrMore) {
  struct Case {
    int32_t width, height;
    bool fits;
  } cases[] = {
      {64, 64, true},    {319, 199, true}, {1, 1, true},      {320, 199, false},
      {319, 200, false}, {320, 200, false}, {256, 256, false}, {0, 10, false},
      {10, 0, false},    {-5, 10, false},  {10, -5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsScreen(c.width, c.height), c.fits) << c.width << "x" << c.height;
  }
}

// The odd differences are the telling ones: 200 - 197 = 3 has halves 1 and 2 and takes 2, while
// 200 - 195 = 5 has halves 2 and 3 and takes 2 as well. So levels of 197 and 195 rows share a
// margin, and 193 rows jump to 4.
TEST(PreviewMargins, HalvesGoToTheEvenNeighbour) {
  struct Case {
    int screen, level, margin;
  } cases[] = {
      {320, 64, 128}, {200, 64, 68}, {320, 319, 0}, {200, 199, 0}, {200, 197, 2},
      {200, 195, 2},  {200, 193, 4}, {320, 317, 2}, {320, 1, 160}, {200, 1, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenMargin(c.screen, c.level), c.margin) << c.screen << " - " << c.level;
  }
}

// With origin 10 the three bytes land on columns 11 to 13. The neighbours on both sides and the
// rows above and below are checked to stay at index 0.
TEST(PreviewDraw, PixelRowStartsOneColumnAfterItsOrigin) {
  PreviewScreen screen;
  const std::vector<uint8_t> row = {9, 8, 7};
  DrawPixelRow(screen, 4, 10, row);
  EXPECT_EQ(screen.at(10, 4), 0);
  EXPECT_EQ(screen.at(11, 4), 9);
  EXPECT_EQ(screen.at(12, 4), 8);
  EXPECT_EQ(screen.at(13, 4), 7);
  EXPECT_EQ(screen.at(14, 4), 0);
  EXPECT_EQ(screen.at(11, 3), 0);
  EXPECT_EQ(screen.at(11, 5), 0);
}

TEST(PreviewDraw, PixelsOffTheScreenAreLeftOut) {
  PreviewScreen screen;
  const std::vector<uint8_t> row = {1, 2, 3, 4, 5};
  DrawPixelRow(screen, 199, 316, row);  // columns 317 to 321
  DrawPixelRow(screen, 200, 0, row);    // below the screen
  DrawPixelRow(screen, -1, 0, row);     // above it
  DrawPixelRow(screen, 0, -3, row);     // columns -2 to 2
  // Starting from 316, byte i lands on column 316 + i, so bytes 1 to 3 reach columns 317 to 319
  // and the last two fall off the right edge.
  EXPECT_EQ(screen.at(317, 199), 1);
  EXPECT_EQ(screen.at(319, 199), 3);
  // Starting from -3, the first two bytes fall on columns -2 and -1. Byte 3 is therefore the first
  // one visible, at column 0, and byte 5 ends at column 2.
  EXPECT_EQ(screen.at(0, 0), 3);
  EXPECT_EQ(screen.at(2, 0), 5);
  EXPECT_EQ(screen.at(3, 0), 0);
  // Rows 200 and -1 must not have made the screen grow or written outside it.
  EXPECT_EQ(screen.pixels.size(), static_cast<size_t>(kScreenColumns * kScreenRows));
}

// Where a level lands: the columns and rows it covers, every pixel in its
// place, and nothing painted around it.
TEST(PreviewCompose, LevelIsCentredWithRowAndColumnZeroUnpainted) {
  struct Case {
    int width, height;
    int firstColumn, lastColumn, firstRow, lastRow;
  } cases[] = {
      {64, 64, 129, 192, 69, 132},
      {319, 199, 1, 319, 1, 199},
      {10, 197, 156, 165, 3, 199},
      {10, 195, 156, 165, 3, 197},
      {1, 1, 161, 161, 101, 101},
  };
  // The first column is the margin plus 1: a width of 64 has margin 128 and covers 129 to 192. The
  // 319 x 199 level has margins of 0 and still starts at column 1, row 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    MemorySource in(makeM8({{c.width, c.height}}));
    const M8Header header = headerOf(in.bytes());
    PreviewScreen screen;
    ASSERT_TRUE(ComposeScreen(in, header, 0, screen));
    int painted = 0;
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kScreenColumns; ++x) {
        const bool inside =
            x >= c.firstColumn && x <= c.lastColumn && y >= c.firstRow && y <= c.lastRow;
        // The pattern is never 0, so a level pixel that was left out differs from the expected
        // value just as a painted margin does.
        const uint8_t want = inside ? patternAt(x - c.firstColumn, y - c.firstRow) : 0;
        if (screen.at(x, y) != want) {
          ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int{screen.at(x, y)}
                        << ", expected " << int{want};
          // Stops at the first wrong pixel, as a shifted level would otherwise report thousands of
          // them.
          return;
        }
        painted += inside;
      }
    }
    // Guards the table itself: the expected rectangle must hold exactly as many pixels as the
    // level.
    EXPECT_EQ(painted, c.width * c.height);
  }
}

TEST(PreviewCompose, ShowsTheRequestedRatio) {
  MemorySource in(makeM8({{64, 32}, {32, 16}, {16, 8}}));
  const M8Header header = headerOf(in.bytes());
  PreviewScreen screen;
  // Level 2 lies behind the two larger ones in the file, so this also needs the offset and size to
  // be taken from the same index.
  ASSERT_TRUE(ComposeScreen(in, header, 2, screen));
  // 16 x 8: margins 152 and 96, so the level covers columns 153 to 168, rows 97 to 104.
  EXPECT_EQ(screen.at(153, 97), patternAt(0, 0));
  EXPECT_EQ(screen.at(168, 104), patternAt(15, 7));
  EXPECT_EQ(screen.at(152, 97), 0);
  EXPECT_EQ(screen.at(169, 104), 0);
  EXPECT_EQ(screen.at(153, 105), 0);
}

TEST(PreviewCompose, FailsWhenARowIsNotInTheFile) {
  std::vector<uint8_t> bytes = makeM8({{20, 10}});
  {
    // One byte less than needed: rows 0 to 8 can be read in full, and the last one gets 19 of its
    // 20 bytes. A partly read row has to count as missing.
    std::vector<uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
    MemorySource in(shortFile);
    PreviewScreen screen;
    EXPECT_FALSE(ComposeScreen(in, headerOf(in.bytes()), 0, screen));
  }
  {
    M8Header header = headerOf(bytes);
    // A negative offset must end in a plain failure, not in a read at the position it would become
    // as an unsigned number.
    header.offset[0] = -100;
    MemorySource in(bytes);
    PreviewScreen screen;
    EXPECT_FALSE(ComposeScreen(in, header, 0, screen));
  }
  {
    M8Header header = headerOf(bytes);
    // Close to the largest 32-bit value and far behind the end of this small file, so already the
    // first row cannot be read.
    header.offset[0] = 0x7FFFFF00;
    MemorySource in(bytes);
    PreviewScreen screen;
    EXPECT_FALSE(ComposeScreen(in, header, 0, screen));
  }
}

TEST(PreviewPalette, RegistersAreThePaletteDividedByFour) {
  Palette palette{};
  // The cast wraps the values around, which spreads them over the byte range. Entry 255 is then
  // set by hand to show both ends and the middle of the scale: 255, 128 and 3 give 63, 32 and 0.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 31 + 7);
  palette[3 * 255] = 255;
  palette[3 * 255 + 1] = 128;
  palette[3 * 255 + 2] = 3;
  PreviewScreen screen;
  LoadPalette(screen, palette);
  EXPECT_EQ(screen.registers[255], (ColourRegister{63, 32, 0}));
  for (int n = 0; n < 255; ++n) {
    const ColourRegister want{static_cast<uint8_t>(palette[3 * n] / 4),
                              static_cast<uint8_t>(palette[3 * n + 1] / 4),
                              static_cast<uint8_t>(palette[3 * n + 2] / 4)};
    ASSERT_EQ(screen.registers[n], want) << "entry " << n;
  }
}

TEST(PreviewPalette, RegisterValuesAreSpreadOverTheFullScale) {
  struct Case {
    uint8_t value, rgb;
  } cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const Case& c : cases) EXPECT_EQ(RegisterToRgb(c.value), c.rgb) << int{c.value};
}

TEST(PreviewPicture, EveryPixelTakesItsRegistersColour) {
  MemorySource in(makeM8({{64, 64}}));
  const M8Header header = headerOf(in.bytes());
  PreviewScreen screen;
  ASSERT_TRUE(ComposeScreen(in, header, 0, screen));
  const RgbPicture picture = ScreenPicture(screen);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 200);
  ASSERT_EQ(picture.rgb.size(), 320u * 200u * 3u);
  auto rgbAt = [&](int x, int y) {
    const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Index 0 around the picture: palette entry (255, 0, 3), registers (63, 0, 0).
  EXPECT_EQ(rgbAt(0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgbAt(319, 199), (std::array<int, 3>{255, 0, 0}));
  // Pixel (0, 0) of the level, index 1 at column 129, row 69: entry (254, 1, 3).
  EXPECT_EQ(rgbAt(129, 69), (std::array<int, 3>{255, 0, 0}));
  // Pixel (5, 2): index 62, entry (193, 62, 34), registers (48, 15, 8).
  ASSERT_EQ(patternAt(5, 2), 62);
  // Index 62 has a colour unlike the margin's, so this pixel proves that the lookup goes through
  // its own register. Its red is (48 * 255 + 31) / 63 = 194, and its place is 129 + 5 and 69 + 2.
  EXPECT_EQ(rgbAt(134, 71), (std::array<int, 3>{194, 61, 32}));
}

// The tighter side decides: 1920 x 1080 allows 6 times by width and 5 by height, so 5. One column
// short of 1280 drops the factor from 4 to 3, and the 320 x 200 area still gets 2 although that
// does not fit.
TEST(PreviewWindowScale, LargestWholeFactorThatFitsAndAtLeastTwo) {
  struct Case {
    int areaWidth, areaHeight, scale;
  } cases[] = {
      {1280, 1024, 4}, {1920, 1080, 5}, {2560, 1440, 7}, {3840, 2160, 10},
      {800, 600, 2},   {640, 400, 2},   {320, 200, 2},   {1279, 1024, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowScale(c.areaWidth, c.areaHeight, kScreenColumns, kScreenRows), c.scale)
        << c.areaWidth << "x" << c.areaHeight;
  }
}

// A display that remembers what it was given and what the console showed
// when it was asked to wait.
struct FakeDisplay : ScreenDisplay {
  // When false, open still counts the call and keeps the picture and title, and then reports that
  // nothing can be shown.
  bool canOpen = true;
  int opened = 0;
  int waited = 0;
  std::string title;
  RgbPicture picture;
  // Runs inside the wait, which lets a test look at the console at the moment the picture would be
  // up.
  std::function<void()> onWait;

  bool open(const RgbPicture& p, std::string_view t) override {
    ++opened;
    picture = p;
    title = t;
    return canOpen;
  }
  void waitForKey() override {
    ++waited;
    if (onWait) onWait();
  }
};

struct PreviewRun {
  // Members are built in the order of their declaration, so the sink and the clock have to stand
  // before the console and the log that are made from them.
  StringSink sink;
  FixedClock clock;
  Console console;
  Log log{clock};
  FakeDisplay display;

  bool shown = false;

  explicit PreviewRun(Console::Mode mode) : console(sink, mode, clock, 25) {}

  // Writes the start of the output line as the caller of a preview would, runs the preview, then
  // writes "next". The place of that word in the captured text shows where the preview left the
  // cursor.
  void show(std::vector<uint8_t> m8, int ratioIndex = 0, std::string_view title = "PATTERN.M8") {
    MemorySource in(std::move(m8));
    console.write(kDarkGrey, "├─── ");
    console.write(kWhite, "O");
    console.write(kLightGrey, "utput ");
    console.write(kWhite, "f");
    console.write(kLightGrey, "ilename");
    console.write(kDarkGrey, "........ ");
    shown = ShowScreenPreview(in, headerOf(in.bytes()), ratioIndex, console, log, title, display);
    console.write(kDarkGrey, "next");
    console.newline();
    console.finish();
  }
};

TEST(ScreenPreview, ShowsTheCaptionAndWaitsWithItInView) {
  PreviewRun run(Console::Mode::kPlain);
  std::string shownWhileWaiting;
  // Copies the text during the wait, since by the end of show "next" has been added and the
  // caption could no longer be seen to have come first.
  run.display.onWait = [&] { shownWhileWaiting = run.sink.text; };
  run.show(makeM8({{64, 64}}));
  EXPECT_TRUE(run.shown);
  EXPECT_EQ(run.display.opened, 1);
  EXPECT_EQ(run.display.waited, 1);
  EXPECT_EQ(run.display.title, "PATTERN.M8");
  EXPECT_EQ(shownWhileWaiting, "├─── Output filename........ *** Screen ***\n");
  EXPECT_EQ(run.sink.text, "├─── Output filename........ *** Screen ***\nnext\n");

  MemorySource in(makeM8({{64, 64}}));
  PreviewScreen screen;
  ASSERT_TRUE(ComposeScreen(in, headerOf(in.bytes()), 0, screen));
  // The display must have been given the very picture that composing and converting the same file
  // yields.
  EXPECT_EQ(run.display.picture.rgb, ScreenPicture(screen).rgb);
}

TEST(ScreenPreview, FailuresEndTheLineWithErrorAndShowNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> m8;
    bool displayOpens;
    int opened;
    std::string text;
  };
  std::vector<uint8_t> truncated = makeM8({{64, 64}});
  // Takes away 64 bytes, exactly the last row of the 64 x 64 level, so the header is sound and 63
  // rows can still be read.
  truncated.resize(truncated.size() - 64);
  const std::string line = "├─── Output filename........ ";
  const std::vector<uint8_t> empty = makeM8({{0, 8}});
  const Case cases[] = {
      {"no pixels", empty, true, 0,
       line + "Error\n│ \n│ The picture has no pixels to show.\n│ \nnext\n"},
      {"rows missing", truncated, true, 0,
       line + "Error\n│ \n│ The picture lies outside the file.\n│ \nnext\n"},
      {"no display", makeM8({{64, 64}}), false, 1,
       line + "Error\n│ \n│ No display for the screen preview.\n│ \nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRun run(Console::Mode::kPlain);
    run.display.canOpen = c.displayOpens;
    run.show(c.m8);
    EXPECT_FALSE(run.shown);
    // Shows where each run stopped: a level that is empty or cut short fails before the display is
    // opened (0), while the missing display is noticed in open itself (1). None of them may reach
    // the wait.
    EXPECT_EQ(run.display.opened, c.opened);
    EXPECT_EQ(run.display.waited, 0);
    EXPECT_EQ(run.sink.text, c.text);
  }
}

TEST(ScreenPreview, TitleIsMadeSafeToShow) {
  PreviewRun run(Console::Mode::kPlain);
  // Both the control character and the byte that is not valid text must come out as a question
  // mark. The hex escapes end where they should because N and the dot are not hex digits.
  run.show(makeM8({{8, 8}}), 0, "BAD\x01NAME\xff.M8");
  EXPECT_EQ(run.display.title, "BAD?NAME?.M8");
}

TEST(ScreenPreview, ColoursTheCaptionAndSetsTheScrollingBandAfterwards) {
  PreviewRun run(Console::Mode::kAnsi);
  size_t beforeWait = 0;
  run.display.onWait = [&] { beforeWait = run.sink.text.size(); };
  run.show(makeM8({{64, 64}}));
  const std::string& out = run.sink.text;
  EXPECT_NE(out.find("\x1b[32m*** \x1b[92mScreen\x1b[32m ***\r\n"), std::string::npos) << out;
  // The band (rows 4 to 24 of 25) is set again after the wait, keeping the cursor.
  const size_t band = out.find("\x1b" "7\x1b[4;24r\x1b" "8");
  ASSERT_NE(band, std::string::npos) << out;
  // find gives the first match, so this also shows that the same sequence was not written before
  // the wait.
  EXPECT_GE(band, beforeWait);
  EXPECT_LT(band, out.find("next"));
}

TEST(ScreenPreview, ALevelTooLargeFor320x200IsShownOnTheSmallestLargerScreen) {
  struct Case {
    int width, height;
    int columns, rows;  // of the screen it is shown on
  } cases[] = {
      {319, 199, 320, 200}, {320, 200, 640, 400}, {256, 256, 640, 400}, {320, 10, 640, 400},
      {10, 200, 640, 400},  {639, 399, 640, 400}, {640, 64, 960, 600},  {64, 1000, 1920, 1200},
  };
  // Either side alone can force a larger screen: 320 x 10 needs scale 2 for its width, and 64 x
  // 1000 needs 1000 / 200 + 1 = 6 for its height. The widest screen here has 1920 columns, so the
  // step is 1 and picture positions equal screen positions.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    PreviewRun run(Console::Mode::kPlain);
    run.show(makeM8({{c.width, c.height}}));
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.sink.text, "├─── Output filename........ *** Screen ***\nnext\n");
    ASSERT_EQ(run.display.picture.width, c.columns);
    ASSERT_EQ(run.display.picture.height, c.rows);
    // The margins of the 320 x 200 rule on the larger screen: pixel (0, 0) of the level at
    // column left + 1, row top + 1; the column and row before it unpainted (black).
    const int left = ScreenMargin(c.columns, c.width), top = ScreenMargin(c.rows, c.height);
    const auto rgb = [&](int x, int y) {
      const uint8_t* p = run.display.picture.rgb.data() + (static_cast<size_t>(y) * c.columns + x) * 3;
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Repeats makeM8's palette formula and the division by 4 for one index, so the expected colour
    // does not come from LoadPalette.
    const auto shown = [&](int index) {
      return std::array<int, 3>{RegisterToRgb((255 - index) / 4), RegisterToRgb(index / 4),
                                RegisterToRgb((index / 2 + 3) / 4)};
    };
    EXPECT_EQ(rgb(left + 1, top + 1), shown(patternAt(0, 0)));
    // The opposite corner catches a wrong row length or a lost last row or column, which the first
    // pixel alone would not show.
    EXPECT_EQ(rgb(left + c.width, top + c.height), shown(patternAt(c.width - 1, c.height - 1)));
    EXPECT_EQ(rgb(left + 1 + 5, top + 1 + 2), shown(patternAt(5, 2)));
    EXPECT_EQ(rgb(left, top + 1), shown(0));  // register 0 is entry 0: (255, 0, 3) / 4
  }
}

TEST(ScreenPreview, LayoutOfLevels) {
  struct Case {
    int width, height, scale, step, columns, rows, top, left;
  } cases[] = {
      {64, 64, 1, 1, 320, 200, 68, 128},
      {256, 256, 2, 1, 640, 400, 72, 192},
      {320, 200, 2, 1, 640, 400, 100, 160},
      {3839, 10, 12, 1, 3840, 2400, 1195, 0},
      // Past 3840 columns every second (third...) pixel of the screen is composed.
      {3840, 10, 13, 2, 2080, 1300, 1295, 160},
      {32766, 32766, 164, 14, 3749, 2343, 17, 9857},
  };
  for (const Case& c : cases) {
    // The last case traced: 32766 / 200 + 1 = 164, so the screen has 52480 columns. The step is
    // (52480 + 3839) / 3840 = 14, and 52493 / 14 gives 3749 composed columns. The margins still
    // count pixels of the full screen, as (52480 - 32766) / 2 = 9857 shows.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const ScreenLayout l = LayoutOfLevel(c.width, c.height);
    EXPECT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.step, c.step);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(l.top, c.top);
    EXPECT_EQ(l.left, c.left);
    EXPECT_TRUE(FitsScreen(c.width, c.height, l.scale));
    // Together with the check above this proves that the scale is the smallest one that fits.
    // Scale 1 has nothing below it to try.
    if (l.scale > 1) {
      EXPECT_FALSE(FitsScreen(c.width, c.height, l.scale - 1));
    }
  }
  EXPECT_EQ(ScreenScale(0, 5), 0);
  EXPECT_EQ(ScreenScale(5, -1), 0);
}

TEST(PreviewWindowSize, WholeFactorsAndAReductionToTheDesktop) {
  struct Case {
    int areaWidth, areaHeight, width, height;
    WindowSize size;
  } cases[] = {
      {1920, 1080, 320, 200, {1600, 1000}},  // today's rule: 5 times
      {500, 300, 320, 200, {640, 400}},      // and never below 2
      {1920, 1080, 640, 400, {1280, 800}},
      {1000, 700, 640, 400, {640, 400}},     // a larger screen keeps 1 where it fits
      {1000, 700, 1920, 1200, {1000, 625}},  // and is reduced where it does not
      {1000, 500, 1920, 1200, {800, 500}},
  };
  // The reduced sizes keep the proportions: 1920 x 1200 on 1000 x 700 is bound by the width and
  // becomes 1000 x 625, while on 1000 x 500 the height binds and gives 800 x 500.
  for (const Case& c : cases) {
    EXPECT_EQ(FitWindow(c.areaWidth, c.areaHeight, c.width, c.height), c.size)
        << c.width << "x" << c.height << " on " << c.areaWidth << "x" << c.areaHeight;
  }
}

TEST(PreviewWindowSize, ResizingRepeatsBlocksAndAveragesWhenReducing) {
  RgbPicture p;
  p.width = 2;
  p.height = 2;
  p.rgb = {0, 0, 0, 255, 255, 255, 10, 20, 30, 30, 40, 50};
  const RgbPicture up = ResizedPicture(p, 4, 4);
  ASSERT_EQ(up.rgb.size(), 48u);
  // Twelve bytes are one row of the enlarged picture. The first row must repeat each pixel of the
  // top row twice, and the last row, from byte 36 on, each pixel of the bottom row.
  EXPECT_EQ(std::vector<uint8_t>(up.rgb.begin(), up.rgb.begin() + 12),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(up.rgb.begin() + 36, up.rgb.end()),
            (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 30, 40, 50, 30, 40, 50}));
  const RgbPicture down = ResizedPicture(p, 1, 1);
  // The sums 295, 315 and 335 divided by 4 are 73.75, 78.75 and 83.75, so plain truncation would
  // fail all three channels.
  EXPECT_EQ(down.rgb, (std::vector<uint8_t>{74, 79, 84}));  // (0+255+10+30)/4 rounded, ...
}


// An M32 file of one w x h level whose pixel (x, y) is (x, y, 100, alpha).
std::vector<uint8_t> makeM32(uint32_t w, uint32_t h, uint8_t alpha) {
  M32Header header;
  header.version = M32_VERSION;
  header.width[0] = w;
  header.height[0] = h;
  header.offset[0] = M32_HEADER_SIZE;
  const M32HeaderBytes head = writeM32Header(header);
  std::vector<uint8_t> file(head.begin(), head.end());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Red and green carry the position, so a pixel read back tells where it came from; they stay
      // distinct up to 256 columns and rows, where the byte would wrap.
      file.insert(file.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 100, alpha});
    }
  }
  return file;
}

TEST(M32Preview, TrueColourOverBlackWithTheMarginsOf256Colours) {
  // Opaque, half and fully transparent. At alpha 128 the blue of 100 becomes (12800 + 127) / 255 =
  // 50, and at alpha 0 the whole picture is black.
  for (const uint8_t alpha : {uint8_t{255}, uint8_t{128}, uint8_t{0}}) {
    MemorySource in(makeM32(64, 64, alpha));
    RgbPicture picture;
    ASSERT_TRUE(ComposeM32Screen(in, readM32Header(in.bytes()), 0, picture));
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    auto at = [&](int x, int y, int c) { return picture.rgb[(size_t(y) * 320 + size_t(x)) * 3 + size_t(c)]; };
    // Margins 68 and 128: pixel (0, 0) lands at column 129, row 69.
    const auto over = [alpha](int v) { return (v * alpha + 127) / 255; };
    EXPECT_EQ(at(129, 69, 2), over(100));
    // The last pixel of the level, column 192 and row 132, whose red equals its x of 63.
    EXPECT_EQ(at(129 + 63, 69 + 63, 0), over(63));
    EXPECT_EQ(at(129 + 10, 69 + 20, 1), over(20));
    // The column before the level, the row above it and the column behind it all have to stay
    // black.
    EXPECT_EQ(at(128, 69, 2), 0);
    EXPECT_EQ(at(129, 68, 2), 0);
    EXPECT_EQ(at(129 + 64, 69, 2), 0);
  }
}

TEST(M32Preview, RefusesWhatIsNotInTheFile) {
  PreviewRun run(Console::Mode::kPlain);
  std::vector<uint8_t> cut = makeM32(8, 8, 255);
  // Leaves the last row one byte short, so the alpha of the very last pixel is missing.
  cut.pop_back();
  MemorySource shortFile(cut);
  EXPECT_FALSE(ShowM32ScreenPreview(shortFile, readM32Header(shortFile.bytes()), 0, run.console, run.log, "CUT.M32", run.display));
  EXPECT_EQ(run.display.opened, 0);
  MemorySource fine(makeM32(8, 8, 255));
  EXPECT_TRUE(ShowM32ScreenPreview(fine, readM32Header(fine.bytes()), 0, run.console, run.log, "FINE.M32", run.display));
  // Both calls share the display, so a count of 1 belongs to the complete file alone.
  EXPECT_EQ(run.display.waited, 1);
  // These previews are called directly and not through show, so the console has to be finished
  // here before its text is searched.
  run.console.finish();
  EXPECT_NE(run.sink.text.find("The picture lies outside the file."), std::string::npos);
  EXPECT_NE(run.sink.text.find("*** Screen ***"), std::string::npos);
}

TEST(M32Preview, ALargeLevelIsShownOnTheSmallestLargerScreen) {
  PreviewRun run(Console::Mode::kPlain);
  MemorySource big(makeM32(256, 256, 255));
  EXPECT_TRUE(ShowM32ScreenPreview(big, readM32Header(big.bytes()), 0, run.console, run.log, "BIG.M32", run.display));
  ASSERT_EQ(run.display.picture.width, 640);
  ASSERT_EQ(run.display.picture.height, 400);
  // Pixel (x, y) of the level at column 192 + 1 + x, row 72 + 1 + y.
  const uint8_t* p = run.display.picture.rgb.data() + (static_cast<size_t>(72 + 1 + 9) * 640 + 192 + 1 + 7) * 3;
  // The pointer stands at column 200, row 82, which is level pixel (7, 9). With alpha 255 its red
  // and green come out unchanged as that position.
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{7, 9, 100}));
  // Column 192 is the last margin column, in the row where the level begins, so an error of one
  // column would show red 0 but blue 100 here.
  const uint8_t* margin = run.display.picture.rgb.data() + (static_cast<size_t>(72 + 1) * 640 + 192) * 3;
  EXPECT_EQ((std::array<int, 3>{margin[0], margin[1], margin[2]}), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace m8
