#include "platform/signals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace m8 {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A worker has created its temporary file but not yet registered it when
// the signal comes on the main thread: the handler waits for the worker's
// held step to end, and then removes the file. (A handler that did not wait
// would leave it.)
TEST(ExitSignalsDeathTest, HandlerWaitsForAHeldStepOnAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + ".m8tool-held-step.tmp";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        installExitSignalHandlers("");
        std::atomic<bool> created{false};
        std::optional<ExitSignalsKeptFromNewThreads> kept;
        kept.emplace();
        std::thread worker([&] {
          const ExitSignalsHeld held;
          std::FILE* f = std::fopen(path.c_str(), "w");
          if (f) std::fclose(f);
          created = true;
          usleep(100 * 1000);  // the signal is taken meanwhile
          registerTempFile(path.c_str());
        });
        kept.reset();
        while (!created) std::this_thread::yield();
        std::raise(SIGTERM);
        worker.join();
        std::_Exit(0);  // not reached: the handler ends the process
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_FALSE(exists(path));
  std::remove(path.c_str());
}

// A worker thread never takes an exit signal, not even in its first steps:
// it is born with them blocked, and the thread that started it has its own
// mask back; a signal sent to the process goes to the main thread, which
// holds no step.
TEST(ExitSignalsDeathTest, WorkersAreBornWithoutThemAndLeaveThemToTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installExitSignalHandlers("");
        std::atomic<bool> blocked{false};
        std::thread worker;
        {
          const ExitSignalsKeptFromNewThreads kept;
          worker = std::thread([&] {
            sigset_t now;
            pthread_sigmask(SIG_BLOCK, nullptr, &now);
            blocked = sigismember(&now, SIGINT) && sigismember(&now, SIGTERM) && sigismember(&now, SIGHUP);
            const ExitSignalsHeld held;  // a hold ends with the worker's mask as it was
          });
        }
        worker.join();
        if (!blocked) std::_Exit(3);
        sigset_t mine;
        pthread_sigmask(SIG_BLOCK, nullptr, &mine);
        if (sigismember(&mine, SIGHUP)) std::_Exit(4);
        kill(getpid(), SIGHUP);
        for (;;) pause();
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

}  // namespace
}  // namespace m8
