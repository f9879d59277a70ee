/*
 * Checks the PNG writers by building M8 and M32 files in memory, writing one level of them to a
 * byte sink and comparing what a decoder reads back with the source pixels. Indexed pictures go
 * from M8Fixture through writePng, which also captures the console report, to decodeIndependently,
 * which calls libpng directly, so that a mistake shared by this program's writer and reader would
 * still show. RGBA pictures go from M32Fixture through writeRgbaPng to readPngRgba. Further tests
 * use a sink that runs full or a shortened file and expect the matching exception.
 */
#include "formats/png_write.h"

#include <png.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/png_test_support.h"
#include "formats/quantise.h"
#include "palette/palette.h"
#include "texture/header_text.h"
#include "texture/m8_header.h"

namespace m8 {
namespace {

using namespace pngtest;
using pngtest::ReadResult;

// An M8 file in memory whose ratio index 1 holds the given level.
struct M8Fixture {
  M8Header header;
  Bytes file;
  // A second copy of level 1's pixels, kept apart from `file` as the expected result.
  Bytes level;

  // Level 0 has twice the side lengths, so it takes 4 * w * h bytes and level 1 starts right after
  // it: for 6 x 4, level 0 is 12 x 8 = 96 bytes. It is filled with 0xEE, so a writer that read the
  // wrong level or offset would give visibly wrong pixels.
  M8Fixture(int32_t w, int32_t h) {
    header.version = M8_VERSION_8BIT;
    for (int k = 0; k < 768; ++k) header.palette[k] = static_cast<uint8_t>(k * 13 + k / 3);
    header.width[0] = 2 * w;
    header.height[0] = 2 * h;
    header.offset[0] = M8_HEADER_SIZE;
    header.width[1] = w;
    header.height[1] = h;
    header.offset[1] = M8_HEADER_SIZE + 4 * w * h;
    const M8HeaderBytes head = writeM8Header(header);
    file.assign(head.begin(), head.end());
    file.resize(static_cast<size_t>(header.offset[1]), 0xEE);
    // The row term keeps rows distinct. With i * 11 alone the values repeat every 256 pixels, so
    // at widths 256 and 1024 all rows would be equal and a mixed-up row order would go unnoticed.
    for (int32_t i = 0; i < w * h; ++i) level.push_back(static_cast<uint8_t>((i * 11 + i / w * 5) % 256));
    file.insert(file.end(), level.begin(), level.end());
  }
};

struct Written {
  Bytes png;
  std::string console;
};

// Runs the writer on ratio index 1, the level the fixture keeps a copy of. The log comes from the
// caller, so a test can open it on a file first. The remap table starts zeroed: the Quake 2 test
// can match only if the writer's own steps fill it.
Written writePng(const M8Fixture& m8, int infoLevel, int paletteConvert, Log& log) {
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  RemapTable remap{};
  MemorySource in(m8.file);
  MemorySink out;
  WriteJob job{m8.header, in, 1, out, infoLevel, paletteConvert, console, log, spinner, remap};
  spinner.place();
  pngWriter().write(job);
  // The caller's last mark, as the extraction prints it.
  if (infoLevel == 0) console.write(kWhite, "■ ");
  console.write(kLightGreen, "Ok");
  console.finish();
  return {out.bytes(), sink.text};
}

// The writer's file as libpng reads it, without this program's reader.
struct Decoded {
  // Colour type and interlace start at -1 because 0 is a valid value for both; an empty result
  // from a failed decode then cannot pass for a non-interlaced picture.
  uint32_t width = 0, height = 0;
  int colourType = -1, bitDepth = 0, interlace = -1;
  std::vector<png_color> palette;
  bool transparency = false;
  Bytes pixels;
};

// Points to the bytes without owning them, so they must outlive the decoding.
struct MemoryReader {
  const Bytes* bytes;
  size_t pos = 0;
};

void readMemory(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in decodeIndependently, so a file that is
  // cut short is reported as a test failure and the copy below stays within the bytes.
  if (in->pos + length > in->bytes->size()) png_error(png, "short");
  std::copy_n(in->bytes->begin() + static_cast<std::ptrdiff_t>(in->pos), length, data);
  in->pos += length;
}

Decoded decodeIndependently(const Bytes& file) {
  Decoded d;
  MemoryReader in{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Errors in the libpng calls below come back here, so this must stand ahead of them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the written file";
    return {};
  }
  png_set_read_fn(png, &in, readMemory);
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  d.colourType = png_get_color_type(png, info);
  d.bitDepth = png_get_bit_depth(png, info);
  d.interlace = png_get_interlace_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // Without a PLTE chunk the call returns 0 and the palette stays empty, which the size checks in
  // the tests then catch.
  if (png_get_PLTE(png, info, &colours, &count)) d.palette.assign(colours, colours + count);
  d.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // One byte a pixel: the function suits 8-bit indexed pictures, and one with more channels would
  // need longer rows.
  d.pixels.resize(size_t{d.width} * d.height);
  for (uint32_t y = 0; y < d.height; ++y) png_read_row(png, d.pixels.data() + size_t{y} * d.width, nullptr);
  // Reads on to IEND, so a file that lacks its end fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

struct SizeCase {
  int32_t width, height;
};

class PngWrite : public testing::TestWithParam<SizeCase> {};

TEST_P(PngWrite, StoresTheLevelAndPaletteAsAnIndexedPicture) {
  const M8Fixture m8(GetParam().width, GetParam().height);
  Log log(systemClock());
  const Written w = writePng(m8, 1, 0, log);
  const Decoded d = decodeIndependently(w.png);
  EXPECT_EQ(d.width, uint32_t(GetParam().width));
  EXPECT_EQ(d.height, uint32_t(GetParam().height));
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.bitDepth, 8);
  EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
  EXPECT_FALSE(d.transparency);
  ASSERT_EQ(d.palette.size(), 256u);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(d.palette[k].red, m8.header.palette[3 * k]);
    EXPECT_EQ(d.palette[k].green, m8.header.palette[3 * k + 1]);
    EXPECT_EQ(d.palette[k].blue, m8.header.palette[3 * k + 2]);
  }
  EXPECT_EQ(d.pixels, m8.level);
  std::vector<std::string> types;
  for (const Chunk& c : chunksOf(w.png)) {
    // Neighbours of the same type are merged, since the pixel data may be spread over several IDAT
    // chunks. A type that came back later would still be listed twice.
    if (types.empty() || types.back() != c.type) types.push_back(c.type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IEND"}));
  // The header's fields ride in the text chunk.
  for (const Chunk& c : chunksOf(w.png)) {
    if (c.type != "tEXt") continue;
    // The data follows the chunk's 4-byte length and 4-byte type, hence the 8.
    const std::string data(w.png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                           w.png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + c.length));
    // A tEXt chunk is the keyword, a zero byte and the text. The zero is added as a char; as a
    // string literal it would add nothing.
    EXPECT_EQ(data, std::string(kHeaderTextKeyword) + '\0' + encodeHeaderText(m8.header));
  }

  // And back through this program's reader.
  const ReadResult r = readPng(w.png);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.pixels, m8.level);
  EXPECT_EQ(r.palette, m8.header.palette);
}

// From a single pixel to wide and tall shapes. The largest pixel data, 1024 x 16, is 16 * 1025 =
// 16,400 bytes with its filter bytes, far below the 8 MiB limit for deflating at once.
INSTANTIATE_TEST_SUITE_P(Sizes, PngWrite,
                         testing::Values(SizeCase{1, 1}, SizeCase{2, 2}, SizeCase{6, 4}, SizeCase{64, 64},
                                         SizeCase{130, 2}, SizeCase{3, 200}, SizeCase{1024, 16}));

TEST(PngWriteQuake2, WritesTheQuake2PaletteAndRemappedPixels) {
  const M8Fixture m8(32, 16);
  Log log(systemClock());
  const Written w = writePng(m8, 1, 2, log);
  const Decoded d = decodeIndependently(w.png);
  const Palette q2 = BuiltinPalette("Q2");
  ASSERT_EQ(d.palette.size(), 256u);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(d.palette[k].red, q2[3 * k]);
    EXPECT_EQ(d.palette[k].green, q2[3 * k + 1]);
    EXPECT_EQ(d.palette[k].blue, q2[3 * k + 2]);
  }
  RemapTable table{};
  BuildRemapTable(m8.header.palette, q2, table, nullptr);
  Bytes want = m8.level;
  RemapPixels(table, want);
  EXPECT_EQ(d.pixels, want);
  // Makes sure that the remapping changed something, so the check above cannot be met by pixels
  // passed through as they were.
  EXPECT_NE(d.pixels, m8.level);
}

struct ReportCase {
  int infoLevel;
  const char* text;
};

class PngWriteReport : public testing::TestWithParam<ReportCase> {};

TEST_P(PngWriteReport, ShowsItsStepsAndLogsThem) {
  const M8Fixture m8(16, 8);
  char path[] = "/tmp/m8tool-png-log-XXXXXX";
  // mkstemp puts the chosen name into `path` and creates the file; the descriptor is not needed,
  // as the log opens the file by name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  Log log(systemClock());
  std::string reason;
  ASSERT_TRUE(log.open(path, &reason)) << reason;
  const Written w = writePng(m8, GetParam().infoLevel, 0, log);
  // Closed before the file is read back, so that the lines are in it.
  log.close();
  EXPECT_EQ(w.console, GetParam().text);
  // Binary mode keeps the \r\n line ends that the searches below look for.
  std::ifstream file(path, std::ios::binary);
  std::stringstream logged;
  logged << file.rdbuf();
  std::remove(path);
  const std::string text = logged.str();
  const size_t palette = text.find(" -    Writing Picture Palette (PLTE)..\r\n");
  const size_t data = text.find(" -    Writing Picture Data..\r\n");
  EXPECT_NE(palette, std::string::npos) << text;
  EXPECT_NE(data, std::string::npos) << text;
  EXPECT_LT(palette, data);
}

// At level 0 the last mark comes from writePng itself, which leaves two for the writer: one for
// the palette step and one for the data step.
INSTANTIATE_TEST_SUITE_P(Levels, PngWriteReport,
                         testing::Values(ReportCase{0, "■■■ Ok\n"},
                                         ReportCase{1,
                                                    "Ok\n"
                                                    "├───── Picture Palette...... Ok\n"
                                                    "├───── Picture Data......... Ok\n"},
                                         ReportCase{2,
                                                    "Ok\n"
                                                    "├───── Picture Palette...... RGB/PLTE - Ok\n"
                                                    "├───── Picture Data......... 8BPP/Indexed - Ok\n"}));

// A sink that gives up after a number of bytes, as a full disk does.
class FullSink : public ByteSink {
 public:
  explicit FullSink(uint64_t room) : room_(room) {}
  void write(std::span<const uint8_t> bytes) override {
    // A write that does not fit is refused whole and not counted.
    if (size_ + bytes.size() > room_) throw IoError("No space left on device");
    size_ += bytes.size();
  }
  uint64_t size() const override { return size_; }

 private:
  uint64_t room_;
  uint64_t size_ = 0;
};

TEST(PngWrite, PassesOnAWriteFailureAtEveryStep) {
  const M8Fixture m8(256, 64);
  Log log(systemClock());
  const size_t whole = writePng(m8, 1, 0, log).png.size();
  // The signature and IHDR end at byte 33 and PLTE (768 bytes and 12 around them) at 813. Room for
  // 0 or 10 bytes thus runs out before IHDR is complete, 40 and 500 inside PLTE, and whole - 3
  // inside the 12 bytes of IEND.
  for (uint64_t room : {uint64_t{0}, uint64_t{10}, uint64_t{40}, uint64_t{500}, uint64_t{whole / 2}, uint64_t{whole - 3}}) {
    StringSink sink;
    Console console(sink, Console::Mode::kPlain, systemClock());
    Spinner spinner(console);
    RemapTable remap{};
    MemorySource in(m8.file);
    FullSink out(room);
    WriteJob job{m8.header, in, 1, out, 1, 0, console, log, spinner, remap};
    try {
      WritePng(job);
      ADD_FAILURE() << "no failure with room for " << room << " bytes";
    } catch (const IoError& e) {
      // The exact text shows that the sink's own exception came through libpng, by way of
      // throwWriteFailure rethrowing io.pending; an error of libpng's would begin with "PNG
      // encoder: ".
      EXPECT_STREQ(e.what(), "No space left on device");
    }
    console.finish();
  }
}

// An M32 file whose level 0 is `rgba` (width x height).
struct M32Fixture {
  M32Header header;
  Bytes file;

  // The bytes ahead of the level stay zero, as WritePngRgba takes the header from the job and
  // reads just the pixel rows from the file.
  M32Fixture(uint32_t width, uint32_t height, const Bytes& rgba) : file(968 + rgba.size(), 0) {
    header.width[0] = width;
    header.height[0] = height;
    header.offset[0] = 968;
    std::copy(rgba.begin(), rgba.end(), file.begin() + 968);
  }
};

// Level 0 of `file` (with `m32`'s header) written as an RGBA PNG at -I`info`;
// the report in *shown.
Bytes writeRgbaPng(const M32Fixture& m32, const Bytes& file, int info, std::string* shown = nullptr) {
  StringSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Spinner spinner(console);
  Log log(systemClock());
  // Reads `file` rather than m32.file, so a test can pair the full header with a shortened file.
  MemorySource in(file);
  MemorySink out;
  M32WriteJob job{m32.header, in, 0, out, info, console, log, spinner};
  WritePngRgba(job);
  console.finish();
  if (shown) *shown = sink.text;
  return out.bytes();
}

TEST(PngRgbaWrite, StoresTheLevelExactlyAsColourType6) {
  Bytes rgba(9 * 4 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 53 + 7);
  const M32Fixture m32(9, 4, rgba);
  std::string shown;
  const Bytes png = writeRgbaPng(m32, m32.file, 2, &shown);
  // The signature (8 bytes) and IHDR (25) make 33. The bit depth is at 8 + 4 + 4 + 4 + 4 = 24,
  // after the chunk's length and type, the width and the height; the colour type follows it.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type: RGBA
  EXPECT_EQ(readPngRgba(png), rgba);
  EXPECT_NE(shown.find("RGBA/RGBA"), std::string::npos);

  // One byte short: the last row gives 35 of its 36 bytes, which must throw rather than write a
  // partial row.
  EXPECT_THROW(writeRgbaPng(m32, Bytes(m32.file.begin(), m32.file.end() - 1), 1), ReadError);
}

// The IDAT chunks of a PNG file.
size_t idatChunks(const Bytes& png) {
  const std::vector<Chunk> chunks = chunksOf(png);
  return static_cast<size_t>(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; }));
}

// A picture whose pixel data fits in 8 MiB is deflated at once (one IDAT
// chunk), a larger one row by row; both hold the pixels exactly.
TEST(PngRgbaWrite, StoresAPictureExactlyDeflatedAtOnceOrRowByRow) {
  struct Case {
    uint32_t side;
    bool atOnce;
  };
  // The two sides of the limit of 8,388,608 bytes, counting one filter byte a row: 1448 * (1448 *
  // 4 + 1) = 8,388,264 fits, 1449 * 5797 = 8,399,853 does not.
  for (const Case c : {Case{1448, true}, Case{1449, false}}) {
    SCOPED_TRACE(c.side);
    Bytes rgba(size_t{c.side} * c.side * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 7 + i / 5797 * 3) ^ (i >> 9));
    const M32Fixture m32(c.side, c.side, rgba);
    const Bytes png = writeRgbaPng(m32, m32.file, 0);
    EXPECT_EQ(readPngRgba(png), rgba);
#ifdef M8TOOL_HAVE_LIBDEFLATE
    // Checked only with libdeflate, since without it both sizes go through libpng row by row.
    if (c.atOnce) {
      EXPECT_EQ(idatChunks(png), 1u);
    } else {
      // libpng puts out an IDAT chunk each time its compression buffer fills, so a picture this
      // large gives several.
      EXPECT_GT(idatChunks(png), 1u);
    }
#endif
  }
}

}  // namespace
}  // namespace m8
