/*
 * Checks each in-memory access against the bytes now held: reads come back short, overwrites past
 * the end throw, and a cut never lengthens. readPadded() takes any source and turns a short read
 * into zeros.
 */
#include "files/io.h"

#include <algorithm>
#include <cstring>

namespace m8 {

size_t MemorySource::readAt(uint64_t offset, std::span<uint8_t> buf) {
  if (offset >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes_.size() - offset));
  std::memcpy(buf.data(), bytes_.data() + offset, n);
  return n;
}

size_t MemoryRewritable::readAt(uint64_t offset, std::span<uint8_t> buf) {
  if (offset >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes_.size() - offset));
  std::memcpy(buf.data(), bytes_.data() + offset, n);
  return n;
}

void MemoryRewritable::writeAt(uint64_t offset, std::span<const uint8_t> bytes) {
  // Compared by subtraction because offset + bytes.size() could wrap around; the first test keeps
  // the subtraction from going below zero.
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
    throw IoError("a write past the end of what was written");
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void MemoryRewritable::cutBack(uint64_t length) {
  if (length < bytes_.size()) bytes_.resize(static_cast<size_t>(length));
}

size_t readPadded(ByteSource& in, uint64_t offset, std::span<uint8_t> buf) {
  const size_t got = in.readAt(offset, buf);
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), uint8_t{0});
  return got;
}

}  // namespace m8
