#include "platform/dir.h"

#include <windows.h>

#include "platform/error_win.h"
#include "platform/path.h"
#include "platform/utf16_win.h"

namespace m8 {
namespace {

// What the directory told about the last entry (DirectoryReader::lastType_).
constexpr unsigned char kUnknown = 0;
constexpr unsigned char kFileEntry = 1;
constexpr unsigned char kDirectoryEntry = 2;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry{};
  bool haveEntry = false;  // `entry` is the next one, not yet handed out
  std::string directory;   // with its final separator ("" for the current folder)
};

Listing* asListing(void* handle) { return static_cast<Listing*>(handle); }

PathKind kindOfAttributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

// The directory with a separator to put a name after, so "" stays "" and
// "C:" stays "C:" (the current folder of drive C).
std::string withSeparator(const std::string& directory) {
  if (directory.empty() || directoryPartLength(directory) == directory.size()) return directory;
  return directory + "\\";
}

}  // namespace

PathKind pathKindOf(const std::string& path) {
  const std::wstring name = toSystemPath(path.empty() ? "." : path);
  // Opening the path follows links to what they point to; devices such as
  // NUL or CON are neither files nor folders.
  const HANDLE handle = CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    PathKind kind = PathKind::kOther;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
      kind = kindOfAttributes(info.dwFileAttributes);
    }
    CloseHandle(handle);
    return kind;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
      code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE) {
    return PathKind::kMissing;
  }
  // In use or locked: the attributes still tell what it is.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return PathKind::kMissing;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kOther;
  return kindOfAttributes(data.dwFileAttributes);
}

DirectoryReader::~DirectoryReader() { close(); }

bool DirectoryReader::open(const std::string& directory, std::string* reason) {
  close();
  error_.clear();
  auto listing = new Listing;
  listing->directory = withSeparator(directory);
  const std::wstring pattern = toSystemPath((listing->directory.empty() ? ".\\" : listing->directory) + "*");
  listing->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->find == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: an empty one has no entry at all.
    if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND) {
      if (reason) *reason = systemErrorText(code);
      delete listing;
      return false;
    }
  } else {
    listing->haveEntry = true;
  }
  handle_ = listing;
  return true;
}

bool DirectoryReader::next(std::string* name) {
  if (!handle_) return false;
  Listing& listing = *asListing(handle_);
  for (;;) {
    if (!listing.haveEntry) {
      if (listing.find == INVALID_HANDLE_VALUE) return false;
      if (!FindNextFileW(listing.find, &listing.entry)) {
        const DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES) error_ = systemErrorText(code);  // a failure, not the end
        return false;
      }
    }
    listing.haveEntry = false;
    const WIN32_FIND_DATAW& e = listing.entry;
    const std::wstring_view n = e.cFileName;
    if (n == L"." || n == L"..") continue;
    // Hidden and system files are the system's own business.
    if ((e.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    lastName_ = toUtf8(n);
    // A link is what it points to: its kind is found when asked.
    lastLink_ = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    lastType_ = lastLink_ ? kUnknown
                : (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? kDirectoryEntry
                                                                        : kFileEntry;
    *name = lastName_;
    return true;
  }
}

PathKind DirectoryReader::kindOf(const std::string& name) const {
  if (!handle_) return PathKind::kMissing;
  if (name == lastName_) {
    if (lastType_ == kFileEntry) return PathKind::kFile;
    if (lastType_ == kDirectoryEntry) return PathKind::kDirectory;
  }
  return pathKindOf(asListing(handle_)->directory + name);
}

bool DirectoryReader::isLink(const std::string& name) const {
  if (!handle_) return false;
  if (name == lastName_) return lastLink_;
  const DWORD attributes = GetFileAttributesW(toSystemPath(asListing(handle_)->directory + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void DirectoryReader::close() {
  if (handle_) {
    Listing* listing = asListing(handle_);
    if (listing->find != INVALID_HANDLE_VALUE) FindClose(listing->find);
    delete listing;
    handle_ = nullptr;
  }
  lastName_.clear();
  lastType_ = 0;
  lastLink_ = false;
}

}  // namespace m8
