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

void PaletteExpander::write(std::span<const uint8_t> indices) {
  if (!coloursReady_) {
    for (size_t k = 0; k < 256; ++k) {
      std::copy_n(palette_.data() + 3 * k, 3, colours_.data() + 4 * k);
      colours_[4 * k + 3] = 255;
    }
    coloursReady_ = true;
  }
  rgba_.resize(indices.size() * 4);
  uint8_t* to = rgba_.data();
  for (const uint8_t index : indices) {
    std::memcpy(to, colours_.data() + 4 * size_t{index}, 4);
    to += 4;
  }
  out_.write(rgba_);
  written_ += indices.size();
}

}  // namespace m8
