# Writes HEADER and SOURCE from the prompt files listed one per line in LIST.
# A file <group>/<name>.txt becomes scrivane::prompts::<group>::<name>(),
# returning its bytes exactly (no terminator, no added line break).
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} files)
list(SORT files)

set(decls "")
set(defs "")
set(seen "")
set(n 0)
foreach(path IN LISTS files)
  get_filename_component(name ${path} NAME_WE)
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(group ${dir} NAME)
  foreach(part IN ITEMS ${group} ${name})
    if(NOT part MATCHES "^[a-z_][a-z0-9_]*$")
      message(FATAL_ERROR "${path}: '${part}' is not usable as a C++ name")
    endif()
  endforeach()
  if("${group}::${name}" IN_LIST seen)
    message(FATAL_ERROR "${path}: a second prompt named ${group}/${name}")
  endif()
  list(APPEND seen "${group}::${name}")

  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")

  string(APPEND decls "namespace ${group} { std::string_view ${name}(); }\n")
  string(APPEND defs
"namespace {
// ${group}/${name}.txt
const unsigned char k${n}[] = {
${bytes}
0x00};
}  // namespace
namespace ${group} {
std::string_view ${name}() { return {reinterpret_cast<const char*>(k${n}), ${byte_count}}; }
}  // namespace ${group}
")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE ${HEADER}.tmp
"// Generated from the prompt data files; do not edit.
#pragma once

#include <string_view>

namespace scrivane::prompts {
${decls}}  // namespace scrivane::prompts
")
file(WRITE ${SOURCE}.tmp
"// Generated from the prompt data files; do not edit.
#include \"prompts/texts.h\"

namespace scrivane::prompts {
${defs}}  // namespace scrivane::prompts
")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(COPY_FILE ${SOURCE}.tmp ${SOURCE} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.tmp ${SOURCE}.tmp)
