/*
 * Carries out the program's file operations with POSIX calls, using the file descriptor as the
 * handle. A failure shows in the return value, and functions with a reason parameter also give the
 * system's text for it there, unless the pointer is null. What olderFileAt reports about an
 * existing file lets createExclusive give a new file the same mode and owner, before
 * renameReplacing puts one in the other's place. writeFileAll goes on from the descriptor's own
 * position, which the offset calls leave alone and truncateFile moves.
 */
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"

namespace m8 {
namespace {

// Reads errno, so it has to run before any cleanup: a close or unlink in between could overwrite
// the cause.
void setReason(std::string* reason) {
  if (reason) *reason = std::strerror(errno);
}

}  // namespace

FileHandle openForReading(const std::string& path, std::string* reason) {
  int fd;
  do {
    // A signal can interrupt the call before it opens anything, so EINTR means another try.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    setReason(reason);
    return kNoFile;
  }
  struct stat st {};
  // Opening a folder just for reading succeeds, so it is turned away here instead of failing at
  // the first read.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (reason) *reason = std::strerror(EISDIR);
    return kNoFile;
  }
  return fd;
}

OlderFile olderFileAt(const std::string& path) {
  struct stat st {};
  // stat follows links, so the answer describes the target; a missing path, folder or device
  // counts as no older file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  OlderFile older;
  older.exists = true;
  older.readOnly = (st.st_mode & S_IWUSR) == 0;
  // Keeps the permission bits alone: 04755 becomes 0755, without set-user-ID.
  older.mode = static_cast<uint32_t>(st.st_mode & 0777);
  older.owner = static_cast<uint32_t>(st.st_uid);
  older.group = static_cast<uint32_t>(st.st_gid);
  return older;
}

FileHandle createExclusive(const std::string& path, const OlderFile& older, std::string* reason) {
  const mode_t mode = older.exists ? static_cast<mode_t>(older.mode) : 0666;
  int fd;
  do {
    // O_EXCL makes an existing name fail with EEXIST, so a file already there is never opened or
    // emptied.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);  // narrowed by the umask
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    setReason(reason);
    return kNoFile;
  }
  if (older.exists) {
    // The owner first: a change of owner may clear mode bits.
    if (::geteuid() == 0 && (older.owner != ::geteuid() || older.group != ::getegid())) {
      if (::fchown(fd, static_cast<uid_t>(older.owner), static_cast<gid_t>(older.group)) != 0) {
        setReason(reason);
        ::close(fd);
        ::unlink(path.c_str());
        return kNoFile;
      }
    }
    // Undoes the umask's narrowing: with umask 022 an older mode of 0664 was created as 0644, and
    // becomes 0664 again here.
    if (::fchmod(fd, mode) != 0) {
      setReason(reason);
      ::close(fd);
      ::unlink(path.c_str());
      return kNoFile;
    }
  }
  return fd;
}

bool fileLength(FileHandle file, uint64_t* length, std::string* reason) {
  struct stat st {};
  if (fstat(static_cast<int>(file), &st) != 0) {
    setReason(reason);
    return false;
  }
  *length = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

// Returns less than n only when the file ends first. An error gives -1 even if earlier rounds had
// read something.
int64_t readFileAt(FileHandle file, uint64_t offset, void* buf, size_t n, std::string* reason) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    const ssize_t got = ::pread(static_cast<int>(file), p + done, n - done,
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      setReason(reason);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool writeFileAll(FileHandle file, const void* buf, size_t n, std::string* reason) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::write(static_cast<int>(file), p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      setReason(reason);
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool writeFileAt(FileHandle file, uint64_t offset, const void* buf, size_t n, std::string* reason) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(static_cast<int>(file), p, n, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      setReason(reason);
      return false;
    }
    p += put;
    offset += static_cast<uint64_t>(put);
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool truncateFile(FileHandle file, uint64_t length, std::string* reason) {
  int done;
  do {
    done = ::ftruncate(static_cast<int>(file), static_cast<off_t>(length));
  } while (done != 0 && errno == EINTR);
  // ftruncate does not move the position. After cutting 100 bytes to 40, a writeFileAll still at
  // 100 would leave a gap of zeros, so the position goes to 40.
  if (done != 0 || ::lseek(static_cast<int>(file), static_cast<off_t>(length), SEEK_SET) < 0) {
    setReason(reason);
    return false;
  }
  return true;
}

bool flushFileData(FileHandle file, std::string* reason) {
  int done;
  do {
    done = ::fdatasync(static_cast<int>(file));
  } while (done != 0 && errno == EINTR);
  if (done != 0) {
    setReason(reason);
    return false;
  }
  return true;
}

bool closeFile(FileHandle file, std::string* reason) {
  // An interrupted close is not repeated: the descriptor may be free already, and its number in
  // use by another thread.
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) {
    setReason(reason);
    return false;
  }
  return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string* reason) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    setReason(reason);
    return false;
  }
  return true;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool makeDirectory(const std::string& path, std::string* reason) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Saved because the stat below may change errno.
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (reason) *reason = std::strerror(error == EEXIST ? ENOTDIR : error);
  return false;
}

FileIdentity identityOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

FileIdentity identityOf(FileHandle file) {
  struct stat st {};
  if (fstat(static_cast<int>(file), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

int processId() { return static_cast<int>(::getpid()); }

// Signal 0 is a check that sends nothing, and EPERM means the process exists but may not be
// signalled. To kill, 0 and negative numbers mean groups of processes, hence the test for pid > 0.
bool processAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace m8
