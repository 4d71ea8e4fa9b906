# Optional packages: each is detected and reported; nothing optional is silently required.
find_package(Threads REQUIRED)

# The test suite needs GoogleTest: without it (as when `make run` has installed only the
# build group) there is none, and the next configure looks for it again.
if(LIGHTNING_TESTS)
  find_package(GTest QUIET)
endif()
find_package(benchmark QUIET)

# The name a shared library is loaded by (its SONAME) into `variable`, for the libraries the
# PC loads only when it needs them; empty when it cannot be read (a linker script, say).
function(lightning_soname variable library)
  set(soname "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(dump MATCHES "SONAME +([^ \n]+)")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${variable} ${soname} PARENT_SCOPE)
endfunction()

find_package(SDL2 QUIET)
find_package(X11 QUIET)
find_package(PNG QUIET)
find_package(GIF QUIET)
find_package(ZLIB QUIET)
# FFmpeg's libraries, through pkg-config; -DCMAKE_DISABLE_FIND_PACKAGE_FFmpeg=ON leaves
# them out as for the packages above.
if(NOT CMAKE_DISABLE_FIND_PACKAGE_FFmpeg)
  find_package(PkgConfig QUIET)
endif()
if(PKG_CONFIG_FOUND AND NOT CMAKE_DISABLE_FIND_PACKAGE_FFmpeg)
  pkg_check_modules(FFMPEG QUIET IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
else()
  set(FFMPEG_FOUND FALSE)
endif()
# A library found by its header and its names (a list), with the header's PATH_SUFFIXES if
# any: sets NAME_INCLUDE_DIR, NAME_LIBRARY and NAME_FOUND.
macro(lightning_find_library name header libraries)
  find_path(${name}_INCLUDE_DIR ${header} ${ARGN})
  find_library(${name}_LIBRARY NAMES ${libraries})
  if(${name}_INCLUDE_DIR AND ${name}_LIBRARY)
    set(${name}_FOUND TRUE)
  else()
    set(${name}_FOUND FALSE)
  endif()
endmacro()
lightning_find_library(TERMINFO term.h "tinfo;tinfow;ncursesw;ncurses" PATH_SUFFIXES ncursesw ncurses)
lightning_find_library(LIBDEFLATE libdeflate.h deflate)
lightning_find_library(X86EMU x86emu.h x86emu)
# terminfo (the terminal's colours) and libx86emu (a ROM image) are loaded when they are
# needed, not at start-up, by the library's own name: one whose name cannot be read is
# left out.
foreach(name TERMINFO X86EMU)
  if(${name}_FOUND)
    lightning_soname(${name}_SONAME ${${name}_LIBRARY})
    if(NOT ${name}_SONAME)
      set(${name}_FOUND FALSE)
    endif()
  endif()
endforeach()

# The frame checksums take either CRC-32 library.
if(ZLIB_FOUND OR LIBDEFLATE_FOUND)
  set(CRC32_LIBRARY_FOUND TRUE)
else()
  set(CRC32_LIBRARY_FOUND FALSE)
endif()

# What the code is told (lightning_config.h): each optional library found or not.
set(LIGHTNING_HAVE_SDL2 ${SDL2_FOUND})
set(LIGHTNING_HAVE_XLIB ${X11_FOUND})
set(LIGHTNING_HAVE_PNG ${PNG_FOUND})
set(LIGHTNING_HAVE_GIF ${GIF_FOUND})
set(LIGHTNING_HAVE_ZLIB ${ZLIB_FOUND})
set(LIGHTNING_HAVE_LIBDEFLATE ${LIBDEFLATE_FOUND})
set(LIGHTNING_HAVE_FFMPEG ${FFMPEG_FOUND})
set(LIGHTNING_HAVE_X86EMU ${X86EMU_FOUND})
set(LIGHTNING_HAVE_TERMINFO ${TERMINFO_FOUND})

function(lightning_report name found what)
  if(${found})
    message(STATUS "lightning: ${name} found: ${what}")
  else()
    message(STATUS "lightning: ${name} NOT found: ${what} left out")
  endif()
endfunction()
if(LIGHTNING_TESTS)
  lightning_report("GoogleTest" GTest_FOUND "the test suite")
endif()
lightning_report("Google Benchmark" benchmark_FOUND "benchmarks")
lightning_report("SDL2" SDL2_FOUND "window front-end")
lightning_report("Xlib" X11_FOUND "the window's X connection watched, full screen without a window manager")
lightning_report("libpng" PNG_FOUND "PNG capture")
lightning_report("giflib" GIF_FOUND "GIF capture")
lightning_report("zlib" ZLIB_FOUND "frame checksums")
lightning_report("libdeflate" LIBDEFLATE_FOUND "the faster CRC-32 of the frame checksums, off x86-64")
lightning_report("FFmpeg's libraries" FFMPEG_FOUND "video capture")
lightning_report("libx86emu" X86EMU_FOUND "ROM video BIOS")
lightning_report("terminfo (ncurses)" TERMINFO_FOUND "the terminal's true-colour entry")
