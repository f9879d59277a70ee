/*
 * Writes a picture level as an 8-bit BMP and reads such files back. WriteBmp puts out the header,
 * 256 palette entries and the rows in one forward pass, so the header's sizes and offsets are
 * computed before any pixel is read. On the way in, ReadBmpHeader fills the header that BmpReader
 * keeps; the palette and pixel steps take their offsets from it, so it must run first. Both
 * directions share the row stride and turn the rows over, since the file stores the bottom row
 * first.
 */
#include "formats/bmp.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "formats/adapters.h"
#include "formats/writer_steps.h"

namespace m8 {

namespace {

// A short read throws, so WriteBmp never puts out a row that still holds the previous row's
// pixels.
void readRow(ByteSource& in, uint64_t offset, std::span<uint8_t> row) {
  if (in.readAt(offset, row) != row.size()) throw ReadError("the file ends inside a picture row");
}

class BmpReader : public HeaderReader<BmpHeader, ReadBmpHeader, ReadBmpPixels> {
 public:
  ReadFailure readPalette(ByteSource& in, Palette& palette) override {
    ReadBmpPalette(in, header_, palette);
    return {};
  }
  std::string incompleteMessage() const override {
    return "Could not decode BMP. BMP file may be wrong.";
  }
};

}  // namespace

// Fields go to fixed offsets in little-endian order, so neither struct padding nor the host's byte
// order reaches the file; decodeBmpHeader must keep the same offsets.
BmpHeaderBytes encodeBmpHeader(const BmpHeader& h) {
  BmpHeaderBytes b{};
  b[0] = h.signature[0];
  b[1] = h.signature[1];
  putLe32(b, 2, h.fileSize);
  putLe16(b, 6, h.reserved1);
  putLe16(b, 8, h.reserved2);
  putLe32(b, 10, h.dataOffset);
  putLe32(b, 14, h.infoSize);
  putLe32(b, 18, static_cast<uint32_t>(h.pixelWidth));
  putLe32(b, 22, static_cast<uint32_t>(h.pixelHeight));
  putLe16(b, 26, h.planes);
  putLe16(b, 28, h.bitsPerPixel);
  putLe32(b, 30, h.compression);
  putLe32(b, 34, h.imageSize);
  putLe32(b, 38, static_cast<uint32_t>(h.xPixelsPerMetre));
  putLe32(b, 42, static_cast<uint32_t>(h.yPixelsPerMetre));
  putLe32(b, 46, h.coloursUsed);
  putLe32(b, 50, h.coloursImportant);
  return b;
}

BmpHeader decodeBmpHeader(std::span<const uint8_t, BMP_HEADER_SIZE> b) {
  BmpHeader h;
  h.signature = {b[0], b[1]};
  h.fileSize = getLe32(b, 2);
  h.reserved1 = getLe16(b, 6);
  h.reserved2 = getLe16(b, 8);
  h.dataOffset = getLe32(b, 10);
  h.infoSize = getLe32(b, 14);
  h.pixelWidth = static_cast<int32_t>(getLe32(b, 18));
  h.pixelHeight = static_cast<int32_t>(getLe32(b, 22));
  h.planes = getLe16(b, 26);
  h.bitsPerPixel = getLe16(b, 28);
  h.compression = getLe32(b, 30);
  h.imageSize = getLe32(b, 34);
  h.xPixelsPerMetre = static_cast<int32_t>(getLe32(b, 38));
  h.yPixelsPerMetre = static_cast<int32_t>(getLe32(b, 42));
  h.coloursUsed = getLe32(b, 46);
  h.coloursImportant = getLe32(b, 50);
  return h;
}

// Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8. In 64 bits the + 3 cannot
// overflow for an int32 width.
int64_t bmpRowStride(int64_t width) { return (width + 3) / 4 * 4; }

bool IsWindowsBmpInfoSize(uint32_t infoSize) {
  return infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
}

// The colour table follows the info block, so it moves with infoSize; the 64-bit sum cannot wrap.
uint64_t bmpTableOffset(const BmpHeader& header) { return uint64_t{BMP_FILE_HEADER_SIZE} + header.infoSize; }

BmpHeader bmpHeaderFor(int32_t width, int32_t height) {
  BmpHeader h;
  h.signature = {'B', 'M'};
  h.imageSize = static_cast<uint32_t>(bmpRowStride(width) * height);
  h.fileSize = BMP_DATA_OFFSET + h.imageSize;
  h.dataOffset = BMP_DATA_OFFSET;
  h.infoSize = BMP_INFO_SIZE;
  h.pixelWidth = width;
  h.pixelHeight = height;
  h.planes = 1;
  h.bitsPerPixel = 8;
  return h;
}

void WriteBmp(WriteJob& job) {
  const int32_t w = job.header.width[job.ratioIndex];
  const int32_t h = job.header.height[job.ratioIndex];
  checkLevelSize(w, h);

  const BmpHeaderBytes head = encodeBmpHeader(bmpHeaderFor(w, h));
  job.output.write(head);

  nextStep(job, WriteStep::kPalette, "RGB", "BGR0");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Palette (BGR0)..");

  const bool convert = convertsPalette(job);
  const Palette palette = choosePalette(job);
  for (int k = 0; k < 256; ++k) {
    // The palette holds red first, the file blue first with a fourth byte of zero.
    const uint8_t entry[4] = {palette[3 * k + 2], palette[3 * k + 1], palette[3 * k], 0};
    job.output.write(entry);
    // The frame keeps the colour of whatever was written last.
    job.spinner.turn(false);
  }
  job.spinner.back();

  nextStep(job, WriteStep::kData, "8BPP", "Reverse 8BPP");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");

  // One stored row: the pixels, then zero padding that stays zero.
  std::vector<uint8_t> row(static_cast<size_t>(bmpRowStride(w)), 0);
  // A view of the first w bytes only, so reading and remapping leave the padding alone: at w = 5,
  // bytes 5 to 7 stay zero.
  const std::span<uint8_t> pixels(row.data(), static_cast<size_t>(w));
  for (int32_t r = h - 1; r >= 0; --r) {
    readRow(job.input, static_cast<uint64_t>(levelRowOffset(job.header, job.ratioIndex, r)), pixels);
    if (convert) RemapPixels(job.remap, pixels);
    job.output.write(row);
    job.spinner.turn();
  }
  job.spinner.back();
}

ReadFailure ReadBmpHeader(ByteSource& in, BmpHeader& header, PictureSize& size) {
  BmpHeaderBytes bytes;
  readPadded(in, 0, bytes);
  header = decodeBmpHeader(bytes);
  if (header.signature[0] != 'B' || header.signature[1] != 'M' || !IsWindowsBmpInfoSize(header.infoSize)) {
    return {"File is not a Windows Bitmap (BMP)."};
  }
  if (header.compression != 0 || header.bitsPerPixel != 8) {
    return {"File is compressed or is not 256 colors (8 bpp)."};
  }
  // Passed on as stored; ReadBmpPixels writes nothing when either is zero or negative.
  size.width = header.pixelWidth;
  size.height = header.pixelHeight;
  return {};
}

void ReadBmpPalette(ByteSource& in, const BmpHeader& header, Palette& palette) {
  // The table holds coloursUsed entries (0: all 256) and ends where the rows begin.
  const auto at = static_cast<int64_t>(bmpTableOffset(header));
  int64_t count = header.coloursUsed == 0 ? 256 : std::min<int64_t>(header.coloursUsed, 256);
  // A gap of 64 bytes before the rows allows at most 16 entries, even if coloursUsed says more. A
  // dataOffset before the table sets no limit.
  if (header.dataOffset >= at) count = std::min<int64_t>(count, (int64_t{header.dataOffset} - at) / 4);
  std::array<uint8_t, 1024> table{};
  const size_t present = readPadded(in, static_cast<uint64_t>(at),
                                    std::span<uint8_t>(table.data(), static_cast<size_t>(count) * 4));
  // A file ending inside the table gives whole entries only: 10 bytes make 2 colours, and the rest
  // stay black.
  count = std::min<int64_t>(count, static_cast<int64_t>(present / 4));
  palette.fill(0);
  for (int64_t k = 0; k < count; ++k) {
    palette[3 * k] = table[4 * k + 2];
    palette[3 * k + 1] = table[4 * k + 1];
    palette[3 * k + 2] = table[4 * k];
  }
}

void ReadBmpPixels(ByteSource& in, const BmpHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner) {
  if (size.width <= 0 || size.height <= 0) return;
  const int64_t stride = bmpRowStride(size.width);
  std::vector<uint8_t> row(static_cast<size_t>(size.width));
  // The last stored row is the top of the picture.
  for (int64_t k = size.height; k >= 1; --k) {
    const uint64_t at = header.dataOffset + static_cast<uint64_t>((k - 1) * stride);
    // Only the pixels are read, so missing padding after the last stored row does no harm. That
    // row is read first, so a file cut short inside it gives no rows at all.
    if (in.readAt(at, row) != row.size()) return;
    out.write(row);
    spinner.turn();
  }
}

const PictureWriter& bmpWriter() { return writerOf<WriteBmp>(); }

// Each call makes a new reader, since it keeps a header; the writer has no state and is shared.
std::unique_ptr<PictureReader> makeBmpReader() { return std::make_unique<BmpReader>(); }

}  // namespace m8
