/*
 * Turns a BMP of 24 or 32 bits a pixel into RGBA rows, holding one row in memory at a time. The
 * header step tests the first bytes, works out where each channel lies and which way the rows run,
 * and leaves this in a TrueColourBmp. The row step relies on that state, so the header must be
 * read first. The reader class keeps it between the calls, together with the alpha finding that
 * its report lines need once the rows are read.
 */
#include "formats/bmp32.h"

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace m8 {
namespace {

constexpr uint32_t kBitFields = 3;  // compression: channels placed by bit masks
// Where the masks of red, green, blue and alpha lie: right after a 40-byte
// header, or in the same place inside a longer one (alpha from 56 bytes on).
constexpr uint64_t kMaskOffset = 54;
constexpr uint32_t kAlphaMaskInfoSize = 56;

const char* const kMust = "File MUST be an uncompressed BMP of 24 or 32 bpp, or of 32 bpp with bit masks.";

// The shift of an 8-bit mask; -1 for no mask, -2 for one of another shape.
int shiftOf(uint32_t mask) {
  if (mask == 0) return -1;
  const int s = std::countr_zero(mask);
  // 0x00FF0000 has 16 trailing zeros and leaves 0xFF, so its shift is 16; 0xF800 leaves 0x1F and
  // gives -2.
  return (mask >> s) == 0xFF ? s : -2;
}

void toRgba(const TrueColourBmp& bmp, const uint8_t* p, bool alpha, uint8_t* rgba) {
  if (bmp.masked) {
    const uint32_t v = getLe32(std::span<const uint8_t>(p, 4), 0);
    // The cast keeps the low 8 bits, so nothing has to be masked off after the shift: v =
    // 0x80402010 with shift 16 gives 0x40.
    for (int c = 0; c < 3; ++c) rgba[c] = static_cast<uint8_t>(v >> bmp.shift[c]);
    rgba[3] = bmp.shift[3] >= 0 ? static_cast<uint8_t>(v >> bmp.shift[3]) : 255;
    return;
  }
  rgba[0] = p[2];
  rgba[1] = p[1];
  rgba[2] = p[0];
  // The row step leaves alpha false for 24-bit pixels, which have no p[3] of their own.
  rgba[3] = alpha ? p[3] : 255;
}

class TrueColourBmpReader final : public RgbaReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    return ReadTrueColourBmpHeader(in, bmp_, size);
  }
  void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) override {
    ReadTrueColourBmpRows(in, bmp_, size, out, spinner, &alphaUsed_);
  }
  std::string incompleteMessage() const override { return "Could not decode BMP. BMP file may be wrong."; }
  // Meant to be called after readRows, which sets alphaUsed_; before that an unmasked 32-bit
  // picture is reported as opaque.
  std::vector<std::string> details() const override {
    std::string kind = std::to_string(bmp_.header.bitsPerPixel) + " bits";
    if (bmp_.header.infoSize != BMP_INFO_SIZE) kind += ", " + std::to_string(bmp_.header.infoSize) + "-byte header";
    kind += ", rows stored from the ";
    kind += bmp_.topDown ? "top" : "bottom";
    std::vector<std::string> lines{kind};
    if (bmp_.masked) {
      lines.push_back(bmp_.shift[3] >= 0 ? "Bit masks of 8 bits, alpha from its mask"
                                         : "Bit masks of 8 bits, no alpha mask: picture opaque");
    } else if (bmp_.header.bitsPerPixel == 32) {
      lines.push_back(alphaUsed_ ? "Fourth byte read as alpha" : "Fourth byte 0 throughout: picture opaque");
    }
    return lines;
  }

 private:
  TrueColourBmp bmp_;
  bool alphaUsed_ = false;
};

}  // namespace

bool IsTrueColourBmp(std::span<const uint8_t> b) {
  // The size test comes first because the fields read below reach up to byte 29.
  if (b.size() < BMP_SIGNATURE_SIZE || b[0] != 'B' || b[1] != 'M') return false;
  const uint16_t bits = getLe16(b, 28);
  return IsWindowsBmpInfoSize(getLe32(b, 14)) && (bits == 24 || bits == 32);
}

uint64_t TrueColourBmp::rowStride() const {
  // A negative width counts as 0. Three pixels of 24 bits take 9 bytes: (9 + 3) / 4 * 4 = 12.
  const int64_t width = header.pixelWidth < 0 ? 0 : header.pixelWidth;
  return static_cast<uint64_t>((width * bytesPerPixel() + 3) / 4 * 4);
}

ReadFailure ReadTrueColourBmpHeader(ByteSource& in, TrueColourBmp& bmp, PictureSize& size) {
  BmpHeaderBytes bytes;
  readPadded(in, 0, bytes);
  bmp = TrueColourBmp{};
  bmp.header = decodeBmpHeader(bytes);
  const BmpHeader& h = bmp.header;
  if (!IsTrueColourBmp(bytes)) return {"File is not a Windows Bitmap (BMP)."};
  if (h.compression == kBitFields && h.bitsPerPixel == 32) {
    std::array<uint8_t, 16> m{};
    readPadded(in, kMaskOffset, m);
    bmp.masked = true;
    for (int c = 0; c < 4; ++c) {
      const bool given = c < 3 || h.infoSize >= kAlphaMaskInfoSize;
      // The three masks after a 40-byte header end at offset 66, where pixel data may already
      // begin, so the fourth word is not taken as a mask there.
      bmp.shift[static_cast<size_t>(c)] = given ? shiftOf(getLe32(m, 4 * static_cast<size_t>(c))) : -1;
    }
    // Each colour needs a mask, so -1 is refused for them too; alpha may lack one and is refused
    // only for a wrong shape (-2).
    if (bmp.shift[0] < 0 || bmp.shift[1] < 0 || bmp.shift[2] < 0 || bmp.shift[3] == -2) {
      return {"The bit masks of the BMP are not of 8 bits a channel.", kMust};
    }
  } else if (h.compression != 0) {
    // Compression 3 at 24 bits ends here too, as masks are accepted for 32-bit pixels only.
    return {"True-colour BMP is compressed (compression " + std::to_string(h.compression) + ").", kMust};
  }
  // A negative height stores the rows top row first; the lowest number has
  // no positive counterpart and is left for the size check to refuse.
  bmp.topDown = h.pixelHeight < 0 && h.pixelHeight != INT32_MIN;
  size.width = h.pixelWidth;
  size.height = bmp.topDown ? -h.pixelHeight : h.pixelHeight;
  return {};
}

void ReadTrueColourBmpRows(ByteSource& in, const TrueColourBmp& bmp, PictureSize size, ByteSink& out,
                           Spinner* spinner, bool* alphaUsed) {
  // Must precede the casts and the buffer sizes, which need positive, bounded sides. On this
  // return *alphaUsed keeps its old value.
  if (size.width <= 0 || size.height <= 0 || size.width > MAX_LEVEL_SIDE || size.height > MAX_LEVEL_SIDE) return;
  const auto width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
  const size_t bpp = static_cast<size_t>(bmp.bytesPerPixel());
  const uint64_t stride = bmp.rowStride();
  // stored leaves out the row padding, so a file that ends before the padding of its last row
  // still gives that row.
  std::vector<uint8_t> stored(size_t{width} * bpp), row(size_t{width} * 4);
  auto storedAt = [&](uint32_t y) {  // the file offset of picture row y
    // With 4 rows stored bottom-up, picture row 0 is stored row 3, at dataOffset + 3 * stride.
    const uint64_t s = bmp.topDown ? y : height - 1 - y;
    return uint64_t{bmp.header.dataOffset} + s * stride;
  };

  // An uncompressed 32-bit picture whose fourth bytes are all 0 is opaque.
  bool alpha = false;
  // Whether alpha counts must be known before the first row goes out, hence a pass of its own,
  // which ends at the first byte that is not 0.
  if (bpp == 4 && !bmp.masked) {
    for (uint32_t y = 0; y < height && !alpha; ++y) {
      const size_t got = in.readAt(storedAt(y), stored);
      for (size_t i = 3; i < got; i += 4) {
        if (stored[i] != 0) {
          alpha = true;
          break;
        }
      }
      if (got < stored.size()) break;
    }
  }
  if (alphaUsed) *alphaUsed = alpha;

  for (uint32_t y = 0; y < height; ++y) {
    if (in.readAt(storedAt(y), stored) != stored.size()) return;
    for (uint32_t x = 0; x < width; ++x) toRgba(bmp, stored.data() + size_t{x} * bpp, alpha, row.data() + size_t{x} * 4);
    out.write(row);
    if (spinner) spinner->turn();
  }
}

std::unique_ptr<RgbaReader> makeTrueColourBmpReader() { return std::make_unique<TrueColourBmpReader>(); }

}  // namespace m8
