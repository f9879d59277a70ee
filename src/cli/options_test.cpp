/*
 * Checks how command-line text becomes settings, first with ParseOptions on a bare options text,
 * then with SplitCommandLine on whole argument lists. Many tests run over a table of cases, where
 * a field left out stands for its default, so a changed default shows up in many rows at once. The
 * options texts that are not empty begin with a blank because SplitCommandLine puts one before
 * each option argument it joins. The tests share only Expect and expectFields and keep no state
 * between them, so their order does not matter.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

// The fields an options text sets, for a table of cases.
struct Expect {
  // The defaults here must equal what an empty options text gives, which the first row of the
  // table below checks. Rows name fields with designated initializers, which C++ wants in the
  // order of declaration, so moving a field breaks rows that set several.
  int outputFormat = 0;
  int pictureRatio = 0;
  int infoLevel = 1;
  bool logEnabled = false;
  bool scrollWindow = true;
  int paletteConvert = 0;
  bool screenOutput = false;
  // Ends in "/" whenever a value was given, as the parser adds one where it is missing; an empty
  // value stays empty.
  std::string alternatePath{};
  std::string nextAnimName{};
};

// EXPECT rather than ASSERT lets one bad case report every differing field and the table go on.
// `what` is needed because a failure is reported at a line in here, which does not tell the row.
// Settings outside Expect, such as jobs or mipKind, are not compared.
void expectFields(const OptionSet& o, const Expect& e, const std::string& what) {
  EXPECT_EQ(o.outputFormat, e.outputFormat) << what;
  EXPECT_EQ(o.pictureRatio, e.pictureRatio) << what;
  EXPECT_EQ(o.infoLevel, e.infoLevel) << what;
  EXPECT_EQ(o.logEnabled, e.logEnabled) << what;
  EXPECT_EQ(o.scrollWindow, e.scrollWindow) << what;
  EXPECT_EQ(o.paletteConvert, e.paletteConvert) << what;
  EXPECT_EQ(o.screenOutput, e.screenOutput) << what;
  EXPECT_EQ(o.alternatePath, e.alternatePath) << what;
  EXPECT_EQ(o.nextAnimName, e.nextAnimName) << what;
}

// Codes are looked for in a fixed order and a later hit overwrites an earlier one: " -I2 -I0"
// gives 2 because -I2 is tried last. The values of -N and -A end at the next blank, so " -N -F1"
// has an empty value and -F1 still counts.
TEST(ParseOptions, FixedOrderSubstringMatching) {
  struct Case {
    const char* text;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" -F1", {.outputFormat = 1}},
      {" -F3 -F1", {.outputFormat = 3}},  // the later test wins, not the later option
      {" -F1 -F3", {.outputFormat = 3}},
      {" -F4", {.outputFormat = 4, .screenOutput = true}},
      {" -F4 -F2", {.outputFormat = 4, .screenOutput = true}},
      {" -F5", {.outputFormat = 5}},
      {" -F5 -F3", {.outputFormat = 5}},  // PNG comes after -F4 in the order
      {" -F6", {.outputFormat = 6}},
      {" -F7 -F6", {.outputFormat = 7}},  // the listing comes after the sheets
      {" -NF-F6", {.alternatePath = "f-f6/"}},  // never found inside a value
      {" -F2 -F0", {.outputFormat = 2}},
      {" -F9", {}},
      {" -P1", {}},  // there is no Quake 1 conversion
      {" -P2", {.paletteConvert = 2}},
      {" -P2 -P0", {.paletteConvert = 2}},
      {" -I0", {.infoLevel = 0}},
      {" -I2 -I0", {.infoLevel = 2}},
      {" -I1", {}},
      {" -L", {.logEnabled = true}},
      {" -X", {.scrollWindow = false}},
      {" -F1 -I2 -L -X -P2 -R3",
       {.outputFormat = 1, .pictureRatio = 2, .infoLevel = 2, .logEnabled = true,
        .scrollWindow = false, .paletteConvert = 2}},
      {" -NTEXTURES/MONSTER -F1", {.outputFormat = 1, .alternatePath = "textures/monster/"}},
      {" -F1 -NPATH", {.outputFormat = 1, .alternatePath = "path/"}},
      {" -NPATH/ -F1", {.outputFormat = 1, .alternatePath = "path/"}},
      {" -N -F1", {.outputFormat = 1}},  // a blank: no value
      {" -N", {}},
      // -A names a texture: as typed, in lower case, no "/" added.
      {" -AFIRE/FLAME2", {.nextAnimName = "fire/flame2"}},
      {" -AFIRE2/", {.nextAnimName = "fire2/"}},
      {" -A -F1", {.outputFormat = 1}},
      // The value is searched for the first options as well.
      {" -NSKIN-X", {.scrollWindow = false, .alternatePath = "skin-x/"}},
      {" -ALEVEL-L", {.logEnabled = true, .nextAnimName = "level-l"}},
      {" -NA/B -AC", {.alternatePath = "a/b/", .nextAnimName = "c"}},
      // Only the first "-N" counts.
      {" -NONE -NTWO", {.alternatePath = "one/"}},
  };
  for (const Case& c : cases) expectFields(ParseOptions(c.text), c.expect, c.text);
}

TEST(ParseOptions, RatioOptionsInRisingOrder) {
  for (int r = 1; r <= 17; ++r) {
    // The option counts from 1 and the field from 0, so -R5 is stored as 4.
    const std::string text = " -R" + std::to_string(r);
    // -R10 to -R16 hold -R1 and then meet their own test; -R17 only holds -R1.
    EXPECT_EQ(ParseOptions(text).pictureRatio, r <= 16 ? r - 1 : 0) << text;
  }
  // The test for -R1 matches first and stores 0, then the one for -R12 stores 11. Trying the codes
  // in falling order would leave 0.
  EXPECT_EQ(ParseOptions(" -R12").pictureRatio, 11);
  EXPECT_EQ(ParseOptions(" -R3 -R2").pictureRatio, 2);
  // No code -R0 is searched for, so this 0 is the default; it cannot be told from the 0 that -R1
  // stores.
  EXPECT_EQ(ParseOptions(" -R0").pictureRatio, 0);
}

TEST(ParseOptions, JobsNumbersAreReadWhole) {
  struct Case {
    const char* text;
    // A refused number leaves this at 0 too, since the setter returns before it touches the field.
    // The refusal itself shows only in unknownOption, tested further down.
    int jobs;
  };
  const Case cases[] = {
      {"", 0},           // not given: one per processor
      {" -J1", 1},
      {" -J8", 8},
      {" -j16", 16},
      {" -J64", 64},
      {" -J65", 0},      // out of range: refused, not read as -J6
      {" -J100", 0},
      {" -J0", 0},
      {" -J4 -J2", 4},   // the highest number found wins
      {" -J", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOptions(c.text).jobs, c.jobs) << c.text;
}

// Added options are searched in a copy of the text where the values of -N and -A are overwritten
// character by character. In " -NA-S -AB-J4" both "A-S" and "B-J4" vanish, so neither -S nor -J4
// is seen. The copy keeps its length, so places found in it still fit the full text.
TEST(ParseOptions, AddedOptionsAreNeverFoundInsideAValue) {
  struct Case {
    const char* text;
    bool recurse;
    int jobs;
    // 8 is the default. In " -M32 -M8" the first number moves it to 32, and the second, earlier in
    // the table of kinds, cannot move it back.
    int mipKind;
    int outputFormat;
    bool filtered = false;
  };
  const Case cases[] = {
      {" -NMODELS/ICE-SPIDER", false, 0, 8, 0},
      {" -NA-S -AB-J4", false, 0, 8, 0},
      {" -NX-O", false, 0, 8, 0},
      {" -ANEXT-M32", false, 0, 8, 0},
      {" -NX-F5", false, 0, 8, 0},
      {" -NX-F1", false, 0, 8, 1},  // a first option: found in the value, as always
      {" -NX -S -J4 -M32 -F5", true, 4, 32, 5},
      {" -X-S", true, 0, 8, 0},
      {" -M32 -M8", false, 0, 32, 0},  // the later kind of the table wins
      {" -NWALLS/OLD-QUAKE -AQ-Q", false, 0, 8, 0, false},
      {" -NX -Q", false, 0, 8, 0, true},
      {" -q", false, 0, 8, 0, true},
  };
  for (const Case& c : cases) {
    const OptionSet o = ParseOptions(c.text);
    EXPECT_EQ(o.recurse, c.recurse) << c.text;
    EXPECT_EQ(o.jobs, c.jobs) << c.text;
    EXPECT_EQ(o.mipKind, c.mipKind) << c.text;
    EXPECT_EQ(o.outputFormat, c.outputFormat) << c.text;
    EXPECT_EQ(o.filteredRatios, c.filtered) << c.text;
  }
}

TEST(ParseOptions, UpperCasesTheTextItIsGiven) {
  const OptionSet o = ParseOptions(" -f2 -ntEx/Sub -r5");
  EXPECT_EQ(o.optionsText, " -F2 -NTEX/SUB -R5");
  EXPECT_EQ(o.outputFormat, 2);
  // The value is cut from the text already in capitals and then put in lower case, so the case
  // typed is lost: "tEx/Sub" becomes "TEX/SUB", then "tex/sub/".
  EXPECT_EQ(o.alternatePath, "tex/sub/");
  EXPECT_EQ(o.pictureRatio, 4);
}

TEST(SplitCommandLine, OptionsAndFileSpecifications) {
  const CommandLine line = SplitCommandLine({"-f1", "My Brick.M8", "-l", "other/B?B.m8"});
  EXPECT_EQ(line.what, Invocation::kRun);
  // Each option argument adds a blank and its capitals; the blank keeps the value of -N or -A from
  // running into the next argument.
  EXPECT_EQ(line.options.optionsText, " -F1 -L");
  EXPECT_EQ(line.options.fileSpecs, (std::vector<std::string>{"My Brick.M8", "other/B?B.m8"}));
  // fileSpec repeats the last entry of fileSpecs.
  EXPECT_EQ(line.options.fileSpec, "other/B?B.m8");
  EXPECT_EQ(line.options.outputFormat, 1);
  EXPECT_TRUE(line.options.logEnabled);
}

TEST(SplitCommandLine, OnlyASpecificationLeavesTheDefaults) {
  const CommandLine line = SplitCommandLine({"brick.m8"});
  EXPECT_EQ(line.what, Invocation::kRun);
  EXPECT_EQ(line.options.optionsText, "");
  EXPECT_EQ(line.options.fileSpec, "brick.m8");
  expectFields(line.options, {}, "brick.m8");
}

TEST(SplitCommandLine, LowerCaseWorksLikeUpperCase) {
  const CommandLine lower =
      SplitCommandLine({"-f2", "-r3", "-ntex", "-aNext", "-i0", "-l", "-x", "-p2", "a.m8"});
  const CommandLine upper =
      SplitCommandLine({"-F2", "-R3", "-NTEX", "-ANEXT", "-I0", "-L", "-X", "-P2", "a.m8"});
  const Expect e = {.outputFormat = 2, .pictureRatio = 2, .infoLevel = 0, .logEnabled = true,
                    .scrollWindow = false, .paletteConvert = 2, .alternatePath = "tex/",
                    .nextAnimName = "next"};
  expectFields(lower.options, e, "lower");
  expectFields(upper.options, e, "upper");
  EXPECT_EQ(lower.options.optionsText, upper.options.optionsText);
}

// An argument that does not begin with "-" never enters the options text, so the "-l" in
// "sky-l.m8" cannot turn the log on.
TEST(SplitCommandLine, FileNamesNeverSetOptions) {
  // Names that hold option texts, and many names as a shell expands them.
  const CommandLine line = SplitCommandLine({"-F1", "sky-l.m8", "lava-x-f3.m8", "a-r5.m8"});
  EXPECT_EQ(line.options.fileSpecs.size(), 3u);
  expectFields(line.options, {.outputFormat = 1}, "names");
}

TEST(SplitCommandLine, DoubleDashEndsTheOptions) {
  const CommandLine line = SplitCommandLine({"-F1", "--", "-L.m8", "-h"});
  EXPECT_EQ(line.what, Invocation::kRun);
  // After "--" even "-h" is a name and asks for no help; the "--" itself is dropped from both
  // lists.
  EXPECT_EQ(line.options.fileSpecs, (std::vector<std::string>{"-L.m8", "-h"}));
  EXPECT_EQ(line.options.optionsText, " -F1");
  EXPECT_FALSE(line.options.logEnabled);
}

// Help and version return from the middle of the sorting, so whichever comes first decides and
// later arguments are not looked at. The usage screen is chosen only after the loop, when nothing
// but blanks and "--" was met.
TEST(SplitCommandLine, UsageAndVersion) {
  struct Case {
    std::vector<std::string> args;
    Invocation what;
  };
  const std::vector<Case> cases = {
      {{}, Invocation::kUsage},
      {{""}, Invocation::kUsage},
      {{" ", "   "}, Invocation::kUsage},
      {{"--"}, Invocation::kUsage},
      {{"--help"}, Invocation::kHelp},
      {{"-h"}, Invocation::kHelp},
      {{"-H"}, Invocation::kHelp},
      {{"-?"}, Invocation::kHelp},
      {{"-F1", "a.m8", "--help"}, Invocation::kHelp},
      {{"--version"}, Invocation::kVersion},
      {{"-L", "--version", "a.m8"}, Invocation::kVersion},
      {{"-L"}, Invocation::kRun},  // options without a file: the run finds no file
      {{" ", "a.m8"}, Invocation::kRun},
  };
  for (const Case& c : cases) {
    std::string what;
    // The brackets make empty and blank arguments visible in a failure message.
    for (const std::string& a : c.args) what += "[" + a + "]";
    EXPECT_EQ(SplitCommandLine(c.args).what, c.what) << what;
  }
}

// The switch is tested before the check for a leading "-", as "/?" would otherwise be sorted as a
// file name.
TEST(SplitCommandLine, SlashQuestionMarkAsksForHelpOnWindows) {
#ifdef _WIN32
  EXPECT_EQ(SplitCommandLine({"/?"}).what, Invocation::kHelp);
  EXPECT_EQ(SplitCommandLine({"-F1", "*.m8", "/?"}).what, Invocation::kHelp);
  const CommandLine named = SplitCommandLine({"--", "/?"});  // after "--" it is a name
  EXPECT_EQ(named.what, Invocation::kRun);
  EXPECT_EQ(named.options.fileSpecs, (std::vector<std::string>{"/?"}));
#else
  const CommandLine line = SplitCommandLine({"/?"});  // a path of one character
  EXPECT_EQ(line.what, Invocation::kRun);
  EXPECT_EQ(line.options.fileSpecs, (std::vector<std::string>{"/?"}));
#endif
  EXPECT_EQ(SplitCommandLine({"/help"}).what, Invocation::kRun);
}

TEST(SplitCommandLine, OutputFolderAndSubfolders) {
  const CommandLine line = SplitCommandLine({"-s", "-OMy Out-F1 -L", "a.m8"});
  EXPECT_TRUE(line.options.recurse);
  // -O takes its whole argument and is set after the options text is parsed, so the "-F1" and "-L"
  // in the folder's name stay part of the name.
  EXPECT_EQ(line.options.outputFolder, "My Out-F1 -L");  // as typed, never searched for options
  EXPECT_TRUE(line.options.outputFolderGiven);
  EXPECT_FALSE(line.options.logEnabled);
  EXPECT_EQ(line.options.outputFormat, 0);
  EXPECT_EQ(line.options.optionsText.find("-O"), std::string::npos);
  const CommandLine bare = SplitCommandLine({"-o", "a.m8"});
  // outputFolderGiven is what tells a bare -O from no -O at all, as the folder is empty in both
  // cases.
  EXPECT_TRUE(bare.options.outputFolderGiven);
  EXPECT_EQ(bare.options.outputFolder, "");
  EXPECT_FALSE(SplitCommandLine({"a.m8"}).options.recurse);
  EXPECT_EQ(SplitCommandLine({"--", "-Ox", "a.m8"}).options.fileSpecs,
            (std::vector<std::string>{"-Ox", "a.m8"}));
}

// An argument passes when a known code was found within its stretch of the options text and no
// number there was refused. "-R17" passes because it holds -R1, while "--output=png" fails because
// -O counts only at the start of an argument.
TEST(SplitCommandLine, ArgumentsThatHoldNoOptionAreUnknown) {
  struct Case {
    std::vector<std::string> args;
    std::string unknown;
  };
  const std::vector<Case> cases = {
      {{"-f9", "a.m8"}, "-f9"},
      {{"--output=png", "a.m8"}, "--output=png"},
      {{"-F1", "-J100", "a.m8"}, "-J100"},
      {{"-J0", "a.m8"}, "-J0"},
      {{"-J65", "a.m8"}, "-J65"},
      {{"-X-J65", "a.m8"}, "-X-J65"},  // a refused number refuses its argument
      {{"-J", "a.m8"}, "-J"},
      {{"-M16", "a.m8"}, "-M16"},
      {{"-R0", "a.m8"}, "-R0"},
      {{"-I3", "-f9", "a.m8"}, "-I3"},  // the first one
      {{"-Z", "a.m8"}, "-Z"},
      // Known, or accepted without setting anything.
      {{"-I1", "-P1", "-i1", "a.m8"}, ""},
      {{"-F1", "-R17", "-X9", "-J64", "-M32", "-S", "-NA-B", "-A", "-Ox", "a.m8"}, ""},
      {{"-NFOO-Z", "a.m8"}, ""},  // the value is no option of its own
      {{"--", "-f9"}, ""},
      {{"a.m8"}, ""},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += "[" + a + "]";
    EXPECT_EQ(SplitCommandLine(c.args).unknownOption, c.unknown) << what;
  }
  // Help returns before unknown options are looked for, so a mistyped option does not keep the
  // user from it.
  EXPECT_EQ(SplitCommandLine({"-f9", "--help"}).what, Invocation::kHelp);
}

TEST(SplitCommandLine, BlankArgumentsAreSkippedAndNamesKeepTheirBlanks) {
  const CommandLine line = SplitCommandLine({" ", " lead.m8", "trail.m8 ", ""});
  // Only arguments made of blanks alone are dropped. One that begins with a blank is a name
  // whatever follows, since the first character is what marks an option.
  EXPECT_EQ(line.options.fileSpecs, (std::vector<std::string>{" lead.m8", "trail.m8 "}));
  EXPECT_TRUE(SplitCommandLine({"-L"}).options.fileSpecs.empty());
  // With no names, fileSpec keeps its empty default; taking the last element of an empty list
  // would be undefined.
  EXPECT_EQ(SplitCommandLine({"-L"}).options.fileSpec, "");
}

}  // namespace
}  // namespace m8

namespace m8 {
namespace {

TEST(SplitCommandLine, OriginalSourcesAreTakenAsTypedInOrder) {
  const CommandLine line =
      SplitCommandLine({"-Tbase", "-N-Tx", "-tGame Dir/*.pak -S-L", "-O-Tout", "-M32", "a.png"});
  EXPECT_EQ(line.options.originalSources, (std::vector<std::string>{"base", "Game Dir/*.pak -S-L"}));
  EXPECT_FALSE(line.options.recurse) << "never searched for options";
  EXPECT_FALSE(line.options.logEnabled);
  EXPECT_EQ(line.options.outputFolder, "-Tout");
  // The options text is " -N-TX -M32", with "-N-T" at 1 and the first "-T" at 3. Had "-Tbase" been
  // added to the text, the first "-T" would stand before the -N.
  EXPECT_EQ(line.options.optionsText.find("-T"), line.options.optionsText.find("-N-T") + 2)
      << "-T inside -N's value is no source";
  EXPECT_TRUE(line.options.mipKindTyped);
  EXPECT_EQ(line.options.mipKind, 32);
  EXPECT_FALSE(SplitCommandLine({"a.png"}).options.mipKindTyped);
  // -M8 names the default kind, so only mipKindTyped shows that it was asked for.
  EXPECT_TRUE(SplitCommandLine({"-M8", "a.png"}).options.mipKindTyped);
  EXPECT_EQ(SplitCommandLine({"--", "-Tx", "a.png"}).options.originalSources, std::vector<std::string>{});
}

}  // namespace
}  // namespace m8
