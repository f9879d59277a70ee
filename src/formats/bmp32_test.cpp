/*
 * Checks the true-colour BMP reader against files built in memory. A known RGBA picture is encoded
 * according to a Layout, read back through the reader, and compared with the original, made opaque
 * where the file carries no usable alpha. Other tests patch single header fields or cut the file
 * short to reach the refusals and the early stop. The last ones test the signature check alone and
 * then through the format table.
 */
#include "formats/bmp32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "formats/registry.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;
using fixture::rgbaPicture;

// Takes its argument by value, so the caller's picture stays as it was for other comparisons.
Bytes opaque(Bytes rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// How a case stores its pixels. masks: red, green, blue, alpha; used with
// compression 3, the alpha mask only in a header of 56 bytes or more.
struct Layout {
  uint16_t bits = 24;
  uint32_t infoSize = 40;
  uint32_t compression = 0;
  // These defaults put blue in the lowest byte, the same order as an unmasked 32-bit pixel; cases
  // with other masks prove that the reader follows the masks.
  std::array<uint32_t, 4> masks{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  bool topDown = false;
  bool zeroFourth = false;  // 32 bits uncompressed: every fourth byte 0
  // A gap moves the rows away from the header's end, so a reader that ignored the stored data
  // offset would fail.
  uint32_t gap = 0;         // bytes between the header and the rows
};

void put32(Bytes& b, size_t at, uint32_t v) { putLe32(std::span<uint8_t>(b), at, v); }

// A BMP written byte by byte from the layout, not by the program's own encoder.
Bytes encode(const Bytes& rgba, uint32_t w, uint32_t h, const Layout& l) {
  const bool masks40 = l.compression == 3 && l.infoSize == 40;  // masks follow a 40-byte header
  // Offset of the first row. A plain 40-byte header gives 14 + 40 = 54; three masks after it add
  // 12 and give 66. In longer headers the masks lie inside infoSize and add nothing.
  const uint32_t head = 14 + l.infoSize + (masks40 ? 12 : 0) + l.gap;
  // The padded row length: 3 pixels of 3 bytes give (9 + 3) / 4 * 4 = 12, and 2 pixels give 8.
  const uint32_t bpp = l.bits / 8, stride = (w * bpp + 3) / 4 * 4;
  Bytes out(head, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, head + stride * h);
  put32(out, 10, head);
  put32(out, 14, l.infoSize);
  put32(out, 18, w);
  // A top-down picture stores its height negated, as the two's complement bits of the signed
  // field: 4 becomes 0xFFFFFFFC.
  put32(out, 22, l.topDown ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
  out[26] = 1;
  out[28] = static_cast<uint8_t>(l.bits);
  put32(out, 30, l.compression);
  put32(out, 34, stride * h);
  if (l.compression == 3) {
    // Offset 54 serves both forms: right after a 40-byte header, and 40 bytes into a longer one.
    // The fourth mask is written only where the header has room for it.
    for (size_t c = 0; c < (l.infoSize >= 56 ? 4u : 3u); ++c) put32(out, 54 + 4 * c, l.masks[c]);
  }
  for (uint32_t s = 0; s < h; ++s) {
    // s counts the rows as stored, y as seen: of 4 bottom-up rows, the first one written is
    // picture row 3.
    const uint32_t y = l.topDown ? s : h - 1 - s;
    Bytes row;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      if (l.compression == 3) {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c) {
          const uint32_t m = l.masks[static_cast<size_t>(c)];
          // A mask of 0 must be skipped: it has 32 trailing zeros, and shifting a 32-bit value by
          // 32 is undefined.
          if (m && (c < 3 || l.infoSize >= 56)) v |= uint32_t{p[c]} << std::countr_zero(m);
        }
        // The pixel goes out lowest byte first, whatever the byte order of the machine.
        row.insert(row.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)});
        continue;
      }
      row.insert(row.end(), {p[2], p[1], p[0]});
      if (l.bits == 32) row.push_back(l.zeroFourth ? 0 : p[3]);
    }
    // Adds the zero padding; a 32-bit row already has the full stride and does not change.
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Read {
  ReadFailure failure;
  PictureSize size;
  Bytes rgba;
  std::vector<std::string> details;
};

// Takes the steps in the order the reader needs: header, rows, then details, whose alpha line
// depends on the rows. After a refused header the rows are not read, so rgba and details stay
// empty.
Read readAll(const Bytes& file) {
  Read r;
  MemorySource in(file);
  std::unique_ptr<RgbaReader> reader = makeTrueColourBmpReader();
  r.failure = reader->readHeader(in, r.size);
  if (!r.failure.empty()) return r;
  fixture::Report report;
  MemorySink out;
  reader->readRows(in, r.size, out, &report.spinner);
  r.rgba = out.bytes();
  r.details = reader->details();
  return r;
}

struct Case {
  const char* name;
  uint32_t w, h;
  Layout layout;
  bool alpha;         // the picture keeps its alpha (else it reads opaque)
  const char* detail; // a line of the detailed report
};

class TrueColourBmpRead : public testing::TestWithParam<Case> {};

TEST_P(TrueColourBmpRead, GivesTheExactPicture) {
  const Case& c = GetParam();
  const Bytes rgba = rgbaPicture(c.w, c.h);
  const Read r = readAll(encode(rgba, c.w, c.h, c.layout));
  ASSERT_TRUE(r.failure.empty()) << r.failure.front();
  EXPECT_EQ(r.size.width, static_cast<int32_t>(c.w));
  EXPECT_EQ(r.size.height, static_cast<int32_t>(c.h));
  // Pixels are compared byte for byte, so swapped channels, a wrong row order or padding taken for
  // pixels would all show up.
  EXPECT_EQ(r.rgba, c.alpha ? rgba : opaque(rgba));
  bool found = false;
  // The expected line may stand anywhere in the report, as the number of lines depends on the
  // layout.
  for (const std::string& d : r.details) found = found || d == c.detail;
  EXPECT_TRUE(found) << testing::PrintToString(r.details);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TrueColourBmpRead,
    testing::Values(
        // Rows of 3 x 3 bytes padded to 12, and of 2 x 3 padded to 8.
        Case{"Bits24", 3, 4, {}, false, "24 bits, rows stored from the bottom"},
        Case{"Bits24Even", 2, 2, {}, false, "24 bits, rows stored from the bottom"},
        Case{"Bits24V5", 5, 3, {.infoSize = 124}, false, "24 bits, 124-byte header, rows stored from the bottom"},
        Case{"Bits24TopDown", 3, 4, {.topDown = true}, false, "24 bits, rows stored from the top"},
        Case{"Bits24Gap", 3, 2, {.gap = 10}, false, "24 bits, rows stored from the bottom"},
        Case{"Bits32Alpha", 4, 3, {.bits = 32}, true, "Fourth byte read as alpha"},
        Case{"Bits32NoAlpha", 4, 3, {.bits = 32, .zeroFourth = true}, false,
             "Fourth byte 0 throughout: picture opaque"},
        Case{"Bits32V4Alpha", 4, 3, {.bits = 32, .infoSize = 108}, true, "Fourth byte read as alpha"},
        Case{"MasksV5", 3, 3, {.bits = 32, .infoSize = 124, .compression = 3}, true,
             "Bit masks of 8 bits, alpha from its mask"},
        Case{"MasksV4RgbaOrder", 3, 3,
             {.bits = 32, .infoSize = 108, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, true,
             "Bit masks of 8 bits, alpha from its mask"},
        Case{"MasksV3", 2, 2, {.bits = 32, .infoSize = 56, .compression = 3}, true,
             "Bit masks of 8 bits, alpha from its mask"},
        // A 40-byte header has three masks after it and no alpha.
        Case{"Masks40", 3, 2, {.bits = 32, .compression = 3}, false,
             "Bit masks of 8 bits, no alpha mask: picture opaque"},
        Case{"MasksNoAlphaMask", 3, 2,
             {.bits = 32, .infoSize = 124, .compression = 3, .masks = {0xFF000000, 0xFF0000, 0xFF00, 0}}, false,
             "Bit masks of 8 bits, no alpha mask: picture opaque"},
        Case{"MasksTopDown", 3, 2, {.bits = 32, .infoSize = 124, .compression = 3, .topDown = true}, true,
             "32 bits, 124-byte header, rows stored from the top"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TrueColourBmpRead, AFourthByteNotZeroAnywhereMakesItAlpha) {
  // Every fourth byte 0 but the last pixel's (the top right, stored last of
  // its row, in the last stored row): the whole picture keeps its alpha.
  Bytes rgba = rgbaPicture(4, 4);
  Bytes file = encode(rgba, 4, 4, {.bits = 32, .zeroFourth = true});
  // Rows of 32-bit pixels have no padding, so the last byte of the file is the fourth byte of the
  // last pixel.
  file[file.size() - 1] = 9;
  Bytes want = rgba;
  // The other pixels must come out with alpha 0, not 255, because one byte that is not 0 makes all
  // fourth bytes count.
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 0;
  want[4 * 3 + 3] = 9;  // the top row (read first), its pixel 3
  EXPECT_EQ(readAll(file).rgba, want);
}

// Both the reason and, where there is one, the advice line are compared, so a file refused for the
// wrong reason fails as well.
TEST(TrueColourBmpRead, Refusals) {
  const Bytes rgba = rgbaPicture(2, 2);
  const std::string must = "File MUST be an uncompressed BMP of 24 or 32 bpp, or of 32 bpp with bit masks.";
  const std::string masks = "The bit masks of the BMP are not of 8 bits a channel.";
  struct Refusal {
    const char* what;
    Bytes file;
    ReadFailure failure;
  };
  Bytes rle24 = encode(rgba, 2, 2, {});
  // Offset 30 holds the compression. Patching a good file leaves the rest valid, so the refusal
  // can come from this field alone.
  put32(rle24, 30, 1);
  Bytes fields24 = encode(rgba, 2, 2, {});
  put32(fields24, 30, 3);
  Bytes png32 = encode(rgba, 2, 2, {.bits = 32});
  put32(png32, 30, 5);
  Bytes core = encode(rgba, 2, 2, {});
  // Offset 14 holds the size of the information header; 12 is not among the accepted sizes, so the
  // signature test refuses the file before compression is looked at.
  put32(core, 14, 12);
  const std::vector<Refusal> cases = {
      {"RLE 24", rle24, {"True-colour BMP is compressed (compression 1).", must}},
      {"bit fields 24", fields24, {"True-colour BMP is compressed (compression 3).", must}},
      {"PNG inside", png32, {"True-colour BMP is compressed (compression 5).", must}},
      {"565 masks", encode(rgba, 2, 2, {.bits = 32, .infoSize = 124, .compression = 3,
                                        .masks = {0xF800, 0x07E0, 0x001F, 0}}), {masks, must}},
      {"9-bit red", encode(rgba, 2, 2, {.bits = 32, .infoSize = 124, .compression = 3,
                                        .masks = {0x1FF0000, 0xFF00, 0xFF, 0}}), {masks, must}},
      {"no green", encode(rgba, 2, 2, {.bits = 32, .infoSize = 124, .compression = 3,
                                       .masks = {0xFF0000, 0, 0xFF, 0xFF000000}}), {masks, must}},
      {"split alpha", encode(rgba, 2, 2, {.bits = 32, .infoSize = 124, .compression = 3,
                                          .masks = {0xFF0000, 0xFF00, 0xFF, 0xF000000F}}), {masks, must}},
      {"core header", core, {"File is not a Windows Bitmap (BMP)."}},
  };
  for (const Refusal& c : cases) EXPECT_EQ(readAll(c.file).failure, c.failure) << c.what;
}

TEST(TrueColourBmpRead, ATruncatedFileStopsAtTheFirstCutRow) {
  const Bytes rgba = rgbaPicture(3, 4);
  for (const Layout& l : {Layout{}, Layout{.bits = 32}, Layout{.bits = 32, .infoSize = 124, .compression = 3}}) {
    const Bytes file = encode(rgba, 3, 4, l);
    // 24 bits: 72 / 8 = 9 bytes, padded to 12, so the first cut below drops 3 bytes. 32 bits: 12
    // bytes with no padding, so that cut keeps the whole file.
    const size_t stride = (3 * l.bits / 8 + 3) / 4 * 4;
    // The top row is stored last: cut into it, nothing comes out; the
    // padding of the last row is not needed.
    for (const auto& [cut, rows] : std::vector<std::pair<size_t, size_t>>{
             {file.size() - (stride - 3 * l.bits / 8), 4}, {file.size() - stride, 0}, {file.size() - stride + 1, 0}}) {
      // The cuts fall in the last stored row, so the header stays whole and must still be
      // accepted.
      const Read r = readAll(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
      ASSERT_TRUE(r.failure.empty());
      // Four whole rows give 4 * 3 * 4 = 48 bytes; with the top row cut the result is empty,
      // although the three lower rows are in the file.
      EXPECT_EQ(r.rgba.size(), rows * 3 * 4) << l.bits << " bits, cut at " << cut;
    }
  }
}

TEST(TrueColourBmpSignature, KnowsTheWindowsHeadersOf24And32Bits) {
  const Bytes good = encode(rgbaPicture(2, 2), 2, 2, {});
  // Returns a patched copy, so each check starts from the same good file. width is the size of the
  // field in bytes: 2, or else 4.
  auto with = [&](size_t at, uint32_t v, int width) {
    Bytes b = good;
    if (width == 2) {
      putLe16(std::span<uint8_t>(b), at, static_cast<uint16_t>(v));
    } else {
      put32(b, at, v);
    }
    return b;
  };
  EXPECT_TRUE(IsTrueColourBmp(good));
  EXPECT_TRUE(IsTrueColourBmp(with(28, 32, 2)));
  // Only the size field changes, not the header itself; that is enough, as the check looks no
  // further than byte 29.
  for (uint32_t info : {52u, 56u, 108u, 124u}) EXPECT_TRUE(IsTrueColourBmp(with(14, info, 4))) << info;
  for (uint32_t info : {12u, 64u, 0u, 41u}) EXPECT_FALSE(IsTrueColourBmp(with(14, info, 4))) << info;
  for (uint32_t bits : {1u, 4u, 8u, 16u, 48u}) EXPECT_FALSE(IsTrueColourBmp(with(28, bits, 2))) << bits;
  // 29 bytes is one short of BMP_SIGNATURE_SIZE, so the file is refused although the bytes it has
  // are right.
  EXPECT_FALSE(IsTrueColourBmp(Bytes(good.begin(), good.begin() + 29)));
  Bytes other = good;
  other[1] = 'A';
  EXPECT_FALSE(IsTrueColourBmp(other));
}

// The format table sends true-colour BMPs to the rows of their depth, and
// every other BMP (8 bits, OS/2, RLE, 16 bits) to the 8-bit reader, which
// says why it does not read it.
TEST(TrueColourBmpSignature, TheFormatTableHandsEachBmpToOneRow) {
  const Bytes good = encode(rgbaPicture(2, 2), 2, 2, {});
  // Joins the tags of all rows that claim the file: two claims would give two tags and none an
  // empty string, so comparing with a single tag proves there is exactly one.
  auto rowFor = [](const Bytes& file) -> std::string {
    Signature head{};
    // A file shorter than the signature buffer leaves zeros at its end.
    std::copy_n(file.begin(), std::min(file.size(), head.size()), head.begin());
    std::string found;
    for (const PictureFormat& f : pictureFormats()) {
      if (f.recognise && f.recognise(head, "pic.bmp") != Recognition::kOther) {
        found += std::string(f.logTag) + ";";
      }
    }
    return found;
  };
  Bytes b32 = good, b16 = good, core = good, b8 = good;
  // Byte 28 is the low byte of the bits per pixel; the high byte is already 0, so setting one byte
  // is enough.
  b32[28] = 32;
  b16[28] = 16;
  b8[28] = 8;
  put32(core, 14, 12);
  EXPECT_EQ(rowFor(good), "BMP-24;");
  EXPECT_EQ(rowFor(b32), "BMP-32;");
  EXPECT_EQ(rowFor(b16), "BMP;");
  EXPECT_EQ(rowFor(b8), "BMP;");
  EXPECT_EQ(rowFor(core), "BMP;");
}

}  // namespace
}  // namespace m8
