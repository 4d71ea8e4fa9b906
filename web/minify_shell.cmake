# Takes the comments and the indentation out of the page's shell, which emcc copies as it
# is: cmake -DIN=shell.html -DOUT=shell.min.html -P minify_shell.cmake
file(READ ${IN} page)
string(REGEX REPLACE "<!--([^-]|-[^-]|--[^>])*-->\n?" "" page "${page}")
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" page "${page}")
string(REGEX REPLACE "\n[ ]+" "\n" page "${page}")
string(REGEX REPLACE "\n\n+" "\n" page "${page}")
file(WRITE ${OUT}.part "${page}")
file(RENAME ${OUT}.part ${OUT})
