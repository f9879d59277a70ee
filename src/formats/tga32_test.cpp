/*
 * Builds small TGA pictures in memory, reads them back through the reader interface and compares
 * the result with the RGBA pixels they were made from. encode turns RGBA rows into a file of a
 * chosen type, depth and origin; readAll runs the reader over that file and returns RGBA, top row
 * first, so for a supported kind the two undo each other, apart from alpha that the file does not
 * carry. The last test runs the writer instead and feeds its output to the same reader.
 */
#include "formats/tga32.h"

#include <gtest/gtest.h>

#include "formats/test_support.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;
using fixture::rgbaPicture;

// The four values go unchanged into header bytes 2, 16, 17 and 0.
struct Kind {
  uint8_t type;  // 2 or 10
  uint8_t bits;  // 24 or 32
  // The low four bits count the alpha bits; 0x10 stores rows right to left and 0x20 stores the top
  // row first.
  uint8_t descriptor;
  uint8_t idLength;
};

// Encodes `rgba` as a TGA of `kind`. RLE packets run across rows: a run of
// two at the end of a row carries into the next, as some writers do.
Bytes encode(const Bytes& rgba, uint32_t w, uint32_t h, Kind kind) {
  // Bytes left at zero matter too: colour-map type 0 and map length 0 put the pixels straight
  // after the identification field.
  Bytes out(18, 0);
  out[0] = kind.idLength;
  out[2] = kind.type;
  out[12] = static_cast<uint8_t>(w);
  out[13] = static_cast<uint8_t>(w >> 8);
  out[14] = static_cast<uint8_t>(h);
  out[15] = static_cast<uint8_t>(h >> 8);
  out[16] = kind.bits;
  out[17] = kind.descriptor;
  // Filler that is not zero, so a reader that failed to skip the field would return wrong pixels.
  out.insert(out.end(), kind.idLength, 'i');
  const bool top = kind.descriptor & 0x20, right = kind.descriptor & 0x10;
  Bytes stored;  // pixels in stored order, BGR(A)
  for (uint32_t s = 0; s < h; ++s) {
    // With h = 4 and the bottom row first, s = 0 takes picture row 3 and s = 3 takes row 0.
    const uint32_t y = top ? s : h - 1 - s;
    for (uint32_t k = 0; k < w; ++k) {
      const uint32_t x = right ? w - 1 - k : k;
      const uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      stored.insert(stored.end(), {p[2], p[1], p[0]});
      if (kind.bits == 32) stored.push_back(p[3]);
    }
  }
  const size_t bpp = kind.bits / 8, n = stored.size() / bpp;
  if (kind.type == 2) {
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
  }
  // Alternate raw packets of three and repeat packets of one pixel (a repeat
  // of length 1 is still a repeat packet).
  size_t i = 0;
  bool raw = true;
  while (i < n) {
    // Five pixels a row against packets of 3, 1, 3, 1: the third packet holds pixels 4, 5 and 6
    // and so spans the end of the first row. The minimum cuts the last packet to the pixels that
    // remain.
    const size_t len = std::min<size_t>(raw ? 3 : 1, n - i);
    if (raw) {
      // The packet byte holds the length less one: 0x02 for three raw pixels, 0x80 for a repeat of
      // one.
      out.push_back(static_cast<uint8_t>(len - 1));
      out.insert(out.end(), stored.begin() + i * bpp, stored.begin() + (i + len) * bpp);
    } else {
      out.push_back(static_cast<uint8_t>(0x80 | (len - 1)));
      out.insert(out.end(), stored.begin() + i * bpp, stored.begin() + (i + 1) * bpp);
    }
    i += len;
    raw = !raw;
  }
  return out;
}

Bytes readAll(const Bytes& file, std::vector<std::string>* details = nullptr) {
  MemorySource in(file);
  std::unique_ptr<RgbaReader> reader = makeTrueColourTgaReader();
  PictureSize size;
  EXPECT_TRUE(reader->readHeader(in, size).empty());
  fixture::Report report;
  MemorySink out;
  reader->readRows(in, size, out, &report.spinner);
  // Taken after the rows have been read, while the reader still exists.
  if (details) *details = reader->details();
  return out.bytes();
}

TEST(TrueColourTga, EveryTypeDepthAndOriginReadsTopRowFirst) {
  const uint32_t w = 5, h = 4;  // a run of 3 + 1 crosses each 5-pixel row
  Bytes rgba = rgbaPicture(w, h);
  // Both types are tried from all four corners. The 32-bit kinds declare 8 alpha bits, since
  // otherwise the fourth byte would be read as opaque.
  const Kind kinds[] = {{2, 32, 0x08, 0},  {2, 32, 0x28, 3},  {2, 24, 0x00, 0},  {2, 24, 0x20, 0},
                        {2, 32, 0x18, 0},  {2, 24, 0x30, 1},  {10, 32, 0x08, 0}, {10, 32, 0x28, 0},
                        {10, 24, 0x00, 2}, {10, 24, 0x20, 0}, {10, 32, 0x38, 0}, {10, 24, 0x10, 0}};
  for (const Kind& k : kinds) {
    Bytes want = rgba;
    if (k.bits == 24) {
      for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    }
    EXPECT_EQ(readAll(encode(rgba, w, h, k), nullptr), want)
        << "type " << int(k.type) << " bits " << int(k.bits) << " descriptor " << int(k.descriptor);
  }
}

// The pixels keep their fourth byte in the file, but descriptor 0x00 declares no alpha bits, so
// 255 must come out in its place.
TEST(TrueColourTga, ThirtyTwoBitsWithoutAlphaBitsAreOpaque) {
  Bytes rgba = rgbaPicture(3, 2);
  std::vector<std::string> details;
  const Bytes got = readAll(encode(rgba, 3, 2, {2, 32, 0x00, 0}), &details);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  EXPECT_EQ(got, rgba);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_NE(details[1].find("opaque"), std::string::npos);
}

TEST(TrueColourTga, Detection) {
  Bytes head(18, 0);
  // Sets all three tested bytes on each call, so no value carries over from the call before.
  auto is = [&](uint8_t mapType, uint8_t type, uint8_t bits) {
    head[1] = mapType;
    head[2] = type;
    head[16] = bits;
    return IsTrueColourTga(head);
  };
  EXPECT_TRUE(is(0, 2, 24));
  EXPECT_TRUE(is(0, 10, 32));
  EXPECT_FALSE(is(1, 2, 24));   // colour-mapped
  EXPECT_FALSE(is(0, 2, 16));   // 16 bits
  EXPECT_FALSE(is(0, 3, 8));    // grey
  EXPECT_FALSE(is(0, 9, 32));   // colour-mapped RLE
  EXPECT_FALSE(IsTrueColourTga(Bytes(17, 0)));
}

TEST(TrueColourTga, TruncatedFilesComeOutShort) {
  const uint32_t w = 4, h = 3;
  const Bytes rgba = rgbaPicture(w, h);
  for (const Kind k : {Kind{2, 32, 0x08, 0}, Kind{10, 24, 0x00, 0}, Kind{10, 32, 0x28, 0}}) {
    const Bytes whole = encode(rgba, w, h, k);
    // The cuts leave the bare header, one byte after it, half the file, and all but the last byte.
    // Whatever is read must be whole rows of 16 bytes.
    for (size_t cut : {size_t{18}, size_t{19}, whole.size() / 2, whole.size() - 1}) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      const Bytes got = readAll(part);
      EXPECT_LT(got.size(), rgba.size()) << int(k.type) << " cut at " << cut;
      EXPECT_EQ(got.size() % (w * 4), 0u);
    }
  }
}

TEST(TrueColourTga, WriterStoresBgraBottomUpWithEightAlphaBits) {
  M32Header h;
  h.width[0] = 3;
  h.height[0] = 2;
  h.offset[0] = 968;
  const Bytes rgba = rgbaPicture(3, 2);
  Bytes file(968, 0);
  file.insert(file.end(), rgba.begin(), rgba.end());
  MemorySource in(file);
  MemorySink out;
  fixture::Report report;
  M32WriteJob job{h, in, 0, out, 1, report.console, report.log, report.spinner};
  WriteTga32(job);
  const Bytes& tga = out.bytes();
  ASSERT_EQ(tga.size(), 18u + 24u);
  EXPECT_EQ(tga[1], 0);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[16], 32);
  EXPECT_EQ(tga[17], 0x08);
  // First stored pixel: the bottom row's first, blue first.
  EXPECT_EQ(tga[18], rgba[12 + 2]);
  // Three pixels of four bytes make a row, so the bottom row of two starts at rgba[12]; its red is
  // the third byte of the stored pixel.
  EXPECT_EQ(tga[18 + 2], rgba[12]);
  EXPECT_EQ(tga[18 + 3], rgba[12 + 3]);
  EXPECT_EQ(readAll(tga), rgba);  // and back
  EXPECT_NE(report.text().find("Picture Data"), std::string::npos);

  // One byte less cuts the bottom row. Where the reader returns fewer rows, the writer must throw.
  MemorySource shortIn(Bytes(file.begin(), file.end() - 1));
  MemorySink out2;
  M32WriteJob cut{h, shortIn, 0, out2, 1, report.console, report.log, report.spinner};
  EXPECT_THROW(WriteTga32(cut), ReadError);
}

}  // namespace
}  // namespace m8
