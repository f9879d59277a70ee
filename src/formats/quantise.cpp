#include "formats/quantise.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "formats/imagequant.h"

namespace m8 {

bool CanQuantise() {
#if M8TOOL_HAVE_IMAGEQUANT
  return true;
#else
  return false;
#endif
}

namespace {

// Bytes of RGBA rows handed to the quantiser at a time.
constexpr size_t kChunkBytes = size_t{4} << 20;

// Collects RGBA rows into chunks, each laid over black, and hands every full
// chunk (and the last) to `take`.
class ChunkSink final : public QuantiserSink {
 public:
  using Take = std::function<bool(std::vector<void*>&, size_t)>;
  // At width 1024 a row has 4096 bytes, so a chunk holds 1024 rows, or fewer if the picture is
  // lower. A row larger than the chunk size still gets a chunk of one row. The row pointers lead
  // into buffer_, which must not be resized afterwards.
  ChunkSink(uint32_t width, uint32_t height, Take take) : width_(width), take_(std::move(take)) {
    // A few megabytes of rows at a time, and no more rows than the picture has.
    rowsPerChunk_ = std::clamp<size_t>(kChunkBytes / (size_t{std::max<uint32_t>(width, 1)} * 4), 1,
                                       std::max<uint32_t>(height, 1));
    buffer_.resize(rowsPerChunk_ * width * 4);
    rows_.resize(rowsPerChunk_);
    for (size_t i = 0; i < rowsPerChunk_; ++i) rows_[i] = buffer_.data() + i * width * 4;
  }
  void write(std::span<const uint8_t> row) override {
    // A row of the wrong length spoils the sink for good: later rows are ignored and finish
    // returns false.
    if (failed_ || row.size() != size_t{width_} * 4) {
      failed_ = true;
      return;
    }
    uint8_t* q = static_cast<uint8_t*>(rows_[held_]);
    for (size_t x = 0; x < width_; ++x) {
      const unsigned a = row[4 * x + 3];
      // Scales the colour by alpha, rounded to the nearest value: 200 at alpha 128 gives (25600 +
      // 127) / 255 = 100. Alpha is then set to 255, so the quantiser sees opaque pixels.
      for (int c = 0; c < 3; ++c) q[4 * x + c] = static_cast<uint8_t>((row[4 * x + c] * a + 127) / 255);
      q[4 * x + 3] = 255;
    }
    ++held_;
    ++rows_taken_;
    if (held_ == rowsPerChunk_) finish();
  }
  uint64_t size() const override { return rows_taken_ * width_ * 4; }
  // Hands over the rows held so far, both when a chunk is full and at the end for the rest. With
  // nothing held it just reports whether all went well, so a repeated call does no harm.
  bool finish() override {
    if (held_ > 0 && !failed_) failed_ = !take_(rows_, held_);
    held_ = 0;
    return !failed_;
  }
  // Counts the rows accepted, which lets the caller notice a picture that ended early.
  uint64_t rows() const override { return rows_taken_; }

 private:
  uint32_t width_;
  Take take_;
  size_t rowsPerChunk_ = 1;
  std::vector<uint8_t> buffer_;
  std::vector<void*> rows_;
  size_t held_ = 0;
  uint64_t rows_taken_ = 0;
  bool failed_ = false;
};

}  // namespace

#if !M8TOOL_HAVE_IMAGEQUANT

struct Quantiser::State {};

Quantiser::Quantiser() : state_(std::make_unique<State>()) {}
Quantiser::~Quantiser() = default;

std::unique_ptr<QuantiserSink> Quantiser::gather(uint32_t width, uint32_t height) {
  // Refuses the first chunk handed over, so finish reports failure once there were rows.
  return std::make_unique<ChunkSink>(width, height, [](std::vector<void*>&, size_t) { return false; });
}
ReadFailure Quantiser::choosePalette(Palette&) {
  return {"This build cannot reduce grey or true-colour pictures to 256 colours."};
}
int Quantiser::colours() const { return 0; }
std::unique_ptr<QuantiserSink> Quantiser::remap(uint32_t width, uint32_t height, ByteSink&, ByteSink*) {
  return gather(width, height);
}

// Null tells the caller that this build has no such reader.
std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()>, std::string) {
  return nullptr;
}

#else

namespace {

struct AttrFree {
  void operator()(liq_attr* a) const { iq::attr_destroy(a); }
};
struct HistogramFree {
  void operator()(liq_histogram* h) const { iq::histogram_destroy(h); }
};
struct ImageFree {
  void operator()(liq_image* i) const { iq::image_destroy(i); }
};
struct ResultFree {
  void operator()(liq_result* r) const { iq::result_destroy(r); }
};

ReadFailure quantiserFailure(liq_error status) {
  return {"Could not reduce the picture to 256 colours.",
          "libimagequant failed with code " + std::to_string(static_cast<int>(status)) + "."};
}

}  // namespace

// Kept from one pass to the next: gather fills attr and histogram, choosePalette turns the
// histogram into result, and remap needs attr and result. Members are destroyed in reverse order,
// so attr goes last.
struct Quantiser::State {
  std::unique_ptr<liq_attr, AttrFree> attr;
  std::unique_ptr<liq_histogram, HistogramFree> histogram;
  std::unique_ptr<liq_result, ResultFree> result;
  // The first failure of libimagequant while gathering; LIQ_OK when none.
  liq_error status = LIQ_OK;
  bool gatherFailed = false;
  int colours = 0;
};

Quantiser::Quantiser() : state_(std::make_unique<State>()) {}
Quantiser::~Quantiser() = default;

std::unique_ptr<QuantiserSink> Quantiser::gather(uint32_t width, uint32_t height) {
  State& s = *state_;
  s.attr.reset(iq::attr_create());
  if (!s.attr || iq::set_max_colors(s.attr.get(), 256) != LIQ_OK) {
    // gather has no way to return a failure, so it is stored here; the sink then refuses its
    // chunks and choosePalette reports it.
    s.status = LIQ_OUT_OF_MEMORY;
  } else {
    s.histogram.reset(iq::histogram_create(s.attr.get()));
    if (!s.histogram) s.status = LIQ_OUT_OF_MEMORY;
  }
  // The sink keeps a bare pointer to the state, so it must not outlive the Quantiser.
  State* state = &s;
  return std::make_unique<ChunkSink>(width, height, [state, width](std::vector<void*>& rows, size_t n) {
    if (state->status != LIQ_OK) return false;
    // The image refers to the sink's rows without copying them, so it is made for one chunk and
    // freed before the rows are filled again. The last argument, 0, selects the library's default
    // gamma.
    std::unique_ptr<liq_image, ImageFree> image(iq::image_create_rgba_rows(
        state->attr.get(), rows.data(), static_cast<int>(width), static_cast<int>(n), 0));
    if (!image) {
      state->status = LIQ_OUT_OF_MEMORY;
      return false;
    }
    state->status = iq::histogram_add_image(state->histogram.get(), state->attr.get(), image.get());
    return state->status == LIQ_OK;
  });
}

ReadFailure Quantiser::choosePalette(Palette& palette) {
  State& s = *state_;
  // Asked first, because a library that did not load also makes gather fail, and would otherwise
  // be reported as lack of memory.
  if (std::string why; !iq::available(&why)) {
    return {"Could not reduce the picture to 256 colours.", "libimagequant could not be loaded: " + why + "."};
  }
  if (s.status != LIQ_OK || !s.histogram) return quantiserFailure(s.status);
  liq_result* result = nullptr;
  const liq_error status = iq::histogram_quantize(s.histogram.get(), s.attr.get(), &result);
  if (status != LIQ_OK || !result) return quantiserFailure(status);
  s.result.reset(result);
  // The histogram is used up here, so another palette needs another gather.
  s.histogram.reset();
  // Without dithering, the rounding error of a pixel is not spread to its neighbours.
  iq::set_dithering_level(result, 0);
  const liq_palette* colours = iq::get_palette(result);
  // Entries beyond the count the library returns stay black.
  palette.fill(0);
  s.colours = static_cast<int>(std::min<unsigned>(colours->count, 256));
  for (int k = 0; k < s.colours; ++k) {
    palette[3 * k] = colours->entries[k].r;
    palette[3 * k + 1] = colours->entries[k].g;
    palette[3 * k + 2] = colours->entries[k].b;
  }
  return {};
}

int Quantiser::colours() const { return state_->colours; }

// Needs a result from choosePalette, or the first chunk fails. Both output sinks are held by
// reference or pointer and must outlive the returned one.
std::unique_ptr<QuantiserSink> Quantiser::remap(uint32_t width, uint32_t height, ByteSink& indices,
                                                ByteSink* colours) {
  State* state = state_.get();
  // Shared pointers because std::function needs a callable that can be copied; the buffers are
  // reused from chunk to chunk.
  auto buffer = std::make_shared<std::vector<uint8_t>>();
  auto indexRows = std::make_shared<std::vector<unsigned char*>>();
  return std::make_unique<ChunkSink>(
      width, height, [state, width, &indices, colours, buffer, indexRows](std::vector<void*>& rows, size_t n) {
        if (!state->result) return false;
        std::unique_ptr<liq_image, ImageFree> image(iq::image_create_rgba_rows(
            state->attr.get(), rows.data(), static_cast<int>(width), static_cast<int>(n), 0));
        buffer->resize(n * width);
        indexRows->resize(n);
        // Set anew for each chunk, since the resize may have moved the buffer.
        for (size_t i = 0; i < n; ++i) (*indexRows)[i] = buffer->data() + i * width;
        if (!image || iq::write_remapped_image_rows(state->result.get(), image.get(), indexRows->data()) != LIQ_OK) {
          return false;
        }
        // Reached after the whole chunk was remapped, so a failed chunk adds no indices to the
        // output.
        for (size_t i = 0; i < n; ++i) indices.write(std::span<const uint8_t>((*indexRows)[i], width));
        if (colours) {
          for (size_t i = 0; i < n; ++i) {
            // These are the rows as ChunkSink left them, laid over black with alpha 255, not the
            // source's own pixels.
            colours->write(std::span<const uint8_t>(static_cast<const uint8_t*>(rows[i]), size_t{width} * 4));
          }
        }
        return true;
      });
}

namespace {

// The calls must come in the order readHeader, readPalette, readPixels. The picture is decoded
// twice, by two readers from make_, because the palette must be known before the first index can
// be written.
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
    try {
      std::unique_ptr<QuantiserSink> colours =
          quantiser_.gather(static_cast<uint32_t>(size_.width), static_cast<uint32_t>(size_.height));
      reader_->readRows(in, size_, *colours, nullptr);
      // A picture with too few rows is called incomplete. If finish itself fails, the count says
      // little, and choosePalette is left to report the library's stored error.
      if (colours->finish() && colours->rows() != static_cast<uint64_t>(size_.height)) {
        return {reader_->incompleteMessage()};
      }
      ReadFailure f = quantiser_.choosePalette(palette);
      chosen_ = f.empty();
      return f;
    } catch (const std::bad_alloc&) {
      return {"Not enough memory to reduce the picture to 256 colours."};
    }
  }

  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    if (!chosen_) return;
    // A fresh reader starts from the top of the picture. If its header fails or gives another size
    // than before, nothing is written.
    std::unique_ptr<RgbaReader> again = make_();
    PictureSize second;
    if (!again->readHeader(in, second).empty() || second.width != size.width || second.height != size.height) return;
    std::unique_ptr<QuantiserSink> indices =
        quantiser_.remap(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), out, colours_);
    again->readRows(in, size, *indices, &spinner);
    indices->finish();
  }

  std::string incompleteMessage() const override { return reader_ ? reader_->incompleteMessage() : ""; }

  bool giveColours(ByteSink& colours) override {
    // Just remembered here and passed on by readPixels, so it must be called before that, and the
    // sink must still exist then.
    colours_ = &colours;
    return true;
  }

  std::vector<std::string> details() const override {
    std::vector<std::string> lines = reader_ ? reader_->details() : std::vector<std::string>{};
    // The number of colours is 0 until a palette has been chosen.
    lines.push_back("Quantised from " + kind_ + " to " + std::to_string(quantiser_.colours()) +
                    " colours with libimagequant");
    return lines;
  }

 private:
  std::function<std::unique_ptr<RgbaReader>()> make_;
  std::string kind_;
  std::unique_ptr<RgbaReader> reader_;
  PictureSize size_;
  Quantiser quantiser_;
  bool chosen_ = false;
  ByteSink* colours_ = nullptr;
};

}  // namespace

std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()> make,
                                                    std::string kind) {
  return std::make_unique<QuantisingReader>(std::move(make), std::move(kind));
}

#endif

}  // namespace m8
