/*
 * Tests the M8 header code: the byte layout and round trip, short input, counting of levels, and
 * the bounds and offset arithmetic. The cases lean on signed values, since sizes and offsets are
 * int32_t here and can be negative in a header.
 */
#include "texture/m8_header.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(M8Header, RoundTripsEveryFieldLittleEndian) {
  M8Header h;
  h.version = 2;
  for (int i = 0; i < 32; ++i) h.name[i] = static_cast<uint8_t>('a' + i % 26);  // no NUL
  for (int i = 0; i < 16; ++i) {
    h.width[i] = 1000 + i;
    // Heights from 0 down to -15 check that the sign survives the trip through unsigned bytes.
    h.height[i] = -i;
    h.offset[i] = 0x01020304 + i;
  }
  h.animName[0] = 'x';
  for (int i = 0; i < 768; ++i) h.palette[i] = static_cast<uint8_t>(i * 7);
  h.flags = 0xAABBCCDD;
  h.contents = 5;
  h.value = 0xFFFFFFFF;
  const M8HeaderBytes raw = writeM8Header(h);
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[4 + 31], 'a' + 31 % 26);  // 32-byte name, no terminator
  // The first and last byte of offset[0] = 0x01020304 show that the lowest byte comes first.
  EXPECT_EQ(raw[164], 0x04);
  EXPECT_EQ(raw[167], 0x01);
  EXPECT_EQ(raw[1028], 0xDD);
  const M8Header back = readM8Header(raw);
  EXPECT_EQ(writeM8Header(back), raw);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.height[3], -3);
}

TEST(M8Header, ShortFileReadsAsZeros) {
  const uint8_t few[] = {2, 0, 0, 0, 'a'};
  const M8Header h = readM8Header(few);
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.name[0], 'a');
  EXPECT_EQ(h.width[0], 0);
  EXPECT_EQ(countRatios(h), 0);
}

TEST(CountRatios, StopsAtTheFirstSlotWithAZero) {
  auto filled = [] {
    M8Header h;
    for (int i = 0; i < 16; ++i) h.width[i] = h.height[i] = h.offset[i] = 1;
    return h;
  };
  M8Header all = filled();
  EXPECT_EQ(countRatios(all), 16);
  M8Header noWidth = filled();
  noWidth.width[0] = 0;
  EXPECT_EQ(countRatios(noWidth), 0);
  M8Header noOffset = filled();
  noOffset.offset[5] = 0;
  EXPECT_EQ(countRatios(noOffset), 5);
  M8Header negative = filled();
  negative.height[2] = -4;  // present: only zero ends the list
  negative.height[3] = 0;
  EXPECT_EQ(countRatios(negative), 3);
}

TEST(M8Levels, BoundsCheck) {
  M8Header h;
  h.width[0] = 3;
  h.height[0] = 2;
  h.offset[0] = 1040;
  // With one byte per pixel the level takes 3 * 2 = 6 bytes and may end exactly at the end of the
  // file.
  EXPECT_TRUE(m8LevelInsideFile(h, 0, 1040 + 6));
  EXPECT_FALSE(m8LevelInsideFile(h, 0, 1040 + 5));

  struct Bad {
    int32_t w, hh, off;
  };
  // Sizes outside 1 to 32767, offsets of zero or below, and levels that run past the file.
  const Bad bad[] = {{0, 2, 1040}, {32768, 1, 1040}, {-1, 1, 1040},         {1, -32768, 1040},
                     {1, 1, 0},    {1, 1, -1},       {1, 1, 0x7FFFFFFF}, {16, 16, 1800}};
  // The 16 by 16 level needs 256 bytes from 1800 and would end at 2056, past the 2000 given.
  for (const Bad& b : bad) {
    M8Header x;
    x.width[0] = b.w;
    x.height[0] = b.hh;
    x.offset[0] = b.off;
    EXPECT_FALSE(m8LevelInsideFile(x, 0, 2000)) << b.w << "x" << b.hh << "@" << b.off;
  }
  M8Header widest;
  widest.width[0] = 32767;
  widest.height[0] = 32767;
  widest.offset[0] = 1040;
  // The largest allowed level ends at 1040 + 1073676289 = 1073677329, and a file of just that
  // length is accepted.
  EXPECT_TRUE(m8LevelInsideFile(widest, 0, 1040 + uint64_t{32767} * 32767));
  EXPECT_FALSE(m8LevelInsideFile(h, -1, 2000));
  EXPECT_FALSE(m8LevelInsideFile(h, M8_MAX_RATIOS, 2000));
}

TEST(LevelRowOffset, DoesNotOverflowOnHostileValues) {
  M8Header h;
  h.offset[0] = 0x7FFFFFFF;
  h.width[0] = 0x7FFFFFFF;
  // The offset plus two rows of the same width makes three times 0x7FFFFFFF, which needs more than
  // 32 bits.
  EXPECT_EQ(levelRowOffset(h, 0, 2), int64_t{0x7FFFFFFF} * 3);
}

}  // namespace
}  // namespace m8
