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

namespace m8 {
namespace {

struct StringSink : OutputSink {
  std::string text;
  void write(std::string_view b) override { text += b; }
};

// Each reading is a second later, so that every spinner frame reaches the sink.
struct SteppingClock : Clock {
  mutable double now = 0;
  double monotonicSeconds() const override { return now += 1; }
  LocalTime localTime() const override { return {}; }
};

uint8_t pixelAt(int level, int x, int y) {
  return static_cast<uint8_t>((x * 7 + y * 13 + level * 31 + 1) % 256);
}

// Entry n is (255 - n, n, 5n + 3): all distinct, few of them in the Quake 2 palette.
Palette testPalette() {
  Palette p;
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = static_cast<uint8_t>(255 - n);
    p[3 * n + 1] = static_cast<uint8_t>(n);
    p[3 * n + 2] = static_cast<uint8_t>(5 * n + 3);
  }
  return p;
}

struct M8File {
  M8Header header;
  std::vector<uint8_t> bytes;
};

// An M8 file with levels of the given sizes, one after the other, filled with pixelAt.
M8File makeM8(const std::vector<std::pair<int, int>>& levels) {
  M8File f;
  f.header.version = M8_VERSION_8BIT;
  f.header.palette = testPalette();
  int32_t at = M8_HEADER_SIZE;
  std::vector<uint8_t> data;
  for (size_t i = 0; i < levels.size(); ++i) {
    const auto [w, h] = levels[i];
    f.header.width[i] = w;
    f.header.height[i] = h;
    f.header.offset[i] = at;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data.push_back(pixelAt(static_cast<int>(i), x, y));
    at += w * h;
  }
  const M8HeaderBytes head = writeM8Header(f.header);
  f.bytes.assign(head.begin(), head.end());
  f.bytes.insert(f.bytes.end(), data.begin(), data.end());
  return f;
}

std::vector<uint8_t> levelRow(int level, int w, int y) {
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.push_back(pixelAt(level, x, y));
  return row;
}

// The spinner frames that reached an ANSI stream, counted by the colour code they were shown in.
std::map<int, int> frameColours(const std::string& ansi) {
  std::map<int, int> frames;
  int colour = 0;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\x1b') {
      if (i + 1 < ansi.size() && ansi[i + 1] == '[') {
        size_t j = i + 2;
        while (j < ansi.size() && !std::isalpha(static_cast<unsigned char>(ansi[j]))) ++j;
        if (j < ansi.size() && ansi[j] == 'm') colour = std::atoi(ansi.substr(i + 2, j - i - 2).c_str());
        i = j;
      } else {
        ++i;  // ESC 7, ESC 8
      }
      continue;
    }
    if (ansi[i] == '/' || ansi[i] == '-' || ansi[i] == '\\' || ansi[i] == '|') ++frames[colour];
  }
  return frames;
}

struct WriterRun {
  std::string report;  // plain lines, or the ANSI stream
  std::vector<uint8_t> file;
  std::vector<std::string> log;
  RemapTable remap{};
};

// Runs the writer as the extraction does: the output line is open, the
// spinner placed after it, and the final mark follows the writer.
WriterRun runWriter(const M8File& m8, int ratio, int info, int convert,
                    Console::Mode mode = Console::Mode::kPlain) {
  WriterRun run;
  StringSink sink;
  SteppingClock clock;
  const std::string logPath = ::testing::TempDir() + "bmp_writer_test.log";
  std::remove(logPath.c_str());
  {
    Console console(sink, mode, clock);
    Log log(clock);
    std::string reason;
    EXPECT_TRUE(log.open(logPath, &reason)) << reason;
    if (info >= 1) {
      writeRuns(console, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "reating output file"},
                          {kDarkGrey, "... "}});
    } else {
      writeRuns(console, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "onverting File"},
                          {kDarkGrey, "........ "}});
    }
    Spinner spinner(console);
    spinner.place();
    MemorySource input(m8.bytes);
    MemorySink output;
    WriteJob job{m8.header, input, ratio, output, info, convert, console, log, spinner, run.remap};
    bmpWriter().write(job);
    if (info >= 1) {
      console.write(kLightGreen, "Ok");
    } else {
      writeRuns(console, {{kWhite, "■ "}, {kLightGreen, "Ok"}});
    }
    console.newline();
    console.finish();
    run.file = output.bytes();
  }
  run.report = sink.text;
  std::ifstream logFile(logPath, std::ios::binary);
  std::string line;
  while (std::getline(logFile, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t dash = line.find(" - ");
    if (dash != std::string::npos) run.log.push_back(line.substr(dash + 3));
  }
  return run;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void setLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct ReadResult {
  ReadFailure failure;
  PictureSize size;
  Palette palette{};
  std::vector<uint8_t> pixels;
};

// Runs the three reading steps as the creation does; stops after a failed header.
ReadResult readBmp(const std::vector<uint8_t>& file) {
  ReadResult r;
  StringSink sink;
  SteppingClock clock;
  Console console(sink, Console::Mode::kPlain, clock);
  Spinner spinner(console);
  MemorySource in(file);
  auto reader = makeBmpReader();
  r.failure = reader->readHeader(in, r.size);
  if (!r.failure.empty()) return r;
  EXPECT_TRUE(reader->readPalette(in, r.palette).empty());
  MemorySink out;
  reader->readPixels(in, r.size, out, spinner);
  r.pixels = out.bytes();
  EXPECT_EQ(reader->incompleteMessage(), "Could not decode BMP. BMP file may be wrong.");
  return r;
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
  const Palette p = testPalette();
  for (int k = 0; k < 256; ++k) {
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
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> row = levelRow(0, 6, 3 - i);
    for (uint8_t& p : row) {
      changed |= expected[p] != p;
      p = static_cast<uint8_t>(expected[p]);
    }
    row.resize(8, 0);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1078 + 8 * i, f.begin() + 1086 + 8 * i), row) << i;
  }
  EXPECT_TRUE(changed);  // the test palette is not the Quake 2 one
}

TEST(WriteBmpTest, InputEndingInsideALevelIsAReadError) {
  M8File m8 = makeM8({{8, 8}});
  m8.bytes.resize(m8.bytes.size() - 3);
  EXPECT_THROW(runWriter(m8, 0, 1, 0), ReadError);
}

TEST(BmpRoundTripTest, ReadsBackWhatWasWritten) {
  const std::vector<std::pair<int, int>> sizes = {{2, 2}, {6, 6}, {10, 4}, {4, 10}, {64, 32}, {30, 2}};
  for (const auto& [w, h] : sizes) {
    const M8File m8 = makeM8({{w, h}});
    const ReadResult r = readBmp(runWriter(m8, 0, 1, 0).file);
    ASSERT_TRUE(r.failure.empty());
    EXPECT_EQ(r.size.width, w);
    EXPECT_EQ(r.size.height, h);
    EXPECT_EQ(r.palette, m8.header.palette);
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
  const std::vector<Case> cases = {
      {"signature", [](auto& b) { b[1] = 'A'; }, notBmp},
      {"core header", [](auto& b) { setLe32(b, 14, 12); }, notBmp},
      {"v4 header", [](auto& b) { setLe32(b, 14, 108); }, notBmp},
      {"v5 header", [](auto& b) { setLe32(b, 14, 124); }, notBmp},
      {"OS/2 2 header", [](auto& b) { setLe32(b, 14, 64); }, notBmp},
      {"short file", [](auto& b) { b.resize(14); }, notBmp},
      {"24-bit", [](auto& b) { b[28] = 24; }, notEightBit},
      {"4-bit", [](auto& b) { b[28] = 4; }, notEightBit},
      {"RLE8", [](auto& b) { setLe32(b, 30, 1); }, notEightBit},
      {"bit fields", [](auto& b) { setLe32(b, 30, 3); }, notEightBit},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = goodBmp();
    c.change(file);
    EXPECT_EQ(readBmp(file).failure, ReadFailure{c.message}) << c.what;
  }
}

TEST(ReadBmpHeaderTest, TopDownGivesNegativeHeight) {
  std::vector<uint8_t> file = goodBmp();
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
  file.insert(file.begin() + 1078, 100, 0xEE);
  setLe32(file, 10, 1178);
  const ReadResult r = readBmp(file);
  ASSERT_TRUE(r.failure.empty());
  EXPECT_EQ(r.palette, testPalette());
  const M8File m8 = makeM8({{6, 4}});
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end()));
}

// A file as tools write it for few colours: a table of `used` entries, the rows right after.
std::vector<uint8_t> shortTableBmp(uint32_t used, uint32_t declared) {
  std::vector<uint8_t> file = goodBmp();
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
  const std::vector<Case> cases = {
      {"16 used, short table", shortTableBmp(16, 16), 16},
      {"2 used, short table", shortTableBmp(2, 2), 2},
      {"255 used, short table", shortTableBmp(255, 255), 255},
      {"16 used, full table", fullTableFewUsed, 16},
      {"none declared, short table", shortTableBmp(16, 0), 16},
      {"more declared than 256", tooManyDeclared, 256},
  };
  const Palette p = testPalette();
  for (const Case& c : cases) {
    const ReadResult r = readBmp(c.file);
    ASSERT_TRUE(r.failure.empty()) << c.what;
    for (int k = 0; k < 256; ++k) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(r.palette[3 * k + ch], k < c.held ? p[3 * k + ch] : 0) << c.what << " " << k;
      }
    }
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
  setLe32(far, 10, 0x7FFFFFF0);
  EXPECT_TRUE(readBmp(far).pixels.empty());
}

}  // namespace
}  // namespace m8
