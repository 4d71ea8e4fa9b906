# The core of the emulated PC: address space, DPMI host, machine and seam, runtime, keyboard.
foreach(suite flat_memory dpmi_host machine format runtime keyboard clock)
  lightning_add_test(${suite}_test SOURCES ${suite}_test.cpp LIBS pc)
endforeach()
