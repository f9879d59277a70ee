#include "cli/ordered_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#endif

namespace m8 {
namespace {

// A flag one thread waits on until another raises it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Task 0 cannot end before every later task has ended: they run meanwhile
// on other threads, and still everything comes back in list order, on the
// calling thread, each task's head before its done.
TEST(OrderedPool, HandsBackInListOrderWhateverOrderTasksEnd) {
  constexpr size_t kTasks = 12;
  std::atomic<int> laterEnded{0};
  Gate allLaterEnded;
  std::vector<std::string> events;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> runsOnCaller{0};
  std::set<int> workersSeen;
  std::mutex seenMutex;

  OrderedWork w;
  w.count = kTasks;
  w.threads = 4;
  w.lookAhead = kTasks;
  w.startWorker = [&](int worker) {
    std::lock_guard<std::mutex> lock(seenMutex);
    workersSeen.insert(worker);
  };
  w.run = [&](size_t task, int) {
    if (std::this_thread::get_id() == caller) ++runsOnCaller;
    if (task == 0) {
      allLaterEnded.wait();
      return;
    }
    if (++laterEnded == static_cast<int>(kTasks - 1)) allLaterEnded.open();
  };
  w.head = [&](size_t task) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    events.push_back("head " + std::to_string(task));
  };
  w.done = [&](size_t task, std::exception_ptr error) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_FALSE(error);
    events.push_back("done " + std::to_string(task));
  };
  runOrdered(w);

  std::vector<std::string> expected;
  for (size_t i = 0; i < kTasks; ++i) {
    expected.push_back("head " + std::to_string(i));
    expected.push_back("done " + std::to_string(i));
  }
  EXPECT_EQ(events, expected);
  EXPECT_EQ(runsOnCaller, 0);
  EXPECT_EQ(workersSeen, (std::set<int>{0, 1, 2, 3}));
}

TEST(OrderedPool, WhatATaskThrowsStaysWithThatTask) {
  std::vector<std::string> seen;
  OrderedWork w;
  w.count = 6;
  w.threads = 3;
  w.lookAhead = 6;
  w.run = [](size_t task, int) {
    if (task == 2) throw std::runtime_error("two failed");
    if (task == 4) throw 4;
  };
  w.done = [&](size_t task, std::exception_ptr error) {
    std::string what = "ok";
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::runtime_error& e) {
        what = e.what();
      } catch (...) {
        what = "other";
      }
    }
    seen.push_back(std::to_string(task) + " " + what);
  };
  runOrdered(w);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 ok", "1 ok", "2 two failed", "3 ok", "4 other", "5 ok"}));
}

// Task 5 writes where task 1 does: it must not start before task 1 has
// ended, even though task 1 is held up until everything else could run.
TEST(OrderedPool, ATaskWaitsForTheEarlierOneItNames) {
  std::atomic<bool> oneEnded{false};
  std::atomic<bool> fiveStartedEarly{false};
  std::atomic<int> others{0};
  Gate othersDone;
  OrderedWork w;
  w.count = 8;
  w.threads = 8;
  w.lookAhead = 8;
  w.after.assign(8, OrderedWork::kNone);
  w.after[5] = 1;
  w.run = [&](size_t task, int) {
    if (task == 1) {
      othersDone.wait();  // 0 and 2..4 have ended; 6 and 7 wait behind 5
      oneEnded = true;
      return;
    }
    if (task == 5 && !oneEnded) fiveStartedEarly = true;
    if (task == 0 || (task >= 2 && task <= 4)) {
      if (++others == 4) othersDone.open();
    }
  };
  runOrdered(w);
  EXPECT_FALSE(fiveStartedEarly);
}

// While task 0 is held up, no task beyond the look-ahead starts: what
// finished tasks keep stays bounded.
TEST(OrderedPool, StartsNoTaskBeyondTheLookAhead) {
  constexpr size_t kLookAhead = 3;
  std::atomic<int> ended{0};
  std::atomic<size_t> highestStarted{0};
  Gate windowDone;
  std::atomic<bool> beyondStarted{false};
  OrderedWork w;
  w.count = 10;
  w.threads = 6;
  w.lookAhead = kLookAhead;
  w.run = [&](size_t task, int) {
    if (task == 0) {
      windowDone.wait();
      // Tasks 1 and 2 have ended and 4 threads are idle: task 3 still may not start.
      beyondStarted = highestStarted.load() >= kLookAhead;
      return;
    }
    size_t seen = highestStarted.load();
    while (task > seen && !highestStarted.compare_exchange_weak(seen, task)) {
    }
    if (task < kLookAhead && ++ended == static_cast<int>(kLookAhead - 1)) windowDone.open();
  };
  runOrdered(w);
  EXPECT_FALSE(beyondStarted);
  EXPECT_EQ(highestStarted.load(), 9u);
}

TEST(OrderedPool, WhatTheCallerThrowsEndsTheRunAfterTheRunningTasks) {
  std::atomic<int> runs{0};
  OrderedWork w;
  w.count = 50;
  w.threads = 4;
  w.lookAhead = 4;
  w.run = [&](size_t, int) { ++runs; };
  w.done = [](size_t task, std::exception_ptr) {
    if (task == 3) throw std::runtime_error("stop");
  };
  EXPECT_THROW(runOrdered(w), std::runtime_error);
  EXPECT_LE(runs.load(), 8);  // at most the look-ahead past the task handed back
}

#ifndef _WIN32
// The workers are born with the exit signals blocked, before anything of
// theirs runs; the calling thread, which takes them, keeps its own mask.
TEST(OrderedPool, WorkersNeverTakeTheExitSignals) {
  std::atomic<int> unblocked{0};
  OrderedWork w;
  w.count = 4;
  w.threads = 4;
  w.lookAhead = 4;
  w.startWorker = [&](int) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      if (!sigismember(&now, sig)) ++unblocked;
    }
  };
  w.run = [](size_t, int) {};
  runOrdered(w);
  EXPECT_EQ(unblocked.load(), 0);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT));
}
#endif

}  // namespace
}  // namespace m8
