// Text written straight into a buffer must be the tree's dump, byte for byte:
// the page cannot tell which path answered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/json_text.h"
#include "shared/record_json.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"

namespace scrivane {
namespace {

std::string tree_dump(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonText, StringsMatchTheTreeDump) {
  const std::string cjk = "夜色沉沉，少年推开山门。";
  const std::string cases[] = {
      "",
      "plain ascii text that is longer than eight bytes",
      cjk + cjk + cjk,
      "quote\" back\\slash / solidus",
      std::string("\x00\x01\x1f\x7f", 4),
      "\b\f\n\r\t in the middle",
      // An escape at each offset of an eight-byte word.
      "\"1234567", "1\"234567", "12345678\n", "1234567\\8",
      "emoji \xF0\x9F\x98\x80 and \xE2\x80\xA8 separator",
      // Invalid UTF-8: a lone continuation byte, a cut sequence, an overlong form.
      "bad \x80 byte", "cut \xE5\xA4", "\xC0\xAF overlong", cjk.substr(0, 4) + "\"tail",
  };
  for (const auto& s : cases) {
    std::string out = "x";
    json_text::append_string(out, s);
    EXPECT_EQ(out, "x" + tree_dump(nlohmann::ordered_json(s))) << s;
  }
}

TEST(JsonText, RecordsMatchTheirTreeForm) {
  works::Chapter chapter;
  chapter.id = 7;
  chapter.project_id = -3;
  chapter.title = "第1章 \"雨夜\"";
  chapter.content = std::string("林夜推开门\n\t") + "\x01";
  chapter.word_count = 9'000'000'000LL;
  works::Chapter other = chapter;
  other.content = "\xFF invalid";

  works::Project project;  // optional members absent, one left out
  project.title = "夜行录";
  project.bgm_volume = 0.35;
  works::Project bound = project;
  bound.cover_path = "/封面.png";
  bound.product_id = 12;

  works::Character character;
  character.traits = {"冷静", "\"倔\""};
  character.seed = "42";

  auto same = [](const auto& record) {
    std::string text;
    record_json::write_text(text, record);
    EXPECT_EQ(text, tree_dump(record_json::write(record)));
  };
  same(chapter);
  same(project);
  same(bound);
  same(character);

  const std::vector<works::Chapter> list{chapter, other};
  nlohmann::ordered_json tree = nlohmann::ordered_json::array();
  for (const auto& c : list) tree.push_back(record_json::write(c));
  EXPECT_EQ(record_json::write_text_list(list), tree_dump(tree));
  EXPECT_EQ(record_json::write_text_list(std::vector<works::Chapter>{}), "[]");
}

// A list written record by record into pieces reads as the whole list's text,
// whether it fits one piece or spans several.
TEST(JsonText, PiecesJoinToTheWholeList) {
  works::Chapter big;
  big.title = "长章";
  big.content = std::string(300'000, 'x') + "\"\n雾";
  // Four chapters pass a piece's megabyte.
  for (auto [n, count] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 1}, {4, 1}, {5, 2}, {12, 3}}) {
    std::vector<works::Chapter> list(n, big);
    for (std::size_t i = 0; i < n; ++i) list[i].id = static_cast<std::int64_t>(i);
    record_json::TextPieces pieces;
    for (const auto& c : list) pieces.add(c);
    auto parts = std::move(pieces).take();
    std::string joined;
    for (const auto& p : parts) joined += p;
    EXPECT_EQ(joined, record_json::write_text_list(list)) << n << " chapters";
    EXPECT_EQ(parts.size(), count) << n << " chapters";
  }
}

}  // namespace
}  // namespace scrivane
