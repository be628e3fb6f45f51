/*
 * Asks the chat model for story-bible material: single drafts, a whole setting draft, settings
 * extracted from prose, and an image prompt for a character. Each function checks its required
 * text, resolves the provider, builds one user message from the request, and sends it with a fixed
 * system prompt. Where a work is given, its story bible joins the message, except for the image
 * prompt. Card, entry and event drafts go through ask_draft, the setting functions through
 * generate_setting_draft, and the image prompt comes back as plain text.
 */
#include "services/writing/bible_ai.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "prompts/texts.h"
#include "services/works/story_context.h"
#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/works/chapter.h"
#include "services/writing/json_ask.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace scrivane::writing {
namespace {

constexpr float kDraftTemperature = 0.85f;
// Lower than for drafts: less varied sampling keeps the answer closer to the given prose.
constexpr float kExtractTemperature = 0.4f;
constexpr float kImagePromptTemperature = 0.7f;
// A character card sees more of the cast than the other drafts.
constexpr std::uint64_t kCardSettingsBudget = 8;
// Budgets count entries per list, so 6 allows up to 18 entries over characters, worldbuilding and
// timeline.
constexpr std::uint64_t kDraftSettingsBudget = 6;
constexpr std::uint64_t kExtractSettingsBudget = 8;
constexpr std::size_t kOutlineChars = 4000;
constexpr std::size_t kExtractSampleChars = 6000;

// Added only when an outline is in the message, since it refers to the names written there.
constexpr std::string_view kOutlineNameRule =
    "\n\n🔴 人名规则：大纲里已经出现的人物，角色卡 name 必须与大纲中的写法一字不差（不得换字、换同音字、加减字或另起名）；"
    "大纲里没有点名的角色才可以新起名字。";

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

// The trimmed value, or nothing when it is absent or blank.
std::optional<std::string_view> present(const std::optional<std::string>& value) {
  // The returned view points into the caller's string, so the optional must outlive it. Blank and
  // absent look the same to callers, which keeps empty labels out of the prompts.
  if (!value) return std::nullopt;
  auto t = trim(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

// The work's story bible, trimmed; empty without a work or when it cannot be
// assembled, since a draft is still useful without it.
std::string bible_context(db::SharedDb& db, std::optional<std::int64_t> project_id, std::uint64_t budget) {
  if (!project_id) return {};
  // The result opens with the work's title, genre and summary, so it has text even when the story
  // bible is empty.
  auto context = works::assemble_story_context(db, works::bible_story_context(*project_id, budget));
  if (!context) return {};
  return std::string(trim(*context));
}

// Returns a view into value, not a copy, so value must stay alive and unchanged while the result
// is used.
Result<std::string_view> required_text(const std::string& value, std::string_view refusal) {
  auto t = trim(value);
  if (t.empty()) return fail(AppError::invalid_input(std::string(refusal)));
  return t;
}

std::vector<ai::ChatMessage> two_messages(std::string_view system, std::string user) {
  return {{"system", std::string(system)}, {"user", std::move(user)}};
}

// One draft record in object mode, at the drafts' temperature.
template <class T>
Result<T> ask_draft(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                    const std::vector<ai::ChatMessage>& messages, std::string_view label,
                    DraftRead<T> (*read)(std::string_view), const CancelToken& cancel) {
  // The reader is a plain function pointer captured by value. It gets the cleaned reply text and
  // decides whether that text makes a valid T.
  return ask_json<T>(provider, breaker, messages, json_options(label, true, kDraftTemperature, cancel),
                     [read](const std::string& cleaned) { return read(cleaned); });
}

// The request's outline, else "title | outline" of every chapter of the work
// that has either; empty when there is neither.
std::string agreed_outline(db::SharedDb& db, const SettingGenRequest& request) {
  // An outline in the request wins outright and the chapters are not read.
  if (auto outline = present(request.outline)) return std::string(*outline);
  if (!request.project_id) return {};
  auto chapters = works::query_chapters(db, *request.project_id);
  // A failed read counts as no outline, so the draft goes on without the outline block and its
  // name rule.
  if (!chapters) return {};
  std::string lines;
  for (const auto& chapter : *chapters) {
    auto title = trim(chapter.title);
    auto outline = trim(chapter.outline);
    // A chapter with only one of the two still gets a line, with the other side of the bar empty.
    // Only a chapter with neither is skipped.
    if (title.empty() && outline.empty()) continue;
    if (!lines.empty()) lines += "\n";
    lines += fmt::format("{} | {}", title, outline);
  }
  return lines;
}

}  // namespace

Result<CharacterDraft> draft_character_card(const ServiceContext& ctx,
                                            std::optional<std::int64_t> provider_id,
                                            std::optional<std::int64_t> project_id, const std::string& name,
                                            const std::optional<std::string>& hint, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  // Checked before the provider is resolved, so a blank name is refused without a database read or
  // a model call.
  const auto trimmed = TRY(required_text(name, "角色名不能为空"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  std::string user = fmt::format("角色名：{}", trimmed);
  if (auto h = present(hint)) user += fmt::format("\n定位提示：{}", *h);
  // A failed context read gives empty text here, so the card is still drafted from the name and
  // hint alone.
  if (auto context = bible_context(db, project_id, kCardSettingsBudget); !context.empty())
    user += "\n\n" + context;
  return ask_draft<CharacterDraft>(provider, ctx.breaker,
                                   two_messages(prompts::bible::character_card(), std::move(user)), "角色卡",
                                   character_draft_from_reply, cancel);
}

// Works like draft_character_card, with the smaller context budget and its own prompt and reader.
// The hint may also say how to rewrite an existing entry.
Result<WorldSeed> draft_worldbuilding_entry(const ServiceContext& ctx,
                                            std::optional<std::int64_t> provider_id,
                                            std::optional<std::int64_t> project_id, const std::string& term,
                                            const std::optional<std::string>& hint, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto trimmed = TRY(required_text(term, "词条名不能为空"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  std::string user = fmt::format("词条名：{}", trimmed);
  if (auto h = present(hint)) user += fmt::format("\n参考/重写方向：{}", *h);
  if (auto context = bible_context(db, project_id, kDraftSettingsBudget); !context.empty())
    user += "\n\n" + context;
  return ask_draft<WorldSeed>(provider, ctx.breaker,
                              two_messages(prompts::bible::worldbuilding_entry(), std::move(user)), "世界观草稿",
                              world_seed_from_reply, cancel);
}

// Has no required text: label and hint may both be absent or blank, and the model is then asked
// for an event based on the work.
Result<TimelineSeed> draft_timeline_event(const ServiceContext& ctx,
                                          std::optional<std::int64_t> provider_id,
                                          std::optional<std::int64_t> project_id,
                                          const std::optional<std::string>& label,
                                          const std::optional<std::string>& hint, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  std::string user;
  if (auto l = present(label)) user += fmt::format("时间点/阶段：{}\n", *l);
  if (auto h = present(hint)) user += fmt::format("参考/重写方向：{}\n", *h);
  // Tested before the context is added; afterwards the message would no longer be blank and the
  // request sentence would be missing.
  if (trim(user).empty()) user = "请基于作品设定构思一条关键时间线事件。";
  // Each piece above already ends its line, so one break is enough here.
  if (auto context = bible_context(db, project_id, kDraftSettingsBudget); !context.empty())
    user += "\n" + context;
  return ask_draft<TimelineSeed>(provider, ctx.breaker, two_messages(prompts::bible::timeline_event(), std::move(user)),
                                 "时间线草稿", timeline_seed_from_reply, cancel);
}

// Builds the message in a fixed order: premise, genre, story bible, agreed outline with its name
// rule, and last the instruction for the requested kinds. Only the premise is required.
Result<SettingDraft> draft_settings(const ServiceContext& ctx, const SettingGenRequest& request,
                                   const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto premise = TRY(required_text(request.premise, "请先提供一句话设定或大纲摘要"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  std::string user = fmt::format("一句话设定 / 大纲摘要：{}", premise);
  if (auto genre = present(request.genre)) user += fmt::format("\n题材：{}", *genre);
  if (auto context = bible_context(db, request.project_id, kDraftSettingsBudget); !context.empty())
    user += "\n\n" + context;
  if (auto outline = agreed_outline(db, request); !outline.empty()) {
    user += "\n\n【已定大纲】\n";
    // Only the outline is shortened. The name rule follows afterwards, so a long outline cannot
    // push it out.
    user += ai::truncate_chars(outline, kOutlineChars);
    user += kOutlineNameRule;
  }
  // Goes last, after all the material it applies to.
  user += ai::extraction_kinds_instruction(request.kinds);
  const auto messages = two_messages(prompts::bible::setting_draft(), std::move(user));
  return generate_setting_draft(provider, ctx.breaker, messages, kDraftTemperature, "设定草稿", true, cancel);
}

Result<SettingDraft> extract_settings(const ServiceContext& ctx, const ExtractRequest& request,
                                     const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  // Trimming serves only this test; the text is passed on below with its outer whitespace.
  if (trim(request.text).empty()) return fail(AppError::invalid_input("没有可提取的正文"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  std::string user;
  // The known settings come before the excerpt under their own headings, which keeps them apart
  // from the prose to be read.
  if (auto context = bible_context(db, request.project_id, kExtractSettingsBudget); !context.empty())
    user = context + "\n\n";
  user += "【小说正文节选】\n";
  // Keeps both ends of a long text: of 7500 characters the first 4000 and the last 2000 stay, and
  // a marker replaces the 1500 between them.
  user += works::clip_text_middle(request.text, kExtractSampleChars);
  user += ai::extraction_kinds_instruction(request.kinds);
  const auto messages = two_messages(prompts::bible::setting_extraction(), std::move(user));
  return generate_setting_draft(provider, ctx.breaker, messages, kExtractTemperature, "设定提取", true, cancel);
}

// Takes the database and cipher directly instead of a ServiceContext, and passes no circuit
// breaker to the call.
Result<std::string> generate_character_image_prompt(db::SharedDb& db, const Cipher& cipher,
                                                    const CharacterPromptRequest& request,
                                                    const CancelToken& cancel) {
  // The work is carried for callers; the prompt does not depend on it.
  const auto name = TRY(required_text(request.name, "角色名不能为空"));
  const auto provider = TRY(ai::resolve_chat_provider(db, cipher, request.provider_id));
  std::string user = fmt::format("角色名：{}", name);
  if (auto appearance = present(request.appearance)) user += fmt::format("\n外貌：{}", *appearance);
  // Blank tags are dropped first, and the label is written only if one is left. The views point
  // into the request, which outlives the message building.
  if (request.traits) {
    std::vector<std::string_view> traits;
    for (const auto& t : *request.traits)
      if (auto v = trim(t); !v.empty()) traits.push_back(v);
    if (!traits.empty()) user += fmt::format("\n特征标签：{}", fmt::join(traits, "、"));
  }
  const auto messages = two_messages(prompts::character_prompt::system(), std::move(user));
  auto reply = TRY(ai::chat_complete(kImagePromptTemperature, std::nullopt, provider, messages, cancel));
  // The reply is used as it stands, without JSON reading. The trimmed view points into the local
  // reply, so it is copied before returning.
  return std::string(trim(reply));
}

}  // namespace scrivane::writing
