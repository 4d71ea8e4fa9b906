# The demo's start-up beside /bin/true's whole run.
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE benchmark::benchmark)
target_compile_definitions(startup_bench PRIVATE LIGHTNING_PROGRAM="$<TARGET_FILE:lightning>")
add_dependencies(startup_bench lightning)
