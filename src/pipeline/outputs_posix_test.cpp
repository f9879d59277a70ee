// The output side with folders on disk: which temporaries it clears, and
// when, and folders known by what they are rather than by their spelling.
#include "pipeline/outputs.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace m8 {
namespace {

// No process has this id (it lies above the largest the system gives).
constexpr int kEnded = 999999999;

class OutputSide : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/m8tool-outputs-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = std::string(templ) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string temp(const std::string& folder, int pid, int n) const {
    return root_ + folder + ".m8tool-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
  }
  static void touch(const std::string& path) { std::ofstream(path) << "partial"; }
  static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  void folder(const std::string& name) const { ASSERT_EQ(mkdir((root_ + name).c_str(), 0755), 0); }

  std::string root_;
};

TEST_F(OutputSide, BeforeTheFirstConversionEndedProcessesTemporariesGoThisProcessesToo) {
  folder("aa");
  const int self = getpid();
  const std::string ended = temp("aa/", kEnded, 0), reused = temp("aa/", self, 3);
  const std::string alive = temp("aa/", getppid(), 1), lookalike = root_ + "aa/.m8tool-5x-0.tmp";
  for (const std::string& p : {ended, reused, alive, lookalike}) touch(p);
  RunOutputs outputs(root_ + "out");
  outputs.clearStaleTemporaries({root_ + "aa/a.m8", root_ + "aa/b.m8", root_ + "missing/c.m8"});
  EXPECT_FALSE(exists(ended));
  EXPECT_FALSE(exists(reused));  // no output of this run is under way yet: the id was given again
  EXPECT_TRUE(exists(alive));
  EXPECT_TRUE(exists(lookalike));
}

TEST_F(OutputSide, OnceAConversionHasBegunThisProcessesTemporariesAreNeverSwept) {
  folder("aa");
  RunOutputs outputs(root_ + "out");
  ASSERT_EQ(outputs.prepareFolder(root_ + "out/first/x.png"), "");
  const std::string mine = temp("aa/", getpid(), 0), ended = temp("aa/", kEnded, 0);
  touch(mine);
  touch(ended);
  outputs.clearStaleTemporaries({root_ + "aa/a.m8"});
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(ended));
}

TEST_F(OutputSide, TwoSpellingsOfOneFolderAreOneFolder) {
  // out/bb is a link to out/aa: what one worker writes through one name
  // is never swept when another name of the folder is first met.
  folder("out");
  folder("out/aa");
  ASSERT_EQ(symlink("aa", (root_ + "out/bb").c_str()), 0);
  const std::string out = root_ + "out/";
  RunOutputs outputs(root_ + "out");
  outputs.clearStaleTemporaries({out + "aa/a.png", out + "bb/b.png"});
  ASSERT_EQ(outputs.prepareFolder(out + "aa/a.png"), "");
  const std::string underWay = temp("out/aa/", getpid(), 0);
  touch(underWay);
  ASSERT_EQ(outputs.prepareFolder(out + "bb/b.png"), "");
  ASSERT_EQ(outputs.prepareFolder(out + "aa/../bb/c.png"), "");
  EXPECT_TRUE(exists(underWay));
}

TEST_F(OutputSide, AFolderThatAppearsDuringTheRunLosesOnlyWhatEndedProcessesLeft) {
  RunOutputs outputs(root_ + "out");
  outputs.clearStaleTemporaries({root_ + "out/late/a.png"});  // not there yet
  ASSERT_EQ(outputs.prepareFolder(root_ + "out/early/a.png"), "");
  folder("out/late");  // made by another program meanwhile
  const std::string mine = temp("out/late/", getpid(), 0), ended = temp("out/late/", kEnded, 0);
  touch(mine);
  touch(ended);
  ASSERT_EQ(outputs.prepareFolder(root_ + "out/late/a.png"), "");
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(ended));
}

TEST_F(OutputSide, AFolderThatCannotBeMadeIsSaidEachTime) {
  touch(root_ + "file.txt");
  RunOutputs outputs(root_ + "file.txt/out");
  const std::string why = root_ + "file.txt: Not a directory";
  EXPECT_EQ(outputs.prepareFolder(root_ + "file.txt/out/a.png"), why);
  EXPECT_EQ(outputs.prepareFolder(root_ + "file.txt/out/b.png"), why);
}

}  // namespace
}  // namespace m8
