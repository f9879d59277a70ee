#include "report/recording.h"

#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::StringSink;

// A clock that stands still, or one that moves on a twentieth of a second
// at every reading (then every spinner frame and every flush is due).
struct TestClock : Clock {
  bool moving = false;
  mutable double now = 0;
  double monotonicSeconds() const override { return moving ? (now += 0.05) : now; }
  LocalTime localTime() const override {
    LocalTime t{2026, 12, 24, 3, 4, 0, 0};
    t.second = static_cast<int>(now) % 60;
    return t;
  }
};

// The report of one file as the pipelines write it: a caption, a detection
// line, a step with a spinner over many rows, percentages written back at
// the place after the caption, and, for odd seeds, an error where the work
// stopped. `part` 0 writes all, 1 the first half, 2 the second half.
void fileBlock(Console& c, int seed, int part, Spinner& spinner, CursorPos& percentPlace) {
  if (part != 2) {
    writeRuns(c, {{kDarkGrey, "├─ "}, {kWhite, "C"}, {kLightGrey, "heking "}});
    c.write(kYellow, "FILE" + std::to_string(seed) + ".BMP");
    c.write(kDarkGrey, "...... ");
    writeRuns(c, {{kLightGreen, "Ok "}, {kDarkGrey, "("}, {kLightCyan, "BMP"}, {kDarkGrey, ")"}});
    c.newline();
    writeRuns(c, {{kDarkGrey, "├─── "}, {kWhite, "C"}, {kLightGrey, "reating"}, {kDarkGrey, "... "}});
    spinner.place();
    percentPlace = spinner.where();
    for (int row = 0; row < 500 + seed; ++row) spinner.turn();
    spinner.back();
    c.write(kYellow, "50");
    c.write(kBrown, "%");
    c.pace();
  }
  if (part != 1) {
    c.moveTo(percentPlace);
    spinner.place();
    for (int row = 0; row < 300; ++row) spinner.turn();
    if (seed % 2 == 1) {
      spinner.erase();
      c.write(kLightRed, "Error");
      c.newline();
      writeRuns(c, {{kDarkGrey, "│ "}, {kCyan, "the file ends inside the picture data"}});
      c.newline();
      return;
    }
    c.moveTo(percentPlace);
    c.write(kYellow, "100");
    writeRuns(c, {{kBrown, "% "}, {kDarkGrey, "("}, {kLightCyan, "9"}, {kCyan, " MipMap Ratios"}, {kDarkGrey, ")"}});
    c.newline();
    if (c.position().column > 1) c.newline();
  }
}

// What a run shows before and after the blocks. `open` leaves the line
// open, so that the block starts further right.
void before(Console& c, bool open) {
  writeRuns(c, {{kDarkGrey, "┌─ "}, {kWhite, "R"}, {kLightGrey, "eading"}, {kDarkGrey, "... "}});
  Spinner s(c);
  s.place();
  s.turn();
  s.back();
  c.write(kLightGreen, "Ok");
  c.newline();
  if (open) c.write(kLightGrey, "» ");
}

void after(Console& c) {
  writeRuns(c, {{kDarkGrey, "└─ "}, {kWhite, "F"}, {kLightGrey, "inished"}, {kDarkGrey, "."}});
  c.newline();
}

// The screen an ANSI terminal shows after these bytes: the cells with their
// colour, row 0 being the first row written.
std::map<std::pair<int, int>, std::pair<char32_t, int>> screenOf(const std::string& bytes) {
  std::map<std::pair<int, int>, std::pair<char32_t, int>> cells;
  int row = 0, col = 1, colour = 37;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      std::string param;
      while (j < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[j]))) param += bytes[j++];
      const char code = bytes[j];
      const int n = param.empty() || param[0] == '?' ? 1 : std::stoi(param);
      if (code == 'A') row -= n;
      if (code == 'B') row += n;
      if (code == 'G') col = n;
      if (code == 'm') colour = n;
      i = j + 1;
    } else if (bytes[i] == '\r') {
      col = 1;
      ++i;
    } else if (bytes[i] == '\n') {
      ++row;
      ++i;
    } else {
      const int32_t cp = decodeUtf8(bytes, i);
      cells[{row, col}] = {static_cast<char32_t>(cp), colour};
      ++col;
    }
  }
  return cells;
}

enum class LiveAt { kEnd, kStart, kMiddle };

struct Case {
  Console::Mode mode;
  bool movingClock;
  bool openLine;
  LiveAt live;
};

// Writes three blocks straight to a console, and the same three blocks into
// recording consoles that go live one after the other: block 0 at once
// (the head), block 1 halfway through, block 2 only when it is complete.
std::pair<std::string, std::string> directAndReplayed(const Case& k) {
  std::string out[2];
  for (int way = 0; way < 2; ++way) {
    StringSink sink;
    TestClock clock;
    clock.moving = k.movingClock;
    {
      Console real(sink, k.mode, clock);
      before(real, k.openLine);
      for (int seed = 1; seed <= 3; ++seed) {
        CursorPos percent;
        if (way == 0) {
          Spinner s(real);
          fileBlock(real, seed, 0, s, percent);
          continue;
        }
        RecordingConsole rec(k.mode);
        Spinner s(rec);
        const LiveAt at = seed == 1 ? LiveAt::kStart : seed == 2 ? LiveAt::kMiddle : LiveAt::kEnd;
        if (at == LiveAt::kStart) rec.goLive(real);
        fileBlock(rec, seed, 1, s, percent);
        if (at == LiveAt::kMiddle) rec.goLive(real);
        fileBlock(rec, seed, 2, s, percent);
        if (at == LiveAt::kEnd) rec.goLive(real);
      }
      after(real);
      real.finish();
    }
    out[way] = sink.text;
  }
  return {out[0], out[1]};
}

TEST(RecordingConsole, ReplayShowsWhatWritingDirectlyShows) {
  const Case cases[] = {
      {Console::Mode::kPlain, false, false, LiveAt::kEnd},
      {Console::Mode::kPlain, true, false, LiveAt::kEnd},
      {Console::Mode::kPlain, false, true, LiveAt::kEnd},
      {Console::Mode::kAnsi, false, false, LiveAt::kEnd},
      {Console::Mode::kAnsi, false, true, LiveAt::kEnd},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "ansi " << (k.mode == Console::Mode::kAnsi) << " moving "
                                    << k.movingClock << " open " << k.openLine);
    const auto [direct, replayed] = directAndReplayed(k);
    // Plain lines and a terminal whose spinner frames are all still due get
    // the very same bytes.
    EXPECT_EQ(replayed, direct);
  }
}

TEST(RecordingConsole, KeptFramesLeaveTheScreenOfEveryFrameShown) {
  // With every frame due, writing directly shows frames that a later frame
  // covers; the replay leaves them out: fewer bytes, the same screen.
  for (bool open : {false, true}) {
    const auto [direct, replayed] = directAndReplayed({Console::Mode::kAnsi, true, open, LiveAt::kEnd});
    EXPECT_LT(replayed.size(), direct.size());
    EXPECT_EQ(screenOf(replayed), screenOf(direct));
    EXPECT_EQ(screenOf(replayed).size(), screenOf(direct).size());
  }
}

TEST(RecordingConsole, KeepsOneFramePerPlaceNotOnePerRow) {
  RecordingConsole rec(Console::Mode::kAnsi);
  Spinner s(rec);
  rec.write(kLightGrey, "caption... ");
  s.place();
  for (int row = 0; row < 100000; ++row) s.turn();
  s.back();
  rec.write(kLightGreen, "Ok");
  rec.newline();
  // colour+text, colour+move+frame, move, colour+text, newline
  EXPECT_LE(rec.keptOperations(), 10u);
}

TEST(RecordingConsole, PositionsAreTheBlocksOwnUntilAndAfterItGoesLive) {
  StringSink sink;
  TestClock clock;
  Console real(sink, Console::Mode::kPlain, clock);
  real.write("before");
  real.newline();
  real.write("xx");
  RecordingConsole rec(Console::Mode::kPlain);
  rec.write("abc");
  EXPECT_EQ(rec.position(), (CursorPos{0, 4}));
  rec.goLive(real);
  EXPECT_EQ(real.position(), (CursorPos{1, 6}));
  rec.newline();
  rec.write("d");
  EXPECT_EQ(rec.position(), (CursorPos{1, 2}));
  rec.moveTo({0, 2});  // the block's column 2 is the console's column 3
  rec.write("B");
  rec.moveTo({1, 2});
  rec.newline();
  real.finish();
  EXPECT_EQ(sink.text, "before\nxxaBc\nd\n");
}

// One thread writes blocks while another makes each the head at a moment of
// its own: the result is what writing them one after the other gives.
TEST(RecordingConsole, GoesLiveWhileAnotherThreadWrites) {
  const auto run = [](bool threaded) {
    StringSink sink;
    TestClock clock;
    Console real(sink, Console::Mode::kPlain, clock);
    before(real, false);
    for (int seed = 1; seed <= 6; ++seed) {
      RecordingConsole rec(Console::Mode::kPlain);
      if (!threaded) rec.goLive(real);
      std::thread writer([&rec, seed] {
        Spinner s(rec);
        CursorPos percent;
        fileBlock(rec, seed, 0, s, percent);
      });
      if (threaded) rec.goLive(real);
      writer.join();
    }
    after(real);
    real.finish();
    return sink.text;
  };
  EXPECT_EQ(run(true), run(false));
}

// The text of a log file, which is removed.
std::string takeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return {};
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  return text;
}

// A file's block as a pipeline writes it up to its commit, then either the
// rest of a converted file's report or, where the commit failed, its error.
// `framed`: the last thing before the commit is a spinner frame (which the
// next frame at its place covers), else a move and a colour not yet used.
void untilCommit(Console& c, Spinner& spinner, bool framed) {
  writeRuns(c, {{kDarkGrey, "├─ "}, {kWhite, "C"}, {kLightGrey, "heking "}, {kYellow, "WALL.PNG"}});
  c.newline();
  c.write(kDarkGrey, "├─── Creating... ");
  spinner.place();
  const CursorPos percent = spinner.where();
  for (int row = 0; row < 40; ++row) spinner.turn();
  if (framed) return;
  c.moveTo(percent);  // the commit's failure would be shown over the percentage
  c.setColour(kBrown);
}
void converted(Console& c, Spinner& spinner) {
  spinner.turn(false);
  c.setColour(kLightRed);
  spinner.turn();
  spinner.back();
  c.write(kYellow, "100");
  c.write(kLightGrey, "%");
  c.newline();
  c.write(kLightCyan, "├─── a notice");
  c.noteReason("not a failure's reason");
  c.newline();
}
void commitFailed(Console& c, Spinner& spinner) {
  spinner.erase();
  c.write(kLightRed, "Error");
  c.newline();
  c.noteReason("Error: Could not write WALL.M8: No space left on device.");
  c.write(kCyan, "│ Could not write WALL.M8: No space left on device.");
  c.newline();
}

// A block taken back to the mark made at its commit, then given the commit's
// failure, shows and notes what a block whose commit failed there shows.
TEST(RecordingConsole, TakenBackToAMarkReadsAsThoughItHadJustReachedIt) {
  for (const auto& [mode, framed] : {std::pair{Console::Mode::kPlain, false}, std::pair{Console::Mode::kAnsi, false},
                                     std::pair{Console::Mode::kPlain, true}, std::pair{Console::Mode::kAnsi, true}}) {
    SCOPED_TRACE(testing::Message() << "ansi " << (mode == Console::Mode::kAnsi) << " framed " << framed);
    const auto shown = [mode, framed](bool later) {
      StringSink sink;
      TestClock clock;
      Console real(sink, mode, clock);
      before(real, false);
      RecordingConsole rec(mode);
      Spinner spinner(rec);
      untilCommit(rec, spinner, framed);
      Spinner atCommit = spinner;
      if (later) {
        const RecordingConsole::Mark mark = rec.mark();
        converted(rec, spinner);
        rec.backTo(mark);
      }
      commitFailed(rec, atCommit);
      const int colour = rec.colour();
      const std::string reason = rec.takeReason();
      rec.goLive(real);
      after(real);
      real.finish();
      return std::make_tuple(sink.text, colour, reason);
    };
    EXPECT_EQ(shown(true), shown(false));
    EXPECT_EQ(std::get<2>(shown(true)), "Could not write WALL.M8: No space left on device.");
    EXPECT_EQ(std::get<1>(shown(true)), kCyan);
  }
}

TEST(RecordingLog, TakenBackDropsTheLinesAfterAndNothingOnceLive) {
  TestClock clock;
  RecordingLog kept(clock, true);
  kept.LogLine("one");
  const size_t mark = kept.keptLines();
  kept.LogLine("two");
  kept.LogLine("three");
  kept.backTo(mark);
  kept.LogLine("four");
  EXPECT_EQ(kept.keptLines(), 2u);
  const std::string path = testing::TempDir() + "recording_log_back_test.log";
  std::remove(path.c_str());
  Log real(clock);
  ASSERT_TRUE(real.open(path, nullptr));
  kept.goLive(real);
  kept.LogLine("five");
  kept.backTo(0);  // live: what was written stays
  real.close();
  const std::string text = takeFile(path);
  EXPECT_EQ(text,
            "\r\n"
            "12-24-2026 03:04:00 - one\r\n"
            "12-24-2026 03:04:00 - four\r\n"
            "12-24-2026 03:04:00 - five\r\n");
}

TEST(RecordingLog, KeepsLinesWithTheirTimeUntilLiveThenWritesStraight) {
  const std::string path = testing::TempDir() + "recording_log_test.log";
  std::remove(path.c_str());
  TestClock clock;
  Log real(clock);
  ASSERT_TRUE(real.open(path, nullptr));
  real.LogLine("run line");
  RecordingLog kept(clock, true);
  clock.now = 7;
  kept.LogLine("   kept at seven");
  RecordingLog off(clock, false);
  off.LogLine("never written");
  clock.now = 9;
  real.LogLine("run line at nine");
  kept.goLive(real);
  off.goLive(real);
  kept.LogLine("   straight at nine");
  real.close();
  const std::string text = takeFile(path);
  EXPECT_EQ(text,
            "\r\n"
            "12-24-2026 03:04:00 - run line\r\n"
            "12-24-2026 03:04:09 - run line at nine\r\n"
            "12-24-2026 03:04:07 -    kept at seven\r\n"
            "12-24-2026 03:04:09 -    straight at nine\r\n");
}

}  // namespace
}  // namespace m8
