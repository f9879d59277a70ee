/*
 * Checks DirectoryReader and pathKindOf against real files on disk. SetUp gives each test a "tex"
 * folder holding plain, read-only, hidden and system entries, and the tests compare what a listing
 * returns with what a direct lookup finds. Hidden and system entries are left out of listings but
 * can still be found by their exact path.
 */
#include "platform/dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/test_folder_win.h"

namespace m8 {
namespace {

// Drains the reader from its current position and sorts the names, since the order in which a
// directory holds them is not fixed.
std::vector<std::string> listing(DirectoryReader& reader) {
  std::vector<std::string> names;
  std::string name;
  while (reader.next(&name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class WindowsDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before the files in it, and the attributes go on last, once their
    // targets are there. A failed ASSERT here keeps the test body from running.
    ASSERT_TRUE(folder.makeDir("tex"));
    for (const char* name : {"a.m8", "ro.m8", "hidden.m8", "system.m8", "both.m8"}) {
      ASSERT_TRUE(folder.write(std::string("tex\\") + name));
    }
    ASSERT_TRUE(folder.makeDir("tex\\walls"));
    ASSERT_TRUE(folder.makeDir("tex\\secret"));
    ASSERT_TRUE(folder.setAttributes("tex\\ro.m8", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(folder.setAttributes("tex\\hidden.m8", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(folder.setAttributes("tex\\system.m8", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(folder.setAttributes("tex\\both.m8", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(folder.setAttributes("tex\\secret", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  }
  TestFolder folder;
};

// Either attribute is enough to hide an entry, for files and folders alike, while read-only does
// not hide one.
TEST_F(WindowsDirectory, ListsFilesAndFoldersButNotHiddenOrSystemOnes) {
  DirectoryReader reader;
  ASSERT_TRUE(reader.open(folder.path("tex\\")));
  EXPECT_EQ(listing(reader), (std::vector<std::string>{"a.m8", "ro.m8", "walls"}));
}

TEST_F(WindowsDirectory, EitherSeparatorAndNoneAtTheEnd) {
  const std::string base = folder.dir();
  // The five spellings name the same folder, so each must give the same listing, whether or not a
  // separator has to be added before the wildcard.
  for (const std::string& dir : {base + "tex\\", base + "tex/", base + "tex", base + "tex\\walls\\..\\",
                                 base + "tex/walls/../"}) {
    DirectoryReader reader;
    ASSERT_TRUE(reader.open(dir)) << dir;
    std::string name;
    std::vector<std::string> names;
    while (reader.next(&name)) {
      names.push_back(name);
      // The kind of each entry as it comes, and by path for the others.
      const PathKind kind = reader.kindOf(name);
      EXPECT_EQ(kind, name == "walls" ? PathKind::kDirectory : PathKind::kFile) << dir << name;
    }
    // SetUp makes seven entries; the two hidden, one system and one hidden-and-system are skipped,
    // leaving a.m8, ro.m8 and walls.
    EXPECT_EQ(names.size(), 3u) << dir;
    // The reader remembers only the last name listed, so at least one of these two lookups has to
    // go by path.
    EXPECT_EQ(reader.kindOf("a.m8"), PathKind::kFile) << dir;
    EXPECT_EQ(reader.kindOf("walls"), PathKind::kDirectory) << dir;
    EXPECT_EQ(reader.kindOf("missing.m8"), PathKind::kMissing) << dir;
  }
}

TEST_F(WindowsDirectory, FoldersThatCannotBeListed) {
  DirectoryReader reader;
  EXPECT_FALSE(reader.open(folder.path("missing\\")));
  EXPECT_FALSE(reader.isOpen());
  // A file cannot be listed as a folder. After the failure the reader is closed, so next() returns
  // false and kindOf reports even an existing file as missing.
  EXPECT_FALSE(reader.open(folder.path("tex\\a.m8")));
  std::string name;
  EXPECT_FALSE(reader.next(&name));
  EXPECT_EQ(reader.kindOf("a.m8"), PathKind::kMissing);
}

TEST_F(WindowsDirectory, AnEmptyFolderListsNothingAndANewListingStartsAfresh) {
  ASSERT_TRUE(folder.makeDir("empty"));
  DirectoryReader reader;
  ASSERT_TRUE(reader.open(folder.path("tex\\")));
  std::string name;
  ASSERT_TRUE(reader.next(&name));
  // Opened while the first listing is unfinished: names left over from "tex" must not appear in
  // the empty folder's listing.
  ASSERT_TRUE(reader.open(folder.path("empty")));
  EXPECT_FALSE(reader.next(&name));
  ASSERT_TRUE(reader.open(folder.path("tex\\")));
  // A full three names shows that reopening starts from the beginning, not after the one name read
  // earlier.
  EXPECT_EQ(listing(reader).size(), 3u);
  reader.close();
  EXPECT_FALSE(reader.next(&name));
}

TEST_F(WindowsDirectory, NamesComeBackInUtf8) {
  ASSERT_TRUE(CreateDirectoryW((folder.wideDir() + L"\u00e9t\u00e9").c_str(), nullptr));
  // The name mixes characters that take three UTF-8 bytes with a surrogate pair that takes four,
  // under a folder whose accented letters take two.
  const HANDLE h = CreateFileW((folder.wideDir() + L"\u00e9t\u00e9\\\u65e5\u672c \xd83d\xde00.M8").c_str(),
                               GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  DirectoryReader reader;
  ASSERT_TRUE(reader.open(folder.path("\xc3\xa9t\xc3\xa9\\")));
  EXPECT_EQ(listing(reader), (std::vector<std::string>{"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.M8"}));
  // The file was created as ".M8" and is looked up as ".m8" after a forward slash: neither case
  // nor separator may matter.
  EXPECT_EQ(pathKindOf(folder.path("\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.m8")),
            PathKind::kFile);
}

TEST_F(WindowsDirectory, KindOfAPath) {
  struct Case {
    std::string path;
    PathKind kind;
  } cases[] = {
      {folder.path("tex\\a.m8"), PathKind::kFile},
      {folder.path("tex/A.M8"), PathKind::kFile},
      {folder.path("tex\\ro.m8"), PathKind::kFile},
      {folder.path("tex\\hidden.m8"), PathKind::kFile},  // named exactly, it is there
      {folder.path("tex\\walls"), PathKind::kDirectory},
      {folder.path("tex\\walls\\"), PathKind::kDirectory},
      {folder.path("tex\\missing.m8"), PathKind::kMissing},
      {folder.path("missing\\a.m8"), PathKind::kMissing},
      {folder.path("tex\\*.m8"), PathKind::kMissing},
      {folder.path("tex\\a.m8\\x"), PathKind::kMissing},
      {"", PathKind::kDirectory},
      {"NUL", PathKind::kOther},
  };
  // A wildcard is not expanded, so it names nothing, and a path that goes through a file is
  // missing too. The empty path means the current directory, and the NUL device opens but is
  // neither file nor folder.
  for (const Case& c : cases) EXPECT_EQ(pathKindOf(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace m8
