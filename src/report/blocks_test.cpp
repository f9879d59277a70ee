/*
 * Pins down tie rounding and the sign column of printed numbers.
 */
#include "report/blocks.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(DivideRoundEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(divideRoundEven(100, 8), 12);   // 12.5
  // The quotient 37 is odd and twice the remainder 4 equals 8, so it goes up; 12.5 stays at 12.
  EXPECT_EQ(divideRoundEven(300, 8), 38);   // 37.5
  EXPECT_EQ(divideRoundEven(200, 3), 67);   // 66.7
  EXPECT_EQ(divideRoundEven(100, 3), 33);
  EXPECT_EQ(divideRoundEven(5, 2), 2);
  EXPECT_EQ(divideRoundEven(7, 2), 4);
}

TEST(NumericForm, BlankWhereTheSignWouldStand) {
  EXPECT_EQ(numericForm(1040), " 1040 ");
  EXPECT_EQ(numericForm(-5), "-5 ");
  EXPECT_EQ(numericForm(0), " 0 ");
}

}  // namespace
}  // namespace m8
