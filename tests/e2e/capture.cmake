# lightning-capture run as a person runs it, from a temporary working directory, beside the
# other programs for the exit statuses they share. The tests of an output the build left
# out check that the program refuses it.
lightning_add_test(capture_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp LIBS pc)
target_compile_definitions(capture_e2e_test PRIVATE
                           LIGHTNING_CAPTURE="$<TARGET_FILE:lightning-capture>" ${e2e_programs}
                           LIGHTNING_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
foreach(library ZLIB PNG GIF FFMPEG)
  if(${library}_FOUND)
    target_compile_definitions(capture_e2e_test PRIVATE LIGHTNING_HAVE_${library}=1)
  endif()
endforeach()
add_dependencies(capture_e2e_test lightning-capture lightning vbeinfo vbetest)
