# The PCI configuration space, and the video BIOS that runs a ROM image on libx86emu when
# the library is there (PC_ROM_VIDEO_BIOS tells the code and its tests). The library is
# loaded by its name when a ROM image is run, not linked: a PC on the built-in BIOS never
# loads it.
target_sources(pc PRIVATE pci.cpp)
if(X86EMU_FOUND)
  target_sources(pc PRIVATE rom_video_bios.cpp)
  target_include_directories(pc PRIVATE ${X86EMU_INCLUDE_DIR})
  target_compile_definitions(pc PRIVATE PC_X86EMU_LIBRARY="${X86EMU_SONAME}")
  target_link_libraries(pc PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(pc PUBLIC PC_ROM_VIDEO_BIOS=1)
endif()
