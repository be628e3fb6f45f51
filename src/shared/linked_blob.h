// Assembler text that links a file into .rodata byte for byte, between the
// hidden symbols NAME_begin and NAME_end, with a NUL after it outside that
// range (so a text can be read as a C string). For a file-scope asm() in a
// source that the build passes the file's path to; the precompiled header is
// kept off such sources, since their definitions differ.
#pragma once

#define SCRIVANE_BLOB(name, file)                  \
  ".section .rodata." #name ",\"a\"\n"             \
  ".balign 16\n"                                   \
  ".globl " #name "_begin\n"                       \
  ".hidden " #name "_begin\n"                      \
  #name "_begin:\n"                                \
  ".incbin \"" file "\"\n"                         \
  ".globl " #name "_end\n"                         \
  ".hidden " #name "_end\n"                        \
  #name "_end:\n"                                  \
  ".byte 0\n"                                      \
  ".previous\n"
