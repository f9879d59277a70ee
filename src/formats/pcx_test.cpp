/*
 * These tests fix the PCX format byte by byte: the packets of a row, the header fields, the
 * palette block and what the reader makes of odd or damaged files. Helpers build M8 and PCX files
 * in memory, so the writer and the reader can each be checked against bytes written out by hand.
 * Later tests run the writer through a WriteJob and read its file back with the reader. A reader
 * object gets its header step before its pixels, because it keeps what the header said.
 */
#include "formats/pcx.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "formats/test_support.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace fixture;

Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// An M8 file holding the given levels one after the other.
struct Level {
  // Nothing ties pixels to width x height. The declared size alone sets the offsets, so a test can
  // declare a level far larger than its data.
  int32_t width, height;
  Bytes pixels;
};

// Offsets start right after the header and grow by the declared size of each level. Levels of 6 x
// 10 and 3 x 5 therefore start at M8_HEADER_SIZE and M8_HEADER_SIZE + 60. The finished header is
// also copied to out when the caller passes one.
Bytes m8File(const std::vector<Level>& levels, const Palette& palette, M8Header* out = nullptr) {
  M8Header h;
  h.version = M8_VERSION_8BIT;
  h.palette = palette;
  int64_t at = M8_HEADER_SIZE;
  Bytes data;
  for (size_t i = 0; i < levels.size(); ++i) {
    h.width[i] = levels[i].width;
    h.height[i] = levels[i].height;
    h.offset[i] = static_cast<int32_t>(at);
    // The product is taken in 64 bits because one test declares a width of 0x7FFFFFFF, which
    // together with the header size no longer fits in 32.
    at += int64_t{levels[i].width} * levels[i].height;
    data.insert(data.end(), levels[i].pixels.begin(), levels[i].pixels.end());
  }
  if (out) *out = h;
  const M8HeaderBytes head = writeM8Header(h);
  return concat({Bytes(head.begin(), head.end()), data});
}

// About one draw in three gives a run of 1 to 100 pixels and the others give a single pixel. The
// last run is cut at n, so the size is exact. The same seed gives the same pixels, which keeps
// failures repeatable.
Bytes randomPixels(size_t n, unsigned seed) {
  // Mostly runs, so that both packet kinds and long runs appear.
  std::mt19937 gen(seed);
  Bytes px;
  while (px.size() < n) {
    const uint8_t v = static_cast<uint8_t>(gen() % 256);
    const size_t run = gen() % 3 == 0 ? 1 + gen() % 100 : 1;
    for (size_t i = 0; i < run && px.size() < n; ++i) px.push_back(v);
  }
  return px;
}

// A PCX header for tests of the reader.
Bytes pcxHead(int16_t width, int16_t height, int16_t bytesPerLine, uint8_t encoding = 1,
              uint8_t bpp = 8, uint8_t planes = 1) {
  // Starting from the writer's own header means that a case differs from a good file only in the
  // fields set below.
  PcxHeader h = pcxHeaderFor(width, height);
  h.bytesPerLine = bytesPerLine;
  h.encoding = encoding;
  h.bitsPerPixel = bpp;
  h.planes = planes;
  const PcxHeaderBytes b = encodePcxHeader(h);
  return Bytes(b.begin(), b.end());
}

Bytes paletteBlock(const Palette& p) {
  Bytes b(1 + p.size());
  b[0] = PALETTE_MARKER;
  std::copy(p.begin(), p.end(), b.begin() + 1);
  return b;
}

// A lead byte from 0xC1 to 0xFF holds a count of 1 to 63 in its low six bits. Seventy equal pixels
// become 0xFF for 63, 0xC6 for 6 and the last one alone. A lone pixel of 0xC0 or more would look
// like a count, so it goes behind 0xC1: three pixels of 0xC0 give C2 C0 for two and C1 C0 for the
// last.
TEST(EncodePcxRowTest, PacketsOfOneRow) {
  struct Case {
    const char* what;
    Bytes row;
    Bytes packets;
  };
  const std::vector<Case> cases = {
      {"run then different pixel", {0x05, 0x05, 0x05, 0x07}, {0xC2, 0x05, 0x05, 0x07}},
      {"run longer than 63", repeat(70, 0x05), {0xFF, 0x05, 0xC6, 0x05, 0x05}},
      {"run of exactly 64", repeat(64, 0x05), {0xFF, 0x05, 0x05}},
      {"two equal pixels", {0x05, 0x05}, {0xC1, 0x05, 0x05}},
      {"single high pixel is escaped", {0xC8}, {0xC1, 0xC8}},
      {"single pixel just below the escape range", {0xBF}, {0xBF}},
      {"0xC0 itself is escaped", {0xC0}, {0xC1, 0xC0}},
      {"high run ends with an escaped pixel", {0xC0, 0xC0, 0xC0}, {0xC2, 0xC0, 0xC1, 0xC0}},
      {"no equal neighbours", {1, 2, 3}, {1, 2, 3}},
      {"empty row", {}, {}},
  };
  for (const Case& c : cases) {
    // This byte would vanish if the encoder cleared or overwrote the vector instead of adding to
    // it.
    Bytes packets{0xAA};  // packets are appended
    EncodePcxRow(c.row, packets);
    EXPECT_EQ(packets, concat({{0xAA}, c.packets})) << c.what;
  }
}

// Words are stored low byte first. The window's far corner is inclusive, so 64 x 32 gives 63 at
// offset 8 and 31 at offset 10, while bytesPerLine at 66 is the full 64. Comparing all 128 bytes
// also requires the remaining fields to be zero.
TEST(PcxHeaderTest, WrittenHeaderFields) {
  const PcxHeaderBytes b = encodePcxHeader(pcxHeaderFor(64, 32));
  Bytes expected(128, 0);
  expected[0] = 10;
  expected[1] = 5;
  expected[2] = 1;
  expected[3] = 8;
  expected[8] = 63;
  expected[10] = 31;
  expected[65] = 1;
  expected[66] = 64;
  expected[68] = 1;
  EXPECT_EQ(Bytes(b.begin(), b.end()), expected);
}

// The negative values show that the words are signed, and -300 needs both of its bytes. The last
// elements of egaPalette and filler sit at offsets 63 and 127, so an array copied one byte short
// would show up in the second encoding.
TEST(PcxHeaderTest, DecodeIsTheInverseOfEncode) {
  PcxHeader h = pcxHeaderFor(300, 2);
  h.xMin = -5;
  h.yMax = -300;
  h.hDpi = 0x1234;
  h.egaPalette[47] = 9;
  h.filler[57] = 8;
  const PcxHeaderBytes once = encodePcxHeader(h);
  const PcxHeaderBytes twice = encodePcxHeader(decodePcxHeader(once));
  EXPECT_EQ(once, twice);
  EXPECT_EQ(decodePcxHeader(once).xMin, -5);
  EXPECT_EQ(decodePcxHeader(once).yMax, -300);
}

// A plane count of 0 passes like 1, but 3 does not. Each refusal, even that of a file too short to
// hold a header, must give the same message.
TEST(ReadPcxHeaderTest, AcceptsOnlyRunLengthEightBitsOnePlane) {
  struct Case {
    const char* what;
    Bytes file;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"8 bpp, RLE", pcxHead(64, 64, 64), true},
      {"no planes field", pcxHead(64, 64, 64, 1, 8, 0), true},
      {"encoding 0", pcxHead(64, 64, 64, 0), false},
      {"encoding 2", pcxHead(64, 64, 64, 2), false},
      {"1 bpp", pcxHead(64, 64, 8, 1, 1), false},
      {"4 bpp", pcxHead(64, 64, 32, 1, 4), false},
      {"24-bit colour in three planes", pcxHead(64, 64, 64, 1, 8, 3), false},
      {"file shorter than a header", Bytes{10, 5, 1}, false},
  };
  for (const Case& c : cases) {
    MemorySource in(c.file);
    PcxHeader h;
    PictureSize size;
    const ReadFailure f = ReadPcxHeader(in, h, size);
    if (c.ok) {
      EXPECT_TRUE(f.empty()) << c.what;
      EXPECT_EQ(size.width, 64) << c.what;
      EXPECT_EQ(size.height, 64) << c.what;
    } else {
      EXPECT_EQ(f, ReadFailure{"File is not RLE or is not 256 colors (8 bpp)."}) << c.what;
    }
  }
}

// The size is max - min + 1, so a window from 10 to 73 is 64 wide. The sum needs more than 16
// bits: -32768 to 32767 gives 65536. A reversed window still succeeds here and yields -9, so
// callers must check the size before they use it.
TEST(ReadPcxHeaderTest, SizeComesFromTheWindow) {
  struct Case {
    int16_t xMin, yMin, xMax, yMax;
    int32_t width, height;
  };
  const std::vector<Case> cases = {
      {10, 0, 73, 63, 64, 64},
      {0, 5, 1, 6, 2, 2},
      {20, 20, 10, 10, -9, -9},  // refused later by the size limits
      {-32768, 0, 32767, 0, 65536, 1},
  };
  for (const Case& c : cases) {
    PcxHeader h = pcxHeaderFor(2, 2);
    h.xMin = c.xMin;
    h.yMin = c.yMin;
    h.xMax = c.xMax;
    h.yMax = c.yMax;
    const PcxHeaderBytes b = encodePcxHeader(h);
    MemorySource in(Bytes(b.begin(), b.end()));
    PcxHeader got;
    PictureSize size;
    ASSERT_TRUE(ReadPcxHeader(in, got, size).empty());
    EXPECT_EQ(size.width, c.width) << c.xMin << " " << c.xMax;
    EXPECT_EQ(size.height, c.height) << c.yMin << " " << c.yMax;
  }
}

// The marker must stand exactly 769 bytes before the end of the file. Four bytes after the block
// are enough to hide it, and a file of 768 bytes is one short of holding it.
TEST(ReadPcxPaletteTest, FindsTheBlockAtTheEndOnly) {
  const Palette pal = rampPalette();
  const Bytes block = paletteBlock(pal);
  const ReadFailure missing{"Palette not found in file."};
  struct Case {
    const char* what;
    Bytes file;
    bool ok;
  };
  Bytes wrongMarker = concat({pcxHead(2, 2, 2), {1, 2, 3, 4}, block});
  // The block is the last 769 bytes, so this index is its marker; the 768 colour bytes stay
  // correct.
  wrongMarker[wrongMarker.size() - 769] = 13;
  const std::vector<Case> cases = {
      {"header, data, palette", concat({pcxHead(2, 2, 2), {1, 2, 3, 4}, block}), true},
      {"just the palette block", block, true},
      {"500 bytes", concat({pcxHead(2, 2, 2), repeat(372, 1)}), false},
      {"768 bytes", Bytes(pal.begin(), pal.end()), false},
      {"wrong marker", wrongMarker, false},
      {"marker earlier in the file", concat({pcxHead(2, 2, 2), block, {1, 2, 3, 4}}), false},
  };
  for (const Case& c : cases) {
    MemorySource in(c.file);
    Palette got{};
    const ReadFailure f = ReadPcxPalette(in, got);
    if (c.ok) {
      EXPECT_TRUE(f.empty()) << c.what;
      EXPECT_EQ(got, pal) << c.what;
    } else {
      EXPECT_EQ(f, missing) << c.what;
    }
  }
}

// Decodes `data` (the bytes after the header) of a width x height picture.
Bytes decode(int16_t width, int16_t height, int16_t bytesPerLine, const Bytes& data,
             bool withPalette = true, std::string* report = nullptr) {
  const Bytes file = concat({pcxHead(width, height, bytesPerLine), data,
                             withPalette ? paletteBlock(rampPalette()) : Bytes{}});
  MemorySource in(file);
  PcxHeader h;
  PictureSize size;
  EXPECT_TRUE(ReadPcxHeader(in, h, size).empty());
  Report r;
  r.spinner.place();
  MemorySink out;
  ReadPcxPixels(in, h, size, out, r.spinner);
  if (report) *report = r.text();
  return out.bytes();
}

// The cases with too much or too little data set the contract for damaged files. In the 4 x 2
// overrun, the second row gets all five 9s, so nine pixels come out instead of eight. A second row
// of only two pixels is dropped whole, which leaves four. Callers can therefore spot a damaged
// file by the length of the output.
TEST(ReadPcxPixelsTest, DecodesPacketsRowByRow) {
  struct Case {
    const char* what;
    int16_t width, height;
    Bytes data;
    Bytes pixels;
  };
  const std::vector<Case> cases = {
      {"run ends a row", 4, 1, {0x05, 0xC3, 0x07}, {0x05, 0x07, 0x07, 0x07}},
      {"0xC0 is one pixel of 192", 2, 1, {0xC0, 0x05}, {0xC0, 0x05}},
      {"escaped high pixels", 2, 1, {0xC1, 0xC8, 0xC1, 0xFF}, {0xC8, 0xFF}},
      {"long runs", 70, 1, {0xFF, 0x05, 0xC6, 0x05, 0x05}, repeat(70, 0x05)},
      {"run past the row's end is kept whole",
       4, 2, {1, 2, 3, 4, 0xC5, 0x09}, {1, 2, 3, 4, 9, 9, 9, 9, 9}},
      {"bytes after the last row are ignored", 2, 1, {1, 2, 3, 4}, {1, 2}},
      {"a row the data does not finish is not written", 4, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}},
      {"a run missing its value byte ends the data", 4, 2, {1, 2, 3, 4, 0xC4}, {1, 2, 3, 4}},
      {"no data at all", 2, 2, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.width, c.height, c.width, c.data), c.pixels) << c.what;
  }
}

TEST(ReadPcxPixelsTest, StopsAtThePaletteBlock) {
  // One row of two short: the marker and palette bytes are not pixels.
  EXPECT_EQ(decode(2, 2, 2, {5, 6}), (Bytes{5, 6}));
  // A run byte just before the marker has no value byte.
  EXPECT_EQ(decode(2, 2, 2, {5, 6, 0xC2}), (Bytes{5, 6}));
}

TEST(ReadPcxPixelsTest, WithoutAPaletteBlockTheDataRunsToTheEnd) {
  // The 12 has the value of PALETTE_MARKER, yet it counts as a pixel because no palette block ends
  // this file: C2 0C gives two pixels of 12.
  EXPECT_EQ(decode(2, 2, 2, {5, 6, 0xC2, 12}, false), (Bytes{5, 6, 12, 12}));
  // The run byte is the file's last byte: nothing is made up for its value.
  EXPECT_EQ(decode(2, 2, 2, {5, 6, 0xC2}, false), (Bytes{5, 6}));
}

// The stored row is bytesPerLine long, and only the positions from width up to it are dropped.
// With width 3 and 4 stored bytes, 1, 2 and a run of three 9s make five pixels: the fourth is
// padding and goes, the fifth lies past the stored row and stays, giving 1, 2, 9, 9. A
// bytesPerLine below the width, negative values included, means no padding.
TEST(ReadPcxPixelsTest, PaddedRowsLoseTheirPadding) {
  struct Case {
    const char* what;
    int16_t width, height, bytesPerLine;
    Bytes data;
    Bytes pixels;
  };
  const std::vector<Case> cases = {
      {"one padding byte per row", 3, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
      {"run over the padding", 3, 2, 4, {0xC4, 7, 0xC3, 8, 0}, {7, 7, 7, 8, 8, 8}},
      {"high pixels and runs", 5, 1, 6, {0xC1, 0xC9, 0xC3, 1, 2, 0xC1, 0xEE}, {0xC9, 1, 1, 1, 2}},
      {"run past the stored row is kept", 3, 1, 4, {1, 2, 0xC3, 9}, {1, 2, 9, 9}},
      {"smaller bytesPerLine is taken as the width", 4, 1, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"negative bytesPerLine is taken as the width", 2, 2, -4, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.width, c.height, c.bytesPerLine, c.data), c.pixels) << c.what;
  }
}

// Two digits make one byte, and an odd digit at the end is ignored.
Bytes fromHex(std::string_view hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return b;
}

TEST(ReadPcxPixelsTest, OddWidthRowsPaddedByPillow) {
  // A 5 x 4 picture as Pillow 9.4 saves it: bytesPerLine 6, each row ending
  // in a padding byte, pixel (x, y) = (7x + 13y) mod 256.
  const Bytes file = concat(
      {fromHex("0a05010800000000040003006400640000000000000000000000000000000000"
               "0000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff"
               "0001060001000500040000000000000000000000000000000000000000000000"
               "0000000000000000000000000000000000000000000000000000000000000000"),
       fromHex("00070e151c000d141b2229001a21282f3600272e353c4300"), paletteBlock(rampPalette())});
  // 128 header bytes, 4 rows of 6 bytes and the 769-byte palette block. The largest pixel is 7 x 4
  // + 13 x 3 = 67, below 0xC0, so no pixel needs an escape and each row takes exactly its 6 bytes.
  ASSERT_EQ(file.size(), 921u);
  MemorySource in(file);
  std::unique_ptr<PictureReader> reader = makePcxReader();
  PictureSize size;
  ASSERT_TRUE(reader->readHeader(in, size).empty());
  EXPECT_EQ(size.width, 5);
  EXPECT_EQ(size.height, 4);
  Report r;
  MemorySink out;
  // The pixels can be read without the palette step; only the header has to come first.
  reader->readPixels(in, size, out, r.spinner);
  Bytes expected;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) expected.push_back(static_cast<uint8_t>(7 * x + 13 * y));
  }
  EXPECT_EQ(out.bytes(), expected);
}

// Three finished rows turn the spinner three times. In the second picture, three pixels fill one
// row of two and leave the next half done, so it turns once.
TEST(ReadPcxPixelsTest, SpinnerTurnsOncePerRow) {
  std::string report;
  decode(2, 3, 2, {1, 2, 3, 4, 5, 6}, true, &report);
  EXPECT_EQ(report, "\\\n");  // third frame
  decode(2, 2, 2, {1, 2, 3}, true, &report);
  EXPECT_EQ(report, "/\n");  // the unfinished row does not turn it
}

// About a quarter of evenly spread byte values are 0xC0 or more and take two bytes each, so the
// 100,000 pixels encode to roughly 125,000 bytes. Packets then fall across the joins between
// reads, where a run byte can be parted from its value.
TEST(ReadPcxPixelsTest, ReadsAcrossChunks) {
  // Large enough that the encoded rows span several reads of the input.
  const int16_t w = 1000, h = 100;
  std::mt19937 gen(7);
  Bytes pixels(size_t{1000} * 100);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(gen() % 256);
  Bytes data;
  for (int y = 0; y < h; ++y) {
    // Each row is encoded on its own, so a run of equal pixels that continues into the next row is
    // split there.
    EncodePcxRow(std::span<const uint8_t>(pixels).subspan(static_cast<size_t>(y) * w, w), data);
  }
  ASSERT_GT(data.size(), size_t{50000});
  EXPECT_EQ(decode(w, h, w, data), pixels);
}

// The palette is read from the end of the file before the pixels are read from offset 128, so no
// step may rely on where the one before it stopped. The packet C4 01 fills the first row and the
// four single bytes fill the second.
TEST(PcxReaderTest, WrapsTheThreeSteps) {
  const Bytes file = concat({pcxHead(4, 2, 4), {0xC4, 1, 2, 3, 4, 5}, paletteBlock(rampPalette())});
  MemorySource in(file);
  std::unique_ptr<PictureReader> reader = makePcxReader();
  PictureSize size;
  ASSERT_TRUE(reader->readHeader(in, size).empty());
  EXPECT_EQ(size.width, 4);
  EXPECT_EQ(size.height, 2);
  Palette pal{};
  ASSERT_TRUE(reader->readPalette(in, pal).empty());
  EXPECT_EQ(pal, rampPalette());
  Report r;
  MemorySink out;
  reader->readPixels(in, size, out, r.spinner);
  EXPECT_EQ(out.bytes(), (Bytes{1, 1, 1, 1, 2, 3, 4, 5}));
  EXPECT_EQ(reader->incompleteMessage(), "Could not decode PCX. PCX file may be wrong.");
}

// readPixels is given only the picture size, so the reader must keep bytesPerLine from readHeader.
// Taking the width of 2 as the row length would give 1, 2, 0, 0 here.
TEST(PcxReaderTest, RemembersBytesPerLineFromItsHeader) {
  const Bytes file = concat({pcxHead(2, 2, 4), {1, 2, 0, 0, 3, 4, 0, 0}, paletteBlock(rampPalette())});
  MemorySource in(file);
  std::unique_ptr<PictureReader> reader = makePcxReader();
  PictureSize size;
  ASSERT_TRUE(reader->readHeader(in, size).empty());
  Report r;
  MemorySink out;
  reader->readPixels(in, size, out, r.spinner);
  EXPECT_EQ(out.bytes(), (Bytes{1, 2, 3, 4}));
}

// Runs WritePcx on an M8 file and keeps what it wrote and showed.
struct Written {
  Bytes file;
  std::string report;
};

// The header is parsed from the first M8_HEADER_SIZE bytes, so m8 must be at least that long. A
// log passed in takes the place of the fixture's own.
Written writePcx(const Bytes& m8, int ratioIndex, int infoLevel, int paletteConvert,
                 Log* log = nullptr) {
  MemorySource in(m8);
  Bytes head(m8.begin(), m8.begin() + M8_HEADER_SIZE);
  const M8Header header = readM8Header(head);
  Report r;
  MemorySink out;
  r.spinner.place();
  WriteJob job{header, in, ratioIndex, out, infoLevel, paletteConvert, r.console,
               log ? *log : r.log, r.spinner, r.remap};
  pcxWriter().write(job);
  // What the pipeline writes after the writer: the last step's mark.
  r.console.write(infoLevel == 0 ? "■ Ok" : "Ok");
  return {out.bytes(), r.text()};
}

// The header must fill bytes 0 to 127, the palette block the last 769, and the encoded rows
// everything between. Because that middle part is compared whole, any byte of the second level or
// any filler before the palette fails the test.
TEST(WritePcxTest, SixtyFourSquareLayout) {
  const Palette pal = rampPalette();
  const Bytes px = randomPixels(64 * 64, 1);
  const Written w = writePcx(m8File({{64, 64, px}, {32, 32, repeat(32 * 32, 9)}}, pal), 0, 1, 0);
  const Bytes& f = w.file;
  ASSERT_GT(f.size(), size_t{128 + 769});
  const PcxHeaderBytes expected = encodePcxHeader(pcxHeaderFor(64, 64));
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 128), Bytes(expected.begin(), expected.end()));
  EXPECT_EQ(f[8], 63);
  EXPECT_EQ(f[10], 63);
  EXPECT_EQ(f[66], 64);
  EXPECT_EQ(Bytes(f.end() - 769, f.end()), paletteBlock(pal));
  Bytes rows;
  for (int y = 0; y < 64; ++y) {
    EncodePcxRow(std::span<const uint8_t>(px).subspan(static_cast<size_t>(y) * 64, 64), rows);
  }
  EXPECT_EQ(Bytes(f.begin() + 128, f.end() - 769), rows);
}

// The first level is 60 pixels of 1, so a writer that ignored the index or the offset would give
// wrong pixels as well as a wrong size.
TEST(WritePcxTest, WritesTheChosenRatio) {
  const Bytes small = randomPixels(3 * 5, 2);
  const Written w = writePcx(m8File({{6, 10, repeat(60, 1)}, {3, 5, small}}, rampPalette()), 1, 1, 0);
  MemorySource in(w.file);
  PcxHeader h;
  PictureSize size;
  ASSERT_TRUE(ReadPcxHeader(in, h, size).empty());
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 5);
  EXPECT_EQ(h.bytesPerLine, 3);  // odd widths carry no padding byte
  Report r;
  MemorySink out;
  ReadPcxPixels(in, h, size, out, r.spinner);
  EXPECT_EQ(out.bytes(), small);
}

// A paletteConvert of 2 must change both parts of the file: the palette block becomes the Quake 2
// one, and each pixel goes through the table built from the old palette to the new. Changing only
// one of them would show the wrong colours.
TEST(WritePcxTest, QuakeTwoPaletteRemapsEveryPixel) {
  const Palette pal = rampPalette();
  const Bytes px = randomPixels(16 * 8, 3);
  const Bytes m8 = m8File({{16, 8, px}}, pal);
  const Written w = writePcx(m8, 0, 1, 2);
  const Palette q2 = BuiltinPalette("Q2");
  EXPECT_EQ(Bytes(w.file.end() - 769, w.file.end()), paletteBlock(q2));
  RemapTable table{};
  BuildRemapTable(pal, q2, table, nullptr);
  Bytes expected = px;
  RemapPixels(table, expected);
  // If the table left these pixels as they were, a writer that skipped the remapping would pass
  // too.
  ASSERT_NE(expected, px);
  MemorySource in(w.file);
  PcxHeader h;
  PictureSize size;
  ASSERT_TRUE(ReadPcxHeader(in, h, size).empty());
  Report r;
  MemorySink out;
  ReadPcxPixels(in, h, size, out, r.spinner);
  EXPECT_EQ(out.bytes(), expected);
}

// The helper adds the closing mark itself, so at level 0 the writer accounts for two of the three
// blocks. At levels 1 and 2 the writer's output begins with the Ok that ends the step before it.
// Converting the palette adds no step at levels 0 and 1.
TEST(WritePcxTest, StepsShownAtEachInfoLevel) {
  const Bytes m8 = m8File({{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}}}, rampPalette());
  struct Case {
    int infoLevel;
    int paletteConvert;
    std::string report;
  };
  const std::vector<Case> cases = {
      {0, 0, "■■■ Ok\n"},
      {0, 2, "■■■ Ok\n"},
      {1, 0, "Ok\n├───── Picture Data......... Ok\n├───── Picture Palette...... Ok\n"},
      {1, 2, "Ok\n├───── Picture Data......... Ok\n├───── Picture Palette...... Ok\n"},
      {2, 0,
       "Ok\n├───── Picture Data......... 8BPP/RLE8 - Ok\n"
       "├───── Picture Palette...... RGB/RGB - Ok\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writePcx(m8, 0, c.infoLevel, c.paletteConvert).report, c.report)
        << c.infoLevel << " " << c.paletteConvert;
  }
}

// mkstemp creates the file to get a unique name, and its descriptor is closed because the log
// opens the path itself. The fake clock makes the time stamps predictable.
TEST(WritePcxTest, LogsItsSteps) {
  char path[] = "/tmp/m8tool-pcx-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  FakeClock clock;
  Log log(clock);
  ASSERT_TRUE(log.open(path, nullptr));
  writePcx(m8File({{2, 2, {1, 2, 3, 4}}}, rampPalette()), 0, 1, 0, &log);
  // Closed before the file is read back, so that no line is still waiting in a buffer. The binary
  // mode below keeps the \r\n line ends as they were written.
  log.close();
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  std::remove(path);
  EXPECT_EQ(text.str(),
            "\r\n05-06-2024 07:08:09 -    Writing Picture Data (RLE)..\r\n"
            "05-06-2024 07:08:09 -    Writing Picture Palette..\r\n");
}

// The header still promises 16 pixels, but only 13 follow it. The writer has to throw rather than
// finish a picture with a short last row.
TEST(WritePcxTest, ShortInputIsAReadError) {
  Bytes m8 = m8File({{4, 4, repeat(16, 1)}}, rampPalette());
  m8.erase(m8.end() - 3, m8.end());
  EXPECT_THROW(writePcx(m8, 0, 1, 0), ReadError);
  // A size the header cannot mean is refused before anything is allocated.
  EXPECT_THROW(writePcx(m8File({{0x7FFFFFFF, 1, {}}}, rampPalette()), 0, 1, 0), ReadError);
}

// The sizes cover a single pixel, odd widths that get no padding, rows too short for long runs,
// and widths above 63, where a run may need more than one pair. Each size gets its own seed and so
// its own pixels.
TEST(PcxRoundTripTest, ReaderGivesBackWhatTheWriterWrote) {
  const std::vector<std::pair<int32_t, int32_t>> sizes = {
      {2, 2}, {6, 4}, {64, 64}, {130, 2}, {2, 130}, {1, 1}, {3, 7}, {640, 48}};
  unsigned seed = 10;
  for (const auto& [w, h] : sizes) {
    const Bytes px = randomPixels(static_cast<size_t>(w) * h, ++seed);
    const Written out = writePcx(m8File({{w, h, px}}, rampPalette()), 0, 1, 0);
    MemorySource in(out.file);
    std::unique_ptr<PictureReader> reader = makePcxReader();
    PictureSize size;
    ASSERT_TRUE(reader->readHeader(in, size).empty());
    EXPECT_EQ(size.width, w);
    EXPECT_EQ(size.height, h);
    Palette pal{};
    ASSERT_TRUE(reader->readPalette(in, pal).empty());
    EXPECT_EQ(pal, rampPalette());
    Report r;
    MemorySink back;
    reader->readPixels(in, size, back, r.spinner);
    EXPECT_EQ(back.bytes(), px) << w << "x" << h;
  }
}

}  // namespace
}  // namespace m8
