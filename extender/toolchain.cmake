# The DOS build's toolchain (the native build configures dos/ with it): clang for a bare
# i386 with an i486 and its floating-point unit as the floor, freestanding, no exceptions
# or run-time type information; GNU ld with the extender's link script, keeping the
# relocations for the image tool; nasm for the 16-bit stub (extender/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i486)
set(LIGHTNING_DOS ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i386-pc-none-elf)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-none-elf)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_LINKER ld)

# The C library's headers are the extender's own (string.h, math.h) and clang's
# freestanding ones (stdint.h, stddef.h, stdarg.h); none of the machine's.
set(dos_flags "-march=i486 -ffreestanding -fno-pic -fno-pie -fno-stack-protector")
string(APPEND dos_flags " -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-sse -mno-mmx")
string(APPEND dos_flags " -nostdlibinc -isystem ${CMAKE_CURRENT_LIST_DIR}/include")
# These flags alone: the machine's CFLAGS, CXXFLAGS and LDFLAGS (a distribution's hardening,
# say, as a Debian package's build sets them) are for its own programs, not for a
# freestanding i486 linked by a script of its own.
foreach(variable CFLAGS CXXFLAGS LDFLAGS)
  set(ENV{${variable}} "")
endforeach()
set(CMAKE_C_FLAGS_INIT "${dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc++")

# Undefined symbols are left for the image tool, which names each one it refuses.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 -T ${CMAKE_CURRENT_LIST_DIR}/dos.ld --emit-relocs -nostdlib -static -z noexecstack --unresolved-symbols=ignore-all <LINK_FLAGS> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group -o <TARGET>")
