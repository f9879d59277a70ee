#include "formats/png_write.h"

#include <png.h>
#ifdef M8TOOL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "formats/adapters.h"
#include "formats/png_filter.h"
#include "formats/png_io.h"
#include "formats/writer_steps.h"
#include "texture/header_text.h"

namespace m8 {
namespace {

using namespace pngio;

// A picture's pixel data up to this many bytes (filter bytes and rows) is
// gathered and deflated at once (libdeflate, much faster than zlib at the
// same size); a larger one goes through zlib row by row, so that memory
// does not grow with the picture. Every texture of the game is below it.
constexpr size_t kWholePicture = size_t{8} << 20;

struct WriteHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandle() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  // Sets up libpng's writer over `io` and writes the signature and IHDR of
  // an 8-bit picture (of a palette picture, all that comes before PLTE).
  // headerText, when not empty, goes into a tEXt chunk ahead of the pixel data.
  // `gather`: the pixel data may be gathered and deflated at once (see
  // kWholePicture); otherwise libpng takes every row as it comes.
  void start(PngIo& io, uint32_t width, uint32_t height, int colourType, const std::string& headerText,
             bool gather = true);
  // The next row of pixels, after everything before the pixel data.
  void writeRow(PngIo& io, const uint8_t* row);
  // After the last row: the rest of the pixel data and IEND.
  void end(PngIo& io);
  // Writes the rows, each filled by `readRow(r, row)`, then IEND.
  template <class ReadRow>
  void writeRows(PngIo& io, std::vector<uint8_t>& row, uint32_t height, Spinner& spinner, ReadRow readRow);

 private:
  // The pixel data gathered whole (see kWholePicture), filtered as libpng
  // would have filtered it: none for a palette picture's rows, the best of
  // the five for true colour.
  bool whole_ = false;
  int colourType_ = 0;
  size_t rowBytes_ = 0;
  size_t bytesPerPixel_ = 0;
  unsigned filters_ = 0;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> prior_;
  std::vector<uint8_t> scratch_;
};

// zlib's level for the pixel data of a picture too large to be deflated at
// once, by the kind of picture, chosen by measuring a whole generated game's
// pictures (bench/png_deflate.py) against libpng's default, level 6: an
// indexed picture's rows take 0.54 of the time at level 2 for 1.6 % more
// bytes, an RGBA picture's 0.31 at level 4 for 4.8 % more (level 6's longer
// searches gain little on a texture's fine detail).
int compressionLevelFor(int colourType) { return colourType == PNG_COLOR_TYPE_PALETTE ? 2 : 4; }

#ifdef M8TOOL_HAVE_LIBDEFLATE
// libdeflate's level for a picture deflated at once, measured the same way
// on the same game (bench/png_deflate.py): an indexed picture's rows at
// level 2 take 0.66 of the time of zlib's level above for 4.0 % fewer
// bytes, an RGBA picture's at level 1 0.17 of it for 0.4 % more; over the
// game 0.42 of zlib's time for 2.8 % fewer bytes, and 0.16 of the time of
// zlib's level 6 for 0.3 % fewer.
int wholeLevelFor(int colourType) { return colourType == PNG_COLOR_TYPE_PALETTE ? 2 : 1; }
#endif

// An exception kept in io.pending goes first, so the caller gets the original error and not
// libpng's message about it.
[[noreturn]] void throwWriteFailure(const PngIo& io) {
  if (io.pending) std::rethrow_exception(io.pending);
  throw IoError(std::string("PNG encoder: ") + io.reason);
}

void WriteHandle::start(PngIo& io, uint32_t width, uint32_t height, int colourType,
                        const std::string& headerText, bool gather) {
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
  colourType_ = colourType;
  bytesPerPixel_ = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  rowBytes_ = size_t{width} * bytesPerPixel_;
#ifdef M8TOOL_HAVE_LIBDEFLATE
  const uint64_t bytes = uint64_t{height} * (rowBytes_ + 1);
  whole_ = gather && bytes <= kWholePicture;
  if (whole_) {
    data_.reserve(static_cast<size_t>(bytes));
    if (colourType != PNG_COLOR_TYPE_PALETTE) {
      filters_ = pngFiltersFor(width, height);
      prior_.assign(rowBytes_, 0);
      scratch_.resize(rowBytes_);
    }
  }
#endif
}

void WriteHandle::writeRow(PngIo& io, const uint8_t* row) {
  if (!whole_) {
    png_structp p = png;
    if (!guarded(p, [&] { png_write_row(p, row); })) throwWriteFailure(io);
    return;
  }
  const std::span<const uint8_t> pixels(row, rowBytes_);
  const size_t at = data_.size();
  data_.resize(at + rowBytes_ + 1);
  if (colourType_ == PNG_COLOR_TYPE_PALETTE) {
    data_[at] = static_cast<uint8_t>(PngFilter::kNone);
    std::copy(pixels.begin(), pixels.end(), data_.begin() + static_cast<std::ptrdiff_t>(at + 1));
    return;
  }
  filterBest(pixels, prior_, bytesPerPixel_, filters_, std::span(data_).subspan(at, rowBytes_ + 1), scratch_);
  std::copy(pixels.begin(), pixels.end(), prior_.begin());
}

void WriteHandle::end(PngIo& io) {
  png_structp p = png;
  png_infop i = info;
  if (!whole_) {
    if (!guarded(p, [&] { png_write_end(p, i); })) throwWriteFailure(io);
    return;
  }
#ifdef M8TOOL_HAVE_LIBDEFLATE
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(wholeLevelFor(colourType_));
  if (!compressor) throw std::bad_alloc();
  std::vector<uint8_t> deflated(libdeflate_zlib_compress_bound(compressor, data_.size()));
  const size_t size =
      libdeflate_zlib_compress(compressor, data_.data(), data_.size(), deflated.data(), deflated.size());
  libdeflate_free_compressor(compressor);
  if (size == 0) throw IoError("PNG encoder: the pixel data could not be compressed");
  std::vector<uint8_t>().swap(data_);
  // The pixel data in one IDAT chunk, then the end (libpng writes each chunk whole, with its CRC).
  if (!guarded(p, [&] {
        png_write_chunk(p, reinterpret_cast<png_const_bytep>("IDAT"), deflated.data(), size);
        png_write_chunk(p, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
      })) {
    throwWriteFailure(io);
  }
#endif
}

template <class ReadRow>
void WriteHandle::writeRows(PngIo& io, std::vector<uint8_t>& row, uint32_t height, Spinner& spinner,
                            ReadRow readRow) {
  for (uint32_t r = 0; r < height; ++r) {
    readRow(r, row);
    writeRow(io, row.data());
    spinner.turn();
  }
  end(io);
}

}  // namespace

void WritePng(WriteJob& job) {
  const M8Header& header = job.header;
  const int level = job.ratioIndex;
  // Comes before the casts, which would turn a negative size into a huge one.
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
    // The palette is flat RGB triples: entry 2 takes bytes 6, 7 and 8.
    colours[k] = png_color{chosen[3 * k], chosen[3 * k + 1], chosen[3 * k + 2]};
    job.spinner.turn(false);
  }
  if (!guarded(png, [&] {
        // Goes on where start stopped: writes PLTE and the chunks held back until then, the header
        // text among them.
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
    // The indices must belong to the palette already written to PLTE, so a converted palette needs
    // its pixels remapped too.
    if (convert) RemapPixels(job.remap, pixels);
  });
  job.spinner.back();
}

const PictureWriter& pngWriter() { return writerOf<WritePng>(); }

void WritePngRgba(M32WriteJob& job) {
  const M32Header& header = job.header;
  const int level = job.level;
  const uint32_t width = header.width[level], height = header.height[level];
  // The sizes are unsigned, so the test against 1 catches zero alone.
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
  // Four bytes per pixel; the row goes to libpng as read, alpha included.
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
  handle.start(io, width, height, PNG_COLOR_TYPE_RGB, "", false);  // its own level and filter below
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

// The writer has no state, so one static object can serve all callers, and the reference stays
// valid until the program ends.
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
    encoder_->handle.writeRow(encoder_->io, row_.data());
    rgba_.clear();
    ++rows_;
  }
}

void PngRgbaRows::finish() {
  if (rows_ != height_) throw ReadError("the picture ends early");
  encoder_->handle.end(encoder_->io);
}

}  // namespace m8
