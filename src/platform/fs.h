#pragma once
// Opening, reading, writing, renaming and removing files: the system calls
// behind the program's input and output files.
#include <cstdint>
#include <string>

namespace m8 {

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool valid = false;
  bool operator==(const FileIdentity&) const = default;
};

// The file an output is about to replace (a link is followed to its file).
struct OlderFile {
  bool exists = false;
  // The user may not write it by its mode (no write bit for its owner; on
  // Windows the read-only attribute), whoever runs the program, root too.
  bool readOnly = false;
  uint32_t mode = 0;  // permission bits (POSIX)
  uint32_t owner = 0;
  uint32_t group = 0;
};
OlderFile olderFileAt(const std::string& path);

// Each call that can fail sets *reason to the system's explanation.
FileHandle openForReading(const std::string& path, std::string* reason);
// Creates a new file that did not exist (exclusive), readable and writable.
// With an older file to replace, it gets that file's permissions (never
// wider, not even for a moment) and, where the process may give files away
// (root), its owner and group; otherwise the usual ones for a new file.
FileHandle createExclusive(const std::string& path, const OlderFile& older, std::string* reason);
bool fileLength(FileHandle file, uint64_t* length, std::string* reason);
// Reads up to n bytes at offset; returns the count (0 at the end) or -1.
int64_t readFileAt(FileHandle file, uint64_t offset, void* buf, size_t n, std::string* reason);
bool writeFileAll(FileHandle file, const void* buf, size_t n, std::string* reason);
// Writes n bytes at offset, over what the file holds there; later writes
// still carry on from where they were.
bool writeFileAt(FileHandle file, uint64_t offset, const void* buf, size_t n, std::string* reason);
// Cuts the file to `length` bytes; later writes carry on from its new end.
bool truncateFile(FileHandle file, uint64_t length, std::string* reason);
// Puts the file's data on the disk itself (not only in the system's cache).
bool flushFileData(FileHandle file, std::string* reason);
bool closeFile(FileHandle file, std::string* reason);
// Puts `from` in the place of `to`, replacing what was there (a link is replaced, not followed).
bool renameReplacing(const std::string& from, const std::string& to, std::string* reason);
bool removeFile(const std::string& path);
// Makes one folder; true as well when a folder of that name is already there.
bool makeDirectory(const std::string& path, std::string* reason);
// The file a path names (links followed), or an invalid identity.
FileIdentity identityOfPath(const std::string& path);
FileIdentity identityOf(FileHandle file);
int processId();
// Whether a process of that id is still running.
bool processAlive(int pid);

}  // namespace m8
