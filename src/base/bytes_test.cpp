#include "base/bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace m8 {
namespace {

TEST(Bytes, LittleEndianWordsAtAnOffset) {
  // High bits set in every byte: a reader that widens a byte with its sign,
  // or shifts a byte into the wrong place, gives another number.
  const std::array<uint8_t, 7> b{0x00, 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6};
  EXPECT_EQ(getLe16(b, 1), 0xE2F1);
  EXPECT_EQ(getLe32(b, 1), 0xC4D3E2F1u);
  EXPECT_EQ(getLe32(b, 3), 0xA6B5C4D3u);
  EXPECT_EQ(getLeI32(b, 3), static_cast<int32_t>(0xA6B5C4D3u));
  EXPECT_EQ(getLeI32(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}, 0), -1);
  EXPECT_EQ(getLeI32(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0x7F}, 0), INT32_MAX);

  std::array<uint8_t, 7> out{};
  putLe32(out, 1, 0xC4D3E2F1u);
  putLe16(out, 5, 0xA6B5);
  EXPECT_EQ(out, (std::array<uint8_t, 7>{0x00, 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6}));
}

}  // namespace
}  // namespace m8
