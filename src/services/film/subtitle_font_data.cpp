// The carried subtitle font and its licence, linked in byte for byte
// (the build passes their paths; see src/CMakeLists.txt).
#ifndef SCRIVANE_SUBTITLE_FONT_FILE
#error "the build names the font file"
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

asm(SCRIVANE_BLOB(scrivane_subtitle_font, SCRIVANE_SUBTITLE_FONT_FILE)
        SCRIVANE_BLOB(scrivane_subtitle_licence, SCRIVANE_SUBTITLE_LICENCE_FILE));
