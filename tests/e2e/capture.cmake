# lightning-capture run as a person runs it, from a temporary working directory.
if(PNG_FOUND AND GIF_FOUND AND ZLIB_FOUND)
  lightning_add_test(capture_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp)
  target_compile_definitions(capture_e2e_test
                             PRIVATE LIGHTNING_CAPTURE="$<TARGET_FILE:lightning-capture>")
  add_dependencies(capture_e2e_test lightning-capture)
else()
  lightning_add_test(capture_e2e_test
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/../front/recorder_skipped.cpp)
  target_compile_definitions(capture_e2e_test PRIVATE CAPTURE_SUITE=CaptureProgram)
endif()
