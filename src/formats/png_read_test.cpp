/*
 * Runs the PNG readers on pictures encoded in memory and checks the palette, pixels, report lines
 * and failure messages that come back. A test describes its picture in a PngSpec, encodes it, in
 * many cases damages or patches the bytes, and passes them to readPng, whose result keeps the
 * header, palette and pixel steps apart, or to readPngRgba. The damage functions serve the tests
 * of both. Tests that need colours reduced to a palette are compiled only with
 * M8TOOL_HAVE_IMAGEQUANT or ask CanQuantise() first; without the quantiser one test checks the
 * refusal instead.
 */
#include "formats/png_read.h"

#include <png.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/png_test_support.h"
#include "formats/quantise.h"
#include "palette/palette.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

using namespace pngtest;
using pngtest::ReadResult;

// One indexed picture. paletteSize may be smaller than the bit depth allows, as with 5 colours at
// 4 bits, which exercises the black padding up to 256 entries.
struct IndexedCase {
  const char* name;
  uint32_t width, height;
  int bitDepth;
  int paletteSize;
  bool interlaced;
  bool withAlpha;
};

class PngIndexedRead : public testing::TestWithParam<IndexedCase> {};

TEST_P(PngIndexedRead, KeepsPaletteAndIndicesExactly) {
  const IndexedCase& c = GetParam();
  PngSpec spec = indexedSpec(c.width, c.height, c.bitDepth, c.paletteSize);
  spec.interlaced = c.interlaced;
  // Makes the palette entries fully transparent, so a reader that applied the transparency instead
  // of ignoring it would change the colours compared below.
  if (c.withAlpha) spec.paletteAlpha.assign(c.paletteSize, 0);
  const ReadResult r = readPng(encodePng(spec));
  // The streamed text is evaluated only when the assertion fails, so [0] is never taken from an
  // empty list.
  ASSERT_TRUE(r.headerFailure.empty()) << r.headerFailure[0];
  ASSERT_TRUE(r.paletteFailure.empty()) << r.paletteFailure[0];
  EXPECT_EQ(r.size.width, int32_t(c.width));
  EXPECT_EQ(r.size.height, int32_t(c.height));
  for (int k = 0; k < 256; ++k) {
    // Entries past the picture's own palette must be black: with 5 colours, entries 5 to 255 are
    // compared with (0, 0, 0).
    const png_color want = k < c.paletteSize ? spec.palette[k] : png_color{0, 0, 0};
    ASSERT_EQ(r.palette[3 * k], want.red) << "entry " << k;
    ASSERT_EQ(r.palette[3 * k + 1], want.green) << "entry " << k;
    ASSERT_EQ(r.palette[3 * k + 2], want.blue) << "entry " << k;
  }
  ASSERT_TRUE(r.complete);
  // One byte per pixel at any bit depth, so rows packed at 1, 2 or 4 bits must come out unpacked
  // and with their values unscaled.
  const Bytes want(spec.samples.begin(), spec.samples.end());
  EXPECT_EQ(r.pixels, want);
  EXPECT_TRUE(detailsHold(r.details, "Indexed " + std::to_string(c.bitDepth)));
  // Comparing with the condition, not just with true, also fails when the line appears for a
  // picture it does not apply to.
  EXPECT_EQ(detailsHold(r.details, "padded with black"), c.paletteSize < 256);
  EXPECT_EQ(detailsHold(r.details, "tRNS"), c.withAlpha);
  EXPECT_EQ(detailsHold(r.details, "Interlaced"), c.interlaced);
}

// Some widths end inside a byte: 18 one-bit pixels use 2 bits of a third byte, and 10 two-bit
// pixels stop halfway through one. The interlaced cases take the other path, where the picture is
// decoded whole before its rows are passed on.
INSTANTIATE_TEST_SUITE_P(
    Depths, PngIndexedRead,
    testing::Values(IndexedCase{"OneBit", 18, 6, 1, 2, false, false},
                    IndexedCase{"TwoBits", 10, 4, 2, 4, false, false},
                    IndexedCase{"FourBits", 34, 8, 4, 16, false, false},
                    IndexedCase{"FourBitsFewColours", 6, 6, 4, 5, false, false},
                    IndexedCase{"EightBits", 64, 32, 8, 256, false, false},
                    IndexedCase{"EightBitsShortPalette", 20, 2, 8, 100, false, false},
                    IndexedCase{"TransparencyIgnored", 8, 8, 8, 16, false, true},
                    IndexedCase{"InterlacedFourBits", 30, 22, 4, 16, true, false},
                    IndexedCase{"InterlacedEightBits", 66, 40, 8, 256, true, false},
                    IndexedCase{"Smallest", 2, 2, 1, 2, false, false}),
    [](const testing::TestParamInfo<IndexedCase>& i) { return std::string(i.param.name); });

// The highest index is tracked only for palettes shorter than 256, here 16. The report names the
// largest index found, so 200 must stay the largest sample for the text below to match.
TEST(PngRead, KeepsIndicesBeyondThePalette) {
  PngSpec spec = indexedSpec(8, 2, 8, 16);
  spec.samples[5] = 200;
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.pixels[5], 200);
  EXPECT_EQ(r.palette[3 * 200], 0);
  EXPECT_TRUE(detailsHold(r.details, "index 200, beyond the palette"));
}

#if M8TOOL_HAVE_IMAGEQUANT

// A few colours, so the quantiser can keep every one of them.
struct ColourCase {
  // The name becomes part of the test's name, so it must be unique in the list and hold only
  // characters valid in an identifier.
  const char* name;
  int colourType;
  int bitDepth;
  bool interlaced;
  // Adds a tRNS chunk that makes a single colour transparent; the test sets that colour to the one
  // samplesAt gives for step 0.
  bool colourKey;
  const char* detail;
};

// Colour of pixel (x, y) as samples of the picture's channels.
std::vector<uint16_t> samplesAt(const ColourCase& c, uint32_t x, uint32_t y) {
  // The largest sample of the depth: 1 for 1 bit, 15 for 4 bits, 65535 for 16 bits.
  const uint16_t top = static_cast<uint16_t>((1u << c.bitDepth) - 1);
  // Six steps, two pixels wide and shifted by one step per row: row 0 starts 0 0 1 1 2 2, row 1
  // starts 1 1 2 2. No picture therefore has more than six colours.
  const unsigned k = (x / 2 + y) % 6;
  // The division rounds down. At 8 bits the steps are 0, 51, 102, 153, 204 and 255; at 1 bit steps
  // 0 to 4 all give 0 and only step 5 gives 1, so that picture has two colours.
  auto level = [&](unsigned step) { return static_cast<uint16_t>(top * step / 5); };
  switch (c.colourType) {
    case PNG_COLOR_TYPE_GRAY: return {level(k)};
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {level(k), level(5 - k % 3)};
    // Step 0 gives (0, top, 0), exactly the key colour of the RGB case.
    case PNG_COLOR_TYPE_RGB: return {level(k), level(5 - k), level(k % 2 * 5)};
    default: return {level(k), level(5 - k), level(k % 2 * 5), level(5 - k % 3)};
  }
}

// What the reader must give: the colour over black, 8 bits a channel.
std::array<double, 3> expectedColour(const ColourCase& c, const std::vector<uint16_t>& s) {
  const double top = (1u << c.bitDepth) - 1;
  const bool grey = c.colourType == PNG_COLOR_TYPE_GRAY || c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
  double alpha = 1;
  if (c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) alpha = s[1] / top;
  if (c.colourType == PNG_COLOR_TYPE_RGB_ALPHA) alpha = s[3] / top;
  // Testing grey first matters: a grey pixel without alpha has one sample, so s[1] and s[2] must
  // not be read for it. The key turns RGB green into black, while keyed grey was black already.
  if (c.colourKey && s[0] == 0 && (grey || (s[1] == top && s[2] == 0))) alpha = 0;
  std::array<double, 3> rgb{};
  // For an 8-bit grey of 51 with alpha 204 this is 255 * 51 / 255 * 0.8 = 40.8, where the reader's
  // whole-number rounding gives 41.
  for (int i = 0; i < 3; ++i) rgb[i] = 255.0 * (grey ? s[0] : s[i]) / top * alpha;
  return rgb;
}

class PngQuantisedRead : public testing::TestWithParam<ColourCase> {};

TEST_P(PngQuantisedRead, KeepsEveryColourOfASmallPicture) {
  const ColourCase& c = GetParam();
  PngSpec spec;
  spec.width = 26;
  spec.height = 12;
  spec.colourType = c.colourType;
  spec.bitDepth = c.bitDepth;
  spec.interlaced = c.interlaced;
  // The key is given in samples of the picture's own depth, not scaled to 8 bits, and must agree
  // with the colour expectedColour treats as transparent.
  if (c.colourKey) {
    spec.colourKey = true;
    spec.key.gray = 0;  // grey: black is transparent
    spec.key.red = 0;   // RGB: the colour (0, top, 0)
    spec.key.green = static_cast<uint16_t>((1u << c.bitDepth) - 1);
    spec.key.blue = 0;
  }
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      // Samples go in row by row with a pixel's channels side by side, so this order must match
      // how the picture is indexed below.
      for (uint16_t v : samplesAt(c, x, y)) spec.samples.push_back(v);
    }
  }
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_TRUE(r.headerFailure.empty()) << r.headerFailure[0];
  ASSERT_TRUE(r.paletteFailure.empty()) << r.paletteFailure[0];
  ASSERT_TRUE(r.complete);
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const std::array<double, 3> want = expectedColour(c, samplesAt(c, x, y));
      const uint8_t index = r.pixels[y * spec.width + x];
      for (int i = 0; i < 3; ++i) {
        // The expected value is a fraction and the palette holds whole bytes, so about one unit of
        // difference is allowed.
        ASSERT_NEAR(r.palette[3 * index + i], want[i], 1.01) << "pixel " << x << "," << y << " channel " << i;
      }
    }
  }
  EXPECT_TRUE(detailsHold(r.details, c.detail)) << (r.details.empty() ? "" : r.details[0]);
  const bool transparent = (c.colourType & PNG_COLOR_MASK_ALPHA) || c.colourKey;
  EXPECT_EQ(detailsHold(r.details, "flattened onto black"), transparent);
}

// Only some cases state a colour count. GreyAlpha8 has six sample pairs but fewer results: opaque
// 153 and 255 with alpha 153 both become 153 over black. Grey1 states 2 because its six steps
// round down to two levels.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PngQuantisedRead,
    testing::Values(
        ColourCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, "Quantised from Grey 1 bit to 2 colours"},
        ColourCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, false, "Quantised from Grey 4 bits"},
        ColourCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, "Quantised from Grey 8 bits to 6 colours"},
        ColourCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, "Quantised from Grey 16 bits"},
        ColourCase{"GreyKey", PNG_COLOR_TYPE_GRAY, 8, false, true, "Quantised from Grey+tRNS 8 bits"},
        ColourCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, "Quantised from Grey+Alpha 8 bits"},
        ColourCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, "Grey+Alpha 16 bits"},
        ColourCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, "Quantised from RGB 8 bits"},
        ColourCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, "Quantised from RGB 16 bits"},
        ColourCase{"RgbKey", PNG_COLOR_TYPE_RGB, 8, false, true, "Quantised from RGB+tRNS 8 bits"},
        ColourCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false,
                   "Quantised from RGBA 8 bits to 6 colours with libimagequant"},
        ColourCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, "Quantised from RGBA 16 bits"},
        ColourCase{"InterlacedRgb", PNG_COLOR_TYPE_RGB, 8, true, false, "Quantised from RGB 8 bits"},
        ColourCase{"InterlacedRgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, "RGBA 16 bits"}),
    [](const testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

// A picture wide enough to go to the quantiser in several pieces, with
// more colours than a palette holds.
TEST(PngRead, QuantisesALargePictureInPieces) {
  // Red takes 256 levels across and green 256 levels down, which makes over 65,000 colours for at
  // most 256 palette entries. The result cannot be exact, so it is judged by its average error.
  PngSpec spec;
  spec.width = 8192;
  spec.height = 300;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      spec.samples.push_back(static_cast<uint16_t>(x * 255 / (spec.width - 1)));
      spec.samples.push_back(static_cast<uint16_t>(y * 255 / (spec.height - 1)));
      spec.samples.push_back(static_cast<uint16_t>(y >= 150 ? 200 : 40));
    }
  }
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_TRUE(r.paletteFailure.empty()) << r.paletteFailure[0];
  ASSERT_TRUE(r.complete);
  double error = 0;
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const uint8_t index = r.pixels[size_t{y} * spec.width + x];
      for (int i = 0; i < 3; ++i) {
        error += std::abs(double(r.palette[3 * index + i]) - spec.samples[(size_t{y} * spec.width + x) * 3 + i]);
      }
    }
  }
  // The mean absolute difference per channel value, over 3 * 8192 * 300 values.
  error /= 3.0 * spec.width * spec.height;
  EXPECT_LT(error, 4.0);
  // Both halves of the picture, which differ in blue, keep their own colours.
  EXPECT_LT(r.palette[3 * r.pixels[0] + 2], 100);
  // Blue is 40 down to row 149 and 200 from row 150 on. A palette that blended the halves to about
  // 120 would fail this check and the one above.
  EXPECT_GT(r.palette[3 * r.pixels[size_t{299} * spec.width] + 2], 140);
}

#else

// The refusal comes from the header step, before any pixel is decoded. Its first line names the
// kind and depth found, its second says what this build cannot do.
TEST(PngRead, RefusesTrueColourWithoutAQuantiser) {
  PngSpec spec;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  spec.samples.assign(4 * 4 * 3, 9);
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_EQ(r.headerFailure.size(), 2u);
  EXPECT_EQ(r.headerFailure[0], "File is not an indexed PNG picture (RGB 8 bits).");
}

#endif

// A named way to damage a good PNG; make gets the intact bytes and returns a damaged copy, leaving
// the original usable for the next case.
struct DamageCase {
  const char* name;
  Bytes (*make)(const Bytes&);
};

Bytes badIhdrCrc(const Bytes& p) { return flipCrc(p, "IHDR"); }
Bytes badIdatCrc(const Bytes& p) { return flipCrc(p, "IDAT"); }
// This damage shows only after the last row has decoded, so it is caught only because the readers
// check the end of the file before they give that row.
Bytes badIendCrc(const Bytes& p) { return flipCrc(p, "IEND"); }
// The reader does not keep text chunks, but their CRCs are still checked, so this fails in the
// header step.
Bytes badTextCrcBeforeData(const Bytes& p) { return flipCrc(withText(p, "IDAT"), "tEXt"); }
Bytes badTextCrcAfterData(const Bytes& p) { return flipCrc(withText(p, "IEND"), "tEXt"); }
Bytes cutInSignature(const Bytes& p) { return cut(p, 5); }
// Keeps 4 of IHDR's 13 data bytes. The chunk walk sees that 13 + 4 bytes are claimed where 4
// remain, and refuses before libpng starts.
Bytes cutInIhdr(const Bytes& p) { return cut(p, 20); }
// The cut falls exactly between two chunks, so the walk over the chunk headers finds nothing wrong
// and the failure comes while libpng reads on.
Bytes cutBeforeData(const Bytes& p) { return cut(p, chunk(p, "IDAT").offset); }
// The 8 skips the chunk's length and type, so half of the compressed data itself remains.
Bytes cutInData(const Bytes& p) { return cut(p, chunk(p, "IDAT").offset + 8 + chunk(p, "IDAT").length / 2); }
// A chunk ends with a 4-byte CRC, so stepping back 2 from IEND leaves half of the preceding one.
Bytes cutInDataCrc(const Bytes& p) { return cut(p, chunk(p, "IEND").offset - 2); }
Bytes cutBeforeEnd(const Bytes& p) { return cut(p, chunk(p, "IEND").offset); }
Bytes cutInEndCrc(const Bytes& p) { return cut(p, p.size() - 1); }
Bytes flippedData(const Bytes& p) {
  Bytes out = p;
  const Chunk c = chunk(p, "IDAT");
  out[c.offset + 8 + c.length / 2] ^= 0xff;  // the CRC no longer matches
  return out;
}

class PngDamaged : public testing::TestWithParam<DamageCase> {};

// A damaged file must fail at some step; it never gives a whole picture.
TEST_P(PngDamaged, NeverGivesAWholePicture) {
  std::vector<Bytes> samples{sampleIndexed()};
  // Without the quantiser a true-colour picture is refused even when intact, and the check below
  // that the good file reads whole would fail.
  if (CanQuantise()) samples.push_back(sampleTrueColour());
  for (const Bytes& good : samples) {
    ASSERT_TRUE(readPng(good).complete);
    const ReadResult r = readPng(GetParam().make(good));
    // The step that fails depends on the picture. Bad pixel data leaves an indexed picture
    // incomplete with no message, but gives a true-colour one a palette failure, because choosing
    // its palette already decodes all of it.
    EXPECT_FALSE(r.headerFailure.empty() == true && r.paletteFailure.empty() && r.complete);
    for (const ReadFailure& f : {r.headerFailure, r.paletteFailure}) {
      if (f.empty()) continue;
      EXPECT_LE(f.size(), 2u);
      EXPECT_TRUE(f[0] == "File is not a PNG picture." || f[0] == "File is not a valid PNG picture." ||
                  f[0] == "Could not decode PNG. PNG file may be wrong.")
          << f[0];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngDamaged,
    testing::Values(DamageCase{"BadIhdrCrc", badIhdrCrc}, DamageCase{"BadIdatCrc", badIdatCrc},
                    DamageCase{"BadIendCrc", badIendCrc}, DamageCase{"BadTextCrcBeforeData", badTextCrcBeforeData},
                    DamageCase{"BadTextCrcAfterData", badTextCrcAfterData},
                    DamageCase{"CutInSignature", cutInSignature}, DamageCase{"CutInIhdr", cutInIhdr},
                    DamageCase{"CutBeforeData", cutBeforeData}, DamageCase{"CutInData", cutInData},
                    DamageCase{"CutInDataCrc", cutInDataCrc}, DamageCase{"CutBeforeEnd", cutBeforeEnd},
                    DamageCase{"CutInEndCrc", cutInEndCrc}, DamageCase{"FlippedData", flippedData}),
    [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

TEST(PngRead, ExplainsAFailureWithLibpngsReason) {
  EXPECT_EQ(readPng(flipCrc(sampleIndexed(), "IHDR")).headerFailure,
            (ReadFailure{"File is not a valid PNG picture.", "IHDR: CRC error."}));
  EXPECT_EQ(readPng(flipCrc(withText(sampleIndexed(), "IDAT"), "tEXt")).headerFailure,
            (ReadFailure{"File is not a valid PNG picture.", "tEXt: CRC error."}));
  const Bytes png = sampleIndexed();
  EXPECT_EQ(readPng(cut(png, chunk(png, "IDAT").offset)).headerFailure,
            (ReadFailure{"File is not a valid PNG picture.", "The file ends too early."}));
#if M8TOOL_HAVE_IMAGEQUANT
  // The quantiser needs the whole picture, so damaged pixel data is reported with its reason at
  // the palette step.
  EXPECT_EQ(readPng(flipCrc(sampleTrueColour(), "IDAT")).paletteFailure,
            (ReadFailure{"Could not decode PNG. PNG file may be wrong.", "IDAT: CRC error."}));
#endif
}

TEST(PngRead, RefusesWhatIsNotAPng) {
  // Longer than the 24 bytes the reader looks at first, so it is the signature that fails and not
  // the length.
  const std::string text = "BM not a picture at all, but long enough to hold a header";
  const ReadResult r = readPng(Bytes(text.begin(), text.end()));
  EXPECT_EQ(r.headerFailure, ReadFailure{"File is not a PNG picture."});
}

// IHDR with a correct CRC, for sizes libpng itself would take.
Bytes withSize(Bytes png, uint32_t w, uint32_t h) {
  // After the 8-byte signature and IHDR's length and type, width starts at byte 16 and height at
  // 20, both big-endian: 100000 is written as 00 01 86 A0.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  // The CRC covers the type and 13 data bytes, 17 from byte 12, and is stored right after them at
  // byte 29. With a stale CRC libpng would report that instead of reaching the size.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(PngRead, RefusesHugeSizesBeforeDecoding) {
  const ReadResult huge = readPng(withSize(sampleIndexed(), 100000, 100000));
  EXPECT_EQ(huge.headerFailure, (ReadFailure{"PNG picture is too large (100000x100000).",
                                            "A MipMap holds at most 32766x32766 pixels."}));
  // Only the height is too large here, and only the width in the next picture, so the two sides
  // are checked separately.
  const ReadResult tall = readPng(withSize(sampleTrueColour(), 64, 32768));
  ASSERT_EQ(tall.headerFailure.size(), 2u);
  EXPECT_EQ(tall.headerFailure[0], "PNG picture is too large (64x32768).");
  // The limit stated is that of the kind being made: an M8 file's sides are
  // even, an M32 file takes any size up to 32767.
  const ReadResult wide = readPng(withSize(sampleTrueColour(), 32768, 2));
  EXPECT_EQ(wide.headerFailure, (ReadFailure{"PNG picture is too large (32768x2).",
                                            "A MipMap holds at most 32766x32766 pixels."}));
  PictureSize size;
  MemorySource in(withSize(sampleTrueColour(), 32768, 2));
  EXPECT_EQ(makePngRgbaReader()->readHeader(in, size),
            (ReadFailure{"PNG picture is too large (32768x2).", "A MipMap holds at most 32767x32767 pixels."}));
  // Zero passes the reader's own upper limit, so this refusal and its reason come from libpng.
  const ReadResult empty = readPng(withSize(sampleIndexed(), 0, 30));
  EXPECT_EQ(empty.headerFailure, (ReadFailure{"File is not a valid PNG picture.", "Invalid IHDR data."}));
}

#if M8TOOL_HAVE_IMAGEQUANT
// An interlaced picture is decoded whole: one that would take more than a
// gigabyte is refused from its header.
TEST(PngRead, RefusesAnInterlacedPictureTooLargeToHold) {
  PngSpec spec;
  spec.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  spec.bitDepth = 16;
  spec.interlaced = true;
  spec.samples.assign(4 * 4 * 4, 1000);
  const Bytes small = encodePng(spec);
  // The same picture at its real size must read whole, which ties the refusal below to the patched
  // size alone.
  ASSERT_TRUE(readPng(small).complete);
  // RGBA at 16 bits takes 8 bytes a pixel: 12000 * 12000 * 8 = 1,152,000,000 bytes, above the
  // limit of 1,073,741,824 and shown as 1098 MB after rounding down.
  const ReadResult r = readPng(withSize(small, 12000, 12000));
  EXPECT_EQ(r.headerFailure, (ReadFailure{"Interlaced PNG picture is too large to decode (1098 MB).",
                                          "Save it without interlacing to convert it."}));
}
#endif

TEST(PngRead, RefusesAnIndexedPictureWithoutPalette) {
  Bytes png = sampleIndexed();
  const Chunk plte = chunk(png, "PLTE");
  // A whole chunk is its data plus 12 bytes: length, type and CRC. Removing less would leave the
  // chunks after it out of step.
  png.erase(png.begin() + static_cast<std::ptrdiff_t>(plte.offset),
            png.begin() + static_cast<std::ptrdiff_t>(plte.offset + 12 + plte.length));
  const ReadResult r = readPng(png);
  ASSERT_EQ(r.headerFailure.size(), 2u);
  EXPECT_EQ(r.headerFailure[0], "File is not a valid PNG picture.");
}

// A source whose reads fail once past a given offset, as a failing disk does.
class FailingSource : public ByteSource {
 public:
  FailingSource(Bytes bytes, uint64_t failFrom) : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override {
    // A read that ends exactly at failFrom_ still succeeds; one that would pass it fails entirely
    // and fills nothing. size() keeps reporting the full length, so the file does not look
    // truncated.
    if (offset + buf.size() > failFrom_) throw ReadError("Input/output error");
    return bytes_.readAt(offset, buf);
  }

 private:
  MemorySource bytes_;
  uint64_t failFrom_;
};

TEST(PngRead, ReportsAFailingInput) {
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  const Bytes png = sampleIndexed();
  {
    // The reader's first read asks for 24 bytes, past the limit of 20, so the exception is turned
    // into a message before libpng is involved.
    FailingSource in(png, 20);
    PictureSize size;
    EXPECT_EQ(makePngReader()->readHeader(in, size),
              ReadFailure{"Could not read the file: Input/output error."});
  }
  {
    // Far enough into the pixel data for the header and palette steps to succeed. The sample file
    // must reach beyond this point, or no read would fail.
    FailingSource in(png, chunk(png, "IDAT").offset + 100);
    std::unique_ptr<PictureReader> reader = makePngReader();
    PictureSize size;
    Palette palette;
    ASSERT_TRUE(reader->readHeader(in, size).empty());
    ASSERT_TRUE(reader->readPalette(in, palette).empty());
    MemorySink out;
    // The exception is caught inside libpng's read callback, kept while libpng is left by longjmp,
    // and thrown again afterwards. Its type must survive, so that a failing disk is not taken for
    // a damaged picture.
    EXPECT_THROW(reader->readPixels(in, size, out, spinner), ReadError);
  }
  console.finish();
}

class PngRgbaRead : public testing::TestWithParam<RgbaCase> {};

TEST_P(PngRgbaRead, EveryKindBecomesItsExactRgba) {
  const PngSpec spec = rgbaSpec(GetParam());
  PictureSize size;
  // Compared byte for byte with no tolerance, since nothing is quantised here and alpha is kept
  // instead of being flattened onto black.
  EXPECT_EQ(readPngRgba(encodePng(spec), &size), expectedRgba(spec));
  EXPECT_EQ(size.width, 7);
  EXPECT_EQ(size.height, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngRgbaRead,
    testing::Values(RgbaCase{"Indexed1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                    RgbaCase{"Indexed4Trns", PNG_COLOR_TYPE_PALETTE, 4, true, false},
                    RgbaCase{"Indexed8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
                    RgbaCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                    RgbaCase{"Grey2Key", PNG_COLOR_TYPE_GRAY, 2, true, false},
                    RgbaCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, true},
                    RgbaCase{"Grey16Key", PNG_COLOR_TYPE_GRAY, 16, true, false},
                    RgbaCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                    RgbaCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                    RgbaCase{"Rgb8Key", PNG_COLOR_TYPE_RGB, 8, true, false},
                    RgbaCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, true},
                    RgbaCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                    RgbaCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}),
    [](const testing::TestParamInfo<RgbaCase>& info) { return std::string(info.param.name); });

TEST(PngRgbaRead, DamagedFilesNeverGiveAWholePicture) {
  const Bytes whole = encodePng(rgbaSpec({"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}));
  const size_t full = 7 * 5 * 4;
  ASSERT_EQ(readPngRgba(whole).size(), full);
  // The RGBA reader reports damage only by giving fewer bytes than the 140 of a whole picture.
  // With the end missing or its CRC wrong, the rows themselves decode, and the shortfall comes
  // from holding back the last one.
  for (const Bytes& bad : {cutInData(whole), cutBeforeEnd(whole), badIdatCrc(whole), badIendCrc(whole)}) {
    EXPECT_LT(readPngRgba(bad).size(), full);
  }
}

}  // namespace
}  // namespace m8
