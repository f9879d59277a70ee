#include "files/pak_output.h"

#include <algorithm>
#include <utility>
#include <condition_variable>
#include <cstdint>

#include "platform/dir.h"
#include "platform/path.h"

namespace m8 {

bool namesArchiveOutput(const std::string& value) {
  if (value.empty() || value.back() == '/' || value.back() == '\\') return false;
  const std::string_view name = std::string_view(value).substr(directoryPartLength(value));
  // Keeps size() - 4 below from wrapping; ".pak" alone is just long enough.
  if (name.size() < 4) return false;
  const std::string tail = pakNameKey(name.substr(name.size() - 4));
  if (tail != ".pak") return false;
  // Asked last, as it alone needs the disk: a folder named "out.pak" stays a folder to write into.
  return pathKindOf(value) != PathKind::kDirectory;
}

// An entry written straight into the archive: its list position is at the head.
class PakOutput::DirectEntry : public Output {
 public:
  DirectEntry(PakOutput& owner, size_t index, std::string name, Maker maker, bool again)
      : owner_(owner), index_(index), name_(std::move(name)), maker_(maker), again_(again),
        start_(owner.writer_.entryStart()) {}
  ~DirectEntry() override {
    if (!done_) owner_.dropInPlace();
  }
  // A failure to write the archive's file ends the archive, not only this entry.
  void write(std::span<const uint8_t> bytes) override {
    owner_.guarded([&] { owner_.file_->write(bytes); });
  }
  uint64_t size() const override { return owner_.file_->size() - start_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override {
    if (offset >= size()) return 0;
    return owner_.file_->readAt(start_ + offset, buf);
  }
  void writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    owner_.guarded([&] { owner_.file_->writeAt(start_ + offset, bytes); });
  }
  void cutBack(uint64_t length) override {
    owner_.guarded([&] { owner_.file_->cutBack(start_ + length); });
  }
  void placeAhead(uint64_t offset, std::span<const uint8_t> bytes) override {
    owner_.guarded([&] { owner_.file_->placeAhead(start_ + offset, bytes); });
  }
  void commit() override {
    owner_.guarded([&] { owner_.file_->takePlaced(); });  // the entry ends with its last byte
    done_ = true;
    const std::string why = owner_.endInPlace(index_, name_, maker_.input, maker_.start, again_);
    if (!why.empty()) throw IoError(why);
  }

 private:
  PakOutput& owner_;
  size_t index_;
  std::string name_;
  Maker maker_;
  bool again_;
  uint64_t start_;
  bool done_ = false;
};

// An entry made ahead of its turn: its bytes in memory taken from the
// budget, or once that has no more for it in a temporary file of its own
// beside the archive.
class PakOutput::HeldEntry : public Output {
 public:
  HeldEntry(PakOutput& owner, size_t index, std::string name, Maker maker, bool again)
      : owner_(owner), index_(index), name_(std::move(name)), maker_(maker), again_(again) {}
  ~HeldEntry() override { release(); }

  // Writes into a temporary file from the start (no budget), or nullptr with *reason.
  bool toFile(std::string* reason) {
    temp_ = OutputFile::create(owner_.path_, reason);
    return temp_ != nullptr;
  }

  void write(std::span<const uint8_t> bytes) override {
    if (!temp_) room(written_ + bytes.size());
    if (temp_) return temp_->write(bytes);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(written_));
    written_ += bytes.size();
  }
  uint64_t size() const override { return temp_ ? temp_->size() : written_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override {
    if (temp_) return temp_->readAt(offset, buf);
    if (offset >= written_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), written_ - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buf.begin());
    return n;
  }
  void writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (temp_) return temp_->writeAt(offset, bytes);
    if (offset > written_ || bytes.size() > written_ - offset) throw IoError("a write past the end of the file");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  void cutBack(uint64_t length) override {
    if (temp_) return temp_->cutBack(length);
    written_ = std::min(length, written_);
    placedEnd_ = 0;  // bytes placed ahead lie past the new end too
  }
  void placeAhead(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return;
    if (!temp_ && offset < written_) throw IoError("a write among the bytes written");
    if (!temp_) room(offset + bytes.size());
    if (temp_) return temp_->placeAhead(offset, bytes);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    placedEnd_ = std::max<uint64_t>(placedEnd_, offset + bytes.size());
  }
  void commit() override {
    if (again_) {  // the same entry again: it is in already
      release();
      return;
    }
    // The entry ends with its last byte.
    if (temp_) {
      temp_->takePlaced();
    } else {
      written_ = std::max(written_, placedEnd_);
      placedEnd_ = 0;
    }
    if (owner_.handInLater(*this)) {
      later_ = true;
      return;
    }
    owner_.handIn(*this);
    if (!why_.empty()) throw IoError(why_);
  }
  bool committedLater() const override { return later_; }

 private:
  friend class PakOutput;

  // An entry of its own that takes over what this one holds (its bytes, its
  // temporary, its share of the budget), which keeps only its size.
  std::unique_ptr<HeldEntry> detach() {
    auto own = std::make_unique<HeldEntry>(owner_, index_, name_, maker_, again_);
    own->bytes_ = std::move(bytes_);
    own->written_ = written_;
    own->taken_ = std::exchange(taken_, 0);
    own->temp_ = std::move(temp_);
    std::vector<uint8_t>().swap(bytes_);
    return own;
  }

  // Makes room for `end` bytes in memory, or moves what is written to a
  // temporary file when the budget has no more: IoError when that cannot be made.
  void room(uint64_t end) {
    if (end <= bytes_.size()) return;
    // Grown by half again at least (a step of a fixed size would copy a large
    // entry over and over), to no more than twice.
    const uint64_t step = std::max<uint64_t>(uint64_t{1} << 20, bytes_.size() / 2);
    const uint64_t want = std::max<uint64_t>(end, std::min<uint64_t>(2 * bytes_.size(), end + step));
    if (want <= SIZE_MAX && owner_.budget_ && owner_.budget_->tryTake(want - taken_)) {
      taken_ = want;
      bytes_.reserve(static_cast<size_t>(want));  // no more than the budget gave
      bytes_.resize(static_cast<size_t>(want));
      return;
    }
    std::string reason;
    std::unique_ptr<OutputFile> temp = OutputFile::create(owner_.path_, &reason);
    if (!temp) {
      // No temporary can be made (so many are being written that no more
      // can be noted for removal): the entry stays in memory beyond the budget.
      if (want > SIZE_MAX || !owner_.budget_) throw IoError(reason);
      owner_.budget_->take(want - taken_);
      taken_ = want;
      bytes_.reserve(static_cast<size_t>(want));
      bytes_.resize(static_cast<size_t>(want));
      return;
    }
    temp->write(std::span(bytes_.data(), static_cast<size_t>(written_)));
    if (placedEnd_ > written_) {
      temp->placeAhead(written_, std::span(bytes_.data() + written_, static_cast<size_t>(placedEnd_ - written_)));
    }
    temp_ = std::move(temp);
    freeMemory();
  }
  void freeMemory() {
    std::vector<uint8_t>().swap(bytes_);
    if (owner_.budget_ && taken_) owner_.budget_->give(taken_);
    taken_ = 0;
  }
  // Gives back what the entry holds once its bytes are in or need not be.
  void release() {
    freeMemory();
    temp_.reset();
  }

  PakOutput& owner_;
  size_t index_;
  std::string name_;
  Maker maker_;
  bool again_;
  bool later_ = false;  // committed to go in later, by the entry detach() made
  std::vector<uint8_t> bytes_;  // in memory: written_ of them appended, some placed beyond
  uint64_t written_ = 0;
  uint64_t placedEnd_ = 0;
  uint64_t taken_ = 0;  // from the budget
  std::unique_ptr<OutputFile> temp_;
  // Set under the owner's lock once the entry is in or refused.
  bool handed_ = false;
  std::string why_;
  std::condition_variable handedIn_;
};

std::unique_ptr<PakOutput> PakOutput::open(const std::string& path, std::string* reason, bool longNames) {
  std::string why;
  std::unique_ptr<InputFile> older;
  PakDirectory olderDirectory;
  FileIdentity olderIdentity;
  if (olderFileAt(path).exists) {
    older = InputFile::open(path, &why);
    if (!older) {
      *reason = "Could not read the archive " + path + ": " + why;
      return nullptr;
    }
    try {
      why = readPakDirectory(*older, &olderDirectory);
    } catch (const IoError& e) {
      why = e.what();
    }
    if (!why.empty()) {
      *reason = "The archive " + path + " is damaged (" + why + "); remove it to start afresh";
      return nullptr;
    }
    olderIdentity = older->identity();
  }
  std::unique_ptr<OutputFile> file = OutputFile::create(path, &why);
  if (!file) {
    *reason = "Could not create " + path + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<PakOutput>(
      new PakOutput(path, std::move(file), std::move(older), std::move(olderDirectory), olderIdentity, longNames));
}

PakOutput::PakOutput(std::string path, std::unique_ptr<OutputFile> file, std::unique_ptr<InputFile> older,
                     PakDirectory olderDirectory, FileIdentity olderIdentity, bool longNames)
    : path_(std::move(path)),
      file_(std::move(file)),
      older_(std::move(older)),
      olderIdentity_(olderIdentity),
      writer_(*file_, older_.get(), std::move(olderDirectory), longNames) {
  for (const PakEntry& e : writer_.olderDirectory().entries) olderByKey_.try_emplace(pakNameKey(e.name), e);
}

PakOutput::~PakOutput() = default;

std::unique_ptr<InputFile> PakOutput::olderEntry(const std::string& name) const {
  const auto found = olderByKey_.find(pakNameKey(name));
  if (found == olderByKey_.end()) return nullptr;
  std::string reason;
  return InputFile::openPart(path_, found->second.offset, found->second.length, &reason);
}

std::string PakOutput::refusal(const std::string& name, const FileIdentity& input, uint64_t inputStart) {
  if (std::string why = writer_.nameRefusal(name); !why.empty()) {
    return path_ + "/" + name + " cannot be written into an archive: " + why + ".";
  }
  const std::string key = pakNameKey(name);
  std::unique_lock<std::mutex> lock(mutex_);
  awaitLaterLocked(lock, key);
  const auto made = makers_.find(key);
  if (made != makers_.end() && !(input.valid && made->second.input == input && made->second.start == inputStart)) {
    return "Another file of this run was written as " + path_ + "/" + name + ".";
  }
  return {};
}

std::unique_ptr<Output> PakOutput::create(size_t index, const std::string& name, const FileIdentity& input,
                                          uint64_t inputStart, std::string* reason) {
  const Maker maker{input, inputStart};
  bool again = false;
  {
    const std::string key = pakNameKey(name);
    std::unique_lock<std::mutex> lock(mutex_);
    awaitLaterLocked(lock, key);
    if (!broken_.empty()) {
      *reason = broken_;
      return nullptr;
    }
    const auto made = makers_.find(key);
    again = made != makers_.end() && input.valid && made->second.input == input && made->second.start == inputStart;
    if (index == head_ && !inPlace_ && !draining_) {
      inPlace_ = true;
      writer_.begin();
      return std::make_unique<DirectEntry>(*this, index, name, maker, again);
    }
  }
  auto entry = std::make_unique<HeldEntry>(*this, index, name, maker, again);
  if (!budget_ && !entry->toFile(reason)) return nullptr;
  return entry;
}

void PakOutput::settle(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!laterEntries_.count(index)) settleLocked(index);  // one left to go in later settles when it goes in
  drainLocked(lock);
}

void PakOutput::settleLocked(size_t index) {
  if (index >= settled_.size()) settled_.resize(index + 1, 0);
  settled_[index] = 1;
  while (head_ < settled_.size() && settled_[head_]) ++head_;
}

void PakOutput::drainLocked(std::unique_lock<std::mutex>& lock) {
  if (draining_ || inPlace_) return;
  draining_ = true;
  for (auto it = held_.find(head_); it != held_.end(); it = held_.find(head_)) {
    HeldEntry& entry = *it->second;
    held_.erase(it);
    std::string why = broken_;
    if (why.empty()) {
      lock.unlock();
      try {
        why = writer_.add(entry.name_, entry);
      } catch (const ReadError& e) {
        // The held bytes failed (and are cut off again): this entry alone.
        why = std::string("the file made for it could not be read back: ") + e.what();
      } catch (const IoError& e) {
        why = e.what();
        lock.lock();
        breakArchiveLocked(why);
        lock.unlock();
      }
      entry.release();  // its memory or temporary goes as soon as its bytes are in
      lock.lock();
      if (why.empty()) noteMadeLocked(entry.name_, entry.maker_.input, entry.maker_.start);
    }
    const size_t index = entry.index_;
    if (const auto later = laterEntries_.find(index); later != laterEntries_.end()) {
      laterOutcomes_[index] = {true, why};
      laterKeys_.erase(pakNameKey(entry.name_));
      laterEntries_.erase(later);  // the entry is gone from here on
      outcomeKnown_.notify_all();
    } else {
      entry.why_ = why;
      entry.handed_ = true;
      entry.handedIn_.notify_one();  // its thread alone: waking every waiting one would cost each entry all of them
    }
    settleLocked(index);
  }
  draining_ = false;
}

bool PakOutput::handInLater(HeldEntry& entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t index = entry.index_;
  if (!later_ || index == head_ || (index < live_.size() && live_[index]) || !broken_.empty()) return false;
  std::unique_ptr<HeldEntry> own = entry.detach();
  held_[index] = own.get();
  laterKeys_[pakNameKey(own->name_)] = index;
  laterEntries_.emplace(index, std::move(own));
  laterOutcomes_[index] = {};
  return true;
}

bool PakOutput::goesLive(size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (laterOutcomes_.count(index)) return false;
  if (index >= live_.size()) live_.resize(index + 1, 0);
  live_[index] = 1;
  return true;
}

std::string PakOutput::outcomeOf(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = laterOutcomes_.find(index);
  if (found == laterOutcomes_.end()) return {};
  outcomeKnown_.wait(lock, [&] { return found->second.known; });
  std::string why = std::move(found->second.why);
  laterOutcomes_.erase(found);
  return why;
}

void PakOutput::handIn(HeldEntry& entry) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    held_[entry.index_] = &entry;
    drainLocked(lock);  // at the head already: in it goes on this thread
    if (entry.handed_) return;
  }
  if (waits_) waits_(true);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    entry.handedIn_.wait(lock, [&] { return entry.handed_; });
  }
  if (waits_) waits_(false);
}

std::string PakOutput::endInPlace(size_t index, const std::string& name, const FileIdentity& input,
                                  uint64_t inputStart, bool again) {
  std::string why;
  try {
    if (again) {
      writer_.drop();
    } else {
      why = writer_.end(name);
    }
  } catch (const IoError& e) {
    why = e.what();
    breakArchive(why);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  inPlace_ = false;
  if (!again && why.empty()) noteMadeLocked(name, input, inputStart);
  settleLocked(index);
  drainLocked(lock);
  return why;
}

void PakOutput::breakArchive(const std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex_);
  breakArchiveLocked(why);
}

void PakOutput::breakArchiveLocked(const std::string& why) {
  if (broken_.empty()) broken_ = why;
}

void PakOutput::dropInPlace() {
  std::string why;
  try {
    writer_.drop();
  } catch (const IoError& e) {
    why = e.what();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!why.empty()) breakArchiveLocked(why);  // its end is unknown now: the archive cannot be finished
  inPlace_ = false;
  drainLocked(lock);
}

void PakOutput::awaitLaterLocked(std::unique_lock<std::mutex>& lock, const std::string& key) {
  if (!laterKeys_.count(key)) return;
  lock.unlock();
  if (waits_) waits_(true);
  lock.lock();
  outcomeKnown_.wait(lock, [&] { return !laterKeys_.count(key); });
  lock.unlock();
  if (waits_) waits_(false);
  lock.lock();
}

void PakOutput::noteMadeLocked(const std::string& name, const FileIdentity& input, uint64_t inputStart) {
  makers_.emplace(pakNameKey(name), Maker{input, inputStart});
}

size_t PakOutput::count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writer_.count();
}

bool PakOutput::dropOlder(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writer_.dropOlder(name);
}

size_t PakOutput::dropped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writer_.dropped();
}

PakLayout PakOutput::layout() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writer_.layout();
}

bool PakOutput::commit() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!broken_.empty()) throw IoError(broken_);
    if (writer_.count() == 0 && writer_.dropped() == 0) {
      file_.reset();  // the temporary goes; the older archive stays as it was
      return false;
    }
  }
  writer_.finish();
  older_.reset();  // read to the end: closed before the new archive takes its place
  file_->commit();
  return true;
}

}  // namespace m8
