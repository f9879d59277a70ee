// What every picture writer must do alike, run over all of them.
#include <gtest/gtest.h>

#include <string>

#include "formats/format.h"
#include "formats/registry.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using namespace fixture;

// An M8 file that shrank after it was checked (another program cut it while
// it was read): the rows past the new end are missing. Every writer fails
// with a read error, so that no picture padded with made-up rows is ever
// reported as converted.
TEST(AllWriters, FailWhereTheInputEndsInsideTheLevel) {
  const M8File m8 = makeM8({{32, 16}, {16, 8}, {8, 4}, {4, 2}});
  int tried = 0;
  for (const PictureFormat* format : outputFormats()) {
    if (!format->writer) continue;  // the screen, or not in this build
    SCOPED_TRACE(std::string(format->extension));
    ++tried;
    // The level written; a writer of fixed levels (WAL) reads level 0 first.
    const int ratio = format->fixedLastLevel >= 0 ? format->fixedLastLevel : 1;
    const int level = format->fixedLastLevel >= 0 ? 0 : ratio;
    const size_t cut = static_cast<size_t>(m8.header.offset[level] + m8.header.width[level] * 3 + 5);
    const std::vector<uint8_t> shrunk(m8.bytes.begin(), m8.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    Report report;
    MemorySource input(shrunk);
    MemorySink output;
    WriteJob job{m8.header, input, ratio, output, 1, 0, report.console, report.log, report.spinner, report.remap};
    EXPECT_THROW(format->writer().write(job), ReadError);
  }
  EXPECT_GE(tried, 4);  // PCX, BMP, TGA and WAL are in every build
}

}  // namespace
}  // namespace m8
