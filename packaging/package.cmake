# What is installed with the program, and the Debian package made of it
# (cpack -G DEB, or scripts/build-deb.sh). Everything here goes to FHS
# places below the prefix: bin/, share/man/man1/, share/doc/m8tool/,
# share/bash-completion/completions/. The program looks for its manual at
# ../share/doc/m8tool/M8TOOL.TXT from its own folder, or beside itself.
set(M8TOOL_DOC_DIR share/doc/m8tool)
# The same address as in packaging/copyright and packaging/changelog.
set(M8TOOL_MAINTAINER "m8tool maintainers <m8tool-maintainers@example.org>")

# The manual beside the built program too, where a build (like the
# Windows archive) finds it.
set(M8TOOL_MANUAL ${CMAKE_SOURCE_DIR}/M8TOOL.TXT)
set(M8TOOL_BUILT_MANUAL ${CMAKE_BINARY_DIR}/M8TOOL.TXT)
add_custom_command(OUTPUT ${M8TOOL_BUILT_MANUAL}
                   COMMAND ${CMAKE_COMMAND} -E copy ${M8TOOL_MANUAL} ${M8TOOL_BUILT_MANUAL}
                   DEPENDS ${M8TOOL_MANUAL} VERBATIM)
set(M8TOOL_DOC_OUTPUTS ${M8TOOL_BUILT_MANUAL})

install(FILES ${M8TOOL_MANUAL} ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${M8TOOL_DOC_DIR} COMPONENT m8tool)
# The full licence text; the Debian package points to the system's copy instead.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${M8TOOL_DOC_DIR} COMPONENT licence)

if(NOT WIN32)
  # Man page and changelog compressed as Debian has them (gzip -9n: no name, no time).
  find_program(M8TOOL_GZIP gzip)
  foreach(doc docs/m8tool.1 packaging/changelog)
    get_filename_component(name ${doc} NAME)
    if(M8TOOL_GZIP)
      set(out ${CMAKE_BINARY_DIR}/${name}.gz)
      add_custom_command(OUTPUT ${out}
                         COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${M8TOOL_GZIP}
                                 ${CMAKE_SOURCE_DIR}/${doc} ${out}
                         DEPENDS ${CMAKE_SOURCE_DIR}/${doc} VERBATIM)
      list(APPEND M8TOOL_DOC_OUTPUTS ${out})
    else()
      set(out ${CMAKE_SOURCE_DIR}/${doc})
    endif()
    if(name STREQUAL "m8tool.1")
      install(FILES ${out} DESTINATION share/man/man1 COMPONENT m8tool)
    else()
      install(FILES ${out} DESTINATION ${M8TOOL_DOC_DIR} COMPONENT m8tool)
    endif()
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/m8tool.bash-completion
          DESTINATION share/bash-completion/completions RENAME m8tool COMPONENT m8tool)
endif()
add_custom_target(m8tool_docs ALL DEPENDS ${M8TOOL_DOC_OUTPUTS})

# The Debian package: m8tool_<version>_<arch>.deb, the m8tool component
# only (the licence is the system's /usr/share/common-licenses/GPL-3).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME m8tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${M8TOOL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter for Heretic II mip-mapped textures")
set(CPACK_PACKAGE_DESCRIPTION
"m8tool converts the textures of the game Heretic II, mip-mapped M8 and M32
files, to and from ordinary pictures, in batches, from a terminal: one size
of each M8 file becomes a PCX, BMP, TGA or PNG picture, or the first four
sizes a Quake 2 WAL texture; one size of each M32 file an RGBA PNG or TGA
picture. Pictures become M8 or M32 files with every smaller size built. It
can also show a texture in a window or on the terminal.

Every step is reported, optionally logged, and outputs replace older files
only when complete. The package holds the man page, the user's manual
M8TOOL.TXT and bash completion.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libimagequant is loaded when first used, so the libraries found linked
# do not include it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libimagequant0 (>= 2.12)")
# SDL2 is loaded only for the preview window; without it the preview uses the terminal.
if(SDL2_FOUND)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};m8tool;m8tool;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
