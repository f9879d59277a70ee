#include "texture/m32_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace m8 {
namespace {

uint32_t le32(const M32HeaderBytes& raw, size_t at) {
  return raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
}

TEST(M32Header, EveryFieldAtItsOffsetAndBack) {
  M32Header h;
  h.version = 4;
  for (int i = 0; i < 128; ++i) h.name[i] = static_cast<uint8_t>('a' + i % 26);  // full: no NUL
  h.altName[0] = 'b';
  h.animName[0] = 'c';
  h.damageName[127] = 'd';
  for (int i = 0; i < 16; ++i) {
    h.width[i] = 100 + i;
    h.height[i] = 0x80000000u + i;
    h.offset[i] = 0x01020304u + i;
  }
  h.flags = -1;
  h.contents = 2;
  h.value = 3;
  h.scaleX = 1.0f;
  h.scaleY = -2.5f;
  h.mipScale = 7;
  h.detailName[0] = 'e';
  h.detailScaleX = 0.5f;
  h.detailScaleY = 0.25f;
  h.detailU = 8.0f;
  h.detailV = 16.0f;
  h.detailAlpha = 1.5f;
  h.detailSrcBlend = 9;
  h.detailDstBlend = 10;
  h.reserved[0] = 0x11;
  h.reserved[79] = 0x22;

  const M32HeaderBytes raw = writeM32Header(h);
  EXPECT_EQ(le32(raw, 0), 4u);
  EXPECT_EQ(raw[4 + 127], 'a' + 127 % 26);
  EXPECT_EQ(raw[132], 'b');
  EXPECT_EQ(raw[260], 'c');
  EXPECT_EQ(raw[388 + 127], 'd');
  EXPECT_EQ(le32(raw, 516), 100u);
  EXPECT_EQ(le32(raw, 516 + 60), 115u);
  EXPECT_EQ(le32(raw, 580), 0x80000000u);
  EXPECT_EQ(le32(raw, 644 + 4), 0x01020305u);
  EXPECT_EQ(le32(raw, 708), 0xFFFFFFFFu);
  EXPECT_EQ(le32(raw, 712), 2u);
  EXPECT_EQ(le32(raw, 716), 3u);
  EXPECT_EQ(le32(raw, 720), 0x3F800000u);  // 1.0f
  EXPECT_EQ(le32(raw, 724), 0xC0200000u);  // -2.5f
  EXPECT_EQ(le32(raw, 728), 7u);
  EXPECT_EQ(raw[732], 'e');
  EXPECT_EQ(le32(raw, 860), 0x3F000000u);  // 0.5f
  EXPECT_EQ(le32(raw, 876), 0x3FC00000u);  // 1.5f
  EXPECT_EQ(le32(raw, 880), 9u);
  EXPECT_EQ(le32(raw, 884), 10u);
  EXPECT_EQ(raw[888], 0x11);
  EXPECT_EQ(raw[967], 0x22);

  const M32Header back = readM32Header(raw);
  EXPECT_EQ(writeM32Header(back), raw);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.height[0], 0x80000000u);
  EXPECT_EQ(back.scaleY, -2.5f);
  EXPECT_EQ(back.flags, -1);
}

TEST(M32Header, ShortFileReadsAsZeros) {
  const uint8_t few[] = {4, 0, 0, 0, 'n'};
  const M32Header h = readM32Header(few);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.name[0], 'n');
  EXPECT_EQ(h.width[0], 0u);
  EXPECT_EQ(countM32Levels(h), 0);
}

TEST(CountM32Levels, StopsAtTheFirstSlotWithAZero) {
  auto filled = [] {
    M32Header h;
    for (int i = 0; i < 16; ++i) h.width[i] = h.height[i] = h.offset[i] = 1;
    return h;
  };
  EXPECT_EQ(countM32Levels(filled()), 16);
  M32Header noHeight = filled();
  noHeight.height[0] = 0;
  EXPECT_EQ(countM32Levels(noHeight), 0);
  M32Header noOffset = filled();
  noOffset.offset[6] = 0;
  noOffset.offset[7] = 0;
  EXPECT_EQ(countM32Levels(noOffset), 6);
}

TEST(M32Levels, RowOffsetsAndBoundsCheck) {
  M32Header h;
  h.width[0] = 3;
  h.height[0] = 2;
  h.offset[0] = 968;
  EXPECT_EQ(m32LevelRowOffset(h, 0, 1), 968u + 12u);
  EXPECT_EQ(m32LevelBytes(h, 0), 24u);
  EXPECT_TRUE(m32LevelInsideFile(h, 0, 968 + 24));
  EXPECT_FALSE(m32LevelInsideFile(h, 0, 968 + 23));

  struct Bad {
    uint32_t w, hh, off;
  };
  // Sizes beyond 32767 (or "negative" as signed), and offsets whose level runs past the file.
  const Bad bad[] = {{0, 2, 968}, {32768, 1, 968}, {0xFFFFFFFFu, 1, 968}, {1, 0x80000000u, 968},
                     {1, 1, 0}, {1, 1, 0xFFFFFFFFu}, {16, 16, 1000}};
  for (const Bad& b : bad) {
    M32Header x;
    x.width[0] = b.w;
    x.height[0] = b.hh;
    x.offset[0] = b.off;
    EXPECT_FALSE(m32LevelInsideFile(x, 0, 2000)) << b.w << "x" << b.hh << "@" << b.off;
  }
  EXPECT_FALSE(m32LevelInsideFile(h, 16, 2000));
}

}  // namespace
}  // namespace m8
