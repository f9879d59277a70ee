#include "cli/ordered_pool.h"

#include <algorithm>

#include "platform/signals.h"

namespace m8 {

OrderedPool::OrderedPool(const OrderedWork& work)
    : work_(work),
      ended_(work.count, 0),
      begun_(work.count, 0),
      waitingFor_(work.count),
      kept_(work.count, 0),
      errors_(work.count) {
  size_t folders = 0;
  for (size_t f : work.folder) folders = std::max(folders, f + 1);
  writing_.assign(folders, 0);
  folderRunEnd_.resize(work.folder.size());
  for (size_t i = work.folder.size(); i-- > 0;) {
    const bool same = i + 1 < work.folder.size() && work.folder[i + 1] == work.folder[i];
    folderRunEnd_[i] = same ? folderRunEnd_[i + 1] : i + 1;
  }
}

OrderedPool::~OrderedPool() = default;

void OrderedPool::run() {
  if (work_.count == 0) return;
  std::exception_ptr failure;
  try {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const int threads = static_cast<int>(
          std::min<size_t>(static_cast<size_t>(std::max(work_.threads, 1)), work_.count));
      const ExitSignalsKeptFromNewThreads kept;  // the calling thread takes them
      for (int w = 0; w < threads; ++w) threads_.emplace_back([this, w] { workerLoop(w); });
    }
    for (size_t i = 0; i < work_.count; ++i) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        handing_ = i;
        wakeLocked();  // the head may start whatever the budget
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
      if (work_.budget) work_.budget->give(kept_[i]);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  std::vector<size_t> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (size_t i = 0; i < work_.count; ++i) {
      if (!begun_[i]) dropped.push_back(i);
    }
    while (!ready_.empty()) ready_.pop();
  }
  changed_.notify_all();
  if (work_.dropped) {
    for (size_t i : dropped) {
      try {
        work_.dropped(i);
      } catch (...) {
      }
    }
  }
  // No thread starts once stop_ is set: the list is complete.
  for (std::thread& t : threads_) t.join();
  if (failure) std::rethrow_exception(failure);
}

// How far past the next task in the list one of another folder is looked
// for, in tasks a thread: every worker may find a folder of its own among
// the game's folders of some dozens of files.
constexpr size_t kFolderReach = 64;

// The first task in the list that may start now, or kNone (under the lock):
// a task whose earlier one has not ended is passed over until it has.
size_t OrderedPool::pickLocked() {
  const auto mayStart = [&](size_t t) {
    const size_t a = t < work_.after.size() ? work_.after[t] : OrderedWork::kNone;
    return a == OrderedWork::kNone || ended_[a] != 0;
  };
  while (next_ < work_.count) {
    if (begun_[next_]) {  // started ahead of its place
      ++next_;
      continue;
    }
    if (mayStart(next_)) break;
    waitingFor_[work_.after[next_]].push_back(next_);
    ++next_;
  }
  size_t task = next_ < work_.count ? next_ : OrderedWork::kNone;
  if (!ready_.empty() && ready_.top() < task) task = ready_.top();
  if (task == OrderedWork::kNone) return task;
  // The task being handed back always may; the others while memory is left.
  if (task != handing_ && work_.budget && work_.budget->full()) return OrderedWork::kNone;
  if (task == handing_ || work_.folder.empty() || writing_[work_.folder[task]] == 0) return task;
  // Its folder is being written: a later task that writes elsewhere goes
  // first, from within a reach of some folders of a game's size.
  const size_t reach = kFolderReach * static_cast<size_t>(std::max(work_.threads, 1));
  const size_t most = std::min(work_.count, next_ + 1 + reach);
  for (size_t t = next_ + 1; t < most;) {
    if (writing_[work_.folder[t]] > 0) {
      t = folderRunEnd_[t];  // the rest of a run of files of a folder being written
    } else if (begun_[t] || !mayStart(t)) {
      ++t;
    } else {
      return t;
    }
  }
  return task;
}

void OrderedPool::takeLocked(size_t task) {
  if (!ready_.empty() && ready_.top() == task) {
    ready_.pop();
  } else if (task == next_) {
    ++next_;
  }  // else started ahead of its place: passed when next_ comes to it
  begun_[task] = 1;
  if (!work_.folder.empty()) ++writing_[work_.folder[task]];
  ++started_;
  ++running_;
}

// Wakes an idle worker when a task may start and fewer than `threads` run,
// or starts a thread for it when every thread stands waiting in a task
// (under the lock). The worker that takes it wakes the next: waking them
// all at every step would cost each task a wake-up of every thread.
void OrderedPool::wakeLocked() {
  if (stop_ || running_ >= std::max(work_.threads, 1)) return;
  const size_t task = pickLocked();
  if (task == OrderedWork::kNone) return;
  if (idle_ > 0) {
    changed_.notify_one();
    return;
  }
  // A new thread only when every thread runs a task or waits in one (one
  // starting up finds the task itself).
  if (waiting_ == 0 || threads_.size() > static_cast<size_t>(running_ + waiting_)) return;
  const size_t most = static_cast<size_t>(std::max(work_.threads, 1) + std::max(work_.waitingThreads, 0));
  if (threads_.size() >= most && task != handing_) return;
  const int number = static_cast<int>(threads_.size());
  const ExitSignalsKeptFromNewThreads kept;
  threads_.emplace_back([this, number] { workerLoop(number); });
}

void OrderedPool::taskWaits(bool waiting) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (waiting) {
    --running_;
    ++waiting_;
    wakeLocked();
  } else {
    ++running_;
    --waiting_;
  }
}

void OrderedPool::workerLoop(int worker) {
  try {
    if (work_.startWorker) work_.startWorker(worker);
  } catch (...) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    size_t task = OrderedWork::kNone;
    for (;;) {
      if (stop_ || started_ == work_.count) return;
      if (running_ < std::max(work_.threads, 1)) task = pickLocked();
      if (task != OrderedWork::kNone) break;
      ++idle_;
      changed_.wait(lock);
      --idle_;
    }
    takeLocked(task);
    wakeLocked();
    lock.unlock();
    std::exception_ptr error;
    try {
      work_.run(task, worker);
    } catch (...) {
      error = std::current_exception();
    }
    uint64_t kept = 0;
    if (work_.budget && work_.kept) {
      try {
        kept = work_.kept(task);
      } catch (...) {
      }
      work_.budget->take(kept);
    }
    lock.lock();
    --running_;
    if (!work_.folder.empty()) --writing_[work_.folder[task]];
    ended_[task] = 1;
    kept_[task] = kept;
    errors_[task] = error;
    for (size_t waiting : waitingFor_[task]) ready_.push(waiting);
    waitingFor_[task].clear();
    // The caller may be waiting for this task, and a task may have waited for it.
    if (task == handing_) taskEnded_.notify_one();
    wakeLocked();
  }
}

void runOrdered(const OrderedWork& work) { OrderedPool(work).run(); }

}  // namespace m8
