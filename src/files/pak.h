#pragma once
// Quake 2 / Heretic II PACK archives: a read-only folder of entries.
//
// Layout: "PACK", the directory's offset and length (little-endian int32);
// the directory holds length / 64 entries of a 56-byte NUL-terminated name
// ("/" between folders), the entry's offset and its length (int32).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/io.h"

namespace m8 {

constexpr size_t kPakHeaderSize = 12;
constexpr size_t kPakEntrySize = 64;
constexpr size_t kPakNameSize = 56;

struct PakEntry {
  std::string name;  // as stored
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct PakDirectory {
  std::vector<PakEntry> entries;  // in stored order
};

// Whether the source begins with the archive signature "PACK".
bool hasPakSignature(ByteSource& source);

// Reads and checks the directory of an archive: the header, the directory
// and every entry inside the file, the directory a whole number of entries,
// every name ending in a NUL, no entry overlapping the directory. Returns
// "" with *out filled, or what is wrong ("its directory lies outside the
// file"), to follow the archive's name in a message.
std::string readPakDirectory(ByteSource& archive, PakDirectory* out);

// "" when an entry's name is a safe relative path; otherwise why not (an
// absolute name, a drive, "..", a backslash, an empty element, or an
// element Windows cannot hold: windowsNameFault). Such an entry must never
// become a path on disk.
std::string unsafePakName(std::string_view name);

}  // namespace m8
