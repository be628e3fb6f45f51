/*
 * Pins how JSON from a language model becomes setting drafts, character cards and topic
 * suggestions, and how these are written back. The setting reader is lenient about what a text or
 * tag field holds but strict about the shape around it, the topic reader takes exact types, and
 * the YAML reader has its own rules for nulls and positional lists. Readers return a value or an
 * error text, so success is asserted before looking inside. The last test runs behind a fake AI
 * server, where an unreadable first reply leads to a second request.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/writing/drafts.h"
#include "services/ai/retry.h"

namespace scrivane::writing {
namespace {

using nlohmann::json;
using Tags = std::vector<std::string>;

// The lenient field readers, through a CharacterSeed reply: the traits list
// and one text field take whatever JSON the model put there.
TEST(DraftReading, LenientFieldCases) {
  // One character object per case; a field the reply leaves out must read as empty. Tag text is
  // split at the separators, trimmed and rid of blanks, whereas array items lose blanks and nulls
  // but keep their spaces.
  struct Case {
    const char* name;
    const char* reply;
    // Other JSON is turned into text: an array is joined with 、, an object becomes key：value pairs
    // in key order, and a pair with an empty value shrinks to its key, so 母亲 stands alone before
    // 父亲：林海.
    std::string relations;
    Tags traits;
  } cases[] = {
      {"mixed separators and stray spaces", R"({"traits":" 冷静，果断/ 腹黑 | 重情义、 ;毒舌|"})", "",
       {"冷静", "果断", "腹黑", "重情义", "毒舌"}},
      {"separators only", R"({"traits":" 、/ | ，"})", "", {}},
      {"empty text", R"({"traits":""})", "", {}},
      {"array with blanks and a number", R"({"traits":["冷静","",null,3]})", "", {"冷静", "3"}},
      {"array items are not trimmed", R"({"traits":[" 冷静 "]})", "", {" 冷静 "}},
      {"a number", R"({"traits":5})", "", {"5"}},
      {"true", R"({"traits":true})", "", {"true"}},
      {"an empty object", R"({"traits":{}})", "", {}},
      {"null", R"({"traits":null})", "", {}},
      {"a number as text", R"({"relations":18})", "18", {}},
      {"a decimal as its value", R"({"relations":1.50})", "1.5", {}},
      {"null as text", R"({"relations":null})", "", {}},
      {"an array as text", R"({"relations":["师徒","宿敌"]})", "师徒、宿敌", {}},
      {"an object by key order", R"({"relations":{"父亲":"林海","母亲":""}})", "母亲；父亲：林海", {}},
      {"a string is kept untrimmed", R"({"relations":"  宿敌  "})", "  宿敌  ", {}},
  };
  for (const auto& c : cases) {
    auto r = setting_draft_from_reply(fmt::format(R"({{"characters":[{}]}})", c.reply));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    ASSERT_EQ(r->characters.size(), 1u) << c.name;
    EXPECT_EQ(r->characters[0].relations, c.relations) << c.name;
    EXPECT_EQ(r->characters[0].traits, c.traits) << c.name;
  }
}

TEST(DraftReading, ShapesThatReadAndShapesThatDoNot) {
  // Positional seeds fill fields in order; the rest stay empty.
  auto positional = setting_draft_from_reply(R"({"characters":[["林夜","主角"]],"timeline":[["序章","入山"]]})");
  ASSERT_TRUE(positional) << positional.error();
  // Position follows the field order that to_json writes: name, role, one_liner and so on, so
  // reordering the fields would shift such replies.
  EXPECT_EQ(positional->characters[0].name, "林夜");
  EXPECT_EQ(positional->characters[0].role, "主角");
  EXPECT_EQ(positional->characters[0].notes, "");
  EXPECT_EQ(positional->timeline[0], (TimelineSeed{"序章", "入山"}));

  // Keys in other languages or cases are skipped, not errors.
  auto foreign = setting_draft_from_reply(R"({"角色":[{"名字":"林夜"}],"Characters":[],"worldbuilding":[{"Term":"x"}]})");
  ASSERT_TRUE(foreign) << foreign.error();
  EXPECT_TRUE(foreign->characters.empty());
  // The element counts although its key is not recognised, so a blank seed remains.
  ASSERT_EQ(foreign->worldbuilding.size(), 1u);
  EXPECT_EQ(foreign->worldbuilding[0], WorldSeed{});

  // A character card ignores the name key it does not have.
  auto card = character_draft_from_reply(R"({"name":"林夜","role":"主角","traits":"冷静、果断"})");
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->role, "主角");
  EXPECT_EQ(card->traits, (Tags{"冷静", "果断"}));

  // An array may stand for the record itself, and its length is judged before its elements: the
  // four words fail on their count, not on being words. Text after the closing brace is refused as
  // well.
  struct Bad {
    const char* reply;
    const char* fragment;  // of the error text
  } bad[] = {
      {R"({"characters":null})", "expected a sequence"},
      {R"({"characters":"林夜"})", "expected a sequence"},
      {R"({"characters":["林夜"]})", "expected struct CharacterSeed"},
      {R"({"timeline":[["a","b","c"]]})", "invalid length 3"},
      {R"({"characters":[{"name":"甲","name":"乙"}]})", "duplicate field `name`"},
      {R"({"characters":[]} 另外)", "parse error"},
      {"", "parse error"},
      {R"(["not","a","draft","record"])", "invalid length 4"},
      {R"("draft")", "expected struct SettingDraft"},
  };
  for (const auto& b : bad) {
    auto r = setting_draft_from_reply(b.reply);
    ASSERT_FALSE(r) << b.reply;
    EXPECT_NE(r.error().find(b.fragment), std::string::npos) << b.reply << " → " << r.error();
  }

  // Errors say where the fault stands.
  auto placed = setting_draft_from_reply("{\n  \"characters\": [\"林夜\"]\n}");
  ASSERT_FALSE(placed);
  EXPECT_NE(placed.error().find("line 2"), std::string::npos) << placed.error();
}

TEST(DraftReading, TopicSuggestionsAreStrict) {
  auto empty = topic_suggestions_from_reply("[]");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  auto defaults = topic_suggestions_from_reply(R"([{}, {"title":"逆袭","recommended":true,"key_points":["一","二"]}])");
  ASSERT_TRUE(defaults) << defaults.error();
  // Absent keys take their defaults; a key that is present must have the right type.
  EXPECT_EQ((*defaults)[0], TopicSuggestion{});
  EXPECT_TRUE((*defaults)[1].recommended);
  EXPECT_EQ((*defaults)[1].key_points, (Tags{"一", "二"}));

  // Unlike the traits reader, nothing is converted here: a quoted true, comma-joined points, a
  // number for the duration and a null are refused, and so is a lone object without its list.
  for (const char* reply : {R"([{"recommended":"true"}])", R"([{"key_points":"一,二"}])", R"([{"duration":90}])",
                            R"([{"hook":null}])", R"({"title":"x"})"}) {
    EXPECT_FALSE(topic_suggestions_from_reply(reply)) << reply;
  }
}

TEST(DraftReading, YamlFormOfTheSeedLists) {
  // The JSON form of:  characters:  /  worldbuilding: [~, {term: 宗门, extra: 1}]
  //                    timeline: [{event: 入山, traits: x}]  with a traits text.
  auto doc = json::parse(R"({
    "title": "不看这里",
    "characters": null,
    "worldbuilding": [null, {"term": "宗门", "extra": 1}, ""],
    "timeline": [{"event": "入山"}]
  })");
  auto lists = setting_draft_lists_from_yaml(doc);
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_TRUE(lists->characters.empty());
  // A null or empty text still holds its place as a blank seed, so three entries come back; a null
  // list, refused in a reply, reads as empty.
  ASSERT_EQ(lists->worldbuilding.size(), 3u);
  EXPECT_EQ(lists->worldbuilding[0], WorldSeed{});
  EXPECT_EQ(lists->worldbuilding[1].term, "宗门");
  EXPECT_EQ(lists->worldbuilding[2], WorldSeed{});
  EXPECT_EQ(lists->timeline[0].event, "入山");

  auto traits = setting_draft_lists_from_yaml(json::parse(R"({"characters":[{"name":"林夜","traits":"冷静、果断"}]})"));
  ASSERT_TRUE(traits) << traits.error();
  EXPECT_EQ(traits->characters[0].traits, (Tags{"冷静", "果断"}));

  // No positional form in YAML, and a word is not a seed.
  EXPECT_FALSE(setting_draft_lists_from_yaml(json::parse(R"({"characters":[["林夜","主角"]]})")));
  EXPECT_FALSE(setting_draft_lists_from_yaml(json::parse(R"({"characters":["林夜"]})")));
}

TEST(DraftWriting, EveryFieldIsWrittenAndReadsBack) {
  auto seed = CharacterSeed{}.to_json();
  // Comparing the dumped text fixes the key order too, which is the declared order and not the
  // alphabetical one of a plain json object.
  EXPECT_EQ(seed.dump(),
            R"({"name":"","role":"","one_liner":"","appearance":"","personality":"","relations":"","traits":[],"notes":""})");
  auto topic = TopicSuggestion{}.to_json();
  EXPECT_EQ(topic.size(), 11u);
  EXPECT_EQ(topic["recommended"], false);

  SettingDraft draft;
  // No field is left empty, so one that is lost in writing or reading breaks the equality.
  draft.characters.push_back({"林夜", "主角", "少年剑客", "黑发", "冷静", "师从云鹤", {"冷静", "剑"}, "左撇子"});
  draft.worldbuilding.push_back({"地点", "云鹤山", "终年积雪"});
  draft.timeline.push_back({"序章", "入山"});
  auto back = setting_draft_from_reply(draft.to_json().dump());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, draft);
  // Parsing into a plain json sorts the keys, which shows that the value reader does not depend on
  // their order.
  auto from_value = setting_draft_from_value(json::parse(draft.to_json().dump()));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, draft);
}

TEST(GenerateSettingDraft, UnreadableReplyGetsOneRepair) {
  ai::CircuitBreaker breaker;
  test::FakeAiServer ai;
  const char* chat = "/v1/chat/completions";
  // Valid JSON whose character is a bare word: it parses but does not fit the draft, which is
  // enough to trigger the repair. The replies are served in the order scripted.
  ai.script("POST", chat, test::FakeReply::json_text(test::fake_ai::openai_completion(R"({"characters":["林夜"]})")));
  ai.script("POST", chat,
            test::FakeReply::json_text(test::fake_ai::openai_completion(R"({"characters":[{"name":"林夜"}]})")));
  const std::vector<ai::ChatMessage> messages = {{"system", "只输出 JSON"}, {"user", "设定"}};
  auto draft = generate_setting_draft(test::fake_provider(ai), breaker, messages, 0.4f, "设定提取");
  ASSERT_TRUE(draft) << draft.error().display();
  EXPECT_EQ(draft->characters.at(0).name, "林夜");
  EXPECT_EQ(ai.requests(chat).size(), 2u);
}

}  // namespace
}  // namespace scrivane::writing
