#include "cli/ordered_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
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
  // False when it is still closed after a long while: the test fails rather than hangs.
  bool waitLong() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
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
  w.after.assign(8, OrderedWork::kNone);
  w.after[5] = 1;
  w.run = [&](size_t task, int) {
    if (task == 1) {
      othersDone.wait();  // 0 and 2..4 have ended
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

// While task 0 is held up, every later task runs on the other workers,
// however many: a task that must wait for an earlier one is passed over
// until that one has ended, and then runs.
TEST(OrderedPool, APassedOverTaskHoldsUpNoLaterOne) {
  constexpr size_t kTasks = 200;
  std::atomic<size_t> ended{0};
  Gate allButFirst;
  std::atomic<bool> othersRan{false};
  std::atomic<bool> twoBeforeOne{false};
  std::atomic<bool> oneEnded{false};
  OrderedWork w;
  w.count = kTasks;
  w.threads = 3;
  w.after.assign(kTasks, OrderedWork::kNone);
  w.after[2] = 1;  // 2 must wait for 1, which waits for 0's gate
  w.run = [&](size_t task, int) {
    if (task == 0) {
      othersRan = allButFirst.waitLong();
      return;
    }
    if (task == 1) {
      while (ended.load() < kTasks - 3) std::this_thread::yield();  // every task but 0, 1 and 2
      oneEnded = true;
    }
    if (task == 2 && !oneEnded) twoBeforeOne = true;
    if (++ended == kTasks - 1) allButFirst.open();
  };
  runOrdered(w);
  EXPECT_TRUE(othersRan);
  EXPECT_FALSE(twoBeforeOne);
}

// Tasks that write into a folder another running task writes into give way
// to later ones of folders no running task writes into; with none such in
// reach the next one starts all the same; the results come back in list order.
TEST(OrderedPool, ATaskGivesWayToALaterOneOfAFolderNotBeingWritten) {
  struct Case {
    std::vector<size_t> folder;
    std::vector<size_t> firstTwo;  // the tasks running while task 0 is held
  };
  for (const Case& c : {Case{{0, 0, 0, 1, 1, 2}, {0, 3}}, Case{{0, 0, 0}, {0, 1}}, Case{{}, {0, 1}}}) {
    SCOPED_TRACE(testing::PrintToString(c.folder));
    std::mutex m;
    std::vector<size_t> started;
    std::vector<size_t> done;
    Gate twoStarted;
    OrderedWork w;
    w.count = 6;
    w.threads = 2;
    w.folder = c.folder;
    if (!w.folder.empty()) w.count = w.folder.size();
    w.run = [&](size_t task, int) {
      {
        std::lock_guard<std::mutex> lock(m);
        started.push_back(task);
        if (started.size() == 2) twoStarted.open();
      }
      if (task == 0) {
        EXPECT_TRUE(twoStarted.waitLong());  // held until a second task runs
      }
    };
    w.done = [&](size_t task, std::exception_ptr) { done.push_back(task); };
    runOrdered(w);
    ASSERT_GE(started.size(), 2u);
    std::vector<size_t> firstTwo(started.begin(), started.begin() + 2);
    std::sort(firstTwo.begin(), firstTwo.end());  // the two threads note them in either order
    EXPECT_EQ(firstTwo, c.firstTwo);
    std::vector<size_t> inOrder(w.count);
    std::iota(inOrder.begin(), inOrder.end(), size_t{0});
    EXPECT_EQ(done, inOrder);
  }
}

// What bounds the work ahead is memory: once the tasks ended ahead of the
// one being handed back keep the budget full, no other task starts; the one
// being handed back always may.
TEST(OrderedPool, StartsNoTaskAheadWhileTheBudgetIsFull) {
  MemoryBudget budget(1000);
  std::atomic<size_t> highestStarted{0};
  std::atomic<int> ended{0};
  Gate twoEnded;
  std::atomic<bool> startedBeyond{false};
  OrderedWork w;
  w.count = 10;
  w.threads = 2;  // 0 held; 1 and then 2 on the other worker
  w.budget = &budget;
  w.kept = [](size_t) { return uint64_t{600}; };
  w.run = [&](size_t task, int) {
    size_t seen = highestStarted.load();
    while (task > seen && !highestStarted.compare_exchange_weak(seen, task)) {
    }
    if (task == 0) {
      ASSERT_TRUE(twoEnded.waitLong());
      // Tasks 1 and 2 keep 1200 bytes and a worker is idle: task 3 still may not start.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      startedBeyond = highestStarted.load() >= 3;
      return;
    }
    if (task <= 2 && ++ended == 2) twoEnded.open();
  };
  runOrdered(w);
  EXPECT_FALSE(startedBeyond);
  EXPECT_EQ(highestStarted.load(), 9u);
  EXPECT_EQ(budget.used(), 0u);  // all given back
}

// A task that says it waits gives its place to another thread: here task
// 1 waits for task 2, which could not start on two workers otherwise.
TEST(OrderedPool, ATaskThatWaitsLetsAnotherThreadRun) {
  Gate twoEnded;
  std::atomic<bool> twoRan{false};
  std::set<int> workers;
  std::mutex workersMutex;
  OrderedWork w;
  w.count = 4;
  w.threads = 2;
  w.waitingThreads = 1;
  OrderedPool* pool = nullptr;
  Gate oneDone;
  w.run = [&](size_t task, int worker) {
    {
      std::lock_guard<std::mutex> lock(workersMutex);
      workers.insert(worker);
    }
    if (task == 0) {
      oneDone.waitLong();
      return;
    }
    if (task == 1) {
      pool->taskWaits(true);
      twoRan = twoEnded.waitLong();
      pool->taskWaits(false);
      oneDone.open();
      return;
    }
    if (task == 2) twoEnded.open();
  };
  OrderedPool p(w);
  pool = &p;
  p.run();
  EXPECT_TRUE(twoRan);
  EXPECT_EQ(workers.size(), 3u);
}

// What the caller throws ends the run: the tasks not started never start,
// and dropped() names each of them once, so that what waits for them can go on.
TEST(OrderedPool, WhatTheCallerThrowsEndsTheRunAfterTheRunningTasks) {
  constexpr size_t kTasks = 50;
  std::vector<std::atomic<int>> ran(kTasks);
  std::vector<int> dropped(kTasks, 0);
  OrderedWork w;
  w.count = kTasks;
  w.threads = 4;
  w.after.assign(kTasks, OrderedWork::kNone);
  w.after[kTasks - 1] = 0;
  w.run = [&](size_t task, int) {
    if (task == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++ran[task];
  };
  w.done = [](size_t task, std::exception_ptr) {
    if (task == 3) throw std::runtime_error("stop");
  };
  w.dropped = [&](size_t task) { ++dropped[task]; };
  EXPECT_THROW(runOrdered(w), std::runtime_error);
  for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(ran[i] + dropped[i], 1) << i;
}

#ifndef _WIN32
// The workers are born with the exit signals blocked, before anything of
// theirs runs; the calling thread, which takes them, keeps its own mask.
TEST(OrderedPool, WorkersNeverTakeTheExitSignals) {
  std::atomic<int> unblocked{0};
  OrderedWork w;
  w.count = 4;
  w.threads = 4;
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
