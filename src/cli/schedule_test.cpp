/*
 * Checks the scheduling rules against small hand-written lists, without starting a thread or
 * converting a file. The dependency test turns paths into output names through nameOutputs and
 * passes these to listOrderDependencies, so a change in the naming rules can shift its expected
 * results too. The other test sets the options directly and compares the number of conversions.
 */
#include "cli/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ordered_pool.h"
#include "pipeline/outputs.h"

namespace m8 {
namespace {

constexpr size_t kNone = OrderedWork::kNone;

// The names of a run whose inputs are `paths`, each listed below its own folder.
std::vector<OutputName> namesOf(const std::vector<std::string>& paths, bool toTexture, const char* outputFolder) {
  std::vector<NamingInput> inputs;
  for (const std::string& p : paths) {
    // The listed name starts after the first slash: a/t/!skin.m8 is listed as t/!skin.m8, and a
    // path without a slash is kept whole.
    const size_t cut = p.find('/') == std::string::npos ? 0 : p.find('/') + 1;
    inputs.push_back({p, p.substr(cut)});
  }
  NamingRun run;
  run.toTexture = toTexture;
  if (!toTexture) run.pictureExtension = "PNG";
  return nameOutputs(inputs, run, RunOutputs(outputFolder));
}

TEST(Schedule, AFileWaitsOnlyForEarlierFilesOfItsOutputs) {
  struct Case {
    const char* what;
    bool toTexture;
    const char* outputFolder;
    std::vector<std::string> paths;
    std::vector<size_t> after;
  };
  // Each number in the last list is a position in the paths. In the second case the x.m8 files
  // stand at 0, 2 and 4: file 4 names 2 rather than 0, since 2 has itself waited for 0.
  const std::vector<Case> cases = {
      {"no two alike", false, "", {"a/a.m8", "a/b.m8", "a/c.m32"}, {kNone, kNone, kNone}},
      {"one output, letter case aside, in turn", false, "png",
       {"a/x.m8", "a/y.m8", "b/X.M8", "a/z.m8", "c/x.m8"}, {kNone, kNone, 0, kNone, 2}},
      {"one bare name in many folders: no waiting", false, "png",
       {"a/t/!skin.m8", "a/u/!skin.m8", "a/v/!skin.m8"}, {kNone, kNone, kNone}},
      {"two extensions are not one", false, "png", {"a/!skin.pcx.m8", "a/!skin.m8"}, {kNone, kNone}},
      {"a pair makes two pictures", false, "png", {"a/x.m8", "a/x.m32"}, {kNone, kNone}},
      {"a picture from an M32 and NAME.m32.png both make NAME.m32", true, "mod",
       {"up/x05.png", "up/x05.m32.png", "up/x06.png", "up/x06.m32.png"}, {kNone, 0, kNone, 2}},
      {"a picture of an M8 and NAME.m8.png", true, "mod", {"up/x.png", "up/x.m8.png"}, {kNone, 0}},
      {"an output that is another file's input", true, "", {"a/x.m8", "a/x.png", "a/x.m32.png"},
       {kNone, 0, 1}},
      {"a group waits in list order", true, "",
       {"a/x.png", "a/y.png", "a/x.m32.png", "a/x.m32.m8.png"}, {kNone, kNone, 0, 2}},
      {"none", false, "", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listOrderDependencies(namesOf(c.paths, c.toTexture, c.outputFolder)), c.after) << c.what;
  }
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
  // With 1000 files the cap by file count cannot bring the number down to 64, so the upper check
  // tests the processor limit itself.
  OptionSet byProcessors;  // no -J: one per processor, at most 64
  const int n = conversionsAtOnce(byProcessors, 1000);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 64);
}

}  // namespace
}  // namespace m8
