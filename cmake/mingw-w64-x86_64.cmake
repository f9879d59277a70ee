# Cross-compiling m8tool.exe for 64-bit Windows with mingw-w64 (Debian's
# g++-mingw-w64-x86-64). The POSIX-threads flavour of the compilers is taken
# where present: it has the full C++ thread library.
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DM8TOOL_MINGW_PREFIX="$(scripts/mingw-libs.sh | tail -n 1)" -DM8TOOL_SDL=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(M8TOOL_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${M8TOOL_MINGW_TRIPLE}-gcc-posix ${M8TOOL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${M8TOOL_MINGW_TRIPLE}-g++-posix ${M8TOOL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${M8TOOL_MINGW_TRIPLE}-windres)

# Libraries built for mingw outside the toolchain (scripts/mingw-libs.sh:
# libpng, libimagequant, libdeflate) are installed in M8TOOL_MINGW_PREFIX,
# looked in before the toolchain's own folder (zlib).
set(M8TOOL_MINGW_PREFIX "" CACHE PATH "Folder of the libraries built for mingw (scripts/mingw-libs.sh)")
set(CMAKE_FIND_ROOT_PATH ${M8TOOL_MINGW_PREFIX} /usr/${M8TOOL_MINGW_TRIPLE})
# try_compile reads this file again, in the same process: it must set the
# same search paths (and pkg-config's environment below).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES M8TOOL_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine (ctest, test discovery).
find_program(M8TOOL_WINE NAMES wine wine64)
if(M8TOOL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${M8TOOL_WINE})
endif()

# pkg-config sees the Windows libraries only, never the build machine's.
list(TRANSFORM CMAKE_FIND_ROOT_PATH APPEND /lib/pkgconfig OUTPUT_VARIABLE m8tool_pkgconfig_dirs)
string(REPLACE ";" ":" m8tool_pkgconfig_dirs "${m8tool_pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${m8tool_pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
