#include "platform/utf16_win.h"
#include "platform/utf8.h"

#include <cstdint>

#include <windows.h>

namespace m8 {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The length of the sequence that begins with `lead`, or 0 when it cannot
// begin one.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one sequence at the start of `s` into *cp. Returns the bytes it
// took: 0 when `s` ends inside a sequence that may still be completed, and
// -1 when the first byte does not begin a valid sequence.
int decodeOne(std::string_view s, uint32_t* cp) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const size_t length = sequenceLength(lead);
  if (length == 0) return -1;
  if (length == 1) {
    *cp = lead;
    return 1;
  }
  uint32_t value = lead & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[k]);
    // The second byte's range also rules out overlong forms and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1 && lead == 0xE0) low = 0xA0;
    if (k == 1 && lead == 0xF0) low = 0x90;
    if (k == 1 && lead == 0xF4) high = 0x8F;
    if (b < low || b > high) return -1;
    value = (value << 6) | (b & 0x3Fu);
  }
  *cp = value;
  return static_cast<int>(length);
}

void appendUtf16(std::wstring& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

// Decodes all of `s` that is complete; returns how many bytes were used
// (the rest is a sequence cut short at the end).
size_t decodeInto(std::wstring& out, std::string_view s, bool final) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    const int n = decodeOne(s.substr(i), &cp);
    if (n == 0 && !final) return i;
    if (n <= 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    appendUtf16(out, cp);
    i += static_cast<size_t>(n);
  }
  return i;
}

}  // namespace

std::wstring toUtf16(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  decodeInto(out, utf8, true);
  return out;
}

std::string toUtf8(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = static_cast<uint16_t>(utf16[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) {
      const uint32_t low = static_cast<uint16_t>(utf16[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::wstring Utf8Decoder::decode(std::string_view piece) {
  std::wstring out;
  if (pending_.empty()) {
    const size_t used = decodeInto(out, piece, false);
    pending_.assign(piece.substr(used));
    return out;
  }
  pending_.append(piece);
  const size_t used = decodeInto(out, pending_, false);
  pending_.erase(0, used);
  return out;
}

std::wstring Utf8Decoder::finish() {
  std::wstring out;
  decodeInto(out, pending_, true);
  pending_.clear();
  return out;
}

}  // namespace m8

namespace m8 {

// Below this length every call takes the ordinary form (folders allow 12
// characters less than files, for the 8.3 name of an entry).
constexpr size_t kOrdinaryPathLimit = 248;

std::wstring extendedForm(std::wstring_view absolute) {
  if (absolute.starts_with(L"\\\\?\\") || absolute.starts_with(L"\\\\.\\")) return std::wstring(absolute);
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(absolute.substr(2));
  return L"\\\\?\\" + std::wstring(absolute);
}

std::wstring toSystemPath(std::string_view utf8Path) {
  std::wstring path = toUtf16(utf8Path);
  if (path.empty() || path.starts_with(L"\\\\?\\")) return path;
  // A short absolute path stays as it is; a relative one is as long as it is
  // below the current folder.
  const bool absolute = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  const bool rooted = path[0] == L'\\' || path[0] == L'/';
  if (path.size() < kOrdinaryPathLimit && (absolute || rooted)) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  if (full.size() < kOrdinaryPathLimit) return path;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  return extendedForm(full);
}

}  // namespace m8
