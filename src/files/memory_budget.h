#pragma once
// The memory that work done ahead of its turn may hold, shared by the
// threads that hold it: a batch's finished reports and an archive's
// finished entries waiting for the files before them.
#include <atomic>
#include <cstdint>

namespace m8 {

// What a batch holds ahead of the file at the head of its list, at most.
constexpr uint64_t kAheadMemory = uint64_t{256} << 20;

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit = kAheadMemory) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes` when they fit below the limit with what is taken already.
  bool tryTake(uint64_t bytes) {
    uint64_t now = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || now > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
  }
  // Takes `bytes` whatever the limit: what is held anyway.
  void take(uint64_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void give(uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  // Whether nothing more fits.
  bool full() const { return used_.load(std::memory_order_relaxed) >= limit_; }
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

}  // namespace m8
