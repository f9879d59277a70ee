/*
 * Checks ReadPngHeaderText against tiny PNG files put together in memory, so that no picture files
 * are needed. The helpers build from the bottom up: big-endian numbers go into chunks with a valid
 * CRC, chunks into a complete picture, and the finished bytes through a memory source into the
 * reader. The tests then vary what stands before and after the pixel data, or damage the finished
 * bytes, and look at the three results: text found, nothing found without an error, or an error.
 */
#include "formats/png_text.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texture/header_text.h"

namespace m8 {
namespace {

using namespace std::string_literals;

// Appends the high byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

// The length counts the data alone, while the CRC covers type and data, so an empty chunk still
// takes 12 bytes.
std::string chunk(std::string_view type, std::string_view data) {
  std::string c;
  put32(c, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type) + std::string(data);
  c += body;
  put32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return c;
}

std::string deflated(std::string_view text) {
  uLongf length = compressBound(static_cast<uLong>(text.size()));
  std::string out(length, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  // compressBound gave the worst case; compress has since set `length` to the bytes really
  // written, and the rest must not end up in the chunk.
  out.resize(length);
  return out;
}

// A 1 x 1 grey picture with `before` ahead of its data and `after` behind it.
std::string png(const std::string& before, const std::string& after) {
  std::string ihdr;
  put32(ihdr, 1);
  put32(ihdr, 1);
  // Bit depth 8, colour type 0 (grey), then compression, filter and interlace methods 0. The
  // explicit 5 keeps the zero bytes, at which a plain literal would end.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + before +
         chunk("IDAT", deflated(std::string(2, '\0'))) + after + chunk("IEND", "");
}

PictureText read(const std::string& file) {
  MemorySource source(std::vector<uint8_t>(file.begin(), file.end()));
  return ReadPngHeaderText(source);
}

const std::string kKey = std::string(kHeaderTextKeyword) + '\0';
const std::string kText = "version 00000002 2\nname a\\x5Cb\n";
// Where the walk wants the NUL right after the keyword, this one has a space.
const std::string kLongerKey = std::string(kHeaderTextKeyword) + " 2" + '\0';

TEST(PngText, FoundInEveryKindOfTextChunkBeforeOrAfterTheData) {
  // Compression flag and method 0, language "en", and an empty translated keyword; each of the
  // last two ends in its own NUL.
  const std::string itxtHead = kKey + std::string("\x00\x00", 2) + "en" + '\0' + '\0';
  const std::string itxtZipped = kKey + std::string("\x01\x00", 2) + '\0' + '\0' + deflated(kText);
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"tEXt before", png(chunk("tEXt", "Comment\0other"s) + chunk("tEXt", kKey + kText), "")},
      {"tEXt after", png("", chunk("tEXt", kKey + kText))},
      {"zTXt after", png("", chunk("zTXt", kKey + '\0' + deflated(kText)))},
      {"iTXt before", png(chunk("iTXt", itxtHead + kText), "")},
      {"iTXt compressed after", png("", chunk("iTXt", itxtZipped))},
      // A keyword that only begins with ours is another program's text.
      {"beside a longer keyword", png(chunk("tEXt", kLongerKey + "other"), chunk("tEXt", kKey + kText))},
  };
  for (const auto& c : cases) {
    const PictureText t = read(c.file);
    EXPECT_EQ(t.error, "") << c.what;
    EXPECT_TRUE(t.found) << c.what;
    EXPECT_EQ(t.text, kText) << c.what;
  }
}

TEST(PngText, NoneOrOthersOnly) {
  // The last two inputs have no room for even one chunk after the 8 signature bytes, so the walk
  // ends incomplete, which counts as no text and not as an error.
  for (const std::string& file :
       {png("", ""), png(chunk("tEXt", "Comment\0hi"s), chunk("zTXt", "Heretic II\0\0"s + deflated("x"))),
        png(chunk("tEXt", kLongerKey + kText), ""),
        std::string("\x89PNG\r\n\x1a\n", 8), std::string("not a png")}) {
    const PictureText t = read(file);
    EXPECT_FALSE(t.found);
    EXPECT_EQ(t.error, "");
  }
}

TEST(PngText, AChunkLongerThanWhatIsLeftEndsTheWalk) {
  // The file ends inside a text chunk of the keyword that claims as many
  // bytes as the whole file: more than is left from where it starts. It is
  // not a second header text; the one before the data is read.
  std::string file = png(chunk("tEXt", kKey + kText), "");
  file.resize(file.size() - 12);  // no IEND
  const std::string data = kKey + "cut short";
  // The 8 are the length and type fields; the cut chunk gets no CRC.
  const size_t size = file.size() + 8 + data.size();
  // With the 12 bytes of framing the walk adds, the claim comes to exactly `size`, more than
  // remains at this chunk's offset.
  put32(file, static_cast<uint32_t>(size - 12));
  file += "tEXt" + data;
  ASSERT_EQ(file.size(), size);
  const PictureText t = read(file);
  EXPECT_EQ(t.error, "");
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.text, kText);
}

TEST(PngText, ATextOverSixteenKiBIsRefusedNamingTheLimit) {
  // 8 MiB of two-byte lines deflates to a few kilobytes: refused before it
  // is inflated whole. Up to the limit, every kind of chunk gives its text.
  const std::string atLimit(kHeaderTextMaxSize, '\n'), over = atLimit + "\n", huge = std::string(4 << 20, 'x') + "\n";
  // The second NUL is compression method 0, deflate.
  const auto zipped = [](const std::string& text) { return kKey + '\0' + deflated(text); };
  const auto international = [](const std::string& text, bool compressed) {
    return kKey + (compressed ? "\x01\x00"s : "\x00\x00"s) + "en\0Kopf\0"s + (compressed ? deflated(text) : text);
  };
  // The limit is tested from both sides: 16384 bytes pass and 16385 do not. For compressed text,
  // four rounds of 4096 bytes only reach the limit, and a fifth shows the byte too many.
  const struct {
    std::string file;
    std::string text;  // "" when refused
  } cases[] = {
      {png(chunk("tEXt", kKey + atLimit), ""), atLimit},
      {png("", chunk("zTXt", zipped(atLimit))), atLimit},
      {png("", chunk("iTXt", international(atLimit, true))), atLimit},
      {png(chunk("tEXt", kKey + over), ""), ""},
      {png("", chunk("zTXt", zipped(over))), ""},
      {png("", chunk("zTXt", zipped(huge))), ""},
      {png("", chunk("iTXt", international(over, false))), ""},
      {png("", chunk("iTXt", international(huge, true))), ""},
  };
  for (const auto& c : cases) {
    const PictureText t = read(c.file);
    // Skips the signature (8 bytes) and the IHDR chunk (25), so a failure shows where the cases
    // begin to differ.
    SCOPED_TRACE(c.file.substr(33, 40));
    if (c.text.empty()) {
      EXPECT_FALSE(t.found);
      EXPECT_EQ(t.error, "it is longer than 16 KiB (16384 bytes), more than any MipMap header gives");
    } else {
      EXPECT_EQ(t.error, "");
      EXPECT_EQ(t.text, c.text);
    }
  }
  EXPECT_LT(png("", chunk("zTXt", zipped(huge))).size(), 10000u);
}

TEST(PngText, DamagedOrDoubledChunksAreErrors) {
  std::string badCrc = chunk("tEXt", kKey + kText);
  // Flips one bit of the stored CRC; length and keyword stay intact, so the walk still counts the
  // chunk and libpng is the one to refuse it.
  badCrc.back() ^= 1;
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"two", png(chunk("tEXt", kKey + kText), chunk("tEXt", kKey + kText))},
      {"CRC", png(badCrc, "")},
      {"not deflate", png("", chunk("zTXt", kKey + '\0' + "not deflate"))},
  };
  for (const auto& c : cases) {
    const PictureText t = read(c.file);
    EXPECT_FALSE(t.found) << c.what;
    // Only the presence of a message is checked here, as the wording for a bad CRC is libpng's
    // own.
    EXPECT_NE(t.error, "") << c.what;
  }
  EXPECT_EQ(read(cases[0].file).error, "it holds 2 chunks \"Heretic II MipMap header\", not one");
}

}  // namespace
}  // namespace m8
