/*
 * Chooses a dubbing voice for a character by asking the chat model and checking its answer against
 * a built-in list. The active TTS provider's model and endpoint select the catalogue,
 * describe_voice turns it and the character's card into two messages, and pick_voice maps the
 * reply back to a catalogue entry. Stored characters go through recommend_voice_until, which also
 * replaces a pick that another character of the work uses. Drafts go through
 * recommend_voice_for_draft, which compares with no other characters.
 */
#include "services/writing/voices.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "prompts/texts.h"
#include "services/ai/provider.h"
#include "services/works/bible.h"
#include "shared/text.h"
#include "shared/lifetime.h"
#include "tessel/media/tts.h"
#include "shared/record_json.h"

namespace scrivane::writing {
namespace {

constexpr float kVoiceTemperature = 0.2f;
constexpr std::uint32_t kVoiceMaxTokens = 20;

// Views into string literals, which lets the tables be constexpr; copy_of makes owning VoiceOption
// records from them.
struct ListedVoice {
  std::string_view id, label, gender;
};

// The order of these tables matters: pick_voice falls back to the first listed id found in a
// reply, and avoid_taken_voice takes the first unused voice of the same gender. A male voice must
// be spelt "male", since describe_voice shows any other value as 女.
constexpr std::array<ListedVoice, 12> kVolcano = {{
    {"zh_female_meilinvyou_moon_bigtts", "魅力女友·大模型", "female"},
    {"zh_male_beijingxiaoye_moon_bigtts", "北京小爷·大模型", "male"},
    {"zh_female_wanwanxiaohe_moon_bigtts", "湾湾小何·大模型", "female"},
    {"zh_male_M392_conversation_wvae_bigtts", "对话男声·大模型", "male"},
    {"zh_female_shuangkuaisisi_moon_bigtts", "爽快思思·大模型", "female"},
    {"zh_male_wennuanahu_moon_bigtts", "温暖阿虎·大模型", "male"},
    {"zh_female_tianmeixiaoyuan_moon_bigtts", "甜美小源·大模型", "female"},
    {"zh_male_jingqiangkanye_moon_bigtts", "京腔侃爷·大模型", "male"},
    {"BV700_streaming", "灿灿·多情感女声（经典）", "female"},
    {"BV701_streaming", "擎苍·多情感男声（经典）", "male"},
    {"BV001_streaming", "通用女声（经典）", "female"},
    {"BV002_streaming", "通用男声（经典）", "male"},
}};

constexpr std::array<ListedVoice, 6> kGlm = {{
    {"tongtong", "童童·甜美", "female"},
    {"jieyu", "婕语·知性", "female"},
    {"tianmeng_shaonv", "甜萌少女", "female"},
    {"nuanyang_nvsheng", "暖阳女声", "female"},
    {"jieshuo_nansheng", "解说男声", "male"},
    {"jingdian_yueyu", "经典粤语", "female"},
}};

constexpr std::array<ListedVoice, 8> kCosyVoice = {{
    {"alex", "沉稳男声", "male"},
    {"benjamin", "低沉男声", "male"},
    {"charles", "磁性男声", "male"},
    {"david", "欢快男声", "male"},
    {"anna", "沉稳女声", "female"},
    {"bella", "激情女声", "female"},
    {"claire", "温柔女声", "female"},
    {"diana", "欢快女声", "female"},
}};

constexpr std::array<ListedVoice, 9> kOpenAi = {{
    {"alloy", "Alloy·中性平和", "female"},
    {"ash", "Ash·沉着男声", "male"},
    {"coral", "Coral·温暖女声", "female"},
    {"echo", "Echo·清朗男声", "male"},
    {"fable", "Fable·讲述男声", "male"},
    {"nova", "Nova·明亮女声", "female"},
    {"onyx", "Onyx·低沉男声", "male"},
    {"sage", "Sage·沉静女声", "female"},
    {"shimmer", "Shimmer·柔和女声", "female"},
}};

// Keyed by the ids of the catalogues above. A voice without an entry here can still be offered:
// describe_voice then lists it with its label and gender alone.
constexpr std::pair<std::string_view, std::string_view> kProfiles[] = {
    {"zh_female_meilinvyou_moon_bigtts", "青年女声·甜美亲昵·温柔"},
    {"zh_male_beijingxiaoye_moon_bigtts", "青年男声·京腔·爽朗明亮"},
    {"zh_female_wanwanxiaohe_moon_bigtts", "青年女声·台湾腔·软糯活泼"},
    {"zh_male_M392_conversation_wvae_bigtts", "青年男声·自然口语·亲切"},
    {"zh_female_shuangkuaisisi_moon_bigtts", "青年女声·爽快利落·明快"},
    {"zh_male_wennuanahu_moon_bigtts", "中年男声·低沉沉稳·温厚"},
    {"zh_female_tianmeixiaoyuan_moon_bigtts", "少女声·甜美清脆·元气"},
    {"zh_male_jingqiangkanye_moon_bigtts", "中年男声·京腔·豪爽侃气"},
    {"BV700_streaming", "青年女声·多情感·百搭"},
    {"BV701_streaming", "中年男声·多情感·浑厚（适合旁白/长者）"},
    {"BV001_streaming", "青年女声·通用"},
    {"BV002_streaming", "青年男声·通用"},
    {"alex", "中年男声·沉稳"},
    {"benjamin", "中年男声·低沉"},
    {"charles", "青年男声·磁性"},
    {"david", "青年男声·欢快明亮"},
    {"anna", "中年女声·沉稳"},
    {"bella", "青年女声·激情有力"},
    {"claire", "青年女声·温柔"},
    {"diana", "青年女声·欢快"},
    {"tongtong", "少女声·甜美童真·清亮"},
    {"jieyu", "青年女声·知性温婉"},
    {"tianmeng_shaonv", "少女声·甜萌·元气"},
    {"nuanyang_nvsheng", "青年女声·温暖柔和"},
    {"jieshuo_nansheng", "中年男声·解说旁白·沉稳"},
    {"jingdian_yueyu", "粤语女声·经典"},
    {"alloy", "青年女声·中性平和"},
    {"ash", "青年男声·沉着"},
    {"coral", "青年女声·温暖"},
    {"echo", "青年男声·清朗"},
    {"fable", "青年男声·讲述感"},
    {"nova", "青年女声·明亮活泼"},
    {"onyx", "中年男声·低沉浑厚"},
    {"sage", "中年女声·沉静"},
    {"shimmer", "青年女声·柔和"},
};

template <std::size_t N>
std::vector<VoiceOption> copy_of(const std::array<ListedVoice, N>& list) {
  std::vector<VoiceOption> out;
  out.reserve(N);
  for (const auto& v : list) out.push_back({std::string(v.id), std::string(v.label), std::string(v.gender)});
  return out;
}

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

// Tests single ASCII bytes, so each byte of a Chinese character or full-width mark fails.
// bare_reply can therefore strip such text from both ends of a reply without decoding UTF-8; a
// reply of nothing but "。" becomes empty.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A reply without the quotes, full stops and blanks a model wraps an id in.
std::string_view bare_reply(std::string_view reply SCRIVANE_LIFETIMEBOUND) {
  while (!reply.empty() && !id_char(reply.front())) reply.remove_prefix(1);
  while (!reply.empty() && !id_char(reply.back())) reply.remove_suffix(1);
  return reply;
}

// An empty optional means that no live character has this id, while a failed read is an error. The
// connection is held for this one query and given back before the model is asked.
Result<std::optional<works::Character>> load_character(db::SharedDb& db, std::int64_t character_id) {
  static const std::string sql = db::select_sql<works::Character>() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<works::Character>(sql, works::character_from_row, character_id);
}

// The distinct voices of the work's other characters, trimmed, in the
// order of the characters; a read failure leaves none.
std::vector<std::string> voices_of_others(db::SharedDb& db, const works::Character& self) {
  std::vector<std::string> taken;
  auto cast = works::query_characters(db, self.project_id);
  if (!cast) return taken;
  for (const auto& other : *cast) {
    if (other.id == self.id) continue;
    // An unset voice and the "__ai__" marker name no voice in a catalogue, so neither may be
    // listed as taken.
    const std::string voice(trim(other.voice_id));
    if (voice.empty() || voice == kAiVoiceMarker) continue;
    if (std::find(taken.begin(), taken.end(), voice) == taken.end()) taken.push_back(voice);
  }
  return taken;
}

// Returns the raw reply. Both callers must pass it through pick_voice before they use it as an id.
Result<std::string> ask_for_voice(const ai::ChatProviderConfig& provider, const VoiceCasting& character,
                                  const std::vector<VoiceOption>& catalogue, const std::vector<std::string>& taken,
                                  const CancelToken& cancel) {
  const auto messages = describe_voice(character, catalogue, taken);
  return ai::chat_complete(kVoiceTemperature, kVoiceMaxTokens, provider, messages, cancel);
}

// A reply that names no listed voice is no choice: taking the first voice
// would pass it off as the model's.
AppError unusable_voice_reply(std::string_view reply) {
  const std::string_view said = trim(reply);
  if (said.empty()) return AppError::custom("AI 推荐音色失败：模型没有回复音色，音色未改动；请重试或换模型");
  // The reply is quoted so the user can see what the model said, and shortened so that a long
  // answer does not fill the message.
  return AppError::custom(fmt::format("AI 推荐音色失败：回复「{}」不是音色目录里的音色，音色未改动；请重试或换模型",
                                      text::truncate_32_with_ellipsis(said)));
}

}  // namespace

nlohmann::ordered_json VoiceOption::to_json() const { return record_json::write(*this); }

std::vector<VoiceOption> voice_catalog_for_model(std::string_view model, std::string_view endpoint) {
  // The tests run in order and the first hit wins: a model "glm-tts" gets kGlm whatever its
  // endpoint is. The OpenAI test must stay ahead of the empty-model test, or a provider with an
  // OpenAI endpoint and no model would get kCosyVoice. An unknown model yields an empty list,
  // which both recommendation functions check before they ask the model.
  const std::string lower = text::ascii_lower(model);
  if (text::contains(lower, "volcano") || text::contains(lower, "volc")) return copy_of(kVolcano);
  if (text::contains(lower, "glm")) return copy_of(kGlm);
  if (tessel::is_openai_speech(endpoint, model)) return copy_of(kOpenAi);
  if (lower.empty() || text::contains(lower, "cosyvoice") || text::contains(lower, "fish")) return copy_of(kCosyVoice);
  return {};
}

Result<std::vector<VoiceOption>> tts_voice_catalog(db::SharedDb& db) {
  // Both stay empty when there is no TTS provider or its row is not found, and the empty model
  // then leads to kCosyVoice. A failed read is returned as an error instead of falling back.
  std::string model, endpoint;
  if (auto id = TRY(ai::find_provider_id_by_kind(db, "tts")))
    if (auto row = TRY(ai::get_api_provider(db, *id))) {
      model = std::move(row->model);
      endpoint = std::move(row->endpoint);
    }
  return voice_catalog_for_model(model, endpoint);
}

// The view points into kProfiles, so it stays valid after the call whatever happens to `voice_id`.
std::optional<std::string_view> voice_profile(std::string_view voice_id) {
  for (const auto& [id, profile] : kProfiles)
    if (id == voice_id) return profile;
  return std::nullopt;
}

std::vector<ai::ChatMessage> describe_voice(const VoiceCasting& character, const std::vector<VoiceOption>& catalogue,
                                            const std::vector<std::string>& taken) {
  std::vector<std::string> lines;
  lines.reserve(catalogue.size());
  for (const auto& v : catalogue) {
    // With its profile, "nova" is listed as "nova（Nova·明亮女声｜青年女声·明亮活泼，女）". The id comes first
    // because it is what pick_voice looks for in the reply.
    const char* gender = v.gender == "male" ? "男" : "女";
    if (auto profile = voice_profile(v.id))
      lines.push_back(fmt::format("{}（{}｜{}，{}）", v.id, v.label, *profile, gender));
    else
      lines.push_back(fmt::format("{}（{}，{}）", v.id, v.label, gender));
  }
  std::string system(prompts::voice::director());
  system += fmt::format("{}", fmt::join(lines, "；"));
  system += "。";
  // This is a request that the model may ignore; recommend_voice_until applies the same rule to
  // the answer through avoid_taken_voice. With nothing taken, as for a draft, the paragraph is
  // left out.
  if (!taken.empty())
    system += fmt::format(
        "\n🔴 以下音色已被本片【其他角色】占用，请尽量避开、优先挑未被占用的同性别音色，让不同角色声音可区分；"
        "仅当没有任何合适的未占用同性别音色时，才可复用：{}。",
        fmt::join(taken, "、"));

  std::string user = fmt::format("角色名：{}", trim(character.name));
  // Kept byte for byte: the one-liner follows "\r\n", the other fields a
  // blank line.
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"\n\n定位：", &character.role},
      {"\r\n一句话：", &character.one_liner},
      {"\n\n外貌：", &character.appearance},
      {"\n\n性格：", &character.personality},
  };
  // A blank field drops its label as well. The name line above is written even for a blank name,
  // and the traits below are joined untrimmed.
  for (const auto& [label, value] : fields)
    if (auto v = trim(*value); !v.empty()) user += fmt::format("{}{}", label, v);
  if (!character.traits.empty()) user += fmt::format("\n\n标签：{}", fmt::join(character.traits, "、"));
  return {{"system", std::move(system)}, {"user", std::move(user)}};
}

// The exact pass comes first so that a clean answer is not decided by table order: "“Nova”。" is
// stripped and lowered to "nova" and matches at once. With kOpenAi, "onyx 或 echo" equals no id, so
// the second pass searches the whole reply and returns echo, which stands before onyx in the
// table. The pointer leads into `catalogue` and is valid as long as that vector is unchanged.
const VoiceOption* pick_voice(std::string_view reply, const std::vector<VoiceOption>& catalogue) {
  const std::string whole = text::ascii_lower(bare_reply(reply));
  for (const auto& v : catalogue)
    if (text::ascii_lower(v.id) == whole) return &v;
  const std::string lower = text::ascii_lower(reply);
  for (const auto& v : catalogue)
    if (text::contains(lower, text::ascii_lower(v.id))) return &v;
  return nullptr;
}

// Returns a reference to `pick` or into `catalogue`, so both must outlive the result. With
// kOpenAi, a pick of echo while echo and ash are taken gives fable, the next male voice in the
// table. Ids are compared exactly, including case.
const VoiceOption& avoid_taken_voice(const VoiceOption& pick, const std::vector<VoiceOption>& catalogue,
                                     const std::vector<std::string>& taken) {
  auto used = [&](const std::string& id) { return std::find(taken.begin(), taken.end(), id) != taken.end(); };
  if (!used(pick.id)) return pick;
  for (const auto& v : catalogue)
    if (v.gender == pick.gender && !used(v.id)) return v;
  // Each voice of this gender is in use, so two characters share one rather than this one changing
  // gender.
  return pick;
}

Result<std::string> recommend_voice(db::SharedDb& db, const Cipher& cipher, std::int64_t character_id) {
  // Without a cancel token the caller has no means to stop the request.
  return recommend_voice_until(db, cipher, character_id, nullptr);
}

Result<std::string> recommend_voice_until(db::SharedDb& db, const Cipher& cipher, std::int64_t character_id,
                                          const CancelToken& cancel) {
  // The character, the catalogue and the chat provider are all checked before the request, so a
  // missing one costs no model call.
  auto character = TRY(load_character(db, character_id));
  if (!character) return fail(AppError::not_found(fmt::format("角色 '{}' 不存在", character_id)));
  const auto catalogue = TRY(tts_voice_catalog(db));
  if (catalogue.empty()) return fail(AppError::invalid_input("当前配音供应商无可选音色目录，无法 AI 推荐"));
  // A failed read of the other characters gives an empty list here, so it does not stop the
  // recommendation; the pick may then repeat a voice already in use.
  const auto taken = voices_of_others(db, *character);
  const auto provider_id = TRY(ai::require_chat_provider_id(db));
  const auto provider = TRY(ai::load_chat_provider(db, cipher, provider_id));
  const VoiceCasting casting{character->name,       character->role,        character->one_liner,
                             character->appearance, character->personality, character->traits};
  const auto reply = TRY(ask_for_voice(provider, casting, catalogue, taken, cancel));
  const VoiceOption* pick = pick_voice(reply, catalogue);
  if (!pick) return fail(unusable_voice_reply(reply));
  // `catalogue` ends with this call, so the id is returned as a copy and not as a reference.
  return avoid_taken_voice(*pick, catalogue, taken).id;
}

Result<std::optional<std::string>> recommend_voice_for_draft(db::SharedDb& db, const Cipher& cipher,
                                                             const VoiceDraftRequest& request,
                                                             const CancelToken& cancel) {
  if (text::is_blank(request.name)) return fail(AppError::invalid_input("角色名不能为空"));
  const auto catalogue = TRY(tts_voice_catalog(db));
  // For a draft, having no catalogue is an ordinary answer and not an error. The test stands
  // before the provider lookup, so a missing chat provider does not matter in this case.
  if (catalogue.empty()) return std::optional<std::string>{};
  const auto provider = TRY(ai::resolve_chat_provider(db, cipher, request.provider_id));
  const VoiceCasting casting{request.name,       request.role,        request.one_liner,
                             request.appearance, request.personality, request.traits};
  // The empty taken list keeps the other-characters paragraph out of the prompt, and the model's
  // pick is returned below without a swap.
  const auto reply = TRY(ask_for_voice(provider, casting, catalogue, {}, cancel));
  const VoiceOption* pick = pick_voice(reply, catalogue);
  if (!pick) return fail(unusable_voice_reply(reply));
  return std::optional<std::string>(pick->id);
}

}  // namespace scrivane::writing
