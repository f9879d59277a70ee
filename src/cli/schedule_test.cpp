/*
 * Checks the planning rules of a batch against tables of cases: which earlier file each one waits
 * for, what name a path comes down to and how many conversions run together. No pool is started. A
 * mismatch prints the row's label or input, and the remaining rows are still checked.
 */
#include "cli/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ordered_pool.h"

namespace m8 {
namespace {

constexpr size_t kNone = OrderedWork::kNone;

// Cuts after the last slash, which stays with the first part: "sub/a.tga" gives "sub/" and
// "a.tga". Without a slash the first part is empty.
std::vector<InputEntry> entriesOf(const std::vector<std::string>& paths) {
  std::vector<InputEntry> entries;
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1;
    entries.push_back({p.substr(0, cut), p.substr(cut)});
  }
  return entries;
}

TEST(Schedule, EachFileWaitsForTheLastEarlierOneOfItsName) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<size_t> after;
  };
  // In the second row, entries 0, 2, 3 and 5 all come down to "a". Each waits for the nearest one
  // before it, so entry 5 expects 3, not 0.
  const std::vector<Case> cases = {
      {"no two alike", {"a.pcx", "b.pcx", "c.bmp"}, {kNone, kNone, kNone}},
      {"four of one name among others",
       {"a.pcx", "b.pcx", "A.BMP", "sub/a.tga", "c.pcx", "a.wal"},
       {kNone, kNone, 0, 2, kNone, 3}},
      {"two names taking turns",
       {"x.m8", "y.m8", "x.m8", "y.m8", "x.m8", "y.m8"},
       {kNone, kNone, 0, 1, 2, 3}},
      {"only the last extension goes", {"a.b.pcx", "a.pcx", "a.b.bmp"}, {kNone, kNone, 0}},
      {"a folder's name is not the file's", {"a/b.m8", "b/a.m8", "a.m8"}, {kNone, kNone, 1}},
      {"an archive's entry counts by its own name", {"base.pak/tex/a.m8", "a.pcx"}, {kNone, 0}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listOrderDependencies(entriesOf(c.paths)), c.after) << c.what;
  }
}

TEST(Schedule, TouchedNameIsTheBareNameWithoutExtensionInLowerCase) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"castle/Wall01.M8", "wall01"}, {"x.tar.m8", "x.tar"}, {"README", "readme"},
                        {"a/b/C.pcx", "c"}};
  for (const Case& c : cases) EXPECT_EQ(touchedName(entriesOf({c.path})[0]), c.name) << c.path;
}

TEST(Schedule, ConversionsAtOnce) {
  struct Case {
    int jobs;
    bool screen;
    size_t files;
    int expected;
  };
  const Case cases[] = {
      {8, false, 3, 3},    // never more workers than files
      {8, false, 0, 1},    // an empty list still has one
      {2, false, 10, 2},   // -J as given
      {1, false, 10, 1},
      {8, true, 10, 1},    // the screen preview shows one picture at a time
  };
  for (const Case& c : cases) {
    OptionSet options;
    options.jobs = c.jobs;
    options.screenOutput = c.screen;
    EXPECT_EQ(conversionsAtOnce(options, c.files), c.expected) << c.jobs << " " << c.files;
  }
  OptionSet byProcessors;  // no -J: one per processor, at most 64
  // 1000 files exceed the cap of 64, so the file count cannot be what limits the result. Only a
  // range is checked, since the number depends on the machine.
  const int n = conversionsAtOnce(byProcessors, 1000);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 64);
}

}  // namespace
}  // namespace m8
