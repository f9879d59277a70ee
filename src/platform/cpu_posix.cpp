/*
 * Counts the processors in the affinity mask on Linux, falling back to the number online, and
 * names threads on Linux only.
 */
#include "platform/cpu.h"

#if defined(__linux__)
#include <sched.h>
#endif
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace m8 {

int usableProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void nameThisThread(const char* name) {
#if defined(__linux__)
  // Linux refuses a name over 15 characters outright, so it is cut first; otherwise the thread
  // would stay unnamed.
  pthread_setname_np(pthread_self(), std::string(name, strnlen(name, 15)).c_str());
#else
  (void)name;
#endif
}

}  // namespace m8
