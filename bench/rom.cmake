# The video BIOS benchmark: the built-in BIOS beside a ROM image run on libx86emu.
if(X86EMU_FOUND)
  add_executable(bios_bench ${CMAKE_CURRENT_LIST_DIR}/bios_bench.cpp)
  target_link_libraries(bios_bench PRIVATE vbe pc benchmark::benchmark)
endif()
