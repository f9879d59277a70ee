/*
 * Tests the WAL header coding, the writer and the reader, each against values worked out in the
 * test. m8Chain makes an M8 file of random but repeatable pixels and keeps a copy of each level,
 * writeWal runs the writer on it, and the expected bytes are those copies passed through a remap
 * table. walFile builds WAL files directly, with offsets that may be wrong on purpose, and
 * readLevel0 takes them through the reader's steps. The last test sends the writer's file to the
 * reader.
 */
#include "formats/wal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "formats/test_support.h"

namespace m8 {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace fixture;

Bytes randomPixels(size_t n, unsigned seed) {
  // A fixed seed gives the same pixels in each run, so a failure can be repeated.
  std::mt19937 gen(seed);
  Bytes px(n);
  for (uint8_t& p : px) p = static_cast<uint8_t>(gen() % 256);
  return px;
}

// Makes a 32-byte name field: shorter text is padded with zeros, longer text is cut, and text of
// exactly 32 bytes has no zero after it.
std::array<uint8_t, 32> field(std::string_view text) {
  std::array<uint8_t, 32> f{};
  std::memcpy(f.data(), text.data(), std::min<size_t>(text.size(), 32));
  return f;
}

// An M8 file with a mip chain halving from w x h, pixels from `seed`.
struct M8 {
  // The file holds an encoded copy of this header, so a later change here must be copied into the
  // file as well.
  M8Header header;
  Bytes file;
  // The pixels of each level as generated, before any remapping.
  std::vector<Bytes> levels;
};

M8 m8Chain(int32_t w, int32_t h, int count, const Palette& palette, unsigned seed = 1) {
  M8 m;
  m.header.version = M8_VERSION_8BIT;
  m.header.palette = palette;
  int32_t at = M8_HEADER_SIZE;
  Bytes data;
  for (int k = 0; k < count; ++k) {
    m.header.width[static_cast<size_t>(k)] = w;
    m.header.height[static_cast<size_t>(k)] = h;
    m.header.offset[static_cast<size_t>(k)] = at;
    // A different seed for each level, so that a level written in the wrong place shows up.
    m.levels.push_back(randomPixels(static_cast<size_t>(w) * h, seed + static_cast<unsigned>(k)));
    data.insert(data.end(), m.levels.back().begin(), m.levels.back().end());
    at += w * h;
    // Sides halve and stop at 1: 8 x 8 gives 4 x 4, 2 x 2 and 1 x 1, and after that stays at 1 x
    // 1.
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  // Encoded after the loop, when the sizes and offsets of the levels are known.
  const M8HeaderBytes head = writeM8Header(m.header);
  m.file.assign(head.begin(), head.end());
  m.file.insert(m.file.end(), data.begin(), data.end());
  return m;
}

struct Written {
  Bytes file;
  std::string report;
};

Written writeWal(const M8& m, int infoLevel, int paletteConvert, Log* log = nullptr) {
  MemorySource in(m.file);
  Report r;
  MemorySink out;
  r.spinner.place();
  // The 3 does not choose a level here: WriteWal puts out levels 0 to 3 whatever it says.
  WriteJob job{m.header, in, 3, out, infoLevel, paletteConvert, r.console,
               log ? *log : r.log, r.spinner, r.remap};
  walWriter().write(job);
  // What the pipeline writes after the writer: the last step's mark.
  r.console.write(infoLevel == 0 ? "■ Ok" : "Ok");
  return {out.bytes(), r.text()};
}

int32_t at32(const Bytes& b, size_t at) {
  // The top byte is made unsigned before the shift, as a value of 0x80 or more moved up 24 bits
  // does not fit in a signed int. The final cast brings back negative numbers.
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                              (static_cast<uint32_t>(b[at + 3]) << 24));
}

TEST(WalNameTest, CutAfterTheFirstDot) {
  struct Case {
    std::string_view m8Name;
    std::string_view walName;
  };
  // The cut is at the first ".", so "a.b.c" keeps two bytes. In the last case the "." is byte 31,
  // the end of the field, and nothing is lost.
  const std::vector<Case> cases = {
      {"textures/stone.m8", "textures/stone."},
      {"a.b.c", "a."},
      {"textures/stone", "textures/stone"},
      {"", ""},
      {"0123456789abcdef0123456789abcde.", "0123456789abcdef0123456789abcde."},
  };
  for (const Case& c : cases) EXPECT_EQ(walName(field(c.m8Name)), field(c.walName)) << c.m8Name;
  // The stone name is 15 bytes followed by 17 zero bytes.
  const auto stone = walName(field("textures/stone.m8"));
  EXPECT_EQ(std::count(stone.begin() + 15, stone.end(), 0), 17);
  // Without a "." all 32 bytes are kept, also those after a zero byte.
  std::array<uint8_t, 32> full{};
  // The byte at index 5 is zero and the rest are letters, so the search for "." must run past the
  // zero to the end.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i == 5 ? 0 : 'a' + i % 26);
  EXPECT_EQ(walName(full), full);
}

TEST(WalHeaderTest, DecodeIsTheInverseOfEncode) {
  WalHeader h;
  h.name = field("e1u1/black");
  h.width = 256;
  h.height = -3;
  // 65636 is 100 + 256 * 256, where level 1 of a 256 x 256 picture starts. The negative and
  // largest values check that the sign survives the unsigned storage.
  h.offset = {100, 65636, -7, 0x7FFFFFFF};
  h.animName = field("e1u1/black2");
  h.flags = 0xDEADBEEF;
  h.contents = 2;
  h.value = 3;
  const WalHeaderBytes b = encodeWalHeader(h);
  const WalHeader back = decodeWalHeader(b);
  // Comparing the encoded bytes covers every field at once.
  EXPECT_EQ(encodeWalHeader(back), b);
  EXPECT_EQ(back.offset[2], -7);
  EXPECT_EQ(back.height, -3);
  EXPECT_EQ(back.flags, 0xDEADBEEFu);
}

TEST(WriteWalTest, FourLevelsAfterTheHeader) {
  // Seven levels, from 64 x 64 down to 1 x 1, of which the writer must use just the first four.
  M8 m = m8Chain(64, 64, 7, rampPalette());
  m.header.name = field("textures/stone.m8");
  m.header.animName = field("textures/stone2.m8");
  m.header.flags = 0x11223344;
  m.header.contents = 5;
  m.header.value = 0xFFFFFFFF;
  // m8Chain encoded the header before these fields were set, so the file's copy is renewed.
  const M8HeaderBytes head = writeM8Header(m.header);
  std::copy(head.begin(), head.end(), m.file.begin());

  const Bytes f = writeWal(m, 1, 0).file;
  // 100 + 4096 + 1024 + 256 + 64 bytes.
  ASSERT_EQ(f.size(), 5540u);
  const auto name = walName(m.header.name);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 32), Bytes(name.begin(), name.end()));
  EXPECT_EQ(at32(f, 32), 64);
  EXPECT_EQ(at32(f, 36), 64);
  EXPECT_EQ(at32(f, 40), 100);
  EXPECT_EQ(at32(f, 44), 4196);
  EXPECT_EQ(at32(f, 48), 5220);
  EXPECT_EQ(at32(f, 52), 5476);
  const auto anim = walName(m.header.animName);
  EXPECT_EQ(Bytes(f.begin() + 56, f.begin() + 88), Bytes(anim.begin(), anim.end()));
  EXPECT_EQ(static_cast<uint32_t>(at32(f, 88)), 0x11223344u);
  EXPECT_EQ(at32(f, 92), 5);
  EXPECT_EQ(static_cast<uint32_t>(at32(f, 96)), 0xFFFFFFFFu);

  RemapTable table{};
  BuildRemapTable(m.header.palette, BuiltinPalette("Q2"), table, nullptr);
  // The fifth entry is the end of the file, so level k runs from starts[k] to starts[k + 1] for
  // the last level too.
  const size_t starts[] = {100, 4196, 5220, 5476, 5540};
  for (size_t k = 0; k < 4; ++k) {
    Bytes expected = m.levels[k];
    RemapPixels(table, expected);
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(starts[k]), f.begin() + static_cast<long>(starts[k + 1])),
              expected)
        << "level " << k;
  }
}

TEST(WriteWalTest, RemapsEvenFromTheQuakeTwoPalette) {
  M8 m = m8Chain(2, 2, 4, BuiltinPalette("Q2"));
  // Hand-picked indices that the table moves although both palettes are the same: 127, 143 and 175
  // become 0, 101 becomes 26, 95 becomes 31 and 191 becomes 142, while 200 stays. A writer that
  // skipped the remapping for equal palettes would fail.
  m.levels[0] = {127, 143, 175, 101};
  m.levels[1] = {95};
  m.levels[2] = {191};
  m.levels[3] = {200};
  // Drops the random pixels and keeps the header, which stays right because the new levels have
  // the same sizes: 4, 1, 1 and 1 bytes.
  m.file.resize(M8_HEADER_SIZE);
  for (const Bytes& l : m.levels) m.file.insert(m.file.end(), l.begin(), l.end());
  const Bytes f = writeWal(m, 1, 0).file;
  EXPECT_EQ(Bytes(f.begin() + 100, f.end()), (Bytes{0, 0, 0, 26, 31, 142, 200}));
}

TEST(WriteWalTest, PaletteOptionDoesNotMatter) {
  const M8 m = m8Chain(32, 16, 5, rampPalette());
  EXPECT_EQ(writeWal(m, 1, 0).file, writeWal(m, 1, 2).file);
}

TEST(WriteWalTest, StepsShownAtEachInfoLevel) {
  const M8 m = m8Chain(8, 8, 4, rampPalette());
  // The writer shows two squares, one for each step it begins; writeWal adds the third.
  EXPECT_EQ(writeWal(m, 0, 0).report, "■■■ Ok\n");
  // The first "Ok" closes the step before the writer's own, which is why the text does not begin
  // with a step name.
  EXPECT_EQ(writeWal(m, 1, 0).report,
            "Ok\n├───── Picture Palette...... Ok\n├───── Picture Data......... Ok\n");
  EXPECT_EQ(writeWal(m, 2, 2).report,
            "Ok\n├───── Picture Palette...... M8-RGB/Q2-RGB - Ok\n"
            "├───── Picture Data......... 8BPP/8BPP - Ok\n");
}

TEST(WriteWalTest, LogsTheDataStep) {
  char path[] = "/tmp/m8tool-wal-log-XXXXXX";
  // mkstemp replaces the X characters in path itself, so it must be a writable array. The
  // descriptor is closed because the log opens the file by name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Supplies a fixed time, so the log line can be compared with its time stamp included.
  FakeClock clock;
  Log log(clock);
  ASSERT_TRUE(log.open(path, nullptr));
  writeWal(m8Chain(8, 8, 4, rampPalette()), 1, 0, &log);
  // Closed before the file is read back, so that the text has reached it.
  log.close();
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  std::remove(path);
  EXPECT_EQ(text.str(), "\r\n05-06-2024 07:08:09 -    Writing Picture Data..\r\n");
}

TEST(WriteWalTest, LevelsTooLargeForThirtyTwoBitOffsets) {
  M8Header h;
  for (int k = 0; k < 4; ++k) {
    h.width[static_cast<size_t>(k)] = 32767;
    h.height[static_cast<size_t>(k)] = 32767;
    // walHeaderFor works out its own offsets and does not look at these.
    h.offset[static_cast<size_t>(k)] = M8_HEADER_SIZE;
  }
  // Level 2 would start at 100 + 2 * 32767 * 32767 = 2147352678, which still fits; level 3 would
  // start at 3221028967, which does not.
  EXPECT_THROW(walHeaderFor(h), IoError);
  h.width[3] = h.height[3] = 1;
  h.width[2] = h.height[2] = 1;
  EXPECT_EQ(walHeaderFor(h).offset[3], 100 + 2 * 32767 * 32767 + 1);
}

// A WAL file: its header with these level offsets, then `tail` bytes.
Bytes walFile(int32_t w, int32_t h, std::array<int32_t, 4> offsets, const Bytes& tail) {
  // The offsets are stored as given, without regard to the tail, so a test can make them point
  // anywhere.
  WalHeader head;
  head.width = w;
  head.height = h;
  head.offset = offsets;
  const WalHeaderBytes b = encodeWalHeader(head);
  Bytes f(b.begin(), b.end());
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

TEST(ReadWalHeaderTest, LevelOffsetsMustLieWithinTheFile) {
  const Bytes tail(200, 7);  // the file is 300 bytes long
  struct Case {
    const char* what;
    std::array<int32_t, 4> offsets;
    bool ok;
  };
  // The limit is the length itself: 300 is accepted and 301 refused. A negative offset is refused
  // for level 0 but accepted for a later level, which is not read.
  const std::vector<Case> cases = {
      {"all inside", {100, 200, 250, 299}, true},
      {"level 3 at the file's length", {100, 200, 250, 300}, true},
      {"level 3 one past the length", {100, 200, 250, 301}, false},
      {"level 0 past the length", {400, 200, 250, 260}, false},
      {"level 1 far past", {100, 0x7FFFFFFF, 250, 260}, false},
      {"negative level 0", {-1, 200, 250, 260}, false},
      {"negative later level", {100, -5, 250, 260}, true},
  };
  for (const Case& c : cases) {
    MemorySource in(walFile(10, 20, c.offsets, tail));
    WalHeader h;
    PictureSize size;
    const ReadFailure f = ReadWalHeader(in, h, size);
    if (c.ok) {
      EXPECT_TRUE(f.empty()) << c.what;
      EXPECT_EQ(size.width, 10) << c.what;
      EXPECT_EQ(size.height, 20) << c.what;
    } else {
      EXPECT_EQ(f, ReadFailure{"File is maybe not a valid Quake 2 MipMap (WAL)."}) << c.what;
    }
  }
}

TEST(ReadWalPaletteTest, IsTheQuakeTwoPalette) { EXPECT_EQ(ReadWalPalette(), BuiltinPalette("Q2")); }

// Takes the steps in the order the reader needs: the header first, for the size and offset, and
// the pixels last.
Bytes readLevel0(const Bytes& file, std::string* report = nullptr) {
  MemorySource in(file);
  std::unique_ptr<PictureReader> reader = makeWalReader();
  PictureSize size;
  EXPECT_TRUE(reader->readHeader(in, size).empty());
  Palette pal{};
  EXPECT_TRUE(reader->readPalette(in, pal).empty());
  EXPECT_EQ(pal, BuiltinPalette("Q2"));
  Report r;
  r.spinner.place();
  MemorySink out;
  reader->readPixels(in, size, out, r.spinner);
  if (report) *report = r.text();
  return out.bytes();
}

TEST(ReadWalPixelsTest, ReadsLevelZeroRows) {
  const Bytes level0 = randomPixels(128 * 64, 5);
  Bytes tail = level0;
  // The three smaller levels are filled with 3, so reading on past level 0 would change the
  // result.
  tail.resize(tail.size() + 64 * 32 + 32 * 16 + 16 * 8, 3);
  std::string report;
  EXPECT_EQ(readLevel0(walFile(128, 64, {100, 100 + 8192, 100 + 8192 + 2048, 100 + 8192 + 2560}, tail),
                       &report),
            level0);
  EXPECT_EQ(report, "|\n");  // 64 rows: the last frame is the fourth
}

TEST(ReadWalPixelsTest, StartsAtTheLevelZeroOffset) {
  // Fifty bytes of 9 lie between the header and level 0, which therefore starts at 150; none of
  // them may appear in the output.
  Bytes tail(50, 9);
  const Bytes level0 = randomPixels(4 * 2, 6);
  tail.insert(tail.end(), level0.begin(), level0.end());
  EXPECT_EQ(readLevel0(walFile(4, 2, {150, 150, 150, 158}, tail)), level0);
}

TEST(ReadWalPixelsTest, StopsAtTheFirstRowTheFileDoesNotHold) {
  const Bytes level0 = randomPixels(4 * 4, 7);
  Bytes cut(level0.begin(), level0.begin() + 10);  // two rows and half of the third
  EXPECT_EQ(readLevel0(walFile(4, 4, {100, 100, 100, 100}, cut)), Bytes(level0.begin(), level0.begin() + 8));
  // With no pixels the offset 100 equals the file's length, so the header is accepted and the
  // first row is already missing.
  EXPECT_EQ(readLevel0(walFile(4, 4, {100, 100, 100, 100}, {})), Bytes{});
  std::unique_ptr<PictureReader> reader = makeWalReader();
  EXPECT_EQ(reader->incompleteMessage(), "Could not decode WAL. WAL file may be wrong.");
}

TEST(WalRoundTripTest, ReaderGivesBackTheRemappedLevelZero) {
  const M8 m = m8Chain(48, 32, 5, rampPalette(), 40);
  const Bytes wal = writeWal(m, 1, 0).file;
  RemapTable table{};
  BuildRemapTable(m.header.palette, BuiltinPalette("Q2"), table, nullptr);
  // The indices that come back refer to the Quake 2 palette, so the original pixels must be
  // remapped before they are compared.
  Bytes expected = m.levels[0];
  RemapPixels(table, expected);
  EXPECT_EQ(readLevel0(wal), expected);
}

}  // namespace
}  // namespace m8
