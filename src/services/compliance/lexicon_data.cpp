// The built-in lexicon document and the statute snapshot, linked in byte for
// byte from services/compliance/data (the build passes their paths; see
// src/CMakeLists.txt). A NUL follows each, outside the range.
#ifndef SCRIVANE_LEXICON_FILE
#error "the build names the lexicon file"
#endif

#include "shared/linked_blob.h"

asm(SCRIVANE_BLOB(scrivane_builtin_lexicon, SCRIVANE_LEXICON_FILE)
        SCRIVANE_BLOB(scrivane_statute_snapshot, SCRIVANE_SNAPSHOT_FILE));
