# The recorder front-end and run_capture(): frame checksums (zlib), PNG (libpng) and an
# animated GIF (giflib). Left out, with lightning-capture and its tests, unless all three
# are found.
if(PNG_FOUND AND GIF_FOUND AND ZLIB_FOUND)
  target_sources(front PRIVATE ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp)
  target_link_libraries(front PRIVATE PNG::PNG GIF::GIF ZLIB::ZLIB)
  message(STATUS "lightning: recorder and lightning-capture built")
else()
  message(STATUS "lightning: recorder and lightning-capture NOT built: they need libpng, "
                 "giflib and zlib")
endif()
