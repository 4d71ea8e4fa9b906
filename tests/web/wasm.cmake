# The PC's own tests that hold in a browser, built with emscripten for Node.js (part of the
# web build when LIGHTNING_WEB_TESTS is on): the browser's flat memory, the video card and
# BIOS, and the display module over them. GoogleTest is built from its sources for it.
set(LIGHTNING_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${LIGHTNING_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(tests ${PROJECT_SOURCE_DIR}/tests)
add_executable(web_pc_test
  ${tests}/web/flat_memory_web_test.cpp
  ${tests}/pc/video_card_test.cpp
  ${tests}/pc/video_bios_test.cpp
  ${tests}/vbe/test_pc.cpp
  ${tests}/vbe/realmode_test.cpp
  ${tests}/vbe/vbe_test.cpp
  ${tests}/vbe/diagnostics_test.cpp
  ${tests}/vbe/card_test.cpp)
target_link_libraries(web_pc_test PRIVATE vbe pc gtest_main)
set_target_properties(web_pc_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# One file (no fetch of a separate module, which Node.js would take for a URL).
target_link_options(web_pc_test PRIVATE
  -sGLOBAL_BASE=0x100000 -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1)
