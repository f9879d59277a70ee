#include "files/file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/test_support.h"
#include "platform/fs.h"
#include "platform/signals.h"

namespace m8 {
namespace {

namespace fs = std::filesystem;

using fixture::utf8;
fs::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = utf8(folder_) + "/"; }
  std::string make(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    expected_ = bytes;
    return dir_ + name;
  }
  fixture::TempFolder temp_{"m8tool-file-test-"};
  const fs::path& folder_ = temp_.path();
  std::string dir_;  // with a final "/"
  std::vector<uint8_t> expected_;
};

TEST_F(FileTest, ReadsAnyRangeForwardsBackwardsAndPastTheEnd) {
  const size_t size = kFileBufferSize * 3 + 123;
  auto in = InputFile::open(make("in.bin", size), nullptr);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->size(), size);
  std::vector<uint8_t> buf(1000);
  // Rows bottom-up, then top-down, then one larger than the window.
  for (int64_t at = static_cast<int64_t>(size) - 1000; at >= 0; at -= 997) {
    ASSERT_EQ(in->readAt(static_cast<uint64_t>(at), buf), 1000u);
    ASSERT_TRUE(std::equal(buf.begin(), buf.end(), expected_.begin() + at)) << at;
  }
  for (uint64_t at = 0; at + 1000 <= size; at += 4093) {
    ASSERT_EQ(in->readAt(at, buf), 1000u);
    ASSERT_TRUE(std::equal(buf.begin(), buf.end(), expected_.begin() + static_cast<int64_t>(at)));
  }
  std::vector<uint8_t> big(kFileBufferSize + 5);
  ASSERT_EQ(in->readAt(7, big), big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), expected_.begin() + 7));
  EXPECT_EQ(in->readAt(size - 10, buf), 10u);
  EXPECT_EQ(in->readAt(size + 10, buf), 0u);
}

TEST_F(FileTest, APartIsReadInPlaceAndEndsWhereItEnds) {
  const size_t size = kFileBufferSize * 2 + 999;
  const std::string path = make("archive.bin", size);
  const uint64_t start = kFileBufferSize - 100, length = kFileBufferSize + 300;
  auto part = InputFile::openPart(path, start, length, nullptr);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->size(), length);
  EXPECT_EQ(part->identity(), identityOfPath(path));  // the archive's: it can never be an output
  std::vector<uint8_t> buf(1000);
  for (int64_t at = static_cast<int64_t>(length) - 1000; at >= 0; at -= 4099) {  // bottom-up rows
    ASSERT_EQ(part->readAt(static_cast<uint64_t>(at), buf), 1000u);
    ASSERT_TRUE(std::equal(buf.begin(), buf.end(), expected_.begin() + static_cast<int64_t>(start) + at)) << at;
  }
  EXPECT_EQ(part->readAt(length - 10, buf), 10u);  // the rest of the archive is not the part's
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, expected_.begin() + static_cast<int64_t>(start + length) - 10));
  EXPECT_EQ(part->readAt(length, buf), 0u);
  EXPECT_TRUE(InputFile::openPart(path, size, 0, nullptr));
  std::string reason;
  EXPECT_FALSE(InputFile::openPart(path, size - 5, 6, &reason));  // the archive has shrunk since
  EXPECT_NE(reason.find("outside"), std::string::npos) << reason;
}

TEST_F(FileTest, OutputTakesItsNameOnlyWhenCommitted) {
  const std::string final = make("out.bin", 5);  // an older file of the name
  std::string temp;
  {
    auto out = OutputFile::create(final, nullptr);
    ASSERT_TRUE(out);
    const uint8_t data[] = {9, 8, 7};
    out->write(data);
    temp = out->tempPath();
    EXPECT_TRUE(fs::exists(pathOf(temp)));
    // ".m8tool-PID-N.tmp" beside it, N counting the creates of the process.
    const std::string prefix = dir_ + ".m8tool-" + std::to_string(processId()) + "-";
    ASSERT_EQ(temp.rfind(prefix, 0), 0u) << temp;
    EXPECT_TRUE(temp.ends_with(".tmp")) << temp;
  }  // dropped without commit: the older file stays, the temporary is gone
  EXPECT_EQ(InputFile::open(final, nullptr)->size(), 5u);  // closed again: Windows replaces no open file
  EXPECT_FALSE(fs::exists(pathOf(temp)));

  auto out = OutputFile::create(final, nullptr);
  std::vector<uint8_t> data(kFileBufferSize * 2 + 77);
  std::iota(data.begin(), data.end(), uint8_t{0});
  for (size_t at = 0; at < data.size(); at += 1000) {
    out->write(std::span(data).subspan(at, std::min<size_t>(1000, data.size() - at)));
  }
  // Reads back what is on disk and what is still buffered.
  std::vector<uint8_t> back(500);
  for (uint64_t at : {uint64_t{0}, uint64_t{kFileBufferSize - 250}, uint64_t{data.size() - 500}}) {
    ASSERT_EQ(out->readAt(at, back), 500u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + static_cast<int64_t>(at)));
  }
  out->commit();
  EXPECT_EQ(InputFile::open(final, nullptr)->size(), data.size());
}

// An archive is patched and cut back while it is written: on disk and in
// the write buffer alike, and what is written after a cut follows on at once.
TEST_F(FileTest, OutputIsOverwrittenAndCutBackWhereverItsBytesAre) {
  const std::string final = dir_ + "out.pak";
  auto out = OutputFile::create(final, nullptr);
  ASSERT_TRUE(out);
  std::vector<uint8_t> model(kFileBufferSize * 3 + 5);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 7);
  out->write(model);  // on disk (larger than the buffer)
  const std::vector<uint8_t> tail(1000, 0xAB);
  out->write(tail);  // in the buffer
  model.insert(model.end(), tail.begin(), tail.end());

  const uint8_t patch[] = {1, 2, 3, 4};
  for (uint64_t at : {uint64_t{0}, uint64_t{kFileBufferSize * 3 + 100}, uint64_t{kFileBufferSize * 3 + 2}}) {
    out->writeAt(at, patch);
    std::copy(std::begin(patch), std::end(patch), model.begin() + static_cast<int64_t>(at));
  }
  EXPECT_THROW(out->writeAt(model.size() - 2, patch), IoError);

  // A cut inside the buffer, then one into what is on disk, each followed by more bytes.
  for (uint64_t cut : {uint64_t{model.size() - 300}, uint64_t{kFileBufferSize + 11}}) {
    out->cutBack(cut);
    model.resize(static_cast<size_t>(cut));
    ASSERT_EQ(out->size(), cut);
    const std::vector<uint8_t> more(50, static_cast<uint8_t>(cut));
    out->write(more);
    model.insert(model.end(), more.begin(), more.end());
    std::vector<uint8_t> back(60);
    ASSERT_EQ(out->readAt(cut - 10, back), 60u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), model.begin() + static_cast<int64_t>(cut - 10)));
  }
  out->commit();
  std::ifstream in(folder_ / "out.pak", std::ios::binary);
  const std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(disk, model);
}

// The later parts of a file placed while its earlier part is still being
// appended (as a MipMap's smaller ratios are, behind ratio 1:1).
TEST_F(FileTest, BytesPlacedAheadMeetTheAppendedOnes) {
  const std::string final = dir_ + "out.m8";
  auto out = OutputFile::create(final, nullptr);
  ASSERT_TRUE(out);
  const size_t head = kFileBufferSize * 2 + 17;  // more than the buffer holds: some of it on disk first
  std::vector<uint8_t> model(head + 3000);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 13 + i / 251);
  size_t appended = 0, placed = head;
  while (appended < head) {
    const size_t n = std::min<size_t>(head - appended, 4096);
    out->write(std::span<const uint8_t>(model.data() + appended, n));
    appended += n;
    if (placed < model.size()) {  // a piece of the tail now and then, in order
      const size_t m = std::min<size_t>(model.size() - placed, 100);
      out->placeAhead(placed, std::span<const uint8_t>(model.data() + placed, m));
      placed += m;
    }
  }
  ASSERT_EQ(placed, model.size());
  EXPECT_EQ(out->size(), head);  // the appended bytes only
  const uint8_t stray[] = {9};
  EXPECT_THROW(out->placeAhead(head - 1, stray), IoError);  // among the appended bytes
  out->commit();
  std::ifstream in(folder_ / "out.m8", std::ios::binary);
  const std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(disk, model);
}

// Bytes placed ahead (the smaller ratios made along with the first) go
// with a cut, and count as written once taken.
TEST_F(FileTest, BytesPlacedAheadGoWithACutAndCountOnceTaken) {
  auto out = OutputFile::create(dir_ + "placed.pak", nullptr);
  ASSERT_TRUE(out);
  const std::vector<uint8_t> head(100, 'h'), ahead(50, 'a');
  out->write(head);
  out->placeAhead(300, ahead);  // past a gap
  out->cutBack(100);            // nothing appended is cut: the placed bytes go all the same
  out->placeAhead(150, ahead);
  out->takePlaced();
  EXPECT_EQ(out->size(), 200u);
  out->write(head);  // on from the end of what was placed
  out->commit();
  std::vector<uint8_t> expected(head);
  expected.resize(150, 0);
  expected.insert(expected.end(), ahead.begin(), ahead.end());
  expected.insert(expected.end(), head.begin(), head.end());
  std::ifstream in(folder_ / "placed.pak", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), expected);
}

TEST_F(FileTest, FailuresCarryTheSystemsReason) {
  std::string reason;
  EXPECT_FALSE(InputFile::open(dir_ + "missing", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(OutputFile::create(dir_ + "no/such/dir/out.bmp", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(InputFile::open(dir_, &reason));  // a folder is not an input
}

// Every output under way is noted for removal on a signal; there is room
// for the output of each of -J64's workers and an archive's, a committed or
// discarded output gives its room back, and an output that finds none is
// refused before anything is written.
TEST_F(FileTest, AnOutputThatCannotBeNotedForRemovalIsNeverWritten) {
  for (int i = 0; i < 200; ++i) {  // far more than there is room for at once
    auto out = OutputFile::create(dir_ + "kept.bin", nullptr);
    ASSERT_TRUE(out) << i;
    const uint8_t byte = static_cast<uint8_t>(i);
    out->write({&byte, 1});
    if (i % 2 == 0) out->commit();
  }
  std::vector<int> slots;
  for (int slot; slots.size() < 1000 && (slot = registerTempFile((dir_ + "x").c_str())) >= 0;) slots.push_back(slot);
  EXPECT_GE(slots.size(), 64u + 1u);
  std::string reason;
  EXPECT_FALSE(OutputFile::create(dir_ + "refused.bin", &reason));
  EXPECT_EQ(reason, kNoRoomForTemporary);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(utf8(entry.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"kept.bin"});
  for (int slot : slots) unregisterTempFile(slot);
  EXPECT_TRUE(OutputFile::create(dir_ + "again.bin", nullptr));
}

}  // namespace
}  // namespace m8
