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
#include "shared/cancel.h"
#include "services/ai/retry.h"
#include "shared/error.h"
#include "shared/json_read.h"

namespace scrivane::writing {

// A JSON array whose elements are all objects or arrays (a record's values
// in field order), a key given twice in any object refused; the error is the
// reader's text, naming `record` for an element of another kind.
std::expected<nlohmann::json, std::string> parse_record_array(std::string_view text, std::string_view record);
json_read::ReadError check_record_array(const nlohmann::json& value, std::string_view record);

// One JSON array of records whose fields are all strings, a missing one
// empty and unknown keys ignored; a key given twice, a value of another type
// or an array longer than the record makes the whole list unreadable (the
// error is the reader's text).
std::expected<std::vector<ConflictItem>, std::string> deserialize_conflict_items(std::string_view text);
// The same list already parsed, as in a command's argument.
std::expected<std::vector<ConflictItem>, std::string> conflict_items_from_value(const nlohmann::json& value);

// [system, user]: the proof-reader prompt; the trimmed context and "\n\n"
// (only when not empty), "【待检正文】\n" and the trimmed text.
std::vector<ai::ChatMessage> build_consistency_messages(std::string_view story_context, std::string_view text);

// Asks the model (label "一致性检查", array reply, temperature 0.2, two
// attempts per request, one repair request) for the conflicts between the
// text and the story context that the caller assembled for its chapter.
// A set cancel flag drops the request and ends the check as Cancelled.
Result<std::vector<ConflictItem>> check_consistency(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                                                    std::string_view story_context, std::string_view text,
                                                    const CancelToken& cancel = nullptr);

}  // namespace scrivane::writing
