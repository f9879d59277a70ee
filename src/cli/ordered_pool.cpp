#include "cli/ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/signals.h"

namespace m8 {
namespace {

class Pool {
 public:
  explicit Pool(const OrderedWork& work)
      : work_(work), ended_(work.count, 0), errors_(work.count) {}

  void run() {
    const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(work_.threads, 1)),
                                                          std::max<size_t>(work_.count, 1)));
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads));
    std::exception_ptr failure;
    try {
      {
        const ExitSignalsKeptFromNewThreads kept;  // the calling thread takes them
        for (int w = 0; w < threads; ++w) workers.emplace_back([this, w] { workerLoop(w); });
      }
      for (size_t i = 0; i < work_.count; ++i) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          handing_ = i;
          wakeOneIfStartable();  // the look-ahead has moved on
        }
        if (work_.head) work_.head(i);
        std::exception_ptr error;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          taskEnded_.wait(lock, [&] { return ended_[i] != 0; });
          error = errors_[i];
          errors_[i] = nullptr;
        }
        if (work_.done) work_.done(i, error);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers) t.join();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  // Whether task i may start now (under the lock).
  bool startable(size_t i) const {
    if (i >= handing_ + std::max<size_t>(work_.lookAhead, 1)) return false;
    if (i < work_.after.size() && work_.after[i] != OrderedWork::kNone) return ended_[work_.after[i]] != 0;
    return true;
  }

  // Wakes one waiting worker when the next task may start (under the lock);
  // that worker, taking it, wakes the next. Waking them all at every step
  // would cost each task a wake-up of every thread.
  void wakeOneIfStartable() {
    if (waiting_ > 0 && next_ < work_.count && startable(next_)) changed_.notify_one();
  }

  void workerLoop(int worker) {
    try {
      if (work_.startWorker) work_.startWorker(worker);
    } catch (...) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!(stop_ || next_ >= work_.count || startable(next_))) {
        ++waiting_;
        changed_.wait(lock);
        --waiting_;
      }
      if (stop_ || next_ >= work_.count) return;
      const size_t task = next_++;
      wakeOneIfStartable();
      lock.unlock();
      std::exception_ptr error;
      try {
        work_.run(task, worker);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      ended_[task] = 1;
      errors_[task] = error;
      // The caller may be waiting for this task, and a task may have waited for it.
      if (task == handing_) taskEnded_.notify_one();
      wakeOneIfStartable();
    }
  }

  const OrderedWork& work_;
  std::mutex mutex_;
  std::condition_variable changed_;    // a task may have become startable, or stop
  std::condition_variable taskEnded_;  // the caller waits here
  std::vector<char> ended_;
  std::vector<std::exception_ptr> errors_;
  size_t next_ = 0;     // the next task to start
  size_t handing_ = 0;  // the task the caller is handing back
  int waiting_ = 0;     // workers waiting for a task to become startable
  bool stop_ = false;
};

}  // namespace

void runOrdered(const OrderedWork& work) {
  if (work.count == 0) return;
  Pool(work).run();
}

}  // namespace m8
