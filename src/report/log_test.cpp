/*
 * Checks the stamp format, the bytes two runs leave in the file, and a log that has no file. A
 * clock that stands still makes each stamp known beforehand, so whole lines and the whole file are
 * compared as text.
 */
#include "report/log.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::FixedClock;

TEST(LogLine, TimeStampRoundsSecondsAndCarries) {
  struct Case {
    LocalTime t;
    const char* expected;
  };
  // The first two cases lie on either side of the rounding limit; the others carry into the hour,
  // into 29 February of a leap year and into a new year.
  const Case cases[] = {
      {{1999, 12, 21, 14, 3, 7, 60}, "12-21-1999 14:03:08 - Reading file directory"},
      {{1999, 12, 21, 14, 3, 7, 49}, "12-21-1999 14:03:07 - Reading file directory"},
      {{2026, 1, 5, 9, 59, 59, 50}, "01-05-2026 10:00:00 - Reading file directory"},
      {{2024, 2, 28, 23, 59, 59, 99}, "02-29-2024 00:00:00 - Reading file directory"},
      {{2026, 12, 31, 23, 59, 59, 50}, "01-01-2027 00:00:00 - Reading file directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatLogLine(c.t, "Reading file directory"), c.expected);
  EXPECT_EQ(formatLogLine({2000, 1, 2, 3, 4, 5, 0}, ""), "01-02-2000 03:04:05 - ");
}

TEST(LogFile, RunsAppendWithAnEmptySeparatorLine) {
  const std::string path = ::testing::TempDir() + "/m8tool_log_test.log";
  std::remove(path.c_str());
  FixedClock clock(LocalTime{2001, 2, 3, 4, 5, 6, 0});
  for (int run = 0; run < 2; ++run) {
    // The Log is destroyed at the end of each pass, which closes the file, so the second pass must
    // append to what the first one left.
    Log log(clock);
    ASSERT_TRUE(log.open(path, nullptr));
    log.LogLine("Reading file directory");
    log.LogLine("");
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string run = "\r\n02-03-2001 04:05:06 - Reading file directory\r\n02-03-2001 04:05:06 - \r\n";
  EXPECT_EQ(all.str(), run + run);
}

TEST(LogFile, UnopenedLogWritesNothingAndOpenFailureGivesAReason) {
  FixedClock clock(LocalTime{2001, 2, 3, 4, 5, 6, 0});
  Log log(clock);
  log.LogLine("nothing");
  std::string reason;
  EXPECT_FALSE(log.open("/nonexistent-dir/M8TOOL.LOG", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(log.isOpen());
}

}  // namespace
}  // namespace m8
