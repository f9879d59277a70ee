/*
 * Reads the process id out of a temporary file's name, giving nothing unless the parts around it
 * fit.
 */
#include "files/stale.h"

#include <string>

namespace m8 {
namespace {

bool allDigits(std::string_view s) {
  // At most nine digits keep the value below 1000000000, so std::stoi cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<int> tempFileOwner(std::string_view name) {
  constexpr std::string_view kTag = ".m8tool-";
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kEnd)) return std::nullopt;
  const size_t tag = name.rfind(kTag);
  // The tag opens today's names; older ones have the output's name before it.
  if (tag == std::string_view::npos || tag == 1) return std::nullopt;
  std::string_view rest = name.substr(tag + kTag.size());
  rest.remove_suffix(kEnd.size());
  const size_t dash = rest.find('-');
  const std::string_view pid = rest.substr(0, dash);
  if (!allDigits(pid)) return std::nullopt;
  // Without a dash there is no counter, which is accepted only when a name precedes the tag.
  if (dash == std::string_view::npos ? tag == 0 : !allDigits(rest.substr(dash + 1))) return std::nullopt;
  return std::stoi(std::string(pid));
}

}  // namespace m8
