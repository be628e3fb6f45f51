// Dubbing voices as the chat model and the page see them: the built-in voice
// list of each supported speech vendor (picked from the active TTS
// provider's model), the sound profile of every listed voice, the two chat
// messages that ask a model to cast a character, and the AI voice choice for
// a stored or a drafted character. Nothing here writes: the callers store
// the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/ai/mod.h"
#include "services/writing/records.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/lifetime.h"
#include "shared/record.h"

namespace scrivane::writing {

inline constexpr std::string_view kAiVoiceMarker = "__ai__";

struct VoiceOption {
  SCRIVANE_ANSWER_RECORD(TtsVoice);
  std::string id, label, gender;  // gender "male" or "female"
  nlohmann::ordered_json to_json() const;  // id, label, gender
  bool operator==(const VoiceOption&) const = default;

  template <class V> void visit(V& v) { v.field("id", id); v.field("label", label); v.field("gender", gender); }
};

// The list for a TTS model text: Volcano ("volcano"/"volc"), GLM ("glm"),
// the OpenAI service (its models or its endpoint), CosyVoice (empty,
// "cosyvoice" or "fish"), else none.
std::vector<VoiceOption> voice_catalog_for_model(std::string_view model, std::string_view endpoint = {});
// The list of the active TTS provider; without one, the CosyVoice list.
Result<std::vector<VoiceOption>> tts_voice_catalog(db::SharedDb& db);

// The sound profile of a listed voice ("青年女声·甜美亲昵·温柔"), by exact id.
std::optional<std::string_view> voice_profile(std::string_view voice_id);

struct VoiceCasting {
  std::string name, role, one_liner, appearance, personality;
  std::vector<std::string> traits;
};

// [system, user]: the director's instruction with the catalogue and the
// voices other characters already use, then the character's card.
std::vector<ai::ChatMessage> describe_voice(const VoiceCasting& character, const std::vector<VoiceOption>& catalogue,
                                            const std::vector<std::string>& taken);

// The voice a reply names: the catalogue id that the reply is (ASCII case
// ignored, surrounding punctuation dropped), else the first catalogue id, in
// catalogue order, that occurs in it; none when it names no listed voice.
const VoiceOption* pick_voice(std::string_view reply, const std::vector<VoiceOption>& catalogue SCRIVANE_LIFETIMEBOUND);

// A pick that another character uses gives way to the first unused voice
// of the same gender, when there is one.
const VoiceOption& avoid_taken_voice(const VoiceOption& pick, const std::vector<VoiceOption>& catalogue,
                                     const std::vector<std::string>& taken);

// The voice for a stored character, steering clear of the voices of the
// work's other characters. An empty catalogue is refused, and so is a reply
// that names no listed voice: the caller then keeps the voice it has.
Result<std::string> recommend_voice(db::SharedDb& db, const Cipher& cipher, std::int64_t character_id);
// The same, ended by `cancel` wherever the chat transfer is (Cancelled): the
// page's 停止 and a closed editor drop a request the service holds.
Result<std::string> recommend_voice_until(db::SharedDb& db, const Cipher& cipher, std::int64_t character_id,
                                          const CancelToken& cancel);
// The voice for a character still being drafted; none without a catalogue
// (and then no model is asked).
Result<std::optional<std::string>> recommend_voice_for_draft(db::SharedDb& db, const Cipher& cipher,
                                                             const VoiceDraftRequest& request,
                                                             const CancelToken& cancel = nullptr);

}  // namespace scrivane::writing
