# Writes the page's figure of the demo's flashes: the build-time tool run by Node.js, its
# output whole or not at all:
#   cmake -DNODE=... -DTOOL=flash_figure.js -DOUT=flashes.js -P flash_figure.cmake
execute_process(COMMAND ${NODE} ${TOOL} OUTPUT_FILE ${OUT}.part RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "the demo's flashes could not be counted")
endif()
file(RENAME ${OUT}.part ${OUT})
