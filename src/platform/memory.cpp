#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace m8 {

void tuneMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // The same for the arenas of worker threads, which otherwise give back and
  // take again their top at every file, each time under the process's
  // memory-map lock that all workers share.
  mallopt(M_TOP_PAD, 16 << 20);
  // What the arenas keep (each its top and its freed buffers) is bounded by
  // so few of them, whatever the number of threads a run starts (a worker a
  // processor, and more while some wait); only a few workers allocate at
  // once, per file and row, so they seldom wait for an arena.
  mallopt(M_ARENA_MAX, 8);
#endif
}

}  // namespace m8
