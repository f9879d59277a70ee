#pragma once
// The input and output files of one conversion. Reads go through a window
// buffer (sequential rows, forwards or backwards, cost one system call per
// window); writes are buffered. An output is written under a temporary
// name beside its final one and only takes the final name when complete,
// so a failed or interrupted conversion never leaves a partial file and an
// older file of that name stays intact until then.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/io.h"
#include "platform/fs.h"

namespace m8 {

// Reads and writes go to the system in pieces of this size: most textures
// then cost one read and one write.
constexpr size_t kFileBufferSize = size_t{1} << 18;

// Caches one stretch of a file for reads by offset.
class ReadWindow {
 public:
  explicit ReadWindow(size_t capacity = kFileBufferSize) : capacity_(capacity) {}
  // `limit` is how far the file may be read (its length); reading past it gives fewer bytes.
  size_t read(FileHandle file, uint64_t limit, uint64_t offset, std::span<uint8_t> out);
  void invalidate() { length_ = 0; }
  // Where the readable stretch begins (a part of a larger file): the window never reaches before it.
  void setFirst(uint64_t first) { first_ = first; }

 private:
  std::unique_ptr<uint8_t[]> buffer_;  // allocated on first use, never cleared
  size_t capacity_;
  size_t allocated_ = 0;
  uint64_t start_ = 0;
  size_t length_ = 0;
  uint64_t first_ = 0;
};

class InputFile : public ByteSource {
 public:
  // nullptr with *reason set when the file cannot be opened.
  static std::unique_ptr<InputFile> open(const std::string& path, std::string* reason);
  // A stretch of a file read in place (an entry of an archive): offset 0 is
  // `start` of the file and the input ends `length` bytes later. The
  // identity is the whole file's. nullptr with *reason when the file cannot
  // be opened or no longer holds the stretch.
  static std::unique_ptr<InputFile> openPart(const std::string& path, uint64_t start, uint64_t length,
                                             std::string* reason);
  ~InputFile() override;
  uint64_t size() const override { return length_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override;
  FileIdentity identity() const;
  // Where the input begins in its file: 0, or an archive entry's offset.
  uint64_t start() const { return start_; }

 private:
  InputFile(FileHandle file, uint64_t start, uint64_t length)
      : file_(file), start_(start), length_(length) {
    window_.setFirst(start);
  }
  FileHandle file_;
  uint64_t start_;
  uint64_t length_;
  ReadWindow window_;
};

// Why an output is refused when its temporary file cannot be noted for
// removal on a signal (more outputs under way than there is room for).
inline constexpr const char* kNoRoomForTemporary = "too many outputs are being written at once";

// An output being written: appended to, read back, patched; commit() keeps
// it, and one dropped without a commit leaves nothing behind.
class Output : public RewritableSink {
 public:
  // Places bytes at an offset past the end of what write() has appended
  // and will append before it: a file whose later parts are made along
  // with its earlier ones (size() does not count them). Throws IoError.
  virtual void placeAhead(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  virtual void commit() = 0;
  // Whether commit() returned before its bytes were in place, leaving them
  // to go in later: where they went says then whether they did (an
  // archive's entry made ahead of its turn, PakOutput::outcomeOf).
  virtual bool committedLater() const { return false; }
};

class OutputFile : public Output {
 public:
  // Creates the temporary file beside finalPath, noted for removal should a
  // signal end the program; nullptr with *reason on failure (also when it
  // cannot be noted: kNoRoomForTemporary).
  static std::unique_ptr<OutputFile> create(const std::string& finalPath, std::string* reason);
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile() override;

  void write(std::span<const uint8_t> bytes) override;
  // The bytes appended by write().
  uint64_t size() const override { return written_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override;
  void writeAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  void cutBack(uint64_t length) override;
  // Places bytes at an offset past the end of what write() has appended
  // and will append before it: a file whose later parts are made along
  // with its earlier ones (size() does not count them). Throws IoError.
  void placeAhead(uint64_t offset, std::span<const uint8_t> bytes) override;
  // Counts the bytes placed ahead as written: size() becomes the end of the
  // last one placed, when that lies past it, and writing goes on from there.
  void takePlaced();
  // Writes out what is buffered and gives the file its final name; when that
  // replaces an older file, the data is on the disk before. Throws IoError.
  void commit() override;
  const std::string& tempPath() const { return tempPath_; }

 private:
  OutputFile(FileHandle file, std::string tempPath, std::string finalPath, int slot)
      : file_(file), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)), slot_(slot) {}
  void flushBuffer();
  void discard();

  FileHandle file_;
  std::string tempPath_;
  std::string finalPath_;
  int slot_;
  std::vector<uint8_t> pending_;
  uint64_t flushed_ = 0;
  uint64_t written_ = 0;
  uint64_t placedEnd_ = 0;  // the end of the last byte placed ahead, or 0
  ReadWindow window_;
  bool committed_ = false;
};

// The name of the temporary file for an output: ".m8tool-PID-N.tmp", hidden,
// in the same folder, short whatever the output's name (so an output name as
// long as the folder takes can still be written), carrying the process id
// so that a later run can tell a stale one. N counts the creates of the
// process, from 0, so that outputs written at once by several workers into
// one folder have names of their own.
std::string tempNameFor(const std::string& finalPath, int pid, int attempt);
}  // namespace m8
