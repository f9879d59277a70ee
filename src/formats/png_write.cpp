#include "formats/png_write.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "formats/adapters.h"
#include "formats/png_io.h"
#include "formats/writer_steps.h"
#include "texture/header_text.h"

namespace m8 {
namespace {

using namespace pngio;

struct WriteHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandle() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  // Sets up libpng's writer over `io` and writes the signature and IHDR of
  // an 8-bit picture (of a palette picture, all that comes before PLTE).
  // headerText, when not empty, goes into a tEXt chunk ahead of the pixel data.
  void start(PngIo& io, uint32_t width, uint32_t height, int colourType, const std::string& headerText);
  // Writes the rows, each filled by `readRow(r, row)`, then IEND.
  template <class ReadRow>
  void writeRows(PngIo& io, std::vector<uint8_t>& row, uint32_t height, Spinner& spinner, ReadRow readRow);
};

// zlib's level for the pixel data, by the kind of picture, chosen by
// measuring a whole generated game's pictures (bench/png_deflate.py)
// against libpng's default, level 6: an indexed picture's rows take 0.54 of
// the time at level 2 for 1.6 % more bytes, an RGBA picture's 0.31 at
// level 4 for 4.8 % more (level 6's longer searches gain little on a
// texture's fine detail). Over the game, 0.40 of the time for 2.5 % more.
int compressionLevelFor(int colourType) { return colourType == PNG_COLOR_TYPE_PALETTE ? 2 : 4; }

[[noreturn]] void throwWriteFailure(const PngIo& io) {
  if (io.pending) std::rethrow_exception(io.pending);
  throw IoError(std::string("PNG encoder: ") + io.reason);
}

void WriteHandle::start(PngIo& io, uint32_t width, uint32_t height, int colourType,
                        const std::string& headerText) {
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  if (!png) throw IoError("PNG encoder could not start");
  info = png_create_info_struct(png);
  if (!info) throw IoError("PNG encoder could not start");
  png_structp p = png;
  png_infop i = info;
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>(kHeaderTextKeyword);
  text.text = const_cast<char*>(headerText.c_str());
  text.text_length = headerText.size();
  if (!guarded(p, [&] {
        png_set_write_fn(p, &io, writeData, flushData);
        png_set_IHDR(p, i, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(p, compressionLevelFor(colourType));
        // Written with the chunks after PLTE, before the pixel data.
        if (!headerText.empty()) png_set_text(p, i, &text, 1);
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
          png_write_info_before_PLTE(p, i);
        } else {
          png_write_info(p, i);
        }
      })) {
    throwWriteFailure(io);
  }
}

template <class ReadRow>
void WriteHandle::writeRows(PngIo& io, std::vector<uint8_t>& row, uint32_t height, Spinner& spinner,
                            ReadRow readRow) {
  png_structp p = png;
  png_infop i = info;
  for (uint32_t r = 0; r < height; ++r) {
    readRow(r, row);
    if (!guarded(p, [&] { png_write_row(p, row.data()); })) throwWriteFailure(io);
    spinner.turn();
  }
  if (!guarded(p, [&] { png_write_end(p, i); })) throwWriteFailure(io);
}

}  // namespace

void WritePng(WriteJob& job) {
  const M8Header& header = job.header;
  const int level = job.ratioIndex;
  checkLevelSize(header.width[level], header.height[level]);
  const auto width = static_cast<uint32_t>(header.width[level]);
  const auto height = static_cast<uint32_t>(header.height[level]);

  PngIo io;
  io.out = &job.output;
  WriteHandle handle;
  handle.start(io, width, height, PNG_COLOR_TYPE_PALETTE, encodeHeaderText(header));  // signature and IHDR
  png_structp png = handle.png;
  png_infop info = handle.info;

  // PLTE.
  nextStep(job, WriteStep::kPalette, "RGB", "PLTE");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Palette (PLTE)..");
  const bool convert = convertsPalette(job);
  const Palette chosen = choosePalette(job);
  std::array<png_color, 256> colours{};
  for (size_t k = 0; k < colours.size(); ++k) {
    colours[k] = png_color{chosen[3 * k], chosen[3 * k + 1], chosen[3 * k + 2]};
    job.spinner.turn(false);
  }
  if (!guarded(png, [&] {
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        png_write_info(png, info);
      })) {
    throwWriteFailure(io);
  }
  job.spinner.back();

  // IDAT, one row at a time, then IEND.
  nextStep(job, WriteStep::kData, "8BPP", "Indexed");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");
  std::vector<uint8_t> row(width);
  handle.writeRows(io, row, height, job.spinner, [&](uint32_t r, std::vector<uint8_t>& pixels) {
    if (job.input.readAt(static_cast<uint64_t>(levelRowOffset(header, level, r)), pixels) != pixels.size()) {
      throw ReadError("the file ends inside a picture row");
    }
    if (convert) RemapPixels(job.remap, pixels);
  });
  job.spinner.back();
}

const PictureWriter& pngWriter() { return writerOf<WritePng>(); }

void WritePngRgba(M32WriteJob& job) {
  const M32Header& header = job.header;
  const int level = job.level;
  const uint32_t width = header.width[level], height = header.height[level];
  if (width < 1 || width > uint32_t{MAX_LEVEL_SIDE} || height < 1 || height > uint32_t{MAX_LEVEL_SIDE}) {
    throw ReadError("the picture size in the header is out of range");
  }
  PngIo io;
  io.out = &job.output;
  WriteHandle handle;
  handle.start(io, width, height, PNG_COLOR_TYPE_RGB_ALPHA, encodeHeaderText(header));
  nextRgbaStep(job, "RGBA", "RGBA");
  job.spinner.place();
  job.log.LogLine("   Writing Picture Data..");
  std::vector<uint8_t> row(size_t{width} * 4);
  handle.writeRows(io, row, height, job.spinner, [&](uint32_t r, std::vector<uint8_t>& pixels) {
    if (job.input.readAt(m32LevelRowOffset(header, level, r), pixels) != pixels.size()) {
      throw ReadError("the file ends inside a picture row");
    }
  });
  job.spinner.back();
}

void WritePngRgb(ByteSink& output, uint32_t width, uint32_t height, std::span<const uint8_t> rgb) {
  if (rgb.size() < size_t{width} * height * 3) throw IoError("the picture is smaller than its size");
  PngIo io;
  io.out = &output;
  WriteHandle handle;
  handle.start(io, width, height, PNG_COLOR_TYPE_RGB, "");
  png_structp png = handle.png;
  png_infop info = handle.info;
  // A sheet is looked at, not kept: the fastest compression, and the one
  // filter that suits pictures side by side on a plain ground.
  if (!guarded(png, [&] {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      })) {
    throwWriteFailure(io);
  }
  for (uint32_t r = 0; r < height; ++r) {
    const uint8_t* row = rgb.data() + size_t{r} * width * 3;
    if (!guarded(png, [&] { png_write_row(png, row); })) throwWriteFailure(io);
  }
  if (!guarded(png, [&] { png_write_end(png, info); })) throwWriteFailure(io);
}

const RgbaWriter& pngRgbaWriter() {
  struct Writer final : RgbaWriter {
    void write(M32WriteJob& job) const override { WritePngRgba(job); }
  };
  static const Writer writer;
  return writer;
}

struct PngRgbaRows::Encoder {
  PngIo io;
  WriteHandle handle;
};

PngRgbaRows::PngRgbaRows(ByteSink& out, uint32_t width, uint32_t height, bool alpha, const std::string& headerText)
    : encoder_(std::make_unique<Encoder>()), width_(width), height_(height), alpha_(alpha) {
  if (width < 1 || width > uint32_t{MAX_LEVEL_SIDE} || height < 1 || height > uint32_t{MAX_LEVEL_SIDE}) {
    throw ReadError("the picture size is out of range");
  }
  encoder_->io.out = &out;
  encoder_->handle.start(encoder_->io, width, height, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         headerText);
  rgba_.reserve(size_t{width} * 4);
  row_.resize(size_t{width} * (alpha ? 4 : 3));
}

PngRgbaRows::~PngRgbaRows() = default;

void PngRgbaRows::write(std::span<const uint8_t> bytes) {
  const size_t rowBytes = size_t{width_} * 4;
  while (!bytes.empty()) {
    if (rows_ == height_) throw ReadError("more rows than the picture holds");
    const size_t take = std::min(bytes.size(), rowBytes - rgba_.size());
    rgba_.insert(rgba_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    received_ += take;
    if (rgba_.size() < rowBytes) break;
    if (alpha_) {
      row_.assign(rgba_.begin(), rgba_.end());
    } else {
      for (size_t x = 0; x < width_; ++x) std::copy_n(&rgba_[4 * x], 3, &row_[3 * x]);
    }
    png_structp p = encoder_->handle.png;
    if (!guarded(p, [&] { png_write_row(p, row_.data()); })) throwWriteFailure(encoder_->io);
    rgba_.clear();
    ++rows_;
  }
}

void PngRgbaRows::finish() {
  if (rows_ != height_) throw ReadError("the picture ends early");
  png_structp p = encoder_->handle.png;
  png_infop i = encoder_->handle.info;
  if (!guarded(p, [&] { png_write_end(p, i); })) throwWriteFailure(encoder_->io);
}

}  // namespace m8
