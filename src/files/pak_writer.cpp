#include "files/pak_writer.h"

#include <array>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/bytes.h"

namespace m8 {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 18;

const char* const kTooLarge =
    "the archive would pass 2 GiB with it (an archive's offsets are 32-bit); it and the files after it are left out";

}  // namespace

std::string pakNameRefusal(std::string_view name) {
  if (name.size() > kPakMaxName) {
    return "its name is longer than the " + std::to_string(kPakMaxName) + " bytes an entry's name holds";
  }
  if (name.find('\0') != std::string_view::npos) return "its name holds a NUL";
  return unsafePakName(name);
}

std::string pakNameKey(std::string_view name) {
  return lowerAscii(name);
}

PakWriter::PakWriter(RewritableSink& file, ByteSource* older, PakDirectory olderDirectory)
    : file_(file), older_(older), olderDirectory_(std::move(olderDirectory)) {
  if (!older_) olderDirectory_.entries.clear();
  for (const PakEntry& e : olderDirectory_.entries) {
    Older& o = olderByKey_[pakNameKey(e.name)];
    ++o.count;
    o.bytes += e.length;
    olderBytes_ += e.length;
    ++olderCount_;
  }
  const std::array<uint8_t, kPakHeaderSize> placeholder{'P', 'A', 'C', 'K'};
  file_.write(placeholder);
}

bool PakWriter::made(std::string_view name) const { return madeByKey_.count(pakNameKey(name)) != 0; }

std::string PakWriter::refusal(const std::string& name, uint64_t length, uint64_t dataEnd) const {
  if (std::string why = pakNameRefusal(name); !why.empty()) return why;
  if (made(name)) return "another entry of this run has the name " + name;
  if (full_) return kTooLarge;
  // The archive as it would end with this entry: the data so far, the older
  // entries still to be kept but those it replaces, and every entry's record.
  const auto replaced = olderByKey_.find(pakNameKey(name));
  const Older gone = replaced == olderByKey_.end() ? Older{} : replaced->second;
  const uint64_t records = entries_.size() + 1 + olderCount_ - gone.count;
  const uint64_t total = dataEnd + length + (olderBytes_ - gone.bytes) + records * kPakEntrySize;
  if (total > kPakMaxSize) return kTooLarge;
  return {};
}

void PakWriter::takeIn(std::string name, uint64_t offset, uint64_t length) {
  const std::string key = pakNameKey(name);
  if (auto older = olderByKey_.find(key); older != olderByKey_.end()) {
    olderBytes_ -= older->second.bytes;
    olderCount_ -= older->second.count;
    older->second = {};
  }
  madeByKey_.emplace(key, entries_.size());
  entries_.push_back({std::move(name), offset, length});
}

void PakWriter::begin() { entryStart_ = file_.size(); }

std::string PakWriter::end(std::string name) {
  const uint64_t length = file_.size() - entryStart_;
  // The entry's bytes are in the file already: they count in its end.
  std::string why = refusal(name, 0, file_.size());
  if (why == kTooLarge) full_ = true;
  if (!why.empty()) {
    drop();
    return why;
  }
  takeIn(std::move(name), entryStart_, length);
  return {};
}

void PakWriter::drop() { file_.cutBack(entryStart_); }

std::string PakWriter::add(std::string name, ByteSource& bytes) {
  const uint64_t length = bytes.size();
  std::string why = refusal(name, length, file_.size());
  if (why == kTooLarge) full_ = true;
  if (!why.empty()) return why;
  begin();
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyChunk]);
  for (uint64_t at = 0; at < length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, length - at));
    size_t got = 0;
    try {
      got = bytes.readAt(at, {buffer.get(), want});
    } catch (const IoError& e) {
      drop();
      throw ReadError(e.what());
    }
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
    if (madeByKey_.count(pakNameKey(e.name))) continue;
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

  const uint64_t dirOffset = file_.size();
  const uint64_t dirLength = directory.size() * kPakEntrySize;
  if (dirOffset + dirLength > kPakMaxSize) throw IoError(kTooLarge);
  std::array<uint8_t, kPakEntrySize> record{};
  for (const PakEntry& e : directory) {
    record.fill(0);
    std::memcpy(record.data(), e.name.data(), std::min(e.name.size(), kPakMaxName));
    putLe32(record, kPakNameSize, static_cast<uint32_t>(e.offset));
    putLe32(record, kPakNameSize + 4, static_cast<uint32_t>(e.length));
    file_.write(record);
  }
  std::array<uint8_t, kPakHeaderSize> header{'P', 'A', 'C', 'K'};
  putLe32(header, 4, static_cast<uint32_t>(dirOffset));
  putLe32(header, 8, static_cast<uint32_t>(dirLength));
  file_.writeAt(0, header);
}

}  // namespace m8
