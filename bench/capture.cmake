# Frames per second of lightning-capture's runs beside the bare effect's (checksums, GIF).
if(GIF_FOUND AND ZLIB_FOUND)
  add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
  target_link_libraries(capture_bench PRIVATE demo vbe front pc benchmark::benchmark)
endif()
