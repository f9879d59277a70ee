/*
 * Turns a PngSpec into the bytes of a PNG file in memory: packedRows lays out the samples and
 * encodePng hands the rows to libpng. Changed files are made from such bytes by finding a chunk's
 * offset and altering, inserting or cutting there. For the RGBA reader the same spec also goes to
 * expectedRgba, which works out the pixels without decoding, so its result can be set against
 * readPngRgba. readPng and readPngRgba run a whole read over a byte vector. The helpers share no
 * state; a failed encoding or a missing chunk is recorded as a test failure, but the test runs on.
 */
#pragma once
// PNG files for the tests of the PNG reader and writer, made with libpng
// itself, and the damage done to them.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "formats/png_read.h"
#include "formats/test_support.h"

namespace m8::pngtest {

using Bytes = std::vector<uint8_t>;
using namespace fixture;

// A picture to encode with libpng: `samples` holds width × height × channels
// values (indices for indexed pictures), at the picture's bit depth.
struct PngSpec {
  uint32_t width = 4;
  uint32_t height = 4;
  int colourType = PNG_COLOR_TYPE_PALETTE;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  // May be shorter than the palette; the entries past its end are opaque.
  std::vector<uint8_t> paletteAlpha;  // tRNS of an indexed picture
  bool colourKey = false;             // tRNS of a grey or RGB picture
  // Used only when colourKey is set, and given at the picture's own bit depth, not scaled to 8
  // bits.
  png_color_16 key{};
  std::vector<uint16_t> samples;
};

// Samples per pixel; an indexed picture falls to the default, one index per pixel.
inline int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// The write callback for libpng; the io pointer is the Bytes that encodePng passes to
// png_set_write_fn.
inline void collect(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Given in place of null, for which libpng would install its stdio flush and take the Bytes
// pointer for a FILE*.
inline void noFlush(png_structp) {}

// Packed rows of the picture, as the file stores them.
inline std::vector<Bytes> packedRows(const PngSpec& spec) {
  const int channels = channelsOf(spec.colourType);
  const size_t perRow = size_t{spec.width} * channels;
  std::vector<Bytes> rows(spec.height);
  for (uint32_t y = 0; y < spec.height; ++y) {
    Bytes& row = rows[y];
    // Rounded up to whole bytes: 7 samples of 4 bits are 28 bits, so 4 bytes. The zeros matter
    // below 8 bits, where samples are ORed in and the padding stays 0.
    row.assign((perRow * spec.bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < perRow; ++i) {
      const uint16_t v = spec.samples[y * perRow + i];
      if (spec.bitDepth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (spec.bitDepth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * spec.bitDepth;
        // The leftmost sample takes the high bits: at 2 bits, sample 1 starts at bit 2 and is
        // shifted left by 4. A sample too large for the depth would spill into its left neighbour.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - spec.bitDepth - bit % 8));
      }
    }
  }
  return rows;
}

inline Bytes encodePng(const PngSpec& spec) {
  std::vector<Bytes> rows = packedRows(spec);
  std::vector<png_bytep> pointers;
  // The pointers reach into `rows`, which must stay unchanged until the image is written.
  for (Bytes& r : rows) pointers.push_back(r.data());
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The vectors are built before this point, so the
  // jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "the test picture could not be encoded";
    return {};
  }
  png_set_write_fn(png, &out, collect, noFlush);
  png_set_check_for_invalid_index(png, 0);  // some tests want indices beyond the palette
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  }
  if (spec.colourKey) png_set_tRNS(png, info, nullptr, 0, &spec.key);
  png_write_info(png, info);
  // Takes full rows for interlaced pictures too, as libpng runs the Adam7 passes itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The casts wrap modulo 256. Since 37 is odd, up to 256 entries all differ in red; entry 1 is (48,
// 250, 94).
inline std::vector<png_color> somePalette(int n) {
  std::vector<png_color> p(n);
  for (int k = 0; k < n; ++k) {
    p[k] = png_color{static_cast<uint8_t>(k * 37 + 11), static_cast<uint8_t>(255 - k * 5),
                     static_cast<uint8_t>(k * 91 + 3)};
  }
  return p;
}

// An indexed picture whose neighbouring pixels differ.
inline PngSpec indexedSpec(uint32_t w, uint32_t h, int bitDepth, int paletteSize) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.bitDepth = bitDepth;
  s.palette = somePalette(paletteSize);
  for (uint32_t y = 0; y < h; ++y) {
    // With 16 entries the first row begins 0, 7, 14, 5. Neighbours differ unless the palette has
    // 1, 3 or 7 entries.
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

inline std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  // Starts after the 8-byte signature. The 12 bytes are length, type and CRC, so an IHDR of 13
  // data bytes at 8 puts the next chunk at 33. A last chunk whose data is cut short is still
  // listed.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    chunks.push_back({at, length, std::string(png.begin() + at + 4, png.begin() + at + 8)});
    at += 12 + length;
  }
  return chunks;
}

// Gives the first chunk of that type. Without one, the caller goes on with offset 0, so withChunk
// would insert ahead of the signature.
inline Chunk chunk(const Bytes& png, const std::string& type) {
  for (const Chunk& c : chunksOf(png)) {
    if (c.type == type) return c;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return {0, 0, ""};
}

// A chunk with a correct CRC, put in front of the first chunk of type `before`.
inline Bytes withChunk(const Bytes& png, const std::string& before, const std::string& type, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes piece(8 + data.size());
  for (int i = 0; i < 4; ++i) {
    piece[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    // Needs a type of at least four characters, as at() throws on a shorter one.
    piece[4 + i] = static_cast<uint8_t>(type.at(i));
  }
  std::copy(data.begin(), data.end(), piece.begin() + 8);
  // The CRC covers type and data but not the length, hence the skip of 4.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, piece.data() + 4, static_cast<uInt>(piece.size() - 4)));
  for (int s = 24; s >= 0; s -= 8) piece.push_back(static_cast<uint8_t>(crc >> s));
  Bytes out = png;
  const size_t at = chunk(png, before).offset;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
  return out;
}

// Damaged files.

inline Bytes sampleIndexed() { return encodePng(indexedSpec(40, 30, 8, 256)); }

inline Bytes sampleTrueColour() {
  PngSpec spec;
  spec.width = 40;
  spec.height = 30;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  for (uint32_t i = 0; i < spec.width * spec.height * 3; ++i) spec.samples.push_back(static_cast<uint16_t>(i * 7 % 256));
  return encodePng(spec);
}

inline Bytes flipCrc(Bytes png, const std::string& type) {
  const Chunk c = chunk(png, type);
  // The first CRC byte, just past the data; XOR with a non-zero value always changes it, while
  // length and data stay intact.
  png[c.offset + 8 + c.length] ^= 0x5a;
  return png;
}

inline Bytes cut(Bytes png, size_t length) {
  // The minimum keeps resize from padding a short file with zeros.
  png.resize(std::min(length, png.size()));
  return png;
}

inline Bytes withText(const Bytes& png, const std::string& before) {
  // A zero byte parts keyword and text in tEXt; it is added as a char because a literal would end
  // there.
  const std::string text = std::string("Comment") + '\0' + "made for the test";
  return withChunk(png, before, "tEXt", Bytes(text.begin(), text.end()));
}

// Pictures for the RGBA reader (M32 files).

struct RgbaCase {
  const char* name;
  int colourType;
  int bitDepth;
  bool transparency;  // tRNS: palette alpha or a colour key
  bool interlaced;
};

// A picture of `c`'s kind whose samples run through the whole range.
inline PngSpec rgbaSpec(const RgbaCase& c) {
  PngSpec s;
  // Seven pixels make single-channel rows end inside a byte at depths 1, 2 and 4.
  s.width = 7;
  s.height = 5;
  s.colourType = c.colourType;
  s.bitDepth = c.bitDepth;
  s.interlaced = c.interlaced;
  const uint32_t top = (1u << c.bitDepth) - 1;
  if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
    const int n = std::min(1 << c.bitDepth, 200);
    s.palette = somePalette(n);
    if (c.transparency) {
      // Only the first half of the palette gets an alpha value, so both listed and unlisted
      // entries occur.
      for (int k = 0; k < n / 2; ++k) s.paletteAlpha.push_back(static_cast<uint8_t>(k * 40));
    }
    for (uint32_t i = 0; i < s.width * s.height; ++i) s.samples.push_back(static_cast<uint16_t>((i * 5) % n));
    return s;
  }
  const int channels = channelsOf(c.colourType);
  for (uint32_t i = 0; i < s.width * s.height * channels; ++i) {
    // The multiplier is odd, so samples repeat only after top + 1 of them; at 8 bits they begin 0,
    // 177, 98.
    s.samples.push_back(static_cast<uint16_t>((uint64_t{i} * 2654435761u) % (top + 1)));
  }
  if (c.transparency) {  // the key is the first pixel's colour
    s.colourKey = true;
    s.key.gray = s.samples[0];
    s.key.red = s.samples[0];
    // The remainder keeps grey pictures, with one channel, on sample 0.
    s.key.green = s.samples[1 % channels];
    s.key.blue = s.samples[2 % channels];
  }
  return s;
}

inline uint8_t to8(uint32_t v, int depth) {
  // Rounds to nearest: 128 gives 0 and 129 gives 1.
  if (depth == 16) return static_cast<uint8_t>((v * 255 + 32767) / 65535);
  // Exact without rounding, since 1, 3, 15 and 255 all divide 255; 9 at 4 bits gives 153.
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// What the picture is in RGBA 8 bits, from its samples.
inline Bytes expectedRgba(const PngSpec& s) {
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
    // Compared before scaling, as different 16-bit values can share one 8-bit value: with key 0, a
    // sample of 128 also becomes 0 but stays opaque.
    if (s.colourKey && (grey ? r == s.key.gray : (r == s.key.red && g == s.key.green && b == s.key.blue))) a = 0;
    out.insert(out.end(), {to8(r, s.bitDepth), to8(g, s.bitDepth), to8(b, s.bitDepth), a});
  }
  return out;
}

// Returns nothing and leaves sizeOut untouched when the header is refused.
inline Bytes readPngRgba(const Bytes& file, PictureSize* sizeOut = nullptr) {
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

// What the M8 reader gave for a file.
struct ReadResult {
  // An empty failure means the step succeeded; after a failure the later steps are not run and
  // their fields keep their initial values.
  ReadFailure headerFailure;
  ReadFailure paletteFailure;
  PictureSize size;
  Palette palette{};
  Bytes pixels;
  std::vector<std::string> details;
  bool complete = false;  // exactly width × height bytes came out
};

// Header, palette and pixels are read in turn from the same source, stopping at the first header
// or palette failure. Trouble in the pixels shows in `complete` and `details`.
inline ReadResult readPng(const Bytes& file) {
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
  reader->readPixels(in, r.size, out, spinner);
  r.pixels = out.bytes();
  r.complete = r.pixels.size() == size_t(r.size.width) * size_t(r.size.height);
  r.details = reader->details();
  console.finish();
  return r;
}

// True if at least one detail contains `part` as a substring; false for an empty list.
inline bool detailsHold(const std::vector<std::string>& details, const std::string& part) {
  for (const std::string& d : details) {
    if (d.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace m8::pngtest
