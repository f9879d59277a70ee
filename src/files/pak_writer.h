#pragma once
// Writing a PACK archive front to back (the layout pak.h reads): the
// header's place first, each entry's bytes appended as they are made, the
// entries of an older archive that the new one keeps, the directory, and
// the header last. Only the directory's names and places are held in memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/io.h"
#include "files/pak.h"

namespace m8 {

// The offsets and lengths are int32: no byte of an archive lies past this.
constexpr uint64_t kPakMaxSize = 0x7fffffff;
// The game stops on an archive of more entries than this.
constexpr size_t kPakMaxEntries = 6144;
// The longest name an entry holds: its field ends in a NUL. Longer names
// (up to kPak2MaxName) make the archive PAK2.
constexpr size_t kPakMaxName = kPakNameSize - 1;
constexpr size_t kPak2MaxName = kPak2NameSize - 1;

// "" when `name` can be an entry's name (of a PAK2 archive with
// `longNames`); otherwise why not, to follow the name in a message ("is
// longer than the 55 bytes an entry's name holds").
std::string pakNameRefusal(std::string_view name, bool longNames = false);

// Names of entries compare without regard to ASCII letter case, as the
// game's file system looks them up: two that differ only so are one.
std::string pakNameKey(std::string_view name);

class PakWriter {
 public:
  // Starts the archive in `file`, which must be empty. `older` is the
  // archive being replaced (nullptr: none), with its directory as
  // readPakDirectory read it; its entries that this run does not make are
  // copied from it by finish(), so it must stay readable until then.
  // With `longNames` this run's entries may have names over kPakMaxName,
  // and the archive is then PAK2; an older entry of such a name that is
  // kept makes it PAK2 as well.
  PakWriter(RewritableSink& file, ByteSource* older = nullptr, PakDirectory olderDirectory = {},
            bool longNames = false);

  // Why this writer takes no entry of that name, or "".
  std::string nameRefusal(std::string_view name) const { return pakNameRefusal(name, longNames_); }

  // The older archive's directory, as given.
  const PakDirectory& olderDirectory() const { return olderDirectory_; }

  // Whether this run has already made an entry of that name.
  bool made(std::string_view name) const;

  // An entry made in place: its bytes are written to the file's end from
  // begin() on, then end() takes it in or drop() cuts them off again.
  void begin();
  // Where the entry being made begins in the file.
  uint64_t entryStart() const { return entryStart_; }
  // "" when the entry of that name is taken in; otherwise why not (the
  // archive would pass kPakMaxSize or kPakMaxEntries with it, or the name
  // is refused or made already) with its bytes cut off. Once one entry has not fitted, no
  // later one is taken in either, so that what is left out is one run of
  // files at the end of the list.
  std::string end(std::string name);
  void drop();

  // An entry whose bytes were made elsewhere (a temporary file): the same
  // as begin(), the bytes, end(), but refused before a byte is copied.
  // Throws ReadError when `bytes` cannot be read (nothing of it stays),
  // IoError when the file cannot be written.
  std::string add(std::string name, ByteSource& bytes);

  // The entries taken in so far.
  size_t count() const { return entries_.size(); }

  // The older archive's entries of that name are not kept (the run's file
  // of that name is its original unedited, which the game then reads from
  // its own archives). True when there was such an entry to drop.
  bool dropOlder(std::string_view name);
  // The older entries dropped so far (each name once).
  size_t dropped() const { return droppedByKey_.size(); }
  // The layout the archive has with the entries so far (finish() writes it):
  // PAK2 when one of them has a name over kPakMaxName.
  PakLayout layout() const;

  // Copies the older entries kept, writes the directory (the older entries
  // kept in their order, then this run's in theirs) and the header. Throws
  // IoError when a write fails or the older archive no longer holds an entry.
  void finish();

 private:
  struct Older {
    size_t count = 0;  // entries of the older archive of that name not replaced
    uint64_t bytes = 0;
  };
  // Whether a name needs the records of PAK2.
  static bool isLong(std::string_view name) { return name.size() > kPakMaxName; }
  // Why an entry of `name` and `length` bytes cannot go in, or "".
  std::string refusal(const std::string& name, uint64_t length, uint64_t dataEnd) const;
  void takeIn(std::string name, uint64_t offset, uint64_t length);

  RewritableSink& file_;
  ByteSource* older_;
  PakDirectory olderDirectory_;
  std::vector<PakEntry> entries_;                  // this run's, in order
  std::unordered_map<std::string, Older> olderByKey_;
  std::unordered_map<std::string, size_t> madeByKey_;  // key -> index in entries_
  std::unordered_set<std::string> droppedByKey_;
  uint64_t olderBytes_ = 0;  // bytes of the older entries still to be kept
  size_t olderCount_ = 0;
  size_t olderLong_ = 0;  // of the older entries still to be kept, those of long names
  size_t madeLong_ = 0;   // of this run's, those of long names
  bool longNames_;
  uint64_t entryStart_ = 0;
  std::string full_;  // why no more entries go in, once one did not fit
};

}  // namespace m8
