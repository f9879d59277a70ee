#include "files/file.h"

#include <unistd.h>

#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "platform/fs.h"

namespace m8 {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/m8tool-file-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    dir_ += "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string make(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
    std::ofstream(dir_ + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    expected_ = bytes;
    return dir_ + name;
  }
  std::string dir_;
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

TEST_F(FileTest, OutputTakesItsNameOnlyWhenCommitted) {
  const std::string final = make("out.bin", 5);  // an older file of the name
  {
    auto out = OutputFile::create(final, nullptr);
    ASSERT_TRUE(out);
    const uint8_t data[] = {9, 8, 7};
    out->write(data);
    EXPECT_EQ(access(out->tempPath().c_str(), F_OK), 0);
    EXPECT_EQ(out->tempPath(), dir_ + ".out.bin.m8tool-" + std::to_string(processId()) + ".tmp");
  }  // dropped without commit: the older file stays, the temporary is gone
  auto in = InputFile::open(final, nullptr);
  EXPECT_EQ(in->size(), 5u);
  EXPECT_NE(access((dir_ + ".out.bin.m8tool-" + std::to_string(processId()) + ".tmp").c_str(), F_OK), 0);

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

TEST_F(FileTest, FailuresCarryTheSystemsReason) {
  std::string reason;
  EXPECT_FALSE(InputFile::open(dir_ + "missing", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(OutputFile::create(dir_ + "no/such/dir/out.bmp", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(InputFile::open(dir_, &reason));  // a folder is not an input
}

}  // namespace
}  // namespace m8
