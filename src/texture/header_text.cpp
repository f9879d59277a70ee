/*
 * Turns M8 and M32 header records into lines of text and back, with one table of fields per kind
 * of header steering both directions. Writing walks the table in order and gives each entry a
 * line. Reading refuses an overlong text, splits the rest into views of the caller's text, takes
 * the kind from the version line, then matches lines to table entries by name. The parsing helpers
 * return an empty string or the words of an error, and their callers put the field's name before
 * it. The caller's record is assigned after the last check, so a failure leaves it alone.
 */
#include "texture/header_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

namespace m8 {
namespace {

// The three word types differ in the decimal they are shown with; reading takes the hex digits
// alike for all of them.
enum class Type { kSigned, kUnsigned, kFloat, kBytes };

// One field of the text: where it lives in the header record.
template <class Header>
struct Field {
  const char* name;
  Type type;
  uint32_t (*get)(const Header&);
  void (*set)(Header&, uint32_t);
  std::span<uint8_t> (*bytes)(Header&);  // byte strings
};

// Header cannot be deduced from lambdas, which still have to turn into function pointers, so the
// macros below name it outright.
template <class Header>
Field<Header> word(const char* name, Type type, uint32_t (*get)(const Header&), void (*set)(Header&, uint32_t)) {
  return {name, type, get, set, nullptr};
}
template <class Header>
Field<Header> bytes(const char* name, std::span<uint8_t> (*b)(Header&)) {
  return {name, Type::kBytes, nullptr, nullptr, b};
}

// The member's own name becomes the name in the text, so renaming a member changes the format and
// earlier texts no longer read. The bit_cast makes a member that is not 32 bits wide a compile
// error, and carries a float's bits over unaltered.
#define M8_WORD(H, f, T)                                                              \
  word<H>(#f, T, [](const H& h) { return std::bit_cast<uint32_t>(h.f); },             \
          [](H& h, uint32_t v) { h.f = std::bit_cast<decltype(H::f)>(v); })
#define M8_BYTES(H, f) bytes<H>(#f, [](H& h) { return std::span<uint8_t>(h.f); })

// The order here is the order of the lines written, and decode names the first missing field in
// it.
const std::vector<Field<M8Header>>& m8Fields() {
  static const std::vector<Field<M8Header>> fields = {
      M8_WORD(M8Header, version, Type::kSigned),   M8_BYTES(M8Header, name),
      M8_BYTES(M8Header, animName),                M8_WORD(M8Header, flags, Type::kUnsigned),
      M8_WORD(M8Header, contents, Type::kUnsigned), M8_WORD(M8Header, value, Type::kUnsigned),
  };
  return fields;
}

// Flags, contents and value are signed in this kind: the bits FFFFFFFF show as -1 here and as
// 4294967295 in an M8's text.
const std::vector<Field<M32Header>>& m32Fields() {
  static const std::vector<Field<M32Header>> fields = {
      M8_WORD(M32Header, version, Type::kSigned),
      M8_BYTES(M32Header, name),
      M8_BYTES(M32Header, altName),
      M8_BYTES(M32Header, animName),
      M8_BYTES(M32Header, damageName),
      M8_WORD(M32Header, flags, Type::kSigned),
      M8_WORD(M32Header, contents, Type::kSigned),
      M8_WORD(M32Header, value, Type::kSigned),
      M8_WORD(M32Header, scaleX, Type::kFloat),
      M8_WORD(M32Header, scaleY, Type::kFloat),
      M8_WORD(M32Header, mipScale, Type::kSigned),
      M8_BYTES(M32Header, detailName),
      M8_WORD(M32Header, detailScaleX, Type::kFloat),
      M8_WORD(M32Header, detailScaleY, Type::kFloat),
      M8_WORD(M32Header, detailU, Type::kFloat),
      M8_WORD(M32Header, detailV, Type::kFloat),
      M8_WORD(M32Header, detailAlpha, Type::kFloat),
      M8_WORD(M32Header, detailSrcBlend, Type::kSigned),
      M8_WORD(M32Header, detailDstBlend, Type::kSigned),
      M8_BYTES(M32Header, reserved),
  };
  return fields;
}

#undef M8_WORD
#undef M8_BYTES

const char kHex[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, uint8_t b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

}  // namespace

std::string escapeBytes(std::span<const uint8_t> b) {
  // NULs at the end can go because parseBytes fills the rest of a field with zeros; those further
  // in stay as \x00.
  size_t end = b.size();
  while (end > 0 && b[end - 1] == 0) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    const uint8_t c = b[i];
    const bool lastBlank = c == ' ' && i + 1 == end;  // editors cut blanks at line ends
    // A line feed is below 0x20, so a value cannot break its line; the backslash is escaped
    // because parseBytes takes each one as the start of an escape.
    if (c < 0x20 || c > 0x7E || c == '\\' || lastBlank) {
      appendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

std::string wordText(Type type, uint32_t v) {
  char buf[64];
  switch (type) {
    case Type::kSigned:
      std::snprintf(buf, sizeof buf, "%08X %d", v, static_cast<int>(static_cast<int32_t>(v)));
      break;
    case Type::kUnsigned:
      std::snprintf(buf, sizeof buf, "%08X %u", v, v);
      break;
    default: {
      // Written the same on every system, numbers that are none included.
      const float f = std::bit_cast<float>(v);
      // The sign and payload of a NaN stay in the hex digits, which are what reading uses.
      if (std::isnan(f)) {
        std::snprintf(buf, sizeof buf, "%08X nan", v);
      } else if (std::isinf(f)) {
        std::snprintf(buf, sizeof buf, "%08X %sinf", v, f < 0 ? "-" : "");
      } else {
        std::snprintf(buf, sizeof buf, "%08X %.9g", v, static_cast<double>(f));
      }
      break;
    }
  }
  return buf;
}

template <class Header>
std::string encode(const Header& header, const std::vector<Field<Header>>& fields) {
  Header copy = header;  // the byte-string accessors take a header they may change
  std::string out;
  for (const Field<Header>& f : fields) {
    out += f.name;
    out += ' ';
    out += f.type == Type::kBytes ? escapeBytes(f.bytes(copy)) : wordText(f.type, f.get(header));
    out += '\n';
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name shown in a message: escaped, and cut when long.
std::string shownName(std::string_view name) {
  std::string s = escapeBytes(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  // Ten bytes escaped make 40 characters and stay whole; with more, the cut may fall inside an
  // escape, since it counts characters.
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

struct Line {
  std::string_view name;
  std::string_view value;
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line of a single blank is not empty: it goes on with an empty name and is refused as an
    // unknown field.
    if (line.empty()) continue;
    // The first blank parts name from value; later ones belong to the value, so two blanks after
    // the name give a value that starts with one.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      lines.push_back({line, {}});
    } else {
      lines.push_back({line.substr(0, blank), line.substr(blank + 1)});
    }
  }
  return lines;
}

// "" with *v set, or what is wrong with the value.
std::string parseWord(std::string_view value, uint32_t* v) {
  const size_t blank = value.find(' ');
  std::string_view digits = value.substr(0, blank);
  if (digits.size() != 8) return "its value is not 8 hex digits";
  // With 8 digits and 25 characters after the blank, 34 - 8 - 1 = 25 is over 24. Without a blank
  // the subtraction would wrap, hence the test before it.
  if (blank != std::string_view::npos && value.size() - blank - 1 > kHeaderTextDecimal) {
    return "the decimal after its 8 hex digits is longer than " + std::to_string(kHeaderTextDecimal) + " characters";
  }
  uint32_t r = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return "its value is not 8 hex digits";
    r = r << 4 | static_cast<uint32_t>(d);
  }
  *v = r;
  return "";
}

std::string parseBytes(std::string_view value, std::span<uint8_t> field) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < value.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(value[i]);
    if (c == '\\') {
      // The length test comes first, so that the three characters after the backslash exist before
      // they are read.
      if (i + 3 >= value.size() || value[i + 1] != 'x' || hexDigit(value[i + 2]) < 0 ||
          hexDigit(value[i + 3]) < 0) {
        return "a backslash is not followed by x and two hex digits";
      }
      c = static_cast<uint8_t>(hexDigit(value[i + 2]) << 4 | hexDigit(value[i + 3]));
      i += 3;
    }
    b.push_back(c);
  }
  // Bytes are counted after unescaping: 128 bytes written as 512 characters still fit a 128-byte
  // field.
  if (b.size() > field.size()) {
    return "its value is longer than its " + std::to_string(field.size()) + " bytes";
  }
  std::fill(field.begin(), field.end(), uint8_t{0});
  std::copy(b.begin(), b.end(), field.begin());
  return "";
}

template <class Header>
std::string decode(const std::vector<Line>& lines, const std::vector<Field<Header>>& fields, Header* out) {
  std::vector<bool> seen(fields.size(), false);
  Header h;
  for (const Line& line : lines) {
    size_t k = 0;
    while (k < fields.size() && line.name != fields[k].name) ++k;
    if (k == fields.size()) return "unknown field \"" + shownName(line.name) + "\"";
    const Field<Header>& f = fields[k];
    if (seen[k]) return "field " + std::string(f.name) + " is given twice";
    seen[k] = true;
    std::string wrong;
    if (f.type == Type::kBytes) {
      wrong = parseBytes(line.value, f.bytes(h));
    } else {
      uint32_t v = 0;
      wrong = parseWord(line.value, &v);
      if (wrong.empty()) f.set(h, v);
    }
    if (!wrong.empty()) return "field " + std::string(f.name) + ": " + wrong;
  }
  for (size_t k = 0; k < fields.size(); ++k) {
    if (!seen[k]) return "field " + std::string(fields[k].name) + " is missing";
  }
  *out = h;
  return "";
}

std::string upToNul(std::span<const uint8_t> b) {
  // Unlike escapeBytes, this stops at the first NUL, and takes a field without one whole: the
  // bytes a, b, NUL, c give "ab" here and "ab\x00c" there.
  size_t end = 0;
  while (end < b.size() && b[end] != 0) ++end;
  return std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::string encodeHeaderText(const M8Header& header) {
  M8Header h = header;
  // The version decides the table on reading, so it is set on a copy, whatever the caller's header
  // holds.
  h.version = M8_VERSION_8BIT;
  return encode(h, m8Fields());
}

std::string encodeHeaderText(const M32Header& header) {
  M32Header h = header;
  h.version = M32_VERSION;
  return encode(h, m32Fields());
}

std::string headerTextTooLong() {
  return "it is longer than " + std::to_string(kHeaderTextMaxSize / 1024) + " KiB (" +
         std::to_string(kHeaderTextMaxSize) + " bytes), more than any MipMap header gives";
}

std::string decodeHeaderText(std::string_view text, HeaderText* out) {
  if (text.size() > kHeaderTextMaxSize) return headerTextTooLong();
  const std::vector<Line> lines = splitLines(text);
  const Line* version = nullptr;
  for (const Line& l : lines) {
    // The first version line decides the kind; a second one is left for decode, which refuses it
    // as given twice.
    if (l.name == "version") {
      version = &l;
      break;
    }
  }
  if (!version) return "field version is missing";
  uint32_t v = 0;
  if (std::string wrong = parseWord(version->value, &v); !wrong.empty()) return "field version: " + wrong;
  HeaderText result;
  result.version = static_cast<int32_t>(v);
  std::string wrong;
  if (result.version == M8_VERSION_8BIT) {
    wrong = decode(lines, m8Fields(), &result.m8);
  } else if (result.version == M32_VERSION) {
    wrong = decode(lines, m32Fields(), &result.m32);
  } else {
    return "field version: " + std::to_string(result.version) + " is no kind of MipMap (2 for M8, 4 for M32)";
  }
  if (!wrong.empty()) return wrong;
  *out = result;
  return "";
}

SharedFields sharedFieldsOf(const M8Header& h) {
  return {upToNul(h.name), upToNul(h.animName), h.flags, h.contents, h.value};
}

SharedFields sharedFieldsOf(const M32Header& h) {
  // The casts keep the bits, so flags of -1 become 0xFFFFFFFF and both kinds of header give the
  // same type.
  return {upToNul(h.name), upToNul(h.animName), static_cast<uint32_t>(h.flags),
          static_cast<uint32_t>(h.contents), static_cast<uint32_t>(h.value)};
}

}  // namespace m8
