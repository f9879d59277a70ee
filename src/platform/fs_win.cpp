/*
 * Carries out the same file operations with Win32 calls, keeping to the behaviour of their POSIX
 * counterparts. Paths arrive in UTF-8 and pass through toSystemPath before a system call sees
 * them, while handles travel as FileHandle numbers through asFile and asHandle. Reads and writes
 * at an offset save the file pointer and put it back, so that writeFileAll can go on where it
 * stopped. Error codes are fetched right after the failing call, because the next system call may
 * replace them.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/error_win.h"
#include "platform/fs.h"
#include "platform/utf16_win.h"

namespace m8 {
namespace {

// Read and write calls take at most this many bytes at once.
constexpr DWORD kChunk = 1u << 30;

// Others may read, write, rename and delete our files while they are open,
// as on POSIX systems; a deleted file goes once its last handle closes.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The two casts are each other's inverse, so callers can hold a handle without knowing the Windows
// type.
HANDLE asHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle asFile(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// The default argument is evaluated at each call, so leaving it out is right only directly after
// the failing system call. Otherwise the saved code has to be passed.
void setReason(std::string* reason, DWORD code = GetLastError()) {
  if (reason) *reason = systemErrorText(code);
}

// A path whose attributes cannot be read counts as no folder.
bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file index is unique only within its volume, so the volume's serial number is part of the
// identity. The index comes in two halves: high 1 and low 2 make 0x100000002.
FileIdentity identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

}  // namespace

FileHandle openForReading(const std::string& path, std::string* reason) {
  const std::wstring name = toSystemPath(path);
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved first, since isDirectory makes a system call of its own.
    const DWORD code = GetLastError();
    // A folder cannot be opened as a file: say so rather than "access denied".
    if (code == ERROR_ACCESS_DENIED && isDirectory(name)) {
      if (reason) *reason = std::strerror(EISDIR);
    } else {
      setReason(reason, code);
    }
    return kNoFile;
  }
  return asFile(handle);
}

OlderFile olderFileAt(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toSystemPath(path).c_str());
  // Folders count as no older file. Mode, owner and group keep their defaults here, as
  // createExclusive does not use them on Windows.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  OlderFile older;
  older.exists = true;
  older.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return older;
}

// A new file takes its folder's inherited permissions, as the file it replaces had.
FileHandle createExclusive(const std::string& path, const OlderFile&, std::string* reason) {
  const std::wstring name = toSystemPath(path);
  // CREATE_NEW fails if the name exists, so no older file is overwritten. Leaving out
  // FILE_SHARE_WRITE keeps others from opening the file for writing meanwhile; reading, renaming
  // and deleting stay possible.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setReason(reason);
    return kNoFile;
  }
  return asFile(handle);
}

bool fileLength(FileHandle file, uint64_t* length, std::string* reason) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(asHandle(file), &size)) {
    setReason(reason);
    return false;
  }
  *length = size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
  return true;
}

// Reads until n bytes are there or the file ends, so a count below n means the end was reached. A
// failure gives -1 even after some bytes have arrived.
int64_t readFileAt(FileHandle file, uint64_t offset, void* buf, size_t n, std::string* reason) {
  const HANDLE handle = asHandle(file);
  // A read at an offset moves the file pointer on Windows; writes carry on
  // from where they were, as after pread.
  LARGE_INTEGER position{};
  // Moving by zero from the current place changes nothing and reports the position.
  const bool havePosition = SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  bool failed = false;
  DWORD code = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    // Carries the 64-bit offset in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1. It is
    // filled anew each round, as the offset grows by what was read.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile takes a 32-bit count, so a request for 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const DWORD want = n - done < kChunk ? static_cast<DWORD>(n - done) : kChunk;
    DWORD got = 0;
    if (!ReadFile(handle, p + done, want, &got, &where)) {
      code = GetLastError();
      // With an offset given, reading at or past the end is reported as this error; it is an
      // ordinary end here, and what was read so far is returned.
      if (code == ERROR_HANDLE_EOF) break;
      failed = true;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  // Runs after failures too, which is why the loop breaks instead of returning. The error is
  // already in code, out of this call's reach.
  if (havePosition) SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (failed) {
    setReason(reason, code);
    return -1;
  }
  return static_cast<int64_t>(done);
}

bool writeFileAll(FileHandle file, const void* buf, size_t n, std::string* reason) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const DWORD want = n < kChunk ? static_cast<DWORD>(n) : kChunk;
    DWORD put = 0;
    if (!WriteFile(asHandle(file), p, want, &put, nullptr)) {
      setReason(reason);
      return false;
    }
    // A successful call that wrote nothing would repeat forever, so it ends as a full disk.
    if (put == 0) {
      setReason(reason, ERROR_HANDLE_DISK_FULL);
      return false;
    }
    p += put;
    n -= put;
  }
  return true;
}

// Writes all n bytes or fails, and earlier rounds may have changed the file by then. Errors leave
// the loop through break, so the pointer is put back in either case.
bool writeFileAt(FileHandle file, uint64_t offset, const void* buf, size_t n, std::string* reason) {
  const HANDLE handle = asHandle(file);
  // A write at an offset moves the file pointer: it is put back, as after pwrite.
  LARGE_INTEGER position{};
  const bool havePosition = SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  const auto* p = static_cast<const char*>(buf);
  DWORD code = 0;
  while (n > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = n < kChunk ? static_cast<DWORD>(n) : kChunk;
    DWORD put = 0;
    if (!WriteFile(handle, p, want, &put, &where)) {
      code = GetLastError();
      break;
    }
    if (put == 0) {
      code = ERROR_HANDLE_DISK_FULL;
      break;
    }
    p += put;
    offset += put;
    n -= put;
  }
  if (havePosition) SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  // Both ways out of the loop on error set a code, so zero means everything was written.
  if (code != 0) {
    setReason(reason, code);
    return false;
  }
  return true;
}

bool truncateFile(FileHandle file, uint64_t length, std::string* reason) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile cuts or extends the file at the pointer, so the move has to come first. It also
  // leaves the pointer at the new end, where writeFileAll goes on.
  if (!SetFilePointerEx(asHandle(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(asHandle(file))) {
    setReason(reason);
    return false;
  }
  return true;
}

bool flushFileData(FileHandle file, std::string* reason) {
  if (!FlushFileBuffers(asHandle(file))) {
    setReason(reason);
    return false;
  }
  return true;
}

bool closeFile(FileHandle file, std::string* reason) {
  if (!CloseHandle(asHandle(file))) {
    setReason(reason);
    return false;
  }
  return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string* reason) {
  // Without the flag an existing target would make the move fail. Copying is not asked for, so a
  // move to another volume fails.
  if (!MoveFileExW(toSystemPath(from).c_str(), toSystemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    setReason(reason);
    return false;
  }
  return true;
}

bool removeFile(const std::string& path) { return DeleteFileW(toSystemPath(path).c_str()) != 0; }

bool makeDirectory(const std::string& path, std::string* reason) {
  const std::wstring name = toSystemPath(path);
  if (CreateDirectoryW(name.c_str(), nullptr)) return true;
  // Saved for the last line, since isDirectory may change the last error.
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    if (isDirectory(name)) return true;
    if (reason) *reason = std::strerror(ENOTDIR);  // a file in the folder's place
    return false;
  }
  setReason(reason, code);
  return false;
}

FileIdentity identityOfPath(const std::string& path) {
  // Opening for no access at all reads the identity of files that are
  // locked against reading as well; folders need backup semantics.
  const HANDLE handle = CreateFileW(toSystemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = identityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

FileIdentity identityOf(FileHandle file) { return identityOfHandle(asHandle(file)); }

int processId() { return static_cast<int>(GetCurrentProcessId()); }

bool processAlive(int pid) {
  if (pid <= 0) return false;
  // SYNCHRONIZE is the one right that the wait below needs.
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's
  // An ended process is signalled (its exit code may be anything, 259 too).
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace m8
