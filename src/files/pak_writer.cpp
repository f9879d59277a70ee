/*
 * Builds an archive by appending to a file whose header is filled in last. Entries arrive through
 * add() or through begin() and end(); both ask refusal(), which works out the finished size ahead
 * of time, and then takeIn() records the entry. The totals of older entries still to be kept
 * shrink as names are replaced or dropped, so that forecast stays exact. finish() comes last: it
 * copies the remaining older entries and writes the directory and header.
 */
#include "files/pak_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/bytes.h"

namespace m8 {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 18;

// These two texts also serve as markers: end() and add() compare a refusal with them to decide
// whether the archive is full.
const char* const kTooLarge =
    "the archive would pass 2 GiB with it (an archive's offsets are 32-bit); it and the files after it are left out";
const std::string kTooMany = "the archive would pass " + std::to_string(kPakMaxEntries) +
                             " entries with it (the game stops on an archive of more); it and the files after it are "
                             "left out";

}  // namespace

// Without longNames 55 bytes pass and 56 are refused. A NUL inside would end the name early in its
// field.
std::string pakNameRefusal(std::string_view name, bool longNames) {
  const size_t longest = longNames ? kPak2MaxName : kPakMaxName;
  if (name.size() > longest) {
    return "its name is longer than the " + std::to_string(longest) + " bytes an entry's name holds";
  }
  if (name.find('\0') != std::string_view::npos) return "its name holds a NUL";
  return unsafePakName(name);
}

std::string pakNameKey(std::string_view name) {
  return lowerAscii(name);
}

PakWriter::PakWriter(RewritableSink& file, ByteSource* older, PakDirectory olderDirectory, bool longNames)
    : file_(file), older_(older), olderDirectory_(std::move(olderDirectory)), longNames_(longNames) {
  // finish() reads through older_ for every listed entry it keeps, so without an older archive the
  // list must be empty.
  if (!older_) olderDirectory_.entries.clear();
  for (const PakEntry& e : olderDirectory_.entries) {
    // An older archive may hold a name more than once; the copies are counted together and later
    // kept or replaced together.
    Older& o = olderByKey_[pakNameKey(e.name)];
    ++o.count;
    o.bytes += e.length;
    olderBytes_ += e.length;
    ++olderCount_;
    if (isLong(e.name)) ++olderLong_;
  }
  // Takes up the header's 12 bytes so that the first entry starts at offset 12; finish()
  // overwrites it.
  const std::array<uint8_t, kPakHeaderSize> placeholder{'P', 'A', 'C', 'K'};
  file_.write(placeholder);
}

bool PakWriter::made(std::string_view name) const { return madeByKey_.count(pakNameKey(name)) != 0; }

// Can fall back to PACK when the last long older name is dropped.
PakLayout PakWriter::layout() const {
  return madeLong_ > 0 || olderLong_ > 0 ? PakLayout::kPak2 : PakLayout::kPack;
}

std::string PakWriter::refusal(const std::string& name, uint64_t length, uint64_t dataEnd) const {
  if (std::string why = nameRefusal(name); !why.empty()) return why;
  if (made(name)) return "another entry of this run has the name " + name;
  if (!full_.empty()) return full_;
  // The archive as it would end with this entry: the data so far, the older
  // entries still to be kept but those it replaces (each name once), and
  // every entry's record, of the layout the archive then has.
  const auto replaced = olderByKey_.find(pakNameKey(name));
  // With no older entries, a first entry of 4 bytes gives 1 record and 12 + 4 + 0 + 64 = 80 bytes.
  const Older gone = replaced == olderByKey_.end() ? Older{} : replaced->second;
  const uint64_t records = entries_.size() + 1 + olderCount_ - gone.count;
  if (records > kPakMaxEntries) return kTooMany;
  const PakLayout after = isLong(name) ? PakLayout::kPak2 : layout();
  const uint64_t total = dataEnd + length + (olderBytes_ - gone.bytes) + records * pakEntrySize(after);
  if (total > kPakMaxSize) return kTooLarge;
  return {};
}

void PakWriter::takeIn(std::string name, uint64_t offset, uint64_t length) {
  const std::string key = pakNameKey(name);
  // Zeroing the record keeps a later call from subtracting the same entries twice. Names sharing a
  // key have equal length, so isLong(name) holds for the older ones too.
  if (auto older = olderByKey_.find(key); older != olderByKey_.end()) {
    olderBytes_ -= older->second.bytes;
    olderCount_ -= older->second.count;
    if (isLong(name)) olderLong_ -= older->second.count;
    older->second = {};
  }
  if (isLong(name)) ++madeLong_;
  // The index is taken before push_back, and the name is moved only after its last use.
  madeByKey_.emplace(key, entries_.size());
  entries_.push_back({std::move(name), offset, length});
}

// False also when this run has already replaced the entry. Room freed here does not clear full_.
bool PakWriter::dropOlder(std::string_view name) {
  const std::string key = pakNameKey(name);
  auto older = olderByKey_.find(key);
  if (older == olderByKey_.end() || older->second.count == 0) return false;
  olderBytes_ -= older->second.bytes;
  olderCount_ -= older->second.count;
  if (isLong(name)) olderLong_ -= older->second.count;
  older->second = {};
  droppedByKey_.insert(key);
  return true;
}

void PakWriter::begin() { entryStart_ = file_.size(); }

std::string PakWriter::end(std::string name) {
  const uint64_t length = file_.size() - entryStart_;
  // The entry's bytes are in the file already: they count in its end.
  std::string why = refusal(name, 0, file_.size());
  // Only lack of room is remembered; a bad or repeated name refuses just its own entry.
  if (why == kTooLarge || why == kTooMany) full_ = why;
  if (!why.empty()) {
    drop();
    return why;
  }
  takeIn(std::move(name), entryStart_, length);
  return {};
}

// Valid only while an entry is being made: entryStart_ stays set after takeIn(), so a later call
// would cut bytes that entries_ still lists.
void PakWriter::drop() { file_.cutBack(entryStart_); }

std::string PakWriter::add(std::string name, ByteSource& bytes) {
  const uint64_t length = bytes.size();
  std::string why = refusal(name, length, file_.size());
  if (why == kTooLarge || why == kTooMany) full_ = why;
  if (!why.empty()) return why;
  begin();
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyChunk]);
  for (uint64_t at = 0; at < length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, length - at));
    size_t got = 0;
    // Only the read is inside the try, so a failing write still leaves as IoError.
    try {
      got = bytes.readAt(at, {buffer.get(), want});
    } catch (const IoError& e) {
      drop();
      throw ReadError(e.what());
    }
    // A read of nothing would never advance the loop.
    if (got == 0) {
      drop();
      throw ReadError("the file made for it ended early");
    }
    file_.write({buffer.get(), got});
    at += got;
  }
  takeIn(std::move(name), entryStart_, length);
  return {};
}

void PakWriter::finish() {
  // The older entries kept, in their order, then this run's.
  std::vector<PakEntry> directory;
  directory.reserve(olderCount_ + entries_.size());
  std::unique_ptr<uint8_t[]> buffer;
  for (const PakEntry& e : olderDirectory_.entries) {
    // An entry that was refused is in neither set, so the older one of its name is kept unless it
    // was dropped.
    if (madeByKey_.count(pakNameKey(e.name)) || droppedByKey_.count(pakNameKey(e.name))) continue;
    const uint64_t offset = file_.size();
    if (!buffer) buffer.reset(new uint8_t[kCopyChunk]);
    for (uint64_t at = 0; at < e.length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, e.length - at));
      const size_t got = older_->readAt(e.offset + at, {buffer.get(), want});
      if (got == 0) throw IoError("the older archive has changed since it was read (" + e.name + " lies outside it)");
      file_.write({buffer.get(), got});
      at += got;
    }
    directory.push_back({e.name, offset, e.length});
  }
  directory.insert(directory.end(), entries_.begin(), entries_.end());

  const PakLayout kind = layout();
  const size_t nameSize = pakNameSize(kind);
  const uint64_t dirOffset = file_.size();
  const uint64_t dirLength = directory.size() * pakEntrySize(kind);
  // Older entries may be copied without refusal() ever having run, so the size is checked here. It
  // also makes the 32-bit casts below lossless, since the entries lie before the directory.
  if (dirOffset + dirLength > kPakMaxSize) throw IoError(kTooLarge);
  std::vector<uint8_t> record(pakEntrySize(kind));
  for (const PakEntry& e : directory) {
    // Clears the previous name's tail. Copying at most nameSize - 1 bytes leaves the closing NUL.
    std::fill(record.begin(), record.end(), uint8_t{0});
    std::memcpy(record.data(), e.name.data(), std::min(e.name.size(), nameSize - 1));
    putLe32(record, nameSize, static_cast<uint32_t>(e.offset));
    putLe32(record, nameSize + 4, static_cast<uint32_t>(e.length));
    file_.write(record);
  }
  // Written after everything it points to; until then the header gives a directory of length 0.
  std::array<uint8_t, kPakHeaderSize> header{'P', 'A', 'C', 'K'};
  if (kind == PakLayout::kPak2) std::memcpy(header.data(), "PAK2", 4);
  putLe32(header, 4, static_cast<uint32_t>(dirOffset));
  putLe32(header, 8, static_cast<uint32_t>(dirLength));
  file_.writeAt(0, header);
}

}  // namespace m8
