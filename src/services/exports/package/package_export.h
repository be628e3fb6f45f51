// A whole work written as a project package: manifest.json (deflated) and,
// when asked for, the media files that its records name (stored).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "shared/file_fence.h"
#include "services/service_context.h"

namespace scrivane::exports {

inline constexpr std::string_view PACKAGE_LOG_TARGET = "scrivane_lib::services::io_package";

// The package written into a pending export file. NotFound "作品 '{}' 不存在"
// for a work that is not live.
Result<void> write_project_package_into(const ServiceContext& ctx, std::int64_t project_id, const PendingExport& file,
                                        bool include_media, std::string_view exported_at);

// The same at `dest`: a hidden file beside it takes the name once complete
// (keeping a replaced file's mode), so a failed or killed export leaves an
// earlier file at dest as it was, and nothing for a work that is not live.
Result<void> write_project_package(const ServiceContext& ctx, std::int64_t project_id,
                                   const std::filesystem::path& dest,
                                   bool include_media, std::string_view exported_at);

// The variant's own music file: bgm.mode "file" (trimmed) and a bgm.path
// that is not blank, trimmed.
std::optional<std::string> bgm_file_path_of_params(const nlohmann::json& params);
// Whether the variant plays the work's music: params not an object, no bgm,
// a null bgm or mode, or a text mode that trims to "" or "inherit".
bool variant_inherits_project_bgm(const nlohmann::json& params);

}  // namespace scrivane::exports
