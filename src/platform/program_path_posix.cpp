#include "platform/program_path.h"

#include <unistd.h>

#include <vector>

namespace m8 {

std::string programPath() {
  // Linux names the executable in /proc; elsewhere the answer is empty.
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace m8
