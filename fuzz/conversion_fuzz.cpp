// A fuzz target that runs one whole conversion on the fuzzed bytes, as the
// program does: the bytes become a file in a private temporary folder, the
// batch's pipeline converts it, and the output is removed again.
//
// Built once per pipeline: FUZZ_CREATE="<extension>" runs the creation of an
// M8 file from the picture format of that extension; without it the bytes
// are an M8 file and the first byte picks the output format and ratio of the
// extraction. FUZZ_TAG="<log tag>" picks the format of that tag instead of the
// first of the extension (TGA-2: true-colour TGA). FUZZ_M32 makes the same
// two targets for 32-bit MipMaps: with FUZZ_CREATE_ANY the first byte picks the
// picture format an M32 file is made from, otherwise the bytes after it are
// an M32 file to extract.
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
  for (const char* name : {"in.pcx", "in.bmp", "in.tga", "in.wal", "in.png", "in.m8", "in.m32",
                           "in.PCX", "in.BMP", "in.TGA", "in.WAL", "in.PNG", "in.M8", "in.M32"}) {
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
#if defined(FUZZ_CREATE_ANY)
  // Every format read, in the order of the table.
  static const std::vector<const PictureFormat*> inputs = [] {
    std::vector<const PictureFormat*> all;
    for (const PictureFormat& f : pictureFormats()) {
      if (f.recognise && (f.makeReader || f.makeRgbaReader)) all.push_back(&f);
    }
    return all;
  }();
  if (size < 1) return 0;
  const PictureFormat* format = inputs[data[0] % inputs.size()];
  options.infoLevel = (data[0] >> 4) % 3;
  options.mipKind = 32;
  options.mipKindTyped = true;
  ++data;
  --size;
  std::string extension(format->extension);
  for (char& c : extension) c = static_cast<char>(c - 'A' + 'a');
  inputName = "in." + extension;
#elif defined(FUZZ_CREATE)
  inputName = std::string("in.") + FUZZ_CREATE;
  const PictureFormat* format = nullptr;
  for (const PictureFormat& f : pictureFormats()) {
#ifdef FUZZ_TAG
    if (!format && f.logTag == FUZZ_TAG) format = &f;
#else
    if (!format && f.makeReader && hasExtension(inputName, f.extension)) format = &f;
#endif
  }
  if (!format) std::abort();
  options.infoLevel = 2;
#else
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
#if defined(FUZZ_M32)
  // Every output format; those of 8-bit pictures only refuse the file.
  static constexpr auto outputOf = [](const PictureFormat& f) { return !f.screen; };
  inputName = "in.m32";
#else
  static constexpr auto outputOf = [](const PictureFormat& f) { return f.writer != nullptr; };
  inputName = "in.m8";
#endif
  static const std::vector<int> outputs = [] {
    std::vector<int> codes;
    for (const PictureFormat* f : outputFormats()) {
      if (outputOf(*f)) codes.push_back(f->optionCode);
    }
    return codes;
  }();
  options.outputFormat = outputs[pick % outputs.size()];
  options.pictureRatio = (pick / 5) % 16;
  options.paletteConvert = (pick & 0x80) ? 2 : 0;
  options.infoLevel = (pick >> 4) % 3;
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
#if defined(FUZZ_CREATE_ANY) || defined(FUZZ_CREATE)
    // Through the front end, so a PNG's header text is read as in a run.
    CreateTexture(*format, path, *input, run);
#elif defined(FUZZ_M32)
    ExtractM32(path, *input, run);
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
