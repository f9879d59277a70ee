#include "files/pak_output.h"

#include "platform/dir.h"
#include "platform/path.h"

namespace m8 {

bool namesArchiveOutput(const std::string& value) {
  if (value.empty() || value.back() == '/' || value.back() == '\\') return false;
  const std::string_view name = std::string_view(value).substr(directoryPartLength(value));
  if (name.size() < 4) return false;
  const std::string tail = pakNameKey(name.substr(name.size() - 4));
  if (tail != ".pak") return false;
  return pathKindOf(value) != PathKind::kDirectory;
}

// An entry written straight into the archive: its list position is at the head.
class PakOutput::DirectEntry : public Output {
 public:
  DirectEntry(PakOutput& owner, std::string name, Maker maker, bool again)
      : owner_(owner), name_(std::move(name)), maker_(maker), again_(again),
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
    const std::string why = owner_.endInPlace(name_, again_);
    if (!why.empty()) throw IoError(why);
    if (!again_) owner_.noteMade(name_, maker_.input, maker_.start);
  }

 private:
  PakOutput& owner_;
  std::string name_;
  Maker maker_;
  bool again_;
  uint64_t start_;
  bool done_ = false;
};

// An entry made ahead of its turn, in a temporary file of its own beside the archive.
class PakOutput::WaitingEntry : public Output {
 public:
  WaitingEntry(PakOutput& owner, size_t index, std::string name, Maker maker, bool again,
               std::unique_ptr<OutputFile> temp)
      : owner_(owner), index_(index), name_(std::move(name)), maker_(maker), again_(again),
        temp_(std::move(temp)) {}
  void write(std::span<const uint8_t> bytes) override { temp_->write(bytes); }
  uint64_t size() const override { return temp_->size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override { return temp_->readAt(offset, buf); }
  void writeAt(uint64_t offset, std::span<const uint8_t> bytes) override { temp_->writeAt(offset, bytes); }
  void cutBack(uint64_t length) override { temp_->cutBack(length); }
  void placeAhead(uint64_t offset, std::span<const uint8_t> bytes) override { temp_->placeAhead(offset, bytes); }
  void commit() override {
    if (again_) {
      temp_.reset();
      return;
    }
    temp_->takePlaced();  // the entry ends with its last byte
    owner_.waitForTurn(index_);
    std::string why;
    {
      const std::lock_guard<std::mutex> lock(owner_.mutex_);
      why = owner_.broken_;
    }
    if (!why.empty()) throw IoError(why);
    try {
      why = owner_.writer_.add(name_, *temp_);
    } catch (const ReadError& e) {
      // The temporary failed (and is cut off again): this entry alone.
      throw IoError(std::string("the file made for it could not be read back: ") + e.what());
    } catch (const IoError& e) {
      owner_.breakArchive(e.what());
      throw;
    }
    temp_.reset();  // the temporary goes as soon as its bytes are in
    if (!why.empty()) throw IoError(why);
    owner_.noteMade(name_, maker_.input, maker_.start);
  }

 private:
  PakOutput& owner_;
  size_t index_;
  std::string name_;
  Maker maker_;
  bool again_;
  std::unique_ptr<OutputFile> temp_;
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
      writer_(*file_, older_.get(), std::move(olderDirectory), longNames) {}

PakOutput::~PakOutput() = default;

std::string PakOutput::refusal(const std::string& name, const FileIdentity& input, uint64_t inputStart) const {
  if (std::string why = writer_.nameRefusal(name); !why.empty()) {
    return path_ + "/" + name + " cannot be written into an archive: " + why + ".";
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto made = makers_.find(pakNameKey(name));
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (!broken_.empty()) {
      *reason = broken_;
      return nullptr;
    }
    const auto made = makers_.find(pakNameKey(name));
    again = made != makers_.end() && input.valid && made->second.input == input && made->second.start == inputStart;
    if (index == head_ && !inPlace_) {
      inPlace_ = true;
      writer_.begin();
      return std::make_unique<DirectEntry>(*this, name, maker, again);
    }
  }
  std::unique_ptr<OutputFile> temp = OutputFile::create(path_, reason);
  if (!temp) return nullptr;
  return std::make_unique<WaitingEntry>(*this, index, name, maker, again, std::move(temp));
}

void PakOutput::settle(size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index >= settled_.size()) settled_.resize(index + 1, 0);
    settled_[index] = 1;
    while (head_ < settled_.size() && settled_[head_]) ++head_;
  }
  turn_.notify_all();
}

void PakOutput::waitForTurn(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_.wait(lock, [&] { return head_ >= index && !inPlace_; });
}

std::string PakOutput::endInPlace(const std::string& name, bool again) {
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
  const std::lock_guard<std::mutex> lock(mutex_);
  inPlace_ = false;
  return why;
}

void PakOutput::breakArchive(const std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_.empty()) broken_ = why;
}

void PakOutput::dropInPlace() {
  std::string why;
  try {
    writer_.drop();
  } catch (const IoError& e) {
    why = e.what();
  }
  if (!why.empty()) breakArchive(why);  // its end is unknown now: the archive cannot be finished
  const std::lock_guard<std::mutex> lock(mutex_);
  inPlace_ = false;
}

void PakOutput::noteMade(const std::string& name, const FileIdentity& input, uint64_t inputStart) {
  const std::lock_guard<std::mutex> lock(mutex_);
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
