/*
 * Turns the headers a listing has read into tab-separated text and works out how long each
 * animation is. A single column list, built on first use, drives the header row, the texture rows
 * and the set fields, so the three agree in names and order. The five leading cells are written by
 * hand in tableRow and must keep the order of kOwnColumns. animationFrames needs the full list of
 * textures at once, and its results must be stored in the textures before tableRow runs, which
 * only copies them.
 */
#include "pipeline/texture_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <span>
#include <unordered_map>

#include "base/ascii.h"
#include "texture/header_text.h"

namespace m8 {
namespace {

std::string hexWord(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

template <class T>
std::string decimal(T v) {
  return std::to_string(v);
}

// The bytes are escaped first and then go through textCell, so a name field starting with "@"
// still gets its leading quote.
template <size_t N>
std::string bytesCell(const std::array<uint8_t, N>& b) {
  return textCell(escapeBytes(std::span<const uint8_t>(b)));
}

// Every byte, as two hexadecimal digits each (the palette, the reserved bytes).
template <size_t N>
std::string allBytes(const std::array<uint8_t, N>& b) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The scan from the back only finds out whether the field is all zero, which gives an empty
  // cell. Otherwise the whole array is written, trailing zeros included, so the digits keep their
  // positions.
  size_t end = N;
  while (end > 0 && b[end - 1] == 0) --end;
  if (end == 0) return "";
  for (uint8_t c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// One column: its name, and its cell for each kind of header (nullptr:
// the kind has no such field). A column without either is the texture's own.
struct Column {
  std::string name;
  std::function<std::string(const M8Header&)> m8;
  std::function<std::string(const M32Header&)> m32;
  bool shownWhenSet = true;  // among the fields set (setFields)
};

// Cells come out in the order of the push_back calls. Inserting a column shifts every later one,
// in the header row and in the texture rows alike.
const std::vector<Column>& columns() {
  static const std::vector<Column> all = [] {
    std::vector<Column> c;
    c.push_back({"version", [](const M8Header& h) { return decimal(h.version); },
                 [](const M32Header& h) { return decimal(h.version); }, false});
    c.push_back({"name", [](const M8Header& h) { return bytesCell(h.name); },
                 [](const M32Header& h) { return bytesCell(h.name); }, false});
    c.push_back({"altName", nullptr, [](const M32Header& h) { return bytesCell(h.altName); }});
    c.push_back({"animName", [](const M8Header& h) { return bytesCell(h.animName); },
                 [](const M32Header& h) { return bytesCell(h.animName); }});
    c.push_back({"damageName", nullptr, [](const M32Header& h) { return bytesCell(h.damageName); }});
    c.push_back({"flags", [](const M8Header& h) { return hexWord(h.flags); },
                 [](const M32Header& h) { return hexWord(static_cast<uint32_t>(h.flags)); }});
    c.push_back({"contents", [](const M8Header& h) { return hexWord(h.contents); },
                 [](const M32Header& h) { return hexWord(static_cast<uint32_t>(h.contents)); }});
    c.push_back({"value", [](const M8Header& h) { return decimal(h.value); },
                 [](const M32Header& h) { return decimal(h.value); }});
    // This helper and the next hold c by reference and are called only while the list is being
    // built. The column functions they store copy the member pointer, so those can outlive the
    // helpers.
    const auto m32Float = [&c](const char* name, float M32Header::*f) {
      c.push_back({name, nullptr, [f](const M32Header& h) { return floatCell(h.*f); }});
    };
    const auto m32Int = [&c](const char* name, int32_t M32Header::*f) {
      c.push_back({name, nullptr, [f](const M32Header& h) { return decimal(h.*f); }});
    };
    m32Float("scaleX", &M32Header::scaleX);
    m32Float("scaleY", &M32Header::scaleY);
    m32Int("mipScale", &M32Header::mipScale);
    c.push_back({"detailName", nullptr, [](const M32Header& h) { return bytesCell(h.detailName); }});
    m32Float("detailScaleX", &M32Header::detailScaleX);
    m32Float("detailScaleY", &M32Header::detailScaleY);
    m32Float("detailU", &M32Header::detailU);
    m32Float("detailV", &M32Header::detailV);
    m32Float("detailAlpha", &M32Header::detailAlpha);
    m32Int("detailSrcBlend", &M32Header::detailSrcBlend);
    m32Int("detailDstBlend", &M32Header::detailDstBlend);
    c.push_back({"reserved", nullptr, [](const M32Header& h) { return allBytes(h.reserved); }});
    // The level tables, slot by slot.
    for (const char* table : {"width", "height", "offset"}) {
      // Slots are numbered from 1 in the names: width[0] becomes width1. The same slot count
      // serves both kinds of header.
      for (size_t i = 0; i < M8_MAX_RATIOS; ++i) {
        const std::string t = table;
        const auto pick = [t, i](const auto& h) {
          return decimal(t == "width" ? h.width[i] : t == "height" ? h.height[i] : h.offset[i]);
        };
        c.push_back({t + std::to_string(i + 1), [pick](const M8Header& h) { return pick(h); },
                     [pick](const M32Header& h) { return pick(h); }, false});
      }
    }
    c.push_back({"palette", [](const M8Header& h) { return allBytes(h.palette); }, nullptr, false});
    return c;
  }();
  return all;
}

// The columns before the header fields: the texture's own.
constexpr const char* kOwnColumns[] = {"path", "kind", "error", "ratios", "frames"};

// The cell of a column for a texture ("" where its kind has no such field or it was not read).
std::string cellOf(const Column& col, const ListedTexture& t) {
  if (t.m8 && col.m8) return col.m8(*t.m8);
  if (t.m32 && col.m32) return col.m32(*t.m32);
  return "";
}

// A cell that says nothing set: zero words, empty names, floats of zero.
bool isUnset(const std::string& cell) {
  // Judges the written text, not the number: "0" and "00000000" count as unset, while "00000008"
  // stops at its last digit.
  if (cell.empty()) return true;
  for (char ch : cell) {
    if (ch != '0' && ch != '.') return false;
  }
  return true;
}

// Brings paths to one spelling before they are compared: "base\Textures\F1.M8" and
// "base/textures/f1.m8" give the same key.
std::string folded(std::string_view path) {
  std::string s = lowerAscii(path);
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  return s;
}

}  // namespace

std::string textCell(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Looks at the first character before any escaping, and the quote is put in front of it, so the
  // text itself stays complete.
  if (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == '=' || text[0] == '@')) out += '\'';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes. As unsigned values they are copied unchanged, which keeps UTF-8 names intact.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string floatCell(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a format or precision to_chars gives the shortest text that reads back exactly,
  // whatever the locale: 0.1f becomes "0.1". It writes no closing NUL, so the string is built from
  // the two pointers.
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
  return error == std::errc() ? std::string(buf, end) : std::string("nan");
}

// A name that fills its field without a NUL is taken whole, since the loop also ends with the
// array.
std::string animationNameOf(const ListedTexture& t) {
  const auto upToNul = [](const auto& b) {
    std::string s;
    for (uint8_t c : b) {
      if (c == 0) break;
      s += static_cast<char>(c);
    }
    return s;
  };
  if (t.m8) return upToNul(t.m8->animName);
  if (t.m32) return upToNul(t.m32->animName);
  return "";
}

std::vector<std::string> animationFrames(const std::vector<ListedTexture>& textures) {
  // Each listed path by every tail that begins a folder or the path: the first listed wins.
  std::unordered_map<std::string, size_t> byTail;
  for (size_t i = 0; i < textures.size(); ++i) {
    const std::string path = folded(textures[i].path);
    for (size_t at = 0; at < path.size(); ++at) {
      // "base/textures/a.m8" is entered under its full path, "textures/a.m8" and "a.m8". emplace
      // leaves an existing key alone, which is what lets the first listed texture win.
      if (at == 0 || path[at - 1] == '/') byTail.emplace(path.substr(at), i);
    }
  }
  // Gives one of three answers: nullopt when the chain ends here, textures.size() when a next
  // frame is named but not listed, or else the index of that frame.
  const auto next = [&](size_t i) -> std::optional<size_t> {
    const std::string anim = animationNameOf(textures[i]);
    if (anim.empty()) return std::nullopt;
    const auto found = byTail.find(folded("textures/" + anim + ".m8"));
    if (found == byTail.end()) return textures.size();  // not listed
    return found->second;
  };
  std::vector<std::string> frames(textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    if (animationNameOf(textures[i]).empty()) continue;
    // The marks start afresh for each texture, as the count depends on where the walk begins. A
    // texture leading into a loop of three counts 4: itself and the three, ending when the first
    // of them comes again.
    std::vector<bool> met(textures.size(), false);
    size_t count = 0;
    bool lost = false;
    for (std::optional<size_t> at = i; at && !met[*at];) {
      met[*at] = true;
      ++count;
      at = next(*at);
      // The size used as "not listed" must be caught before the loop condition runs again, because
      // it would index one past the end of met.
      if (at && *at == textures.size()) {
        lost = true;
        break;
      }
    }
    frames[i] = lost ? "?" : std::to_string(count);
  }
  return frames;
}

std::string tableHeaderRow() {
  std::string row;
  for (const char* own : kOwnColumns) row += std::string(row.empty() ? "" : "\t") + own;
  for (const Column& col : columns()) row += "\t" + col.name;
  return row + "\n";
}

std::string tableRow(const ListedTexture& t) {
  std::string row = textCell(t.path);
  row += "\t" + textCell(t.kind);
  row += "\t" + textCell(t.error);
  // The count is left blank when no header was read, so an unread texture differs from one with 0
  // levels.
  row += "\t" + (t.m8 || t.m32 ? std::to_string(t.ratios) : std::string());
  row += "\t" + t.frames;
  // The tab is added even when the cell is empty; without it the later cells would slide under the
  // wrong names.
  for (const Column& col : columns()) row += "\t" + cellOf(col, t);
  return row + "\n";
}

// Uses the finished cell text, so a value that needed a leading quote in the table carries it here
// too.
std::vector<std::string> setFields(const ListedTexture& t) {
  std::vector<std::string> set;
  for (const Column& col : columns()) {
    if (!col.shownWhenSet) continue;
    const std::string cell = cellOf(col, t);
    if (!isUnset(cell)) set.push_back(col.name + "=" + cell);
  }
  return set;
}

}  // namespace m8
