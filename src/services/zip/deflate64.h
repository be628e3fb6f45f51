// A streaming decoder of Deflate64 ("enhanced deflate", zip method 9): Deflate
// with a 64 KiB window, length code 285 carrying 16 extra bits and distance
// codes 30 and 31. zlib does not read it and no Debian library does, so it
// is ours; it is only ever used to read.
#pragma once

#include <memory>

#include "services/zip/zip_container.h"

namespace scrivane::zip {

// Io errors for a damaged or truncated stream.
std::unique_ptr<ByteSource> make_deflate64_decoder(std::unique_ptr<ByteSource> raw);

}  // namespace scrivane::zip
