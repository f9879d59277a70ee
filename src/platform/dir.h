#pragma once
// Directory listing and the kind of a path: what the file searches are
// built on. Links are followed, so a link counts as what it points to,
// unless a caller asks whether an entry is a link.
#include <string>

namespace m8 {

enum class PathKind { kMissing, kFile, kDirectory, kOther };

// The kind of what a path names ("" is the current directory).
PathKind pathKindOf(const std::string& path);

// Reads the names of one directory in the order the directory holds them.
// "." and ".." are left out.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Starts reading `directory` ("" is the current directory); ends an
  // earlier listing first. False when it cannot be read, with *reason
  // set to the system's explanation when asked for.
  bool open(const std::string& directory, std::string* reason = nullptr);
  // The next name, or false at the end (or when nothing is open), or when
  // the system failed to read on: error() then says why.
  bool next(std::string* name);
  // Why the last listing ended before its end; empty when it did not.
  const std::string& error() const { return error_; }
  // The kind of an entry of the open directory, by its bare name.
  PathKind kindOf(const std::string& name) const;
  // Whether an entry of the open directory is a symbolic link (or, on
  // Windows, another reparse point such as a junction).
  bool isLink(const std::string& name) const;
  void close();
  bool isOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  unsigned char lastType_ = 0;  // the type the system gave for the last name, if any
#ifdef _WIN32
  bool lastLink_ = false;  // the last entry is a reparse point
#endif
  std::string lastName_;
  std::string error_;
};

}  // namespace m8
