#pragma once
// Tasks run on several threads and handed back in list order: the worker
// pool of a batch converted on every core.
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace m8 {

struct OrderedWork {
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t count = 0;
  int threads = 1;
  // How many tasks, counted from the one being handed back, may have
  // started: bounds what finished tasks keep while they wait their turn.
  size_t lookAhead = 1;
  // after[i] (when given): an earlier task that must have ended before task
  // i starts, or kNone. Empty: no task waits for another.
  std::vector<size_t> after;

  // On each worker thread, before its first task.
  std::function<void(int worker)> startWorker;
  // Task i on worker `worker` (0 to threads - 1); what it throws is kept for done().
  std::function<void(size_t task, int worker)> run;
  // On the calling thread, in list order: task i is next in line (it may
  // not have started yet, or have ended already).
  std::function<void(size_t task)> head;
  // On the calling thread, in list order, once task i has ended; `error` is
  // what it threw, or null.
  std::function<void(size_t task, std::exception_ptr error)> done;
};

// Runs every task and returns when all are handed back; the worker threads
// have ended by then. What head() or done() throws stops the tasks not yet
// started and is thrown again once the running ones have ended. The workers
// are born with the exit signals blocked: the calling thread takes them.
void runOrdered(const OrderedWork& work);

}  // namespace m8
