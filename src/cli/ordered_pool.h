#pragma once
// Tasks run on several threads and handed back in list order: the worker
// pool of a batch converted on every core.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "files/memory_budget.h"

namespace m8 {

struct OrderedWork {
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t count = 0;
  // How many tasks run at once.
  int threads = 1;
  // How many more threads may stand waiting in tasks (see
  // OrderedPool::taskWaits); one more is started for the task being handed
  // back when every thread waits.
  int waitingThreads = 0;
  // after[i] (when given): an earlier task that must have ended before task
  // i starts, or kNone. Empty: no task waits for another. A task that must
  // wait is passed over: a later one that may start starts meanwhile.
  std::vector<size_t> after;
  // folder[i] (when given): the folder task i writes into, as a number. A
  // task whose folder another running task writes into gives way to a later
  // one (up to 64 a thread further on) that writes into a folder no running
  // task writes into: files made in one folder at once wait for each
  // other's changes to it (each made under a temporary name, then renamed).
  // The task being handed back never gives way.
  std::vector<size_t> folder;
  // What bounds the work ahead of the task being handed back (null: no
  // bound): no other task starts while it is full. Each ended task takes
  // kept(i) bytes of it until it is handed back.
  MemoryBudget* budget = nullptr;
  std::function<uint64_t(size_t task)> kept;

  // On each worker thread, before its first task.
  std::function<void(int worker)> startWorker;
  // Task i on worker `worker` (each thread's number, from 0 in the order
  // they start); what it throws is kept for done().
  std::function<void(size_t task, int worker)> run;
  // On the calling thread, in list order: task i is next in line (it may
  // not have started yet, or have ended already).
  std::function<void(size_t task)> head;
  // On the calling thread, in list order, once task i has ended; `error` is
  // what it threw, or null.
  std::function<void(size_t task, std::exception_ptr error)> done;
  // On the calling thread when the run stops early: task i will not run.
  std::function<void(size_t task)> dropped;
};

class OrderedPool {
 public:
  explicit OrderedPool(const OrderedWork& work);
  ~OrderedPool();
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Runs every task and returns when all are handed back; the worker
  // threads have ended by then. What head() or done() throws stops the
  // tasks not yet started (dropped() is told of each) and is thrown again
  // once the running ones have ended. The workers are born with the exit
  // signals blocked: the calling thread takes them.
  void run();

  // From a task's thread: it is about to wait (true) until the tasks before
  // it have gone on, or waits no longer (false). While it waits it does not
  // count among the tasks running at once: another thread (up to
  // waitingThreads more) takes its place.
  void taskWaits(bool waiting);

 private:
  size_t pickLocked();
  void takeLocked(size_t task);
  void wakeLocked();
  void workerLoop(int worker);

  const OrderedWork& work_;
  std::mutex mutex_;
  std::condition_variable changed_;    // a task may have become startable, or stop
  std::condition_variable taskEnded_;  // the caller waits here
  std::vector<char> ended_;
  std::vector<char> begun_;
  std::vector<std::vector<size_t>> waitingFor_;  // by task: the passed-over tasks that wait for it
  std::vector<uint64_t> kept_;
  std::vector<int> writing_;  // by folder: the running tasks that write into it
  // By task: the first later task of another folder (the end of its run of
  // files of one folder), so that a folder being written is passed at once.
  std::vector<size_t> folderRunEnd_;
  std::vector<std::exception_ptr> errors_;
  // Passed-over tasks that may start now, the first in the list on top.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> ready_;
  std::vector<std::thread> threads_;
  size_t next_ = 0;     // the next task in list order not yet started or passed over
  size_t started_ = 0;
  size_t handing_ = 0;  // the task the caller is handing back
  int running_ = 0;     // tasks running and not waiting
  int idle_ = 0;        // workers waiting for a task
  int waiting_ = 0;     // threads waiting in a task (taskWaits)
  bool stop_ = false;
};

// OrderedPool(work).run() with no task that waits.
void runOrdered(const OrderedWork& work);

}  // namespace m8
