#pragma once
// The archive a run writes its outputs into (-O NAME.pak), shared by the
// run's workers. Each listed file's entry goes in at its place in the list,
// whatever order the workers finish in, so the archive's bytes are those of
// a one-at-a-time run: the file at the head of the list writes its entry
// straight into the archive; one that is made ahead of its turn is held in
// memory, within the run's budget for work done ahead (beyond it, in a
// temporary file beside the archive), and is copied in when its turn comes,
// by whichever thread brings it there. The archive itself is written under
// a temporary name and takes its own only when the run is complete, so an
// older archive of that name stays as it was until then, and whatever stops
// the run leaves it so.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/file.h"
#include "files/memory_budget.h"
#include "files/pak_writer.h"
#include "platform/fs.h"

namespace m8 {

// Whether an -O value names an archive to write rather than a folder: its
// last element ends in ".pak" (any letter case), it does not end in a
// folder separator and no folder of that name is there.
bool namesArchiveOutput(const std::string& value);

class PakOutput {
 public:
  // Readies the archive at `path` (as typed), in a folder that is there:
  // reads the older archive there (a damaged one is refused) and creates
  // the temporary it is written into. nullptr, with the message in *reason
  // ("Aborted: " may go before it), when either fails. With `longNames`
  // entries may have names over 55 bytes, which make it PAK2 (PakWriter).
  static std::unique_ptr<PakOutput> open(const std::string& path, std::string* reason, bool longNames = false);
  ~PakOutput();

  const std::string& path() const { return path_; }
  // The older archive's file, when there is one, to tell it among the inputs.
  FileIdentity olderIdentity() const { return olderIdentity_; }
  // The older archive's first entry of that name (the path below the
  // archive, letter case ignored), open for reading; nullptr when it holds none.
  std::unique_ptr<InputFile> olderEntry(const std::string& name) const;

  // The error to show for an entry of that name (the path below the
  // archive) made from `input` (its file and where it begins there), or ""
  // when it may be made: a name no archive may hold, or one that another
  // input of this run was written as. The same input named again makes the
  // same entry again: that is no conflict, and it goes in once. An entry
  // of that name left to go in later is waited for (its thread giving its
  // place meanwhile), so that the answer is the one of a run one file at a time.
  std::string refusal(const std::string& name, const FileIdentity& input, uint64_t inputStart);

  // Where entries made ahead of their turn take their memory from; without
  // it (or beyond it) they wait in temporary files. Set before any entry.
  void setAheadBudget(MemoryBudget* budget) { budget_ = budget; }
  // Called with true before a thread waits for the entries before its own
  // to go in, and with false when it waits no longer (a worker pool lets
  // another thread work meanwhile). Set before any entry.
  void setTurnWaits(std::function<void(bool waiting)> waits) { waits_ = std::move(waits); }

  // Lets an entry made ahead of its turn go in after its commit() has
  // returned (committedLater), held by the archive until its turn, rather
  // than keep its thread waiting: the report of its file then learns from
  // outcomeOf() whether it went in. Not for a position that has gone live
  // (goesLive). Set before any entry.
  void allowLaterCommits() { later_ = true; }
  // Before the report of list position `index` is shown as it is written:
  // false when its entry was left to go in later (its report is to wait for
  // outcomeOf); otherwise true, and no entry of that position is left so.
  bool goesLive(size_t index);
  // For a position whose entry was left to go in later: "" once it is in,
  // or why it did not go in (what its commit() would have thrown). Waits
  // for its turn; asked once.
  std::string outcomeOf(size_t index);

  // The output for list position `index`'s entry (one a position). Its
  // commit() takes it into the archive, once every earlier position is
  // settled (waiting for that if need be, unless it is left to go in
  // later), and throws IoError with the reason when it cannot go in; that
  // settles the position. Dropped without
  // a commit, its bytes are cut off. nullptr with *reason when it cannot be
  // created. A failure to write the archive's own file (a full disk) ends
  // the archive: every later entry and the commit fail with that reason,
  // and the older archive stays as it was.
  std::unique_ptr<Output> create(size_t index, const std::string& name, const FileIdentity& input,
                                 uint64_t inputStart, std::string* reason);
  // List position `index` has nothing (more) for the archive: its entry is
  // in, was left out, or was never made. Later positions may then go in.
  // Every position must be settled, once it has ended, for the run to end.
  void settle(size_t index);

  // The entries this run has put in so far.
  size_t count() const;
  // Drops the older archive's entry of that name (PakWriter::dropOlder);
  // true when there was one. An archive with a dropped entry is written
  // even when the run put none of its own in.
  bool dropOlder(const std::string& name);
  // The older entries dropped so far.
  size_t dropped() const;
  // The layout the archive is written in (see PakWriter::layout).
  PakLayout layout() const;

  // After every position is settled: writes the older entries kept, the
  // directory and the header, and gives the archive its name. False, with
  // nothing written and the older archive as it was, when no entry of this
  // run went in and none was dropped. Throws IoError when the archive cannot be written (the
  // older stays as it was then too).
  bool commit();

 private:
  class DirectEntry;
  class HeldEntry;
  PakOutput(std::string path, std::unique_ptr<OutputFile> file, std::unique_ptr<InputFile> older,
            PakDirectory olderDirectory, FileIdentity olderIdentity, bool longNames);
  // Marks `index` settled and moves the head past what is settled (under the lock).
  void settleLocked(size_t index);
  // Copies in the held entries at the head, one after the other, while no
  // other thread writes the archive (under the lock, which it lets go while copying).
  void drainLocked(std::unique_lock<std::mutex>& lock);
  // Takes in a held entry, committed: returns when it is in or refused.
  void handIn(HeldEntry& entry);
  // Takes over a held entry, committed, to go in at its turn: false when it
  // is to go in now (handIn), its position being at the head or live.
  bool handInLater(HeldEntry& entry);
  // Takes in an entry whose bytes are in place (under the turn of its position).
  std::string endInPlace(size_t index, const std::string& name, const FileIdentity& input, uint64_t inputStart,
                         bool again);
  void noteMadeLocked(const std::string& name, const FileIdentity& input, uint64_t inputStart);
  // Waits until no entry of that pakNameKey is left to go in later (under the lock, let go meanwhile).
  void awaitLaterLocked(std::unique_lock<std::mutex>& lock, const std::string& key);
  void dropInPlace();
  // The archive can no longer be written: every later entry and the commit fail with `why`.
  void breakArchive(const std::string& why);
  void breakArchiveLocked(const std::string& why);
  template <class Write>
  void guarded(Write&& write) {
    try {
      write();
    } catch (const IoError& e) {
      breakArchive(e.what());
      throw;
    }
  }

  struct Maker {
    FileIdentity input;
    uint64_t start = 0;
  };

  std::string path_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<InputFile> older_;
  FileIdentity olderIdentity_;
  PakWriter writer_;
  MemoryBudget* budget_ = nullptr;
  std::function<void(bool)> waits_;
  mutable std::mutex mutex_;
  std::vector<char> settled_;      // by list position
  size_t head_ = 0;                // the first position not settled
  bool inPlace_ = false;           // an entry is being written straight into the archive
  bool draining_ = false;          // a thread copies held entries in
  std::map<size_t, HeldEntry*> held_;  // committed entries made ahead, by list position
  bool later_ = false;                 // allowLaterCommits
  std::vector<char> live_;             // by list position: gone live (goesLive)
  std::map<size_t, std::unique_ptr<HeldEntry>> laterEntries_;  // left to go in later, not yet in
  struct LaterOutcome {
    bool known = false;
    std::string why;
  };
  std::map<size_t, LaterOutcome> laterOutcomes_;  // by list position, until asked
  std::unordered_map<std::string, size_t> laterKeys_;  // pakNameKey of each of laterEntries_
  std::condition_variable outcomeKnown_;
  std::string broken_;         // why the archive can no longer be written
  std::unordered_map<std::string, Maker> makers_;  // by pakNameKey
  std::unordered_map<std::string, PakEntry> olderByKey_;  // the older archive's first entry of each pakNameKey
};

}  // namespace m8
