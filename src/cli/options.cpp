#include "cli/options.h"

#include "formats/registry.h"
#include "pipeline/texture_kinds.h"
#include "report/ascii.h"

namespace m8 {
namespace {

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The value of -N or -A: what follows the first occurrence of the code, up
// to the next blank, in lower case and ending in "/" unless empty.
std::string optionValue(std::string_view options, std::string_view code) {
  const size_t at = options.find(code);
  if (at == std::string_view::npos) return {};
  std::string_view rest = options.substr(at + code.size());
  const size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) rest = rest.substr(0, blank + 1);
  std::string value = lowerAscii(trimBlanks(rest));
  if (!value.empty() && value.back() != '/') value += '/';
  return value;
}

bool isHelp(std::string_view upper) { return upper == "--HELP" || upper == "-H" || upper == "-?"; }

}  // namespace

OptionSet ParseOptions(std::string_view optionsTextUpper) {
  OptionSet o;
  o.optionsText = upperAscii(optionsTextUpper);
  const std::string& text = o.optionsText;
  const auto has = [&text](std::string_view code) { return text.find(code) != std::string::npos; };

  // Rising order of the codes: -F5 (PNG) comes after -F4.
  for (const PictureFormat* format : outputFormats()) {
    const std::string code = "-F" + std::to_string(format->optionCode);
    if (!has(code)) continue;
    o.outputFormat = format->optionCode;
    if (format->screen) o.screenOutput = true;  // even where a later code wins
  }

  // The kind of MipMap made, -M8 and -M32, follows the -F options.
  for (const TextureKind& kind : textureKinds()) {
    if (has("-M" + std::to_string(kind.optionCode))) o.mipKind = kind.optionCode;
  }

  if (has("-P0")) o.paletteConvert = 0;
  if (has("-P2")) o.paletteConvert = 2;  // there is no -P1: Quake 1 output is not made

  if (has("-L")) o.logEnabled = true;

  o.infoLevel = 1;
  if (has("-I0")) o.infoLevel = 0;
  if (has("-I2")) o.infoLevel = 2;

  o.scrollWindow = true;
  if (has("-X")) o.scrollWindow = false;

  if (has("-S")) o.recurse = true;

  o.alternatePath = optionValue(text, "-N");
  o.nextAnimName = optionValue(text, "-A");

  // Rising order: "-R1" is also found in "-R10" to "-R16", whose own test comes later.
  for (int r = 1; r <= 16; ++r) {
    if (has("-R" + std::to_string(r))) o.pictureRatio = r - 1;
  }
  return o;
}

CommandLine SplitCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::string optionsText;
  std::vector<std::string> specs;
  bool optionsEnded = false;
  bool anything = false;
  std::string outputFolder;
  bool outputFolderGiven = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (isBlank(arg)) continue;
    anything = true;
    if (optionsEnded || arg[0] != '-') {
      specs.push_back(arg);
      continue;
    }
    const std::string upper = upperAscii(arg);
    if (upper.starts_with("-O")) {
      // The output folder: the rest of the argument as typed, never searched for options.
      outputFolder = arg.substr(2);
      outputFolderGiven = true;
      continue;
    }
    if (isHelp(upper)) {
      line.what = Invocation::kHelp;
      return line;
    }
    if (upper == "--VERSION") {
      line.what = Invocation::kVersion;
      return line;
    }
    optionsText += ' ';
    optionsText += upper;
  }
  if (!anything) {
    line.what = Invocation::kUsage;
    return line;
  }
  line.options = ParseOptions(optionsText);
  line.options.fileSpecs = std::move(specs);
  line.options.outputFolder = std::move(outputFolder);
  line.options.outputFolderGiven = outputFolderGiven;
  if (!line.options.fileSpecs.empty()) line.options.fileSpec = line.options.fileSpecs.back();
  return line;
}

}  // namespace m8
