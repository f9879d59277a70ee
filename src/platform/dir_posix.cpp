/*
 * Lists a directory with opendir and readdir, and finds the kind of a path with stat. next()
 * remembers the last name and its entry type, so that kindOf and isLink can often answer for that
 * name without another system call. open() starts by closing any earlier listing.
 */
#include "platform/dir.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace m8 {
namespace {

PathKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kFile;
  if (S_ISDIR(mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

DIR* asDir(void* handle) { return static_cast<DIR*>(handle); }

}  // namespace

PathKind pathKindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return PathKind::kMissing;
  return kindOfMode(st.st_mode);
}

DirectoryReader::~DirectoryReader() { close(); }

bool DirectoryReader::open(const std::string& directory, std::string* reason) {
  close();
  // close() leaves the error alone, so it is cleared here, or a new listing would show the old
  // one's failure.
  error_.clear();
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  handle_ = dir;
  return true;
}

bool DirectoryReader::next(std::string* name) {
  if (!handle_) return false;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero before each call.
    errno = 0;
    const dirent* entry = ::readdir(asDir(handle_));
    if (!entry) {
      if (errno != 0) error_ = std::strerror(errno);  // a failure, not the end
      return false;
    }
    const std::string_view n = entry->d_name;
    if (n == "." || n == "..") continue;
    lastName_ = entry->d_name;
    lastType_ = entry->d_type;
    *name = lastName_;
    return true;
  }
}

PathKind DirectoryReader::kindOf(const std::string& name) const {
  if (!handle_) return PathKind::kMissing;
  // The entry type saves a system call when the directory tells it; links
  // and file systems that do not tell are asked.
  if (name == lastName_) {
    if (lastType_ == DT_REG) return PathKind::kFile;
    if (lastType_ == DT_DIR) return PathKind::kDirectory;
  }
  struct stat st {};
  // The name is looked up relative to the open directory, and flag 0 follows links, so a link
  // whose target is gone counts as missing.
  if (::fstatat(::dirfd(asDir(handle_)), name.c_str(), &st, 0) != 0) return PathKind::kMissing;
  return kindOfMode(st.st_mode);
}

bool DirectoryReader::isLink(const std::string& name) const {
  if (!handle_) return false;
  // Any known type settles the question; DT_UNKNOWN needs a system call that does not follow the
  // link.
  if (name == lastName_ && lastType_ != DT_UNKNOWN) return lastType_ == DT_LNK;
  struct stat st {};
  if (::fstatat(::dirfd(asDir(handle_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISLNK(st.st_mode);
}

void DirectoryReader::close() {
  if (handle_) {
    ::closedir(asDir(handle_));
    handle_ = nullptr;
  }
  // Forgets the entry, or its type could be reported for a file of the same name in the next
  // directory opened.
  lastName_.clear();
  lastType_ = 0;
}

}  // namespace m8
