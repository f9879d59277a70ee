#include "formats/quantise.h"

#include <algorithm>
#include <string>
#include <vector>

#if M8TOOL_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace m8 {

bool CanQuantise() {
#if M8TOOL_HAVE_IMAGEQUANT
  return true;
#else
  return false;
#endif
}

#if !M8TOOL_HAVE_IMAGEQUANT

std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()>, std::string) {
  return nullptr;
}

#else

namespace {

constexpr size_t kChunkBytes = size_t{4} << 20;

struct AttrFree {
  void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct HistogramFree {
  void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
struct ImageFree {
  void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultFree {
  void operator()(liq_result* r) const { liq_result_destroy(r); }
};

// Collects RGBA rows into chunks, each laid over black, and hands every full
// chunk (and the last) to `take`.
class ChunkSink final : public ByteSink {
 public:
  ChunkSink(uint32_t width, uint32_t height, std::function<bool(std::vector<void*>&, size_t)> take)
      : width_(width), take_(std::move(take)) {
    // A few megabytes of rows at a time, and no more rows than the picture has.
    rowsPerChunk_ = std::clamp<size_t>(kChunkBytes / (size_t{width} * 4), 1, std::max<uint32_t>(height, 1));
    buffer_.resize(rowsPerChunk_ * width * 4);
    rows_.resize(rowsPerChunk_);
    for (size_t i = 0; i < rowsPerChunk_; ++i) rows_[i] = buffer_.data() + i * width * 4;
  }
  void write(std::span<const uint8_t> row) override {
    if (failed_ || row.size() != size_t{width_} * 4) {
      failed_ = true;
      return;
    }
    uint8_t* q = static_cast<uint8_t*>(rows_[held_]);
    for (size_t x = 0; x < width_; ++x) {
      const unsigned a = row[4 * x + 3];
      for (int c = 0; c < 3; ++c) q[4 * x + c] = static_cast<uint8_t>((row[4 * x + c] * a + 127) / 255);
      q[4 * x + 3] = 255;
    }
    ++held_;
    ++rows_taken_;
    if (held_ == rowsPerChunk_) flush();
  }
  uint64_t size() const override { return rows_taken_ * width_ * 4; }
  // Hands over what is held; false when a hand-over failed.
  bool flush() {
    if (held_ > 0 && !failed_) failed_ = !take_(rows_, held_);
    held_ = 0;
    return !failed_;
  }
  uint64_t rows() const { return rows_taken_; }

 private:
  uint32_t width_;
  std::function<bool(std::vector<void*>&, size_t)> take_;
  size_t rowsPerChunk_ = 1;
  std::vector<uint8_t> buffer_;
  std::vector<void*> rows_;
  size_t held_ = 0;
  uint64_t rows_taken_ = 0;
  bool failed_ = false;
};

ReadFailure quantiserFailure(liq_error status) {
  return {"Could not reduce the picture to 256 colours.",
          "libimagequant failed with code " + std::to_string(static_cast<int>(status)) + "."};
}

class QuantisingReader final : public PictureReader {
 public:
  QuantisingReader(std::function<std::unique_ptr<RgbaReader>()> make, std::string kind)
      : make_(std::move(make)), kind_(std::move(kind)) {}

  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    reader_ = make_();
    ReadFailure f = reader_->readHeader(in, size);
    size_ = size;
    return f;
  }

  ReadFailure readPalette(ByteSource& in, Palette& palette) override {
    if (size_.width <= 0 || size_.height <= 0) return {reader_->incompleteMessage()};
    const auto width = static_cast<uint32_t>(size_.width);
    attr_.reset(liq_attr_create());
    if (!attr_ || liq_set_max_colors(attr_.get(), 256) != LIQ_OK) return quantiserFailure(LIQ_OUT_OF_MEMORY);
    std::unique_ptr<liq_histogram, HistogramFree> histogram(liq_histogram_create(attr_.get()));
    if (!histogram) return quantiserFailure(LIQ_OUT_OF_MEMORY);
    liq_error status = LIQ_OK;
    ChunkSink chunks(width, static_cast<uint32_t>(size_.height), [&](std::vector<void*>& rows, size_t n) {
      std::unique_ptr<liq_image, ImageFree> image(
          liq_image_create_rgba_rows(attr_.get(), rows.data(), static_cast<int>(width), static_cast<int>(n), 0));
      if (!image) {
        status = LIQ_OUT_OF_MEMORY;
        return false;
      }
      status = liq_histogram_add_image(histogram.get(), attr_.get(), image.get());
      return status == LIQ_OK;
    });
    reader_->readRows(in, size_, chunks, nullptr);
    if (!chunks.flush()) return quantiserFailure(status);
    if (chunks.rows() != static_cast<uint64_t>(size_.height)) return {reader_->incompleteMessage()};
    liq_result* result = nullptr;
    status = liq_histogram_quantize(histogram.get(), attr_.get(), &result);
    if (status != LIQ_OK || !result) return quantiserFailure(status);
    result_.reset(result);
    liq_set_dithering_level(result, 0);
    const liq_palette* colours = liq_get_palette(result);
    palette.fill(0);
    colours_ = static_cast<int>(std::min<unsigned>(colours->count, 256));
    for (int k = 0; k < colours_; ++k) {
      palette[3 * k] = colours->entries[k].r;
      palette[3 * k + 1] = colours->entries[k].g;
      palette[3 * k + 2] = colours->entries[k].b;
    }
    return {};
  }

  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    if (!result_) return;
    std::unique_ptr<RgbaReader> again = make_();
    PictureSize second;
    if (!again->readHeader(in, second).empty() || second.width != size.width || second.height != size.height) return;
    const auto width = static_cast<uint32_t>(size.width);
    std::vector<uint8_t> indices;
    std::vector<unsigned char*> indexRows;
    ChunkSink chunks(width, static_cast<uint32_t>(size.height), [&](std::vector<void*>& rows, size_t n) {
      std::unique_ptr<liq_image, ImageFree> image(
          liq_image_create_rgba_rows(attr_.get(), rows.data(), static_cast<int>(width), static_cast<int>(n), 0));
      indices.resize(n * width);
      indexRows.resize(n);
      for (size_t i = 0; i < n; ++i) indexRows[i] = indices.data() + i * width;
      if (!image || liq_write_remapped_image_rows(result_.get(), image.get(), indexRows.data()) != LIQ_OK) {
        return false;
      }
      for (size_t i = 0; i < n; ++i) out.write(std::span<const uint8_t>(indexRows[i], width));
      return true;
    });
    again->readRows(in, size, chunks, &spinner);
    chunks.flush();
  }

  std::string incompleteMessage() const override { return reader_ ? reader_->incompleteMessage() : ""; }

  std::vector<std::string> details() const override {
    std::vector<std::string> lines = reader_ ? reader_->details() : std::vector<std::string>{};
    lines.push_back("Quantised from " + kind_ + " to " + std::to_string(colours_) + " colours with libimagequant");
    return lines;
  }

 private:
  std::function<std::unique_ptr<RgbaReader>()> make_;
  std::string kind_;
  std::unique_ptr<RgbaReader> reader_;
  PictureSize size_;
  std::unique_ptr<liq_attr, AttrFree> attr_;
  std::unique_ptr<liq_result, ResultFree> result_;
  int colours_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()> make,
                                                    std::string kind) {
  return std::make_unique<QuantisingReader>(std::move(make), std::move(kind));
}

#endif

}  // namespace m8
