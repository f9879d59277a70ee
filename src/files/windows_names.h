#pragma once
// The names Windows keeps for itself or cannot hold. A file cannot be made
// under such a name there (and one made through "\\?\" may be impossible to
// remove), so an archive's entries keep to this rule on every system, as do
// the names of loose files and folders on Windows.
#include <string>
#include <string_view>

namespace m8 {

// "" when `element`, one element of a path (a name without "/" or "\"), can
// name a file or a folder on Windows; otherwise why not, to follow "is
// refused: " in a message:
//  - a device's name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9,
//    LPT1-LPT9 and COM or LPT with a superscript 1, 2 or 3), in any letter
//    case, alone or before an extension ("nul.m8", "Aux .tar.gz");
//  - a name ending in a dot or a blank, which Windows drops;
//  - a name holding a control code (1-31) or one of < > " | ? *;
//  - a name holding a colon, which names an NTFS stream of a file.
std::string windowsNameFault(std::string_view element);

}  // namespace m8
