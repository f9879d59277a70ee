// File searches in a folder of what only POSIX systems have: symbolic
// links (to a file, to a folder, dangling), a pipe, hidden dot names and
// letter case told apart.
#include "files/file_ops.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace m8 {
namespace {

// A scratch directory holding every kind of entry a search must tell apart.
class SearchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/m8tool-search-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = std::string(templ) + "/";
    for (const char* name : {"Brick.m8", "stone.M8", "notes.txt", "noext", ".hidden.m8"}) {
      touch(name);
    }
    touch("ro.m8");
    ASSERT_EQ(chmod(path("ro.m8").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(path("dir.m8").c_str(), 0755), 0);
    ASSERT_EQ(symlink("Brick.m8", path("link.m8").c_str()), 0);
    ASSERT_EQ(symlink("missing", path("dangling.m8").c_str()), 0);
    ASSERT_EQ(symlink("dir.m8", path("dirlink.m8").c_str()), 0);
    ASSERT_EQ(mkfifo(path("pipe.m8").c_str(), 0644), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& name) const { return dir_ + name; }
  void touch(const std::string& name) { std::ofstream(path(name)) << "x"; }

  // Every name of one search, in the order it gave them.
  static std::vector<std::string> all(FileSearch& search, const std::string& pattern,
                                      int attributes = 0) {
    std::vector<std::string> names;
    for (std::string n = search.FindFirst(pattern, attributes); !n.empty(); n = search.FindNext()) {
      names.push_back(n);
    }
    return names;
  }
  static std::set<std::string> allSet(const std::string& pattern, int attributes = 0) {
    FileSearch search;
    const std::vector<std::string> names = all(search, pattern, attributes);
    return {names.begin(), names.end()};
  }

  std::string dir_;
};

TEST_F(SearchDir, WildcardsMatchRegularFilesOnly) {
  // Directories, links to directories, dangling links, a pipe and the
  // hidden name stay out; the link to a file and the read-only file count.
  EXPECT_EQ(allSet(dir_ + "*.m8"),
            (std::set<std::string>{"Brick.m8", "stone.M8", "ro.m8", "link.m8"}));
  const std::set<std::string> every = {"Brick.m8", "stone.M8",  "ro.m8",
                                       "link.m8",  "notes.txt", "noext"};
  EXPECT_EQ(allSet(dir_ + "*.*"), every);
  EXPECT_EQ(allSet(dir_ + "*"), every);
  EXPECT_EQ(allSet(dir_ + "BRICK.?8"), (std::set<std::string>{"Brick.m8"}));
  EXPECT_EQ(allSet(dir_ + "NO?XT"), (std::set<std::string>{"noext"}));
  EXPECT_TRUE(allSet(dir_ + ".h*").empty());
  EXPECT_TRUE(allSet(dir_ + "*hidden*").empty());
}

TEST_F(SearchDir, ExactNamesAreTakenAsTheFileSystemHasThem) {
  FileSearch search;
  EXPECT_EQ(search.FindFirst(dir_ + "Brick.m8"), "Brick.m8");
  EXPECT_EQ(search.FindNext(), "");
  EXPECT_EQ(search.FindFirst(dir_ + "BRICK.M8"), "");  // the file system tells case
  EXPECT_EQ(search.FindFirst(dir_ + ".hidden.m8"), ".hidden.m8");
  EXPECT_EQ(search.FindFirst(dir_ + "link.m8"), "link.m8");
  EXPECT_EQ(search.FindFirst(dir_ + "ro.m8"), "ro.m8");
  for (const char* name : {"dir.m8", "dirlink.m8", "dangling.m8", "pipe.m8", "absent.m8", ""}) {
    EXPECT_EQ(search.FindFirst(dir_ + name), "") << name;
    EXPECT_FALSE(FileExists(dir_ + name)) << name;
  }
}

TEST_F(SearchDir, FileExistsSeesFilesNotDirectories) {
  EXPECT_TRUE(FileExists(dir_ + "*.M8"));
  EXPECT_TRUE(FileExists(dir_ + "ro.m8"));
  EXPECT_FALSE(FileExists(dir_ + "dir*"));  // only directories match
  EXPECT_FALSE(FileExists(dir_ + "*.bmp"));
  EXPECT_FALSE(FileExists(dir_ + "nowhere/*.m8"));
  EXPECT_FALSE(FileExists(dir_));  // a specification ending in "/" names no file
  EXPECT_FALSE(FileExists(""));
}

TEST_F(SearchDir, AttributesAddDirectoriesAndHiddenNames) {
  EXPECT_EQ(allSet(dir_ + "dir*", kFindDirectories),
            (std::set<std::string>{"dir.m8", "dirlink.m8"}));
  EXPECT_EQ(allSet(dir_ + "*.m8", kFindHidden),
            (std::set<std::string>{"Brick.m8", "stone.M8", "ro.m8", "link.m8", ".hidden.m8"}));
}

TEST_F(SearchDir, NamesComeInDirectoryOrder) {
  std::vector<std::string> expected;
  DIR* d = opendir(dir_.c_str());
  ASSERT_NE(d, nullptr);
  for (dirent* e; (e = readdir(d)) != nullptr;) {
    const std::string n = e->d_name;
    if (n == "notes.txt" || n == "noext" || n == "Brick.m8" || n == "stone.M8" || n == "ro.m8" ||
        n == "link.m8") {
      expected.push_back(n);
    }
  }
  closedir(d);
  FileSearch search;
  EXPECT_EQ(all(search, dir_ + "*"), expected);
}

TEST_F(SearchDir, FindFirstStartsAfresh) {
  FileSearch search;
  const std::vector<std::string> first = all(search, dir_ + "*.m8");
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(search.FindNext(), "");  // stays ended
  EXPECT_EQ(all(search, dir_ + "*.m8"), first);

  // A new search in the middle of one ends it.
  EXPECT_FALSE(search.FindFirst(dir_ + "*.m8").empty());
  EXPECT_EQ(all(search, dir_ + "*.txt"), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(search.FindFirst(dir_ + "*.bmp"), "");
  EXPECT_EQ(search.FindNext(), "");
}

TEST_F(SearchDir, RelativePatternsSearchTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::set<std::string> found = allSet("*.TXT");
  const bool exists = FileExists("noext");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(found, (std::set<std::string>{"notes.txt"}));
  EXPECT_TRUE(exists);
}

TEST_F(SearchDir, DeleteFileRemovesFilesAndLeavesTheRest) {
  DeleteFile(path("Brick.m8"));
  EXPECT_FALSE(FileExists(path("Brick.m8")));
  DeleteFile(path("absent.m8"));  // quietly nothing
  DeleteFile(path("dir.m8"));
  EXPECT_EQ(pathKindOf(path("dir.m8")), PathKind::kDirectory);
  DeleteFile(path("dirlink.m8"));  // a link goes, not what it points to
  EXPECT_EQ(pathKindOf(path("dir.m8")), PathKind::kDirectory);
  struct stat st {};
  EXPECT_NE(lstat(path("dirlink.m8").c_str(), &st), 0);
}

}  // namespace
}  // namespace m8
