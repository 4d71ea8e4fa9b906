# Installing: the programs into bin/, the README (and the picture it shows) into the
# documentation folder. `cmake --install build --prefix DIR` puts them under DIR.
include(GNUInstallDirs)
foreach(program lightning vbeinfo vbetest lightning-capture)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The window's module, where the programs look for it (front/CMakeLists.txt).
if(TARGET lightning_window)
  install(TARGETS lightning_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lightning)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/lightning.gif DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package (`make deb`): what is installed above, under /usr, depending on the
# packages of the shared libraries the programs actually link (dpkg-shlibdeps reads them).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lightning)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Blue lightning demo of the protected-mode DOS era, on an emulated PC of its own")
set(CPACK_PACKAGE_DESCRIPTION
    "A 320x240 16-bit VBE 2.0 graphics demo and the emulated PC it runs on: a flat-memory\n\
DPMI host, a VBE 2.0 video BIOS and video card, shown in a window or a terminal, or\n\
recorded deterministically (lightning-capture). vbeinfo and vbetest probe the video BIOS.")
set(CPACK_PACKAGE_CONTACT "lightning maintainers <maintainers@users.noreply.c-seed-5a5b3489.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
