// The consistency check of a text against the work's story bible: the hard
// conflicts only (appearance, abilities, forms of address and personality of
// the characters, worldbuilding rules, timeline order), as ConflictItem
// records. Nothing is stored.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/writing/records.h"
#include "services/ai/mod.h"
#include "services/ai/retry.h"
#include "shared/error.h"

namespace scrivane::writing {

// A JSON array whose elements are all objects, a key given twice in any
// object refused; the error is the reader's text, naming `record` for an
// element that is not an object.
std::expected<nlohmann::json, std::string> parse_record_array(std::string_view text, std::string_view record);

// One JSON array of objects whose fields are all strings, a missing one
// empty and unknown keys ignored; a key given twice or a value of another
// type makes the whole text unreadable (the error is the reader's text).
std::expected<std::vector<ConflictItem>, std::string> read_conflict_items(std::string_view text);

// [system, user]: the proof-reader prompt; the trimmed context and "\n\n"
// (only when not empty), "【待检正文】\n" and the trimmed text.
std::vector<ai::ChatMessage> build_consistency_messages(std::string_view story_context, std::string_view text);

// Asks the model (label "一致性检查", array reply, temperature 0.2, two
// attempts per request, one repair request) for the conflicts between the
// text and the story context that the caller assembled for its chapter.
Result<std::vector<ConflictItem>> check_consistency(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                                                    std::string_view story_context, std::string_view text);

}  // namespace scrivane::writing
