// A fuzz target that runs one whole conversion on the fuzzed bytes, as the
// program does: the bytes become a file in a private temporary folder, the
// batch's pipeline converts it, and the output is removed again.
//
// Built once per pipeline: FUZZ_CREATE="<extension>" runs the creation of an
// M8 file from the picture format of that extension; without it the bytes
// are an M8 file and the first byte picks the output format and ratio of the
// extraction.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "cli/options.h"
#include "files/file.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"

namespace {

struct NullSink : m8::OutputSink {
  void write(std::string_view) override {}
};

void removeAll(const std::string& dir) {
  for (const char* name : {"in.pcx", "in.bmp", "in.tga", "in.wal", "in.png", "in.m8",
                           "in.PCX", "in.BMP", "in.TGA", "in.WAL", "in.PNG", "in.M8"}) {
    std::remove((dir + name).c_str());
  }
}

const std::string& workDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/m8tool-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  // The folder goes when the fuzzer ends (not when it dies on a finding:
  // the input is then kept as the finding anyway).
  static const bool cleanup = [] {
    std::atexit([] {
      removeAll(dir);
      rmdir(dir.c_str());
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m8;
  const std::string& dir = workDir();
  OptionSet options;
  std::string inputName;
#ifdef FUZZ_CREATE
  inputName = std::string("in.") + FUZZ_CREATE;
  const PictureFormat* format = nullptr;
  for (const PictureFormat& f : pictureFormats()) {
    if (!format && f.makeReader && hasExtension(inputName, f.extension)) format = &f;
  }
  if (!format) std::abort();
  options.infoLevel = 2;
#else
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  static const std::vector<int> outputs = [] {
    std::vector<int> codes;
    for (const PictureFormat* f : outputFormats()) {
      if (f->writer) codes.push_back(f->optionCode);
    }
    return codes;
  }();
  options.outputFormat = outputs[pick % outputs.size()];
  options.pictureRatio = (pick / 5) % 16;
  options.paletteConvert = (pick & 0x80) ? 2 : 0;
  options.infoLevel = (pick >> 4) % 3;
  inputName = "in.m8";
#endif
  const std::string path = dir + inputName;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  NullSink sink;
  Console console(sink, Console::Mode::kPlain, systemClock());
  Log log(systemClock());
  RemapTable remap{};
  RunContext run{options, console, log, remap};
  std::string reason;
  std::unique_ptr<InputFile> input = InputFile::open(path, &reason);
  if (!input) std::abort();
  try {
#ifdef FUZZ_CREATE
    CreateM8(*format, path, *input, run);
#else
    ExtractM8(path, *input, run);
#endif
  } catch (const IoError&) {
    // The system failing is reported by the batch loop; not a fuzz finding.
  }
  input.reset();
  removeAll(dir);
  return 0;
}
