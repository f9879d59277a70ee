#pragma once
// Quake 2 / Heretic II PACK archives: a read-only folder of entries.
//
// Layout: "PACK", the directory's offset and length (little-endian int32);
// the directory holds length / 64 entries of a 56-byte NUL-terminated name
// ("/" between folders), the entry's offset and its length (int32).
// A "PAK2" archive is the same with names of 128 bytes (records of 136):
// the remastered port reads it, the game does not.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/io.h"

namespace m8 {

constexpr size_t kPakHeaderSize = 12;
constexpr size_t kPakEntrySize = 64;
constexpr size_t kPakNameSize = 56;
constexpr size_t kPak2EntrySize = 136;
constexpr size_t kPak2NameSize = 128;

enum class PakLayout { kPack, kPak2 };
constexpr size_t pakEntrySize(PakLayout layout) { return layout == PakLayout::kPak2 ? kPak2EntrySize : kPakEntrySize; }
constexpr size_t pakNameSize(PakLayout layout) { return layout == PakLayout::kPak2 ? kPak2NameSize : kPakNameSize; }

struct PakEntry {
  std::string name;  // as stored
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct PakDirectory {
  PakLayout layout = PakLayout::kPack;
  std::vector<PakEntry> entries;  // in stored order
};

// Whether the source begins with an archive's signature, "PACK" or "PAK2".
bool hasPakSignature(ByteSource& source);

// Reads and checks the directory of an archive of either layout: the
// header, the directory and every entry inside the file, the directory a
// whole number of entries, every name ending in a NUL, no entry
// overlapping the directory. Returns
// "" with *out filled, or what is wrong ("its directory lies outside the
// file"), to follow the archive's name in a message.
std::string readPakDirectory(ByteSource& archive, PakDirectory* out);

// "" when an entry's name is a safe relative path; otherwise why not (an
// absolute name, a drive, "..", a backslash, an empty element, or an
// element Windows cannot hold: windowsNameFault). Such an entry must never
// become a path on disk.
std::string unsafePakName(std::string_view name);

}  // namespace m8
