# The PCI configuration space a video BIOS ROM finds its card in.
target_sources(pc PRIVATE pci.cpp)
