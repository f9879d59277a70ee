// m8tool: converts Heretic II MipMap (M8) textures to PCX, BMP, TGA, WAL and
// PNG pictures or shows them on screen, and pictures back to M8 files.
#include <string>
#include <vector>

#include "cli/archive_output.h"
#include "cli/banner.h"
#include "cli/batch.h"
#include "cli/dispatch.h"
#include "cli/enumeration.h"
#include "cli/listing_report.h"
#include "cli/manual.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "report/console.h"
#include "report/log.h"
#include "files/file_ops.h"
#include "files/originals.h"
#include "files/windows_names.h"
#include "formats/registry.h"
#include "platform/args.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/program_path.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace m8 {
namespace {

// On Windows, why a folder of the output folder's path cannot be made there
// under its name (a device's, one ending in a dot); "" when every one can.
std::string outputFolderFault(const std::string& folder) {
  if (!namesFollowWindowsRule()) return {};
  std::string_view rest = folder;
  if (rest.starts_with("\\\\?\\") || rest.starts_with("//?/")) rest.remove_prefix(4);  // \\?\C:\...
  size_t start = folder.size() - rest.size() + (rest.size() >= 2 && rest[1] == ':' ? 2 : 0);
  while (start < folder.size()) {
    size_t end = start;
    while (end < folder.size() && !isPathSeparator(folder[end])) ++end;
    const std::string element = folder.substr(start, end - start);
    if (!element.empty() && element != "." && element != "..") {
      if (std::string fault = windowsNameFault(element); !fault.empty()) return fault;
    }
    start = end + 1;
  }
  return {};
}

// Contact sheets (-F6) and the listing (-F7) are made of a run's MipMaps,
// into files of their own: why the options refuse them ("" when they do not).
std::string wholeRunFault(const OptionSet& options) {
  const PictureFormat* format = formatForOption(options.outputFormat);
  if (!format || !(format->sheets || format->listing)) return {};
  const std::string what = format->sheets ? "Contact sheets (-F6) are" : "The listing (-F7) is";
  if (picturesToM8(options.fileSpec)) return what + " made of MipMaps: name M8 or M32 files, not pictures";
  if (namesArchiveOutput(options.outputFolder)) {
    return what + " not written into an archive: -O" + displayName(options.outputFolder) + " must name a folder";
  }
  if (format->sheets && options.outputFolder.empty()) return "Contact sheets (-F6) need an output folder (-Ofolder)";
  return {};
}

int run(const CommandLine& command) {
  if (command.what == Invocation::kVersion) {
    standardOutput().write("m8tool " M8TOOL_VERSION "\n");
    return 0;
  }

  const char* noColour = environment("NO_COLOR");
  const bool plain = !stdoutIsTerminal() || (noColour && *noColour);
  Clock& clock = systemClock();
  Console console(standardOutput(), plain ? Console::Mode::kPlain : Console::Mode::kAnsi, clock,
                  plain ? 25 : terminalSize().rows);
  const std::string signalRestore = plain ? std::string("\n") : "\r\n" + console.restoreSequence();
  installExitSignalHandlers(signalRestore);

  ShowBanner(console);
  const double startTime = clock.monotonicSeconds();
  if (command.what == Invocation::kUsage || command.what == Invocation::kHelp) {
    ShowUsage(console);
    if (command.what == Invocation::kHelp) {
      ShowMoreOptions(console);
      ShowManualPlace(console, FindManual(programPath(), [](const std::string& path) {
                        return identityOfPath(path).valid;
                      }));
    }
    console.finish();
    return 0;
  }
  const OptionSet& options = command.options;
  if (options.scrollWindow) console.setScrollBand();
  InstallLongNameHook();

  const auto abort = [&console](const std::string& why) {
    console.newline();
    writeRuns(console, {{kLightRed, "Aborted"}, {kDarkGrey, ":"}, {kYellow, " "}, {kYellow, why}, {kDarkGrey, "."}});
    console.newline();
    console.setColour(kLightGrey);
    console.finish();
    return 1;
  };
  // A mistyped option must not start a run that writes beside the inputs.
  if (!command.unknownOption.empty()) return abort("Unknown option " + command.unknownOption);
  if (options.outputFolderGiven && options.outputFolder.empty()) {
    return abort("The output folder -O needs a name (-Ofolder)");
  }
  if (std::string fault = outputFolderFault(options.outputFolder); !fault.empty()) {
    return abort("The output folder " + displayName(options.outputFolder) + " is refused: " + fault);
  }
  // Without the originals there is nothing to tell an unedited picture by.
  if (options.onlyChanged && options.originalSources.empty()) {
    return abort("-C makes only what changed from the originals: name them with -T");
  }
  if (options.replacementsBoth) return abort("-D1 and -D2 cannot be given together");
  if (options.replacement != 0) {
    const std::string code = "-D" + std::to_string(options.replacement);
    // A replacement is shown at its own size: -K's scaling would undo what it is for.
    if (options.keepSize) return abort("-K and " + code + " cannot be given together");
    if (options.originalSources.empty() || options.outputFolder.empty()) {
      return abort(code + " needs the originals (-T) and an output folder or archive (-O)");
    }
#ifndef M8TOOL_HAVE_PNG
    return abort(code + " writes PNG pictures, which this build leaves out");
#endif
  }
  if (std::string fault = wholeRunFault(options); !fault.empty()) return abort(fault);
  for (const std::string& source : options.originalSources) {
    if (source.empty()) return abort("The source of originals -T needs a name (-Tfolder, no blank between)");
  }
  const FileList list = ListInputs(options);
  // Nothing may be written into an archive: its files need a folder of their
  // own (the screen writes no file, the listing only its table here).
  const PictureFormat* format = formatForOption(options.outputFormat);
  const bool listing = format && format->listing;
  if (list.readsArchive && options.outputFolder.empty() && !options.screenOutput && !listing) {
    return abort("Files inside an archive need an output folder (-Ofolder)");
  }
  if (list.entries.empty() && list.unreadable == 0) {
    for (const InputProblem& p : list.problems) {
      if (p.kind == InputProblem::Kind::kNamesFolder || p.kind == InputProblem::Kind::kNamesArchive) {
        return abort(displayName(p.subject) + namesFolderText(p) + displayName(p.reason));
      }
    }
    return abort("No file found");
  }
  // A source of originals typed without wildcards must be there: the run
  // would make every texture without its original.
  std::unique_ptr<OriginalSources> originals;
  if (picturesToM8(options.fileSpec) && !options.originalSources.empty()) {
    originals = OriginalSources::open(options.originalSources);
    for (const SourceProblem& p : originals->problems()) {
      if (p.kind == SourceProblem::Kind::kNamesNothing) {
        return abort("-T" + displayName(p.source) + " names no folder or archive");
      }
    }
  }
  // A stop leaves an older archive as it was: the report's last line says
  // so, from before its temporary is made.
  if (namesArchiveOutput(options.outputFolder)) {
    setSignalStopLine("Stopped: ", std::string(" files done.") + kNoArchiveWritten + (plain ? "\n" : "\r\n"));
  }
  std::shared_ptr<PakOutput> archive;
  if (const std::string refused = openRunArchive(options, list, &archive); !refused.empty()) return abort(refused);

  Log log(clock);
  ReportInputs(options, list, console, log);
  const RunCounters counters = RunBatch(options, list, console, log, archive, originals.get());
  WriteSummary(options, counters, console, log, roundElapsed(clock.monotonicSeconds() - startTime));
  log.close();
  if (std::string failure = log.takeFailure(); !failure.empty()) showLogFailure(console, failure);
  console.finish();
  return (counters.failed > 0 || counters.unusableSources > 0 || counters.archiveFailed || counters.runOutputFailed || list.unmatchedSpecs > 0 || list.unreadable > 0) ? 1 : 0;
}

}  // namespace
}  // namespace m8

int main(int argc, char** argv) {
  using namespace m8;
  tuneMemory();
  setLibraryDefaults();  // before any thread starts
  // Told before anything else runs: a window opened for the program alone
  // (a double-click, files dropped on it) would close with the report unread.
  const bool windowCloses = consoleClosesAtExit();
  const int status = run(SplitCommandLine(commandLineArguments(argc, argv)));
  if (windowCloses) {
    dropTypedKeys();  // a key pressed during the run would close the window at once
    standardOutput().write("\nPress any key to close this window.");
    waitForKey();
    standardOutput().write("\n");
  }
  return status;
}
