# lightning-capture's outputs beside the bare effect and the peers, and the terminal's
# picture: bytes a second and the time a frame takes.
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE demo vbe front record pc benchmark::benchmark)
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE demo vbe front record pc benchmark::benchmark)
