#include "cli/enumeration.h"

#include "platform/path.h"

#include "files/file_ops.h"

namespace m8 {
namespace {

void reportUnmatched(Console& console, Log& log, const std::string& spec) {
  writeRuns(console, {{kDarkGrey, "├─ "}, {kWhite, "F"}, {kLightGrey, "ile "}, {kWhite, "s"},
                      {kLightGrey, "pecification"}, {kDarkGrey, "....... "}, {kLightRed, "Error"}});
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
  writeRuns(console, {{kDarkGrey, "│"}, {kCyan, " No file matches "}});
  console.write(displayName(spec));
  console.write(".");
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
  log.LogLine("   No file matches " + spec);
}

void reportUnread(Console& console, Log& log, const std::string& spec, const std::string& reason) {
  writeRuns(console, {{kDarkGrey, "├─ "}, {kWhite, "F"}, {kLightGrey, "ile "}, {kWhite, "s"},
                      {kLightGrey, "pecification"}, {kDarkGrey, "....... "}, {kLightRed, "Error"}});
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
  writeRuns(console, {{kDarkGrey, "│"}, {kCyan, " Could not read all of the folder of "}});
  console.write(displayName(spec));
  console.write(": " + reason + ".");
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
  log.LogLine("   Could not read all of the folder of " + spec + " (" + reason + ")");
}

}  // namespace

int LastIndexOf(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty() || text.size() < pattern.size()) return 0;
  for (size_t p = text.size() - pattern.size() + 1; p >= 1; --p) {
    if (text.substr(p - 1, pattern.size()) == pattern) return static_cast<int>(p);
  }
  return 0;
}

std::string directoryPartOf(std::string_view spec) {
  return std::string(spec.substr(0, directoryPartLength(spec)));
}

FileList CollectInputNames(const OptionSet& options, Console& console, Log& log) {
  if (options.logEnabled) {
    std::string reason;
    if (!log.open(kLogFileName, &reason)) showLogFailure(console, reason);
  }

  console.newline();
  writeRuns(console, {{kDarkGrey, "┌─ "}, {kWhite, "R"}, {kLightGrey, "eading "}, {kWhite, "f"},
                      {kLightGrey, "ile "}, {kWhite, "d"}, {kLightGrey, "irectory"},
                      {kDarkGrey, "... "}});
  log.LogLine("Reading file directory");

  FileList list;
  std::vector<const std::string*> unmatched;
  std::vector<std::pair<const std::string*, std::string>> unread;
  FileSearch search;
  bool overflow = false;
  for (const std::string& spec : options.fileSpecs) {
    if (overflow) break;
    const std::string directory = directoryPartOf(spec);
    std::string name = search.FindFirst(spec);
    if (name.empty()) unmatched.push_back(&spec);
    for (; !name.empty(); name = search.FindNext()) {
      if (list.entries.size() == kMaxInputFiles) {
        console.write(kLightRed, "Overflow");
        console.write(kDarkGrey, "... ");
        overflow = true;
        break;
      }
      list.entries.push_back({directory, name});
    }
    if (!search.error().empty()) {
      unread.emplace_back(&spec, search.error());
      if (!unmatched.empty() && unmatched.back() == &spec) unmatched.pop_back();  // not known
    }
  }

  const size_t count = list.entries.size();
  writeRuns(console, {{kLightGreen, "Ok "}, {kDarkGrey, "("}});
  console.write(kLightCyan, std::to_string(count));
  console.write(kCyan, " file");
  if (count != 1) console.write(kCyan, "s");
  console.write(kDarkGrey, ")");
  console.newline();
  log.LogLine("   " + std::to_string(count) + " file(s) found");

  for (const std::string* spec : unmatched) reportUnmatched(console, log, *spec);
  for (const auto& [spec, reason] : unread) reportUnread(console, log, *spec, reason);
  list.unmatchedSpecs = static_cast<int>(unmatched.size());
  list.unreadFolders = static_cast<int>(unread.size());
  list.overflowed = overflow;

  const std::string failure = log.takeFailure();
  if (!failure.empty()) showLogFailure(console, failure);
  return list;
}

}  // namespace m8
