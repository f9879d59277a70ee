/*
 * Checks the BMP writer and reader byte for byte on small generated pictures. Writer tests go
 * through runWriter, which hands back the file bytes, console text, log and remap table; most
 * reader tests go through readBmp, which hands back size, palette, pixels and failure lines.
 * Reader input starts as goodBmp(), the writer's own output, and is then patched with setLe32 or
 * cut, so a change in the writer can show up in reader tests too. The plain layout is 14 bytes of
 * file header, 40 of info header, 256 four-byte colours from 54 and rows from 1078.
 */
#include "formats/bmp.h"

#include <gtest/gtest.h>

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

WriterRun runWriter(const M8File& m8, int ratio, int info, int convert,
                    Console::Mode mode = Console::Mode::kPlain) {
  return runPictureWriter(bmpWriter(), "bmp_writer_test.log", m8, ratio, info, convert, mode);
}

// The top byte is cast before its shift because 0x80 << 24 would not fit the int that a byte
// promotes to.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void setLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Runs the three reading steps as the creation does; stops after a failed header.
ReadResult readBmp(const std::vector<uint8_t>& file) {
  return runPictureReader(makeBmpReader(), file, "Could not decode BMP. BMP file may be wrong.");
}

TEST(WriteBmpTest, Level64x64) {
  const M8File m8 = makeM8({{64, 64}, {32, 32}});
  const WriterRun run = runWriter(m8, 0, 1, 0);
  const std::vector<uint8_t>& f = run.file;
  ASSERT_EQ(f.size(), 5174u);
  const std::vector<uint8_t> header = {
      'B', 'M', 0x36, 0x14, 0, 0,  // file size 5174
      0, 0, 0, 0,                  // reserved
      0x36, 0x04, 0, 0,            // rows at 1078
      40, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0,
      1, 0, 8, 0,                  // planes, bits per pixel
      0, 0, 0, 0,                  // no compression
      0x00, 0x10, 0, 0,            // image size 4096
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 54), header);
  const Palette p = distinctPalette();
  for (int k = 0; k < 256; ++k) {
    // The M8 palette holds three bytes per colour, red first; the file holds four, blue first and
    // a zero last. Colour 2 sits at 62 to 65 and comes from palette bytes 6 to 8.
    const size_t at = 54 + 4 * k;
    EXPECT_EQ(f[at], p[3 * k + 2]) << k;
    EXPECT_EQ(f[at + 1], p[3 * k + 1]) << k;
    EXPECT_EQ(f[at + 2], p[3 * k]) << k;
    EXPECT_EQ(f[at + 3], 0) << k;
  }
  // Stored bottom-up: the level's last row first, its first row last.
  for (int i = 0; i < 64; ++i) {
    const auto stored = f.begin() + 1078 + 64 * i;
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 64), levelRow(0, 64, 63 - i)) << i;
  }
}

// One picture to write: ratio picks the entry of levels that is exported, and stride is its width
// rounded up to a multiple of four. A 6 x 4 level has stride 8, so 1078 + 4 * 8 = 1110 bytes.
struct SizeCase {
  std::vector<std::pair<int, int>> levels;
  int ratio;
  size_t fileSize;
  size_t stride;
};

class WriteBmpSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WriteBmpSizeTest, RowsArePaddedAndBottomUp) {
  const SizeCase& c = GetParam();
  const M8File m8 = makeM8(c.levels);
  const auto [w, h] = c.levels[c.ratio];
  const std::vector<uint8_t> f = runWriter(m8, c.ratio, 1, 0).file;
  ASSERT_EQ(f.size(), c.fileSize);
  EXPECT_EQ(le32(f, 2), c.fileSize);
  EXPECT_EQ(le32(f, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(le32(f, 22), static_cast<uint32_t>(h));
  EXPECT_EQ(le32(f, 34), c.stride * h);
  for (int i = 0; i < h; ++i) {
    const auto stored = f.begin() + 1078 + static_cast<ptrdiff_t>(c.stride) * i;
    // levelRow gives only the visible pixels; the zeros added up to the stride also pin the
    // padding bytes, one per row for width 3.
    std::vector<uint8_t> expected = levelRow(c.ratio, w, h - 1 - i);
    expected.resize(c.stride, 0);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + static_cast<ptrdiff_t>(c.stride)), expected) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteBmpSizeTest,
                         ::testing::Values(SizeCase{{{2, 2}, {1, 1}}, 0, 1086, 4},
                                           SizeCase{{{1, 1}}, 0, 1082, 4},
                                           SizeCase{{{3, 2}}, 0, 1086, 4},
                                           SizeCase{{{6, 4}}, 0, 1078 + 32, 8},
                                           SizeCase{{{128, 64}}, 0, 1078 + 8192, 128},
                                           // A smaller ratio of a chain: its own rows, not the first level's.
                                           SizeCase{{{12, 12}, {6, 6}, {3, 3}}, 1, 1078 + 48, 8}));

struct ReportCase {
  int info;
  int convert;
  std::string report;
};

class WriteBmpReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(WriteBmpReportTest, StepsAndLogLines) {
  const ReportCase& c = GetParam();
  const WriterRun run = runWriter(makeM8({{8, 4}}), 0, c.info, c.convert);
  EXPECT_EQ(run.report, c.report);
  EXPECT_EQ(run.log, (std::vector<std::string>{"   Writing Picture Palette (BGR0)..",
                                               "   Writing Picture Data.."}));
}

const char kNormalReport[] =
    "├─── Creating output file... Ok\n"
    "├───── Picture Palette...... Ok\n"
    "├───── Picture Data......... Ok\n";
const char kDetailedReport[] =
    "├─── Creating output file... Ok\n"
    "├───── Picture Palette...... RGB/BGR0 - Ok\n"
    "├───── Picture Data......... 8BPP/Reverse 8BPP - Ok\n";
const char kCompactReport[] = "├─── Converting File........ ■■■ Ok\n";

// Each report level appears with and without conversion and expects the same text, so in plain
// mode converting the palette must not show.
INSTANTIATE_TEST_SUITE_P(Levels, WriteBmpReportTest,
                         ::testing::Values(ReportCase{0, 0, kCompactReport},
                                           ReportCase{1, 0, kNormalReport},
                                           ReportCase{2, 0, kDetailedReport},
                                           ReportCase{0, 2, kCompactReport},
                                           ReportCase{1, 2, kNormalReport},
                                           ReportCase{2, 2, kDetailedReport}));

TEST(WriteBmpTest, PaletteFramesKeepTheColourBeforeThem) {
  // 256 colour entries, then 4 rows in colour 14.
  const M8File m8 = makeM8({{8, 4}});
  // frames maps an ANSI colour code to the number of spinner frames drawn in it.
  struct Case {
    int info, convert;
    std::map<int, int> frames;
  };
  const Case cases[] = {
      {1, 0, {{90, 256}, {93, 4}}},  // after the caption's dark grey dots
      {0, 0, {{97, 256}, {93, 4}}},  // after the white mark
      {1, 2, {{93, 256 + 256 + 4}}},  // the palette build leaves colour 14
  };
  for (const Case& c : cases) {
    const WriterRun run = runWriter(m8, 0, c.info, c.convert, Console::Mode::kAnsi);
    EXPECT_EQ(frameColours(run.report), c.frames) << c.info << " " << c.convert;
  }
}

TEST(WriteBmpTest, Quake2PaletteAndRemappedPixels) {
  const M8File m8 = makeM8({{6, 4}});
  const WriterRun run = runWriter(m8, 0, 1, 2);
  const Palette q2 = BuiltinPalette("Q2");
  RemapTable expected{};
  BuildRemapTable(m8.header.palette, q2, expected, nullptr);
  EXPECT_EQ(run.remap, expected);
  const std::vector<uint8_t>& f = run.file;
  ASSERT_EQ(f.size(), 1078u + 8 * 4);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(f[54 + 4 * k], q2[3 * k + 2]) << k;
    EXPECT_EQ(f[55 + 4 * k], q2[3 * k + 1]) << k;
    EXPECT_EQ(f[56 + 4 * k], q2[3 * k]) << k;
    EXPECT_EQ(f[57 + 4 * k], 0) << k;
  }
  // Guards against an empty proof: if each pixel mapped to itself, rows that were never remapped
  // would match too.
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> row = levelRow(0, 6, 3 - i);
    for (uint8_t& p : row) {
      // p refers into row, so the comparison has to come before the overwrite.
      changed |= expected[p] != p;
      p = static_cast<uint8_t>(expected[p]);
    }
    // Padding is added after the remapping so that it is expected as 0 and not as expected[0].
    row.resize(8, 0);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1078 + 8 * i, f.begin() + 1086 + 8 * i), row) << i;
  }
  EXPECT_TRUE(changed);  // the test palette is not the Quake 2 one
}

TEST(WriteBmpTest, InputEndingInsideALevelIsAReadError) {
  M8File m8 = makeM8({{8, 8}});
  // Leaves 5 of the 8 bytes of the level's last row, which is the row a bottom-up file stores
  // first.
  m8.bytes.resize(m8.bytes.size() - 3);
  EXPECT_THROW(runWriter(m8, 0, 1, 0), ReadError);
}

TEST(BmpRoundTripTest, ReadsBackWhatWasWritten) {
  // Widths 2, 6, 10 and 30 need two padding bytes per row, 4 and 64 none, so the reader has to
  // drop exactly what the writer added.
  const std::vector<std::pair<int, int>> sizes = {{2, 2}, {6, 6}, {10, 4}, {4, 10}, {64, 32}, {30, 2}};
  for (const auto& [w, h] : sizes) {
    const M8File m8 = makeM8({{w, h}});
    const ReadResult r = readBmp(runWriter(m8, 0, 1, 0).file);
    ASSERT_TRUE(r.failure.empty());
    EXPECT_EQ(r.size.width, w);
    EXPECT_EQ(r.size.height, h);
    EXPECT_EQ(r.palette, m8.header.palette);
    // With a single level, everything after the M8 header is that level's rows, top row first,
    // which is the order the reader must deliver.
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end()))
        << w << "x" << h;
  }
}

// A good 8-bit file of a 6 x 4 picture to change.
std::vector<uint8_t> goodBmp() { return runWriter(makeM8({{6, 4}}), 0, 1, 0).file; }

TEST(ReadBmpHeaderTest, Refusals) {
  const std::string notBmp = "File is not a Windows Bitmap (BMP).";
  const std::string notEightBit = "File is compressed or is not 256 colors (8 bpp).";
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string message;
  };
  // Offset 14 is the info header size, 28 the bits per pixel, 30 the compression. The V4 and V5
  // cases expect the second message, so those header sizes must be accepted first and the format
  // fields then checked at the same offsets.
  const std::vector<Case> cases = {
      {"signature", [](auto& b) { b[1] = 'A'; }, notBmp},
      {"core header", [](auto& b) { setLe32(b, 14, 12); }, notBmp},
      {"OS/2 2 header", [](auto& b) { setLe32(b, 14, 64); }, notBmp},
      {"header of 41 bytes", [](auto& b) { setLe32(b, 14, 41); }, notBmp},
      {"short file", [](auto& b) { b.resize(14); }, notBmp},
      {"24-bit", [](auto& b) { b[28] = 24; }, notEightBit},
      {"4-bit", [](auto& b) { b[28] = 4; }, notEightBit},
      {"RLE8", [](auto& b) { setLe32(b, 30, 1); }, notEightBit},
      {"bit fields", [](auto& b) { setLe32(b, 30, 3); }, notEightBit},
      {"RLE8, v5 header", [](auto& b) { setLe32(b, 14, 124), setLe32(b, 30, 1); }, notEightBit},
      {"RLE8, v4 header", [](auto& b) { setLe32(b, 14, 108), setLe32(b, 30, 1); }, notEightBit},
      {"24-bit, v5 header", [](auto& b) { setLe32(b, 14, 124), b[28] = 24; }, notEightBit},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = goodBmp();
    c.change(file);
    EXPECT_EQ(readBmp(file).failure, ReadFailure{c.message}) << c.what;
  }
}

// The longer Windows headers (what ImageMagick and GIMP write) begin with
// the same 40 bytes; the colour table follows the whole header.
TEST(ReadBmpHeaderTest, LongerWindowsHeadersAreReadWithTheTableAfterThem) {
  const M8File m8 = makeM8({{6, 4}});
  for (uint32_t infoSize : {52u, 56u, 108u, 124u}) {
    std::vector<uint8_t> file = goodBmp();
    const uint32_t extra = infoSize - 40;
    // What a V4 or V5 header holds after its first 40 bytes: masks, colour
    // space, end points, gamma; none of it changes an 8-bit picture.
    std::vector<uint8_t> tail(extra, 0x5A);
    // Pushes the colour table and the rows back by extra. For infoSize 108, extra is 68: the table
    // starts at 122 and the rows at 1146, and the size and offset fields set below have to follow.
    file.insert(file.begin() + 54, tail.begin(), tail.end());
    setLe32(file, 14, infoSize);
    setLe32(file, 10, 1078 + extra);
    setLe32(file, 2, static_cast<uint32_t>(file.size()));
    const ReadResult r = readBmp(file);
    // front() runs only when the assertion fails, which is when the list has an entry.
    ASSERT_TRUE(r.failure.empty()) << infoSize << ": " << r.failure.front();
    EXPECT_EQ(r.size.width, 6);
    EXPECT_EQ(r.size.height, 4);
    EXPECT_EQ(r.palette, distinctPalette()) << infoSize;
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end())) << infoSize;
    // A short table after a long header ends where the rows begin.
    std::vector<uint8_t> few = file;
    // Keeps 16 entries and removes the other 240. With infoSize 108 that cuts bytes 186 to 1145,
    // and the rows then begin at 186.
    few.erase(few.begin() + 14 + infoSize + 4 * 16, few.begin() + 1078 + extra);
    setLe32(few, 10, 14 + infoSize + 4 * 16);
    const ReadResult f = readBmp(few);
    ASSERT_TRUE(f.failure.empty()) << infoSize;
    Palette sixteen{};
    // 48 bytes are 16 colours of three; the rest of sixteen stays zero, so the reader has to give
    // black there.
    std::copy_n(distinctPalette().begin(), 48, sixteen.begin());
    EXPECT_EQ(f.palette, sixteen) << infoSize;
  }
}

TEST(ReadBmpHeaderTest, TopDownGivesNegativeHeight) {
  std::vector<uint8_t> file = goodBmp();
  // A negative height marks rows stored top first. -4 is stored as FC FF FF FF, and the header
  // step must hand the sign on rather than refuse it.
  setLe32(file, 22, static_cast<uint32_t>(-4));
  BmpHeader header;
  PictureSize size;
  MemorySource in(file);
  EXPECT_TRUE(ReadBmpHeader(in, header, size).empty());
  EXPECT_EQ(size.width, 6);
  EXPECT_EQ(size.height, -4);
}

TEST(ReadBmpTest, GapBeforeTheRowsIsSkipped) {
  std::vector<uint8_t> file = goodBmp();
  // The filler lies between the table's end and the rows, so the pixels come out right only when
  // the reader goes by the offset field.
  file.insert(file.begin() + 1078, 100, 0xEE);
  setLe32(file, 10, 1178);
  const ReadResult r = readBmp(file);
  ASSERT_TRUE(r.failure.empty());
  EXPECT_EQ(r.palette, distinctPalette());
  const M8File m8 = makeM8({{6, 4}});
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end()));
}

// A file as tools write it for few colours: a table of `used` entries, the rows right after.
std::vector<uint8_t> shortTableBmp(uint32_t used, uint32_t declared) {
  std::vector<uint8_t> file = goodBmp();
  // For used = 16 this cuts bytes 118 to 1077, so the rows start at 118. declared goes into the
  // colours-used field separately, which lets a case make the two disagree.
  file.erase(file.begin() + 54 + 4 * used, file.begin() + 1078);
  setLe32(file, 10, 54 + 4 * used);
  setLe32(file, 46, declared);
  return file;
}

TEST(ReadBmpPaletteTest, EntriesTheTableDoesNotHoldAreBlack) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int held;
  };
  std::vector<uint8_t> fullTableFewUsed = goodBmp();
  setLe32(fullTableFewUsed, 46, 16);
  std::vector<uint8_t> tooManyDeclared = goodBmp();
  setLe32(tooManyDeclared, 46, 1000);
  // With none declared the limit has to come from the rows' offset: (118 - 54) / 4 = 16. A
  // declared 1000 must be held to 256.
  const std::vector<Case> cases = {
      {"16 used, short table", shortTableBmp(16, 16), 16},
      {"2 used, short table", shortTableBmp(2, 2), 2},
      {"255 used, short table", shortTableBmp(255, 255), 255},
      {"16 used, full table", fullTableFewUsed, 16},
      {"none declared, short table", shortTableBmp(16, 0), 16},
      {"more declared than 256", tooManyDeclared, 256},
  };
  const Palette p = distinctPalette();
  for (const Case& c : cases) {
    const ReadResult r = readBmp(c.file);
    ASSERT_TRUE(r.failure.empty()) << c.what;
    for (int k = 0; k < 256; ++k) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(r.palette[3 * k + ch], k < c.held ? p[3 * k + ch] : 0) << c.what << " " << k;
      }
    }
    // The offset is taken from the file since table lengths differ. Walking y from 3 down to 0
    // puts the bottom-up rows in top-first order, and 6 of each 8 bytes are pixels.
    const size_t dataOffset = le32(c.file, 10);
    std::vector<uint8_t> expected;
    for (int y = 3; y >= 0; --y) {
      expected.insert(expected.end(), c.file.begin() + dataOffset + 8 * y,
                      c.file.begin() + dataOffset + 8 * y + 6);
    }
    EXPECT_EQ(r.pixels, expected) << c.what;
  }
}

TEST(ReadBmpPixelsTest, TruncatedFileComesOutShort) {
  const std::vector<uint8_t> good = goodBmp();  // 6 x 4, stride 8
  struct Case {
    size_t length;
    size_t pixels;
  };
  // Output is top row first while that row lies last in the file, so one missing pixel there means
  // nothing is delivered: 1107 bytes give 0 pixels, 1108 give all 24.
  const Case cases[] = {
      {1078 + 32 - 2, 24},  // only the last row's padding is missing: complete
      {1078 + 32 - 3, 0},   // the top row (stored last) is cut
      {1078 + 5, 0},
      {1078, 0},
      {600, 0},  // the colour table is cut too
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file(good.begin(), good.begin() + static_cast<ptrdiff_t>(c.length));
    const ReadResult r = readBmp(file);
    ASSERT_TRUE(r.failure.empty()) << c.length;
    EXPECT_EQ(r.pixels.size(), c.pixels) << c.length;
  }
  // Rows beyond the end because dataOffset points past the file.
  std::vector<uint8_t> far = good;
  // Near the top of the signed 32-bit range: adding the 32 bytes of rows would pass it.
  setLe32(far, 10, 0x7FFFFFF0);
  EXPECT_TRUE(readBmp(far).pixels.empty());
}

}  // namespace
}  // namespace m8
