// The input list gathered in a scratch folder made the current one: the
// folder is made and entered with POSIX calls, and names such as "STONE.M8"
// match nothing where the file system tells letter case apart.
#include "cli/enumeration.h"
#include "cli/listing_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "report/test_support.h"

namespace m8 {
namespace {

using fixture::StringSink;
using fixture::FixedClock;

// The second shown here is one later than the 7 that run() gives its fixed clock along with a
// further 60, so the two values have to change together.
constexpr const char* kStamp = "12-21-1999 14:03:08 - ";

// Runs the enumeration in a scratch directory made the current one, so that
// the log file lands there too.
class Enumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array; the path is
    // copied into dir_ because the array ends with SetUp.
    char templ[] = "/tmp/m8tool-enum-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The process steps out of the scratch folder before it is deleted. The assertion returns
    // early, so when going back fails nothing is removed.
    ASSERT_EQ(chdir(old_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  static void touch(const std::string& path) { std::ofstream(path) << "x"; }
  // Numbers count from 0 without padding: "brick", 3 and ".m8" give brick0.m8, brick1.m8 and
  // brick2.m8. A folder in the prefix must already exist.
  static void makeFiles(const std::string& prefix, int count, const std::string& ext) {
    for (int i = 0; i < count; ++i) touch(prefix + std::to_string(i) + ext);
  }

  // Each call has its own console and log object, but output gathers in the shared sink_ and the
  // log file stays in the scratch folder. A test that calls this twice must clear them itself or
  // expect both runs' text.
  FileList run(std::vector<std::string> specs, bool log = false, bool recurse = false) {
    OptionSet options;
    options.recurse = recurse;
    options.fileSpecs = std::move(specs);
    if (!options.fileSpecs.empty()) options.fileSpec = options.fileSpecs.back();
    options.logEnabled = log;
    FixedClock clock(LocalTime{1999, 12, 21, 14, 3, 7, 60});
    Console console(sink_, Console::Mode::kPlain, clock);
    Log logFile(clock);
    FileList list = CollectInputNames(options, console, logFile);
    console.finish();
    return list;
  }

  static std::string logText() {
    // The name is relative, so this reads the log of the current scratch folder. A log that was
    // never written reads as an empty string.
    std::ifstream in(kLogFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A set, because a plain pattern returns names in whatever order the folder holds them.
  // Duplicates collapse here, so a test that cares about them must also compare entries.size().
  static std::set<std::string> paths(const FileList& list) {
    std::set<std::string> out;
    for (const InputEntry& e : list.entries) out.insert(e.path());
    return out;
  }

  // The names of a folder in the order the system lists them.
  static std::vector<std::string> listed(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    while (const dirent* e = readdir(d)) {
      // Hidden names, "." and ".." are left out, as a wildcard never matches a name that starts
      // with a dot.
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    closedir(d);
    return out;
  }

  char old_[4096];
  std::string dir_;
  StringSink sink_;
};

TEST_F(Enumeration, ReportsTheCountAndLogsIt) {
  makeFiles("brick", 3, ".m8");
  touch("notes.txt");
  const FileList list = run({"*.M8"}, true);
  EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (3 files)\n");
  EXPECT_EQ(paths(list), (std::set<std::string>{"brick0.m8", "brick1.m8", "brick2.m8"}));
  for (const InputEntry& e : list.entries) EXPECT_EQ(e.directoryPart, "");
  EXPECT_EQ(list.unmatchedSpecs, 0);
  EXPECT_EQ(logText(), std::string("\r\n") + kStamp + "Reading file directory\r\n" + kStamp +
                           "   3 file(s) found\r\n");
}

TEST_F(Enumeration, OneFileIsNotPlural) {
  touch("brick.m8");
  const FileList list = run({"brick.m8"}, true);
  EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (1 file)\n");
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, "brick.m8");
  // Only the console has a singular form; the log keeps "file(s)" for one file too.
  EXPECT_NE(logText().find("   1 file(s) found\r\n"), std::string::npos);
}

TEST_F(Enumeration, WithoutLogNoFileIsWritten) {
  touch("brick.m8");
  run({"*.m8"});
  EXPECT_NE(access(kLogFileName, F_OK), 0);
}

TEST_F(Enumeration, ASecondRunAppendsToTheLog) {
  touch("brick.m8");
  run({"*.m8"}, true);
  run({"*.m8"}, true);
  const std::string one = std::string("\r\n") + kStamp + "Reading file directory\r\n" + kStamp +
                          "   1 file(s) found\r\n";
  EXPECT_EQ(logText(), one + one);
}

TEST_F(Enumeration, ThereIsNoLimitToTheNames) {
  for (int count : {1001, 1002, 1100}) {
    SCOPED_TRACE(count);
    // The files and the log of the previous count would otherwise be counted or found again. With
    // -f the first pass, which has nothing to delete, still returns 0.
    ASSERT_EQ(std::system("rm -f t*.m8 M8TOOL.LOG"), 0);
    sink_.text.clear();
    makeFiles("t", count, ".m8");
    const FileList list = run({"*.m8"}, true);
    const std::string n = std::to_string(count);
    EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (" + n + " files)\n");
    EXPECT_EQ(list.entries.size(), static_cast<size_t>(count));
    // Equal sizes of the list and of the set of paths show that no name was listed twice.
    EXPECT_EQ(paths(list).size(), static_cast<size_t>(count));
    EXPECT_NE(logText().find("   " + n + " file(s) found"), std::string::npos);
  }
}

TEST_F(Enumeration, EverySpecificationIsSearchedHoweverManyNamesCameBefore) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  makeFiles("a/t", 1000, ".m8");
  makeFiles("b/t", 2, ".m8");
  touch("c.m8");
  const FileList list = run({"a/*.m8", "b/*.m8", "nothing.m8", "c.m8"});
  // rfind with position 0 tests for a prefix: the text goes on after this line with the error for
  // nothing.m8.
  EXPECT_EQ(sink_.text.rfind("\n┌─ Reading file directory... Ok (1003 files)\n", 0), 0u) << sink_.text;
  ASSERT_EQ(list.entries.size(), 1003u);
  // Entries 0 to 999 come from a/, 1000 and 1001 from b/, and 1002 is c.m8, so the specification
  // that matched nothing leaves no gap.
  EXPECT_EQ(list.entries[1001].directoryPart, "b/");
  EXPECT_EQ(list.entries.back().path(), "c.m8");
  EXPECT_EQ(list.unmatchedSpecs, 1);
  EXPECT_NE(sink_.text.find("No file matches nothing.m8."), std::string::npos) << sink_.text;
}

TEST_F(Enumeration, EachEntryKeepsItsOwnDirectory) {
  ASSERT_EQ(mkdir("tex", 0755), 0);
  ASSERT_EQ(mkdir("pics", 0755), 0);
  touch("tex/Brick.m8");
  touch("tex/stone.m8");
  touch("pics/Sky.PCX");
  touch("top.m8");
  const FileList list = run({"tex/*.m8", "pics/*.pcx", "top.m8"});
  EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (4 files)\n");
  EXPECT_EQ(paths(list),
            (std::set<std::string>{"tex/Brick.m8", "tex/stone.m8", "pics/Sky.PCX", "top.m8"}));
  for (const InputEntry& e : list.entries) {
    // The pattern was typed as *.pcx but the file is Sky.PCX: the entry must carry the name as the
    // disk has it, or it could not be opened where letter case counts.
    EXPECT_EQ(access(e.path().c_str(), R_OK), 0) << e.path();  // openable as listed
    EXPECT_EQ(e.name.find('/'), std::string::npos);
  }
  // The order of the specifications is kept.
  ASSERT_EQ(list.entries.size(), 4u);
  // The two files of tex/ take places 0 and 1 in either order, so only the places from 2 on can be
  // checked by name.
  EXPECT_EQ(list.entries[2].path(), "pics/Sky.PCX");
  EXPECT_EQ(list.entries[3].path(), "top.m8");
}

TEST_F(Enumeration, SpecificationsThatMatchNothingAreReported) {
  touch("brick.m8");
  touch("stone.m8");
  // STONE.M8 has no wildcard, so it is compared as the file system compares names and misses
  // stone.m8. The control byte in the last one appears as "?" on the console.
  const FileList list = run({"brick.m8", "NONE*.M8", "STONE.M8", "bad\x01name.m8"}, true);
  const std::string error = "├─ File specification....... Error\n│\n";
  EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (1 file)\n" + error +
                            "│ No file matches NONE*.M8.\n│\n" + error +
                            "│ No file matches STONE.M8.\n│\n" + error +
                            "│ No file matches bad?name.m8.\n│\n");
  EXPECT_EQ(list.unmatchedSpecs, 3);
  ASSERT_EQ(list.entries.size(), 1u);
  const std::string log = logText();
  EXPECT_NE(log.find("   1 file(s) found\r\n"), std::string::npos);
  EXPECT_NE(log.find("   No file matches NONE*.M8\r\n"), std::string::npos);
  EXPECT_NE(log.find("   No file matches bad\x01name.m8\r\n"),
            std::string::npos);  // the bytes as given
}

TEST_F(Enumeration, TheResultStartsInColumnThirty) {
  touch("brick.m8");
  run({"brick.m8", "none.m8"});
  // Prefix, caption and dots fill 29 cells, whatever the step.
  std::istringstream lines(sink_.text);
  std::string line;
  int steps = 0;
  while (std::getline(lines, line)) {
    for (const char* result : {"Ok ", "Error"}) {
      const size_t at = line.find(result);
      if (at == std::string::npos) continue;
      // Width is counted in cells, not bytes, since the box-drawing characters take several bytes
      // each. For the first step: 3 cells of prefix, 22 of caption, 3 dots and a space make 29.
      EXPECT_EQ(cellWidth(line.substr(0, at)), 29) << line;
      ++steps;
    }
  }
  EXPECT_EQ(steps, 2);
}

TEST_F(Enumeration, BelowAFolderItsOwnFilesComeFirstThenEachFolderDepthFirst) {
  for (const char* d : {"t", "t/b", "t/a", "t/a/deep", "t/.git", "elsewhere"}) ASSERT_EQ(mkdir(d, 0755), 0);
  for (const char* f : {"t/1.m8", "t/2.m8", "t/b/3.m8", "t/a/4.m8", "t/a/deep/5.m8", "t/.git/6.m8",
                        "elsewhere/7.m8", "t/a/note.txt"}) {
    touch(f);
  }
  // A link's target is resolved from the folder that holds the link, so "../elsewhere" inside t is
  // the scratch folder's own elsewhere, outside the tree being walked.
  ASSERT_EQ(symlink("../elsewhere", "t/link"), 0);  // a link to a folder is not followed
  ASSERT_EQ(symlink("../elsewhere/7.m8", "t/8.m8"), 0);  // a link to a file counts
  const FileList list = run({"t/*.m8"}, false, true);
  // The folder a comes before b although b was made first, and a's own file comes before those of
  // a/deep. Each name keeps its path below t/.
  const std::vector<std::string> expected = {"1.m8", "2.m8", "8.m8", "a/4.m8", "a/deep/5.m8", "b/3.m8"};
  std::vector<std::string> names;
  for (const InputEntry& e : list.entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.directoryPart, "t/");
    EXPECT_EQ(access(e.path().c_str(), R_OK), 0) << e.path();
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(list.problems.size(), 0u);
}

// A plain pattern lists a folder's files in the order the folder holds
// them; -S, and a run that makes an archive (whose bytes follow the list),
// in name order, whatever order the file system keeps.
TEST_F(Enumeration, APlainPatternKeepsTheFoldersOrderAWalkAndAnArchiveMadeTakeNameOrder) {
  std::vector<std::string> sorted;
  for (int i = 0; i < 40; ++i) sorted.push_back("p" + std::to_string(i) + ".m8");
  // Plain byte order would put this capital P before all the others; with case folded it belongs
  // right after p5.m8.
  sorted.push_back("P5.M8x.m8");
  for (const std::string& n : sorted) touch(n);
  touch("notes.txt");
  // The expected order is spelled out here rather than taken from the code under test: letter case
  // folded first, then the bytes to settle names that differ only in case.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return lowerAscii(a) != lowerAscii(b) ? lowerAscii(a) < lowerAscii(b) : a < b;
  });
  std::vector<std::string> held;
  for (const std::string& n : listed(".")) {
    if (n.ends_with(".m8")) held.push_back(n);
  }
  // Were the two orders equal, the cases below could not tell them apart, so the test stops here
  // instead of passing without proof.
  ASSERT_NE(held, sorted) << "the file system keeps these names in name order: nothing to see";
  struct Case {
    const char* output;
    bool recurse;
    // A reference to held or sorted, both of which must be complete before the table is built and
    // outlive it.
    const std::vector<std::string>& expected;
  };
  // A plain output folder leaves the folder's order alone; an output ending in .pak, in either
  // letter case and with or without a folder before it, asks for name order, and so does -S by
  // itself.
  const Case cases[] = {
      {"", false, held}, {"out", false, held}, {"o.pak", false, sorted}, {"mod/Htic2-9.PAK", false, sorted},
      {"", true, sorted}, {"o.pak", true, sorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.recurse ? " -S" : ""));
    OptionSet options;
    options.fileSpecs = {"*.m8"};
    options.fileSpec = "*.m8";
    options.outputFolder = c.output;
    options.recurse = c.recurse;
    std::vector<std::string> names;
    // The loop binds to a member of the returned list, which keeps the whole temporary alive until
    // the loop ends.
    for (const InputEntry& e : ListInputs(options).entries) names.push_back(e.name);
    EXPECT_EQ(names, c.expected);
  }
}

TEST_F(Enumeration, BelowAFolderThereIsNoLimit) {
  ASSERT_EQ(mkdir("t", 0755), 0);
  ASSERT_EQ(mkdir("t/sub", 0755), 0);
  makeFiles("t/x", 1001, ".m8");
  makeFiles("t/sub/y", 2, ".m8");
  const FileList list = run({"t/*.m8"}, false, true);
  EXPECT_EQ(sink_.text, "\n┌─ Reading file directory... Ok (1003 files)\n");
  // 1001 files in t and 2 in t/sub are counted as one total.
  EXPECT_EQ(list.entries.size(), 1003u);
}

TEST_F(Enumeration, ALogThatCannotBeOpenedIsSaidOnceAndTheRunGoesOn) {
  // A directory cannot be opened for writing even by root, whom file permissions would not stop.
  ASSERT_EQ(mkdir(kLogFileName, 0755), 0);  // a directory in the log file's place
  touch("brick.m8");
  const FileList list = run({"*.m8"}, true);
  EXPECT_EQ(list.entries.size(), 1u);
  const std::string& text = sink_.text;
  const size_t said = text.find("M8TOOL.LOG");
  // This must stop the test when the name is absent: npos + 1 wraps to 0, and the next search
  // would start from the beginning again.
  ASSERT_NE(said, std::string::npos) << text;
  EXPECT_EQ(text.find("M8TOOL.LOG", said + 1), std::string::npos);
  EXPECT_NE(text.find("┌─ Reading file directory... Ok (1 file)\n"), std::string::npos);
}

}  // namespace
}  // namespace m8
