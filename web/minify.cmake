# Takes the comments and white space out of the page's script with emscripten's own
# JavaScript minifier, as emcc does to the script it writes itself:
#   cmake -DNODE=... -DMINIFIER=.../acorn-optimizer.js -DIN=page.js -DOUT=page.min.js -P minify.cmake
execute_process(COMMAND ${NODE} ${MINIFIER} ${IN} minifyWhitespace
                OUTPUT_FILE ${OUT}.part RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${IN} could not be minified")
endif()
file(RENAME ${OUT}.part ${OUT})
