# Tests of the PCI configuration space.
lightning_add_test(rom_pci_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom_pci_test.cpp LIBS pc)
