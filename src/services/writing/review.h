// Editorial passes over one chapter: the review (problems of setting,
// continuity and wording), the consistency check against the story bible,
// and the revision that rewrites the chapter to fix a list of such problems.
// The review and the check only read; the revision keeps the chapter's text
// as a version ("ai_revise") before it asks, and returns the new text
// without storing it: the page shows it and the writer decides.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/writing/records.h"
#include "database/db.h"
#include "services/ai/mod.h"
#include "shared/cancel.h"
#include "services/service_context.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"

namespace scrivane::writing {

// One JSON array of records, each an object or an array of its values in
// field order, whose fields are all strings (a missing one empty, unknown
// keys ignored); a key given twice, a value of another type or an array
// longer than the record makes the whole text unreadable.
std::expected<std::vector<ReviewItem>, std::string> deserialize_review_items(std::string_view text);

// [system, user]: the editor's prompt; the trimmed context and "\n\n" (only
// when not empty), "【待审校正文】\n" and the trimmed chapter text, uncut.
std::vector<ai::ChatMessage> build_review_messages(std::string_view story_context, std::string_view text);

// The chapter is found by its id alone; the work only chooses the story
// context. A missing chapter or a blank text is reported before any
// provider is looked up. The cancel flag drops the transfer (Cancelled).
Result<std::vector<ReviewItem>> review_chapter(const ServiceContext& ctx,
                                               std::optional<std::int64_t> provider_id, std::int64_t project_id,
                                               std::int64_t chapter_id, const CancelToken& cancel = nullptr);

Result<std::vector<ConflictItem>> check_chapter_consistency(const ServiceContext& ctx,
                                                            std::optional<std::int64_t> provider_id,
                                                            std::int64_t project_id, std::int64_t chapter_id,
                                                            const CancelToken& cancel = nullptr);

// The revised text exactly as the model wrote it. The snapshot stays when
// the request then fails, comes back blank or is cancelled (the flag drops
// the transfer).
Result<std::string> revise_chapter(const ServiceContext& ctx, std::optional<std::int64_t> provider_id,
                                   std::int64_t project_id, std::int64_t chapter_id,
                                   const std::vector<ConflictItem>& conflicts, const CancelToken& cancel = nullptr);

// The lists as the commands answer them: keys in declaration order.
nlohmann::ordered_json to_json(const std::vector<ReviewItem>& items);
nlohmann::ordered_json to_json(const std::vector<ConflictItem>& items);

}  // namespace scrivane::writing
