// A work's cover made by the configured text-to-image provider: the prompt
// (the caller's, or one built from the work), the image provider with its
// decrypted key, one generated image written into project_covers and the
// path stored in the work's row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "database/db.h"
#include "services/works/project.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"
#include "tessel/media/error.h"
#include "services/service_context.h"

namespace scrivane::works {

// The error of a media client as the front end sees it: InvalidInput stays
// InvalidInput, every other failure is a Custom error with the same text.
AppError media_error_to_app(const tessel::MediaError& error);

// The given prompt when it is not blank, else one built from the work's
// genre, title and blurb.
std::string cover_prompt(const Project& project, const std::optional<std::string>& prompt);

// Generates the cover and answers its media path
// ("project_covers/{id}_{stamp}.{ext}"). Blocks while the provider works;
// tripping `cancel` drops the transfer, stores nothing and ends Cancelled.
Result<std::string> generate_project_cover(const ServiceContext& ctx, std::int64_t project_id,
                                           const std::optional<std::string>& prompt,
                                           const CancelToken& cancel = nullptr);

}  // namespace scrivane::works
