#include "formats/tga.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <algorithm>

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
  const std::string logPath = ::testing::TempDir() + "tga_writer_test.log";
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
    tgaWriter().write(job);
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

void setLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct ReadResult {
  ReadFailure failure;
  PictureSize size;
  Palette palette{};
  std::vector<uint8_t> pixels;
};

// Runs the three reading steps as the creation does; stops after a failed header.
ReadResult readTga(const std::vector<uint8_t>& file) {
  ReadResult r;
  StringSink sink;
  SteppingClock clock;
  Console console(sink, Console::Mode::kPlain, clock);
  Spinner spinner(console);
  MemorySource in(file);
  auto reader = makeTgaReader();
  r.failure = reader->readHeader(in, r.size);
  if (!r.failure.empty()) return r;
  EXPECT_TRUE(reader->readPalette(in, r.palette).empty());
  MemorySink out;
  reader->readPixels(in, r.size, out, spinner);
  r.pixels = out.bytes();
  EXPECT_EQ(reader->incompleteMessage(), "Could not decode TGA. TGA file may be wrong.");
  return r;
}

// A file written by hand: picture row y holds levelRow(0, w, y); the rows are
// stored bottom row first unless the descriptor says top first, and each row
// right to left when it says so.
std::vector<uint8_t> handMadeTga(int w, int h, uint8_t descriptor = 0) {
  std::vector<uint8_t> f = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0,
                            static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 8, descriptor};
  const Palette p = testPalette();
  for (int k = 0; k < 256; ++k) {
    f.push_back(p[3 * k + 2]);
    f.push_back(p[3 * k + 1]);
    f.push_back(p[3 * k]);
  }
  for (int i = 0; i < h; ++i) {
    std::vector<uint8_t> row = levelRow(0, w, (descriptor & 0x20) ? i : h - 1 - i);
    if (descriptor & 0x10) std::reverse(row.begin(), row.end());
    f.insert(f.end(), row.begin(), row.end());
  }
  return f;
}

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
  ASSERT_EQ(f.size(), 4882u);
  const std::vector<uint8_t> header = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 64, 0, 64, 0, 8, 0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 18), header);
  const Palette p = testPalette();
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(f[18 + 3 * k], p[3 * k + 2]) << k;
    EXPECT_EQ(f[19 + 3 * k], p[3 * k + 1]) << k;
    EXPECT_EQ(f[20 + 3 * k], p[3 * k]) << k;
  }
  for (int i = 0; i < 64; ++i) {
    const auto stored = f.begin() + 786 + 64 * i;
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 64), levelRow(0, 64, 63 - i)) << i;
  }
  EXPECT_EQ(f, handMadeTga(64, 64));
}

TEST(WriteTgaTest, SizesAndRatios) {
  struct Case {
    std::vector<std::pair<int, int>> levels;
    int ratio;
  };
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
  EXPECT_EQ(run.report, c.report);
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
const char kCompactReport[] = "├─── Converting File........ ■■■ Ok\n";

INSTANTIATE_TEST_SUITE_P(Levels, WriteTgaReportTest,
                         ::testing::Values(ReportCase{0, 0, kCompactReport},
                                           ReportCase{1, 0, kNormalReport},
                                           ReportCase{2, 0, kDetailedReport},
                                           ReportCase{0, 2, kCompactReport},
                                           ReportCase{1, 2, kNormalReport},
                                           ReportCase{2, 2, kDetailedReport}));

TEST(WriteTgaTest, EveryFrameIsYellow) {
  const M8File m8 = makeM8({{8, 4}});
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
      changed |= expected[p] != p;
      p = static_cast<uint8_t>(expected[p]);
    }
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 786 + 6 * i, f.begin() + 792 + 6 * i), row) << i;
  }
  EXPECT_TRUE(changed);
}

TEST(WriteTgaTest, InputEndingInsideALevelIsAReadError) {
  M8File m8 = makeM8({{8, 8}});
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
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(m8.bytes.begin() + M8_HEADER_SIZE, m8.bytes.end()))
        << w << "x" << h;
  }
}

TEST(ReadTgaTest, RowsComeOutTopRowFirstFromEveryCorner) {
  struct Case {
    const char* what;
    uint8_t descriptor;
  };
  const Case cases[] = {
      {"bottom left", 0x00}, {"top left", 0x20}, {"bottom right", 0x10}, {"top right", 0x30},
      {"alpha bits only", 0x08},
  };
  for (const Case& c : cases) {
    const ReadResult r = readTga(handMadeTga(64, 32, c.descriptor));
    ASSERT_TRUE(r.failure.empty()) << c.what;
    EXPECT_EQ(r.size.width, 64);
    EXPECT_EQ(r.size.height, 32);
    EXPECT_EQ(r.palette, testPalette());
    EXPECT_EQ(r.pixels, levelPixels(64, 32)) << c.what;
  }
}

TEST(ReadTgaHeaderTest, Refusals) {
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
    std::vector<uint8_t> file = handMadeTga(4, 2);
    c.change(file);
    EXPECT_EQ(readTga(file).failure, c.message) << c.what;
  }
}

TEST(ReadTgaHeaderTest, SizeFieldsAreSigned) {
  std::vector<uint8_t> file = handMadeTga(4, 2);
  setLe16(file, 12, 40000);
  setLe16(file, 14, 0xFFFE);
  TgaHeader header;
  PictureSize size;
  MemorySource in(file);
  EXPECT_TRUE(ReadTgaHeader(in, header, size).empty());
  EXPECT_EQ(size.width, 40000 - 65536);
  EXPECT_EQ(size.height, -2);
}

TEST(ReadTgaPixelsTest, TruncatedFileComesOutShort) {
  struct Case {
    uint8_t descriptor;
    size_t length;
    size_t pixels;
  };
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
    ASSERT_TRUE(r.failure.empty());
    const std::vector<uint8_t> all = levelPixels(6, 4);
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<ptrdiff_t>(c.pixels)))
        << int{c.descriptor} << " " << c.length;
  }
}

}  // namespace
}  // namespace m8
