# Tests of the PCI configuration space and of the video BIOS run from a ROM image.
lightning_add_test(rom_pci_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom_pci_test.cpp LIBS pc)
lightning_add_test(rom_video_bios_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom_video_bios_test.cpp LIBS pc)
