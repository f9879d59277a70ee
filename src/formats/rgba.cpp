/*
 * Turns palette indices into RGBA: readHeader of PaletteRgbaReader also fetches the palette, and
 * readRows then puts a PaletteExpander between the 8-bit reader and the output, so readHeader must
 * have succeeded first.
 */
#include "formats/rgba.h"

#include <algorithm>
#include <cstring>

#include "formats/writer_steps.h"

namespace m8 {

void nextRgbaStep(M32WriteJob& job, std::string_view from, std::string_view to) {
  nextStep(job.console, job.infoLevel, WriteStep::kData, from, to);
}

ReadFailure PaletteRgbaReader::readHeader(ByteSource& in, PictureSize& size) {
  if (ReadFailure f = reader_->readHeader(in, size); !f.empty()) return f;
  return reader_->readPalette(in, palette_);
}

void PaletteRgbaReader::readRows(ByteSource& in, PictureSize size, ByteSink& out, Spinner* spinner) {
  if (!spinner) return;
  PaletteExpander expander(palette_, out);
  reader_->readPixels(in, size, expander, *spinner);
}

PaletteColours paletteColours(const Palette& palette) {
  PaletteColours colours{};
  for (size_t k = 0; k < 256; ++k) {
    // Three bytes become four: entry 2 moves from byte 6 to byte 8, its alpha at 11.
    std::copy_n(palette.data() + 3 * k, 3, colours.data() + 4 * k);
    colours[4 * k + 3] = 255;
  }
  return colours;
}

void expandIndices(const PaletteColours& colours, std::span<const uint8_t> indices, uint8_t* rgba) {
  for (const uint8_t index : indices) {
    std::memcpy(rgba, colours.data() + 4 * size_t{index}, 4);
    rgba += 4;
  }
}

void PaletteExpander::write(std::span<const uint8_t> indices) {
  if (!coloursReady_) {
    colours_ = paletteColours(palette_);
    coloursReady_ = true;
  }
  rgba_.resize(indices.size() * 4);
  expandIndices(colours_, indices, rgba_.data());
  out_.write(rgba_);
  // Counts indices, not RGBA bytes: a row of 8 sends 32 bytes on but adds 8 to size().
  written_ += indices.size();
}

}  // namespace m8
