#include "cli/schedule.h"

#include <algorithm>
#include <map>

#include "base/ascii.h"
#include "cli/ordered_pool.h"
#include "pipeline/naming.h"
#include "platform/cpu.h"

namespace m8 {

// The names of the files a conversion reads and writes come down to the
// input's bare name without its extension (an output is named after its
// input, with another extension, beside it or in an output folder), in
// lower case so that names a system may take for one another count as one.
std::string touchedName(const InputEntry& entry) {
  std::string name = lowerAscii(bareName(entry.path()));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// For each file, the last earlier one that reads or writes a file of the
// same name: it must end first, so that what a one-at-a-time run decides
// from the files before (an older output found, an output another input
// of the run made, an input replaced by an earlier output) comes out the same.
std::vector<size_t> listOrderDependencies(const std::vector<InputEntry>& entries) {
  std::vector<size_t> after(entries.size(), OrderedWork::kNone);
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = touchedName(entries[i]);
    const auto [it, fresh] = last.try_emplace(name, i);
    if (!fresh) {
      after[i] = it->second;
      it->second = i;
    }
  }
  return after;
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
