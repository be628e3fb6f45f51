// The storyboard records' JSON forms and row readers: keys left out, field
// order, defaults and the lenient point fields of drafts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/shot_media/media_task.h"
#include "services/shots/records.h"
#include "services/shots/shot_rows.h"
#include "services/works/works_support.h"
#include "shared/json_read.h"
#include "shared/record_json.h"

namespace scrivane::shots {
namespace {

using nlohmann::json;

// Takes ordered_json because plain nlohmann::json sorts its keys by name, which would hide the
// order the writers produce.
std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// Leaves source, visual_kind and point_id at their defaults, the three fields whose keys the plain
// form drops, so tests can set them one by one and watch the keys appear.
StoryboardShot ai_shot() {
  StoryboardShot s;
  s.id = 7;
  s.project_id = 1;
  s.chapter_id = 2;
  s.shot_no = 1;
  s.scene = "雨巷";
  s.characters = {"林夜"};
  s.status = "pending";
  s.created_at = s.updated_at = "2026-01-01 10:00:00";
  return s;
}

// The default shot writes 26 keys. Setting source, visual_kind and point_id brings in one key
// each, which makes 29, and every key has its fixed place.
TEST(ShotJson, KeysLeftOutAndOrder) {
  auto shot = ai_shot();
  const auto j = record_json::write(shot);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{
                            "id", "project_id", "chapter_id", "shot_no", "order_index", "scene", "shot_type",
                            "characters", "action", "dialogue", "narration", "emotion", "camera", "angle",
                            "composition", "lens", "lighting", "speaker", "image_prompt", "negative_prompt", "notes",
                            "image_path", "status", "seed", "created_at", "updated_at"}));
  // An empty image path and seed are written as null, unlike the three keys that vanish at their
  // defaults.
  EXPECT_TRUE(j["image_path"].is_null());
  EXPECT_TRUE(j["seed"].is_null());

  shot.source = "user";
  shot.visual_kind = "实拍";
  shot.point_id = 9;
  const auto k = record_json::write(shot);
  EXPECT_EQ(k.size(), 29u);
  // shot_type sits at index 6, so visual_kind comes right behind it and moves characters from 7 to
  // 8.
  EXPECT_EQ(keys_of(k)[7], "visual_kind");
  EXPECT_EQ(k["source"], "user");
  EXPECT_EQ(keys_of(k).back(), "point_id");
  // " ai" is not "ai": only the exact text is left out.
  shot.source = " ai";
  EXPECT_TRUE(record_json::write(shot).contains("source"));

  // The text form is the same bytes as the tree form.
  std::string text;
  record_json::write_text(text, shot);
  EXPECT_EQ(json::parse(text), json::parse(record_json::write(shot).dump()));
}

TEST(ShotJson, ReadingDefaultsAndRequiredKeys) {
  const auto full = record_json::write(ai_shot());
  // Dumping and parsing again turns the ordered tree into the plain json that the reader takes.
  // The written form has no source or visual_kind here, so the values checked below are the
  // reader's defaults.
  auto back = record_json::read<StoryboardShot>(json::parse(full.dump()));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->source, "ai");
  EXPECT_EQ(back->visual_kind, "");
  EXPECT_EQ(back->characters, std::vector<std::string>{"林夜"});

  struct Case {
    std::vector<std::string> drop;
    std::optional<std::string> error;  // nothing: reads
  };
  // Five text keys may be missing together, while emotion and camera may not. With both status and
  // id gone the error names id, which comes first in field order, not status, which the case lists
  // first.
  const Case cases[] = {
      {{"speaker", "angle", "composition", "lens", "lighting"}, std::nullopt},
      {{"emotion"}, "missing field `emotion`"},
      {{"camera"}, "missing field `camera`"},
      {{"status", "id"}, "missing field `id`"},
  };
  for (const auto& c : cases) {
    auto j = json::parse(full.dump());
    for (const auto& k : c.drop) j.erase(k);
    auto r = record_json::read<StoryboardShot>(j);
    if (!c.error) {
      EXPECT_TRUE(r) << c.drop[0];
    } else {
      ASSERT_FALSE(r) << c.drop[0];
      EXPECT_EQ(r.error().text(), *c.error);
    }
  }
  // Integers are strict in a shot: a whole-valued float and a number in quotes are both refused,
  // unlike the point fields of a draft.
  for (const char* bad : {"3.0", "\"3\""}) {
    auto j = json::parse(full.dump());
    j["shot_no"] = json::parse(bad);
    EXPECT_FALSE(record_json::read<StoryboardShot>(j)) << bad;
  }
}

// The package form writes source even when it is "ai", as the last of 27 keys: the 26 plain ones
// plus this one. That lets the reader tell an AI shot from a shot with no stated source.
TEST(ShotJson, ProjectPackageForm) {
  const auto written = write_package_storyboard_shot(ai_shot());
  const auto keys = keys_of(written);
  ASSERT_EQ(keys.size(), 27u);
  EXPECT_EQ(keys[21], "image_path");
  EXPECT_EQ(keys.back(), "source");
  auto back = read_package_storyboard_shot(json::parse(written.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source, "ai");

  // "missing" and "null" are markers for this loop, not stored values: one erases the key and the
  // other sets JSON null. Both read as "legacy", where the plain reader would fill in "ai"; a real
  // text such as "import" is kept.
  for (const char* source : {"missing", "null", "import"}) {
    auto j = json::parse(written.dump());
    if (std::string_view(source) == "missing") j.erase("source");
    else if (std::string_view(source) == "null") j["source"] = nullptr;
    else j["source"] = source;
    auto r = read_package_storyboard_shot(j);
    ASSERT_TRUE(r) << source;
    EXPECT_EQ(r->source, std::string_view(source) == "import" ? "import" : "legacy") << source;
  }
  EXPECT_FALSE(read_package_storyboard_shot(json::array()));
}

TEST(CandidateAndTaskJson, PackageArraysAndTheAbsolutePath) {
  // Three leniencies in one row: a null seed, no prompt_snapshot key, and an unknown key "extra"
  // that the reader skips.
  auto images = read_shot_images_json(
      R"([{"id":1,"shot_id":2,"path":"storyboard_images/1/2/a.png","source":"ai","seed":null,"provider_id":3,)"
      R"("created_at":"t","extra":{}}])");
  ASSERT_TRUE(images) << images.error().display();
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0].prompt_snapshot, "");
  EXPECT_EQ((*images)[0].provider_id, 3);
  // The input had seven known keys; writing adds prompt_snapshot and drops "extra", which gives
  // eight.
  EXPECT_EQ(keys_of(record_json::write((*images)[0])).size(), 8u);

  const auto with_path = write_shot_image_json((*images)[0], "/data/app");
  EXPECT_EQ(with_path["absolute_path"], "/data/app/storyboard_images/1/2/a.png");
  EXPECT_EQ(keys_of(with_path).back(), "absolute_path");
  // With an empty path the joined result would name the data folder itself, so the key is left
  // out.
  auto no_path = (*images)[0];
  no_path.path.clear();
  EXPECT_FALSE(write_shot_image_json(no_path, "/data/app").contains("absolute_path"));

  // A repeated key, a missing source and an object in place of the array. The first needs a check
  // of its own, since nlohmann's default parse accepts repeated keys without complaint.
  const char* refused[] = {
      R"([{"id":1,"id":1,"shot_id":2,"path":"p","source":"ai","created_at":"t"}])",
      R"([{"id":1,"shot_id":2,"path":"p","created_at":"t"}])",
      R"({"id":1})",
  };
  for (const char* text : refused) EXPECT_FALSE(read_shot_images_json(text)) << text;

  auto tasks = shot_media::read_media_tasks_json(
      R"([{"id":4,"shot_id":2,"kind":"video","status":"done","result_path":"storyboard_videos/a.mp4",)"
      R"("created_at":"t","updated_at":"t"}])");
  ASSERT_TRUE(tasks) << tasks.error().display();
  EXPECT_FALSE((*tasks)[0].error);
  // The row above could go without provider_id, external_task_id and error, but one without status
  // is refused.
  EXPECT_FALSE(shot_media::read_media_tasks_json(R"([{"id":4,"shot_id":2,"kind":"video","created_at":"t","updated_at":"t"}])"));
}

// A point field that cannot be read becomes empty, and the draft as a whole still loads. Only
// integers count, bare or in quotes: 2.0 is refused although it is whole.
TEST(ShotDraftJson, LenientPointFields) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> want;
  };
  // Quoted numbers may carry one sign and surrounding spaces, the full-width U+3000 included.
  // INT64_MAX still fits; one more gives nothing, bare or quoted, instead of wrapping round.
  const Case cases[] = {
      {"2", 2},          {"\" 2 \"", 2},  {"\"+2\"", 2},       {"\"\u30002\u3000\"", 2}, {"\"-7\"", -7},
      {"2.0", {}},       {"\"2.0\"", {}}, {"\"\"", {}},        {"true", {}},             {"[2]", {}},
      {"null", {}},      {"{}", {}},      {"\"+-2\"", {}},     {"\"二\"", {}},           {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},        {"\"9223372036854775808\"", {}},
  };
  for (const auto& c : cases) {
    ShotDraft draft;
    // The value is pasted in as raw JSON, which is why the string cases carry their own quotes.
    const auto j = json::parse(std::string(R"({"point_index":)") + c.value + "}");
    // read returns the problem, if there is one, so false means the draft was read.
    ASSERT_FALSE(read(j, draft)) << c.value;
    EXPECT_EQ(draft.point_index, c.want) << c.value;
  }
}

// The texts of a draft are strict where its point fields are lenient: a wrong type or a null is an
// error for the whole draft. Keys that are simply absent keep their defaults, so an empty object
// reads as an empty draft.
TEST(ShotDraftJson, StrictTextsEmptyObjectAndWrittenKeys) {
  ShotDraft draft;
  EXPECT_FALSE(read(json::object(), draft));
  EXPECT_EQ(draft, ShotDraft{});
  EXPECT_TRUE(read(json::parse(R"({"characters":"甲、乙"})"), draft));
  EXPECT_TRUE(read(json::parse(R"({"scene":null})"), draft));
  EXPECT_TRUE(read(json::parse(R"("镜头")"), draft));

  const auto written = ShotDraft{}.to_json();
  // The 16 keys are written even when empty. notes, point_id and point_index appear only when set,
  // which makes 19 below.
  EXPECT_EQ(written.size(), 16u);
  EXPECT_FALSE(written.contains("notes"));
  EXPECT_FALSE(written.contains("point_index"));
  ShotDraft full;
  full.notes = "备注";
  full.point_id = 3;
  full.point_index = 1;
  EXPECT_EQ(keys_of(full.to_json()).back(), "point_index");
  EXPECT_EQ(full.to_json().size(), 19u);
}

using ShotRows = test::WorksTest;

// The characters column holds bare text, not a JSON list. The reader turns that into an empty list
// instead of failing, so one bad cell does not make the shot unreadable.
TEST_F(ShotRows, CharactersThatAreNoListAndNullColumns) {
  const auto id = insert(
      "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, characters) "
      "VALUES (1, 2, 1, 0, '林夜')");
  auto shot = get_storyboard_shot(db(), id);
  ASSERT_TRUE(shot && *shot);
  EXPECT_TRUE((*shot)->characters.empty());
  EXPECT_FALSE((*shot)->image_path);
  EXPECT_FALSE((*shot)->seed);
  EXPECT_FALSE((*shot)->point_id);
  EXPECT_EQ((*shot)->status, "pending");

  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", id);
  auto gone = get_storyboard_shot(db(), id);
  // A deleted shot is a query that worked and found nothing, not an error.
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

// Tasks come newest first but candidate images oldest first, so index 0 means opposite ends in the
// two lists.
TEST_F(ShotRows, MediaTasksByKindNewestFirstAndCandidatesByPath) {
  for (const char* kind : {"video", "tts", "video"})
    insert("INSERT INTO media_task (shot_id, kind, status) VALUES (5, ?1, 'failed')", std::string(kind));
  auto videos = shot_media::query_shot_media_tasks(db(), 5, "video");
  ASSERT_TRUE(videos);
  ASSERT_EQ(videos->size(), 2u);
  EXPECT_GT((*videos)[0].id, (*videos)[1].id);
  EXPECT_EQ(record_json::write((*videos)[0]).size(), 10u);

  // Two candidates share one path on purpose: the lookup must settle on the later row, while the
  // full list still returns both.
  const auto older = insert("INSERT INTO shot_image (shot_id, path, source) VALUES (5, 'storyboard_images/a.png', 'ai')");
  const auto newer =
      insert("INSERT INTO shot_image (shot_id, path, source) VALUES (5, 'storyboard_images/a.png', 'import')");
  auto found = find_shot_image_by_path(db(), 5, "storyboard_images/a.png");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, newer);
  // Paths are compared as exact text, so a backslash in place of the slash finds nothing.
  auto other_separator = find_shot_image_by_path(db(), 5, "storyboard_images\\a.png");
  ASSERT_TRUE(other_separator);
  EXPECT_FALSE(*other_separator);
  auto all = query_shot_images(db(), 5);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, older);
}

}  // namespace
}  // namespace scrivane::shots
