# cmake -DASSEMBLY=FILE -DOUTPUT=FILE -P stub_interface.cmake: the stub's interface.inc
# from stub_interface.cpp compiled to assembly, its "=> NAME equ VALUE" strings one line
# each. OUTPUT is written only when its text changes, so the stubs are assembled again only
# then.
file(STRINGS "${ASSEMBLY}" strings REGEX "\\.ascii[ \t]+\"=> ")
if(NOT strings)
  message(FATAL_ERROR "${ASSEMBLY} holds none of the stub's numbers")
endif()
set(text "; The extender's interface as the stub reads it, made by the build from extender/boot.h,\n")
string(APPEND text "; dpmi/dpmi.h and the exit statuses (extender/stub_interface.cpp): do not edit.\n")
foreach(line IN LISTS strings)
  string(REGEX REPLACE "^.*\"=> ([^\"]*)\".*$" "\\1" equ "${line}")
  string(APPEND text "${equ}\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
