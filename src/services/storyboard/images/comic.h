// A chapter's shot pictures stitched into one tall image (a strip comic).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::storyboard {

// The canvas bound: 1 GiB of RGBA pixels, about 120 full-HD portrait shots.
inline constexpr std::uint64_t kComicCanvasLimit = 1ull << 30;

// The imaged shots' pictures in storyboard order, stacked and saved to
// `dest` in the format of its extension (png, jpg/jpeg, webp, any case),
// through a temporary file beside it. Blocks: run it on a worker.
Result<void> export_storyboard_comic(const ServiceContext& ctx, std::int64_t chapter_id, std::string_view dest,
                                     std::uint64_t canvas_limit = kComicCanvasLimit);

}  // namespace scrivane::storyboard
