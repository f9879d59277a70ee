#include "files/file_ops.h"

#include "base/ascii.h"
#include "platform/path.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/fs.h"

namespace m8 {
namespace {

// One character of a name or pattern: a code point, or a lone byte.
using Char = uint32_t;
constexpr Char kStar = 0xFFFFFFFEu;  // pattern tokens outside the code point range
constexpr Char kQuestion = 0xFFFFFFFFu;

Char foldCase(Char c) { return c < 0x80 ? static_cast<Char>(upperAscii(static_cast<char>(c))) : c; }

// Splits UTF-8 text into characters; a byte that does not start a valid
// sequence stands for itself (offset past the code point range).
std::vector<Char> splitChars(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const int len = b0 < 0x80 ? 1
                    : (b0 & 0xE0) == 0xC0 ? 2
                    : (b0 & 0xF0) == 0xE0 ? 3
                    : (b0 & 0xF8) == 0xF0 ? 4
                    : 0;
    bool valid = len > 0 && i + static_cast<size_t>(len) <= s.size();
    Char cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (int k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (valid) {
      out.push_back(foldCase(cp));
      i += static_cast<size_t>(len);
    } else {
      out.push_back(0x110000u + b0);
      ++i;
    }
  }
  return out;
}

bool matchTokens(const std::vector<Char>& pattern, const std::vector<Char>& name) {
  const size_t p = pattern.size();
  const size_t n = name.size();
  // A "?" that may also match nothing: only "?"s follow it up to a "." or the end.
  std::vector<bool> optional(p, false);
  bool tail = true;  // the tokens after this one are "?"s up to a "." or the end
  for (size_t i = p; i-- > 0;) {
    if (pattern[i] == kQuestion) {
      optional[i] = tail;
    } else {
      tail = pattern[i] == '.';
    }
  }
  // matches[j]: pattern tokens from i on match the name from j on (row i + 1 in `next`).
  std::vector<bool> next(n + 1, false), row(n + 1, false);
  next[n] = true;
  for (size_t i = p; i-- > 0;) {
    const Char t = pattern[i];
    for (size_t j = n + 1; j-- > 0;) {
      bool m;
      if (t == kStar) {
        m = next[j] || (j < n && row[j + 1]);
      } else if (t == kQuestion) {
        m = (j < n && next[j + 1]) || (optional[i] && next[j]);
      } else {
        m = j < n && name[j] == t && next[j + 1];
      }
      row[j] = m;
    }
    next.swap(row);
  }
  return next[0];
}

// Splits a pattern into its directory (with the final "/") and its last component.
void splitPattern(std::string_view pattern, std::string* directory, std::string* last) {
  const size_t cut = directoryPartLength(pattern);
  *directory = std::string(pattern.substr(0, cut));
  *last = std::string(pattern.substr(cut));
}

}  // namespace

bool hasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool namesInOrder(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lowerAscii(a[i])), y = static_cast<unsigned char>(lowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool matchWildcard(std::string_view pattern, std::string_view name) {
  std::vector<Char> tokens = splitChars(pattern);
  for (Char& t : tokens) {
    if (t == '*') t = kStar;
    if (t == '?') t = kQuestion;
  }
  const std::vector<Char> chars = splitChars(name);
  if (matchTokens(tokens, chars)) return true;
  // "NAME.*" also takes a name without an extension.
  const size_t size = tokens.size();
  if (size >= 2 && tokens[size - 2] == '.' && tokens[size - 1] == kStar) {
    tokens.resize(size - 2);
    return matchTokens(tokens, chars);
  }
  return false;
}

bool FileSearch::accepts(PathKind kind) const {
  return kind == PathKind::kFile ||
         (kind == PathKind::kDirectory && (attributes_ & kFindDirectories) != 0);
}

std::string FileSearch::FindFirst(std::string_view pattern, int attributes) {
  reader_.close();
  error_.clear();
  attributes_ = attributes;
  std::string directory;
  splitPattern(pattern, &directory, &namePattern_);
  if (namePattern_.empty()) return {};
  if (!hasWildcards(namePattern_)) {
    // An exact name: the file system decides, hidden or not.
    return accepts(pathKindOf(std::string(pattern))) ? namePattern_ : std::string();
  }
  if (!reader_.open(directory)) return {};
  return FindNext();
}

std::string FileSearch::FindNext() {
  std::string name;
  while (reader_.next(&name)) {
    if (name[0] == '.' && (attributes_ & kFindHidden) == 0) continue;
    if (!matchWildcard(namePattern_, name)) continue;
    if (accepts(reader_.kindOf(name))) return name;
  }
  error_ = reader_.error();
  reader_.close();
  return {};
}

bool FileExists(std::string_view patternOrName) {
  FileSearch search;
  return !search.FindFirst(patternOrName).empty();
}

void DeleteFile(std::string_view path) {
  if (!path.empty()) removeFile(std::string(path));
}

bool LongNamesAvailable() { return true; }

std::string ShortNameForOpen(std::string_view name) { return std::string(name); }

int InstallLongNameHook() { return 0; }

}  // namespace m8
