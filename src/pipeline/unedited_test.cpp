/*
 * Checks readOriginal, showsOriginal and the refusals of damaged originals on small files built in
 * memory. M8Original and the M32 test make an original together with the RGBA pixels it should
 * show, tga32 turns such pixels into a picture, and shows() passes both through the real readers.
 * Each negative case changes one thing from a matching pair, so a failure points at the property
 * that was missed.
 */
#include "pipeline/unedited.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/m32_header.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;

// A true-colour TGA (type 2, 32 bits, top row first) of RGBA pixels.
Bytes tga32(int w, int h, const Bytes& rgba) {
  // Width and height go into the low byte of their 16-bit fields only, so sizes must stay below
  // 256.
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 32, 0x28};
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // TGA stores a pixel as blue, green, red, alpha, hence the swapped indexes.
    b.insert(b.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  }
  return b;
}

// Picks the first format that accepts the file's opening bytes; a file shorter than the signature
// leaves the rest of head zero.
const PictureFormat& formatOf(const Bytes& file) {
  Signature head{};
  std::copy_n(file.begin(), std::min(file.size(), head.size()), head.begin());
  for (const PictureFormat& f : pictureFormats()) {
    if (f.recognise && f.recognise(head, "x.tga") == Recognition::kAccepted) return f;
  }
  throw std::runtime_error("no format");
}

// A 4 x 2 M8 file of two ratios, and its level 0 as RGBA.
struct M8Original {
  Bytes file;
  Bytes rgba;
  M8Original() {
    M8Header h;
    h.version = M8_VERSION_8BIT;
    for (int k = 0; k < 256; ++k) {
      // Red equals the index, so no two palette entries share a colour. Blue wraps at 256: entry
      // 200 is (200, 55, 88).
      h.palette[3 * k] = static_cast<uint8_t>(k);
      h.palette[3 * k + 1] = static_cast<uint8_t>(255 - k);
      h.palette[3 * k + 2] = static_cast<uint8_t>(k * 3);
    }
    h.width = {4, 2};
    h.height = {2, 1};
    // Level 0 takes 4 x 2 = 8 bytes, so level 1 starts 8 bytes after the header.
    h.offset = {M8_HEADER_SIZE, M8_HEADER_SIZE + 8};
    const M8HeaderBytes head = writeM8Header(h);
    file.assign(head.begin(), head.end());
    const Bytes level = {0, 7, 200, 255, 9, 9, 1, 128};
    file.insert(file.end(), level.begin(), level.end());
    file.insert(file.end(), {0, 200});
    for (uint8_t i : level) rgba.insert(rgba.end(), {h.palette[3 * i], h.palette[3 * i + 1], h.palette[3 * i + 2], 255});
  }
};

bool shows(const Bytes& picture, const Bytes& originalFile, int32_t version) {
  MemorySource original(originalFile);
  OriginalTexture o;
  // Must come first: it fills the header and size that showsOriginal compares with.
  EXPECT_EQ(readOriginal(original, version, &o), "");
  MemorySource in(picture);
  return showsOriginal(formatOf(picture), in, o, original);
}

TEST(Original, AnM8OriginalIsShownByItsColoursWithAlpha255) {
  const M8Original m8;
  EXPECT_TRUE(shows(tga32(4, 2, m8.rgba), m8.file, M8_VERSION_8BIT));
  Bytes translucent = m8.rgba;
  // Byte 7 is the second pixel's alpha (4 * 1 + 3); one step below 255 must already count as a
  // difference.
  translucent[7] = 254;
  EXPECT_FALSE(shows(tga32(4, 2, translucent), m8.file, M8_VERSION_8BIT));
  Bytes recoloured = m8.rgba;
  recoloured[4 * 7 + 2] ^= 1;  // the last pixel's blue
  EXPECT_FALSE(shows(tga32(4, 2, recoloured), m8.file, M8_VERSION_8BIT));
  EXPECT_FALSE(shows(tga32(2, 4, m8.rgba), m8.file, M8_VERSION_8BIT)) << "the same pixels, another size";
  Bytes shortPicture = tga32(4, 2, m8.rgba);
  // Losing one byte leaves the last pixel incomplete, so the picture cannot be read whole.
  shortPicture.resize(shortPicture.size() - 1);
  EXPECT_FALSE(shows(shortPicture, m8.file, M8_VERSION_8BIT));
}

TEST(Original, AnM32OriginalIsShownByEveryChannel) {
  M32Header h;
  h.version = M32_VERSION;
  h.width[0] = 2;
  h.height[0] = 2;
  h.offset[0] = M32_HEADER_SIZE;
  const M32HeaderBytes head = writeM32Header(h);
  Bytes file(head.begin(), head.end());
  // The alphas 4, 0, 255 and 128 differ, so a reader that forces or drops alpha would fail the
  // match.
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 255, 13, 14, 15, 128};
  file.insert(file.end(), rgba.begin(), rgba.end());
  file.insert(file.end(), {0xEE, 0xEE});  // bytes after the last level do not count
  EXPECT_TRUE(shows(tga32(2, 2, rgba), file, M32_VERSION));
  Bytes other = rgba;
  // Only the first pixel's alpha changes, from 4 to 5; unlike an M8's, it is compared as stored.
  other[3] = 5;
  EXPECT_FALSE(shows(tga32(2, 2, other), file, M32_VERSION));
}

TEST(Original, WhatExtractionRefusesIsRefused) {
  const M8Original m8;
  const struct {
    const char* what;
    Bytes file;
    int32_t version;
    std::string error;
  } cases[] = {
      {"cut", Bytes(m8.file.begin(), m8.file.end() - 2), M8_VERSION_8BIT, "ratio 1:2 lies outside the file"},
      {"header only", Bytes(m8.file.begin(), m8.file.begin() + M8_HEADER_SIZE), M8_VERSION_8BIT,
       "ratio 1:1 lies outside the file"},
      {"other kind", m8.file, M32_VERSION, "it is not a 32-bit MipMap (M32) file"},
      {"empty", Bytes(), M8_VERSION_8BIT, "it is not an 8-bit MipMap (M8) file"},
      {"no ratio", Bytes(m8.file.begin(), m8.file.begin() + 36), M8_VERSION_8BIT, "it holds no picture"},
  };
  // The "cut" file still has its whole level 0 and is refused for the missing level 1 alone.
  for (const auto& c : cases) {
    MemorySource in(c.file);
    OriginalTexture o;
    EXPECT_EQ(readOriginal(in, c.version, &o), c.error) << c.what;
  }
  Bytes longer = m8.file;
  longer.push_back(0);
  MemorySource in(longer);
  OriginalTexture o;
  EXPECT_EQ(readOriginal(in, M8_VERSION_8BIT, &o), "");
  EXPECT_EQ(o.levels, 2);
  EXPECT_EQ(o.width, 4);
}

}  // namespace
}  // namespace m8
