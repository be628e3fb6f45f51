/*
 * Runs the commands that set a single style field on a work or a character, and the query that
 * tells whether a work has images. Each test sends JSON arguments through the fixture's ok() or
 * err() helper and checks the reply, then looks at the stored value by SQL or through a list
 * command. The cases are tables looped over in one test, so rows from earlier cases stay in the
 * database while later ones run.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/works/bible_support.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

using StyleCommands = BibleTest;

TEST_F(StyleCommands, WorkSettingsAreStoredAsPassed) {
  auto work = add_project("书");
  // A stamp far in the past makes a new updated_at visible even when the whole test runs within
  // one second.
  exec("UPDATE project SET updated_at = '2000-01-01 00:00:00'");
  struct Case {
    const char* command;
    const char* key;
    const char* column;
  };
  for (const Case& c : {Case{"set_project_art_style", "artStyle", "art_style"},
                        Case{"set_project_style_prompt", "stylePrompt", "style_prompt"},
                        Case{"set_project_style_sample", "styleSample", "style_sample"}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ok(c.command, OJson{{"projectId", work}, {c.key, " 水墨 "}}.dump()), nullptr);
    // A column name cannot be a bound parameter, so it is formatted into the SQL from the table
    // above; the id is bound as usual.
    EXPECT_EQ(text_of(fmt::format("SELECT {} FROM project WHERE id = ?1", c.column), work), " 水墨 ");
    EXPECT_NE(text_of("SELECT updated_at FROM project WHERE id = ?1", work), "2000-01-01 00:00:00");
    // An empty string is a valid value that clears the field. Leaving the key out is an error, as
    // checked below.
    EXPECT_EQ(ok(c.command, OJson{{"projectId", work}, {c.key, ""}}.dump()), nullptr);
    EXPECT_EQ(text_of(fmt::format("SELECT {} FROM project WHERE id = ?1", c.column), work), "");
    EXPECT_EQ(err(c.command, OJson{{"projectId", 404}, {c.key, "x"}}.dump()),
              (OJson{{"code", "NOT_FOUND"}, {"message", "未找到: 作品 '404' 不存在"}}));
    // A missing argument is reported as a plain string, unlike the object with code and message
    // that a failing command gives.
    EXPECT_EQ(err(c.command, OJson{{"projectId", work}}.dump()),
              fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                          c.key, c.command, c.command, c.key));
  }
  // A deleted work must answer like one that never existed, although its row is still there.
  exec("UPDATE project SET deleted_at = '2020-01-01' WHERE id = ?1", work);
  EXPECT_EQ(err("set_project_style_sample", OJson{{"projectId", work}, {"styleSample", "x"}}.dump())["code"],
            "NOT_FOUND");
}

TEST_F(StyleCommands, CharacterSettingsWriteOneLiveRow) {
  auto id = ok("create_character", R"({"input":{"project_id":1,"name":"甲"}})").get<std::int64_t>();
  struct Case {
    const char* command;
    const char* key;
    const char* field;
  };
  for (const Case& c : {Case{"set_character_image_prompt", "imagePrompt", "image_prompt"},
                        Case{"set_character_voice", "voiceId", "voice_id"},
                        Case{"set_character_voice_style", "voiceStyle", "voice_style"}}) {
    SCOPED_TRACE(c.command);
    // The trailing space must survive, so character settings are not trimmed either.
    EXPECT_EQ(ok(c.command, OJson{{"characterId", id}, {c.key, "值 "}}.dump()), nullptr);
    EXPECT_EQ(ok("list_characters", R"({"projectId":1})")[0][c.field], "值 ");
    EXPECT_EQ(err(c.command, OJson{{"characterId", 31}, {c.key, "x"}}.dump()),
              (OJson{{"code", "NOT_FOUND"}, {"message", "未找到: 角色 '31' 不存在"}}));
  }
  // The id stays known but its character is no longer live, so a later write has to be refused.
  ok("delete_character", OJson{{"id", id}}.dump());
  EXPECT_EQ(err("set_character_voice", OJson{{"characterId", id}, {"voiceId", "v"}}.dump())["code"],
            "NOT_FOUND");
}

TEST_F(StyleCommands, HasImagesCountsReferencesAndGeneratedShotPictures) {
  struct Case {
    const char* name;
    const char* ref_image;     // nullptr: no character
    const char* shot_image;    // nullptr: no shot; the shot's image_path
    const char* candidates;    // shot_image sources, "" for none
    bool expected;
  };
  // Candidates decide as soon as a shot has some: one from "ai" counts, while "user" and "import"
  // do not, even with a picture path on the shot. Without candidates a path that is not blank
  // counts by itself. A character's reference image counts unless it is blank.
  const Case cases[] = {
      {"nothing", nullptr, nullptr, "", false},
      {"one reference, no shots", "character_refs/a.png", nullptr, "", true},
      {"blank reference", "   ", nullptr, "", false},
      {"picture from before candidates", nullptr, "storyboard_images/a.png", "", true},
      {"only a user candidate", nullptr, "storyboard_images/a.png", "user", false},
      {"only imports", nullptr, "storyboard_images/a.png", "import,user", false},
      {"an ai candidate among imports", nullptr, "storyboard_images/a.png", "user,ai", true},
      {"ai candidate without current picture", nullptr, nullptr, "ai", true},
      {"blank path without candidates", nullptr, " ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new work for each case keeps the rows of earlier cases out of the answer.
    auto work = add_project(c.name);
    if (c.ref_image)
      exec("INSERT INTO character (project_id, name, ref_image_path) VALUES (?1, 'a', ?2)", work,
           std::string(c.ref_image));
    std::string sources = c.candidates;
    // Candidates refer to a shot, so one is also added when a case has candidates but no current
    // picture.
    if (c.shot_image || !sources.empty()) {
      auto shot = add_test_shot({.project_id = work, .chapter_id = 1,
                                 .image_path = c.shot_image ? std::optional<std::string>(c.shot_image) : std::nullopt});
      // Splits at commas: "import,user" gives "import" from 0 to 6, then "user" from 7 to 11, and
      // pos = 12 ends the loop. An empty list never enters it.
      for (std::size_t pos = 0; pos < sources.size();) {
        auto end = sources.find(',', pos);
        if (end == std::string::npos) end = sources.size();
        exec("INSERT INTO shot_image (shot_id, path, source) VALUES (?1, 'p', ?2)", shot,
             sources.substr(pos, end - pos));
        pos = end + 1;
      }
    }
    EXPECT_EQ(ok("project_has_images", OJson{{"projectId", work}}.dump()), c.expected);
  }
  // Deleted rows do not count.
  auto work = add_project("deleted rows");
  // Both rows would make the answer true if they were live.
  exec("INSERT INTO character (project_id, name, ref_image_path, deleted_at) VALUES (?1, 'a', 'r.png', 'x')", work);
  add_test_shot({.project_id = work, .chapter_id = 1, .image_path = "i.png", .deleted_at = "x"});
  EXPECT_EQ(ok("project_has_images", OJson{{"projectId", work}}.dump()), false);
  // An unknown work is answered with false, not with NOT_FOUND.
  EXPECT_EQ(ok("project_has_images", R"({"projectId":123456})"), false);
}

}  // namespace
}  // namespace scrivane::test
