# The builds nested in the native one, each of the whole tree with a toolchain of its own:
# the DOS programs (clang, GNU ld and nasm behind the extender) in dos/, and the web page
# (emscripten) in web-page/, which `make dos` and `make web` build, the tests run and
# `make install` takes. What one lacks is said once when the build configures, and the
# tests that need it skip saying the same.

# lightning_needs(NEEDS [WHAT FOUND]...): appends to the list NEEDS each WHAT whose FOUND,
# the name of a variable, is false (a program that find_program did not find, a library
# not found): what a nested build or a suite lacks, in the order given.
function(lightning_needs needs)
  set(missing ${${needs}})
  while(ARGN)
    list(POP_FRONT ARGN what found)
    if(NOT ${found})
      list(APPEND missing "${what}")
    endif()
  endwhile()
  set(${needs} "${missing}" PARENT_SCOPE)
endfunction()

# lightning_say_needs(SAYING NEEDS TEXT): TEXT becomes the list NEEDS as words ("a, b"),
# and when it is not empty one line says "lightning: SAYING a, b" ("the DOS tests skip:
# they need").
function(lightning_say_needs saying needs text)
  list(JOIN needs ", " words)
  if(words)
    message(STATUS "lightning: ${saying} ${words}")
  endif()
  set(${text} "${words}" PARENT_SCOPE)
endfunction()

# lightning_nested_build(NAME FOLDER [CLEAN_FLAGS] [LAUNCHER command...]
#                        [CMAKE_ARGS option...] [DEPENDS target...] [PRODUCTS file...]):
# the target NAME builds the tree in FOLDER of this build, configured each time it is built
# (as `make` configures this one) with the launcher before CMake (emcmake), this build's
# generator, -Werror as here and the options given. CLEAN_FLAGS: with none of the compiler
# flags of the environment (CFLAGS, CXXFLAGS, LDFLAGS: a package build's, for the machine's
# own programs).
function(lightning_nested_build name folder)
  cmake_parse_arguments(N "CLEAN_FLAGS" "" "LAUNCHER;CMAKE_ARGS;DEPENDS;PRODUCTS" ${ARGN})
  set(env)
  if(N_CLEAN_FLAGS)
    set(env ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=LDFLAGS)
  endif()
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${folder}
    CONFIGURE_COMMAND ""
    BUILD_COMMAND ${env} ${N_LAUNCHER} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                  -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release
                  -DLIGHTNING_WERROR=${LIGHTNING_WERROR} ${N_CMAKE_ARGS}
          COMMAND ${env} ${CMAKE_COMMAND} --build <BINARY_DIR>
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS ${N_DEPENDS}
    BUILD_BYPRODUCTS ${N_PRODUCTS}
    USES_TERMINAL_BUILD ON)
endfunction()

# The DOS programs, with this build's image tool: LIGHTNIN.EXE, VBEINFO.EXE and VBETEST.EXE
# at the top of dos/, the tests' own below it when this build has tests.
find_program(LIGHTNING_DOS_CLANG clang++)
find_program(LIGHTNING_DOS_LD ld)
find_program(LIGHTNING_NASM nasm)
set(LIGHTNING_DOS_MISSING)
lightning_needs(LIGHTNING_DOS_MISSING
  clang LIGHTNING_DOS_CLANG "GNU ld" LIGHTNING_DOS_LD nasm LIGHTNING_NASM)
set(LIGHTNING_DOS_BUILD ${CMAKE_BINARY_DIR}/dos)
lightning_say_needs("the DOS programs NOT built: they need" "${LIGHTNING_DOS_MISSING}"
  dos_needs)
if(NOT LIGHTNING_DOS_MISSING)
  message(STATUS "lightning: the DOS programs built, in dos/")
  lightning_nested_build(dos_programs dos
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/extender/toolchain.cmake
               -DLIGHTNING_TESTS=${LIGHTNING_TESTS} -DLIGHTNING_DOS_IMAGE=$<TARGET_FILE:dos-image>
    DEPENDS dos-image
    PRODUCTS ${LIGHTNING_DOS_BUILD}/LIGHTNIN.EXE ${LIGHTNING_DOS_BUILD}/VBEINFO.EXE
             ${LIGHTNING_DOS_BUILD}/VBETEST.EXE)
endif()

# The web page (web/), and with the test suite, Node.js and GoogleTest's sources the PC's
# tests that hold in a browser, built for Node.js (web_pc_test.js, tests/web/).
find_program(LIGHTNING_EMCMAKE emcmake)
find_program(LIGHTNING_NODE node)
set(LIGHTNING_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
if(EXISTS ${LIGHTNING_GTEST_SOURCE}/CMakeLists.txt)
  set(gtest_sources TRUE)
else()
  set(gtest_sources FALSE)
endif()
set(LIGHTNING_PAGE_MISSING)
lightning_needs(LIGHTNING_PAGE_MISSING "emscripten (emcmake)" LIGHTNING_EMCMAKE)
set(LIGHTNING_WASM_TESTS_MISSING ${LIGHTNING_PAGE_MISSING})
lightning_needs(LIGHTNING_WASM_TESTS_MISSING "Node.js" LIGHTNING_NODE
  "GoogleTest's sources (set LIGHTNING_GTEST_SOURCE)" gtest_sources)
set(LIGHTNING_PAGE_BUILD ${CMAKE_BINARY_DIR}/web-page)
lightning_say_needs("the web page NOT built: it needs" "${LIGHTNING_PAGE_MISSING}" page_needs)
if(NOT LIGHTNING_PAGE_MISSING)
  message(STATUS "lightning: the web page built, in web-page/")
  set(page_products ${LIGHTNING_PAGE_BUILD}/lightning.html)
  set(web_tests OFF)
  if(LIGHTNING_TESTS AND NOT LIGHTNING_WASM_TESTS_MISSING)
    set(web_tests ON)
    list(APPEND page_products ${LIGHTNING_PAGE_BUILD}/web_pc_test.js)
  endif()
  lightning_nested_build(web_page web-page CLEAN_FLAGS
    LAUNCHER ${LIGHTNING_EMCMAKE}
    CMAKE_ARGS -DLIGHTNING_WEB_TESTS=${web_tests} -DLIGHTNING_GTEST_SOURCE=${LIGHTNING_GTEST_SOURCE}
    PRODUCTS ${page_products})
endif()
