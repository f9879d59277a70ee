#include "formats/rgba.h"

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
  rgba_.resize(indices.size() * 4);
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* c = palette_.data() + 3 * size_t{indices[i]};
    rgba_[4 * i] = c[0];
    rgba_[4 * i + 1] = c[1];
    rgba_[4 * i + 2] = c[2];
    rgba_[4 * i + 3] = 255;
  }
  out_.write(rgba_);
  written_ += indices.size();
}

}  // namespace m8
