/*
 * Tests the PNG readers and writers on files built in memory. A PngSpec is encoded by libpng
 * through encodePng, helpers then damage or patch the bytes, and readPng or readPngRgba runs the
 * matching reader step by step, stopping at the first reported failure. Expected colours are
 * computed from the spec's samples, not taken from the reader. Files from the indexed writer are
 * decoded with plain libpng first, so that a mistake shared by writer and reader cannot hide. The
 * tests that quantise true colour are compiled only with M8TOOL_HAVE_IMAGEQUANT; without it one
 * test checks the refusal instead.
 */
#include "formats/png.h"

#include <png.h>
#include <zlib.h>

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

#include "texture/m8_header.h"
#include "palette/palette.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace fixture;

// ------------------------------------------------------------ PNG files for the tests

// A picture to encode with libpng: `samples` holds width × height × channels
// values (indices for indexed pictures), at the picture's bit depth.
struct PngSpec {
  uint32_t width = 4;
  uint32_t height = 4;
  int colourType = PNG_COLOR_TYPE_PALETTE;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  // May be shorter than the palette; the entries past its end then count as opaque.
  std::vector<uint8_t> paletteAlpha;  // tRNS of an indexed picture
  bool colourKey = false;             // tRNS of a grey or RGB picture
  png_color_16 key{};
  std::vector<uint16_t> samples;
};

// Samples per pixel, not bytes. An indexed picture falls to the default, since it stores one index
// per pixel.
int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// Write callback for libpng: the pointer given to png_set_write_fn comes back through
// png_get_io_ptr and must be a Bytes that outlives the encoding.
void collect(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Has to exist although it does nothing: with a null flush function libpng falls back to its own,
// which treats the io pointer as a FILE.
void noFlush(png_structp) {}

// Packed rows of the picture, as the file stores them.
std::vector<Bytes> packedRows(const PngSpec& spec) {
  const int channels = channelsOf(spec.colourType);
  const size_t perRow = size_t{spec.width} * channels;
  std::vector<Bytes> rows(spec.height);
  for (uint32_t y = 0; y < spec.height; ++y) {
    Bytes& row = rows[y];
    // Rounds the row up to whole bytes: 18 samples of 1 bit give (18 + 7) / 8 = 3 bytes. The bytes
    // start at zero because the branch for small depths only ORs bits in.
    row.assign((perRow * spec.bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < perRow; ++i) {
      const uint16_t v = spec.samples[y * perRow + i];
      if (spec.bitDepth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (spec.bitDepth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * spec.bitDepth;
        // Small samples fill a byte from its high end. At 4 bits, sample 0 is shifted by 8 - 4 - 0
        // = 4 and sample 1 by 8 - 4 - 4 = 0, so the left pixel lands in the high half.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - spec.bitDepth - bit % 8));
      }
    }
  }
  return rows;
}

// Gives an empty file and a recorded test failure if libpng reports an error, so a caller sees a
// broken picture and not a crash.
Bytes encodePng(const PngSpec& spec) {
  std::vector<Bytes> rows = packedRows(spec);
  std::vector<png_bytep> pointers;
  // These pointers look into `rows`, which must stay unchanged until png_write_image has run.
  for (Bytes& r : rows) pointers.push_back(r.data());
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The vectors are constructed before this point, so
  // the jump does not skip over their construction and they are released by the normal return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "the test picture could not be encoded";
    return {};
  }
  png_set_write_fn(png, &out, collect, noFlush);
  png_set_check_for_invalid_index(png, 0);  // some tests want indices beyond the palette
  // IHDR comes before the palette because png_set_PLTE checks the entry count against the colour
  // type and bit depth set here.
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  }
  // A colour key goes in through the last argument; the alpha list above is the form for indexed
  // pictures. The two are the same tRNS chunk, so a spec uses one or the other.
  if (spec.colourKey) png_set_tRNS(png, info, nullptr, 0, &spec.key);
  png_write_info(png, info);
  // Runs the seven Adam7 passes by itself when the picture is interlaced, which is why it gets the
  // complete set of rows at once.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<png_color> somePalette(int n) {
  std::vector<png_color> p(n);
  for (int k = 0; k < n; ++k) {
    // The values wrap at 256. Since 37 is odd, red differs between any two of up to 256 entries,
    // so a swapped entry cannot go unnoticed: entry 7 gets 7 * 37 + 11 = 270, stored as 14.
    p[k] = png_color{static_cast<uint8_t>(k * 37 + 11), static_cast<uint8_t>(255 - k * 5),
                     static_cast<uint8_t>(k * 91 + 3)};
  }
  return p;
}

// An indexed picture whose neighbouring pixels differ.
PngSpec indexedSpec(uint32_t w, uint32_t h, int bitDepth, int paletteSize) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.bitDepth = bitDepth;
  s.palette = somePalette(paletteSize);
  for (uint32_t y = 0; y < h; ++y) {
    // Neither 7 nor 3 is a multiple of a palette size used here, so a step right or down changes
    // the index. With two colours both steps are odd and the result is a checkerboard.
    for (uint32_t x = 0; x < w; ++x) s.samples.push_back(static_cast<uint16_t>((x * 7 + y * 3) % paletteSize));
  }
  return s;
}

// The chunks of a PNG file.
struct Chunk {
  size_t offset;  // of its length field
  uint32_t length;
  std::string type;
};

// Walks the file by its length fields and checks no CRC, so it also works on files with a wrong
// one. A tail of fewer than 12 bytes ends the walk.
std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  // The signature takes the first 8 bytes. A chunk is at least 12 bytes: 4 of length, 4 of type
  // and 4 of CRC around its data.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    chunks.push_back({at, length, std::string(png.begin() + at + 4, png.begin() + at + 8)});
    at += 12 + length;
  }
  return chunks;
}

// Finds the first chunk of the type, which matters for IDAT, as a picture may have several. If
// there is none, the test is marked as failed and the result points at offset 0 with length 0.
Chunk chunk(const Bytes& png, const std::string& type) {
  for (const Chunk& c : chunksOf(png)) {
    if (c.type == type) return c;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return {0, 0, ""};
}

// A chunk with a correct CRC, put in front of the first chunk of type `before`.
Bytes withChunk(const Bytes& png, const std::string& before, const std::string& type, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  // Room for length, type and data; the four CRC bytes are appended once the rest is in place.
  Bytes piece(8 + data.size());
  for (int i = 0; i < 4; ++i) {
    piece[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    piece[4 + i] = static_cast<uint8_t>(type.at(i));
  }
  std::copy(data.begin(), data.end(), piece.begin() + 8);
  // A chunk's CRC covers the type and the data but not the length, hence the start at byte 4 and
  // the size less 4.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, piece.data() + 4, static_cast<uInt>(piece.size() - 4)));
  for (int s = 24; s >= 0; s -= 8) piece.push_back(static_cast<uint8_t>(crc >> s));
  Bytes out = png;
  // The offset is looked up in the file before the insertion, and the chunks behind it move back
  // by the size of the piece.
  const size_t at = chunk(png, before).offset;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
  return out;
}

// ------------------------------------------------------------ reading

struct ReadResult {
  // An empty failure means that the step passed. Test this one first: if the header failed, the
  // palette step never ran and its failure is empty too.
  ReadFailure headerFailure;
  ReadFailure paletteFailure;
  PictureSize size;
  Palette palette{};
  Bytes pixels;
  std::vector<std::string> details;
  bool complete = false;  // exactly width × height bytes came out
};

// Runs the reader as a conversion would: header, palette, then pixels, on one reader object. A
// failure in the first two steps returns at once, which leaves `pixels` empty and `complete`
// false.
ReadResult readPng(const Bytes& file) {
  ReadResult r;
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  std::unique_ptr<PictureReader> reader = makePngReader();
  MemorySource in(file);
  r.headerFailure = reader->readHeader(in, r.size);
  if (!r.headerFailure.empty()) return r;
  r.paletteFailure = reader->readPalette(in, r.palette);
  if (!r.paletteFailure.empty()) return r;
  MemorySink out;
  // Nothing is taken from the call itself; whether decoding succeeded is judged below by the
  // number of bytes that reached the sink.
  reader->readPixels(in, r.size, out, spinner);
  r.pixels = out.bytes();
  // Both sides are widened before multiplying, so the product is not computed in 32 bits.
  r.complete = r.pixels.size() == size_t(r.size.width) * size_t(r.size.height);
  r.details = reader->details();
  console.finish();
  return r;
}

// Looks for a part of a line, so that a test can name the words it cares about without fixing the
// whole message.
bool detailsHold(const std::vector<std::string>& details, const std::string& part) {
  for (const std::string& d : details) {
    if (d.find(part) != std::string::npos) return true;
  }
  return false;
}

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
  // Makes each entry fully transparent. The checks below still expect the original colours, so the
  // reader must ignore this alpha and only mention it in the details.
  if (c.withAlpha) spec.paletteAlpha.assign(c.paletteSize, 0);
  const ReadResult r = readPng(encodePng(spec));
  // The text after << is evaluated only when the check fails, and then there is a first line to
  // show.
  ASSERT_TRUE(r.headerFailure.empty()) << r.headerFailure[0];
  ASSERT_TRUE(r.paletteFailure.empty()) << r.paletteFailure[0];
  EXPECT_EQ(r.size.width, int32_t(c.width));
  EXPECT_EQ(r.size.height, int32_t(c.height));
  // All 256 entries are compared, not just those in the file: entries past the file's palette must
  // come out black.
  for (int k = 0; k < 256; ++k) {
    const png_color want = k < c.paletteSize ? spec.palette[k] : png_color{0, 0, 0};
    ASSERT_EQ(r.palette[3 * k], want.red) << "entry " << k;
    ASSERT_EQ(r.palette[3 * k + 1], want.green) << "entry " << k;
    ASSERT_EQ(r.palette[3 * k + 2], want.blue) << "entry " << k;
  }
  ASSERT_TRUE(r.complete);
  // Narrowing to bytes loses nothing, as the samples are indices below 256.
  const Bytes want(spec.samples.begin(), spec.samples.end());
  EXPECT_EQ(r.pixels, want);
  EXPECT_TRUE(detailsHold(r.details, "Indexed " + std::to_string(c.bitDepth)));
  // The note about padding must appear for a short palette and must be absent for a full one.
  EXPECT_EQ(detailsHold(r.details, "padded with black"), c.paletteSize < 256);
  EXPECT_EQ(detailsHold(r.details, "tRNS"), c.withAlpha);
  EXPECT_EQ(detailsHold(r.details, "Interlaced"), c.interlaced);
}

// The widths at 1 and 2 bits end a row inside a byte: 18 pixels use 18 bits of 3 bytes, and 10
// pixels use 20 bits of 3. Leftover bits must not turn into pixels.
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

TEST(PngRead, KeepsIndicesBeyondThePalette) {
  PngSpec spec = indexedSpec(8, 2, 8, 16);
  // Sample 5 lies in the first row. The palette has 16 entries, so index 200 is stored as it is
  // and refers to an entry that the reader filled with black.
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
  const char* name;
  int colourType;
  int bitDepth;
  bool interlaced;
  bool colourKey;
  // Part of a line expected among the reader's details.
  const char* detail;
};

// Colour of pixel (x, y) as samples of the picture's channels.
std::vector<uint16_t> samplesAt(const ColourCase& c, uint32_t x, uint32_t y) {
  // The highest sample at this depth: 1 for 1 bit, 255 for 8 bits, 65535 for 16 bits.
  const uint16_t top = static_cast<uint16_t>((1u << c.bitDepth) - 1);
  // One of six steps, which alone decides the colour and the alpha; the picture therefore holds at
  // most six colours.
  const unsigned k = (x / 2 + y) % 6;
  // Splits the range into fifths: at 8 bits step 1 is 51 and step 5 is 255. At 1 bit the division
  // gives 0 for steps 0 to 4 and 1 for step 5, so only two greys remain.
  auto level = [&](unsigned step) { return static_cast<uint16_t>(top * step / 5); };
  switch (c.colourType) {
    case PNG_COLOR_TYPE_GRAY: return {level(k)};
    // Alpha is five, four or three fifths of the range, never zero, so no colour is lost
    // completely when it is laid over black.
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {level(k), level(5 - k % 3)};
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
  // Matches the key that the test sets. For RGB this is step 0, the colour (0, top, 0), which
  // turns from green to black. For grey the key is black already, so only the details show that it
  // was seen.
  if (c.colourKey && s[0] == 0 && (grey || (s[1] == top && s[2] == 0))) alpha = 0;
  std::array<double, 3> rgb{};
  // Over black the background adds nothing, so flattening is a multiplication by alpha. At RGBA 8
  // bits, step 1 has red 51 and alpha 204 / 255 = 0.8, which gives 40.8.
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
  if (c.colourKey) {
    spec.colourKey = true;
    spec.key.gray = 0;  // grey: black is transparent
    spec.key.red = 0;   // RGB: the colour (0, top, 0)
    spec.key.green = static_cast<uint16_t>((1u << c.bitDepth) - 1);
    spec.key.blue = 0;
  }
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      for (uint16_t v : samplesAt(c, x, y)) spec.samples.push_back(v);
    }
  }
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_TRUE(r.headerFailure.empty()) << r.headerFailure[0];
  ASSERT_TRUE(r.paletteFailure.empty()) << r.paletteFailure[0];
  // Must stop the test here if it fails, because the loops below index `pixels` for the full size.
  ASSERT_TRUE(r.complete);
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const std::array<double, 3> want = expectedColour(c, samplesAt(c, x, y));
      const uint8_t index = r.pixels[y * spec.width + x];
      for (int i = 0; i < 3; ++i) {
        // The palette holds whole numbers while the expected value may be a fraction such as 40.8,
        // so a channel may be off by about one step. The order of the palette is free; only the
        // colour behind the index counts.
        ASSERT_NEAR(r.palette[3 * index + i], want[i], 1.01) << "pixel " << x << "," << y << " channel " << i;
      }
    }
  }
  EXPECT_TRUE(detailsHold(r.details, c.detail)) << (r.details.empty() ? "" : r.details[0]);
  // The alpha bit is set in the colour types for grey with alpha and for RGBA; a colour key makes
  // the other types transparent too.
  const bool transparent = (c.colourType & PNG_COLOR_MASK_ALPHA) || c.colourKey;
  EXPECT_EQ(detailsHold(r.details, "flattened onto black"), transparent);
}

// Where the number of colours is part of the text, it follows from samplesAt: six steps give 6
// colours at 8 bits, and 1-bit grey can show only 2. The interlaced cases expect the same pixels
// as the plain ones.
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
  PngSpec spec;
  spec.width = 8192;
  spec.height = 300;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      // Red climbs from 0 to 255 across the width and green does so down the height, which gives
      // far more than 256 colours.
      spec.samples.push_back(static_cast<uint16_t>(x * 255 / (spec.width - 1)));
      spec.samples.push_back(static_cast<uint16_t>(y * 255 / (spec.height - 1)));
      // Blue has just two levels, split at the middle row, so the checks at the end can tell the
      // upper half from the lower.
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
  // Turns the sum into the mean difference per channel. The leading 3.0 makes the whole product a
  // double.
  error /= 3.0 * spec.width * spec.height;
  EXPECT_LT(error, 4.0);
  // Both halves of the picture, which differ in blue, keep their own colours.
  EXPECT_LT(r.palette[3 * r.pixels[0] + 2], 100);
  // The first pixel of the last row. The limits 100 and 140 lie on either side of 120, the middle
  // between the blues 40 and 200, so a palette that averaged the two halves would fail.
  EXPECT_GT(r.palette[3 * r.pixels[size_t{299} * spec.width] + 2], 140);
}

#else

TEST(PngRead, RefusesTrueColourWithoutAQuantiser) {
  PngSpec spec;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  // The default 4 by 4 picture with three samples per pixel.
  spec.samples.assign(4 * 4 * 3, 9);
  const ReadResult r = readPng(encodePng(spec));
  ASSERT_EQ(r.headerFailure.size(), 2u);
  EXPECT_EQ(r.headerFailure[0], "File is not an indexed PNG picture (RGB 8 bits).");
}

#endif

// ------------------------------------------------------------ damaged files

Bytes sampleIndexed() { return encodePng(indexedSpec(40, 30, 8, 256)); }

Bytes sampleTrueColour() {
  PngSpec spec;
  spec.width = 40;
  spec.height = 30;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  // Since 7 is odd, the samples run through all 256 values before they repeat.
  for (uint32_t i = 0; i < spec.width * spec.height * 3; ++i) spec.samples.push_back(static_cast<uint16_t>(i * 7 % 256));
  return encodePng(spec);
}

// Changes the first CRC byte, which follows 8 bytes of length and type and the data. An XOR with a
// value other than zero always alters the byte, so the CRC is sure to be wrong.
Bytes flipCrc(Bytes png, const std::string& type) {
  const Chunk c = chunk(png, type);
  png[c.offset + 8 + c.length] ^= 0x5a;
  return png;
}

// Only ever shortens: the minimum keeps resize from padding a file that is shorter than `length`.
Bytes cut(Bytes png, size_t length) {
  png.resize(std::min(length, png.size()));
  return png;
}

Bytes withText(const Bytes& png, const std::string& before) {
  // A tEXt chunk holds a keyword, a zero byte and the text. The zero is added as a character of
  // its own because a C string would end there.
  const std::string text = std::string("Comment") + '\0' + "made for the test";
  return withChunk(png, before, "tEXt", Bytes(text.begin(), text.end()));
}

struct DamageCase {
  const char* name;
  Bytes (*make)(const Bytes&);
};

Bytes badIhdrCrc(const Bytes& p) { return flipCrc(p, "IHDR"); }
Bytes badIdatCrc(const Bytes& p) { return flipCrc(p, "IDAT"); }
Bytes badIendCrc(const Bytes& p) { return flipCrc(p, "IEND"); }
// In front of IDAT the bad chunk is met while the header is read; in front of IEND, as in the next
// helper, it comes after the picture data.
Bytes badTextCrcBeforeData(const Bytes& p) { return flipCrc(withText(p, "IDAT"), "tEXt"); }
Bytes badTextCrcAfterData(const Bytes& p) { return flipCrc(withText(p, "IEND"), "tEXt"); }
// Leaves 5 of the 8 signature bytes.
Bytes cutInSignature(const Bytes& p) { return cut(p, 5); }
// Ends after the width: 8 bytes of signature, 8 of length and type, and 4 of the 13 data bytes.
Bytes cutInIhdr(const Bytes& p) { return cut(p, 20); }
Bytes cutBeforeData(const Bytes& p) { return cut(p, chunk(p, "IDAT").offset); }
Bytes cutInData(const Bytes& p) { return cut(p, chunk(p, "IDAT").offset + 8 + chunk(p, "IDAT").length / 2); }
// Takes off IEND and the last two bytes of the CRC in front of it, so the compressed data itself
// is still there.
Bytes cutInDataCrc(const Bytes& p) { return cut(p, chunk(p, "IEND").offset - 2); }
// The pixels are intact here and only the end chunk is missing, yet the reader must not accept the
// picture.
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
  // Without a quantiser the reader refuses true colour even when the file is good, so only the
  // indexed sample can be used.
  if (PngCanQuantise()) samples.push_back(sampleTrueColour());
  for (const Bytes& good : samples) {
    // Shows that the undamaged file reads completely, so that a failure below is due to the
    // damage.
    ASSERT_TRUE(readPng(good).complete);
    const ReadResult r = readPng(GetParam().make(good));
    // At least one step must have gone wrong. Damage found only in the pixel step leaves both
    // failures empty and shows as an incomplete picture.
    EXPECT_FALSE(r.headerFailure.empty() == true && r.paletteFailure.empty() && r.complete);
    for (const ReadFailure& f : {r.headerFailure, r.paletteFailure}) {
      if (f.empty()) continue;
      EXPECT_LE(f.size(), 2u);
      // The first line is one of three fixed sentences; a second line, if there is one, may give
      // the reason.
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
  // The damaged text chunk stands in front of the data, so it already fails the header step and
  // libpng's reason names that chunk.
  EXPECT_EQ(readPng(flipCrc(withText(sampleIndexed(), "IDAT"), "tEXt")).headerFailure,
            (ReadFailure{"File is not a valid PNG picture.", "tEXt: CRC error."}));
  const Bytes png = sampleIndexed();
  EXPECT_EQ(readPng(cut(png, chunk(png, "IDAT").offset)).headerFailure,
            (ReadFailure{"File is not a valid PNG picture.", "The file ends too early."}));
#if M8TOOL_HAVE_IMAGEQUANT
  // For true colour the same kind of damage shows up in the palette step, because the palette has
  // to be made from the decoded pixels.
  EXPECT_EQ(readPng(flipCrc(sampleTrueColour(), "IDAT")).paletteFailure,
            (ReadFailure{"Could not decode PNG. PNG file may be wrong.", "IDAT: CRC error."}));
#endif
}

TEST(PngRead, RefusesWhatIsNotAPng) {
  // Long enough that the refusal comes from the content and not from a file that ends too early.
  const std::string text = "BM not a picture at all, but long enough to hold a header";
  const ReadResult r = readPng(Bytes(text.begin(), text.end()));
  EXPECT_EQ(r.headerFailure, ReadFailure{"File is not a PNG picture."});
}

// IHDR with a correct CRC, for sizes libpng itself would take.
Bytes withSize(Bytes png, uint32_t w, uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    // The width starts at byte 16, behind 8 bytes of signature and 8 of length and type, and the
    // height follows at 20.
    png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  // Covers the 4 type bytes and the 13 data bytes from offset 12; the CRC itself follows at 12 +
  // 17 = 29. Without the new value libpng would stop at the CRC and never look at the size.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(PngRead, RefusesHugeSizesBeforeDecoding) {
  const ReadResult huge = readPng(withSize(sampleIndexed(), 100000, 100000));
  EXPECT_EQ(huge.headerFailure, (ReadFailure{"PNG picture is too large (100000x100000).",
                                            "A MipMap holds at most 32766x32766 pixels."}));
  // Only the height is over the limit of 32766, so each side has to be checked and not just the
  // area. This test is also built without the quantiser, where the size must be refused before the
  // colour type.
  const ReadResult tall = readPng(withSize(sampleTrueColour(), 64, 32768));
  ASSERT_EQ(tall.headerFailure.size(), 2u);
  EXPECT_EQ(tall.headerFailure[0], "PNG picture is too large (64x32768).");
  // A zero width never reaches the size limit; libpng rejects it as an invalid IHDR.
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
  // The same kind of picture reads well when it is small, so the refusal below is due to the size
  // alone.
  ASSERT_TRUE(readPng(small).complete);
  // Both sides are within the 32766 limit, but 12000 * 12000 pixels of 8 bytes are 1,152,000,000
  // bytes, which is 1098 MB when divided by 1024 twice and rounded down.
  const ReadResult r = readPng(withSize(small, 12000, 12000));
  EXPECT_EQ(r.headerFailure, (ReadFailure{"Interlaced PNG picture is too large to decode (1098 MB).",
                                          "Save it without interlacing to convert it."}));
}
#endif

TEST(PngRead, RefusesAnIndexedPictureWithoutPalette) {
  Bytes png = sampleIndexed();
  const Chunk plte = chunk(png, "PLTE");
  // Removes the whole chunk, its 12 bytes of framing included: 780 bytes for 256 colours. The
  // other chunks stay valid because each CRC covers only its own chunk.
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
    // A read may end exactly at the limit, but one that goes a byte further throws and delivers
    // nothing: with a limit of 20, bytes 0 to 19 can be read.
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
    // A failure in the header step must come back as a message and not as an exception.
    FailingSource in(png, 20);
    PictureSize size;
    EXPECT_EQ(makePngReader()->readHeader(in, size),
              ReadFailure{"Could not read the file: Input/output error."});
  }
  {
    // Fails 100 bytes into the first IDAT chunk. Header and palette of an indexed picture lie in
    // front of that, so the first two steps pass and only the pixel step meets the error.
    FailingSource in(png, chunk(png, "IDAT").offset + 100);
    std::unique_ptr<PictureReader> reader = makePngReader();
    PictureSize size;
    Palette palette;
    ASSERT_TRUE(reader->readHeader(in, size).empty());
    ASSERT_TRUE(reader->readPalette(in, palette).empty());
    MemorySink out;
    // In the pixel step the exception goes through to the caller, unlike in the header step.
    EXPECT_THROW(reader->readPixels(in, size, out, spinner), ReadError);
  }
  console.finish();
}

// ------------------------------------------------------------ writing

// An M8 file in memory whose ratio index 1 holds the given level.
struct M8Fixture {
  M8Header header;
  Bytes file;
  Bytes level;

  M8Fixture(int32_t w, int32_t h) {
    header.version = M8_VERSION_8BIT;
    for (int k = 0; k < 768; ++k) header.palette[k] = static_cast<uint8_t>(k * 13 + k / 3);
    // Level 0 has twice the width and height, so it takes 4 * w * h bytes. For a 16 by 8 level
    // that is 512 bytes, and level 1 starts 512 bytes after the header.
    header.width[0] = 2 * w;
    header.height[0] = 2 * h;
    header.offset[0] = M8_HEADER_SIZE;
    header.width[1] = w;
    header.height[1] = h;
    header.offset[1] = M8_HEADER_SIZE + 4 * w * h;
    // The header is turned into bytes only after its sizes and offsets are set.
    const M8HeaderBytes head = writeM8Header(header);
    file.assign(head.begin(), head.end());
    // Fills level 0 with one value, so that a writer that picks the wrong level or offset produces
    // clearly different pixels.
    file.resize(static_cast<size_t>(header.offset[1]), 0xEE);
    for (int32_t i = 0; i < w * h; ++i) level.push_back(static_cast<uint8_t>((i * 11 + i / w * 5) % 256));
    file.insert(file.end(), level.begin(), level.end());
  }
};

struct Written {
  Bytes png;
  std::string console;
};

// Runs the writer on level 1 of the fixture and finishes the console line as its caller would, so
// a test can compare the complete text.
Written writePng(const M8Fixture& m8, int infoLevel, int paletteConvert, Log& log) {
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  RemapTable remap{};
  MemorySource in(m8.file);
  MemorySink out;
  // The input, output, console, log, spinner and remap table are set up first, as the job is built
  // from them; it works on level 1.
  WriteJob job{m8.header, in, 1, out, infoLevel, paletteConvert, console, log, spinner, remap};
  spinner.place();
  pngWriter().write(job);
  // The caller's last mark, as the extraction prints it.
  if (infoLevel == 0) console.write(kWhite, "■ ");
  console.write(kLightGreen, "Ok");
  // Comes before the text is taken from the sink, so that the finished line is part of the result.
  console.finish();
  return {out.bytes(), sink.text};
}

// The writer's file as libpng reads it, without this program's reader.
struct Decoded {
  uint32_t width = 0, height = 0;
  // The starting values of -1 are no valid PNG values, while 0 would mean grey or not interlaced.
  // A failed decode therefore cannot pass for a real picture.
  int colourType = -1, bitDepth = 0, interlace = -1;
  std::vector<png_color> palette;
  bool transparency = false;
  Bytes pixels;
};

struct MemoryReader {
  const Bytes* bytes;
  size_t pos = 0;
};

void readMemory(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // libpng expects exactly `length` bytes, so a short file is an error. png_error jumps to the
  // setjmp in decodeIndependently and does not return here.
  if (in->pos + length > in->bytes->size()) png_error(png, "short");
  std::copy_n(in->bytes->begin() + static_cast<std::ptrdiff_t>(in->pos), length, data);
  in->pos += length;
}

Decoded decodeIndependently(const Bytes& file) {
  Decoded d;
  MemoryReader in{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the written file";
    return {};
  }
  png_set_read_fn(png, &in, readMemory);
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  d.colourType = png_get_color_type(png, info);
  d.bitDepth = png_get_bit_depth(png, info);
  d.interlace = png_get_interlace_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // The palette pointer belongs to `info`, so the colours are copied before that is destroyed.
  if (png_get_PLTE(png, info, &colours, &count)) d.palette.assign(colours, colours + count);
  d.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // One byte per pixel, with rows read in a single pass. This fits the 8-bit indexed pictures
  // without interlacing that the writer tests expect.
  d.pixels.resize(size_t{d.width} * d.height);
  for (uint32_t y = 0; y < d.height; ++y) png_read_row(png, d.pixels.data() + size_t{y} * d.width, nullptr);
  // Reads on to IEND, so a file without a proper end fails here even though its pixels were fine.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

struct SizeCase {
  int32_t width, height;
};

class PngWrite : public testing::TestWithParam<SizeCase> {};

TEST_P(PngWrite, StoresTheLevelAndPaletteAsAnIndexedPicture) {
  const M8Fixture m8(GetParam().width, GetParam().height);
  Log log(systemClock());
  const Written w = writePng(m8, 1, 0, log);
  const Decoded d = decodeIndependently(w.png);
  EXPECT_EQ(d.width, uint32_t(GetParam().width));
  EXPECT_EQ(d.height, uint32_t(GetParam().height));
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.bitDepth, 8);
  EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
  EXPECT_FALSE(d.transparency);
  // Has to stop the test on a mismatch because the loop indexes 256 entries.
  ASSERT_EQ(d.palette.size(), 256u);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(d.palette[k].red, m8.header.palette[3 * k]);
    EXPECT_EQ(d.palette[k].green, m8.header.palette[3 * k + 1]);
    EXPECT_EQ(d.palette[k].blue, m8.header.palette[3 * k + 2]);
  }
  EXPECT_EQ(d.pixels, m8.level);
  std::vector<std::string> types;
  for (const Chunk& c : chunksOf(w.png)) {
    // libpng may split the picture data over several IDAT chunks, so a run of the same type counts
    // once.
    if (types.empty() || types.back() != c.type) types.push_back(c.type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));

  // And back through this program's reader.
  const ReadResult r = readPng(w.png);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.pixels, m8.level);
  EXPECT_EQ(r.palette, m8.header.palette);
}

// The sizes include a single pixel, an odd width and very flat or narrow levels, as the writer
// must take a level of any shape.
INSTANTIATE_TEST_SUITE_P(Sizes, PngWrite,
                         testing::Values(SizeCase{1, 1}, SizeCase{2, 2}, SizeCase{6, 4}, SizeCase{64, 64},
                                         SizeCase{130, 2}, SizeCase{3, 200}, SizeCase{1024, 16}));

TEST(PngWriteQuake2, WritesTheQuake2PaletteAndRemappedPixels) {
  const M8Fixture m8(32, 16);
  Log log(systemClock());
  // The 2 is the palette conversion; the checks below expect it to replace the palette and to
  // remap the indices to match.
  const Written w = writePng(m8, 1, 2, log);
  const Decoded d = decodeIndependently(w.png);
  const Palette q2 = BuiltinPalette("Q2");
  ASSERT_EQ(d.palette.size(), 256u);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(d.palette[k].red, q2[3 * k]);
    EXPECT_EQ(d.palette[k].green, q2[3 * k + 1]);
    EXPECT_EQ(d.palette[k].blue, q2[3 * k + 2]);
  }
  RemapTable table{};
  // Builds the expected pixels with the program's own remapping, so this test shows that the
  // writer applies the table, not that the table picks good colours.
  BuildRemapTable(m8.header.palette, q2, table, nullptr);
  Bytes want = m8.level;
  RemapPixels(table, want);
  EXPECT_EQ(d.pixels, want);
  // Makes sure that the remapping changed something; otherwise a writer that skipped it would pass
  // the check above.
  EXPECT_NE(d.pixels, m8.level);
}

struct ReportCase {
  int infoLevel;
  // The complete console text, including what writePng prints after the writer.
  const char* text;
};

class PngWriteReport : public testing::TestWithParam<ReportCase> {};

TEST_P(PngWriteReport, ShowsItsStepsAndLogsThem) {
  const M8Fixture m8(16, 8);
  // An array and not a pointer to a literal, because mkstemp writes the final name over the X
  // characters.
  char path[] = "/tmp/m8tool-png-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp also creates and opens the file. Only the name is needed, since the log opens it again
  // by path.
  close(fd);
  Log log(systemClock());
  std::string reason;
  ASSERT_TRUE(log.open(path, &reason)) << reason;
  const Written w = writePng(m8, GetParam().infoLevel, 0, log);
  // Closed before the file is read back, so that its last lines are in it.
  log.close();
  EXPECT_EQ(w.console, GetParam().text);
  std::ifstream file(path, std::ios::binary);
  std::stringstream logged;
  logged << file.rdbuf();
  std::remove(path);
  const std::string text = logged.str();
  const size_t palette = text.find(" -    Writing Picture Palette (PLTE)..\r\n");
  const size_t data = text.find(" -    Writing Picture Data..\r\n");
  // A missing line gives npos, the largest possible position. The order check alone would then
  // accept a log without the data line, so both lines are checked first.
  EXPECT_NE(palette, std::string::npos) << text;
  EXPECT_NE(data, std::string::npos) << text;
  EXPECT_LT(palette, data);
}

// At level 0 the third mark and the Ok come from writePng, so the writer itself shows two marks.
// At levels 1 and 2 the last Ok is also writePng's, which means that the writer leaves its last
// line open.
INSTANTIATE_TEST_SUITE_P(Levels, PngWriteReport,
                         testing::Values(ReportCase{0, "■■■ Ok\n"},
                                         ReportCase{1,
                                                    "Ok\n"
                                                    "├───── Picture Palette...... Ok\n"
                                                    "├───── Picture Data......... Ok\n"},
                                         ReportCase{2,
                                                    "Ok\n"
                                                    "├───── Picture Palette...... RGB/PLTE - Ok\n"
                                                    "├───── Picture Data......... 8BPP/Indexed - Ok\n"}));

// A sink that gives up after a number of bytes, as a full disk does.
class FullSink : public ByteSink {
 public:
  explicit FullSink(uint64_t room) : room_(room) {}
  void write(std::span<const uint8_t> bytes) override {
    // A piece that does not fit is refused whole and not counted, so size() never exceeds the
    // room.
    if (size_ + bytes.size() > room_) throw IoError("No space left on device");
    size_ += bytes.size();
  }
  uint64_t size() const override { return size_; }

 private:
  uint64_t room_;
  uint64_t size_ = 0;
};

TEST(PngWrite, PassesOnAWriteFailureAtEveryStep) {
  const M8Fixture m8(256, 64);
  Log log(systemClock());
  const size_t whole = writePng(m8, 1, 0, log).png.size();
  // The limits fall in different parts of the file. 0 stops the signature and 10 the IHDR chunk;
  // signature and IHDR take 33 bytes and PLTE another 780, so 40 and 500 end inside the palette.
  // The last one cuts into the CRC of IEND.
  for (uint64_t room : {uint64_t{0}, uint64_t{10}, uint64_t{40}, uint64_t{500}, uint64_t{whole / 2}, uint64_t{whole - 3}}) {
    StringSink sink;
    Console console(sink, Console::Mode::kPlain, systemClock());
    Spinner spinner(console);
    RemapTable remap{};
    MemorySource in(m8.file);
    FullSink out(room);
    WriteJob job{m8.header, in, 1, out, 1, 0, console, log, spinner, remap};
    try {
      WritePng(job);
      // Reached only if no exception came. One of another type is not caught here and fails the
      // test as well.
      ADD_FAILURE() << "no failure with room for " << room << " bytes";
    } catch (const IoError& e) {
      // The sink's own message must arrive unchanged through the writer and libpng.
      EXPECT_STREQ(e.what(), "No space left on device");
    }
    console.finish();
  }
}

// ------------------------------------------------------------ RGBA (M32 files)

struct RgbaCase {
  const char* name;
  int colourType;
  int bitDepth;
  bool transparency;  // tRNS: palette alpha or a colour key
  bool interlaced;
};

// A picture of `c`'s kind whose samples run through the whole range.
PngSpec rgbaSpec(const RgbaCase& c) {
  PngSpec s;
  s.width = 7;
  s.height = 5;
  s.colourType = c.colourType;
  s.bitDepth = c.bitDepth;
  s.interlaced = c.interlaced;
  const uint32_t top = (1u << c.bitDepth) - 1;
  if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
    // At 8 bits the palette has 200 entries, short of the full 256; at 1 and 4 bits it has 2 and
    // 16.
    const int n = std::min(1 << c.bitDepth, 200);
    s.palette = somePalette(n);
    if (c.transparency) {
      // Only the first half of the entries gets an alpha, so the rest must come out opaque. The
      // values wrap at 256: entry 7 gets 280 - 256 = 24.
      for (int k = 0; k < n / 2; ++k) s.paletteAlpha.push_back(static_cast<uint8_t>(k * 40));
    }
    // With 200 entries the 35 pixels use indices 0 to 170 in steps of 5, which covers entries with
    // an alpha (below 100) and without.
    for (uint32_t i = 0; i < s.width * s.height; ++i) s.samples.push_back(static_cast<uint16_t>((i * 5) % n));
    return s;
  }
  const int channels = channelsOf(c.colourType);
  for (uint32_t i = 0; i < s.width * s.height * channels; ++i) {
    // The multiplier is odd and the range a power of two, so the samples visit each value before
    // they repeat. At 8 bits they begin 0, 177, 98.
    s.samples.push_back(static_cast<uint16_t>((uint64_t{i} * 2654435761u) % (top + 1)));
  }
  if (c.transparency) {  // the key is the first pixel's colour
    s.colourKey = true;
    s.key.gray = s.samples[0];
    s.key.red = s.samples[0];
    // The remainder keeps the index within the first pixel: with one grey channel it is sample 0
    // again. A grey picture uses only the grey part of the key.
    s.key.green = s.samples[1 % channels];
    s.key.blue = s.samples[2 % channels];
  }
  return s;
}

uint8_t to8(uint32_t v, int depth) {
  // Rounds to the nearest value: a 16-bit sample of 128 becomes 0 and 129 becomes 1.
  if (depth == 16) return static_cast<uint8_t>((v * 255 + 32767) / 65535);
  // No rounding is needed, because 1, 3, 15 and 255 all divide 255: at 2 bits the sample 2 gives
  // 510 / 3 = 170.
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// What the picture is in RGBA 8 bits, from its samples.
Bytes expectedRgba(const PngSpec& s) {
  Bytes out;
  const int channels = channelsOf(s.colourType);
  for (uint32_t i = 0; i < s.width * s.height; ++i) {
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
      const uint16_t k = s.samples[i];
      const png_color c = s.palette[k];
      out.insert(out.end(), {c.red, c.green, c.blue, k < s.paletteAlpha.size() ? s.paletteAlpha[k] : uint8_t{255}});
      continue;
    }
    const uint16_t* v = &s.samples[size_t{i} * channels];
    const bool grey = !(s.colourType & PNG_COLOR_MASK_COLOR);
    const uint16_t r = v[0], g = grey ? v[0] : v[1], b = grey ? v[0] : v[2];
    uint8_t a = 255;
    if (s.colourType & PNG_COLOR_MASK_ALPHA) a = to8(v[channels - 1], s.bitDepth);
    // The key is compared at the picture's own depth. After the reduction to 8 bits different
    // 16-bit samples can look the same: 0 and 100 both become 0, but only one is the key. A match
    // clears alpha and keeps the colour.
    if (s.colourKey && (grey ? r == s.key.gray : (r == s.key.red && g == s.key.green && b == s.key.blue))) a = 0;
    out.insert(out.end(), {to8(r, s.bitDepth), to8(g, s.bitDepth), to8(b, s.bitDepth), a});
  }
  return out;
}

// Gives no bytes if the header fails, and otherwise whatever rows came out, so callers recognise a
// failure by the size. `sizeOut` is written only when the header was read.
Bytes readPngRgba(const Bytes& file, PictureSize* sizeOut = nullptr) {
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  std::unique_ptr<RgbaReader> reader = makePngRgbaReader();
  MemorySource in(file);
  PictureSize size;
  if (!reader->readHeader(in, size).empty()) return {};
  if (sizeOut) *sizeOut = size;
  MemorySink out;
  reader->readRows(in, size, out, &spinner);
  console.finish();
  return out.bytes();
}

class PngRgbaRead : public testing::TestWithParam<RgbaCase> {};

TEST_P(PngRgbaRead, EveryKindBecomesItsExactRgba) {
  const PngSpec spec = rgbaSpec(GetParam());
  PictureSize size;
  // This call also fills `size`, so it has to come before the two checks below.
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
  // A 7 by 5 picture, so a whole one is 140 bytes of RGBA.
  const Bytes whole = encodePng(rgbaSpec({"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}));
  const size_t full = 7 * 5 * 4;
  ASSERT_EQ(readPngRgba(whole).size(), full);
  // Two of these files still hold every pixel and are damaged only at the end chunk. The result
  // must be short for them too, so the last row may not go out before the end of the file is
  // checked.
  for (const Bytes& bad : {cutInData(whole), cutBeforeEnd(whole), badIdatCrc(whole), badIendCrc(whole)}) {
    EXPECT_LT(readPngRgba(bad).size(), full);
  }
}

TEST(PngRgbaWrite, StoresTheLevelExactlyAsColourType6) {
  M32Header h;
  h.width[0] = 9;
  h.height[0] = 4;
  h.offset[0] = 968;
  // The zero bytes put the level at the offset given in `h`, and the writer gets that header
  // through the job.
  Bytes file(968, 0);
  Bytes rgba(9 * 4 * 4);
  // The values wrap at 256 and also run through the alpha bytes, so a writer that drops or
  // multiplies alpha is noticed.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 53 + 7);
  file.insert(file.end(), rgba.begin(), rgba.end());
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  Log log(systemClock());
  MemorySource in(file);
  MemorySink out;
  M32WriteJob job{h, in, 0, out, 2, console, log, spinner};
  WritePngRgba(job);
  console.finish();
  const Bytes png = out.bytes();
  // Signature and IHDR together take 33 bytes, so the two bytes checked next are present.
  ASSERT_GT(png.size(), 33u);
  // The IHDR data starts at byte 16 with 4 bytes each of width and height, which puts the bit
  // depth at 24 and the colour type at 25.
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type: RGBA
  EXPECT_EQ(readPngRgba(png), rgba);
  EXPECT_NE(sink.text.find("RGBA/RGBA"), std::string::npos);

  // The level lacks its last byte, so the writer must throw and not finish a picture with made-up
  // data.
  MemorySource shortIn(Bytes(file.begin(), file.end() - 1));
  MemorySink out2;
  M32WriteJob cut{h, shortIn, 0, out2, 1, console, log, spinner};
  EXPECT_THROW(WritePngRgba(cut), ReadError);
}

}  // namespace
}  // namespace m8
