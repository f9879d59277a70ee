/*
 * Reads true-colour Targa pictures, raw or run-length encoded, into RGBA rows from the top down,
 * and writes M32 levels as raw 32-bit Targas. The header step fills a TrueColourTga that the row
 * step and the detail lines use, so readHeader has to come first. Raw rows are found by
 * multiplication, but encoded rows can start anywhere and have to be decoded in file order, so a
 * bottom-first encoded picture takes two passes. Both kinds of row leave through the same emit
 * step.
 */
#include "formats/tga32.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"

namespace m8 {
namespace {

constexpr int kHeaderSize = 18;

class TrueColourTgaReader final : public RgbaReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    return ReadTrueColourTgaHeader(in, tga_, size);
  }
  void readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) override {
    ReadTrueColourTgaRows(in, tga_, size, out, spinner);
  }
  std::string incompleteMessage() const override { return "Could not decode TGA. TGA file may be wrong."; }
  // Gives one line such as "Type 10 (RLE), 24 bits, rows stored from the top", and a second one
  // for 32-bit files that do not declare 8 alpha bits.
  std::vector<std::string> details() const override {
    std::string kind = tga_.runLength() ? "Type 10 (RLE)" : "Type 2";
    kind += ", " + std::to_string(tga_.bitsPerPixel) + " bits, rows stored from the ";
    kind += tga_.topFirst() ? "top" : "bottom";
    std::vector<std::string> lines{kind};
    if (tga_.bitsPerPixel == 32 && !tga_.hasAlpha()) {
      lines.push_back("No alpha bits declared: fourth byte ignored, picture opaque");
    }
    return lines;
  }

 private:
  TrueColourTga tga_;
};

// Blue, green, red (, alpha) to red, green, blue, alpha.
void toRgba(const TrueColourTga& tga, const uint8_t* pixel, uint8_t* rgba) {
  rgba[0] = pixel[2];
  rgba[1] = pixel[1];
  rgba[2] = pixel[0];
  // hasAlpha() requires 32 bits, so the fourth byte is not touched for 3-byte pixels.
  rgba[3] = tga.hasAlpha() ? pixel[3] : 255;
}

// Where a run-length decoder stands: the next packet's file offset and what
// is left of the packet it is in.
struct RleState {
  uint64_t pos = 0;
  uint32_t left = 0;  // pixels left in the current packet
  // True when the packet is one pixel to repeat, false when its pixels lie one after the other in
  // the file from pos.
  bool repeat = false;
  // Kept in the state because a repeat packet can cross a row end, when pos is already past its
  // colour.
  std::array<uint8_t, 4> pixel{};
};

// Decodes one row of `width` pixels (stored order) into `row` (RGBA). False
// where the file ends.
bool decodeRleRow(ByteSource& in, const TrueColourTga& tga, RleState& s, uint32_t width, uint8_t* row,
                  std::vector<uint8_t>& scratch) {
  const int bpp = tga.bytesPerPixel();
  uint32_t x = 0;
  while (x < width) {
    if (s.left == 0) {
      uint8_t head = 0;
      if (in.readAt(s.pos, std::span<uint8_t>(&head, 1)) != 1) return false;
      ++s.pos;
      // The low seven bits hold the count less one: 0x83 repeats a pixel 4 times, 0x03 announces 4
      // separate pixels. The count is at least 1, so the loop always advances.
      s.left = (head & 0x7F) + 1u;
      s.repeat = (head & 0x80) != 0;
      if (s.repeat) {
        if (in.readAt(s.pos, std::span<uint8_t>(s.pixel.data(), static_cast<size_t>(bpp))) !=
            static_cast<size_t>(bpp)) {
          return false;
        }
        s.pos += static_cast<uint64_t>(bpp);
      }
    }
    // A packet may run on into the next row.
    const uint32_t n = std::min(s.left, width - x);
    if (s.repeat) {
      for (uint32_t k = 0; k < n; ++k) toRgba(tga, s.pixel.data(), row + size_t{x + k} * 4);
    } else {
      // Reads just the pixels that fit in this row; pos then stands at the rest of the packet for
      // the next call.
      scratch.resize(size_t{n} * static_cast<size_t>(bpp));
      if (in.readAt(s.pos, scratch) != scratch.size()) return false;
      s.pos += scratch.size();
      for (uint32_t k = 0; k < n; ++k) toRgba(tga, scratch.data() + size_t{k} * static_cast<size_t>(bpp), row + size_t{x + k} * 4);
    }
    // With 3 pixels to go in the row and 5 in the packet, n is 3 and the 2 left over open the next
    // row.
    s.left -= n;
    x += n;
  }
  return true;
}

// Swaps groups of four bytes, so the pixels change places while the colour order inside them
// stays. The middle pixel of an odd width is left alone.
void reverseRgba(std::vector<uint8_t>& row) {
  const size_t n = row.size() / 4;
  for (size_t i = 0; i < n / 2; ++i) std::swap_ranges(row.begin() + 4 * i, row.begin() + 4 * i + 4, row.end() - 4 * (i + 1));
}

}  // namespace

bool IsTrueColourTga(std::span<const uint8_t> b) {
  if (b.size() < kHeaderSize) return false;
  return b[1] == 0 && (b[2] == 2 || b[2] == 10) && (b[16] == 24 || b[16] == 32);
}

uint64_t TrueColourTga::dataOffset() const {
  uint64_t at = kHeaderSize + uint64_t{idLength};
  // Colour map entries are rounded up to whole bytes: 15 bits take (15 + 7) / 8 = 2.
  if (colourMapType == 1) at += uint64_t{colourMapLength} * ((colourMapBits + 7u) / 8u);
  return at;
}

// Fills tga before the test, so its fields are set even when the file is refused. The sides are
// read as unsigned; their range is checked later, in ReadTrueColourTgaRows.
ReadFailure ReadTrueColourTgaHeader(ByteSource& in, TrueColourTga& tga, PictureSize& size) {
  std::array<uint8_t, kHeaderSize> b{};
  readPadded(in, 0, b);
  tga.idLength = b[0];
  tga.colourMapType = b[1];
  tga.imageType = b[2];
  tga.colourMapLength = getLe16(b, 5);
  tga.colourMapBits = b[7];
  tga.width = getLe16(b, 12);
  tga.height = getLe16(b, 14);
  tga.bitsPerPixel = b[16];
  tga.descriptor = b[17];
  if (!IsTrueColourTga(b)) {
    return {"File is not a true-colour Truevision Targa (TGA) / Type 2 or 10.",
            "File MUST be a Targa of 24 or 32 bpp without a colormap."};
  }
  size.width = static_cast<int32_t>(tga.width);
  size.height = static_cast<int32_t>(tga.height);
  return {};
}

void ReadTrueColourTgaRows(ByteSource& in, const TrueColourTga& tga, PictureSize size, ByteSink& out,
                           Spinner* spinner) {
  // The sides come from the file and set the buffer sizes below, so they are bounded before
  // anything is allocated.
  if (size.width <= 0 || size.height <= 0 || size.width > MAX_LEVEL_SIDE || size.height > MAX_LEVEL_SIDE) return;
  const auto width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
  const size_t bpp = static_cast<size_t>(tga.bytesPerPixel());
  std::vector<uint8_t> row(size_t{width} * 4), stored, scratch;
  auto emit = [&] {
    if (tga.rightFirst()) reverseRgba(row);
    out.write(row);
    if (spinner) spinner->turn();
  };

  if (!tga.runLength()) {
    stored.resize(size_t{width} * bpp);
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t s = tga.topFirst() ? y : height - 1 - y;  // stored row of picture row y
      // For 2 by 3 pixels of 24 bits stored bottom first, picture row 0 is stored row 2, 2 * 6 =
      // 12 bytes after dataOffset().
      if (in.readAt(tga.dataOffset() + s * stored.size(), stored) != stored.size()) return;
      for (uint32_t x = 0; x < width; ++x) toRgba(tga, stored.data() + size_t{x} * bpp, row.data() + size_t{x} * 4);
      emit();
    }
    return;
  }

  RleState state;
  state.pos = tga.dataOffset();
  if (tga.topFirst()) {
    for (uint32_t y = 0; y < height; ++y) {
      if (!decodeRleRow(in, tga, state, width, row.data(), scratch)) return;
      emit();
    }
    return;
  }
  // Stored bottom row first: note where every stored row starts, then decode
  // them from the top.
  std::vector<RleState> starts(height);
  // The state is saved before its row is decoded, with any half-used packet, so the second pass
  // can resume in the middle of one. The pixels of this pass are discarded, and if the file ends
  // here no row has been written yet.
  for (uint32_t s = 0; s < height; ++s) {
    starts[s] = state;
    if (!decodeRleRow(in, tga, state, width, row.data(), scratch)) return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    RleState at = starts[height - 1 - y];
    if (!decodeRleRow(in, tga, at, width, row.data(), scratch)) return;
    emit();
  }
}

void WriteTga32(M32WriteJob& job) {
  const uint32_t w = job.header.width[job.level], h = job.header.height[job.level];
  if (w < 1 || w > uint32_t{MAX_LEVEL_SIDE} || h < 1 || h > uint32_t{MAX_LEVEL_SIDE}) throw ReadError("the picture size in the header is out of range");
  std::array<uint8_t, kHeaderSize> head{};
  // Bytes not set here stay 0: no identification field and no colour map, so the pixels follow
  // directly at byte 18.
  head[2] = 2;
  putLe16(head, 12, static_cast<uint16_t>(w));
  putLe16(head, 14, static_cast<uint16_t>(h));
  head[16] = 32;
  head[17] = 0x08;  // 8 alpha bits; origin at the bottom left
  job.output.write(head);

  nextRgbaStep(job, "RGBA", "BGRA");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");
  std::vector<uint8_t> row(size_t{w} * 4);
  // r is unsigned, so it is tested before it is lowered; a test for r >= 0 would never end the
  // loop.
  for (uint32_t r = h; r-- > 0;) {
    if (job.input.readAt(m32LevelRowOffset(job.header, job.level, r), row) != row.size()) {
      throw ReadError("the file ends inside a picture row");
    }
    // Turns 1, 2, 3, 4 into 3, 2, 1, 4: red and blue trade places, green and alpha stay.
    for (size_t x = 0; x < w; ++x) std::swap(row[4 * x], row[4 * x + 2]);
    job.output.write(row);
    job.spinner.turn();
  }
  job.spinner.back();
}

const RgbaWriter& tga32Writer() {
  struct Writer final : RgbaWriter {
    void write(M32WriteJob& job) const override { WriteTga32(job); }
  };
  static const Writer writer;
  return writer;
}

std::unique_ptr<RgbaReader> makeTrueColourTgaReader() { return std::make_unique<TrueColourTgaReader>(); }

}  // namespace m8
