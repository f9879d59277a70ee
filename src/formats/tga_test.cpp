/*
 * Checks the 8-bit colour-mapped TGA writer and reader against files whose every byte is known.
 * makeM8 and handMadeTga both fill pictures from levelRow, so a test can work out the expected row
 * for a level, width and height without decoding anything. Writer tests look at the file bytes,
 * the remap table, the console report and the log. Reader tests start from a hand-made file,
 * change its header fields or its length, and look at the failure, size, palette and pixels that
 * come back. The round trip joins the two halves.
 */
#include "formats/tga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "formats/test_support.h"

namespace m8 {
namespace {

using namespace fixture;

// In these tests convert 0 keeps the M8 palette and 2 changes to the Quake 2 palette; info 0, 1
// and 2 select the compact, normal and detailed reports.
WriterRun runWriter(const M8File& m8, int ratio, int info, int convert,
                    Console::Mode mode = Console::Mode::kPlain) {
  return runPictureWriter(tgaWriter(), "tga_writer_test.log", m8, ratio, info, convert, mode);
}

// Overwrites two bytes in place, low byte first; b must already reach past at + 1.
void setLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Runs the three reading steps as the creation does; stops after a failed header.
ReadResult readTga(const std::vector<uint8_t>& file) {
  return runPictureReader(makeTgaReader(), file, "Could not decode TGA. TGA file may be wrong.");
}

// A file written by hand: picture row y holds levelRow(0, w, y); the rows are
// stored bottom row first unless the descriptor says top first, and each row
// right to left when it says so.
std::vector<uint8_t> handMadeTga(int w, int h, uint8_t descriptor = 0) {
  // The 18-byte header: no identification field, colour-map type 1, image type 1, a map starting
  // at entry 0 with 256 entries (bytes 0, 1) of 24 bits, then the origin, size, 8 bits a pixel and
  // descriptor. The refusal cases patch these bytes by position.
  std::vector<uint8_t> f = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0,
                            static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 8, descriptor};
  // The map takes 256 * 3 = 768 bytes, so the pixels start at 18 + 768 = 786, the offset used
  // throughout the tests.
  const Palette p = distinctPalette();
  for (int k = 0; k < 256; ++k) {
    f.push_back(p[3 * k + 2]);
    f.push_back(p[3 * k + 1]);
    f.push_back(p[3 * k]);
  }
  for (int i = 0; i < h; ++i) {
    // With h = 4 and the bottom row first, i = 0 stores picture row 3; with 0x20 set it stores row
    // 0.
    std::vector<uint8_t> row = levelRow(0, w, (descriptor & 0x20) ? i : h - 1 - i);
    if (descriptor & 0x10) std::reverse(row.begin(), row.end());
    f.insert(f.end(), row.begin(), row.end());
  }
  return f;
}

// What a reader should return for handMadeTga of the same size, whatever the descriptor: level 0
// with its top row first.
std::vector<uint8_t> levelPixels(int w, int h) {
  std::vector<uint8_t> all;
  for (int y = 0; y < h; ++y) {
    const std::vector<uint8_t> row = levelRow(0, w, y);
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

TEST(WriteTgaTest, Level64x64) {
  const M8File m8 = makeM8({{64, 64}, {32, 32}});
  const std::vector<uint8_t> f = runWriter(m8, 0, 1, 0).file;
  // 18 header bytes, 768 of colour map and 64 * 64 = 4096 pixels.
  ASSERT_EQ(f.size(), 4882u);
  const std::vector<uint8_t> header = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 64, 0, 64, 0, 8, 0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 18), header);
  const Palette p = distinctPalette();
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(f[18 + 3 * k], p[3 * k + 2]) << k;
    EXPECT_EQ(f[19 + 3 * k], p[3 * k + 1]) << k;
    EXPECT_EQ(f[20 + 3 * k], p[3 * k]) << k;
  }
  for (int i = 0; i < 64; ++i) {
    // Stored row 0 at offset 786 is picture row 63, and the last stored row is picture row 0.
    const auto stored = f.begin() + 786 + 64 * i;
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 64), levelRow(0, 64, 63 - i)) << i;
  }
  // Ties the writer to the hand-made file, so the reader tests below start from the same layout as
  // the writer produces.
  EXPECT_EQ(f, handMadeTga(64, 64));
}

TEST(WriteTgaTest, SizesAndRatios) {
  struct Case {
    std::vector<std::pair<int, int>> levels;
    int ratio;
  };
  // Odd sizes show that rows are not padded: 3 x 5 gives exactly 15 pixel bytes. The last case
  // writes level 2, 3 x 3, from a file of three levels.
  const std::vector<Case> cases = {
      {{{2, 2}, {1, 1}}, 0}, {{{1, 1}}, 0}, {{{3, 5}}, 0}, {{{128, 64}}, 0},
      {{{300, 2}}, 0},  // width above 255: both bytes of the field
      {{{12, 12}, {6, 6}, {3, 3}}, 2},
  };
  for (const Case& c : cases) {
    const M8File m8 = makeM8(c.levels);
    const auto [w, h] = c.levels[c.ratio];
    const std::vector<uint8_t> f = runWriter(m8, c.ratio, 1, 0).file;
    ASSERT_EQ(f.size(), 786u + static_cast<size_t>(w * h)) << w << "x" << h;
    // The low byte comes first: a width of 300 is stored as 44 and 1, and 44 + 1 * 256 gives 300
    // again.
    EXPECT_EQ(f[12] | f[13] << 8, w);
    EXPECT_EQ(f[14] | f[15] << 8, h);
    for (int i = 0; i < h; ++i) {
      const auto stored = f.begin() + 786 + w * i;
      EXPECT_EQ(std::vector<uint8_t>(stored, stored + w), levelRow(c.ratio, w, h - 1 - i))
          << w << "x" << h << " row " << i;
    }
  }
}

struct ReportCase {
  int info;
  int convert;
  std::string report;
};

class WriteTgaReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(WriteTgaReportTest, StepsAndLogLines) {
  const ReportCase& c = GetParam();
  const WriterRun run = runWriter(makeM8({{8, 4}}), 0, c.info, c.convert);
  // Compared whole, so a change in the dots, the spacing or the order of steps fails here.
  EXPECT_EQ(run.report, c.report);
  // The log lines are the same at each info level and for both palettes.
  EXPECT_EQ(run.log, (std::vector<std::string>{"   Writing Picture Palette (BGR)..",
                                               "   Writing Picture Data.."}));
}

const char kNormalReport[] =
    "├─── Creating output file... Ok\n"
    "├───── Picture Palette...... Ok\n"
    "├───── Picture Data......... Ok\n";
const char kDetailedReport[] =
    "├─── Creating output file... Ok\n"
    "├───── Picture Palette...... RGB/BGR - Ok\n"
    "├───── Picture Data......... 8BPP/8BPP - Ok\n";
// Three squares, as many as the longer reports have step lines.
const char kCompactReport[] = "├─── Converting File........ ■■■ Ok\n";

// Both conversion values share the same expected text: changing the palette must not show in the
// report.
INSTANTIATE_TEST_SUITE_P(Levels, WriteTgaReportTest,
                         ::testing::Values(ReportCase{0, 0, kCompactReport},
                                           ReportCase{1, 0, kNormalReport},
                                           ReportCase{2, 0, kDetailedReport},
                                           ReportCase{0, 2, kCompactReport},
                                           ReportCase{1, 2, kNormalReport},
                                           ReportCase{2, 2, kDetailedReport}));

TEST(WriteTgaTest, EveryFrameIsYellow) {
  const M8File m8 = makeM8({{8, 4}});
  // Maps an ANSI colour code to its number of frames. 93 is bright yellow; the writer turns once
  // for each of the 256 palette entries and once for each of the 4 rows.
  EXPECT_EQ(frameColours(runWriter(m8, 0, 1, 0, Console::Mode::kAnsi).report),
            (std::map<int, int>{{93, 256 + 4}}));
  EXPECT_EQ(frameColours(runWriter(m8, 0, 0, 0, Console::Mode::kAnsi).report),
            (std::map<int, int>{{93, 256 + 4}}));
  // The palette build turns its own 256 frames first.
  EXPECT_EQ(frameColours(runWriter(m8, 0, 1, 2, Console::Mode::kAnsi).report),
            (std::map<int, int>{{93, 256 + 256 + 4}}));
}

TEST(WriteTgaTest, Quake2PaletteAndRemappedPixels) {
  const M8File m8 = makeM8({{6, 4}});
  const WriterRun run = runWriter(m8, 0, 1, 2);
  const Palette q2 = BuiltinPalette("Q2");
  // Built by the same function as the writer uses, so this checks that the table is applied to the
  // pixels, not how the nearest colours are chosen.
  RemapTable expected{};
  BuildRemapTable(m8.header.palette, q2, expected, nullptr);
  EXPECT_EQ(run.remap, expected);
  const std::vector<uint8_t>& f = run.file;
  ASSERT_EQ(f.size(), 786u + 24);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(f[18 + 3 * k], q2[3 * k + 2]) << k;
    EXPECT_EQ(f[19 + 3 * k], q2[3 * k + 1]) << k;
    EXPECT_EQ(f[20 + 3 * k], q2[3 * k]) << k;
  }
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> row = levelRow(0, 6, 3 - i);
    for (uint8_t& p : row) {
      // The comparison must come before the assignment, while p still holds the original index.
      changed |= expected[p] != p;
      p = static_cast<uint8_t>(expected[p]);
    }
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 786 + 6 * i, f.begin() + 792 + 6 * i), row) << i;
  }
  // Guards the test itself: if the table left these pixels alone, the row comparisons would pass
  // without any remapping.
  EXPECT_TRUE(changed);
}

TEST(WriteTgaTest, InputEndingInsideALevelIsAReadError) {
  M8File m8 = makeM8({{8, 8}});
  // Only the last pixel of the bottom row is missing. As the bottom row is stored first, the
  // writer meets the short row at once.
  m8.bytes.resize(m8.bytes.size() - 1);
  EXPECT_THROW(runWriter(m8, 0, 1, 0), ReadError);
}

TEST(TgaRoundTripTest, ReadsBackWhatWasWritten) {
  const std::vector<std::pair<int, int>> sizes = {{2, 2}, {6, 6}, {10, 4}, {4, 10}, {64, 32}, {300, 2}};
  for (const auto& [w, h] : sizes) {
    const M8File m8 = makeM8({{w, h}});
    const ReadResult r = readTga(runWriter(m8, 0, 1, 0).file);
    ASSERT_TRUE(r.failure.empty());
    EXPECT_EQ(r.size.width, w);
    EXPECT_EQ(r.size.height, h);
    EXPECT_EQ(r.palette, m8.header.palette);
    // With a single level, everything after the M8 header is level 0, top row first, so it can be
    // compared directly.
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end()))
        << w << "x" << h;
  }
}

TEST(ReadTgaTest, RowsComeOutTopRowFirstFromEveryCorner) {
  struct Case {
    const char* what;
    uint8_t descriptor;
  };
  // The last case sets bits that say nothing about the origin, so it must read like the first.
  const Case cases[] = {
      {"bottom left", 0x00}, {"top left", 0x20}, {"bottom right", 0x10}, {"top right", 0x30},
      {"alpha bits only", 0x08},
  };
  for (const Case& c : cases) {
    const ReadResult r = readTga(handMadeTga(64, 32, c.descriptor));
    ASSERT_TRUE(r.failure.empty()) << c.what;
    EXPECT_EQ(r.size.width, 64);
    EXPECT_EQ(r.size.height, 32);
    EXPECT_EQ(r.palette, distinctPalette());
    EXPECT_EQ(r.pixels, levelPixels(64, 32)) << c.what;
  }
}

TEST(ReadTgaHeaderTest, Refusals) {
  // Given when the identification length, colour-map type, image type or pixel depth is not the
  // supported one; a fault in the map's first entry, length or entry size gives the second
  // message.
  const ReadFailure notType1 = {"File is not a Truevision Targa (TGA) / Data Type 1 + DAC.",
                                "File MUST be a Targa 24bpp Colormapped w/256 colors and 8bpp Data."};
  const ReadFailure badMap = {"Colormap does not have 256 colors or is not in 24bpp RGB format."};
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    ReadFailure message;
  };
  const std::vector<Case> cases = {
      {"16 bits per pixel", [](auto& b) { b[16] = 16; }, notType1},
      {"identification field", [](auto& b) { b[0] = 4; }, notType1},
      {"no colour map", [](auto& b) { b[1] = 0; }, notType1},
      {"run-length coded", [](auto& b) { b[2] = 9; }, notType1},
      {"16 entries", [](auto& b) { setLe16(b, 5, 16); }, badMap},
      {"257 entries", [](auto& b) { setLe16(b, 5, 257); }, badMap},
      {"32-bit entries", [](auto& b) { b[7] = 32; }, badMap},
      {"15-bit entries", [](auto& b) { b[7] = 15; }, badMap},
      {"map starting at entry 1", [](auto& b) { setLe16(b, 3, 1); }, badMap},
  };
  for (const Case& c : cases) {
    // A fresh valid file for each case, so that just one field is wrong at a time.
    std::vector<uint8_t> file = handMadeTga(4, 2);
    c.change(file);
    EXPECT_EQ(readTga(file).failure, c.message) << c.what;
  }
}

TEST(ReadTgaHeaderTest, SizeFieldsAreSigned) {
  std::vector<uint8_t> file = handMadeTga(4, 2);
  setLe16(file, 12, 40000);
  setLe16(file, 14, 0xFFFE);
  // Calls the header step directly, since sizes like these are not meant to go on to the pixels.
  TgaHeader header;
  PictureSize size;
  MemorySource in(file);
  EXPECT_TRUE(ReadTgaHeader(in, header, size).empty());
  // 40000 does not fit in a signed 16-bit field and wraps to -25536; 0xFFFE is -2. The header step
  // still reports no failure.
  EXPECT_EQ(size.width, 40000 - 65536);
  EXPECT_EQ(size.height, -2);
}

TEST(ReadTgaPixelsTest, TruncatedFileComesOutShort) {
  struct Case {
    uint8_t descriptor;
    size_t length;
    size_t pixels;
  };
  // The picture is 6 x 4. With the top row first, 23 stored pixels hold three whole rows, 18
  // pixels, and 13 hold two, 12 pixels. With the bottom row first the top row is the one cut, and
  // as output begins with it, nothing comes out.
  const Case cases[] = {
      {0x00, 786 + 24 - 1, 0},   // the top row, stored last, is cut
      {0x00, 786, 0},
      {0x00, 500, 0},            // the colour map is cut too
      {0x20, 786 + 24 - 1, 18},  // top first: the rows before the cut
      {0x20, 786 + 13, 12},
      {0x20, 786 + 24, 24},      // whole
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> whole = handMadeTga(6, 4, c.descriptor);
    const ReadResult r = readTga(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.length)));
    // A short file is not a header failure; the lack of pixels is the only sign of it.
    ASSERT_TRUE(r.failure.empty());
    const std::vector<uint8_t> all = levelPixels(6, 4);
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<ptrdiff_t>(c.pixels)))
        << int{c.descriptor} << " " << c.length;
  }
}

}  // namespace
}  // namespace m8
