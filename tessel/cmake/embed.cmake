# Writes OUTPUT, a C++ file defining tessel::embedded::<SYMBOL>() that
# returns the bytes of INPUT.
file(READ ${INPUT} text)
if(INPUT MATCHES "\\.json$")
  string(JSON top ERROR_VARIABLE json_error TYPE "${text}")
  if(json_error)
    message(FATAL_ERROR "${INPUT} is not valid JSON: ${json_error}")
  endif()
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <string_view>

namespace tessel::embedded {
namespace {
const unsigned char kData[] = {
${bytes}
0x00};
}  // namespace
std::string_view ${SYMBOL}() {
  return {reinterpret_cast<const char*>(kData), ${byte_count}};
}
}  // namespace tessel::embedded
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
