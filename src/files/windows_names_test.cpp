/*
 * Checks windowsNameFault against names it must let through, device names in many spellings, and
 * the exact message for other faults. The loops print the name beside a failed expectation, which
 * shows the row at fault.
 */
#include "files/windows_names.h"

#include <gtest/gtest.h>

namespace m8 {
namespace {

TEST(WindowsNames, NamesWindowsCanHold) {
  // Many of these are near misses: "LPT0" lies below the digits 1 to 9, "COM10" has one digit too
  // many, and C2 B4 is an accent, not a superscript digit. In "a.con" the stem is "a", so the
  // extension does not count.
  for (const char* name : {"wall.m8", "CONSOLE.m8", "con1.m8", "COM10", "LPT0", "COM", "nul_", "xcon", "a.con",
                           "aux-x.m8", ".hidden", "a..b", "COM\xC2\xB4", "LPT\xC2\xB9x", "d\xC3\xA9j\xC3\xA0 vu",
                           "x y.m8", "$CONOUT", "CONIN", "a$b"}) {
    EXPECT_EQ(windowsNameFault(name), "") << name;
  }
}

TEST(WindowsNames, DeviceNamesInAnyCaseWithOrWithoutExtension) {
  for (const char* name : {"CON", "con", "Prn", "aux.m8", "NUL.tar.gz", "nul .m8", "CONIN$", "conout$.txt",
                           "COM1", "com9.pcx", "LPT1", "lpt9", "COM\xC2\xB9", "lpt\xC2\xB2.m8", "COM\xC2\xB3"}) {
    EXPECT_EQ(windowsNameFault(name), "\"" + std::string(name) + "\" is a device's name on Windows") << name;
  }
}

TEST(WindowsNames, OtherFaultsSayWhy) {
  struct Case {
    const char* name;
    const char* says;
  };
  // "a\x01" "b" is split in two because a hex escape would otherwise take the b as another digit.
  const Case cases[] = {
      {"wall.", "\"wall.\" ends in a dot, which Windows drops"},
      {"wall.m8 ", "\"wall.m8 \" ends in a blank, which Windows drops"},
      {"a<b", "its name holds \"<\", which Windows does not allow in a name"},
      {"a>b", "its name holds \">\", which Windows does not allow in a name"},
      {"say \"hi\"", "its name holds \"\"\", which Windows does not allow in a name"},
      {"a|b", "its name holds \"|\", which Windows does not allow in a name"},
      {"what?.m8", "its name holds \"?\", which Windows does not allow in a name"},
      {"*.m8", "its name holds \"*\", which Windows does not allow in a name"},
      {"a\x01" "b", "its name holds a control code, which Windows does not allow in a name"},
      {"tab\there", "its name holds a control code, which Windows does not allow in a name"},
      {"x\x1f", "its name holds a control code, which Windows does not allow in a name"},
      {"wall.m8:hidden", "its name holds a colon (an NTFS stream)"},
      {"con:x", "its name holds a colon (an NTFS stream)"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsNameFault(c.name), c.says) << c.name;
}

}  // namespace
}  // namespace m8
