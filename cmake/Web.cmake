# The browser build (emcmake, `make web`). The module's own linear memory is the PC's flat
# address space, from address 0: nothing may assume that a pointer to 0 is never used.
add_compile_options(-fno-delete-null-pointer-checks)

# emcc's optimising link runs Node.js scripts that need Debian's Node.js modules, which a
# Node.js from elsewhere does not search.
if(EXISTS /usr/share/nodejs/acorn)
  set(node_path /usr/share/nodejs)
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    set(node_path "/usr/share/nodejs:$ENV{NODE_PATH}")
  endif()
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${node_path})
endif()
