# lightning-capture: the demo recorded on the virtual clock, with the outputs whose libraries
# the build found (front/recorder.cmake).
add_executable(lightning-capture ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
target_link_libraries(lightning-capture PRIVATE demo vbe front pc)
