/*
 * Checks the Windows file and process functions against real files and a real child process. The
 * tests work in a TestFolder and go through the public functions, with direct Win32 calls where
 * the system's own view matters. They pin down what callers rely on across systems: POSIX error
 * texts, an undisturbed write position, UTF-8 names, identity apart from spelling, and removal of
 * open files.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/test_folder_win.h"

namespace m8 {
namespace {

// Cuts the text to the count that was read, so a short read compares as just its bytes. A failed
// read is reported and gives an empty text.
std::string readAll(FileHandle file, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  std::string reason;
  const int64_t got = readFileAt(file, offset, out.data(), n, &reason);
  EXPECT_GE(got, 0) << reason;
  out.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return out;
}

// Windows has its own code for a missing folder and another for a missing file, yet both have to
// read as ENOENT. Each case expects kNoFile together with exactly the text strerror gives.
TEST(WindowsFiles, ReasonsReadAsOnPosixSystems) {
  TestFolder folder;
  ASSERT_TRUE(folder.write("there.m8"));
  ASSERT_TRUE(folder.makeDir("dir.m8"));
  struct Case {
    std::string path;
    bool create;
    int error;
  } cases[] = {
      {folder.path("missing.m8"), false, ENOENT},
      {folder.path("no\\such\\folder.m8"), false, ENOENT},
      {folder.path("no\\such\\folder.m8"), true, ENOENT},
      {folder.path("dir.m8"), false, EISDIR},
      // The creation of temporary outputs tries the next name on exactly this text.
      {folder.path("there.m8"), true, EEXIST},
  };
  for (const Case& c : cases) {
    std::string reason;
    const FileHandle file = c.create ? createExclusive(c.path, OlderFile{}, &reason) : openForReading(c.path, &reason);
    EXPECT_EQ(file, kNoFile) << c.path;
    EXPECT_EQ(reason, std::strerror(c.error)) << c.path;
  }
}

TEST(WindowsFiles, ReadsAtAnOffsetLeaveTheWritePositionAlone) {
  // An output is read back (for its header) while it is being written.
  TestFolder folder;
  std::string reason;
  const FileHandle file = createExclusive(folder.path("out.tmp"), OlderFile{}, &reason);
  ASSERT_NE(file, kNoFile) << reason;
  ASSERT_TRUE(writeFileAll(file, "abcd", 4, &reason)) << reason;
  // The write position is 4 here. If the read left it at 3, the next write would start on the "d"
  // and the file would read "abcefgh".
  EXPECT_EQ(readAll(file, 1, 2), "bc");
  ASSERT_TRUE(writeFileAll(file, "efgh", 4, &reason)) << reason;
  EXPECT_EQ(readAll(file, 0, 100), "abcdefgh") << "a short read at the end gives what there is";
  EXPECT_EQ(readAll(file, 8, 10), "");
  // Far past the end is still an empty result and no error, and the position stays at 8 for the
  // write that follows.
  EXPECT_EQ(readAll(file, 1000, 10), "");
  ASSERT_TRUE(writeFileAll(file, "ij", 2, &reason)) << reason;
  uint64_t length = 0;
  ASSERT_TRUE(fileLength(file, &length, &reason)) << reason;
  // Four, four and two bytes, each written after the last; a moved position would give another
  // length or text.
  EXPECT_EQ(length, 10u);
  ASSERT_TRUE(closeFile(file, &reason)) << reason;
  EXPECT_EQ(folder.read("out.tmp"), "abcdefghij");
}

TEST(WindowsFiles, RenameReplacesTheOlderFile) {
  TestFolder folder;
  ASSERT_TRUE(folder.write("brick.bmp", "old"));
  ASSERT_TRUE(folder.write(".brick.bmp.m8tool-1.tmp", "new"));
  std::string reason;
  ASSERT_TRUE(renameReplacing(folder.path(".brick.bmp.m8tool-1.tmp"), folder.path("brick.bmp"), &reason))
      << reason;
  EXPECT_EQ(folder.read("brick.bmp"), "new");
  EXPECT_EQ(folder.read(".brick.bmp.m8tool-1.tmp"), "<missing>");
  // A failed rename must leave the target as it was, which the last check confirms.
  EXPECT_FALSE(renameReplacing(folder.path("gone.tmp"), folder.path("brick.bmp"), &reason));
  EXPECT_EQ(reason, std::strerror(ENOENT));
  EXPECT_EQ(folder.read("brick.bmp"), "new");
}

TEST(WindowsFiles, NamesAreUtf8HereAndUtf16AtTheSystem) {
  TestFolder folder;
  // Holds UTF-8 sequences of two, three and four bytes. The four-byte one needs two UTF-16 units,
  // written as a surrogate pair in the wide name below.
  const std::string name = "Brique \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.m8";
  std::string reason;
  const FileHandle file = createExclusive(folder.path(name), OlderFile{}, &reason);
  ASSERT_NE(file, kNoFile) << reason;
  ASSERT_TRUE(writeFileAll(file, "M8", 2, &reason));
  ASSERT_TRUE(closeFile(file, &reason));
  // The system holds the name in UTF-16.
  const std::wstring wide = folder.wideDir() + L"Brique \u00e9 \u65e5\u672c \xd83d\xde00.m8";
  // Asks the system directly: going through openForReading alone would not show a conversion that
  // is wrong in the same way both times.
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  const FileHandle in = openForReading(folder.path(name), &reason);
  ASSERT_NE(in, kNoFile) << reason;
  EXPECT_EQ(readAll(in, 0, 10), "M8");
  closeFile(in, nullptr);
  EXPECT_TRUE(removeFile(folder.path(name)));
  EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Compares one file reached by several spellings with a neighbour in the same folder, so equal
// identities cannot come from the folder or volume alone.
TEST(WindowsFiles, IdentityIsTheFileWhateverItsPathSays) {
  TestFolder folder;
  ASSERT_TRUE(folder.makeDir("tex"));
  ASSERT_TRUE(folder.write("tex\\Brick.m8"));
  ASSERT_TRUE(folder.write("tex\\other.m8"));
  const FileIdentity brick = identityOfPath(folder.path("tex\\Brick.m8"));
  ASSERT_TRUE(brick.valid);
  std::string slashes = folder.path("tex/Brick.m8");
  EXPECT_EQ(identityOfPath(slashes), brick);
  EXPECT_EQ(identityOfPath(folder.path("TEX\\BRICK.M8")), brick) << "names ignore letter case";
  EXPECT_EQ(identityOfPath(folder.path("tex\\..\\tex\\Brick.m8")), brick);
  EXPECT_NE(identityOfPath(folder.path("tex\\other.m8")), brick);
  // A missing file gives an invalid identity, which callers have to check before comparing.
  EXPECT_FALSE(identityOfPath(folder.path("tex\\missing.m8")).valid);
  std::string reason;
  const FileHandle file = openForReading(folder.path("tex\\Brick.m8"), &reason);
  ASSERT_NE(file, kNoFile) << reason;
  // The identity from an open handle has to equal the one from the path, as both come from
  // identityOfHandle.
  EXPECT_EQ(identityOf(file), brick);
  closeFile(file, nullptr);
}

TEST(WindowsFiles, AnOpenOutputCanBeRemoved) {
  // The Ctrl-C handler removes temporary outputs that are still being written.
  TestFolder folder;
  std::string reason;
  const FileHandle file = createExclusive(folder.path("out.tmp"), OlderFile{}, &reason);
  ASSERT_NE(file, kNoFile) << reason;
  ASSERT_TRUE(writeFileAll(file, "partial", 7, &reason));
  // Works because createExclusive shares the file for deletion; without that the open handle would
  // block it.
  EXPECT_TRUE(removeFile(folder.path("out.tmp")));
  closeFile(file, nullptr);
  // Checked only after the close, since the name may last until the final handle is gone.
  EXPECT_EQ(GetFileAttributesW(folder.wide("out.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(removeFile(folder.path("out.tmp")));
}

TEST(WindowsProcesses, OnlyARunningProcessIsAlive) {
  EXPECT_TRUE(processAlive(processId()));
  EXPECT_FALSE(processAlive(0));
  EXPECT_FALSE(processAlive(-4));

  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  // The quotes keep a system path with blanks in one piece. The text sits in a wstring because
  // CreateProcessW may write to its command line.
  std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 3";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &child));
  // Waits for the end, for up to a minute, so that the check below cannot meet a child still
  // running.
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  // Its process object still exists (the handle is held), but it has ended.
  EXPECT_FALSE(processAlive(static_cast<int>(child.dwProcessId)));
  // Closed only after the check: while the process handle is open, the system cannot give the same
  // id to a new process.
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace m8
