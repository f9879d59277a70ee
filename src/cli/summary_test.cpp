/*
 * Pins down the figures of a run's summary: seconds as text with two decimals, elapsed time
 * rounded to hundredths, and a rate in whole units per second.
 */
#include "cli/summary.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(Summary, TimeText) {
  struct Case {
    float seconds;
    const char* text;
  };
  // The float nearest 86399.99 is 86399.9921875, which still prints as 86399.99.
  const Case cases[] = {{0.0f, "0.00"}, {0.5f, "0.50"}, {12.0f, "12.00"}, {3.25f, "3.25"},
                        {0.05f, "0.05"}, {123.4f, "123.40"}, {86399.99f, "86399.99"}};
  for (const Case& c : cases) EXPECT_EQ(timeText(c.seconds), c.text) << c.seconds;
}

TEST(Summary, ElapsedRoundsToHundredthsHalvesToEven) {
  EXPECT_FLOAT_EQ(roundElapsed(1.234), 1.23f);
  EXPECT_FLOAT_EQ(roundElapsed(1.236), 1.24f);
  EXPECT_FLOAT_EQ(roundElapsed(0.004), 0.0f);
  EXPECT_FLOAT_EQ(roundElapsed(0.125), 0.12f);  // 12.5 hundredths go to 12
  // 37.5 hundredths go up to 38, the even neighbour; 0.375 is exact in binary, so this is a true
  // tie.
  EXPECT_FLOAT_EQ(roundElapsed(0.375), 0.38f);
}

TEST(Summary, Throughput) {
  // 102400 / 2 s / 1024 = 50.
  EXPECT_EQ(throughput(1024 * 100, 2.0f, 1024), 50);
  EXPECT_EQ(throughput(5000, 0.005f, 1), 1000000);
  EXPECT_EQ(throughput(2560, 1.0f, 1024), 2);  // 2.5 goes to 2
  EXPECT_EQ(throughput(int64_t{1} << 40, 1.0f, 1), int64_t{1} << 40);  // past 32 bits
}

}  // namespace
}  // namespace m8
