#pragma once
// PACK archives made in memory, for the tests of what reads them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/pak.h"

namespace m8::fixture {

// Stores v at `at` as a little-endian int32 (a negative value as its bits).
inline void put32(std::vector<uint8_t>& b, size_t at, int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

struct PakItem {
  std::string name;
  std::string data;
};

// An archive of the items, data first, the directory at the end.
inline std::vector<uint8_t> pakBytes(const std::vector<PakItem>& items, PakLayout layout = PakLayout::kPack) {
  const size_t entrySize = pakEntrySize(layout), nameSize = pakNameSize(layout);
  std::vector<uint8_t> b(kPakHeaderSize);
  std::memcpy(b.data(), layout == PakLayout::kPak2 ? "PAK2" : "PACK", 4);
  std::vector<std::pair<size_t, size_t>> places;
  for (const PakItem& it : items) {
    places.emplace_back(b.size(), it.data.size());
    b.insert(b.end(), it.data.begin(), it.data.end());
  }
  const size_t dir = b.size();
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<uint8_t> e(entrySize);
    std::memcpy(e.data(), items[i].name.data(), std::min(items[i].name.size(), nameSize));
    put32(e, nameSize, static_cast<int64_t>(places[i].first));
    put32(e, nameSize + 4, static_cast<int64_t>(places[i].second));
    b.insert(b.end(), e.begin(), e.end());
  }
  put32(b, 4, static_cast<int64_t>(dir));
  put32(b, 8, static_cast<int64_t>(items.size() * entrySize));
  return b;
}

}  // namespace m8::fixture
