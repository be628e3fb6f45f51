/*
 * Declares small records whose visit methods list their keys through verbs, then writes them both
 * as a JSON tree and straight to text. The two ways must agree byte for byte, so a change to one
 * writer has to be made in the other. Keys come out in the order visit names them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/record_json.h"

// The records sit in a named namespace: their unused name constants would be
// warned of in an unnamed one.
namespace scrivane::record_test {

enum class Level { Low, High };
inline std::string_view json_name(Level l) { return l == Level::Low ? "low" : "high"; }

inline constexpr std::string_view kNotice = "提示";
inline constexpr std::string_view kNotes[] = {"一", "二"};

// An argument record an answer carries.
struct Spec {
  SCRIVANE_RECORD(Spec);
  SCRIVANE_ANSWER_RECORD(Spec);
  std::string key;
  std::optional<std::string> unit;
  // An absent opt member leaves its key out: Spec{"颜色", nullopt} writes just "key".
  template <class V> void visit(V& v) { v.req("key", key); v.opt("unit", unit); }
};

// A member with its own writer.
struct Stamp {
  std::int64_t at = 0;
  // Nested as it stands into the record that holds it, as the "stamps" list shows.
  nlohmann::ordered_json to_json() const { return {{"at", at}, {"kind", "stamp"}}; }
};

struct Hit {
  SCRIVANE_ANSWER_RECORD(Hit);
  Level level = Level::Low;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::string> why;
  template <class V> void visit(V& v) {
    // field keeps the key and writes null for an absent value, while omit_absent drops it: Hit{}
    // gives {"level":"low","chapter_id":null}.
    v.field("level", level); v.field("chapter_id", chapter_id); v.omit_absent("why", why);
  }
};

struct Report {
  SCRIVANE_ANSWER_RECORD(Report);
  std::vector<Hit> hits;
  std::vector<std::string> extra;
  std::uint64_t skipped = 0;
  // Holds JSON text, not a string value, so the default is the word null; an empty string would
  // leave the key without a value.
  std::string params = "null";
  Spec spec;
  std::optional<Spec> other;
  std::vector<Level> levels;
  std::vector<Stamp> stamps;
  double share = 0;
  template <class V> void visit(V& v) {
    v.fixed("notice", kNotice); v.fixed("notes", kNotes); v.fixed("estimated", true);
    // An empty extra and a skipped of 0 lose their keys, whereas an empty hits stays as [].
    v.field("hits", hits); v.omit_empty("extra", extra); v.omit_if("skipped", skipped, 0);
    v.raw_json("params", params); v.field("spec", spec); v.field("other", other); v.field("levels", levels);
    v.field("stamps", stamps); v.field("share", share);
  }
};

}  // namespace scrivane::record_test

namespace scrivane {
namespace {

using namespace record_test;

std::string text_of(const Report& r) {
  std::string out;
  record_json::write_text(out, r);
  return out;
}

// What each verb writes, through the tree and as text alike.
TEST(RecordJson, AnswerVerbsWriteTheirKeys) {
  // The defaults show which keys vanish and that a double of 0 is written as 0.0.
  Report empty;
  const std::string empty_text =
      R"({"notice":"提示","notes":["一","二"],"estimated":true,"hits":[],"params":null,"spec":{"key":""},)"
      R"("other":null,"levels":[],"stamps":[],"share":0.0})";
  EXPECT_EQ(record_json::write(empty).dump(), empty_text);
  EXPECT_EQ(text_of(empty), empty_text);

  Report full;
  full.hits = {Hit{Level::High, 12, "绝对化"}, Hit{}};
  full.extra = {"x"};
  full.skipped = 3;
  // b stands before a to show that raw text keeps its own key order.
  full.params = R"({"b":1,"a":[true]})";
  full.spec = {"容量", "ml"};
  full.other = Spec{"颜色", std::nullopt};
  full.levels = {Level::High, Level::Low};
  full.stamps = {Stamp{7}};
  full.share = 0.25;
  const std::string full_text =
      R"({"notice":"提示","notes":["一","二"],"estimated":true,)"
      R"("hits":[{"level":"high","chapter_id":12,"why":"绝对化"},{"level":"low","chapter_id":null}],)"
      R"("extra":["x"],"skipped":3,"params":{"b":1,"a":[true]},"spec":{"key":"容量","unit":"ml"},)"
      R"("other":{"key":"颜色"},"levels":["high","low"],"stamps":[{"at":7,"kind":"stamp"}],"share":0.25})";
  EXPECT_EQ(record_json::write(full).dump(), full_text);
  EXPECT_EQ(text_of(full), full_text);
  EXPECT_EQ(record_json::write_text_list(std::vector<Report>{empty, full}), "[" + empty_text + "," + full_text + "]");
}

}  // namespace
}  // namespace scrivane
