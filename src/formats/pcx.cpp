/*
 * Turns one level of an M8 file into a PCX picture and reads such pictures back. Writing sends out
 * the header, then one encoded row at a time, then the palette block, so only a single row of
 * pixels is held in memory. Reading is split into header, palette and pixel steps that share no
 * decoder state: each goes to the input at its own offset, and the pixel step needs just the
 * header and size found by the first. Its bytes come through a small buffer that stops short of
 * the palette block.
 */
#include "formats/pcx.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "formats/adapters.h"
#include "formats/writer_steps.h"

namespace m8 {
namespace {

constexpr size_t kChunkSize = 1 << 14;

// The header's 16-bit fields are signed.
int16_t get16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(getLe16(b, at)); }
void put16(std::span<uint8_t> b, size_t at, int16_t v) { putLe16(b, at, static_cast<uint16_t>(v)); }

// Reads a stretch of the input a chunk at a time, up to a limit.
class ChunkReader {
 public:
  // `in` is kept by reference and must outlive the reader. Nothing is read before the first get().
  ChunkReader(ByteSource& in, uint64_t start, uint64_t limit)
      : in_(in), next_(start), limit_(limit), chunk_(kChunkSize) {}

  // The next byte, or false when the stretch is used up.
  bool get(uint8_t& b) {
    if (pos_ == len_ && !refill()) return false;
    b = chunk_[pos_++];
    return true;
  }

 private:
  bool refill() {
    // Also catches a limit below the start, before the unsigned subtraction could wrap: in a file
    // of 800 bytes with a marker the rows end at 31, yet reading starts at 128.
    if (next_ >= limit_) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk_.size(), limit_ - next_));
    len_ = in_.readAt(next_, std::span<uint8_t>(chunk_.data(), want));
    pos_ = 0;
    next_ += len_;
    if (len_ < want) limit_ = next_;  // the input is shorter than it said
    return len_ > 0;
  }

  ByteSource& in_;
  uint64_t next_;
  uint64_t limit_;
  std::vector<uint8_t> chunk_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Where the encoded rows end: at the palette block when the file has one.
uint64_t pixelDataEnd(ByteSource& in) {
  const uint64_t length = in.size();
  // Too short to hold the block, and the offset below would wrap.
  if (length < PCX_PALETTE_BLOCK_SIZE) return length;
  uint8_t marker = 0;
  if (in.readAt(length - PCX_PALETTE_BLOCK_SIZE, std::span<uint8_t>(&marker, 1)) != 1) return length;
  return marker == PALETTE_MARKER ? length - PCX_PALETTE_BLOCK_SIZE : length;
}

// Fills the whole of `row` or throws. WritePcx uses one buffer for all rows, so a short read let
// through would leave pixels of the row before in it.
void readRow(ByteSource& in, int64_t offset, std::span<uint8_t> row) {
  if (in.readAt(static_cast<uint64_t>(offset), row) != row.size()) {
    throw ReadError("the file ends inside the picture data");
  }
}

class PcxReader : public HeaderReader<PcxHeader, ReadPcxHeader, ReadPcxPixels> {
 public:
  ReadFailure readPalette(ByteSource& in, Palette& palette) override {
    return ReadPcxPalette(in, palette);
  }
  std::string incompleteMessage() const override {
    return "Could not decode PCX. PCX file may be wrong.";
  }
};

}  // namespace

// The fields are picked out by file offset, not by the struct's layout in memory. They cover all
// 128 bytes, filler included, so encodePcxHeader gives the same bytes back.
PcxHeader decodePcxHeader(std::span<const uint8_t, PCX_HEADER_SIZE> b) {
  PcxHeader h;
  h.manufacturer = b[0];
  h.pcxVersion = b[1];
  h.encoding = b[2];
  h.bitsPerPixel = b[3];
  h.xMin = get16(b, 4);
  h.yMin = get16(b, 6);
  h.xMax = get16(b, 8);
  h.yMax = get16(b, 10);
  h.hDpi = get16(b, 12);
  h.vDpi = get16(b, 14);
  std::copy_n(b.begin() + 16, 48, h.egaPalette.begin());
  h.reserved = b[64];
  h.planes = b[65];
  h.bytesPerLine = get16(b, 66);
  h.paletteInfo = get16(b, 68);
  std::copy_n(b.begin() + 70, 58, h.filler.begin());
  return h;
}

PcxHeaderBytes encodePcxHeader(const PcxHeader& h) {
  PcxHeaderBytes b{};
  b[0] = h.manufacturer;
  b[1] = h.pcxVersion;
  b[2] = h.encoding;
  b[3] = h.bitsPerPixel;
  put16(b, 4, h.xMin);
  put16(b, 6, h.yMin);
  put16(b, 8, h.xMax);
  put16(b, 10, h.yMax);
  put16(b, 12, h.hDpi);
  put16(b, 14, h.vDpi);
  std::copy(h.egaPalette.begin(), h.egaPalette.end(), b.begin() + 16);
  b[64] = h.reserved;
  b[65] = h.planes;
  put16(b, 66, h.bytesPerLine);
  put16(b, 68, h.paletteInfo);
  std::copy(h.filler.begin(), h.filler.end(), b.begin() + 70);
  return b;
}

// The max fields are inclusive corners and the min fields stay 0: 256x128 gives xMax 255 and yMax
// 127. The casts check nothing, so both sides must fit a signed 16-bit field.
PcxHeader pcxHeaderFor(int32_t width, int32_t height) {
  PcxHeader h;
  h.manufacturer = 10;
  h.pcxVersion = 5;
  h.encoding = 1;
  h.bitsPerPixel = 8;
  h.xMax = static_cast<int16_t>(width - 1);
  h.yMax = static_cast<int16_t>(height - 1);
  h.planes = 1;
  h.bytesPerLine = static_cast<int16_t>(width);
  h.paletteInfo = 1;
  return h;
}

// Each pass counts the g pixels after x that equal v, up to the 63 a count byte can hold. The pair
// covers g pixels and leaves the last equal one to the next pass: 100 pixels of 7 become FF 07, E4
// 07 and 07, which is 63 + 36 + 1.
void EncodePcxRow(std::span<const uint8_t> row, std::vector<uint8_t>& packets) {
  const size_t w = row.size();
  size_t x = 0;
  while (x < w) {
    const uint8_t v = row[x];
    size_t g = 0;
    while (g < 63 && x + g + 1 < w && row[x + g + 1] == v) ++g;
    if (g >= 1) {
      packets.push_back(static_cast<uint8_t>(0xC0 + g));
      packets.push_back(v);
      x += g;
    } else {
      // A lone value above 0xC0 would be read as a count, so it is stored as a run of one: C5
      // becomes C1 C5.
      if (v >= 0xC0) packets.push_back(0xC1);
      packets.push_back(v);
      ++x;
    }
  }
}

void WritePcx(WriteJob& job) {
  const M8Header& h = job.header;
  const int level = job.ratioIndex;
  const int32_t w = h.width[level];
  const int32_t rows = h.height[level];
  checkLevelSize(w, rows);

  const PcxHeaderBytes head = encodePcxHeader(pcxHeaderFor(w, rows));
  job.output.write(head);

  nextStep(job, WriteStep::kData, "8BPP", "RLE8");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data (RLE)..");

  const bool convert = convertsPalette(job);
  const Palette palette = choosePalette(job);

  std::vector<uint8_t> row(static_cast<size_t>(w));
  std::vector<uint8_t> packets;
  // Two bytes a pixel is the worst case: a row of lone values from 0xC0 up.
  packets.reserve(2 * row.size());
  for (int32_t r = 0; r < rows; ++r) {
    readRow(job.input, levelRowOffset(h, level, r), row);
    if (convert) RemapPixels(job.remap, row);
    packets.clear();
    EncodePcxRow(row, packets);
    job.output.write(packets);
    job.spinner.turn();
  }

  job.spinner.back();
  nextStep(job, WriteStep::kPalette, "RGB", "RGB");
  job.log.LogLine("   Writing Picture Palette..");
  // The block has to be the last thing written, as its marker is looked for 769 bytes before the
  // end of the file.
  const uint8_t marker = PALETTE_MARKER;
  job.output.write(std::span<const uint8_t>(&marker, 1));
  job.output.write(palette);
}

ReadFailure ReadPcxHeader(ByteSource& in, PcxHeader& header, PictureSize& size) {
  PcxHeaderBytes bytes{};
  readPadded(in, 0, bytes);
  header = decodePcxHeader(bytes);
  // Several planes of 8 bits are a true-colour picture, not 256 colours.
  if (header.encoding != 1 || header.bitsPerPixel != 8 || header.planes > 1) {
    return {"File is not RLE or is not 256 colors (8 bpp)."};
  }
  // Inclusive corners, so 0 to 255 is 256 wide; the sum is done in 32 bits and cannot overflow.
  // Corners in the wrong order give zero or less, which passes here but makes ReadPcxPixels write
  // nothing.
  size.width = int32_t{header.xMax} - int32_t{header.xMin} + 1;
  size.height = int32_t{header.yMax} - int32_t{header.yMin} + 1;
  return {};
}

ReadFailure ReadPcxPalette(ByteSource& in, Palette& palette) {
  const uint64_t length = in.size();
  uint8_t marker = 0;
  // The length is tested first because the offsets are unsigned. In a file of 1000 bytes the
  // marker is at 231 and the colours start at 232.
  if (length < PCX_PALETTE_BLOCK_SIZE ||
      in.readAt(length - PCX_PALETTE_BLOCK_SIZE, std::span<uint8_t>(&marker, 1)) != 1 ||
      marker != PALETTE_MARKER) {
    return {"Palette not found in file."};
  }
  if (in.readAt(length - palette.size(), palette) != palette.size()) {
    return {"Palette not found in file."};
  }
  return {};
}

void ReadPcxPixels(ByteSource& in, const PcxHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner) {
  if (size.width <= 0 || size.height <= 0 || size.width > MAX_LEVEL_SIDE) return;
  const int64_t width = size.width;
  // Pixels per stored row; a smaller bytesPerLine than the width cannot
  // hold a row, so such rows are taken as the width.
  const int64_t stride = std::max<int64_t>(header.bytesPerLine, width);

  ChunkReader data(in, PCX_HEADER_SIZE, pixelDataEnd(in));
  std::vector<uint8_t> row;
  // One packet holds at most 63 pixels, so a run past the row's end needs no new allocation.
  row.reserve(static_cast<size_t>(width) + 63);
  int64_t c = 0;  // column of the next pixel in the stored row
  for (int64_t y = 0; y < size.height;) {
    uint8_t b = 0;
    if (!data.get(b)) return;
    int64_t n = 1;
    uint8_t v = b;
    // 0xC0 itself would be a run of none; it is taken as a pixel of that value.
    if (b > 0xC0) {
      n = b - 0xC0;
      if (!data.get(v)) return;
    }
    // With width 5, stride 6 and c at 4, a run of 4 ends at 8: column 4 is shown, column 5 is
    // padding and dropped, and the 2 pixels past the stride are surplus, so 3 are added.
    const int64_t end = c + n;
    const int64_t shown = std::min(end, width) - std::min(c, width);
    const int64_t surplus = end > stride ? end - std::max(c, stride) : 0;
    row.insert(row.end(), static_cast<size_t>(shown + surplus), v);
    // The surplus has gone out with this row, so the next starts at column 0 and not at end -
    // stride.
    if (end >= stride) {
      out.write(row);
      row.clear();
      c = 0;
      ++y;
      spinner.turn();
    } else {
      c = end;
    }
  }
}

const PictureWriter& pcxWriter() { return writerOf<WritePcx>(); }

std::unique_ptr<PictureReader> makePcxReader() { return std::make_unique<PcxReader>(); }

}  // namespace m8
