/*
 * Counts the processors in the process's affinity mask, or the system's number when the mask is
 * unavailable or zero; thread names are ignored.
 */
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/cpu.h"

namespace m8 {

int usableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    // Each set bit is one processor: mask 1011 in binary gives 3.
    return std::popcount(static_cast<uint64_t>(process));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void nameThisThread(const char*) {}

}  // namespace m8
