# lightning-capture: the demo recorded on the virtual clock (needs libpng, giflib, zlib).
if(PNG_FOUND AND GIF_FOUND AND ZLIB_FOUND)
  add_executable(lightning-capture ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
  target_link_libraries(lightning-capture PRIVATE demo vbe front pc)
endif()
