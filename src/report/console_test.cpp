/*
 * Runs the console against a sink that collects text and a clock that moves only when told to,
 * then compares the bytes that arrive. The plain tests check the text left after moves and
 * overwrites; the terminal tests search for particular escape sequences. Since time stands still,
 * output waits in the buffer until a flush or finish, which each test calls before it looks.
 */
#include "report/console.h"

#include <gtest/gtest.h>

#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::StringSink;

struct FakeClock : Clock {
  double now = 0;
  double monotonicSeconds() const override { return now; }
  LocalTime localTime() const override { return {}; }
};

// The seventh frame, then "12%", then "100% " all start at column 15, and the last text covers the
// earlier ones completely.
TEST(PlainConsole, LineShowsWhatOverwritesLeft) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kPlain, clock);
  c.write(kDarkGrey, "├─ ");
  c.write(kWhite, "Caption");
  c.write(kDarkGrey, "... ");
  Spinner spin(c);
  spin.place();
  for (int i = 0; i < 7; ++i) spin.turn();
  spin.back();
  c.write(kYellow, "12");
  c.write(kBrown, "%");
  spin.back();
  c.write(kYellow, "100");
  c.write(kBrown, "% ");
  c.newline();
  c.finish();
  EXPECT_EQ(sink.text, "├─ Caption... 100% \n");
}

TEST(PlainConsole, MovesBackToEarlierLinesBeforeTheyAreFlushed) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kPlain, clock);
  c.clearScreen();
  c.write("row one");
  c.newline();
  c.write("row two");
  c.newline();
  // "row one" fills columns 1 to 7, so writing at column 12 leaves four blanks in columns 8 to 11.
  c.moveTo({0, 12});
  c.write("END");
  c.newline();
  c.moveTo({2, 1});
  c.write("row three");
  c.newline();
  c.flush();
  EXPECT_EQ(sink.text, "row one    END\nrow two\nrow three\n");
}

TEST(PlainConsole, FinishEndsAnOpenLineButAddsNoEmptyOne) {
  struct Case {
    bool endLine;
    const char* expected;
  };
  for (const Case& k : {Case{false, "Work finished. \n"}, Case{true, "Work finished. \n"}}) {
    StringSink sink;
    FakeClock clock;
    Console c(sink, Console::Mode::kPlain, clock);
    c.write("Work finished. ");
    if (k.endLine) c.newline();
    c.finish();
    // The second call must add nothing, as the destructor makes yet another one.
    c.finish();
    EXPECT_EQ(sink.text, k.expected);
  }
}

TEST(PlainConsole, ScrollBandPutsTheCursorOnRowFour) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kPlain, clock);
  c.clearScreen();
  for (const char* row : {"1", "2", "3", ""}) {
    c.write(row);
    c.newline();
  }
  c.setScrollBand();
  EXPECT_EQ(c.position(), (CursorPos{3, 1}));
  c.newline();
  c.write("report");
  c.finish();
  EXPECT_EQ(sink.text, "1\n2\n3\n\nreport\n");
}

TEST(AnsiConsole, ColoursAreTheNamedAnsiColours) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kAnsi, clock);
  c.write(kBlue, "b");
  c.write(kBrown, "n");
  c.write(kDarkGrey, "g");
  c.write(kWhite, "w");
  // The colour is unchanged here, so the second "w" follows the first with no new code between
  // them.
  c.write(kWhite, "w");
  c.flush();
  EXPECT_NE(sink.text.find("\x1b[34mb\x1b[33mn\x1b[90mg\x1b[97mww"), std::string::npos) << sink.text;
}

TEST(AnsiConsole, SpinnerFramesAreThrottledButTheResultLands) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kAnsi, clock);
  c.write("Data... ");
  Spinner spin(c);
  spin.place();
  for (int i = 0; i < 1000; ++i) spin.turn();  // no time passes: one frame shown
  spin.back();
  c.write(kLightGreen, "Ok");
  c.finish();
  size_t frames = 0;
  // "-" is not counted, but the one frame that passes is the first, "/", so the count is still
  // exact.
  for (char ch : sink.text) frames += (ch == '/' || ch == '|' || ch == '\\');
  EXPECT_EQ(frames, 1u);
  // "Data... " takes 8 cells, which makes column 9 the spinner's place.
  EXPECT_NE(sink.text.find("\x1b[9G\x1b[92mOk"), std::string::npos) << sink.text;
  // Given back: band reset around a saved cursor, colour reset, cursor shown.
  EXPECT_NE(sink.text.find("\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?25h"), std::string::npos);
}

TEST(AnsiConsole, BandIsRowsFourToLastButOne) {
  StringSink sink;
  FakeClock clock;
  Console c(sink, Console::Mode::kAnsi, clock, 25);
  c.setScrollBand();
  c.flush();
  EXPECT_NE(sink.text.find("\x1b[4;24r\x1b[4;1H"), std::string::npos);
}

TEST(DisplayName, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(displayName("a\x1b[31mb"), "a?[31mb");
  EXPECT_EQ(displayName("tab\there\x7f"), "tab?here?");
  EXPECT_EQ(displayName("stéin.m8"), "stéin.m8");
  // The two bytes c2 9b decode to U+009B, a single C1 control, and so give one "?".
  EXPECT_EQ(displayName("c1\xc2\x9b" "x"), "c1?x");
  EXPECT_EQ(displayName("bad\xff"), "bad?");
  // Four code points in nine bytes: the width counts characters, not bytes.
  EXPECT_EQ(cellWidth("├─ é"), 4);
}

}  // namespace
}  // namespace m8
