// What every picture writer must do alike, run over all of them.
#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/test_support.h"

namespace m8 {
namespace {

using namespace fixture;

struct WriterCase {
  const char* name;
  int format;
  int ratio;  // the level written (WAL writes levels 0 to 3)
};

const WriterCase kWriters[] = {
    {"PCX", kPcx, 1}, {"BMP", kBmp, 1}, {"TGA", kTga, 1}, {"WAL", kWal, 3}, {"PNG", kPng, 1},
};

// An M8 file that shrank after it was checked (another program cut it while
// it was read): the rows past the new end are missing. Every writer fails
// with a read error, so that no picture padded with made-up rows is ever
// reported as converted.
TEST(AllWriters, FailWhereTheInputEndsInsideTheLevel) {
  const M8File m8 = makeM8({{32, 16}, {16, 8}, {8, 4}, {4, 2}});
  for (const WriterCase& c : kWriters) {
    SCOPED_TRACE(c.name);
    const PictureWriter* writer = writerFor(c.format);
    if (!writer) continue;  // not in this build
    const int level = c.format == kWal ? 0 : c.ratio;  // WAL reads level 0 first
    const size_t cut = static_cast<size_t>(m8.header.offset[level] + m8.header.width[level] * 3 + 5);
    const std::vector<uint8_t> shrunk(m8.bytes.begin(), m8.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    Report report;
    MemorySource input(shrunk);
    MemorySink output;
    WriteJob job{m8.header, input, c.ratio, output, 1, 0, report.console, report.log, report.spinner, report.remap};
    EXPECT_THROW(writer->write(job), ReadError);
  }
}

}  // namespace
}  // namespace m8
