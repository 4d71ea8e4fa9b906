# Tests of the recorder and run_capture() over the real demo, in-process.
if(PNG_FOUND AND GIF_FOUND AND ZLIB_FOUND)
  lightning_add_test(recorder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_test.cpp
                     LIBS demo vbe front pc PNG::PNG GIF::GIF ZLIB::ZLIB)
else()
  lightning_add_test(recorder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_skipped.cpp)
  target_compile_definitions(recorder_test PRIVATE CAPTURE_SUITE=Recorder)
endif()
