// Voices around dubbing: the audition of a voice with the active TTS
// provider, and the AI casting that runs before a chapter is dubbed for the
// characters whose voice is left to the AI ("__ai__"). The catalogues and
// the recommendation itself are services/writing/voices.h.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::media {

// "data:audio/mpeg;base64,…" (audio/wav for a GLM model) of the sample
// sentence in that voice. Nothing is stored; every call synthesises anew.
// Tripping `cancel` drops the transfer and ends Cancelled.
Result<std::string> preview_tts_voice(const ServiceContext& ctx, std::string_view voice, std::string_view voice_style,
                                      const CancelToken& cancel = nullptr);

// 0 for a role naming "主", 1 for "反" or "敌", else 2: leads choose first.
int voice_role_rank(std::string_view role);

// Each "__ai__" character of the work whose trimmed name is among `speaking`
// gets the recommended voice stored, leads first and then by id, one at a
// time so that each sees the voices chosen before it. Failures are logged.
void assign_ai_voices(const ServiceContext& ctx, std::int64_t project_id, const std::set<std::string>& speaking);

}  // namespace scrivane::media
