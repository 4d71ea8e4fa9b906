# The window front-end, a module of its own: lightning-window.so holds the window and its
# screenshots and links SDL2, Xlib and libpng, which only a run that opens a window then
# loads. The module takes the PC's and the front-ends' code from the program that loads it
# (one copy, the program's), so every program linking `front` makes those names visible
# to it. It lies in ../lib/lightning/ from the programs' folder, installed and in the
# build tree alike (apps/ there).
include(GNUInstallDirs)
file(RELATIVE_PATH lightning_window_folder ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/lightning)

add_library(lightning_window MODULE
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_x11.cpp
)
set_target_properties(lightning_window PROPERTIES
  OUTPUT_NAME lightning-window
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/apps/${lightning_window_folder}
)
# The PC's headers as its own code is built with them, not its code.
target_compile_definitions(lightning_window PRIVATE
  $<TARGET_PROPERTY:pc,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(lightning_window PRIVATE SDL2::SDL2)
if(X11_FOUND)
  target_compile_definitions(lightning_window PRIVATE LIGHTNING_HAVE_XLIB)
  target_link_libraries(lightning_window PRIVATE X11::X11)
endif()
if(PNG_FOUND)
  target_sources(lightning_window PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/png_write.cpp ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
  target_link_libraries(lightning_window PRIVATE PNG::PNG)
else()
  target_sources(lightning_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/screenshot_none.cpp)
endif()

target_sources(front PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_module.cpp)
target_compile_definitions(front PRIVATE
  LIGHTNING_WINDOW_MODULE="${lightning_window_folder}/lightning-window.so")
target_link_libraries(front PRIVATE ${CMAKE_DL_LIBS})
target_link_options(front INTERFACE
  "LINKER:--dynamic-list=${CMAKE_CURRENT_LIST_DIR}/window_exports.list")
# Whatever links `front` is built with the module there.
add_dependencies(front lightning_window)
