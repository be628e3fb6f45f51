// A work's picture and writing style settings, and whether it already has
// generated pictures that a change of art style would leave behind.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"

namespace scrivane::works {

// Each writes one text of a live work as passed and sets updated_at; no
// live work gives NotFound "作品 '{}' 不存在".
Result<void> set_project_art_style(db::SharedDb& db, std::int64_t project_id, std::string_view text);
Result<void> set_project_style_prompt(db::SharedDb& db, std::int64_t project_id,
                                      std::string_view text);
Result<void> set_project_style_sample(db::SharedDb& db, std::int64_t project_id,
                                      std::string_view text);

// True when a live character has a reference image, or a live shot has an AI
// picture or a picture from before candidates were recorded. User imports
// alone do not count; an unknown work answers false. Both counts run under
// one hold of the lock.
Result<bool> project_has_images(db::SharedDb& db, std::int64_t project_id);

}  // namespace scrivane::works
