// The built-in lexicon document and the statute snapshot, linked in byte for
// byte from services/compliance/data (the build passes their paths; see
// src/CMakeLists.txt). A NUL follows each, outside the range.
#ifndef SCRIVANE_LEXICON_FILE
#error "the build names the lexicon file"
#endif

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

asm(SCRIVANE_BLOB(scrivane_builtin_lexicon, SCRIVANE_LEXICON_FILE)
        SCRIVANE_BLOB(scrivane_statute_snapshot, SCRIVANE_SNAPSHOT_FILE));
