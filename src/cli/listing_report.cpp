/*
 * Tells the user and the log how the listing of input files went. CollectInputNames makes the list
 * and hands it to ReportInputs, which opens the log if wanted, writes the count and passes the
 * problems one by one to reportProblem. That picks caption and wording by kind: specifications go
 * through specificationError, unreadable or refused items through errorCaption and a shared
 * ending. problemName and problemReason give the same facts as plain strings. Subjects pass
 * through displayName on their way to the console, while the log and those strings get them
 * unchanged.
 */
#include "cli/listing_report.h"

#include <string>

#include "base/ascii.h"

namespace m8 {
namespace {

// The caller picks the dots so that caption and dots fill 25 columns and the status words line up:
// Reading folder is 14 wide and takes 11 dots, Reading archive is 15 and takes 10. The caption
// must not be empty, as substr(1) would throw.
void errorCaption(Console& console, std::string_view caption, std::string_view dots) {
  writeRuns(console, {{kDarkGrey, "├─ "}, {kWhite, caption.substr(0, 1)}, {kLightGrey, caption.substr(1)},
                      {kDarkGrey, dots}, {kLightRed, "Error"}});
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
}

}  // namespace

// Starts with a blank and stops before the pattern, so callers put the subject in front and the
// reason behind. Kinds other than kNamesArchive get the folder wording, so it suits just the two
// kinds that name a whole folder or archive.
std::string namesFolderText(const InputProblem& p) {
  return p.kind == InputProblem::Kind::kNamesArchive ? " is an archive: name its files, as in "
                                                     : " is a folder: name its files, as in ";
}

namespace {

// The error of a file specification: lead, the specification as shown, and tail.
void specificationError(Console& console, const char* lead, const std::string& spec, const std::string& tail) {
  writeRuns(console, {{kDarkGrey, "├─ "}, {kWhite, "F"}, {kLightGrey, "ile "}, {kWhite, "s"},
                      {kLightGrey, "pecification"}, {kDarkGrey, "....... "}, {kLightRed, "Error"}});
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
  writeRuns(console, {{kDarkGrey, "│"}, {kCyan, lead}});
  // The specification is made fit for display here, but the tail is written as given, so a caller
  // passes names in the tail through displayName itself.
  console.write(displayName(spec));
  console.write(tail);
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
}

// Cases that return have written their whole report; cases that break have written a caption and
// left their sentence in line for the shared ending. A new kind without a case would print two
// bare bars and log nothing.
void reportProblem(Console& console, Log& log, const InputProblem& p) {
  std::string line;
  switch (p.kind) {
    case InputProblem::Kind::kUnmatched:
      specificationError(console, " No file matches ", p.subject, ".");
      log.LogLine("   No file matches " + p.subject);
      return;
    case InputProblem::Kind::kNamesFolder:
    case InputProblem::Kind::kNamesArchive:
      // For these two kinds the reason holds the example pattern, not a cause, so it is shown as a
      // name.
      specificationError(console, " ", p.subject, namesFolderText(p) + displayName(p.reason) + ".");
      log.LogLine("   " + p.subject + namesFolderText(p) + p.reason);
      return;
    case InputProblem::Kind::kUnreadSpec:
      specificationError(console, " Could not read all of the folder of ", p.subject, ": " + p.reason + ".");
      log.LogLine("   Could not read all of the folder of " + p.subject + " (" + p.reason + ")");
      return;
    case InputProblem::Kind::kFolder:
      errorCaption(console, "Reading folder", "........... ");
      line = " Could not read folder " + displayName(p.subject) + ": " + p.reason + ".";
      log.LogLine("   Could not read folder " + p.subject + " (" + p.reason + ")");
      break;
    case InputProblem::Kind::kArchive:
      errorCaption(console, "Reading archive", ".......... ");
      line = " Could not read archive " + displayName(p.subject) + ": " + p.reason + ".";
      log.LogLine("   Could not read archive " + p.subject + " (" + p.reason + ")");
      break;
    case InputProblem::Kind::kOutputFolder:
      // Not an error: the outputs of this run are not read as its inputs.
      writeRuns(console, {{kDarkGrey, "├─ "}, {kWhite, "L"}, {kLightGrey, "eaving "}, {kWhite, "o"},
                          {kLightGrey, "ut"}, {kDarkGrey, ".............. "}, {kYellow, displayName(p.subject)},
                          {kDarkGrey, " ("}, {kCyan, "output folder"}, {kDarkGrey, ")"}});
      console.newline();
      log.LogLine("   Leaving out " + p.subject + " (output folder)");
      return;
    case InputProblem::Kind::kEntry:
      errorCaption(console, "Reading archive", ".......... ");
      // An entry needs two names: its own is in subject and its archive's path in archive, whereas
      // kArchive keeps the path in subject.
      line = " Entry " + displayName(p.subject) + " of " + displayName(p.archive) + " is refused: " +
             p.reason + ".";
      log.LogLine("   Refused entry " + p.subject + " of " + p.archive + " (" + p.reason + ")");
      break;
    case InputProblem::Kind::kFileName:
    case InputProblem::Kind::kFolderName: {
      const bool file = p.kind == InputProblem::Kind::kFileName;
      errorCaption(console, "Reading folder", "........... ");
      line = std::string(file ? " File " : " Folder ") + displayName(p.subject) + " is refused: " + p.reason + ".";
      log.LogLine(std::string(file ? "   Refused file " : "   Refused folder ") + p.subject + " (" + p.reason + ")");
      break;
    }
  }
  console.write(kDarkGrey, "│");
  console.write(kCyan, line);
  console.newline();
  console.write(kDarkGrey, "│");
  console.newline();
}

}  // namespace

void ReportInputs(const OptionSet& options, const FileList& list, Console& console, Log& log) {
  if (options.logEnabled) {
    std::string reason;
    // A log that cannot be opened does not stop the report; the LogLine calls below are made
    // either way.
    if (!log.open(kLogFileName, &reason)) showLogFailure(console, reason);
  }

  console.newline();
  writeRuns(console, {{kDarkGrey, "┌─ "}, {kWhite, "R"}, {kLightGrey, "eading "}, {kWhite, "f"},
                      {kLightGrey, "ile "}, {kWhite, "d"}, {kLightGrey, "irectory"},
                      {kDarkGrey, "... "}});
  log.LogLine("Reading file directory");

  const size_t count = list.entries.size();
  // Ok and the count are written even when problems follow, since those are reported one by one
  // below.
  writeRuns(console, {{kLightGreen, "Ok "}, {kDarkGrey, "("}});
  console.write(kLightCyan, std::to_string(count));
  console.write(kCyan, " file");
  // 0 and 2 take the plural, 1 does not.
  if (count != 1) console.write(kCyan, "s");
  console.write(kDarkGrey, ")");
  console.newline();
  log.LogLine("   " + std::to_string(count) + " file(s) found");

  for (const InputProblem& p : list.problems) reportProblem(console, log, p);

  // Asked once after the last line, so a notice about the log cannot land between the problems.
  const std::string failure = log.takeFailure();
  if (!failure.empty()) showLogFailure(console, failure);
}

// The same entry name can occur in two archives, so the archive's path goes in front: x.pak and
// b.m8 give x.pak/b.m8.
std::string problemName(const InputProblem& p) {
  return p.kind == InputProblem::Kind::kEntry ? p.archive + "/" + p.subject : p.subject;
}

// Gives one full sentence for a kind, with the reason as its cause or, for the two kNames kinds,
// as the example pattern. An empty result marks a problem that is not a failure.
std::string problemReason(const InputProblem& p) {
  switch (p.kind) {
    case InputProblem::Kind::kUnmatched:
      return "No file matches.";
    case InputProblem::Kind::kNamesFolder:
      return "It is a folder: name its files, as in " + p.reason + ".";
    case InputProblem::Kind::kNamesArchive:
      return "It is an archive: name its files, as in " + p.reason + ".";
    case InputProblem::Kind::kUnreadSpec:
      return "Could not read all of its folder: " + p.reason + ".";
    case InputProblem::Kind::kFolder:
      return "Could not read the folder: " + p.reason + ".";
    case InputProblem::Kind::kArchive:
      return "Could not read the archive: " + p.reason + ".";
    case InputProblem::Kind::kEntry:
      return "The entry is refused: " + p.reason + ".";
    case InputProblem::Kind::kFileName:
    case InputProblem::Kind::kFolderName:
      return "The name is refused: " + p.reason + ".";
    case InputProblem::Kind::kOutputFolder:
      return {};  // left out on purpose, not an error
  }
  return {};
}

// A caller that must check the list before anything is reported makes the two calls itself, as run
// in main.cpp does.
FileList CollectInputNames(const OptionSet& options, Console& console, Log& log) {
  FileList list = ListInputs(options);
  ReportInputs(options, list, console, log);
  return list;
}

}  // namespace m8
