// Reads arbitrary bytes as a PACK or PAK2 archive's directory, as the listing of a
// specification through an archive does. Whatever the bytes, it must not
// crash or read out of bounds, and every entry it lets through lies inside
// the file, clear of the directory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/io.h"
#include "files/pak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  m8::MemorySource in(std::vector<uint8_t>(data, data + size));
  m8::PakDirectory directory;
  if (!m8::readPakDirectory(in, &directory).empty()) return 0;
  if (size < m8::kPakHeaderSize) std::abort();
  int32_t dirOffset = 0, dirLength = 0;
  std::memcpy(&dirOffset, data + 4, 4);
  std::memcpy(&dirLength, data + 8, 4);
  const size_t entrySize = m8::pakEntrySize(directory.layout);
  if (directory.entries.size() * entrySize != static_cast<size_t>(dirLength)) std::abort();
  if ((directory.layout == m8::PakLayout::kPak2) != (std::memcmp(data, "PAK2", 4) == 0)) std::abort();
  for (const m8::PakEntry& e : directory.entries) {
    if (e.offset + e.length > size) std::abort();
    const uint64_t dirStart = static_cast<uint64_t>(dirOffset), dirEnd = dirStart + static_cast<uint64_t>(dirLength);
    if (e.length > 0 && e.offset < dirEnd && dirStart < e.offset + e.length) std::abort();
    if (e.name.size() >= m8::pakNameSize(directory.layout)) std::abort();
    (void)m8::unsafePakName(e.name);
  }
  return 0;
}
