// Project packages read back: the work an import makes of one, its ignores,
// tasks and product, and both doors' commands.
#include "services/exports/package/package_support.h"

namespace scrivane::test {
namespace {

// Takes works through export and import and reads the result back with SQL, since the new rows
// have new ids and every reference between them has to follow. Most tests start from make_work,
// write a package with exported and hand it to import_file; the product checks build their
// manifests by hand. What cannot be carried over shows up as a warning, a failed task or a
// refusal. The expected live_works counts include the source work and the earlier imports of the
// same test, so the order of steps within a test matters.
TEST_F(PackageTest, ExportThenImportGivesANewWorkWithEveryRow) {
  const auto work = make_work();
  const auto dest = exported(work, "round.zip", true);
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  const auto id = r->project_id;
  EXPECT_NE(id, work);
  EXPECT_EQ(r->title, "雨夜");
  // These tables carry the work's id themselves, so one query run with both ids compares the copy
  // with its source. Pictures and media tasks are reached through their shot instead.
  for (const char* table : {"chapter", "character", "worldbuilding", "timeline", "storyboard_shot", "film_variant"}) {
    const auto sql = fmt::format("SELECT COUNT(*) FROM {} WHERE project_id = ?1 AND deleted_at IS NULL", table);
    EXPECT_EQ(int_of(sql, id), int_of(sql, work)) << table;
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE s.project_id = ?1", id), 2);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM media_task t JOIN storyboard_shot s ON s.id = t.shot_id WHERE s.project_id = ?1", id), 1);
  // Only the two finished films are expected: a failed one is not put into the package.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task WHERE project_id = ?1 AND status = 'done'", id), 2);
  EXPECT_EQ(r->chapters, 2u);
  EXPECT_EQ(r->shots, 2u);
  // The cover, the portrait, two pictures, the clip, two films and the music make eight.
  EXPECT_EQ(r->media, 8u);
  // The source is still on the shelf under this title, so even a complete import carries the copy
  // note.
  EXPECT_EQ(r->warnings, std::vector<std::string>{copy_note("雨夜")});

  const auto cover = text_of("SELECT cover_path FROM project WHERE id = ?1", id);
  EXPECT_EQ(cover, fmt::format("imported_media/{}/00000_c.png", id));
  EXPECT_EQ(read_file_bytes((data_dir() / cover).string()), test_picture());
  // The two texts of a.png (shot and candidate) make one file.
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT path) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE "
                   "s.project_id = ?1",
                   id),
            2);
  EXPECT_EQ(text_of("SELECT summary FROM chapter WHERE project_id = ?1 AND order_index = 0", id), "摘要");
  const auto new_product = int_of("SELECT product_id FROM project WHERE id = ?1", id);
  // The product is added again under a new id and not shared with the source work, so a change to
  // one leaves the other alone.
  EXPECT_NE(new_product, int_of("SELECT product_id FROM project WHERE id = ?1", work));
  // Follows the chain from shot to point to product. A point still tied to the old product would
  // drop out of the count.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot s JOIN product_point p ON p.id = s.point_id WHERE "
                   "s.project_id = ?1 AND p.product_id = ?2",
                   id, new_product),
            1);
  const auto params = OJson::parse(text_of("SELECT params FROM film_variant WHERE project_id = ?1", id));
  // The shot id sits inside the params JSON, where no foreign key guards it, so the import has to
  // rewrite it to the new first shot.
  EXPECT_EQ(params["opening_shot_id"], int_of("SELECT MIN(id) FROM storyboard_shot WHERE project_id = ?1", id));
  // The source variant inherits the work's music. The import turns that into a file of the
  // variant's own, with the origin kept beside it.
  EXPECT_EQ(params["bgm"]["mode"], "file");
  EXPECT_EQ(params["bgm"]["origin"], "project");
  EXPECT_EQ(params["bgm"]["volume"], 1.0);
  // Keeping the low 53 bits of -5 gives 2^53 - 5 = 9007199254740987, a seed that is not negative
  // and that a double holds exactly.
  EXPECT_EQ(int_of("SELECT seed FROM film_variant WHERE project_id = ?1", id), (-5LL) & 9007199254740991LL);
  EXPECT_EQ(text_of("SELECT input_fingerprint FROM film_task WHERE project_id = ?1 AND variant_id IS NOT NULL", id), "fp");
  for (const auto& f : std::filesystem::directory_iterator(data_dir() / "imported_media" / std::to_string(id)))
    EXPECT_TRUE(f.is_regular_file());
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM compliance_ignore WHERE project_id = ?1 AND target_id = (SELECT MIN(id) "
                   "FROM storyboard_shot WHERE project_id = ?1)",
                   id),
            1);
  EXPECT_EQ(live_works(), 2);
}

TEST_F(PackageTest, IgnoresComeBackOncePerMatchingKeyAndAMissingTextNeedsNoField) {
  const auto work = make_work();
  // The space in '最 好' is dropped on import. The record then has the same key as the one make_work
  // gives the first shot, and the two come in as one. The second record has an empty field and
  // must survive as it is.
  insert("INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, reason_code) VALUES "
         "(?1, 'shot', (SELECT MIN(id) FROM storyboard_shot WHERE project_id = ?1), 'narration', '最 好', 'g6_name'),"
         "(?1, 'project', ?1, '', '本品不能代替药物', 'g6_fact')",
         work);
  const auto dest = exported(work, "ignores.zip", false);
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(text_of("SELECT group_concat(target_kind || ':' || field || ':' || term, '|') FROM compliance_ignore "
                    "WHERE project_id = ?1 ORDER BY id",
                    r->project_id),
            "shot:narration:最好|project::本品不能代替药物");
  // For an ignore on the project itself, the target is the work's own id, so it has to become the
  // new one.
  EXPECT_EQ(int_of("SELECT target_id FROM compliance_ignore WHERE project_id = ?1 AND target_kind = 'project'",
                   r->project_id),
            r->project_id);
}

TEST_F(PackageTest, AnImportWithoutMediaFailsTheTasksThatLackTheirFiles) {
  const auto work = make_work();
  const auto dest = exported(work, "data.zip", false);
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->media, 0u);
  EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", r->project_id), "<null>");
  // The manifest still lists the task as done, but its file is not in the package. The import
  // keeps the row and marks it failed, so that no finished task points at nothing.
  EXPECT_EQ(text_of("SELECT group_concat(t.status || ':' || t.error) FROM media_task t JOIN storyboard_shot s ON "
                    "s.id = t.shot_id WHERE s.project_id = ?1",
                    r->project_id),
            "failed:媒体文件未随工程包导入");
  // DISTINCT folds both films into one text, which proves that they ended the same way.
  EXPECT_EQ(text_of("SELECT group_concat(DISTINCT status || ':' || error) FROM film_task WHERE project_id = ?1",
                    r->project_id),
            "failed:成片文件未随工程包导入");
  // The order is fixed as well: the warning about the music comes first and the copy note last.
  ASSERT_EQ(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[0],
            "成片变体「快剪」沿用作品背景音乐，但工程包里没有该音乐文件（导出时未勾选媒体或旧版工程包），导入后这个变体没有背景音乐");
  EXPECT_EQ(r->warnings[1], copy_note("雨夜"));
}

// Neither the novel export's zip nor a package imported twice leaves the
// user guessing what happened.
TEST_F(PackageTest, TheNovelZipIsNamedAndASecondImportIsSaidToBeACopy) {
  const auto work = make_work();
  const auto novel = path_of("novel.zip");
  ASSERT_TRUE(export_novel_to_file(state().db, work, "zip", novel, {}));
  auto refused = import_file(novel);
  ASSERT_FALSE(refused);
  // The file is a sound zip, so the refusal rests on what it holds. The message tells the user
  // which import to use for it.
  EXPECT_EQ(refused.error().display(),
            "参数无效: 这是「导出作品」里「工程包 .zip」格式的文件，只含正文（正文.txt）和设定集（story-bible.json），"
            "不是完整工程包：请解压后用「导入小说」导入其中的 正文.txt；要连同分镜和媒体一起迁移，请用「导出完整工程包 "
            ".zip」重新导出");
  EXPECT_EQ(live_works(), 1);

  const auto dest = exported(work, "again.zip", false);
  // The second round finds two works of this title, the source and the first copy, and the wording
  // must stay the same.
  for (int copy = 1; copy <= 2; ++copy) {
    auto again = import_file(dest);
    ASSERT_TRUE(again) << again.error().display();
    ASSERT_FALSE(again->warnings.empty());
    EXPECT_EQ(again->warnings.back(), "书架上已有同名作品「雨夜」，这次导入另加了一份副本，原来的作品没有改动");
  }
  EXPECT_EQ(live_works(), 3);
  auto fresh = import_file(hand_package("fresh.zip", minimal_manifest()));
  ASSERT_TRUE(fresh);
  // This title is not on the shelf yet, so the note depends on the title and not on earlier
  // imports as such.
  EXPECT_TRUE(fresh->warnings.empty());
}

TEST_F(PackageTest, ProductStageChecksBeforeAnythingIsWritten) {
  auto with_products = [&](OJson products, OJson points) {
    auto m = minimal_manifest();
    m["products"] = std::move(products);
    m["product_points"] = std::move(points);
    return m;
  };
  auto product = [](std::int64_t id, const std::string& name, const std::string& risk) {
    return OJson{{"id", id}, {"name", name}, {"risk_level", risk}};
  };
  auto point = [](std::int64_t id, std::int64_t product_id, const std::string& text, const std::string& kind) {
    return OJson{{"id", id}, {"product_id", product_id}, {"text", text}, {"kind", kind}};
  };
  // With two products under id 1, a point naming product 1 could belong to either, so the whole
  // package is refused.
  auto dup = import_file(hand_package("dup.zip", with_products({product(1, "a", ""), product(1, "b", "")}, OJson::array())));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "工程包里的商品 id 1 出现了多次，包可能被手工改过，已拒绝导入");

  OJson points = OJson::array();
  // Each of the 31 points has an unknown kind and is kept as a feature with a notice. Of the two
  // added after the loop, one names product 5, which the package lacks, and one has a blank text;
  // both are dropped.
  for (int i = 0; i < 31; ++i) points.push_back(point(100 + i, 1, fmt::format("卖点{}", i), "奇怪"));
  points.push_back(point(200, 5, "别的商品", "feature"));
  points.push_back(point(201, 1, "  ", "feature"));
  auto r = import_file(hand_package("kinds.zip", with_products({product(1, "  ", " Strict "), product(2, "灯", "高")}, points)));
  ASSERT_TRUE(r) << r.error().display();
  // The 31 notices on kinds and one on the risk level "高" make 32. Thirty are listed and a last
  // line counts the other 2, which gives 31 entries.
  ASSERT_EQ(r->warnings.size(), 31u);
  EXPECT_EQ(r->warnings[0], "商品id 1的卖点类型「奇怪」无法识别，已按 feature 处理");
  EXPECT_EQ(r->warnings[30], "另有 2 条类似提示未逐条列出");  // 31 kinds and the risk level
  // A blank name gets a default, " Strict " is trimmed and put in lower case, and an unknown risk
  // level becomes normal. The query has no filter, so it also shows that the refused dup.zip left
  // no product behind.
  EXPECT_EQ(text_of("SELECT group_concat(name || ':' || risk_level, ',') FROM product"), "导入商品:strict,灯:normal");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 31);
  EXPECT_EQ(live_works(), 1);

  auto card = import_file(hand_package("card.zip", with_products({product(3, std::string(101, 'x'), "")}, OJson::array())));
  ASSERT_FALSE(card);
  // The name is one character over the limit of 100. The message quotes its first 80 characters
  // and an ellipsis, so a very long name cannot flood it.
  EXPECT_EQ(card.error().text(), fmt::format("工程包里的商品「{}…」：商品名称过长（101 字，上限 100 字）", std::string(80, 'x')));
  EXPECT_EQ(live_works(), 1);
}

TEST_F(PackageTest, CommandsRunBothWays) {
  const auto work = make_work();
  const auto dest = path_of("cmd.zip");
  // In the format string {{ and }} stand for single braces, the JSON object's own.
  ok("export_project_package", fmt::format(R"({{"projectId":{},"dest":"{}","includeMedia":false}})", work, dest));
  const auto r = ok("import_project_package", fmt::format(R"({{"src":"{}"}})", dest));
  // The keys are compared in order, so moving a field in the reply fails this test too.
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"project_id", "title", "chapters", "characters", "worldbuilding",
                                                  "timeline", "shots", "media", "warnings"}));
  EXPECT_EQ(err("import_project_package", R"({"src":"/nope.zip"})")["code"], "IO_ERROR");
}

}  // namespace
}  // namespace scrivane::test
