#include "files/originals.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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
  return std::string(b.begin(), b.end());
}

class OriginalsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = folder_.generic_string() + "/"; }
  void make(const std::string& name, const std::string& data) {
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << data;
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
    std::vector<std::string> problems;
    auto sources = OriginalSources::open(specs, &problems);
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

TEST_F(OriginalsTest, NamesDifferingOnlyInCaseAreAnErrorNamingBoth) {
  make("a.pak", pak({{"tex/Wall.m8", "1"}, {"tex/wall.m8", "2"}, {"tex/same.m8", "first"},
                     {"tex/same.m8", "second"}}));
  auto sources = open({dir_ + "a.pak"});
  OriginalLookup found = sources->find("tex/wall", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kAmbiguous);
  EXPECT_EQ(found.error, dir_ + "a.pak/tex/Wall.m8 and " + dir_ + "a.pak/tex/wall.m8 differ only in letter case");
  // One name twice: the first entry, as the game reads it.
  found = sources->find("tex/same", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kFound);
  EXPECT_EQ(contents(found.place), "first");

  if (!namesAreCaseSensitive()) return;  // a folder cannot hold two such names here
  make("loose/Tex/a.m8", "1");
  make("loose/tex/b.m8", "2");
  make("loose/tex/c.m8", "3");
  make("loose/tex/C.M8", "4");
  sources = open({dir_ + "loose"});
  EXPECT_EQ(sources->find("TEX/a", kM8First).status, OriginalLookup::Status::kAmbiguous)
      << "the folders Tex and tex are two candidates";
  found = sources->find("tex/c", kM8First);
  ASSERT_EQ(found.status, OriginalLookup::Status::kAmbiguous);
  EXPECT_NE(found.error.find("differ only in letter case"), std::string::npos);
}

TEST_F(OriginalsTest, SourcesThatCannotBeUsedAreSaidAndLeftOut) {
  make("x.txt", "hello");
  make("bad.pak", "PACK\xff\xff\xff\x7f");
  make("good/t.m8", "ok");
  auto sources = open({dir_ + "missing", dir_ + "x.txt", dir_ + "bad.pak", dir_ + "none*", dir_ + "good"},
                      {"no folder or archive " + dir_ + "missing",
                       "could not read " + dir_ + "x.txt: it is neither a folder nor a PACK archive",
                       "could not read " + dir_ + "bad.pak: its header lies outside the file",
                       "no folder or archive matches " + dir_ + "none*"});
  EXPECT_EQ(sources->find("t", kM8First).status, OriginalLookup::Status::kFound);
}

}  // namespace
}  // namespace m8
