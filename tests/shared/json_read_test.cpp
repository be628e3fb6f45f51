/*
 * Pins down how request records are read from JSON, both the exact error texts and the values left
 * in the record. A JSON text goes through read_text, which parses it and hands the tree to read;
 * an empty ReadError means success. The first test feeds tables of texts through check_cases, one
 * table per record type, and the second looks at the fields afterwards. Messages are compared in
 * full, so rewording one in the reader means changing the tables too.
 */
#include <gtest/gtest.h>

#include "shared/json_read.h"
#include "services/ai/records.h"
#include "services/compliance/records.h"
#include "services/exports/records.h"
#include "services/film/records.h"
#include "services/mcp_host/records.h"
#include "services/product/records.h"
#include "services/shots/records.h"
#include "services/works/records.h"
#include "services/writing/records.h"

namespace scrivane::json_read {
namespace {

template <class T>
ReadError read_text(const std::string& text, T& out) {
  return read(Json::parse(text), out);
}

struct ReadCase {
  const char* name;
  const char* json;
  const char* error;  // nullptr: must read
};

// Every case reads into a fresh value, so no field carries over from the case before. A failed
// ASSERT_TRUE returns from this function, which skips the rest of the table but not the tables
// after it.
template <class T>
void check_cases(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    T value{};
    auto e = read_text(c.json, value);
    if (c.error) {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(*e, c.error);
    } else {
      // The error is dereferenced only when the expectation fails, which is exactly when it holds
      // a text.
      EXPECT_FALSE(e.has_value()) << *e;
    }
  }
}

TEST(ArgRecords, ReadingRulesHoldForEveryRecord) {
  // A record may also come as an array whose elements fill the fields by position: "书" is the
  // title and "玄幻" the genre. An empty array stops at index 0, hence "invalid length 0".
  check_cases<works::ProjectInput>({
      {"only a title", R"({"title":"书"})", nullptr},
      {"no title", R"({"genre":"x"})", "missing field `title`"},
      {"unknown keys ignored", R"({"title":"书","frontEndOnly":1})", nullptr},
      {"optional null", R"({"title":"书","genre":null})", nullptr},
      {"wrong type", R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {"array form", R"(["书","玄幻"])", nullptr},
      {"array without the required", R"([])", "invalid length 0, expected struct ProjectInput with 10 elements"},
      {"not an object", R"("书")", "invalid type: string \"书\", expected struct ProjectInput"},
  });
  check_cases<writing::ChapterGenRequest>({
      {"fraction for an integer", R"({"project_id":1,"chapter_id":3.5})",
       "invalid type: floating point `3.5`, expected i64"},
      {"whole float is still a float", R"({"project_id":1,"chapter_id":3.0})",
       "invalid type: floating point `3.0`, expected i64"},
      {"null provider", R"({"provider_id":null,"project_id":1,"chapter_id":2})", nullptr},
  });
  // 4294967296 is 2^32, one more than a u32 can hold, so it must be refused rather than wrap to 0.
  check_cases<writing::ChapterCandidatesRequest>({
      {"negative count", R"({"project_id":1,"chapter_id":2,"count":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"count too large", R"({"project_id":1,"chapter_id":2,"count":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
  });
  // A default covers an absent key only. An explicit null is still a type error here, unlike for
  // an optional field.
  check_cases<writing::VoiceDraftRequest>({
      {"defaulted given null", R"({"name":"a","role":null})", "invalid type: null, expected a string"},
  });
  check_cases<shots::ImportParseRequest>({
      {"unknown format", R"({"format":"xml"})",
       "unknown variant `xml`, expected one of `auto`, `json`, `table`, `blocks`, `prompts`"},
      {"unknown split", R"({"prompts_split":"word"})",
       "unknown variant `word`, expected one of `line`, `paragraph`"},
  });
  check_cases<compliance::ComplianceScope>({
      {"product without project", R"({"kind":"product","product_id":3})", nullptr},
      {"shot without shot_id", R"({"kind":"shot"})", "missing field `shot_id`"},
      {"no kind", R"({"project_id":1})", "missing field `kind`"},
      {"unknown kind", R"({"kind":"book"})",
       "unknown variant `book`, expected one of `project`, `chapter`, `shot`, `product`, `text`"},
  });
  // The error of a nested record comes up unchanged, without naming the field or list index it
  // came from.
  check_cases<writing::ReviseRequest>({
      {"nested record error", R"({"project_id":1,"chapter_id":1,"conflicts":[{"issue":7}]})",
       "invalid type: integer `7`, expected a string"},
  });
}

TEST(ArgRecords, DefaultsAndAbsentValues) {
  writing::VoiceDraftRequest voice;
  ASSERT_FALSE(read_text(R"({"name":"林"})", voice));
  EXPECT_EQ(voice.role, "");
  EXPECT_EQ(voice.personality, "");
  EXPECT_TRUE(voice.traits.empty());
  EXPECT_EQ(voice.provider_id, std::nullopt);

  film::VariantExportRequest exp;
  ASSERT_FALSE(read_text(R"({"project_id":1,"chapter_id":2,"variant_ids":[3],"dest_dir":"/tmp"})", exp));
  EXPECT_FALSE(exp.dry_run);
  EXPECT_FALSE(exp.with_cover);

  works::ProjectInput arr;
  // Four of the ten elements are enough: null leaves genre absent, and 100 lands in word_goal, the
  // fourth position.
  ASSERT_FALSE(read_text(R"(["书",null,"简介",100])", arr));
  EXPECT_EQ(arr.title, "书");
  EXPECT_EQ(arr.genre, std::nullopt);
  EXPECT_EQ(arr.summary, "简介");
  EXPECT_EQ(arr.word_goal, 100);

  compliance::ComplianceScope scope;
  ASSERT_FALSE(read_text(R"({"kind":"text","text":"最好","product_id":9})", scope));
  EXPECT_EQ(scope.kind, compliance::ComplianceScope::Kind::Text);
  EXPECT_EQ(scope.text, "最好");
  // A field the kind does not need is still kept when the text gives it.
  EXPECT_EQ(scope.product_id, 9);
  EXPECT_EQ(scope.project_id, std::nullopt);

  film::FilmVariantInput variant;
  ASSERT_FALSE(read_text(R"({"params":{"b":1,"a":[2]}})", variant));
  ASSERT_TRUE(variant.params);
  // The params are kept as JSON text, so both sides are parsed before comparing and spacing cannot
  // decide the result.
  EXPECT_EQ(Json::parse(variant.params->text), Json::parse(R"({"a":[2],"b":1})"));
}

}  // namespace
}  // namespace scrivane::json_read
