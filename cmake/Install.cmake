# Installing: the programs into bin/, the window's and the capture's modules into
# lib/lightning/, the README
# (and the picture it shows) and the licence into the documentation folder, the desktop
# entry and its icons, and the manual pages (man/). `cmake --install build --prefix DIR`
# puts them under DIR.
include(GNUInstallDirs)
# What `make run` builds: the programs and their modules, nothing of the tests.
add_custom_target(programs)
foreach(program lightning vbeinfo vbetest lightning-capture)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(programs ${program})
  endif()
endforeach()
# The modules, where the programs look for them: the window's (front/CMakeLists.txt) and
# the capture's outputs' (record/CMakeLists.txt).
set(lightning_on_demand ${CMAKE_INSTALL_LIBDIR}/lightning)
foreach(module lightning_window lightning_png lightning_gif lightning_video)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${lightning_on_demand})
    add_dependencies(programs ${module})
  endif()
endforeach()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/lightning.gif DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES packaging/lightning.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 128)
  install(FILES packaging/icons/lightning-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lightning.png)
endforeach()
add_subdirectory(man)

# The Debian package (`make deb`): what is installed above, under /usr, made a Debian
# package by packaging/deb.cmake (stripped, its debug symbols in a package of their own,
# its dependencies those of the libraries the programs link).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lightning)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Blue lightning demo of the protected-mode DOS era, on an emulated PC of its own")
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen 320x240 16-bit VBE 2.0 graphics demo, as a 32-bit DOS program\n\
of the 1990s was written, and the emulated PC it runs on: a flat-memory DPMI\n\
host, a VBE 2.0 video BIOS and the video card behind it, shown in a window or\n\
in a terminal. lightning-capture records the demo deterministically as frame\n\
checksums, PNG frames, an animated GIF or a film; vbeinfo and vbetest probe\n\
the video BIOS.")
set(CPACK_PACKAGE_CONTACT "lightning maintainers <maintainers@users.noreply.c-seed-5a5b3489.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb.cmake)
# The folder whose binaries are loaded on demand: the libraries they link are recommended.
set(CPACK_LIGHTNING_ON_DEMAND usr/${lightning_on_demand})
# A VGA BIOS ROM image to run in place of the built-in video BIOS (PC_VIDEO_BIOS).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS seabios)
# The libraries the PC loads only when it needs them (terminfo for the terminal's colours,
# libx86emu for a ROM image): no program links them, so shlibdeps cannot see them, and
# the PC runs without them. Each one's package by Debian's rule for a library's name:
# libNAME.so.N in libNAMEN (libNAME-N when NAME ends in a digit).
set(recommended "")
foreach(soname ${TERMINFO_SONAME} ${X86EMU_SONAME})
  if(soname MATCHES "^(lib.*[^.])\\.so\\.([0-9]+)$")
    set(name ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    if(name MATCHES "[0-9]$")
      set(name ${name}-)
    endif()
    list(APPEND recommended ${name}${version})
  endif()
endforeach()
list(JOIN recommended ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
include(CPack)
