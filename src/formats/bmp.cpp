#include "formats/bmp.h"

#include <algorithm>
#include <vector>

namespace m8 {

namespace {

uint16_t get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Ends the step before and opens the next one: "■" in the compact report,
// otherwise "Ok" and the caption line of the next step.
void nextStep(Console& con, int infoLevel, std::initializer_list<Run> caption,
              std::initializer_list<Run> detail) {
  if (infoLevel == 0) {
    con.write(kWhite, "■");
    return;
  }
  con.write(kLightGreen, "Ok");
  con.newline();
  writeRuns(con, caption);
  if (infoLevel >= 2) writeRuns(con, detail);
}

void readRow(ByteSource& in, uint64_t offset, std::span<uint8_t> row) {
  if (in.readAt(offset, row) != row.size()) throw ReadError("the file ends inside a picture row");
}

class BmpWriter : public PictureWriter {
 public:
  void write(WriteJob& job) const override { WriteBmp(job); }
};

class BmpReader : public PictureReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    return ReadBmpHeader(in, header_, size);
  }
  ReadFailure readPalette(ByteSource& in, Palette& palette) override {
    ReadBmpPalette(in, header_, palette);
    return {};
  }
  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    ReadBmpPixels(in, header_, size, out, spinner);
  }
  std::string incompleteMessage() const override {
    return "Could not decode BMP. BMP file may be wrong.";
  }

 private:
  BmpHeader header_;
};

}  // namespace

BmpHeaderBytes encodeBmpHeader(const BmpHeader& h) {
  BmpHeaderBytes b{};
  b[0] = h.signature[0];
  b[1] = h.signature[1];
  put32(b, 2, h.fileSize);
  put16(b, 6, h.reserved1);
  put16(b, 8, h.reserved2);
  put32(b, 10, h.dataOffset);
  put32(b, 14, h.infoSize);
  put32(b, 18, static_cast<uint32_t>(h.pixelWidth));
  put32(b, 22, static_cast<uint32_t>(h.pixelHeight));
  put16(b, 26, h.planes);
  put16(b, 28, h.bitsPerPixel);
  put32(b, 30, h.compression);
  put32(b, 34, h.imageSize);
  put32(b, 38, static_cast<uint32_t>(h.xPixelsPerMetre));
  put32(b, 42, static_cast<uint32_t>(h.yPixelsPerMetre));
  put32(b, 46, h.coloursUsed);
  put32(b, 50, h.coloursImportant);
  return b;
}

BmpHeader decodeBmpHeader(std::span<const uint8_t, BMP_HEADER_SIZE> b) {
  BmpHeader h;
  h.signature = {b[0], b[1]};
  h.fileSize = get32(b, 2);
  h.reserved1 = get16(b, 6);
  h.reserved2 = get16(b, 8);
  h.dataOffset = get32(b, 10);
  h.infoSize = get32(b, 14);
  h.pixelWidth = static_cast<int32_t>(get32(b, 18));
  h.pixelHeight = static_cast<int32_t>(get32(b, 22));
  h.planes = get16(b, 26);
  h.bitsPerPixel = get16(b, 28);
  h.compression = get32(b, 30);
  h.imageSize = get32(b, 34);
  h.xPixelsPerMetre = static_cast<int32_t>(get32(b, 38));
  h.yPixelsPerMetre = static_cast<int32_t>(get32(b, 42));
  h.coloursUsed = get32(b, 46);
  h.coloursImportant = get32(b, 50);
  return h;
}

int64_t bmpRowStride(int64_t width) { return (width + 3) / 4 * 4; }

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
  Console& con = job.console;
  const int32_t w = job.header.width[job.ratioIndex];
  const int32_t h = job.header.height[job.ratioIndex];
  if (w < 1 || w > 32767 || h < 1 || h > 32767) throw IoError("the picture size is out of range");

  const BmpHeaderBytes head = encodeBmpHeader(bmpHeaderFor(w, h));
  job.output.write(head);

  nextStep(con, job.infoLevel,
           {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "P"},
            {kLightGrey, "alette"}, {kDarkGrey, "...... "}},
           {{kYellow, "RGB"}, {kBrown, "/"}, {kYellow, "BGR0 "}, {kDarkGrey, "- "}});
  job.spinner.place();
  job.log.LogLine("   Writing Picture Palette (BGR0)..");

  const bool convert = job.paletteConvert == 2;
  const Palette palette = convert ? BuiltinPalette("Q2") : job.header.palette;
  if (convert) {
    Spinner build(con);  // the build's own frames, from the cursor
    build.place();
    BuildRemapTable(job.header.palette, palette, job.remap, &build);
  }
  for (int k = 0; k < 256; ++k) {
    const uint8_t entry[4] = {palette[3 * k + 2], palette[3 * k + 1], palette[3 * k], 0};
    job.output.write(entry);
    // The frame keeps the colour of whatever was written last.
    job.spinner.turn(false);
  }
  job.spinner.back();

  nextStep(con, job.infoLevel,
           {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "D"},
            {kLightGrey, "ata"}, {kDarkGrey, "......... "}},
           {{kYellow, "8BPP"}, {kBrown, "/"}, {kYellow, "Reverse 8BPP "}, {kDarkGrey, "- "}});
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");

  // One stored row: the pixels, then zero padding that stays zero.
  std::vector<uint8_t> row(static_cast<size_t>(bmpRowStride(w)), 0);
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
  if (header.signature[0] != 'B' || header.signature[1] != 'M' || header.infoSize != BMP_INFO_SIZE) {
    return {"File is not a Windows Bitmap (BMP)."};
  }
  if (header.compression != 0 || header.bitsPerPixel != 8) {
    return {"File is compressed or is not 256 colors (8 bpp)."};
  }
  size.width = header.pixelWidth;
  size.height = header.pixelHeight;
  return {};
}

void ReadBmpPalette(ByteSource& in, const BmpHeader& header, Palette& palette) {
  // The table holds coloursUsed entries (0: all 256) and ends where the rows begin.
  int64_t count = header.coloursUsed == 0 ? 256 : std::min<int64_t>(header.coloursUsed, 256);
  if (header.dataOffset >= BMP_PALETTE_OFFSET) {
    count = std::min<int64_t>(count, (int64_t{header.dataOffset} - BMP_PALETTE_OFFSET) / 4);
  }
  std::array<uint8_t, 1024> table{};
  const size_t present = readPadded(in, BMP_PALETTE_OFFSET,
                                    std::span<uint8_t>(table.data(), static_cast<size_t>(count) * 4));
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
    if (in.readAt(at, row) != row.size()) return;
    out.write(row);
    spinner.turn();
  }
}

const PictureWriter& bmpWriter() {
  static const BmpWriter writer;
  return writer;
}

std::unique_ptr<PictureReader> makeBmpReader() { return std::make_unique<BmpReader>(); }

}  // namespace m8
