#include "formats/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/ascii.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using namespace fixture;

Signature signatureOf(const std::vector<uint8_t>& file) {
  Signature head{};
  std::copy_n(file.begin(), std::min(file.size(), head.size()), head.begin());
  return head;
}

// What every writer makes is taken, by its first bytes and its name, for its
// own format and no other; and its own row's reader reads it back. A row
// pointing at another format's signature test, reader or writer fails here.
TEST(FormatTable, EachWrittenPictureIsRecognisedAndReadAsItsOwnFormatAlone) {
  const M8File m8 = makeM8({{8, 6}, {4, 3}, {2, 2}, {1, 1}});
  int written = 0;
  for (const PictureFormat& format : pictureFormats()) {
    if (!format.writer) continue;
    ++written;
    const std::string ext(format.extension);
    const int level = std::max(format.fixedLastLevel, 0);
    // -P2: every writer then remaps the pixels to the Quake 2 palette, as WAL always does.
    const WriterRun run = runPictureWriter(format.writer(), ext + ".log", m8, level, 1, 2,
                                           Console::Mode::kPlain);
    ASSERT_FALSE(run.file.empty()) << ext;
    const Signature head = signatureOf(run.file);
    const std::string name = "Picture." + lowerAscii(ext);
    for (const PictureFormat& other : pictureFormats()) {
      if (!other.recognise) continue;
      const Recognition expected = &other == &format ? Recognition::kAccepted : Recognition::kOther;
      EXPECT_EQ(other.recognise(head, name), expected) << ext << " output tried as " << other.extension;
    }
    if (!format.makeReader) continue;  // this build reads no such pictures
    std::unique_ptr<PictureReader> reader = format.makeReader();
    const std::string incomplete = reader->incompleteMessage();
    const ReadResult read = runPictureReader(std::move(reader), run.file, incomplete);
    ASSERT_TRUE(read.failure.empty()) << ext << ": " << read.failure.front();
    EXPECT_EQ(read.size.width, 8) << ext;
    EXPECT_EQ(read.size.height, 6) << ext;
    EXPECT_EQ(read.palette, BuiltinPalette("Q2")) << ext;
    std::vector<uint8_t> expected;
    for (int y = 0; y < 6; ++y) {
      for (uint8_t p : levelRow(0, 8, y)) expected.push_back(static_cast<uint8_t>(run.remap[p]));
    }
    EXPECT_EQ(read.pixels, expected) << ext;
  }
  EXPECT_GE(written, 4);  // PCX, BMP, TGA and WAL are in every build
}

// A signature test sees only the first bytes: a file too short to hold a
// signature, zero-padded, is no picture; only a name says WAL.
TEST(FormatTable, EmptyFileIsRecognisedByNameAlone) {
  for (const PictureFormat& format : pictureFormats()) {
    if (!format.recognise) continue;
    EXPECT_EQ(format.recognise(Signature{}, "empty.bin"), Recognition::kOther) << format.extension;
  }
  EXPECT_EQ(formatForOption(3)->recognise(Signature{}, "empty.wal"), Recognition::kAccepted);
  EXPECT_EQ(formatForOption(3)->recognise(Signature{}, "EMPTY.WAL"), Recognition::kAccepted);
}

// The options name each output by its code, and the outputs are named by
// their extension: both must lead to one format each.
TEST(FormatTable, OptionCodesAndOutputExtensionsAreUnique) {
  std::set<int> codes;
  std::set<std::string> extensions;
  int previous = -1;
  for (const PictureFormat* format : outputFormats()) {
    EXPECT_GT(format->optionCode, previous) << "rising order of -F codes";
    previous = format->optionCode;
    EXPECT_TRUE(codes.insert(format->optionCode).second) << format->optionCode;
    EXPECT_EQ(formatForOption(format->optionCode), format);
    EXPECT_FALSE(format->outputName.empty()) << format->optionCode;
    if (format->screen) {
      EXPECT_TRUE(format->extension.empty());
      EXPECT_EQ(format->writer, nullptr);
      continue;
    }
    EXPECT_FALSE(format->extension.empty()) << format->optionCode;
    // The sheets and the listing are made by the run, not by a writer of each texture.
    if (format->sheets || format->listing) {
      EXPECT_EQ(format->writer, nullptr);
      EXPECT_EQ(format->rgbaWriter, nullptr);
      EXPECT_TRUE(format->usageName.empty()) << "not on the usage screen";
      continue;
    }
    EXPECT_TRUE(extensions.insert(std::string(format->extension)).second) << format->extension;
  }
  // Every format written can be asked for, and the default option value names one.
  for (const PictureFormat& format : pictureFormats()) {
    if (format.writer) {
      EXPECT_GE(format.optionCode, 0) << format.extension;
    }
    if (format.recognise) {
      EXPECT_FALSE(format.extension.empty());
    }
  }
  ASSERT_NE(formatForOption(0), nullptr);
  EXPECT_EQ(formatForOption(0)->extension, "PCX");
  EXPECT_EQ(formatForOption(-1), nullptr);
  EXPECT_EQ(formatForOption(99), nullptr);
}

TEST(FormatTable, HasExtensionComparesTheWholeExtensionWithoutLetterCase) {
  struct Case {
    const char* name;
    bool expected;
  };
  const Case cases[] = {{"a.wal", true},    {"DIR/A.WAL", true}, {"x.Wal", true},  {".wal", true},
                        {"wal", false},     {"awal", false},     {"a.xwal", false}, {"a.wa", false},
                        {"a.wal.m8", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(hasExtension(c.name, "WAL"), c.expected) << c.name;
}

}  // namespace
}  // namespace m8
