# Windows: one static m8tool.exe that needs no DLL beyond the system's own.
# Included by the top-level CMakeLists.txt when building for Windows.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)
# Libraries (libpng, zlib, libimagequant, libdeflate) are linked in from
# their static archives, never from a DLL's import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The preview window is Win32's own (window_win.cpp), not the stand-in for
# builds without a window.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/window_none.cpp
                            PROPERTIES HEADER_FILE_ONLY ON)

if(M8TOOL_TESTS)
  # The unit tests run under Wine when cross-compiling: list them when ctest
  # runs, not while building.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # No GoogleTest package is built for mingw: build Debian's sources (or
  # those named by M8TOOL_GOOGLETEST_SOURCE) with the program.
  set(M8TOOL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  if(NOT TARGET GTest::gtest_main)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads, not winpthreads
    add_subdirectory(${M8TOOL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
endif()

# Command-line splitting (shell32) and the preview window (user32, gdi32).
link_libraries(shell32 user32 gdi32)
