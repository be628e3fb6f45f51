/*
 * Pins the provider preset tables by exact value, so a changed, missing or reordered entry fails
 * here. Three views of the data are read: provider_presets() is the catalogue of 42 entries,
 * merged_provider_presets() slots four more into it, and list_provider_presets() yields all 46 as
 * JSON objects with a fixed key order. find_provider_preset() searches the first view and gives
 * null for an id that exists just in the merged one. A change to the catalogue therefore touches
 * the id lists, the counts and the block indices together.
 */
#include "tessel/preset/catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel {
namespace {

// Keeps the order of the input. The default empty kind matches every preset, which is how the
// merge test gets the ids of the whole catalogue.
std::vector<std::string> ids_of(const std::vector<ProviderPreset>& presets, std::string_view kind = {}) {
  std::vector<std::string> out;
  for (const auto& p : presets)
    if (kind.empty() || p.kind == kind) out.push_back(p.id);
  return out;
}

TEST(PresetCatalogue, HoldsTheFortyTwoPresetsInOrder) {
  const auto& presets = provider_presets();
  // Comparing whole vectors checks order as well as membership. The four lists hold 25, 5, 8 and 4
  // ids, which add up to the 42 asserted below; a preset of some fifth kind would slip past the
  // lists but break that total.
  EXPECT_EQ(ids_of(presets, "chat"),
            (std::vector<std::string>{"anthropic_official", "claude_code", "codex", "deepseek", "zhipu", "qwen",
                                      "moonshot", "siliconflow", "volcengine_ark", "tencent_tokenhub", "minimax",
                                      "qianfan", "stepfun", "baichuan", "mimo", "openai_official", "openrouter",
                                      "gemini", "groq", "xai", "together", "ollama", "lmstudio", "vllm",
                                      "openai_compatible_custom"}));
  EXPECT_EQ(ids_of(presets, "image"), (std::vector<std::string>{"seedream_image", "wan_image", "siliconflow_image",
                                                                "openai_image", "custom_image"}));
  EXPECT_EQ(ids_of(presets, "video"),
            (std::vector<std::string>{"seedance", "minimax_video", "vidu_video", "siliconflow_video", "zhipu_video",
                                      "ai302_minimax_video", "ai302_zhipu_video", "custom_video"}));
  EXPECT_EQ(ids_of(presets, "tts"),
            (std::vector<std::string>{"volc_tts", "siliconflow_tts", "openai_tts", "custom_tts"}));
  // Fatal on purpose of the indexing below: with fewer entries, presets[38] could read past the
  // end.
  ASSERT_EQ(presets.size(), 42u);
  // Kinds come in blocks: chat, image, video, tts.
  EXPECT_EQ(presets[24].kind, "chat");
  // Each index from here on is the first of its block: chat fills 0 to 24, images 25 to 29, videos
  // 30 to 37, and tts starts at 38.
  EXPECT_EQ(presets[25].kind, "image");
  EXPECT_EQ(presets[30].kind, "video");
  EXPECT_EQ(presets[38].kind, "tts");
}

TEST(PresetCatalogue, DerivedFieldsAndValues) {
  const ProviderPreset* anthropic = find_provider_preset("anthropic_official");
  ASSERT_NE(anthropic, nullptr);
  // The keys follow the id with its snake case turned into camel case: anthropic_official becomes
  // anthropicOfficial, and ai302_minimax_video below becomes ai302MinimaxVideo.
  EXPECT_EQ(anthropic->label_key, "providerTemplate.anthropicOfficial.label");
  EXPECT_EQ(anthropic->hint_key, "providerTemplate.anthropicOfficial.hint");
  EXPECT_EQ(anthropic->group_label, "Anthropic / 协议档");
  EXPECT_EQ(anthropic->protocol, ChatProtocol::Anthropic);
  // The catalogue entry carries no address of its own; the JSON list fills one in for this preset,
  // as JsonForTheFrontEnd checks.
  EXPECT_FALSE(anthropic->base_url.has_value());
  EXPECT_EQ(anthropic->match_hosts, std::vector<std::string>{std::string(kAnthropicApiHost)});

  const ProviderPreset* ai302 = find_provider_preset("ai302_minimax_video");
  ASSERT_NE(ai302, nullptr);
  EXPECT_EQ(ai302->label_key, "providerTemplate.ai302MinimaxVideo.label");
  ASSERT_EQ(ai302->match_hosts.size(), 1u);
  // A match entry may include a path, not just a host. It stops before the version segment that
  // base_url adds.
  EXPECT_TRUE(ai302->match_hosts[0].ends_with("/minimaxi"));
  EXPECT_TRUE(ai302->base_url->ends_with("/minimaxi/v1"));

  const ProviderPreset* deepseek = find_provider_preset("deepseek");
  ASSERT_NE(deepseek, nullptr);
  EXPECT_EQ(deepseek->hint, "deepseek-flash / v4-pro；国内直连，不需要代理");
  EXPECT_EQ(deepseek->verified_at, "2026-09-17");
  const ModelOption* flash = deepseek->find_model("deepseek-flash");
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->context_window, 1000000u);
  EXPECT_EQ(flash->max_output, 384000u);
  EXPECT_EQ(flash->label, "deepseek-flash");
  EXPECT_EQ(find_provider_preset("zhipu")->find_model("glm-5")->context_window, 200000u);
  // A model may state its context window without an output limit, so the two optionals have to be
  // tested separately.
  EXPECT_FALSE(find_provider_preset("zhipu")->find_model("glm-5")->max_output.has_value());

  const ProviderPreset* ollama = find_provider_preset("ollama");
  EXPECT_TRUE(ollama->is_local);
  EXPECT_EQ(ollama->base_url, "http://localhost:11434/v1");
  // Both loopback spellings are listed with their port, so an address written either way has an
  // entry to match.
  EXPECT_EQ(ollama->match_hosts, (std::vector<std::string>{"localhost:11434", "127.0.0.1:11434"}));
  EXPECT_EQ(find_provider_preset("moonshot")->match_hosts.size(), 2u);

  const ProviderPreset* volc = find_provider_preset("volc_tts");
  ASSERT_EQ(volc->extra_fields.size(), 2u);
  EXPECT_EQ(volc->extra_fields[0].key, "appid");
  EXPECT_EQ(volc->extra_fields[0].label_key, "providerTemplate.volcTts.appid");
  EXPECT_TRUE(volc->extra_fields[0].required);
  EXPECT_EQ(volc->extra_fields[1].placeholder, "默认 volcano_tts");
  EXPECT_FALSE(volc->extra_fields[1].required);

  // Only two presets speak the Anthropic protocol; only volc_tts has extra fields.
  int anthropic_count = 0, with_extras = 0;
  // A comparison adds 0 or 1 to an int, so the sums count the matching presets. The per-preset
  // checks are non-fatal and name the id, so one run reports each offender.
  for (const auto& p : provider_presets()) {
    anthropic_count += p.protocol == ChatProtocol::Anthropic;
    with_extras += !p.extra_fields.empty();
    EXPECT_FALSE(p.hint.empty()) << p.id;
    EXPECT_TRUE(p.default_extra.empty()) << p.id;
  }
  EXPECT_EQ(anthropic_count, 2);
  EXPECT_EQ(with_extras, 1);
}

TEST(PresetCatalogue, FindSearchesTheCatalogueOnly) {
  EXPECT_EQ(find_provider_preset("zhongyu"), nullptr);
  EXPECT_EQ(find_provider_preset("nope"), nullptr);
  EXPECT_EQ(find_provider_preset("vllm")->id, "vllm");
}

TEST(PresetList, MergesTheAddedPresetsAfterTheirGroup) {
  auto merged = merged_provider_presets();
  // 42 catalogue entries plus one added entry for each of the four kinds.
  ASSERT_EQ(merged.size(), 46u);
  // Gives the id that directly follows the named one. The bound i + 1 < size keeps the look-ahead
  // inside the vector; an id that is absent or last gives an empty string, which matches none of
  // the expected ids.
  auto after = [&](std::string_view id) {
    for (std::size_t i = 0; i + 1 < merged.size(); ++i)
      if (merged[i].id == id) return merged[i + 1].id;
    return std::string();
  };
  // The added entries sit inside their kind's block, not at its end: in the catalogue, mimo is
  // followed by openai_official. Appending to the block would fail here.
  EXPECT_EQ(after("mimo"), "zhongyu");
  EXPECT_EQ(after("siliconflow_image"), "zhongyu_image");
  EXPECT_EQ(after("ai302_zhipu_video"), "zhongyu_video");
  EXPECT_EQ(after("siliconflow_tts"), "zhongyu_tts");
  // The catalogue keeps its own order around them.
  std::vector<std::string> without_added;
  for (const auto& p : merged)
    if (!p.id.starts_with("zhongyu")) without_added.push_back(p.id);
  EXPECT_EQ(without_added, ids_of(provider_presets()));
}

TEST(PresetList, JsonForTheFrontEnd) {
  auto listed = list_provider_presets();
  ASSERT_TRUE(listed) << listed.error();
  const auto& list = *listed;
  ASSERT_EQ(list.size(), 46u);

  std::vector<std::string> keys;
  // ordered_json iterates in insertion order, while plain nlohmann::json would sort the keys. This
  // comparison thus fixes the order in which the fields are written.
  for (const auto& [k, _] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "vendorId", "kind", "groupKey", "groupLabel", "labelKey", "label",
                                            "hintKey", "hint", "baseUrl", "model", "models", "protocol", "matchHosts",
                                            "extraFields", "defaultExtra", "applyUrl", "isLocal", "verifiedAt",
                                            "thinkingOff"}));

  // The explicit return type hands back a reference into list; a deduced one would copy the
  // object. An unknown key throws, which ends the test as a failure instead of comparing against
  // nothing.
  auto find = [&](std::string_view key) -> const nlohmann::ordered_json& {
    for (const auto& p : list)
      if (p["key"] == key) return p;
    throw std::runtime_error("missing preset");
  };
  // An absent catalogue address is treated in two ways: this preset gets the official one, while
  // claude_code stays null.
  EXPECT_EQ(find("anthropic_official")["baseUrl"], official_anthropic_base_url());
  EXPECT_TRUE(find("claude_code")["baseUrl"].is_null());
  // dump() writes compact text in stored order, so these comparisons cover member order and value
  // types too.
  EXPECT_EQ(find("claude_code")["thinkingOff"].dump(), R"({"thinking":{"type":"disabled"}})");
  EXPECT_EQ(find("qwen")["thinkingOff"].dump(), R"({"enable_thinking":false})");
  EXPECT_TRUE(find("codex")["thinkingOff"].is_null());
  EXPECT_EQ(find("deepseek")["models"][0].dump(),
            R"({"value":"deepseek-flash","label":"deepseek-flash","contextWindow":1000000,"maxOutput":384000})");
  EXPECT_EQ(find("volc_tts")["extraFields"][1].dump(),
            R"({"key":"cluster","labelKey":"providerTemplate.volcTts.cluster","label":"Cluster（集群）","placeholder":"默认 volcano_tts","required":false})");

  const auto& zhongyu = find("zhongyu");
  EXPECT_EQ(zhongyu["labelKey"], "");
  EXPECT_TRUE(zhongyu["hintKey"].is_null());
  EXPECT_EQ(zhongyu["groupLabel"], "国内");
  EXPECT_TRUE(zhongyu["applyUrl"].is_null());
  // Unknown sizes are written as null members; the keys are not dropped.
  EXPECT_EQ(zhongyu["models"][1].dump(),
            R"({"value":"claude-opus-4-8","label":"claude-opus-4-8","contextWindow":null,"maxOutput":null})");
  EXPECT_TRUE(zhongyu["baseUrl"].get<std::string>().ends_with("/v1"));
  EXPECT_EQ(find("zhongyu_tts")["label"], "中宇AI智行 配音（GLM-TTS）");
  for (const auto& p : list) {
    // Default extras are listed as an array of [name, value] pairs, and a preset without any gives
    // an empty array, not null.
    if (p["key"] == "zhongyu_video")
      EXPECT_EQ(p["defaultExtra"].dump(), R"([["video_api","newapi"]])");
    else
      EXPECT_EQ(p["defaultExtra"].dump(), "[]") << p["key"];
  }
}

}  // namespace
}  // namespace tessel
