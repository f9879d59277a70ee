#pragma once
// Fixtures the format tests share: a console on a string, clocks, the
// report objects a pipeline hands a writer, M8 files made in memory, and
// writers and readers run the way the pipelines run them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "report/test_support.h"
#include "files/io.h"
#include "formats/format.h"
#include "texture/m8_header.h"
#include "palette/palette.h"

namespace m8::fixture {

// Each reading is a second later, so that every spinner frame reaches the sink.
struct SteppingClock : Clock {
  mutable double now = 0;
  double monotonicSeconds() const override { return now += 1; }
  LocalTime localTime() const override { return {}; }
};

// Time stands still at 05-06-2024 07:08:09.
struct FakeClock : FixedClock {
  FakeClock() : FixedClock(LocalTime{2024, 5, 6, 7, 8, 9, 0}) {}
};

// A console on a string, a log, a spinner and a remap table, as a pipeline has them.
class Report {
 public:
  Report() : console(sink, Console::Mode::kPlain, clock), log(clock), spinner(console) {}
  std::string text() {
    console.finish();
    return sink.text;
  }

  StringSink sink;
  FakeClock clock;
  Console console;
  Log log;
  Spinner spinner;
  RemapTable remap{};
};

// Byte i of the palette is 7i + 3.
inline Palette rampPalette() {
  Palette p{};
  for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// Entry n is (255 - n, n, 5n + 3): all distinct, few of them in the Quake 2 palette.
inline Palette distinctPalette() {
  Palette p;
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = static_cast<uint8_t>(255 - n);
    p[3 * n + 1] = static_cast<uint8_t>(n);
    p[3 * n + 2] = static_cast<uint8_t>(5 * n + 3);
  }
  return p;
}

inline uint8_t pixelAt(int level, int x, int y) {
  return static_cast<uint8_t>((x * 7 + y * 13 + level * 31 + 1) % 256);
}

struct M8File {
  M8Header header;
  std::vector<uint8_t> bytes;
};

// An M8 file with levels of the given sizes, one after the other, filled
// with pixelAt, its palette distinctPalette().
inline M8File makeM8(const std::vector<std::pair<int, int>>& levels) {
  M8File f;
  f.header.version = M8_VERSION_8BIT;
  f.header.palette = distinctPalette();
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

inline std::vector<uint8_t> levelRow(int level, int w, int y) {
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.push_back(pixelAt(level, x, y));
  return row;
}

// A picture of w x h RGBA pixels, each channel different from the others,
// alpha running through every value.
inline std::vector<uint8_t> rgbaPicture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + i / 4);
  return p;
}

// The spinner frames that reached an ANSI stream, counted by the colour code they were shown in.
inline std::map<int, int> frameColours(const std::string& ansi) {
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

// A file name in the temporary folder for the running test alone: tests
// run side by side in separate processes.
inline std::string testTempPath(const std::string& name) {
  std::string test = "test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
  }
  for (char& c : test) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  }
  return ::testing::TempDir() + test + "." + name;
}

// Runs the writer as the extraction does: the output line is open, the
// spinner placed after it, and the final mark follows the writer. The log
// goes to `logName` in the test's temporary folder.
inline WriterRun runPictureWriter(const PictureWriter& writer, const std::string& logName,
                                  const M8File& m8, int ratio, int info, int convert,
                                  Console::Mode mode) {
  WriterRun run;
  StringSink sink;
  SteppingClock clock;
  const std::string logPath = testTempPath(logName);
  std::remove(logPath.c_str());
  struct Removal {
    const std::string& path;
    ~Removal() { std::remove(path.c_str()); }
  } removal{logPath};  // also when the writer throws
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
    writer.write(job);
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
  logFile.close();
  return run;
}

struct ReadResult {
  ReadFailure failure;
  PictureSize size;
  Palette palette{};
  std::vector<uint8_t> pixels;
};

// Runs the three reading steps as the creation does; stops after a failed
// header. The palette step must succeed, and a reader that got past its
// header must name `incomplete` as its message for a short picture.
inline ReadResult runPictureReader(std::unique_ptr<PictureReader> reader,
                                   const std::vector<uint8_t>& file, std::string_view incomplete) {
  ReadResult r;
  StringSink sink;
  SteppingClock clock;
  Console console(sink, Console::Mode::kPlain, clock);
  Spinner spinner(console);
  MemorySource in(file);
  r.failure = reader->readHeader(in, r.size);
  if (!r.failure.empty()) return r;
  EXPECT_TRUE(reader->readPalette(in, r.palette).empty());
  MemorySink out;
  reader->readPixels(in, r.size, out, spinner);
  r.pixels = out.bytes();
  EXPECT_EQ(reader->incompleteMessage(), incomplete);
  return r;
}

}  // namespace m8::fixture
