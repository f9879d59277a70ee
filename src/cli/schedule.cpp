#include "cli/schedule.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "base/ascii.h"
#include "cli/ordered_pool.h"
#include "platform/cpu.h"
#include "platform/path.h"

namespace m8 {

// The files that share a file they write or read, each with each other one
// at a time, form one group; each file of a group waits for the one before
// it in the list, so that it has waited for every earlier one of the group.
std::vector<size_t> listOrderDependencies(const std::vector<OutputName>& names) {
  std::vector<size_t> group(names.size());
  std::iota(group.begin(), group.end(), size_t{0});
  const auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  std::unordered_map<std::string, size_t> toucher;  // a file's key -> a file that writes or reads it
  for (size_t i = 0; i < names.size(); ++i) {
    const auto touch = [&](const std::string& key) {
      if (key.empty()) return;
      const auto [it, fresh] = toucher.try_emplace(key, i);
      if (!fresh) group[root(i)] = root(it->second);
    };
    for (const std::string& key : names[i].writes) touch(key);
    touch(names[i].reads);
  }
  std::vector<size_t> after(names.size(), OrderedWork::kNone);
  std::unordered_map<size_t, size_t> last;  // group -> its latest file so far
  for (size_t i = 0; i < names.size(); ++i) {
    const auto [it, fresh] = last.try_emplace(root(i), i);
    if (!fresh) {
      after[i] = it->second;
      it->second = i;
    }
  }
  return after;
}

std::vector<size_t> outputFolders(const std::vector<OutputName>& names) {
  std::vector<size_t> folder(names.size(), 0);
  std::unordered_map<std::string, size_t> number;
  for (size_t i = 0; i < names.size(); ++i) {
    // The writes are keys already: whole paths with their letter case folded.
    const std::string& key = names[i].writes.empty() ? std::string() : names[i].writes.front();
    const std::string dir = key.substr(0, directoryPartLength(key));
    folder[i] = number.try_emplace(dir, number.size()).first->second;
  }
  return folder;
}

// How many files are converted at once: -J, or one per processor; one at a
// time for the screen preview, which shows each picture in turn.
int conversionsAtOnce(const OptionSet& options, size_t files) {
  if (options.screenOutput) return 1;
  int n = options.jobs > 0 ? options.jobs : std::min(usableProcessorCount(), 64);
  if (static_cast<size_t>(n) > files) n = static_cast<int>(std::max<size_t>(files, 1));
  return n;
}

}  // namespace m8
