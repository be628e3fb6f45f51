/*
 * Checks two database reads against one set of rows: the films of a whole chapter and the variants
 * of a work. The rows include some that each read must leave out, so the sizes matter as much as
 * the ids.
 */
#include <gtest/gtest.h>

#include "services/film/film_records.h"
#include "support/app_fixture.h"

namespace scrivane::film {
namespace {

class FilmReaders : public test::AppTest {};

TEST_F(FilmReaders, WholeChapterFilmsAndAWorksVariants) {
  const auto work = insert("INSERT INTO project (title) VALUES ('作品')");
  const auto chapter = insert("INSERT INTO chapter (project_id, title) VALUES (?1, '一')", work);
  const auto v = insert("INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, 'a', "
                        "'{\"version\":1}', 3)",
                        work, chapter);
  // These params are no valid JSON; the row must still be listed.
  const auto broken = insert("INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, "
                             "'b', 'not json', 4)",
                             work, chapter);
  // deleted_at is set, so only two of the three variants come back.
  insert("INSERT INTO film_variant (project_id, chapter_id, name, params, seed, deleted_at) VALUES (?1, ?2, 'c', "
         "'{}', 5, '2026-01-01')",
         work, chapter);
  const auto f1 = insert("INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'done')", work, chapter);
  // This film belongs to a variant and is therefore no film of the whole chapter.
  insert("INSERT INTO film_task (project_id, chapter_id, status, variant_id) VALUES (?1, ?2, 'done', ?3)", work,
         chapter, v);
  const auto f2 = insert("INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'failed')", work,
                         chapter);

  auto films = query_latest_chapter_film(state().db, chapter);
  ASSERT_TRUE(films);
  ASSERT_EQ(films->size(), 2u);
  EXPECT_EQ((*films)[0].id, f2);  // newest first, every status, no variant films
  EXPECT_EQ((*films)[1].id, f1);

  auto variants = query_project_film_variants(state().db, work);
  ASSERT_TRUE(variants) << variants.error().display();
  ASSERT_EQ(variants->size(), 2u);
  EXPECT_EQ((*variants)[0].id, v);
  EXPECT_EQ((*variants)[1].id, broken);
  // Broken params are handed on as a JSON string, quotes included, so the field still parses;
  // to_json() then gives the bare text.
  EXPECT_EQ((*variants)[1].params, "\"not json\"");
  EXPECT_EQ((*variants)[1].to_json()["params"], "not json");
}

}  // namespace
}  // namespace scrivane::film
