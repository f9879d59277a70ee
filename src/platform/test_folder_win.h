/*
 * Ties a directory's life to one object: the constructor creates it, the destructor empties and
 * deletes it. The helpers take UTF-8 names relative to it and convert them for the wide system
 * calls. They report failure in their return value, so the calling test has to check it.
 */
#pragma once
// For the Windows unit tests: a fresh folder under the system's temporary
// folder, removed with everything in it at the end of the test.
#include <windows.h>

#include <string>

#include "platform/utf16_win.h"

namespace m8 {

class TestFolder {
 public:
  TestFolder() {
    wchar_t base[MAX_PATH + 1];
    // The returned path ends with a backslash, so the folder name is joined to it directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    std::wstring root(base, n);
    for (unsigned attempt = 0;; ++attempt) {
      // CreateDirectoryW fails on a name that exists, so success means the folder is new. Two
      // objects made within one clock tick differ by the attempt: the second fails on "-0" and
      // takes "-1".
      path_ = root + L"m8tool-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
      if (CreateDirectoryW(path_.c_str(), nullptr) || attempt > 100) break;
    }
  }
  ~TestFolder() { removeTree(path_); }
  // A copy would remove the folder while the other object still uses it.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder in UTF-8, with a final backslash.
  std::string dir() const { return toUtf8(path_) + "\\"; }
  std::string path(const std::string& name) const { return dir() + name; }
  std::wstring wide(const std::string& name) const { return toUtf16(path(name)); }
  std::wstring wideDir() const { return path_ + L"\\"; }

  // Writes a file of that name (UTF-8) with these bytes.
  bool write(const std::string& name, const std::string& bytes = "x") const {
    // Replaces an existing file, and shares the file with nobody while it is written.
    const HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                    put == bytes.size();
    CloseHandle(h);
    return ok;
  }
  std::string read(const std::string& name) const {
    const HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // An empty file gives "", so a test can tell it from one that does not open.
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
  }
  bool makeDir(const std::string& name) const { return CreateDirectoryW(wide(name).c_str(), nullptr); }
  bool setAttributes(const std::string& name, DWORD attributes) const {
    return SetFileAttributesW(wide(name).c_str(), attributes);
  }

 private:
  // Works depth first, since RemoveDirectoryW takes only an empty folder.
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW e;
    const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &e);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = e.cFileName;
        // Following these two would recurse without end or climb out of the folder.
        if (name == L"." || name == L"..") continue;
        const std::wstring full = dir + L"\\" + name;
        // A read-only file, as setAttributes can make, would refuse deletion. The directory check
        // below uses the attributes found earlier, so this reset does not affect it.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(full);
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(find, &e));
      // An open search handle would keep the folder from going away.
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::wstring path_;
};

}  // namespace m8
