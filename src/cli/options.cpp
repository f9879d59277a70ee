#include "cli/options.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "formats/registry.h"
#include "pipeline/texture_kinds.h"
#include "platform/args.h"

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of -N or -A: what follows the first occurrence of the code, up
// to the next blank, in lower case.
std::string optionValue(std::string_view options, std::string_view code) {
  const size_t at = options.find(code);
  if (at == std::string_view::npos) return {};
  std::string_view rest = options.substr(at + code.size());
  const size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) rest = rest.substr(0, blank + 1);
  return lowerAscii(trimBlanks(rest));
}

// The codes whose text runs on into a value, up to the next blank.
constexpr std::string_view kValueCodes[] = {"-N", "-A"};

// The options text with every value of -N and -A blotted out, so that
// nothing typed in a value is taken for an added option.
std::string withoutValues(std::string_view text) {
  std::string out(text);
  for (std::string_view code : kValueCodes) {
    for (size_t at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
      for (size_t i = at + code.size(); i < text.size() && text[i] != ' '; ++i) out[i] = '\x01';
    }
  }
  return out;
}

bool setRecurse(OptionSet& o, std::string_view) {
  o.recurse = true;
  return true;
}

bool setKeepSize(OptionSet& o, std::string_view) {
  o.keepSize = true;
  return true;
}

bool setOnlyChanged(OptionSet& o, std::string_view) {
  o.onlyChanged = true;
  return true;
}

bool setFilteredRatios(OptionSet& o, std::string_view) {
  o.filteredRatios = true;
  return true;
}

// -J: 1 to 64 at once; the highest number given wins.
bool setJobs(OptionSet& o, std::string_view digits) {
  int n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 64) return false;
  o.jobs = std::max(o.jobs, n);
  return true;
}

// -M: the code of a texture kind; the later kind of the table wins.
bool setKind(OptionSet& o, std::string_view digits) {
  const auto kinds = textureKinds();
  const auto given = std::find_if(kinds.begin(), kinds.end(), [digits](const TextureKind& k) {
    return std::to_string(k.optionCode) == digits;
  });
  if (given == kinds.end()) return false;
  o.mipKindTyped = true;
  const auto now = std::find_if(kinds.begin(), kinds.end(),
                                [&o](const TextureKind& k) { return k.optionCode == o.mipKind; });
  if (now == kinds.end() || given > now) o.mipKind = given->optionCode;
  return true;
}

// -D1, -D2: replacement pictures instead of textures.
bool setReplacement(OptionSet& o, std::string_view digits) {
  if (digits != "1" && digits != "2") return false;
  const int n = digits[0] - '0';
  if (o.replacement != 0 && o.replacement != n) o.replacementsBoth = true;
  o.replacement = n;
  return true;
}

bool setOutputFolder(OptionSet& o, std::string_view asTyped) {
  o.outputFolder = std::string(asTyped);
  o.outputFolderGiven = true;
  return true;
}

// -T: one more source of original textures, searched after those before it.
bool addOriginalSource(OptionSet& o, std::string_view asTyped) {
  o.originalSources.emplace_back(asTyped);
  return true;
}

// The added options, one row each (the -F codes of the formats after -F4 are
// added too; they come from the format table). Unlike the first ones they are
// never found inside a value: not in that of -N or -A, and an option that
// takes the rest of its argument keeps that argument to itself.
constexpr AddedOption kAddedOptions[] = {
    {"-O", AddedOption::Value::kRest, setOutputFolder},
    {"-S", AddedOption::Value::kNone, setRecurse},
    {"-Q", AddedOption::Value::kNone, setFilteredRatios},
    {"-J", AddedOption::Value::kNumber, setJobs},
    {"-M", AddedOption::Value::kNumber, setKind},
    {"-T", AddedOption::Value::kRest, addOriginalSource},
    {"-D", AddedOption::Value::kNumber, setReplacement},
    {"-K", AddedOption::Value::kNone, setKeepSize},
    {"-C", AddedOption::Value::kNone, setOnlyChanged},
};

// The -F codes up to this one are found like the first options, anywhere.
constexpr int kLastFirstFormat = 4;

// Records, for each option found, where in the text it was found, and where
// an added option's number was refused.
class Search {
 public:
  explicit Search(std::string text) : text_(std::move(text)), bare_(withoutValues(text_)) {}

  // A first option: anywhere, values of -N and -A included.
  bool has(std::string_view code) { return find(text_, code); }
  // An added option without a value: outside the values.
  bool hasAdded(std::string_view code) { return find(bare_, code); }

  // An added option with a number: each number after its code, read whole.
  void numbers(OptionSet& o, const AddedOption& option) {
    for (size_t at = bare_.find(option.code); at != std::string::npos; at = bare_.find(option.code, at + 1)) {
      size_t end = at + option.code.size();
      while (end < bare_.size() && isDigit(bare_[end])) ++end;
      const std::string_view digits = std::string_view(bare_).substr(at + option.code.size(), end - at - option.code.size());
      (option.set(o, digits) ? known_ : refused_).push_back(at);
    }
  }

  std::vector<size_t> known_;
  std::vector<size_t> refused_;

 private:
  bool find(std::string_view in, std::string_view code) {
    bool found = false;
    for (size_t at = in.find(code); at != std::string_view::npos; at = in.find(code, at + 1)) {
      known_.push_back(at);
      found = true;
    }
    return found;
  }

  std::string text_;
  std::string bare_;
};

OptionSet parse(std::string_view optionsText, Search* found) {
  OptionSet o;
  o.optionsText = upperAscii(optionsText);
  Search local(o.optionsText);
  Search& search = found ? *found : local;

  // Rising order of the codes: -F5 (PNG) comes after -F4.
  for (const PictureFormat* format : outputFormats()) {
    const std::string code = "-F" + std::to_string(format->optionCode);
    if (!(format->optionCode <= kLastFirstFormat ? search.has(code) : search.hasAdded(code))) continue;
    o.outputFormat = format->optionCode;
    if (format->screen) o.screenOutput = true;  // even where a later code wins
  }

  if (search.has("-P0")) o.paletteConvert = 0;
  if (search.has("-P2")) o.paletteConvert = 2;  // there is no -P1: Quake 1 output is not made

  if (search.has("-L")) o.logEnabled = true;

  o.infoLevel = 1;
  if (search.has("-I0")) o.infoLevel = 0;
  if (search.has("-I2")) o.infoLevel = 2;

  o.scrollWindow = true;
  if (search.has("-X")) o.scrollWindow = false;

  if (search.has("-N")) {
    o.alternatePath = optionValue(o.optionsText, "-N");
    if (!o.alternatePath.empty() && o.alternatePath.back() != '/') o.alternatePath += '/';
  }
  // The next animation's name as typed (in lower case): a texture's name, not a folder.
  if (search.has("-A")) o.nextAnimName = optionValue(o.optionsText, "-A");

  // Rising order: "-R1" is also found in "-R10" to "-R16", whose own test comes later.
  for (int r = 1; r <= 16; ++r) {
    if (search.has("-R" + std::to_string(r))) o.pictureRatio = r - 1;
  }

  for (const AddedOption& option : addedOptions()) {
    switch (option.value) {
      case AddedOption::Value::kNone:
        if (search.hasAdded(option.code)) option.set(o, {});
        break;
      case AddedOption::Value::kNumber:
        search.numbers(o, option);
        break;
      case AddedOption::Value::kRest:
        break;  // a whole argument of its own, never in the options text
    }
  }
  return o;
}

// Arguments that set nothing and are accepted all the same (-I1 and -P1 are
// on the usage screen; help and version end the sorting before).
bool isAcceptedWithoutOption(std::string_view upper) {
  return upper == "-I1" || upper == "-P1";
}

bool isHelp(std::string_view upper) { return upper == "--HELP" || upper == "-H" || upper == "-?"; }

}  // namespace

std::span<const AddedOption> addedOptions() { return kAddedOptions; }

OptionSet ParseOptions(std::string_view optionsTextUpper) { return parse(optionsTextUpper, nullptr); }

CommandLine SplitCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::string optionsText;
  // Each option argument's place in the options text, and the argument as typed.
  struct Placed {
    size_t begin, end;
    const std::string* arg;
  };
  std::vector<Placed> placed;
  std::vector<std::string> specs;
  std::vector<std::pair<const AddedOption*, std::string_view>> rests;
  bool optionsEnded = false;
  bool anything = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (isBlank(arg)) continue;
    anything = true;
    if (!optionsEnded && isSystemHelpSwitch(arg)) {
      line.what = Invocation::kHelp;
      return line;
    }
    if (optionsEnded || arg[0] != '-') {
      specs.push_back(arg);
      continue;
    }
    const std::string upper = upperAscii(arg);
    // An option that takes the rest of its argument, as typed, never searched for options.
    const AddedOption* rest = nullptr;
    for (const AddedOption& option : addedOptions()) {
      if (option.value == AddedOption::Value::kRest && upper.starts_with(option.code)) rest = &option;
    }
    if (rest) {
      rests.emplace_back(rest, std::string_view(arg).substr(rest->code.size()));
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
    placed.push_back({optionsText.size(), optionsText.size() + upper.size(), &arg});
    optionsText += upper;
  }
  if (!anything) {
    line.what = Invocation::kUsage;
    return line;
  }
  Search search(upperAscii(optionsText));
  line.options = parse(optionsText, &search);
  for (const auto& [option, value] : rests) option->set(line.options, value);

  // An argument is unknown when no option was found in it, or an added
  // option's number in it was refused.
  const auto within = [](const std::vector<size_t>& places, const Placed& p) {
    return std::any_of(places.begin(), places.end(), [&p](size_t at) { return at >= p.begin && at < p.end; });
  };
  for (const Placed& p : placed) {
    const bool refused = within(search.refused_, p);
    if (refused || (!within(search.known_, p) && !isAcceptedWithoutOption(upperAscii(*p.arg)))) {
      line.unknownOption = *p.arg;
      break;
    }
  }

  line.options.fileSpecs = std::move(specs);
  if (!line.options.fileSpecs.empty()) line.options.fileSpec = line.options.fileSpecs.back();
  return line;
}

}  // namespace m8
