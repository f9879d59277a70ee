/*
 * Converts between a level of an M8 file and a Targa picture with 256 colours. Writing sends the
 * header, the colour map and the rows to job.output in that order, so the order of the calls is
 * the file layout. Reading starts with ReadTgaHeader, whose checks allow the palette and pixel
 * steps to use fixed offsets. TgaReader passes these functions to HeaderReader and adds the
 * palette step.
 */
#include "formats/tga.h"

#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "formats/adapters.h"
#include "formats/writer_steps.h"

namespace m8 {

namespace {

// Throws on a short read, where ReadTgaPixels stops quietly: WriteTga reuses one row buffer and
// would otherwise write leftovers of the row before.
void readRow(ByteSource& in, uint64_t offset, std::span<uint8_t> row) {
  if (in.readAt(offset, row) != row.size()) throw ReadError("the file ends inside a picture row");
}

class TgaReader : public HeaderReader<TgaHeader, ReadTgaHeader, ReadTgaPixels> {
 public:
  ReadFailure readPalette(ByteSource& in, Palette& palette) override {
    ReadTgaPalette(in, palette);
    return {};
  }
  std::string incompleteMessage() const override {
    return "Could not decode TGA. TGA file may be wrong.";
  }
};

}  // namespace

// Fields are placed one by one because the struct has padding that the file lacks: colourMapFirst
// sits at the odd byte 3. The positions must match decodeTgaHeader.
TgaHeaderBytes encodeTgaHeader(const TgaHeader& h) {
  TgaHeaderBytes b{};
  b[0] = h.idLength;
  b[1] = h.colourMapType;
  b[2] = h.imageType;
  putLe16(b, 3, h.colourMapFirst);
  putLe16(b, 5, h.colourMapLength);
  b[7] = h.colourMapBits;
  putLe16(b, 8, static_cast<uint16_t>(h.xOrigin));
  putLe16(b, 10, static_cast<uint16_t>(h.yOrigin));
  putLe16(b, 12, static_cast<uint16_t>(h.width));
  putLe16(b, 14, static_cast<uint16_t>(h.height));
  b[16] = h.bitsPerPixel;
  b[17] = h.descriptor;
  return b;
}

TgaHeader decodeTgaHeader(std::span<const uint8_t, TGA_HEADER_SIZE> b) {
  TgaHeader h;
  h.idLength = b[0];
  h.colourMapType = b[1];
  h.imageType = b[2];
  h.colourMapFirst = getLe16(b, 3);
  h.colourMapLength = getLe16(b, 5);
  h.colourMapBits = b[7];
  h.xOrigin = static_cast<int16_t>(getLe16(b, 8));
  h.yOrigin = static_cast<int16_t>(getLe16(b, 10));
  // Sizes are read as signed, so a stored 40000 becomes -25536 and ReadTgaPixels writes nothing
  // for it.
  h.width = static_cast<int16_t>(getLe16(b, 12));
  h.height = static_cast<int16_t>(getLe16(b, 14));
  h.bitsPerPixel = b[16];
  h.descriptor = b[17];
  return h;
}

// Cuts the sides to 16 bits without a check, so WriteTga runs checkLevelSize first. The descriptor
// stays 0, which promises rows bottom first and pixels left to right, the order of WriteTga's
// loop.
TgaHeader tgaHeaderFor(int32_t width, int32_t height) {
  TgaHeader h;
  h.colourMapType = 1;
  h.imageType = 1;
  h.colourMapLength = 256;
  h.colourMapBits = 24;
  h.width = static_cast<int16_t>(width);
  h.height = static_cast<int16_t>(height);
  h.bitsPerPixel = 8;
  return h;
}

void WriteTga(WriteJob& job) {
  const int32_t w = job.header.width[job.ratioIndex];
  const int32_t h = job.header.height[job.ratioIndex];
  checkLevelSize(w, h);

  const TgaHeaderBytes head = encodeTgaHeader(tgaHeaderFor(w, h));
  job.output.write(head);

  nextStep(job, WriteStep::kPalette, "RGB", "BGR");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Palette (BGR)..");

  const bool convert = convertsPalette(job);
  // When the palette is converted this also builds job.remap, so it has to come before the row
  // loop.
  const Palette palette = choosePalette(job);
  for (int k = 0; k < 256; ++k) {
    // A palette entry of 10, 20, 30 is written as 30, 20, 10.
    const uint8_t entry[3] = {palette[3 * k + 2], palette[3 * k + 1], palette[3 * k]};
    job.output.write(entry);
    job.spinner.turn();
  }
  job.spinner.back();

  nextStep(job, WriteStep::kData, "8BPP", "8BPP");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");

  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int32_t r = h - 1; r >= 0; --r) {
    readRow(job.input, static_cast<uint64_t>(levelRowOffset(job.header, job.ratioIndex, r)), row);
    if (convert) RemapPixels(job.remap, row);
    job.output.write(row);
    job.spinner.turn();
  }
  job.spinner.back();
}

ReadFailure ReadTgaHeader(ByteSource& in, TgaHeader& header, PictureSize& size) {
  TgaHeaderBytes bytes;
  readPadded(in, 0, bytes);
  header = decodeTgaHeader(bytes);
  // An identification field would push the colour map past byte 18, where ReadTgaPalette looks for
  // it.
  if (header.idLength != 0 || header.colourMapType != 1 || header.imageType != 1 ||
      header.bitsPerPixel != 8) {
    return {"File is not a Truevision Targa (TGA) / Data Type 1 + DAC.",
            "File MUST be a Targa 24bpp Colormapped w/256 colors and 8bpp Data."};
  }
  // Pixel k must mean colour map entry k.
  if (header.colourMapLength != 256 || header.colourMapBits != 24 || header.colourMapFirst != 0) {
    return {"Colormap does not have 256 colors or is not in 24bpp RGB format."};
  }
  size.width = header.width;
  size.height = header.height;
  return {};
}

void ReadTgaPalette(ByteSource& in, Palette& palette) {
  std::array<uint8_t, 768> map;
  readPadded(in, TGA_PALETTE_OFFSET, map);
  for (int k = 0; k < 256; ++k) {
    palette[3 * k] = map[3 * k + 2];
    palette[3 * k + 1] = map[3 * k + 1];
    palette[3 * k + 2] = map[3 * k];
  }
}

void ReadTgaPixels(ByteSource& in, const TgaHeader& header, PictureSize size, ByteSink& out,
                   Spinner& spinner) {
  // A negative width would turn into a huge row size in the cast below.
  if (size.width <= 0 || size.height <= 0) return;
  const bool topFirst = (header.descriptor & TGA_ORIGIN_TOP) != 0;
  const bool rightFirst = (header.descriptor & TGA_ORIGIN_RIGHT) != 0;
  const uint64_t width = static_cast<uint64_t>(size.width);
  std::vector<uint8_t> row(width);
  for (int64_t y = 0; y < size.height; ++y) {
    // y counts picture rows from the top.
    const int64_t stored = topFirst ? y : size.height - 1 - y;
    // In a 4 by 3 picture stored bottom first, picture row 0 is stored row 2, at 786 + 2 * 4 =
    // 794. If the end of such a file is cut off, this first read fails and no row is written.
    if (in.readAt(TGA_DATA_OFFSET + static_cast<uint64_t>(stored) * width, row) != row.size()) return;
    // One byte is one pixel here, so reversing the bytes mirrors the row.
    if (rightFirst) std::reverse(row.begin(), row.end());
    out.write(row);
    spinner.turn();
  }
}

const PictureWriter& tgaWriter() { return writerOf<WriteTga>(); }

std::unique_ptr<PictureReader> makeTgaReader() { return std::make_unique<TgaReader>(); }

}  // namespace m8
