#include "files/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/path.h"
#include "platform/signals.h"

namespace m8 {

size_t ReadWindow::read(FileHandle file, uint64_t limit, uint64_t offset, std::span<uint8_t> out) {
  if (offset >= limit || out.empty()) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), limit - offset));
  if (length_ > 0 && offset >= start_ && offset + want <= start_ + length_) {
    std::memcpy(out.data(), buffer_.get() + (offset - start_), want);
    return want;
  }
  std::string reason;
  if (want >= capacity_) {  // larger than the window: straight through
    const int64_t got = readFileAt(file, offset, out.data(), want, &reason);
    if (got < 0) throw IoError(reason);
    return static_cast<size_t>(got);
  }
  // A small file needs no more window than its length.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(capacity_, limit - first_));
  if (allocated_ < size) {
    buffer_.reset(new uint8_t[size]);
    allocated_ = size;
  }
  // Reading backwards (rows bottom-up) keeps the window ending at the request.
  uint64_t start = offset;
  if (length_ > 0 && offset < start_) start = offset + want > size ? offset + want - size : 0;
  if (limit - start < size) start = limit > size ? limit - size : 0;  // fill the window to the end
  if (start < first_) start = first_;
  const size_t span = static_cast<size_t>(std::min<uint64_t>(size, limit - start));
  const int64_t got = readFileAt(file, start, buffer_.get(), span, &reason);
  if (got < 0) {
    length_ = 0;
    throw IoError(reason);
  }
  start_ = start;
  length_ = static_cast<size_t>(got);
  if (offset < start_ || offset >= start_ + length_) return 0;
  const size_t n = std::min<size_t>(want, static_cast<size_t>(start_ + length_ - offset));
  std::memcpy(out.data(), buffer_.get() + (offset - start_), n);
  return n;
}

std::unique_ptr<InputFile> InputFile::open(const std::string& path, std::string* reason) {
  const FileHandle file = openForReading(path, reason);
  if (file == kNoFile) return nullptr;
  uint64_t length = 0;
  if (!fileLength(file, &length, reason)) {
    closeFile(file, nullptr);
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(file, 0, length));
}

std::unique_ptr<InputFile> InputFile::openPart(const std::string& path, uint64_t start,
                                               uint64_t length, std::string* reason) {
  const FileHandle file = openForReading(path, reason);
  if (file == kNoFile) return nullptr;
  uint64_t whole = 0;
  if (!fileLength(file, &whole, reason)) {
    closeFile(file, nullptr);
    return nullptr;
  }
  if (start > whole || length > whole - start) {
    closeFile(file, nullptr);
    if (reason) *reason = "the archive has changed since it was read (the entry lies outside it)";
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(file, start, length));
}

InputFile::~InputFile() { closeFile(file_, nullptr); }

size_t InputFile::readAt(uint64_t offset, std::span<uint8_t> buf) {
  try {
    if (offset >= length_) return 0;
    return window_.read(file_, start_ + length_, start_ + offset, buf);
  } catch (const IoError& e) {
    throw ReadError(e.what());
  }
}

FileIdentity InputFile::identity() const { return identityOf(file_); }

std::string tempNameFor(const std::string& finalPath, int pid, int attempt) {
  const std::string dir = finalPath.substr(0, directoryPartLength(finalPath));
  return dir + ".m8tool-" + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp";
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& finalPath, std::string* reason) {
  static const int pid = processId();
  // An older file that may not be written is not replaced either.
  const OlderFile older = olderFileAt(finalPath);
  if (older.readOnly) {
    if (reason) *reason = "The older file of that name is read-only and is kept";
    return nullptr;
  }
  // Numbered in creation order over the whole run: workers writing into
  // one folder at once each take a name of their own at the first try.
  static std::atomic<int> sequence{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = tempNameFor(finalPath, pid, sequence.fetch_add(1));
    std::string why;
    FileHandle file;
    int slot = -1;
    {
      // Registered for removal by a signal only once the file is ours (a
      // name that was taken belongs to someone else), with the signals held
      // off in between, so that one cannot leave the file behind either.
      const ExitSignalsHeld held;
      file = createExclusive(temp, older, &why);
      if (file != kNoFile) slot = registerTempFile(temp.c_str());
      // A temporary that a signal would leave behind is never written.
      if (file != kNoFile && slot < 0) {
        closeFile(file, nullptr);
        removeFile(temp);
        if (reason) *reason = kNoRoomForTemporary;
        return nullptr;
      }
    }
    if (file != kNoFile) {
      auto out = std::unique_ptr<OutputFile>(new OutputFile(file, std::move(temp), finalPath, slot));
      out->pending_.reserve(kFileBufferSize);
      return out;
    }
    if (why != std::strerror(EEXIST)) {
      if (reason) *reason = why;
      return nullptr;
    }
  }
  if (reason) *reason = std::strerror(EEXIST);
  return nullptr;
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  if (file_ != kNoFile) {
    closeFile(file_, nullptr);
    file_ = kNoFile;
  }
  removeFile(tempPath_);
  unregisterTempFile(slot_);
}

void OutputFile::flushBuffer() {
  if (pending_.empty()) return;
  std::string reason;
  if (!writeFileAll(file_, pending_.data(), pending_.size(), &reason)) throw IoError(reason);
  flushed_ += pending_.size();
  pending_.clear();
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  if (pending_.size() + bytes.size() > pending_.capacity()) flushBuffer();
  if (bytes.size() >= pending_.capacity()) {
    std::string reason;
    if (!writeFileAll(file_, bytes.data(), bytes.size(), &reason)) throw IoError(reason);
    flushed_ += bytes.size();
  } else {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  written_ += bytes.size();
}

void OutputFile::placeAhead(uint64_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (offset < written_) throw IoError("a write among the bytes written");
  std::string reason;
  if (!writeFileAt(file_, offset, bytes.data(), bytes.size(), &reason)) throw IoError(reason);
  placedEnd_ = std::max(placedEnd_, offset + bytes.size());
  window_.invalidate();
}

size_t OutputFile::readAt(uint64_t offset, std::span<uint8_t> buf) {
  if (offset >= written_ || buf.empty()) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), written_ - offset));
  if (offset >= flushed_) {  // still in the write buffer
    std::memcpy(buf.data(), pending_.data() + (offset - flushed_), want);
    return want;
  }
  if (offset + want > flushed_) {
    flushBuffer();
    window_.invalidate();
  }
  // What is on disk never changes again (the file only grows).
  return window_.read(file_, flushed_, offset, buf.first(want));
}

void OutputFile::writeAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset > written_ || bytes.size() > written_ - offset) throw IoError("a write past the end of the file");
  if (offset >= flushed_) {  // all of it still in the write buffer
    std::memcpy(pending_.data() + (offset - flushed_), bytes.data(), bytes.size());
    return;
  }
  flushBuffer();
  std::string reason;
  if (!writeFileAt(file_, offset, bytes.data(), bytes.size(), &reason)) throw IoError(reason);
  window_.invalidate();
}

void OutputFile::cutBack(uint64_t length) {
  length = std::min(length, written_);
  // Bytes placed ahead lie past every byte appended: past the new end too.
  const bool placedBeyond = placedEnd_ > length;
  if (length == written_ && !placedBeyond) return;
  std::string reason;
  if (length >= flushed_) {
    pending_.resize(static_cast<size_t>(length - flushed_));
    if (placedBeyond && !truncateFile(file_, flushed_, &reason)) throw IoError(reason);
  } else {
    pending_.clear();
    if (!truncateFile(file_, length, &reason)) throw IoError(reason);
    flushed_ = length;
  }
  window_.invalidate();
  written_ = length;
  placedEnd_ = 0;
}

void OutputFile::takePlaced() {
  if (placedEnd_ > written_) {
    flushBuffer();
    // The file ends with the last byte placed: writing goes on from there.
    std::string reason;
    if (!truncateFile(file_, placedEnd_, &reason)) throw IoError(reason);
    written_ = flushed_ = placedEnd_;
    window_.invalidate();
  }
  placedEnd_ = 0;
}

void OutputFile::commit() {
  flushBuffer();
  std::string reason;
  // An older file is lost with the rename: the new data goes to the disk
  // first, so that after a power cut the name holds one file or the other,
  // whole. A new name puts nothing older at stake and costs no flush.
  if (olderFileAt(finalPath_).exists && !flushFileData(file_, &reason)) {
    discard();
    throw IoError(reason);
  }
  const FileHandle file = file_;
  file_ = kNoFile;
  if (!closeFile(file, &reason)) {
    discard();
    throw IoError(reason);
  }
  if (!renameReplacing(tempPath_, finalPath_, &reason)) {
    discard();
    throw IoError(reason);
  }
  unregisterTempFile(slot_);
  committed_ = true;
}

}  // namespace m8
