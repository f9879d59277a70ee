/*
 * Checks how PACK and PAK2 directories are read and which entry names are accepted. The fixture
 * builds archives in memory, a MemorySource wraps them, and readPakDirectory answers "" on success
 * or a message saying what is wrong. The refusal tests work largely on damaged copies of a sound
 * archive, at positions worked out from the few data bytes in front of its directory. The name
 * tests call unsafePakName without an archive, under the same convention of "" for acceptable.
 */
#include "files/pak.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/pak_test_support.h"

namespace m8 {
namespace {

using fixture::put32;

std::vector<uint8_t> pak(const std::vector<fixture::PakItem>& items) { return fixture::pakBytes(items); }

TEST(Pak, ReadsEveryEntryInStoredOrder) {
  MemorySource source(pak({{"textures/castle/wall.m8", "abc"}, {"a.m8", ""}, {"z/b.m8", "defg"}}));
  EXPECT_TRUE(hasPakSignature(source));
  PakDirectory dir;
  ASSERT_EQ(readPakDirectory(source, &dir), "");
  ASSERT_EQ(dir.entries.size(), 3u);
  EXPECT_EQ(dir.entries[0].name, "textures/castle/wall.m8");
  // Data starts behind the 12-byte header: "abc" takes 12 to 14, the empty a.m8 takes nothing, so
  // z/b.m8 begins at 15.
  EXPECT_EQ(dir.entries[0].offset, 12u);
  EXPECT_EQ(dir.entries[0].length, 3u);
  EXPECT_EQ(dir.entries[1].name, "a.m8");
  EXPECT_EQ(dir.entries[2].offset, 15u);
  EXPECT_EQ(dir.entries[2].length, 4u);

  // dir still holds the three entries from above, so these reads also show that old contents are
  // replaced, not added to.
  MemorySource empty(pak({}));
  ASSERT_EQ(readPakDirectory(empty, &dir), "");
  EXPECT_TRUE(dir.entries.empty());
  std::vector<uint8_t> padded = pak({});
  padded.resize(40, 0xAA);  // an empty directory before more bytes: nothing to read
  MemorySource emptyBeforeData(padded);
  ASSERT_EQ(readPakDirectory(emptyBeforeData, &dir), "");
  EXPECT_TRUE(dir.entries.empty());
}

TEST(Pak, RefusesWhatCannotBeSound) {
  // "abcd" lies at 12, "ef" at 16 and the directory at 18, with two records of 64 bytes: 146 bytes
  // in all. In a record the offset is at 56 and the length at 60, so dir + 64 + 56 is the second
  // entry's offset.
  const std::vector<uint8_t> good = pak({{"a.m8", "abcd"}, {"b.m8", "ef"}});
  const size_t dir = 18;  // 12 + 4 + 2
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  // Changes a fresh copy, so damage from one case does not reach the next.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  // Some values sit on an edge. A length of -64 divides evenly by 64, so its refusal depends on
  // the sign. A directory at 19 would end at 147, one byte past the file. The last case puts entry
  // 1 at 28 to 31, inside the file, where only a comparison with the directory's range finds it.
  const std::vector<Case> cases = {
      {"short header", {'P', 'A', 'C', 'K', 0, 0}, "header lies outside"},
      {"no signature", with([](auto& b) { b[0] = 'X'; }), "does not begin with PACK"},
      {"length not of whole entries", with([](auto& b) { put32(b, 8, 100); }), "not a multiple of 64"},
      {"negative length", with([](auto& b) { put32(b, 8, -64); }), "not a multiple of 64"},
      {"more entries than the file", with([](auto& b) { put32(b, 8, 64 * 1000); }), "more than the file could hold"},
      {"directory past the end", with([&](auto& b) { put32(b, 4, static_cast<int64_t>(dir + 1)); }), "directory lies outside"},
      {"negative directory", with([](auto& b) { put32(b, 4, -1); }), "directory lies outside"},
      {"directory on the header", with([](auto& b) { put32(b, 4, 0); }), "directory lies outside"},
      {"entry past the end", with([&](auto& b) { put32(b, dir + 60, 1000); }), "entry 1 lies outside"},
      {"entry offset huge", with([&](auto& b) { put32(b, dir + 64 + 56, 0x7FFFFFFF); }), "entry 2 lies outside the file"},
      {"negative entry", with([&](auto& b) { put32(b, dir + 60, -1); }), "entry 1 lies outside"},
      {"name without NUL", with([&](auto& b) { std::memset(b.data() + dir + 64, 'x', 56); }), "entry 2 has a name without an end"},
      {"entry over the directory", with([&](auto& b) { put32(b, dir + 56, static_cast<int64_t>(dir + 10)); put32(b, dir + 60, 4); }), "entry 1 overlaps the directory"},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    PakDirectory out;
    const std::string said = readPakDirectory(source, &out);
    EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
  }
}

// PAK2: the same with names of 128 bytes and records of 136.
TEST(Pak, ReadsPak2Archives) {
  const std::string longest = "HDTextures/" + std::string(116, 'n');  // 127 bytes and its NUL
  // The data fills 12 to 18, the directory starts at 19 and the file ends at 19 + 2 * 136 = 291.
  const std::vector<uint8_t> good = fixture::pakBytes({{longest, "abc"}, {"b.png", "defg"}}, PakLayout::kPak2);
  MemorySource source(good);
  EXPECT_TRUE(hasPakSignature(source));
  PakDirectory dir;
  ASSERT_EQ(readPakDirectory(source, &dir), "");
  EXPECT_EQ(dir.layout, PakLayout::kPak2);
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[0].name, longest);
  EXPECT_EQ(dir.entries[0].offset, 12u);
  EXPECT_EQ(dir.entries[0].length, 3u);
  EXPECT_EQ(dir.entries[1].name, "b.png");
  EXPECT_EQ(dir.entries[1].offset, 15u);
  EXPECT_EQ(dir.entries[1].length, 4u);

  // Reuses the dir that last held PAK2: the layout must be set by each read, not left over.
  MemorySource pack(pak({{"a.m8", "x"}}));
  ASSERT_EQ(readPakDirectory(pack, &dir), "");
  EXPECT_EQ(dir.layout, PakLayout::kPack);

  const size_t at = 19;  // 12 + 3 + 4
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* says;
  };
  // 128 bytes would be two whole PACK records. Offset 17 with entry 1's length of 3 covers 17 to
  // 19, and 19 is the directory's first byte.
  const std::vector<Case> cases = {
      {"records of 64 bytes", [](auto& b) { put32(b, 8, 128); }, "its directory length 128 is not a multiple of 136"},
      {"a name of 128 bytes", [&](auto& b) { std::memset(b.data() + at, 'x', 128); }, "entry 1 has a name without an end (no NUL)"},
      {"an entry past the end", [&](auto& b) { put32(b, at + 136 + 128, 1000); }, "entry 2 lies outside the file"},
      {"an entry over the directory", [&](auto& b) { put32(b, at + 128, 17); }, "entry 1 overlaps the directory"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    MemorySource bad(bytes);
    EXPECT_EQ(readPakDirectory(bad, &dir), c.says) << c.what;
  }
}

TEST(Pak, NamesThatWouldLeaveTheOutputFolderAreUnsafe) {
  // Dots matter only when they are a whole path element.
  for (const char* safe : {"a.m8", "textures/castle/wall01.m8", "x/.hidden/y.m8", "a..b/c"}) {
    EXPECT_EQ(unsafePakName(safe), "") << safe;
  }
  // Any reason will do here. Empty elements and "." are refused even where the path would stay
  // inside the folder.
  for (const char* bad : {"", "/etc/passwd", "../up.m8", "a/../../b.m8", "a/..", "C:/x.m8", "c:x.m8",
                          "a\\b.m8", "a//b.m8", "a/", "./a.m8", "a/b:c"}) {
    EXPECT_NE(unsafePakName(bad), "") << bad;
  }
}

TEST(Pak, NamesWindowsCannotHoldAreRefusedOnEverySystem) {
  struct Case {
    const char* name;
    const char* says;
  };
  // Device names count in any element, in either letter case and with an extension. C2 B9 is a
  // superscript one in UTF-8, which Windows takes as a COM digit. A drive is one letter and a
  // colon, so "ab:" and "1:" are not drives.
  const Case cases[] = {
      {"textures/aux.m8", "\"aux.m8\" is a device's name on Windows"},
      {"CON/wall.m8", "\"CON\" is a device's name on Windows"},
      {"textures/com\xC2\xB9.m8", "\"com\xC2\xB9.m8\" is a device's name on Windows"},
      {"textures./wall.m8", "\"textures.\" ends in a dot, which Windows drops"},
      {"textures/wall.m8 ", "\"wall.m8 \" ends in a blank, which Windows drops"},
      {"textures/wh?t.m8", "its name holds \"?\", which Windows does not allow in a name"},
      {"textures/a\x07.m8", "its name holds a control code, which Windows does not allow in a name"},
      // A colon past the first element's second place is a stream, not a drive.
      {"textures/wall.m8:x", "its name holds a colon (an NTFS stream)"},
      {"ab:c.m8", "its name holds a colon (an NTFS stream)"},
      {"1:x.m8", "its name holds a colon (an NTFS stream)"},
      {"c:x.m8", "its name has a drive"},
      {"Z:/x.m8", "its name has a drive"},
  };
  for (const Case& c : cases) EXPECT_EQ(unsafePakName(c.name), c.says) << c.name;
}

}  // namespace
}  // namespace m8
