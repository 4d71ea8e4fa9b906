# Tests of the recorder and run_capture() over the real demo, in-process. They read the
# outputs back with the outputs' own libraries: the checksums need zlib, and each test of
# another output skips when the build left it out.
if(ZLIB_FOUND)
  lightning_add_test(recorder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_test.cpp
                     LIBS demo vbe front pc ZLIB::ZLIB)
  foreach(library PNG GIF)
    if(${library}_FOUND)
      target_link_libraries(recorder_test PRIVATE ${library}::${library})
      target_compile_definitions(recorder_test PRIVATE LIGHTNING_HAVE_${library}=1)
    endif()
  endforeach()
else()
  lightning_add_test(recorder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_skipped.cpp)
  target_compile_definitions(recorder_test PRIVATE CAPTURE_SUITE=Recorder)
endif()
# The film output, its films read back with FFmpeg's libraries against the checksums.
if(FFMPEG_FOUND AND ZLIB_FOUND)
  lightning_add_test(video_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_test.cpp
                     LIBS demo vbe front pc ZLIB::ZLIB PkgConfig::FFMPEG)
endif()
