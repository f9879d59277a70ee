#include "formats/png_read.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>

#include "formats/png_io.h"
#include "formats/quantise.h"

namespace m8 {

using namespace pngio;

namespace {

// Larger sides cannot become a MipMap; libpng refuses them before it
// reserves anything.
constexpr uint32_t kMaxSide = MAX_LEVEL_SIDE;
// An interlaced picture is only whole after its last pass, so it is decoded
// into memory; this is as much as that may take.
constexpr uint64_t kWholePictureLimit = uint64_t{1} << 30;
// Largest chunk libpng may hold.
constexpr png_alloc_size_t kChunkLimit = png_alloc_size_t{8} << 20;

}  // namespace

struct PngReading::State {
  PngIo io;
  png_structp png = nullptr;
  png_infop info = nullptr;

  // What the header said.
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
  bool indexed = false;
  bool rgba8 = false;  // decode every kind as RGBA of 8 bits (for M32 files)
  int passes = 1;
  size_t rowBytes = 0;  // a decoded row: one byte per pixel, or RGBA of 8 or 16 bits

  // Indexed pictures.
  Palette palette{};
  int paletteSize = 0;
  int highestIndex = -1;

  // Quantised pictures.
  std::unique_ptr<Quantiser> quantiser;
  int colours = 0;
  bool quantised = false;
  ByteSink* colourRows = nullptr;  // where the picture's own colours go as well
  // An interlaced picture decoded whole (quantised ones as opaque RGBA 8 bits).
  std::vector<uint8_t> whole;

  void closeDecoder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
  }

  ~State() { closeDecoder(); }
};

PngReading::PngReading() : state(std::make_unique<State>()) {}
PngReading::~PngReading() = default;

namespace {

using State = PngReading::State;

const char* kindName(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return "Grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "Grey+Alpha";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
    case PNG_COLOR_TYPE_PALETTE: return "Indexed";
    default: return "Unknown";
  }
}

// Starts libpng on the file and reads every chunk before the pixel data,
// then sets the transformations that give the rows this program takes:
// one index per byte for indexed pictures, RGBA of 8 or 16 bits otherwise.
bool openDecoder(State& s, ByteSource& in) {
  s.closeDecoder();
  s.io.reset();
  s.io.in = &in;
  s.io.pos = 8;  // the signature has been checked
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.io, onError, onWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    setReason(s.io, "Out of memory");
    return false;
  }
  png_structp png = s.png;
  png_infop info = s.info;
  if (!guarded(png, [&] {
        png_set_read_fn(png, &s.io, readData);
        png_set_sig_bytes(png, 8);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png, kChunkLimit);
        // Only IHDR, PLTE, tRNS, IDAT and IEND matter here: every other chunk
        // (text, profiles, suggested palettes) is checked and passed over,
        // never inflated or kept, so no number of them costs memory.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        // A damaged chunk of any kind means a damaged file.
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_read_info(png, info);
      })) {
    return false;
  }
  s.width = png_get_image_width(png, info);
  s.height = png_get_image_height(png, info);
  s.bitDepth = png_get_bit_depth(png, info);
  s.colourType = png_get_color_type(png, info);
  s.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  s.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  s.indexed = s.colourType == PNG_COLOR_TYPE_PALETTE;

  const bool keepIndices = s.indexed && !s.rgba8;
  if (!guarded(png, [&] {
        if (keepIndices) {
          if (s.bitDepth < 8) png_set_packing(png);
        } else {
          if (s.indexed) png_set_palette_to_rgb(png);
          if (s.rgba8 && s.bitDepth == 16) png_set_scale_16(png);  // rounded to 8 bits
          if (s.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
          if (s.transparency) png_set_tRNS_to_alpha(png);
          if (!(s.colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
          if (!(s.colourType & PNG_COLOR_MASK_ALPHA) && !s.transparency) {
            png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
          }
        }
        s.passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
      })) {
    return false;
  }
  s.rowBytes = png_get_rowbytes(png, info);
  const size_t expected = keepIndices ? size_t{s.width}
                                      : size_t{s.width} * 4 * (png_get_bit_depth(png, info) == 16 ? 2 : 1);
  if (s.rowBytes != expected || (!keepIndices && png_get_channels(png, info) != 4) ||
      (s.rgba8 && png_get_bit_depth(png, info) != 8)) {
    setReason(s.io, "Unexpected row layout after decoding");
    return false;
  }
  return true;
}

// Decodes the next row into `row` (rowBytes long).
bool decodeRow(State& s, uint8_t* row) {
  png_structp png = s.png;
  return guarded(png, [&] { png_read_row(png, row, nullptr); });
}

// Reads the chunks after the pixel data up to IEND, checking their CRCs.
bool finishDecoding(State& s) {
  png_structp png = s.png;
  png_infop info = s.info;
  return guarded(png, [&] { png_read_end(png, info); });
}

// Bytes of compressed picture data in the file (all IDAT chunks).
uint64_t pictureDataBytes(ByteSource& in) {
  const uint64_t size = in.size();
  uint64_t at = 8, total = 0;
  std::array<uint8_t, 8> head{};
  while (at + 8 <= size && readPadded(in, at, head) == head.size()) {
    const uint64_t length = bigEndian32(head.data());
    if (std::memcmp(head.data() + 4, "IDAT", 4) == 0) total += std::min(length, size - at - 8);
    if (std::memcmp(head.data() + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return total;
}

// Bytes of the picture as stored, before compression: every row with its
// filter byte (interlaced pictures store a little more; twice is ample).
uint64_t rawPictureBytes(const State& s) {
  int channels = 1;
  switch (s.colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
  }
  const uint64_t row = (uint64_t{s.width} * channels * s.bitDepth + 7) / 8 + 1;
  return row * s.height * (s.interlaced ? 2 : 1);
}

// Decodes an interlaced picture whole, every pass over every row.
bool decodeWhole(State& s, Spinner* spinner) {
  // Deflate packs at most about 1032 bytes into one: data much shorter than
  // the picture it claims cannot hold it, so no memory is set aside for it.
  if (rawPictureBytes(s) > (pictureDataBytes(*s.io.in) + 1) * 1032 + 4096) {
    setReason(s.io, "The picture data is too short for its size");
    return false;
  }
  s.whole.assign(s.rowBytes * s.height, 0);
  for (int pass = 0; pass < s.passes; ++pass) {
    for (uint32_t y = 0; y < s.height; ++y) {
      if (!decodeRow(s, s.whole.data() + s.rowBytes * y)) return false;
      if (spinner) spinner->turn();
    }
  }
  return finishDecoding(s);
}


std::vector<std::string> decodeFailure(const State& s, const std::string& first) {
  if (s.io.pending) {
    try {
      std::rethrow_exception(s.io.pending);
    } catch (const std::exception& e) {
      return {std::string("Could not read the file: ") + e.what() + "."};
    } catch (...) {
      return {"Could not read the file."};
    }
  }
  return {first, sentence(s.io.reason)};
}

const char* const kBadData = "Could not decode PNG. PNG file may be wrong.";

// A decoded row of RGBA, 8 or 16 bits (big-endian) a channel, as RGBA of
// 8 bits laid over black, so every pixel ends opaque. Works in place: the
// output never overtakes the input.
void flattenRow(uint8_t* row, uint32_t width, int bitDepth) {
  if (bitDepth == 16) {
    constexpr uint64_t kFull = uint64_t{65535} * 65535;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + size_t{8} * x;
      const uint64_t r = uint64_t{p[0]} << 8 | p[1], g = uint64_t{p[2]} << 8 | p[3];
      const uint64_t b = uint64_t{p[4]} << 8 | p[5], a = uint64_t{p[6]} << 8 | p[7];
      uint8_t* q = row + size_t{4} * x;
      q[0] = static_cast<uint8_t>((r * a * 255 + kFull / 2) / kFull);
      q[1] = static_cast<uint8_t>((g * a * 255 + kFull / 2) / kFull);
      q[2] = static_cast<uint8_t>((b * a * 255 + kFull / 2) / kFull);
      q[3] = 255;
    }
  } else {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* q = row + size_t{4} * x;
      const unsigned a = q[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((q[c] * a + 127) / 255);
      q[3] = 255;
    }
  }
}

int decodedDepth(const State& s) { return s.rowBytes == size_t{s.width} * 8 ? 16 : 8; }

// Hands every row of the picture to `sink` as opaque RGBA of 8 bits: from
// the picture decoded whole (and flattened) when it is interlaced, else
// decoded afresh. False when decoding failed.
bool passRows(State& s, ByteSink& sink) {
  const size_t bytes = size_t{s.width} * 4;
  if (s.interlaced) {
    for (uint32_t y = 0; y < s.height; ++y) {
      sink.write(std::span<const uint8_t>(s.whole.data() + s.rowBytes * y, bytes));
    }
    return true;
  }
  std::vector<uint8_t> row(s.rowBytes);
  for (uint32_t y = 0; y < s.height; ++y) {
    if (!decodeRow(s, row.data())) return false;
    flattenRow(row.data(), s.width, decodedDepth(s));
    sink.write(std::span<const uint8_t>(row.data(), bytes));
  }
  return true;
}

// First reading: every colour of the picture to the quantiser, then a
// palette of at most 256 colours from them.
ReadFailure quantise(State& s, Palette& palette) {
  if (s.interlaced) {
    if (!decodeWhole(s, nullptr)) return decodeFailure(s, kBadData);
    for (uint32_t y = 0; y < s.height; ++y) flattenRow(s.whole.data() + s.rowBytes * y, s.width, decodedDepth(s));
  }
  s.quantiser = std::make_unique<Quantiser>();
  std::unique_ptr<QuantiserSink> colours = s.quantiser->gather(s.width, s.height);
  const bool decoded = passRows(s, *colours);
  if (colours->finish()) {
    if (!decoded || (!s.interlaced && !finishDecoding(s))) return decodeFailure(s, kBadData);
  }
  if (ReadFailure f = s.quantiser->choosePalette(palette); !f.empty()) return f;
  s.colours = s.quantiser->colours();
  s.quantised = true;
  s.closeDecoder();
  return {};
}

// Passes rows on, turning the spinner once per row.
class TurningSink final : public ByteSink {
 public:
  TurningSink(ByteSink& out, Spinner& spinner) : out_(out), spinner_(spinner) {}
  void write(std::span<const uint8_t> row) override {
    out_.write(row);
    spinner_.turn();
  }
  uint64_t size() const override { return out_.size(); }

 private:
  ByteSink& out_;
  Spinner& spinner_;
};

// Second reading: the picture's colours mapped to the quantised palette,
// decoding a non-interlaced picture a second time.
void remapPixels(State& s, ByteSource& in, ByteSink& out, Spinner& spinner) {
  const uint32_t width = s.width, height = s.height;
  if (!s.interlaced) {
    if (!openDecoder(s, in) || s.width != width || s.height != height || s.indexed) return;
  }
  TurningSink turning(out, spinner);
  std::unique_ptr<QuantiserSink> indices = s.quantiser->remap(width, height, turning, s.colourRows);
  if (passRows(s, *indices)) indices->finish();
  s.closeDecoder();
}

// Indexed rows straight from the decoder. Each row is appended only when
// the next has decoded, and the last only when the rest of the file has
// been checked.
void copyIndexedRows(State& s, ByteSink& out, Spinner& spinner) {
  auto keep = [&](const std::vector<uint8_t>& row) {
    if (s.paletteSize < 256) {
      for (uint8_t v : row) s.highestIndex = std::max<int>(s.highestIndex, v);
    }
    out.write(row);
  };
  if (s.interlaced) {
    try {
      if (!decodeWhole(s, &spinner)) return;
    } catch (const std::bad_alloc&) {
      return;
    }
    std::vector<uint8_t> row(s.width);
    for (uint32_t y = 0; y < s.height; ++y) {
      std::copy_n(s.whole.begin() + static_cast<std::ptrdiff_t>(s.rowBytes * y), s.width, row.begin());
      keep(row);
    }
    s.whole = {};
    return;
  }
  std::vector<uint8_t> row(s.width), held(s.width);
  for (uint32_t y = 0; y < s.height; ++y) {
    if (!decodeRow(s, row.data())) return;
    if (y > 0) keep(held);
    std::swap(row, held);
    spinner.turn();
  }
  if (s.height > 0 && finishDecoding(s)) keep(held);
}

// Walks the chunk headers ahead of the picture data before libpng sees
// them: a chunk that claims more bytes than the file has would otherwise
// have its whole claimed length set aside first.
ReadFailure checkChunks(ByteSource& in) {
  const uint64_t size = in.size();
  uint64_t at = 8;
  std::array<uint8_t, 8> head{};
  while (at + 8 <= size) {
    if (readPadded(in, at, head) < head.size()) break;
    if (std::memcmp(head.data() + 4, "IDAT", 4) == 0) break;
    const uint64_t length = bigEndian32(head.data());
    if (length > 0x7FFFFFFF || length + 4 > size - at - 8) {
      return {"File is not a valid PNG picture.", "The file ends too early."};
    }
    at += 12 + length;
  }
  return {};
}

}  // namespace

ReadFailure ReadPngHeader(PngReading& png, ByteSource& in, PictureSize& size) {
  State& s = *png.state;
  std::array<uint8_t, 24> head{};
  size_t got = 0;
  try {
    got = readPadded(in, 0, head);
  } catch (const std::exception& e) {
    return {std::string("Could not read the file: ") + e.what() + "."};
  }
  if (got < 8 || png_sig_cmp(head.data(), 0, 8) != 0) return {"File is not a PNG picture."};
  if (got == head.size() && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
    const uint32_t w = bigEndian32(head.data() + 16), h = bigEndian32(head.data() + 20);
    if (w > kMaxSide || h > kMaxSide) {
      const int32_t side = s.rgba8 ? M32_MAX_SIDE : M8_MAX_SIDE;
      return {"PNG picture is too large (" + std::to_string(w) + "x" + std::to_string(h) + ").",
              "A MipMap holds at most " + std::to_string(side) + "x" + std::to_string(side) + " pixels."};
    }
  }
  try {
    if (ReadFailure f = checkChunks(in); !f.empty()) return f;
  } catch (const std::exception& e) {
    return {std::string("Could not read the file: ") + e.what() + "."};
  }
  if (!openDecoder(s, in)) return decodeFailure(s, "File is not a valid PNG picture.");
  if (!s.indexed && !s.rgba8 && !CanQuantise()) {
    return {std::string("File is not an indexed PNG picture (") + kindName(s.colourType) + " " +
                std::to_string(s.bitDepth) + " bits).",
            "This build cannot reduce grey or true-colour pictures to 256 colours."};
  }
  if (s.interlaced) {
    const uint64_t whole = uint64_t{s.rowBytes} * s.height;
    if (whole > kWholePictureLimit) {
      return {"Interlaced PNG picture is too large to decode (" + std::to_string(whole >> 20) + " MB).",
              "Save it without interlacing to convert it."};
    }
  }
  if (s.indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(s.png, s.info, &colours, &count) != PNG_INFO_PLTE || count < 1) {
      return {"File is not a valid PNG picture.", "The indexed picture has no palette (PLTE)."};
    }
    s.paletteSize = std::min(count, 256);
    s.palette.fill(0);
    for (int k = 0; k < s.paletteSize; ++k) {
      s.palette[3 * k] = colours[k].red;
      s.palette[3 * k + 1] = colours[k].green;
      s.palette[3 * k + 2] = colours[k].blue;
    }
  }
  size.width = static_cast<int32_t>(s.width);
  size.height = static_cast<int32_t>(s.height);
  return {};
}

ReadFailure ReadPngPalette(PngReading& png, ByteSource& in, Palette& palette) {
  State& s = *png.state;
  (void)in;  // the decoder reads the file it was started on
  if (!s.png && !s.quantised) return {"File is not a valid PNG picture."};
  if (s.indexed) {
    palette = s.palette;
    return {};
  }
  try {
    return quantise(s, palette);
  } catch (const std::bad_alloc&) {
    return {"Not enough memory to reduce the picture to 256 colours."};
  }
}

void ReadPngPixels(PngReading& png, ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) {
  State& s = *png.state;
  (void)in;  // the decoder reads the file it was started on
  if (size.width != static_cast<int32_t>(s.width) || size.height != static_cast<int32_t>(s.height)) return;
  if (s.indexed) {
    if (!s.png) return;
    copyIndexedRows(s, out, spinner);
  } else {
    if (!s.quantised) return;
    remapPixels(s, in, out, spinner);
  }
  s.closeDecoder();
  // A system failure to read the input is not a damaged picture: say so.
  if (s.io.pending) {
    const std::exception_ptr pending = s.io.pending;
    s.io.pending = nullptr;
    std::rethrow_exception(pending);
  }
}

bool GivePngColours(PngReading& png, ByteSink& colours) {
  State& s = *png.state;
  if (!s.quantised) return false;
  s.colourRows = &colours;
  return true;
}

std::vector<std::string> PngDetails(const PngReading& png) {
  const State& s = *png.state;
  std::vector<std::string> lines;
  const std::string bits = std::to_string(s.bitDepth) + (s.bitDepth == 1 ? " bit" : " bits");
  if (s.indexed) {
    lines.push_back("Indexed " + bits + ", " + std::to_string(s.paletteSize) +
                    " colours: palette and indices kept");
    if (s.paletteSize < 256) {
      lines.push_back("Palette padded with black from " + std::to_string(s.paletteSize) + " to 256 colours");
    }
    if (s.highestIndex >= s.paletteSize) {
      lines.push_back("Some pixels use index " + std::to_string(s.highestIndex) +
                      ", beyond the palette (black)");
    }
    if (s.transparency) lines.push_back("Transparency (tRNS) ignored");
  } else if (s.quantised) {
    std::string kind = kindName(s.colourType);
    if (s.transparency) kind += "+tRNS";
    lines.push_back("Quantised from " + kind + " " + bits + " to " + std::to_string(s.colours) +
                    " colours with libimagequant");
    if ((s.colourType & PNG_COLOR_MASK_ALPHA) || s.transparency) {
      lines.push_back("Transparency flattened onto black");
    }
  }
  if (s.interlaced) lines.push_back("Interlaced (Adam7): decoded whole in memory");
  return lines;
}

namespace {

class PngReader : public PictureReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override { return ReadPngHeader(png_, in, size); }
  ReadFailure readPalette(ByteSource& in, Palette& palette) override { return ReadPngPalette(png_, in, palette); }
  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    ReadPngPixels(png_, in, size, out, spinner);
  }
  std::string incompleteMessage() const override { return kBadData; }
  bool giveColours(ByteSink& colours) override { return GivePngColours(png_, colours); }
  std::vector<std::string> details() const override { return PngDetails(png_); }

 private:
  PngReading png_;
};

}  // namespace

std::unique_ptr<PictureReader> makePngReader() { return std::make_unique<PngReader>(); }

namespace {

// Every kind of PNG as rows of RGBA 8 bits: palette and tRNS expanded,
// grey to RGB, 16-bit channels rounded to 8 bits.
class PngRgbaReader final : public RgbaReader {
 public:
  PngRgbaReader() { png_.state->rgba8 = true; }
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override { return ReadPngHeader(png_, in, size); }
  void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) override {
    State& s = *png_.state;
    (void)in;  // the decoder reads the file it was started on
    if (!s.png || size.width != static_cast<int32_t>(s.width) || size.height != static_cast<int32_t>(s.height)) {
      return;
    }
    if (s.interlaced) {
      bool whole = false;
      try {
        whole = decodeWhole(s, spinner);
      } catch (const std::bad_alloc&) {
      }
      if (whole) {
        for (uint32_t y = 0; y < s.height; ++y) {
          out.write(std::span<const uint8_t>(s.whole.data() + s.rowBytes * y, s.rowBytes));
        }
      }
      s.whole = {};
    } else {
      // Each row is appended only when the next has decoded, and the last
      // only when the rest of the file has been checked.
      std::vector<uint8_t> row(s.rowBytes), held(s.rowBytes);
      for (uint32_t y = 0; y < s.height; ++y) {
        if (!decodeRow(s, row.data())) break;
        if (y > 0) out.write(held);
        std::swap(row, held);
        if (spinner) spinner->turn();
        if (y + 1 == s.height && finishDecoding(s)) out.write(held);
      }
    }
    s.closeDecoder();
    if (s.io.pending) {
      const std::exception_ptr pending = s.io.pending;
      s.io.pending = nullptr;
      std::rethrow_exception(pending);
    }
  }
  std::string incompleteMessage() const override { return kBadData; }
  std::vector<std::string> details() const override {
    const State& s = *png_.state;
    std::string kind = kindName(s.colourType);
    if (s.transparency) kind += "+tRNS";
    std::vector<std::string> lines{"Read from " + kind + " " + std::to_string(s.bitDepth) +
                                   (s.bitDepth == 1 ? " bit" : " bits") + " as RGBA 8 bits"};
    if (s.bitDepth == 16) lines.push_back("16-bit channels rounded to 8 bits");
    if (s.interlaced) lines.push_back("Interlaced (Adam7): decoded whole in memory");
    return lines;
  }

 private:
  PngReading png_;
};

}  // namespace

std::unique_ptr<RgbaReader> makePngRgbaReader() { return std::make_unique<PngRgbaReader>(); }

}  // namespace m8
