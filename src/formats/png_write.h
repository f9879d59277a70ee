#pragma once
// Portable Network Graphics pictures written from MipMaps: an M8 level as
// an 8-bit indexed PNG (colour type 3) with a 256-entry palette, an M32
// level as an 8-bit RGBA PNG (colour type 6), one row in memory at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <span>

#include "formats/format.h"
#include "formats/rgba.h"

namespace m8 {

// Writes level job.ratioIndex of the M8 file as a PNG: signature and IHDR,
// then PLTE (the M8 palette, or the Quake 2 palette with the pixels
// remapped when job.paletteConvert is 2), then the rows top to bottom, one
// row in memory at a time. Throws IoError when the output cannot be written.
void WritePng(WriteJob& job);
const PictureWriter& pngWriter();

// Writes level job.level of an M32 file as an 8-bit RGBA PNG (colour type
// 6), exactly, one row in memory at a time.
void WritePngRgba(M32WriteJob& job);
const RgbaWriter& pngRgbaWriter();

// Any picture as an 8-bit RGB or RGBA PNG (colour type 2 or 6), written as
// its rows come: the rows are written to it as RGBA pixels, top row first
// (alpha dropped for RGB), exactly; `headerText` goes into a tEXt chunk
// ahead of the pixel data. finish() ends the file once every row is in.
// Throws IoError when the output cannot be written, ReadError when more
// rows come than the picture holds or finish() finds some missing.
class PngRgbaRows final : public ByteSink {
 public:
  PngRgbaRows(ByteSink& out, uint32_t width, uint32_t height, bool alpha, const std::string& headerText);
  ~PngRgbaRows() override;
  void write(std::span<const uint8_t> bytes) override;
  uint64_t size() const override { return received_; }
  void finish();

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  uint32_t width_, height_;
  bool alpha_;
  std::vector<uint8_t> rgba_;  // the row being received
  std::vector<uint8_t> row_;   // as written
  uint32_t rows_ = 0;
  uint64_t received_ = 0;
};

// Writes an 8-bit RGB picture (colour type 2) of width x height pixels,
// rows top first, without a header text: a contact sheet. Throws IoError
// when the output cannot be written.
void WritePngRgb(ByteSink& output, uint32_t width, uint32_t height, std::span<const uint8_t> rgb);

}  // namespace m8
