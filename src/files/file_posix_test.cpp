// Output files and the signal handler together, in a child process that
// the signal ends.
#include "files/file.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/signals.h"

namespace m8 {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputFileSignal, RemovesTheProgramsOwnTemporaryAndNoOneElses) {
  char templ[] = "/tmp/m8tool-signal-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = std::string(templ) + "/";
  const std::string final = dir + "out.bin";
  // The first temporary name of an output is taken by a file of another
  // process (say one whose id the system gave again): the output moves on
  // to the next name, and a signal then removes that one only.
  std::string taken;
  {
    auto probe = OutputFile::create(final, nullptr);
    ASSERT_TRUE(probe);
    taken = probe->tempPath();
  }
  std::ofstream(taken) << "someone else's";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installExitSignalHandlers("");
    auto out = OutputFile::create(final, nullptr);
    if (!out || out->tempPath() == taken) _exit(2);
    std::ofstream(dir + "ours") << out->tempPath();
    std::raise(SIGTERM);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(readAll(taken), "someone else's");
  const std::string ours = readAll(dir + "ours");
  EXPECT_NE(ours, "<missing>");
  EXPECT_EQ(readAll(ours), "<missing>");
  EXPECT_EQ(readAll(final), "<missing>");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace m8
