#include "formats/writer_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using namespace fixture;

struct WriterCase {
  std::string name;
  const PictureWriter* writer;
  int ratioIndex;  // the last level it writes
};

std::vector<WriterCase> writers() {
  std::vector<WriterCase> all;
  for (const PictureFormat& f : pictureFormats()) {
    if (f.writer) all.push_back({std::string(f.extension), &f.writer(), std::max(f.fixedLastLevel, 0)});
  }
  return all;
}

// Every writer refuses a level no picture can hold before it writes or
// allocates anything; WAL checks all four levels it writes.
TEST(WriterLevelSizeTest, EveryWriterRefusesSizesOutsideOneTo32767) {
  const std::vector<std::pair<int32_t, int32_t>> sizes = {
      {0, 8}, {8, 0}, {-1, 8}, {8, -5}, {32768, 8}, {8, 32768}, {0x7FFFFFFF, 1}};
  for (const WriterCase& w : writers()) {
    for (const auto& [width, height] : sizes) {
      M8File m8 = makeM8({{8, 8}, {4, 4}, {2, 2}, {1, 1}});
      m8.header.width[static_cast<size_t>(w.ratioIndex)] = width;
      m8.header.height[static_cast<size_t>(w.ratioIndex)] = height;
      Report r;
      MemorySource in(m8.bytes);
      MemorySink out;
      WriteJob job{m8.header, in, w.ratioIndex, out, 2, 0, r.console, r.log, r.spinner, r.remap};
      const std::string what = w.name + " " + std::to_string(width) + "x" + std::to_string(height);
      EXPECT_THROW(w.writer->write(job), ReadError) << what;
      EXPECT_EQ(out.size(), 0u) << what;
    }
  }
  // The smallest and the largest sides pass the guard.
  EXPECT_NO_THROW(checkLevelSize(1, 32767));
  EXPECT_NO_THROW(checkLevelSize(32767, 1));
}

// With -P2 the table is built with a spinner of its own, placed at the
// cursor, whose frames start from the first one whatever the file's spinner
// has shown.
TEST(ChoosePaletteTest, QuakePaletteBuildTurnsItsOwnSpinner) {
  const M8File m8 = makeM8({{2, 2}});
  StringSink sink;
  SteppingClock clock;
  Console console(sink, Console::Mode::kAnsi, clock);
  Log log(clock);
  Spinner spinner(console);
  RemapTable remap{};
  MemorySource in(m8.bytes);
  MemorySink out;
  spinner.place();
  for (int k = 0; k < 3; ++k) spinner.turn();  // the file's spinner is at its third frame
  console.write(kLightGrey, " ");
  console.flush();
  const size_t start = sink.text.size();

  WriteJob job{m8.header, in, 0, out, 1, 2, console, log, spinner, remap};
  const Palette chosen = choosePalette(job);
  console.flush();

  EXPECT_EQ(chosen, BuiltinPalette("Q2"));
  RemapTable expected{};
  BuildRemapTable(m8.header.palette, BuiltinPalette("Q2"), expected, nullptr);
  EXPECT_EQ(remap, expected);
  const std::string build = sink.text.substr(start);
  const std::map<int, int> frames = frameColours(build);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames.begin()->second, 256);  // one turn per colour entry
  const size_t first = build.find_first_of("/-\\|");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(build[first], '/');
}

TEST(ChoosePaletteTest, WithoutConversionTheM8PaletteStays) {
  const M8File m8 = makeM8({{2, 2}});
  Report r;
  r.remap.fill(-1);
  MemorySource in(m8.bytes);
  MemorySink out;
  WriteJob job{m8.header, in, 0, out, 1, 0, r.console, r.log, r.spinner, r.remap};
  EXPECT_EQ(choosePalette(job), m8.header.palette);
  EXPECT_EQ(r.remap[0], -1);  // no table is built
  EXPECT_EQ(r.text(), "");
}

}  // namespace
}  // namespace m8
