#include "files/originals.h"

#include <filesystem>
#include <fstream>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/file.h"
#include "files/pak.h"
#include "files/pak_test_support.h"
#include "files/test_support.h"
#include "platform/path.h"

namespace m8 {
namespace {

namespace fs = std::filesystem;

std::string pak(const std::vector<fixture::PakItem>& items) {
  const std::vector<uint8_t> b = fixture::pakBytes(items);
  // The range constructor keeps the NUL bytes an archive holds; building from a C string would
  // stop at the first one.
  return std::string(b.begin(), b.end());
}

class OriginalsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = folder_.generic_string() + "/"; }
  // `name` in UTF-8, as the program takes names.
  void make(const std::string& name, const std::string& data) {
    const fs::path path = folder_ / fs::path(std::u8string(name.begin(), name.end()));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  // What the place found holds.
  static std::string contents(const OriginalPlace& p) {
    std::string reason;
    std::unique_ptr<InputFile> in =
        p.inArchive ? InputFile::openPart(p.file, p.start, p.length, &reason) : InputFile::open(p.file, &reason);
    EXPECT_TRUE(in) << reason;
    if (!in) return {};
    std::vector<uint8_t> b(in->size());
    in->readAt(0, b);
    return std::string(b.begin(), b.end());
  }
  std::unique_ptr<OriginalSources> open(const std::vector<std::string>& specs,
                                        const std::vector<std::string>& expectedProblems = {}) {
    auto sources = OriginalSources::open(specs);
    std::vector<std::string> problems;
    for (const SourceProblem& p : sources->problems()) problems.push_back(p.text);
    EXPECT_EQ(problems, expectedProblems);
    return sources;
  }
  fixture::TempFolder temp_{"m8tool-originals-test-"};
  const fs::path& folder_ = temp_.path();
  std::string dir_;
};

constexpr std::string_view kM8First[] = {".m8", ".m32"};

TEST_F(OriginalsTest, SourcesInOrderGivenArchivesOfAPatternLastNameFirst) {
  make("base/textures/castle/Lava1.M8", "loose");
  make("base/Htic2-0.pak", pak({{"textures/castle/lava1.m8", "pak0"}, {"textures/castle/lava2.m8", "old"},
                                {"pics/menu.m32", "pak0 m32"}}));
  make("base/Htic2-9.pak", pak({{"textures/castle/lava2.m8", "new"}, {"../escape.m8", "never"}}));
  make("base/notes.pak", "not an archive");  // a pattern passes over it
  auto sources = open({dir_ + "base", dir_ + "base/*.pak"});

  OriginalLookup found = sources->find("textures/CASTLE/lava1", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
  EXPECT_FALSE(found.place.inArchive);
  EXPECT_EQ(found.place.shown, dir_ + "base/textures/castle/Lava1.M8");
  EXPECT_EQ(found.place.below, "textures/castle/Lava1.M8");
  EXPECT_EQ(found.place.sourceName, "base");
  EXPECT_EQ(contents(found.place), "loose");

  found = sources->find("textures/castle/lava2", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
  EXPECT_TRUE(found.place.inArchive);
  EXPECT_EQ(found.place.shown, dir_ + "base/Htic2-9.pak/textures/castle/lava2.m8");
  EXPECT_EQ(found.place.below, "textures/castle/lava2.m8");
  EXPECT_EQ(found.place.sourceName, "Htic2-9.pak");
  EXPECT_EQ(contents(found.place), "new");

  // The second extension when no source has the first.
  found = sources->find("pics/MENU", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
  EXPECT_EQ(contents(found.place), "pak0 m32");
  // Only the extension asked for.
  constexpr std::string_view m8Only[] = {".m8"};
  EXPECT_EQ(sources->find("pics/menu", m8Only).status, OriginalLookup::Status::kNotFound);
  EXPECT_EQ(sources->find("textures/castle/lava3", kM8First).status, OriginalLookup::Status::kNotFound);
  EXPECT_EQ(sources->find("../escape", kM8First).status, OriginalLookup::Status::kNotFound);
  // A folder of the name is no original.
  make("base/textures/castle/dir.m8/x", "");
  EXPECT_EQ(sources->find("textures/castle/dir", m8Only).status, OriginalLookup::Status::kNotFound);
}

// The game looks a name up in an archive without regard to letter case and
// takes the first entry that answers: so do -T's lookups, for one name
// twice and for names that differ only in case. A folder cannot tell which
// of two such names the game would read: that is an error naming both.
TEST_F(OriginalsTest, InAnArchiveTheFirstOfOneNameInAFolderTwoNamesAreAnError) {
  make("a.pak", pak({{"tex/Wall.m8", "upper"}, {"tex/wall.m8", "lower"}, {"tex/same.m8", "first"},
                     {"tex/same.m8", "second"}, {"TEX/SAME.M8", "third"}, {"two/c.m8", "packed"}}));
  auto sources = open({dir_ + "a.pak"});
  struct Case {
    const char* below;
    const char* contents;
    const char* shown;
  };
  const Case cases[] = {
      {"tex/wall", "upper", "a.pak/tex/Wall.m8"},
      {"TEX/WALL", "upper", "a.pak/tex/Wall.m8"},
      {"tex/same", "first", "a.pak/tex/same.m8"},
      {"Tex/Same", "first", "a.pak/tex/same.m8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    const OriginalLookup found = sources->find(c.below, kM8First);
    ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
    EXPECT_EQ(contents(found.place), c.contents);
    EXPECT_EQ(found.place.shown, dir_ + c.shown);
  }

  if (!namesAreCaseSensitive()) return;  // a folder cannot hold two such names here
  make("loose/Tex/a.m8", "1");
  make("loose/tex/b.m8", "2");
  make("loose/two/c.m8", "3");
  make("loose/two/C.M8", "4");
  sources = open({dir_ + "loose", dir_ + "a.pak"});
  EXPECT_EQ(sources->find("TEX/a", kM8First).status, OriginalLookup::Status::kAmbiguous)
      << "the folders Tex and tex are two candidates";
  OriginalLookup found = sources->find("two/c", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kAmbiguous) << "the folder comes first; the archive is not asked";
  EXPECT_NE(found.error.find("differ only in letter case"), std::string::npos);
  EXPECT_NE(found.error.find(dir_ + "loose/two/c.m8"), std::string::npos) << found.error;
  EXPECT_NE(found.error.find(dir_ + "loose/two/C.M8"), std::string::npos) << found.error;
}

// Every ASCII letter matches its other case, A and Z included; no other byte
// does (the bytes beside the letters, and UTF-8's).
TEST_F(OriginalsTest, EveryAsciiLetterAndNothingElseIsComparedWithoutItsCase) {
  make("loose/Zone/AZ.m8", "loose az");
  make("loose/at/@.m8", "at");
  make("loose/at/[.m8", "bracket");
  make("loose/\xc3\xa9t\xc3\xa9.m8", "utf-8");
  make("z.pak", pak({{"ZZ/aZ.m8", "packed"}, {"Q/_.m8", "underscore"}}));
  auto sources = open({dir_ + "loose", dir_ + "z.pak"});
  struct Case {
    const char* below;
    const char* contents;  // "" when nothing is found
  };
  const Case cases[] = {
      {"zONE/az", "loose az"}, {"ZONE/Az", "loose az"}, {"zz/Az", "packed"}, {"zZ/AZ", "packed"},
      {"q/_", "underscore"},   {"Q/\x7f", ""},          {"at/@", "at"},       {"at/`", ""},
      {"at/{", ""},            {"AT/[", "bracket"},      {"\xc3\xa9t\xc3\xa9", "utf-8"},
      {"\xc3\x89t\xc3\x89", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    const OriginalLookup found = sources->find(c.below, kM8First);
    if (*c.contents == '\0') {
      EXPECT_EQ(found.status, OriginalLookup::Status::kNotFound);
      continue;
    }
    ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
    EXPECT_EQ(contents(found.place), c.contents);
  }
}

// The workers of a run look originals up at once, in folders not read yet
// and in the same ones; each finds what it would alone. (Built with
// ThreadSanitizer, this also shows that the folders read are shared safely.)
TEST_F(OriginalsTest, LookupsAtOnceFindWhatEachFindsAlone) {
  constexpr int kFolders = 12, kFiles = 6, kThreads = 8;
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFiles; ++i) {
      make("base/f" + std::to_string(f) + "/sub/T" + std::to_string(i) + ".m8", std::to_string(f * 100 + i));
    }
  }
  make("base/Htic2-0.pak", pak({{"f0/sub/packed.m8", "packed"}}));
  auto sources = open({dir_ + "base", dir_ + "base/*.pak"});
  std::vector<std::thread> workers;
  std::vector<std::string> wrong[kThreads];
  std::latch start(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      // Each worker in its own order, all starting at once on folders nobody
      // has read (a worker started late would find them all read).
      std::mt19937 order(static_cast<unsigned>(t));
      std::vector<int> all(kFolders * (kFiles + 2));
      for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
      std::shuffle(all.begin(), all.end(), order);
      start.arrive_and_wait();
      for (int k : all) {
        const int f = k % kFolders, i = k / kFolders;
        const std::string below = "F" + std::to_string(f) + "/Sub/t" + std::to_string(i);
        const OriginalLookup found = sources->find(i == kFiles + 1 && f == 0 ? "f0/sub/PACKED" : below, kM8First);
        const bool there = i < kFiles || (i == kFiles + 1 && f == 0);
        if (found.status != (there ? OriginalLookup::Status::kFound : OriginalLookup::Status::kNotFound)) {
          wrong[t].push_back(below);
        } else if (there) {
          const std::string expected = i < kFiles ? std::to_string(f * 100 + i) : "packed";
          if (contents(found.place) != expected) wrong[t].push_back(below + " holds another's bytes");
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (const auto& w : wrong) EXPECT_EQ(w, std::vector<std::string>{});
}

// What cannot be searched is said, with what it is: a value that names
// nothing stops the run, a pattern that matches nothing is only said.
TEST_F(OriginalsTest, SourcesThatCannotBeUsedAreSaidAndLeftOut) {
  make("x.txt", "hello");
  make("bad.pak", "PACK\xff\xff\xff\x7f");
  make("good/t.m8", "ok");
  make("loose/readme.pak", "no archive");  // a pattern passes over it
  using Kind = SourceProblem::Kind;
  struct Case {
    std::string source;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"", Kind::kNoValue, "-T names no folder or archive"},
      {dir_ + "missing", Kind::kNamesNothing, "no folder or archive " + dir_ + "missing"},
      {dir_ + "x.txt", Kind::kNamesNothing, "could not read " + dir_ + "x.txt: it is neither a folder nor a PACK archive"},
      {dir_ + "bad.pak", Kind::kUnreadable, "could not read " + dir_ + "bad.pak: its header lies outside the file"},
      {dir_ + "none*", Kind::kMatchesNothing, "no folder or archive matches " + dir_ + "none*"},
      {dir_ + "nowhere/*.pak", Kind::kMatchesNothing, "no folder or archive matches " + dir_ + "nowhere/*.pak"},
      {dir_ + "loose/*.pak", Kind::kMatchesNothing, "no folder or archive matches " + dir_ + "loose/*.pak"},
      {dir_ + "b*.pak", Kind::kUnreadable, "could not read " + dir_ + "bad.pak: its header lies outside the file"},
  };
  std::vector<std::string> specs;
  for (const Case& c : cases) specs.push_back(c.source);
  specs.push_back(dir_ + "good");
  auto sources = OriginalSources::open(specs);
  ASSERT_EQ(sources->problems().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].source);
    const SourceProblem& p = sources->problems()[i];
    EXPECT_EQ(p.source, cases[i].source);
    EXPECT_EQ(p.kind, cases[i].kind);
    EXPECT_EQ(p.text, cases[i].text);
  }
  EXPECT_EQ(sources->count(), 1u);
  EXPECT_EQ(sources->find("t", kM8First).status, OriginalLookup::Status::kFound);
}

}  // namespace
}  // namespace m8
