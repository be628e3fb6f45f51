// The partial updates of works, chapters and the story bible: each starts
// from every stored field by name (a field the copy missed would be cleared
// by the full update), belongs to its owner, and writes nothing when the
// overlay or a check refuses.
#include <gtest/gtest.h>

#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "works_support.h"

namespace scrivane::test {
namespace {

using Patch = WorksTest;

// Callers must name R, because it appears in no parameter to deduce it from. The overlay reports
// success and leaves the input as loaded, so any difference afterwards comes from the copy itself.
template <class R>
Overlay<R> nothing() {
  return [](R&) -> Result<void> { return {}; };
}

TEST_F(Patch, AnEmptyOverlayRewritesEveryRowAsItWas) {
  const auto work = add_project("甲");
  // Each column gets a non-empty value; a field the copy forgot would fall back to its default and
  // show up in the comparison.
  exec("UPDATE project SET genre = 'g', summary = 's', word_goal = 9, status = '连载', art_style = 'a', "
       "style_prompt = 'p', style_sample = 'x', cover_path = 'project_covers/c.png' WHERE id = ?1",
       work);
  const auto chapter = add_chapter(work, "一", 4, "正文");
  exec("UPDATE chapter SET volume = '卷', outline = '纲' WHERE id = ?1", chapter);
  const auto hero = exec("INSERT INTO character (project_id, name, role, one_liner, appearance, personality, "
                         "relations, traits, notes, image_prompt, voice_id) VALUES (?1, 'n', 'r', 'o', 'a', 'p', "
                         "'l', '[\"勇\"]', 'x', 'i', 'v')",
                         work);
  const auto place = exec("INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, 'c', 't', 'd')",
                          work);
  // The event links to a live chapter of the same work, so the ownership check has a real link to
  // accept.
  const auto event = exec("INSERT INTO timeline (project_id, time_label, event, related_chapter_id, order_index) "
                          "VALUES (?1, 'l', 'e', ?2, 3)",
                          work, chapter);
  // Folds one row from each of five tables into a single text. The subqueries need no WHERE
  // because the test makes one row per table, and json_array keeps NULL apart from an empty
  // string, which plain concatenation would not.
  const std::string all =
      "SELECT (SELECT json_array(title, genre, summary, word_goal, status, art_style, style_prompt, style_sample, "
      "cover_path) FROM project) || (SELECT json_array(volume, title, content, outline, order_index) FROM chapter) || "
      "(SELECT json_array(name, role, one_liner, appearance, personality, relations, traits, notes, image_prompt, "
      "voice_id) FROM character) || (SELECT json_array(category, term, description) FROM worldbuilding) || "
      "(SELECT json_array(time_label, event, related_chapter_id, order_index) FROM timeline)";
  const std::string before = text_of(all);
  ASSERT_TRUE(works::patch_project(db(), data_dir(), work, nothing<works::ProjectInput>()));
  ASSERT_TRUE(works::patch_chapter(db(), chapter, nothing<works::ChapterInput>()));
  // For entries the bool says whether a row with that id was found in that work; true is expected
  // even though nothing changed.
  EXPECT_EQ(works::patch_character(db(), hero, work, nothing<works::CharacterInput>()), Result<bool>(true));
  EXPECT_EQ(works::patch_worldbuilding(db(), place, work, nothing<works::WorldbuildingInput>()), Result<bool>(true));
  EXPECT_EQ(works::patch_timeline(db(), event, work, nothing<works::TimelineInput>()), Result<bool>(true));
  EXPECT_EQ(text_of(all), before);
}

TEST_F(Patch, EntriesBelongToTheirWorkAndRefusalsWriteNothing) {
  const auto work = add_project("甲"), other = add_project("乙");
  const auto chapter = add_chapter(work, "一"), foreign = add_chapter(other, "外");
  const auto hero = exec("INSERT INTO character (project_id, name) VALUES (?1, '阿青')", work);
  const auto event =
      exec("INSERT INTO timeline (project_id, event, related_chapter_id) VALUES (?1, '出海', ?2)", work, chapter);
  const auto rename = [](works::CharacterInput& in) -> Result<void> {
    in.name = "阿白";
    return {};
  };
  // The character exists but under another work. That is answered with false, not an error, and
  // the name stays.
  EXPECT_EQ(works::patch_character(db(), hero, other, rename), Result<bool>(false));
  EXPECT_EQ(text_of("SELECT name FROM character"), "阿青");

  // Builds an overlay that changes the link and the event text together, so the text reveals
  // whether a refused patch wrote part of its change. The inner lambda copies the id because it
  // outlives this call.
  const auto link = [](std::int64_t to) {
    return [to](works::TimelineInput& in) -> Result<void> {
      in.related_chapter_id = to;
      in.event = "返航";
      return {};
    };
  };
  // The chapter exists in the other work, and the message names all three ids: chapter, requested
  // work and owning work.
  EXPECT_EQ(error_text(works::patch_timeline(db(), event, work, link(foreign))),
            fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign, work,
                        other));
  EXPECT_EQ(text_of("SELECT event FROM timeline"), "出海");
  // A link to a chapter that has gone since stays editable while unchanged.
  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", chapter);
  // The chapter is in the recycle bin by now, but the link equals the stored one, so the new event
  // text goes through.
  EXPECT_EQ(works::patch_timeline(db(), event, work, link(chapter)), Result<bool>(true));
  EXPECT_EQ(text_of("SELECT event || '|' || related_chapter_id FROM timeline"), fmt::format("返航|{}", chapter));
  // Creating and patching must refuse a foreign chapter with the same words.
  EXPECT_EQ(error_text(works::create_linked_timeline(db(), {.project_id = work, .time_label = "", .event = "归",
                                                            .related_chapter_id = foreign, .order_index = {}})),
            error_text(works::patch_timeline(db(), event, work, link(foreign))));
  // Still one row, so the refused create inserted nothing. Appending an empty string turns the
  // count into text for text_of.
  EXPECT_EQ(text_of("SELECT count(*) || '' FROM timeline"), "1");

  // The cover is checked before the first write; a blank one clears it.
  exec("UPDATE project SET cover_path = 'project_covers/c.png' WHERE id = ?1", work);
  // Sets the title along with the cover, so a refused cover can be seen to hold back the title
  // too.
  const auto cover = [](std::string path) {
    return [path](works::ProjectInput& in) -> Result<void> {
      in.title = "新";
      in.cover_path = path;
      return {};
    };
  };
  // The path names a media folder, but not the one for covers.
  EXPECT_EQ(error_text(works::patch_project(db(), data_dir(), work, cover("storyboard_images/x.png"))),
            "参数无效: 封面图「storyboard_images/x.png」不在作品封面目录里，请重新选择");
  EXPECT_EQ(text_of("SELECT title || '|' || cover_path FROM project WHERE id = ?1", work), "甲|project_covers/c.png");
  // A blank path is stored as NULL here, and the title from the same overlay is written.
  ASSERT_TRUE(works::patch_project(db(), data_dir(), work, cover(" ")));
  EXPECT_EQ(text_of("SELECT title || '|' || (cover_path IS NULL) FROM project WHERE id = ?1", work), "新|1");
}

}  // namespace
}  // namespace scrivane::test
