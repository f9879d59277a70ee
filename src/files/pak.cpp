/*
 * Recognises PACK and PAK2 archives, turns their directory into a list of entries, and judges
 * entry names. The directory reader orders its checks so that each one makes the next calculation
 * sound: header, directory length, entry count, position, then record by record. It does not judge
 * names, so a caller that makes a path from one must run that check itself. Faults found in the
 * data come back as text, with an empty string for success, and no state is kept between calls.
 */
#include "files/pak.h"

#include <array>
#include <cstring>

#include "base/bytes.h"
#include "files/windows_names.h"

namespace m8 {
bool hasPakSignature(ByteSource& source) {
  std::array<uint8_t, 4> magic{};
  return source.readAt(0, magic) == magic.size() &&
         (std::memcmp(magic.data(), "PACK", 4) == 0 || std::memcmp(magic.data(), "PAK2", 4) == 0);
}

// A fault in a later record returns with the entries before it already in *out, so the returned
// string alone tells whether the list is whole.
std::string readPakDirectory(ByteSource& archive, PakDirectory* out) {
  out->entries.clear();
  const uint64_t size = archive.size();
  std::array<uint8_t, kPakHeaderSize> header{};
  if (size < kPakHeaderSize || archive.readAt(0, header) != header.size()) {
    return "its header lies outside the file";
  }
  PakLayout layout = PakLayout::kPack;
  if (std::memcmp(header.data(), "PAK2", 4) == 0) {
    layout = PakLayout::kPak2;
  } else if (std::memcmp(header.data(), "PACK", 4) != 0) {
    return "it does not begin with PACK";
  }
  const size_t entrySize = pakEntrySize(layout);
  const size_t nameSize = pakNameSize(layout);
  const int64_t dirOffset = getLeI32(header, 4);
  const int64_t dirLength = getLeI32(header, 8);
  if (dirLength < 0 || dirLength % static_cast<int64_t>(entrySize) != 0) {
    return "its directory length " + std::to_string(dirLength) + " is not a multiple of " + std::to_string(entrySize);
  }
  // The length is known not to be negative here, so the cast keeps its value. For PACK, a 140-byte
  // file allows (140 - 12) / 64 = 2 entries; bounding the count before the buffer is allocated
  // keeps a false length from asking for far more memory than the file's size.
  const uint64_t count = static_cast<uint64_t>(dirLength) / entrySize;
  // Each entry takes its record's bytes of the file: more than the file holds is a lie.
  if (count > (size - kPakHeaderSize) / entrySize) {
    return "it claims " + std::to_string(count) + " entries, more than the file could hold";
  }
  // An empty directory may give an offset inside the header, such as 0; a negative one is still
  // refused below.
  if (dirOffset < static_cast<int64_t>(kPakHeaderSize) && dirLength > 0) {
    return "its directory lies outside the file";
  }
  if (dirOffset < 0 || static_cast<uint64_t>(dirOffset) + static_cast<uint64_t>(dirLength) > size) {
    return "its directory lies outside the file";
  }
  std::vector<uint8_t> directory(static_cast<size_t>(dirLength));
  if (!directory.empty() &&
      archive.readAt(static_cast<uint64_t>(dirOffset), directory) != directory.size()) {
    return "its directory lies outside the file";
  }
  const uint64_t dirStart = static_cast<uint64_t>(dirOffset);
  const uint64_t dirEnd = dirStart + static_cast<uint64_t>(dirLength);
  out->layout = layout;
  out->entries.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const std::span<const uint8_t> record(directory.data() + i * entrySize, entrySize);
    const uint8_t* e = record.data();
    const void* nul = std::memchr(e, 0, nameSize);
    const std::string index = "entry " + std::to_string(i + 1);
    if (!nul) return index + " has a name without an end (no NUL)";
    PakEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(e), static_cast<const uint8_t*>(nul) - e);
    const int64_t offset = getLeI32(record, nameSize);
    const int64_t length = getLeI32(record, nameSize + 4);
    if (offset < 0 || length < 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > size) {
      return index + " lies outside the file";
    }
    entry.offset = static_cast<uint64_t>(offset);
    entry.length = static_cast<uint64_t>(length);
    // Both ranges exclude their end: with a directory at 100 to 228, an entry at 40 of length 60
    // passes and one of length 61 is refused. An empty entry has no bytes to overlap.
    if (entry.length > 0 && entry.offset < dirEnd && dirStart < entry.offset + entry.length) {
      return index + " overlaps the directory";
    }
    out->entries.push_back(std::move(entry));
  }
  return {};
}

std::string unsafePakName(std::string_view name) {
  if (name.empty()) return "its name is empty";
  if (name.find('\\') != std::string_view::npos) return "its name holds a backslash";
  if (name[0] == '/') return "its name is absolute";
  const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (name.size() >= 2 && letter && name[1] == ':') return "its name has a drive";
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view element = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (element.empty()) return "its name has an empty element";
    if (element == "..") return "its name climbs out with \"..\"";
    if (element == ".") return "its name has a \".\" element";
    // An archive is the same everywhere: its names keep to Windows' rule.
    if (std::string fault = windowsNameFault(element); !fault.empty()) return fault;
    if (slash == std::string_view::npos) return {};
    // After a final slash this equals the name's size, so the next element is empty and "tex/" is
    // refused.
    start = slash + 1;
  }
}

}  // namespace m8
