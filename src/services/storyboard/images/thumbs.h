// Small JPEG previews of image candidates for the page, made on demand and
// never stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/error.h"

namespace scrivane::storyboard {

inline constexpr std::uint64_t kThumbDecodeLimit = 134'217'728;  // 128 MiB of decoded pixels

// The longer side asked for: 256 when absent, clamped to 32..1024.
std::uint32_t effective_thumb_edge(std::optional<std::uint32_t> max_edge);

// The picture at `file` as "data:image/jpeg;base64,…", scaled to fit
// edge × edge (quality 78, RGB). Blocks: decodes the whole picture within
// the budget.
Result<std::string> render_thumbnail_data_url(const std::filesystem::path& file, std::uint32_t edge);

}  // namespace scrivane::storyboard
