/*
 * Checks LastIndexOf, directoryPartOf and the recursive walk of ListInputs without touching the
 * disk. The walk tests build numbered folders in a FakeFolders, hang them under node 0, the
 * current folder, and hand the object to ListInputs with options from treeOptions. Through the
 * FolderSource interface it answers for kinds, identities and entries by following a path from
 * node 0. A test then compares the names, in order, and the problems and counters of the returned
 * list. Folder numbers come from add, so a folder must be added before another can lead to it.
 */
#include "cli/enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace m8 {
namespace {

// Positions count from 1 and 0 means no match; an empty pattern also gives 0. In A\B\C the last
// backslash has index 3 and gives 4. Overlapping matches count: aa in aaa is found at 2, not 1.
// Case matters, as b is not found in ABC.
TEST(LastIndexOf, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    int position;
  };
  const std::vector<Case> cases = {
      {"A\\B\\C", "\\", 4}, {"A\\", "\\", 2}, {"\\", "\\", 1},     {"abc", "", 0},
      {"a", "ab", 0},       {"", "a", 0},     {"", "", 0},         {"abcabc", "bc", 5},
      {"aaa", "aa", 2},     {"ABC", "b", 0},  {"x.m8.m8", ".", 5}, {"abc", "abc", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastIndexOf(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
  }
}

// The separator stays on the result, so a file name can be appended directly; with no separator
// the result is empty.
TEST(DirectoryPartOf, CutsAfterTheLastSlash) {
  EXPECT_EQ(directoryPartOf("C:/TEX/*.M8"), "C:/TEX/");
  EXPECT_EQ(directoryPartOf("*.M8"), "");
  EXPECT_EQ(directoryPartOf("/brick.m8"), "/");
  EXPECT_EQ(directoryPartOf("a/b/"), "a/b/");
#ifdef _WIN32
  EXPECT_EQ(directoryPartOf("C:\\TEX\\*.M8"), "C:\\TEX\\");  // either separator here
  // The drive's colon ends the directory part too; without it the result would lose the drive.
  EXPECT_EQ(directoryPartOf("C:*.M8"), "C:");
#else
  EXPECT_EQ(directoryPartOf("C:\\TEX\\*.M8"), "");  // a backslash is part of a name here
#endif
}

// A made-up tree of folders: each folder is a node, and an entry may lead to
// a node met elsewhere too, as a folder mounted inside itself does.
class FakeFolders final : public FolderSource {
 public:
  // Negative, as kMissing is, so that n < 0 tells both from real folders, whose numbers are
  // indexes from 0.
  static constexpr int kFile = -1;
  struct Entry {
    std::string name;
    int node;  // kFile, or the folder it is
    bool link = false;
  };

  // Node 0 is the current folder.
  int add(std::vector<Entry> entries) {
    // Node 0 exists from the start, so the first folder added is number 1.
    nodes_.push_back(std::move(entries));
    return static_cast<int>(nodes_.size()) - 1;
  }
  // Replacing the contents later lets two folders lead to each other, since both numbers must be
  // known first.
  void set(int node, std::vector<Entry> entries) { nodes_[static_cast<size_t>(node)] = std::move(entries); }
  // The folder itself still resolves as a directory; list refuses it, and paths that go on through
  // it resolve to missing.
  void unreadable(int node) { unreadable_.insert(node); }
  int listed() const { return listed_; }

  PathKind kindOf(const std::string& path) const override {
    const int n = resolve(path);
    return n == kMissing ? PathKind::kMissing : n == kFile ? PathKind::kFile : PathKind::kDirectory;
  }
  FileIdentity identity(const std::string& path) const override {
    const int n = resolve(path);
    if (n < 0) return {};
    // Two paths to one node get the same identity, as two mounts of one folder do: node 1 gives
    // 101 by whatever path it is reached.
    return {1, static_cast<uint64_t>(n) + 100, true};
  }
  bool list(const std::string& folder, std::vector<FolderEntry>* entries, std::string* reason,
            std::string* error) const override {
    // Cleared before the checks, so a refused listing hands back no entries of an earlier call.
    entries->clear();
    error->clear();
    // A walk that does not stop at a folder met again goes on for ever: end it.
    if (++listed_ > 200) {
      *reason = "walked round a loop";
      return false;
    }
    const int n = resolve(folder);
    if (n < 0) {
      *reason = "No such file or directory";
      return false;
    }
    // Tested after resolve, which lets a path end at an unreadable folder, so the reason given is
    // the permission and not a missing folder.
    if (unreadable_.count(n)) {
      *reason = "Permission denied";
      return false;
    }
    for (const Entry& e : nodes_[static_cast<size_t>(n)]) {
      entries->push_back({e.name, e.node == kFile ? PathKind::kFile : PathKind::kDirectory, e.link});
    }
    return true;
  }

 private:
  static constexpr int kMissing = -2;
  // Follows the path one element at a time from node 0: top/sub/ takes top, then sub, and an empty
  // path stays at 0. The result is a folder's number, kFile or kMissing.
  int resolve(const std::string& path) const {
    int n = 0;
    size_t start = 0;
    while (start < path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string element = path.substr(start, end - start);
      start = end + 1;
      // Leading, doubled and trailing slashes make empty elements, which stay where they are. This
      // comes before the test for a file, so a.m8/ still resolves to the file.
      if (element.empty() || element == ".") continue;
      // Only kFile can be met here: a file holds nothing, and its number must not index nodes_.
      if (n < 0) return kMissing;
      if (unreadable_.count(n)) return kMissing;  // what it holds cannot be seen
      int next = kMissing;
      for (const Entry& e : nodes_[static_cast<size_t>(n)]) {
        if (e.name == element) next = e.node;
      }
      if (next == kMissing) return kMissing;
      n = next;
    }
    return n;
  }

  std::vector<std::vector<Entry>> nodes_{{}};
  std::set<int> unreadable_;
  // Mutable because list is const. The count runs over the object's life, so the limit of 200 is
  // shared by the walks made with it.
  mutable int listed_ = 0;
};

OptionSet treeOptions(const std::string& spec, const std::string& outputFolder = "") {
  OptionSet options;
  options.recurse = true;
  options.fileSpecs = {spec};
  options.fileSpec = spec;
  options.outputFolder = outputFolder;
  return options;
}

// Keeps the order of the list, so the comparisons check the order of the walk as well as its
// content.
std::vector<std::string> namesOf(const FileList& list) {
  std::vector<std::string> out;
  for (const InputEntry& e : list.entries) out.push_back(e.name);
  return out;
}

TEST(TreeWalk, AFolderMetAgainInsideItselfIsTakenOnce) {
  // top/ holds a.m8 and sub/; sub/ holds b.m8, "again" (top/ mounted there)
  // and "self" (sub/ itself); neither is a link, so only the identity tells.
  FakeFolders folders;
  // Added empty because sub goes into top and top into sub: both numbers are needed before either
  // can be filled.
  const int top = folders.add({});
  const int sub = folders.add({});
  folders.set(0, {{"top", top}});
  folders.set(top, {{"a.m8", FakeFolders::kFile}, {"sub", sub}});
  folders.set(sub, {{"b.m8", FakeFolders::kFile}, {"again", top}, {"self", sub}, {"c.m8", FakeFolders::kFile}});
  const FileList list = ListInputs(treeOptions("top/*.m8"), folders);
  // c.m8 follows the two repeated folders in sub, so it shows that skipping them does not end the
  // listing of sub.
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a.m8", "sub/b.m8", "sub/c.m8"}));
  // The streamed part is evaluated only when the check fails, so problems[0] is not touched on an
  // empty list.
  EXPECT_TRUE(list.problems.empty()) << list.problems[0].reason;
  EXPECT_EQ(list.unreadable, 0);
}

TEST(TreeWalk, TheSameFolderUnderTwoBranchesIsListedUnderEach) {
  // Met twice but never inside itself: not a loop.
  FakeFolders folders;
  const int shared = folders.add({{"s.m8", FakeFolders::kFile}});
  const int one = folders.add({{"x", shared}});
  const int two = folders.add({{"y", shared}});
  const int top = folders.add({{"one", one}, {"two", two}});
  folders.set(0, {{"top", top}});
  // The shared folder has identity 101 under both branches. A walk that refused every folder seen
  // before would lose two/y/s.m8; what counts is whether the folder lies inside itself.
  const FileList list = ListInputs(treeOptions("top/*.m8"), folders);
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"one/x/s.m8", "two/y/s.m8"}));
}

// Whatever order the system lists a folder in, the walk is the same: each
// folder's files in name order, then its folders in name order.
TEST(TreeWalk, FilesFirstThenFoldersInNameOrderLinksAndHiddenFoldersLeftOut) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "listed backwards" : "listed forwards");
    // Works on its own copy of the entries, so both passes describe the same tree and differ in
    // listing order alone.
    const auto order = [&](std::vector<FakeFolders::Entry> entries) {
      if (reversed) std::reverse(entries.begin(), entries.end());
      return entries;
    };
    FakeFolders folders;
    const int z = folders.add({{"z.m8", FakeFolders::kFile}});
    const int a = folders.add(order({{"a.m8", FakeFolders::kFile}, {"deep", z}, {"B.m8", FakeFolders::kFile}}));
    const int hidden = folders.add({{"h.m8", FakeFolders::kFile}});
    const int top = folders.add(order({{"zeta", z},
                                       {"first.m8", FakeFolders::kFile},
                                       {".hidden", hidden},
                                       {"link", a, true},
                                       {"Alpha", a},
                                       {"notes.txt", FakeFolders::kFile},
                                       {"last.M8", FakeFolders::kFile},
                                       {"_first.m8", FakeFolders::kFile},
                                       {"Last.m8", FakeFolders::kFile}}));
    folders.set(0, {{"top", top}});
    const FileList list = ListInputs(treeOptions("top/*.m8"), folders);
    // Names are ordered with case ignored, so a.m8 precedes B.m8; Last.m8 and last.M8 tie that way
    // and the capital goes first. An underscore sorts after F but before f, so _first.m8 in front
    // shows that letters compare as lower case.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"_first.m8", "first.m8", "Last.m8", "last.M8", "Alpha/a.m8",
                                                       "Alpha/B.m8", "Alpha/deep/z.m8", "zeta/z.m8"}));
  }
}

TEST(TreeWalk, TheOutputFolderInsideTheTreeIsLeftOutAndSaidOnce) {
  FakeFolders folders;
  const int out = folders.add({{"made.m8", FakeFolders::kFile}});
  const int sub = folders.add({{"b.m8", FakeFolders::kFile}, {"mounted", out}});
  const int top = folders.add({{"a.m8", FakeFolders::kFile}, {"out", out}, {"sub", sub}});
  folders.set(0, {{"top", top}});
  // The output folder is also mounted at sub/mounted. That path differs from top/out, so the
  // identity has to give it away, and the single problem names the path met first.
  const FileList list = ListInputs(treeOptions("top/*.m8", "top/out"), folders);
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"a.m8", "sub/b.m8"}));
  ASSERT_EQ(list.problems.size(), 1u);
  EXPECT_EQ(list.problems[0].kind, InputProblem::Kind::kOutputFolder);
  EXPECT_EQ(list.problems[0].subject, "top/out/");
  EXPECT_EQ(list.unreadable, 0);
  EXPECT_EQ(list.unmatchedSpecs, 0);

  // The output folder is the tree itself: every file is an input, nothing is left out.
  const FileList same = ListInputs(treeOptions("top/*.m8", "top"), folders);
  // Here the output folder is the one the walk starts in, so out and sub/mounted are ordinary
  // folders and made.m8 is listed under both.
  EXPECT_EQ(namesOf(same), (std::vector<std::string>{"a.m8", "out/made.m8", "sub/b.m8", "sub/mounted/made.m8"}));
  EXPECT_TRUE(same.problems.empty());

  // A tree holding nothing but the output folder's files matches nothing.
  FakeFolders only;
  const int out2 = only.add({{"made.m8", FakeFolders::kFile}});
  const int top2 = only.add({{"out", out2}});
  only.set(0, {{"top", top2}});
  const FileList none = ListInputs(treeOptions("top/*.m8", "top/out"), only);
  EXPECT_TRUE(none.entries.empty());
  // Files left out do not count as matches: made.m8 fits the pattern, yet the specification is
  // unmatched.
  EXPECT_EQ(none.unmatchedSpecs, 1);
}

TEST(TreeWalk, AFolderThatCannotBeReadIsNamedWithTheReason) {
  struct Case {
    const char* what;
    const char* spec;
    const char* folder;
  };
  // The specifications run into top/locked/ in different ways. In the third, x.pak resolves to
  // missing because its folder cannot be read, so the listing has to blame the folder and not
  // report a missing archive.
  const Case cases[] = {
      {"in a tree", "top/*.m8", "top/locked/"},
      {"on the way to archives", "top/locked/*.pak/*.m8", "top/locked/"},
      {"holding the archive named", "top/locked/x.pak/*.m8", "top/locked/"},
      {"the tree itself", "top/locked/*.m8", "top/locked/"},
  };
  for (const Case& c : cases) {
    FakeFolders folders;
    // The folder does hold an archive and a texture, so the problem comes from the lock and not
    // from an empty folder.
    const int locked = folders.add({{"x.pak", FakeFolders::kFile}, {"b.m8", FakeFolders::kFile}});
    folders.unreadable(locked);
    const int top = folders.add({{"a.m8", FakeFolders::kFile}, {"locked", locked}});
    folders.set(0, {{"top", top}});
    const FileList list = ListInputs(treeOptions(c.spec), folders);
    ASSERT_EQ(list.problems.size(), 1u) << c.what;
    EXPECT_EQ(list.problems[0].kind, InputProblem::Kind::kFolder) << c.what;
    EXPECT_EQ(list.problems[0].subject, c.folder) << c.what;
    EXPECT_EQ(list.problems[0].reason, "Permission denied") << c.what;
    EXPECT_EQ(list.unreadable, 1) << c.what;
    // One cause is counted once: the folder raises unreadable, and the specification is not also
    // called unmatched, even where it gave no file.
    EXPECT_EQ(list.unmatchedSpecs, 0) << c.what;
  }
}

}  // namespace
}  // namespace m8
