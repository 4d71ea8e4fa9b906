# Installing: the programs into bin/, the window's and the capture's modules into
# lib/lightning/, the README (and the picture it shows) and the licence into the
# documentation folder, the desktop entry and its icons, and the manual pages (man/); and,
# where this build makes them, the DOS programs into share/lightning/dos/ and the web page
# into share/lightning/web/. `make install` (the target `installables`, then `cmake
# --install`) puts them under PREFIX.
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
foreach(module lightning_window lightning_png lightning_gif lightning_video)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${LIGHTNING_MODULE_INSTALL_DIR})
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

# The DOS programs and the page, built by the nested builds (cmake/NestedBuilds.cmake) when
# their tools are there; `installables` is everything installed, built.
add_custom_target(installables)
add_dependencies(installables programs)
if(TARGET dos_programs)
  install(FILES ${LIGHTNING_DOS_BUILD}/LIGHTNIN.EXE ${LIGHTNING_DOS_BUILD}/VBEINFO.EXE
                ${LIGHTNING_DOS_BUILD}/VBETEST.EXE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lightning/dos)
  add_dependencies(installables dos_programs)
endif()
if(TARGET web_page)
  install(FILES ${LIGHTNING_PAGE_BUILD}/lightning.html
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lightning/web)
  add_dependencies(installables web_page)
endif()
