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

size_t readPadded(ByteSource& in, uint64_t offset, std::span<uint8_t> buf) {
  const size_t got = in.readAt(offset, buf);
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), uint8_t{0});
  return got;
}

}  // namespace m8
