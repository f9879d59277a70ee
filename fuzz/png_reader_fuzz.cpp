// Runs the PNG reader on arbitrary bytes the way the creation of an M8 file
// does: header, size check, palette, pixels. Whatever the bytes, it must
// not crash, leak or read out of bounds, and it never gives more than the
// picture's rows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "report/console.h"
#include "files/io.h"
#include "formats/png_read.h"

namespace {

struct NullSink : m8::OutputSink {
  void write(std::string_view) override {}
};

// Big pictures are legal but slow to fuzz; a fuzzed file rarely decodes
// that far anyway.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullSink sink;
  m8::Console console(sink, m8::Console::Mode::kPlain, m8::systemClock());
  m8::Spinner spinner(console);
  m8::MemorySource in(std::vector<uint8_t>(data, data + size));
  std::unique_ptr<m8::PictureReader> reader = m8::makePngReader();

  m8::PictureSize picture;
  if (!reader->readHeader(in, picture).empty()) return 0;
  const int64_t w = picture.width, h = picture.height;
  // The sizes the creation pipeline lets through.
  if (w < 2 || h < 2 || w > 32766 || h > 32766 || w % 2 != 0 || h % 2 != 0) return 0;
  if (w * h > kMaxPixels) return 0;
  m8::Palette palette;
  if (!reader->readPalette(in, palette).empty()) return 0;
  m8::MemorySink out;
  reader->readPixels(in, picture, out, spinner);
  const uint64_t written = out.size();
  if (written > static_cast<uint64_t>(w * h) || written % static_cast<uint64_t>(w) != 0) std::abort();
  (void)reader->details();
  console.finish();
  return 0;
}
