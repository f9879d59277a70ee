#include "files/pak_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/pak_test_support.h"

namespace m8 {
namespace {

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

void putLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Stored {
  std::string name;
  std::string data;
};

// The archive a correct writer makes: the header, the data in the order
// given, then one record per entry in the order given (64 bytes, a name of
// 56; in PAK2 136 bytes, a name of 128).
std::vector<uint8_t> expectedPak(const std::vector<Stored>& data, const std::vector<std::string>& directoryOrder,
                                 bool pak2 = false) {
  const size_t nameSize = pak2 ? 128 : 56;
  std::vector<uint8_t> b = bytesOf(pak2 ? "PAK2" : "PACK");
  b.resize(12);
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const Stored& s : data) {
    places.emplace_back(static_cast<uint32_t>(b.size()), static_cast<uint32_t>(s.data.size()));
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  const auto dirOffset = static_cast<uint32_t>(b.size());
  for (const std::string& name : directoryOrder) {
    size_t i = 0;
    while (data[i].name != name) ++i;
    std::vector<uint8_t> record(nameSize, 0);
    std::memcpy(record.data(), name.data(), name.size());
    b.insert(b.end(), record.begin(), record.end());
    putLe32(b, places[i].first);
    putLe32(b, places[i].second);
  }
  std::vector<uint8_t> head;
  putLe32(head, dirOffset);
  putLe32(head, static_cast<uint32_t>(directoryOrder.size() * (nameSize + 8)));
  std::copy(head.begin(), head.end(), b.begin() + 4);
  return b;
}

void writeEntry(PakWriter& pak, RewritableSink& file, const std::string& name, std::string_view data) {
  pak.begin();
  file.write(bytesOf(data));
  ASSERT_EQ(pak.end(name), "") << name;
}

// The bytes of each entry as the reader finds them.
std::vector<Stored> readBack(std::vector<uint8_t> archive) {
  MemorySource in(std::move(archive));
  PakDirectory dir;
  EXPECT_EQ(readPakDirectory(in, &dir), "");
  std::vector<Stored> out;
  for (const PakEntry& e : dir.entries) {
    std::string data(e.length, '\0');
    in.readAt(e.offset, {reinterpret_cast<uint8_t*>(data.data()), data.size()});
    out.push_back({e.name, data});
  }
  return out;
}

bool operator==(const Stored& a, const Stored& b) { return a.name == b.name && a.data == b.data; }

TEST(PakWriter, WritesTheLayoutTheReaderReads) {
  MemoryRewritable file;
  PakWriter pak(file);
  writeEntry(pak, file, "textures/castle/wall.m8", "wall bytes");
  writeEntry(pak, file, "empty.m8", "");
  MemorySource made(bytesOf("made elsewhere"));
  ASSERT_EQ(pak.add("a/b/c.m32", made), "");
  const std::string longest(55, 'n');
  writeEntry(pak, file, longest, "x");
  EXPECT_EQ(pak.count(), 4u);
  pak.finish();

  const std::vector<Stored> entries = {{"textures/castle/wall.m8", "wall bytes"},
                                       {"empty.m8", ""},
                                       {"a/b/c.m32", "made elsewhere"},
                                       {longest, "x"}};
  EXPECT_EQ(file.bytes(), expectedPak(entries, {"textures/castle/wall.m8", "empty.m8", "a/b/c.m32", longest}));
  EXPECT_EQ(readBack(file.bytes()), entries);
}

TEST(PakWriter, AnEmptyArchiveIsAHeaderAndNothingElse) {
  MemoryRewritable file;
  PakWriter pak(file);
  pak.finish();
  EXPECT_EQ(file.bytes(), expectedPak({}, {}));
}

TEST(PakWriter, ADroppedEntryLeavesNoTrace) {
  MemoryRewritable file;
  PakWriter pak(file);
  writeEntry(pak, file, "one.m8", "first");
  pak.begin();
  file.write(bytesOf("half of a failed entry"));
  pak.drop();
  writeEntry(pak, file, "three.m8", "third");
  pak.finish();
  EXPECT_EQ(file.bytes(), expectedPak({{"one.m8", "first"}, {"three.m8", "third"}}, {"one.m8", "three.m8"}));
}

// An update keeps the older entries this run does not make, in their order,
// before this run's; an entry of a name made again (in any letter case)
// goes, its bytes too.
TEST(PakWriter, KeepsTheOlderEntriesThisRunDoesNotMake) {
  MemoryRewritable olderFile;
  {
    PakWriter first(olderFile);
    writeEntry(first, olderFile, "a.m8", "old a");
    writeEntry(first, olderFile, "models/b.m32", "old b");
    writeEntry(first, olderFile, "c.m8", "old c");
    first.finish();
  }
  MemorySource older(olderFile.bytes());
  PakDirectory olderDir;
  ASSERT_EQ(readPakDirectory(older, &olderDir), "");

  MemoryRewritable file;
  PakWriter pak(file, &older, olderDir);
  writeEntry(pak, file, "Models/B.m32", "new b");
  writeEntry(pak, file, "d.m8", "new d");
  pak.finish();
  EXPECT_EQ(readBack(file.bytes()),
            (std::vector<Stored>{{"a.m8", "old a"}, {"c.m8", "old c"}, {"Models/B.m32", "new b"}, {"d.m8", "new d"}}));
  // This run's data first (streamed as made), then the older entries kept.
  EXPECT_EQ(file.bytes(), expectedPak({{"Models/B.m32", "new b"}, {"d.m8", "new d"}, {"a.m8", "old a"}, {"c.m8", "old c"}},
                                      {"a.m8", "c.m8", "Models/B.m32", "d.m8"}));
}

// With long names allowed, a name over 55 bytes makes the whole archive
// PAK2; without one it is the game's PACK, byte for byte.
TEST(PakWriter, ANameOver55BytesMakesTheArchivePak2) {
  const std::string name56 = "HDTextures/" + std::string(45, 'a');
  const std::string name127 = "HDTextures/" + std::string(116, 'b');
  {
    MemoryRewritable file;
    PakWriter pak(file, nullptr, {}, true);
    writeEntry(pak, file, "short.png", "s");
    EXPECT_EQ(pak.layout(), PakLayout::kPack);
    MemorySource made(bytesOf("made elsewhere"));
    ASSERT_EQ(pak.add(name56, made), "");
    EXPECT_EQ(pak.layout(), PakLayout::kPak2);
    writeEntry(pak, file, name127, "longest");
    pak.begin();
    file.write(bytesOf("x"));
    EXPECT_EQ(pak.end(name127 + "c"), "its name is longer than the 127 bytes an entry's name holds");
    pak.finish();
    const std::vector<Stored> entries = {{"short.png", "s"}, {name56, "made elsewhere"}, {name127, "longest"}};
    EXPECT_EQ(file.bytes(), expectedPak(entries, {"short.png", name56, name127}, true));
    EXPECT_EQ(readBack(file.bytes()), entries);
  }
  {
    MemoryRewritable file;
    PakWriter pak(file, nullptr, {}, true);
    writeEntry(pak, file, std::string(55, 'n'), "x");
    pak.finish();
    EXPECT_EQ(file.bytes(), expectedPak({{std::string(55, 'n'), "x"}}, {std::string(55, 'n')}));
  }
}

// An older PAK2 archive is updated: it stays PAK2 while an entry of a long
// name is kept, and becomes PACK once none is.
TEST(PakWriter, UpdatesAPak2Archive) {
  const std::string longName = "HDTextures/textures/" + std::string(40, 'w') + ".png";
  MemoryRewritable olderFile;
  {
    PakWriter first(olderFile, nullptr, {}, true);
    writeEntry(first, olderFile, longName, "old long");
    writeEntry(first, olderFile, "a.m8", "old a");
    first.finish();
  }
  MemorySource older(olderFile.bytes());
  PakDirectory olderDir;
  ASSERT_EQ(readPakDirectory(older, &olderDir), "");
  ASSERT_EQ(olderDir.layout, PakLayout::kPak2);
  {
    MemoryRewritable file;
    PakWriter pak(file, &older, olderDir);  // this run makes no long name, but keeps one
    writeEntry(pak, file, "b.m8", "new b");
    EXPECT_EQ(pak.layout(), PakLayout::kPak2);
    pak.finish();
    EXPECT_EQ(file.bytes(), expectedPak({{"b.m8", "new b"}, {longName, "old long"}, {"a.m8", "old a"}},
                                        {longName, "a.m8", "b.m8"}, true));
  }
  {
    MemoryRewritable file;
    PakWriter pak(file, &older, olderDir, true);
    writeEntry(pak, file, longName, "new long");
    pak.finish();
    EXPECT_EQ(readBack(file.bytes()), (std::vector<Stored>{{"a.m8", "old a"}, {longName, "new long"}}));
  }
  // Only short names kept: the game's layout again.
  MemoryRewritable file;
  {
    std::vector<uint8_t> pak2 = expectedPak({{"a.m8", "old a"}}, {"a.m8"}, true);
    MemorySource olderPak2(pak2);
    PakDirectory dir;
    ASSERT_EQ(readPakDirectory(olderPak2, &dir), "");
    PakWriter pak(file, &olderPak2, dir);
    writeEntry(pak, file, "b.m8", "new b");
    pak.finish();
  }
  EXPECT_EQ(file.bytes(), expectedPak({{"b.m8", "new b"}, {"a.m8", "old a"}}, {"a.m8", "b.m8"}));
}

// The game stops on an archive of more than 6144 entries: the older entries
// kept count, one this run makes anew counts once, and once one entry is
// refused for it, so is every one after it.
TEST(PakWriter, AnArchiveHoldsAt6144Entries) {
  std::vector<fixture::PakItem> olderItems;
  for (int i = 0; i < 6000; ++i) olderItems.push_back({"old/" + std::to_string(i) + ".m8", "o"});
  olderItems.push_back({"old/0.m8", "a second of one name"});  // two of a name kept: two entries
  MemorySource older(fixture::pakBytes(olderItems));
  PakDirectory olderDir;
  ASSERT_EQ(readPakDirectory(older, &olderDir), "");
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "made in place" : "added");
    MemoryRewritable file;
    PakWriter pak(file, &older, olderDir);
    const auto put = [&](const std::string& name) {
      if (!inPlace) {
        MemorySource data(bytesOf("n"));
        return pak.add(name, data);
      }
      pak.begin();
      file.write(bytesOf("n"));
      return pak.end(name);
    };
    ASSERT_EQ(put("OLD/1.m8"), "");  // replaces one: still 6001
    for (int i = 0; i < 143; ++i) ASSERT_EQ(put("new/" + std::to_string(i) + ".m8"), "") << i;
    const std::string full = put("new/over.m8");
    EXPECT_NE(full.find("the archive would pass 6144 entries with it (the game stops on an archive of more)"),
              std::string::npos)
        << full;
    EXPECT_EQ(put("old/2.m8"), full) << "a replacement after it is refused too";
    EXPECT_EQ(pak.count(), 144u);
    pak.finish();
    const std::vector<Stored> back = readBack(file.bytes());
    ASSERT_EQ(back.size(), 6144u);
    EXPECT_EQ(back[0].name, "old/0.m8");
    EXPECT_EQ(back[5999].name, "old/0.m8");
    EXPECT_EQ(back[5999].data, "a second of one name");
    EXPECT_EQ(back[6000].name, "OLD/1.m8");
  }
}

TEST(PakWriter, AnOlderArchiveThatChangedMeanwhileFailsTheFinish) {
  MemoryRewritable olderFile;
  {
    PakWriter first(olderFile);
    writeEntry(first, olderFile, "a.m8", "older bytes");
    first.finish();
  }
  MemorySource whole(olderFile.bytes());
  PakDirectory dir;
  ASSERT_EQ(readPakDirectory(whole, &dir), "");
  MemorySource cut(std::vector<uint8_t>(olderFile.bytes().begin(), olderFile.bytes().begin() + 15));
  MemoryRewritable file;
  PakWriter pak(file, &cut, dir);
  EXPECT_THROW(pak.finish(), IoError);
}

TEST(PakWriter, RefusesNamesNoArchiveCanHoldAndNamesMadeTwice) {
  struct Case {
    std::string name;
    std::string why;  // the start of the refusal, "" when it is taken
  };
  const Case cases[] = {
      {std::string(55, 'a'), ""},
      {std::string(56, 'a'), "its name is longer than the 55 bytes"},
      {"textures/" + std::string(47, 'w'), "its name is longer"},
      {"../up.m8", "its name"},
      {"/abs.m8", "its name"},
      {"a//b.m8", "its name"},
      {"c:/x.m8", "its name"},
      {"back\\slash.m8", "its name"},
      {"", "its name"},
      {"first.m8", "another entry of this run has the name"},
      {"FIRST.M8", "another entry of this run has the name"},
  };
  MemoryRewritable file;
  PakWriter pak(file);
  writeEntry(pak, file, "first.m8", "1");
  const std::vector<uint8_t> before = file.bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pak.begin();
    file.write(bytesOf("data"));
    const std::string made = pak.end(c.name);
    EXPECT_EQ(made.substr(0, c.why.size()), c.why);
    EXPECT_EQ(made.empty(), c.why.empty());
    if (made.empty()) {
      EXPECT_TRUE(pak.made(c.name));
      file.cutBack(before.size());  // keep the next case's start the same
      continue;
    }
    EXPECT_EQ(file.bytes(), before) << "a refused entry's bytes are cut off";
    MemorySource data(bytesOf("data"));
    EXPECT_EQ(pak.add(c.name, data).substr(0, c.why.size()), c.why);
    EXPECT_EQ(file.bytes(), before);
  }
}

// A sink that counts what is written to it, so that archives of 2 GiB cost nothing.
class CountingSink : public RewritableSink {
 public:
  void write(std::span<const uint8_t> bytes) override { size_ += bytes.size(); }
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void writeAt(uint64_t, std::span<const uint8_t>) override {}
  void cutBack(uint64_t length) override { size_ = std::min(size_, length); }
  // As if `n` bytes were written.
  void grow(uint64_t n) { size_ += n; }

 private:
  uint64_t size_ = 0;
};

// Bytes of that length that are never looked at.
class BlankSource : public ByteSource {
 public:
  explicit BlankSource(uint64_t size) : size_(size) {}
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> buf) override {
    return offset >= size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(buf.size(), size_ - offset));
  }

 private:
  uint64_t size_;
};

// The archive's last byte must lie within reach of an int32 offset. The
// entry that would pass it is refused, and every entry after it too, so
// what is left out is one run of files at the end of the list.
TEST(PakWriter, AnEntryThatWouldPassTwoGibibytesIsRefusedAndThoseAfterIt) {
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "made in place" : "added");
    CountingSink file;
    PakWriter pak(file);
    const auto put = [&](const std::string& name, uint64_t length) {
      if (!inPlace) {
        BlankSource data(length);
        return pak.add(name, data);
      }
      pak.begin();
      file.grow(length);
      return pak.end(name);
    };
    // Two entries: 12 bytes of header, 128 of records, data up to the limit exactly.
    const uint64_t first = 1000;
    const uint64_t room = kPakMaxSize - 12 - 2 * 64 - first;
    ASSERT_EQ(put("first.m8", first), "");
    EXPECT_NE(put("over.m8", room + 1).find("would pass 2 GiB"), std::string::npos);
    EXPECT_NE(put("small.m8", 1).find("would pass 2 GiB"), std::string::npos) << "those after it go too";
    EXPECT_EQ(pak.count(), 1u);
    EXPECT_EQ(file.size(), 12 + first);

    // An entry that ends the archive on its last byte goes in; one made in
    // place counts its bytes once, though they are in the file already.
    CountingSink whole;
    PakWriter fits(whole);
    const auto fit = [&](const std::string& name, uint64_t length) {
      if (!inPlace) {
        BlankSource data(length);
        return fits.add(name, data);
      }
      fits.begin();
      whole.grow(length);
      return fits.end(name);
    };
    ASSERT_EQ(fit("first.m8", first), "");
    ASSERT_EQ(fit("exact.m8", room), "");
    fits.finish();
    EXPECT_EQ(whole.size(), kPakMaxSize);
  }
  {
    // A long name makes every record PAK2's 136 bytes.
    const uint64_t first = 1000;
    CountingSink longFile;
    PakWriter longPak(longFile, nullptr, {}, true);
    const std::string longName(60, 'l');
    const uint64_t longRoom = kPakMaxSize - 12 - 2 * 136 - first;
    BlankSource one2(first), over(longRoom + 1), exact2(longRoom);
    ASSERT_EQ(longPak.add("first.m8", one2), "");
    EXPECT_NE(longPak.add(longName, over).find("would pass 2 GiB"), std::string::npos);
    CountingSink longWhole;
    PakWriter longFits(longWhole, nullptr, {}, true);
    BlankSource one3(first);
    ASSERT_EQ(longFits.add("first.m8", one3), "");
    ASSERT_EQ(longFits.add(longName, exact2), "");
    longFits.finish();
    EXPECT_EQ(longWhole.size(), kPakMaxSize);
  }
}

// The older entries to be kept take their room in the archive; one that
// this run replaces gives its room back.
TEST(PakWriter, TheOlderEntriesKeptCountTowardsTheLimit) {
  MemoryRewritable olderFile;
  {
    PakWriter first(olderFile);
    writeEntry(first, olderFile, "kept.m8", std::string(100, 'k'));
    writeEntry(first, olderFile, "replaced.m8", std::string(200, 'r'));
    first.finish();
  }
  MemorySource older(olderFile.bytes());
  PakDirectory dir;
  ASSERT_EQ(readPakDirectory(older, &dir), "");
  // Three records in the end: kept.m8, replaced.m8 made anew, big.m8.
  const uint64_t room = kPakMaxSize - 12 - 3 * 64 - 100 - 50;
  {
    CountingSink file;
    PakWriter pak(file, &older, dir);
    BlankSource replacement(50), big(room);
    ASSERT_EQ(pak.add("replaced.m8", replacement), "");
    EXPECT_EQ(pak.add("big.m8", big), "");
  }
  {
    CountingSink file;
    PakWriter pak(file, &older, dir);
    BlankSource big(room);  // replaced.m8 not made (yet): its 200 bytes and record are kept
    EXPECT_NE(pak.add("big.m8", big), "");
  }
}

// The entry that replaces an older one may take the older one's room
// itself: an older archive of nearly 2 GiB updated with a new version of
// its largest entry.
TEST(PakWriter, AnEntryThatReplacesAnOlderOneTakesItsRoom) {
  const uint64_t huge = kPakMaxSize - 12 - 2 * 64 - 100;
  const PakDirectory dir{PakLayout::kPack, {{"kept.m8", 12, 100}, {"Huge.m8", 112, huge}}};
  BlankSource older(12 + 100 + huge + 2 * 64);
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "made in place" : "added");
    CountingSink file;
    PakWriter pak(file, &older, dir);
    // In the end: kept.m8's 100 bytes, the new huge.m8 and two records: the limit exactly.
    if (inPlace) {
      pak.begin();
      file.grow(huge);
      EXPECT_EQ(pak.end("huge.m8"), "");
    } else {
      BlankSource replacement(huge);
      EXPECT_EQ(pak.add("huge.m8", replacement), "");
    }
    EXPECT_EQ(pak.count(), 1u);
    pak.finish();
    EXPECT_EQ(file.size(), kPakMaxSize);
  }
}

}  // namespace
}  // namespace m8
