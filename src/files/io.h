#pragma once
// Byte streams between files and the format code. Sources read by offset
// (bytes past the end are simply not there); sinks append. Failures of the
// system throw IoError with its reason.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace m8 {

class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure to read an input file (as opposed to writing the output).
class ReadError : public IoError {
 public:
  using IoError::IoError;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to buf.size() bytes at offset and returns how many were read:
  // fewer only where the input ends.
  virtual size_t readAt(uint64_t offset, std::span<uint8_t> buf) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  // Bytes written so far.
  virtual uint64_t size() const = 0;
};

// A sink whose bytes can be read back, overwritten and cut off at the end:
// a file that is filled front to back and patched (an archive's header).
class RewritableSink : public ByteSink, public ByteSource {
 public:
  // Bytes written so far: the sink's and the source's size alike.
  uint64_t size() const override = 0;
  // Writes over bytes already written (offset + bytes.size() <= size()).
  virtual void writeAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // Drops every byte from `length` on (length <= size()); writing goes on from there.
  virtual void cutBack(uint64_t length) = 0;
};

// In-memory source and sink, for tests and small pieces.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class MemorySink : public ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  uint64_t size() const override { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class MemoryRewritable : public RewritableSink {
 public:
  void write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override;
  void writeAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  void cutBack(uint64_t length) override;
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads `n` bytes at offset; the part past the end of the source is zero
// (the older readers' rule for headers). Returns the count actually present.
size_t readPadded(ByteSource& in, uint64_t offset, std::span<uint8_t> buf);

}  // namespace m8
