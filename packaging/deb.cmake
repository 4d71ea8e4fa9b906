# Run by CPack (`make deb`) on the installed tree before it is packed, to make of it what
# Debian's own tools make of a package: the changelog, copyright file and lintian overrides
# where Debian looks for them, the manual pages compressed; the programs and their modules
# stripped, their debug symbols kept apart in a package of their own beside it
# (NAME-dbgsym_VERSION_ARCH.ddeb); and the dependencies read from what each file links,
# the modules' only recommended: each is loaded only when it is needed (a window, a
# capture's PNGs, GIF or film), and one that cannot be loaded is given way to or refused
# with the reason.
#
# CPack's own dependency and debug-package steps stay off: their scan takes a module in
# /usr/lib/NAME/ for a library on the linker's path and adds ldconfig calls as maintainer
# scripts, and a package with those is left in dpkg's "config-files" state when removed.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(here "${CMAKE_CURRENT_LIST_DIR}")
set(name "${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")
set(doc "${root}/usr/share/doc/${name}")

# Runs a command; its standard output in `variable`. A failure ends the packaging.
function(deb_run variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "packaging: ${command} failed (${status}): ${error}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# A file as Debian ships it: read by all, written by root alone.
function(deb_copy source target)
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${target}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# gzip -9n, as Debian compresses documentation: no name or time in the header, so the
# same text gives the same bytes.
function(deb_gzip source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packaging: gzip -9n ${source} failed (${status})")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# --- Documentation ------------------------------------------------------------------------
# The changelog's latest entry names the version packed.
file(STRINGS "${here}/changelog" heading LIMIT_COUNT 1)
if(NOT heading MATCHES "^${name} \\(([^) ]+)\\) ")
  message(FATAL_ERROR "packaging: ${here}/changelog does not begin with a '${name} (VERSION)' entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "packaging: the changelog's latest entry is for ${CMAKE_MATCH_1}, the "
                      "package is ${version}: add an entry for ${version} to ${here}/changelog")
endif()
deb_gzip("${here}/changelog" "${doc}/changelog.gz")
# The copyright file carries the licence's text, and the other licences' names.
file(REMOVE "${doc}/LICENSE")
deb_copy("${here}/copyright" "${doc}/copyright")
deb_copy("${here}/lintian-overrides" "${root}/usr/share/lintian/overrides/${name}")
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${root}/usr/share/man/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    deb_gzip("${page}" "${page}.gz")
    file(REMOVE "${page}")
  endif()
endforeach()

# --- Binaries -----------------------------------------------------------------------------
deb_run(architecture dpkg --print-architecture)
string(STRIP "${architecture}" architecture)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${architecture}")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
set(binaries "")
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND binaries "${file}")
    endif()
  endif()
endforeach()

# Each binary's debug symbols go to /usr/lib/debug/.build-id/XX/REST.debug of the debug
# package, compressed, where debuggers look for them by the binary's build ID; the binary
# keeps a link to them by name and checksum.
set(dbgsym "${CPACK_TOPLEVEL_DIRECTORY}/${name}-dbgsym")
file(REMOVE_RECURSE "${dbgsym}")
set(build_ids "")
foreach(binary IN LISTS binaries)
  deb_run(notes readelf -n "${binary}")
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "packaging: ${binary} has no build ID for its debug symbols")
  endif()
  set(debug "${dbgsym}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  set(build_id "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  deb_run(sections readelf -S -W "${binary}")
  if(sections MATCHES " \\.debug_info ")
    get_filename_component(folder "${debug}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    deb_run(ignored objcopy --only-keep-debug --compress-debug-sections "${binary}" "${debug}")
    file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND build_ids ${build_id})
  endif()
  # ELF type 3 is a shared object (the module), which keeps what its relocations need.
  file(READ "${binary}" type OFFSET 16 LIMIT 1 HEX)
  set(strip --strip-all)
  if(type STREQUAL "03")
    set(strip --strip-unneeded)
  endif()
  deb_run(ignored objcopy ${strip} --remove-section=.comment --remove-section=.note "${binary}")
  if(EXISTS "${debug}")
    deb_run(ignored objcopy "--add-gnu-debuglink=${debug}" "${binary}")
  endif()
endforeach()

# What the binaries link, by dpkg-shlibdeps from the libraries' packages (it reads a
# debian/control of its own working directory). A package named in Depends is left out of
# Recommends.
set(shlibdeps "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${shlibdeps}/debian")
file(WRITE "${shlibdeps}/debian/control" "")
set(required -dDepends)
set(recommended -dRecommends)
foreach(binary IN LISTS binaries)
  file(RELATIVE_PATH path "${root}" "${binary}")
  if(path MATCHES "^${CPACK_LIGHTNING_ON_DEMAND}/")
    list(APPEND recommended "-e${binary}")
  else()
    list(APPEND required "-e${binary}")
  endif()
endforeach()
deb_run(substvars ${CMAKE_COMMAND} -E chdir "${shlibdeps}"
        dpkg-shlibdeps -O ${required} ${recommended})
foreach(field Depends Recommends)
  string(TOUPPER ${field} upper)
  if(substvars MATCHES "shlibs:${field}=([^\n]*)")
    set(found "${CMAKE_MATCH_1}")
    if(CPACK_DEBIAN_PACKAGE_${upper})
      string(PREPEND found "${CPACK_DEBIAN_PACKAGE_${upper}}, ")
    endif()
    set(CPACK_DEBIAN_PACKAGE_${upper} "${found}")
  endif()
endforeach()

# --- The debug package --------------------------------------------------------------------
if(build_ids)
  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${dbgsym}"
       "${dbgsym}/usr/lib/debug/*")
  set(bytes 0)
  set(md5sums "")
  foreach(file IN LISTS debug_files)
    file(SIZE "${dbgsym}/${file}" size)
    math(EXPR bytes "${bytes} + ${size}")
    file(MD5 "${dbgsym}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  math(EXPR kib "(${bytes} + 1023) / 1024")
  list(JOIN build_ids " " ids)
  file(MAKE_DIRECTORY "${dbgsym}/DEBIAN")
  file(WRITE "${dbgsym}/DEBIAN/md5sums" "${md5sums}")
  file(WRITE "${dbgsym}/DEBIAN/control"
"Package: ${name}-dbgsym
Source: ${name}
Version: ${version}
Architecture: ${architecture}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${kib}
Depends: ${name} (= ${version})
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Build-Ids: ${ids}
Description: debug symbols for ${name}
")
  file(MAKE_DIRECTORY "${dbgsym}/usr/share/doc")
  file(CHMOD_RECURSE "${dbgsym}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
  # Its documentation is the package's whose symbols it holds, as Debian's are.
  file(CREATE_LINK ${name} "${dbgsym}/usr/share/doc/${name}-dbgsym" SYMBOLIC)
  set(ddeb "${CPACK_PACKAGE_DIRECTORY}/${name}-dbgsym_${version}_${architecture}.ddeb")
  deb_run(ignored dpkg-deb --root-owner-group -Zxz --build "${dbgsym}" "${ddeb}")
  message(STATUS "packaging: debug symbols in ${ddeb}")
endif()
