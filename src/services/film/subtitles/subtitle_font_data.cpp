// The carried subtitle font and its licence, linked in byte for byte
// (the build passes their paths; see src/CMakeLists.txt).
#ifndef SCRIVANE_SUBTITLE_FONT_FILE
#error "the build names the font file"
#endif

#include "shared/linked_blob.h"

asm(SCRIVANE_BLOB(scrivane_subtitle_font, SCRIVANE_SUBTITLE_FONT_FILE)
        SCRIVANE_BLOB(scrivane_subtitle_licence, SCRIVANE_SUBTITLE_LICENCE_FILE));
