# Writes OUT, a C++ source that holds the bytes of IN as the array NAME.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "// Made by the build from ${IN}.\n#include <cstddef>\n\nnamespace scrivane_mcp::embedded {\nextern const unsigned char ${NAME}[] = {${bytes}0};\nextern const std::size_t ${NAME}_size = ${size};\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
