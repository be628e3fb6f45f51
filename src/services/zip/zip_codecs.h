// The compression methods of zip entries: stored, Deflate (zlib), Deflate64
// (our own decoder, deflate64.h), BZip2 (libbz2), LZMA and xz (liblzma) and
// zstd (libzstd). Only Deflate is ever written; the rest are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/zip/zip_container.h"
#include "shared/error.h"

namespace scrivane::zip {

bool zip_method_supported(std::uint16_t method);

// The decoder of `method` over the entry's raw bytes. `flags` is the entry's
// general-purpose flag word (LZMA reads its end-marker bit) and
// `uncompressed_size` its declared size (LZMA without end marker stops
// there). NotFound for a method without codec.
Result<std::unique_ptr<ByteSource>> make_zip_decoder(std::uint16_t method, std::uint16_t flags,
                                                     std::uint64_t uncompressed_size,
                                                     std::unique_ptr<ByteSource> raw);

// Raw Deflate (no zlib header) of the bytes.
Result<std::string> deflate_raw(std::string_view bytes, int level);

std::uint32_t zip_crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace scrivane::zip
