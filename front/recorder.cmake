# The recorder front-end, run_capture() and lightning-capture's outputs. Each output is one
# file and one line below: its name in the code, its option, what it writes, the library it
# needs and whether that was found, its source and what it links. The build writes the list
# into capture_outputs.inc; an output whose library is missing is left out of the program,
# which then refuses its option and says why.
set(lightning_capture_outputs "")
function(lightning_capture_output id option name library found source)
  if(${found})
    target_sources(front PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${source})
    target_link_libraries(front PRIVATE ${ARGN})
    set(entry "LIGHTNING_OUTPUT(${id}, \"${option}\", \"${name}\", \"${library}\")")
    message(STATUS "lightning: lightning-capture ${option}: ${name} output built")
  else()
    set(entry "LIGHTNING_MISSING_OUTPUT(${id}, \"${option}\", \"${name}\", \"${library}\")")
    message(STATUS "lightning: lightning-capture ${option}: NO ${name} output (${library} "
                   "not found)")
  endif()
  set(lightning_capture_outputs "${lightning_capture_outputs}${entry}\n" PARENT_SCOPE)
endfunction()

target_sources(front PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp
)
# The checksums' CRC-32 (front/crc32.h): its own folding where the processor has it, else
# libdeflate's when that is found, else zlib's.
if(LIBDEFLATE_FOUND OR ZLIB_FOUND)
  set(LIGHTNING_CRC32_FOUND TRUE)
  target_sources(front PRIVATE ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp)
  if(LIBDEFLATE_FOUND)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/crc32.cpp PROPERTIES
                                COMPILE_DEFINITIONS LIGHTNING_HAVE_LIBDEFLATE=1
                                INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
    target_link_libraries(front PRIVATE ${LIBDEFLATE_LIBRARY})
  else()
    target_link_libraries(front PRIVATE ZLIB::ZLIB)
  endif()
else()
  set(LIGHTNING_CRC32_FOUND FALSE)
endif()
lightning_capture_output(Checksums --framecrc "frame checksum" zlib LIGHTNING_CRC32_FOUND
                         checksum_sink.cpp)
lightning_capture_output(Png --png PNG libpng PNG_FOUND png_sink.cpp PNG::PNG)
lightning_capture_output(Gif --gif GIF giflib GIF_FOUND gif_sink.cpp GIF::GIF)
lightning_capture_output(Video --video video "libavformat, libavcodec or libswscale"
                         FFMPEG_FOUND video_sink.cpp PkgConfig::FFMPEG)

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/capture_outputs.inc
     CONTENT "// Written by the build: lightning-capture's outputs.\n${lightning_capture_outputs}")
target_include_directories(front PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
