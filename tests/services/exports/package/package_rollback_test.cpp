// A package's rows in a few transactions, and the roll-back of an import that
// fails late or is cut off.
#include "services/exports/package/package_support.h"

namespace scrivane::test {
namespace {


// The records of a long work go in a few large transactions, not one commit
// per row; a failure after some of them leaves those in the deleted work.
TEST_F(PackageTest, ALongWorkIsWrittenInAFewTransactions) {
  const auto work = insert("INSERT INTO project (title) VALUES ('长夜')");
  exec("BEGIN");
  for (int i = 0; i < 400; ++i) {
    const auto chapter = insert(
        "INSERT INTO chapter (project_id, title, content, word_count, order_index) VALUES (?1, ?2, '正文', 2, ?3)",
        work, "第" + std::to_string(i + 1) + "章", static_cast<std::int64_t>(i));
    add_test_shot({.project_id = work, .chapter_id = chapter, .scene = "雨巷", .status = "done",
                   .image_path = "storyboard_images/1/a.png"});
  }
  exec("COMMIT");
  media_file("storyboard_images/1/a.png", test_picture());
  const auto dest = exported(work, "long.zip", true);

  int commits = 0;
  auto count_commits = [&] {
    auto conn = state().db.lock();
    sqlite3_commit_hook(
        (*conn)->raw(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  };
  auto stop_counting = [&] { sqlite3_commit_hook((*state().db.lock())->raw(), nullptr, nullptr); };
  count_commits();
  auto r = import_file(dest);
  stop_counting();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->chapters, 400u);
  EXPECT_EQ(r->shots, 400u);
  EXPECT_LT(commits, 50);  // one per row would be over 1,600
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE "
                   "project_id = ?1)",
                   r->project_id),
            400);

  set_package_import_fault_for_tests([](std::string_view point) -> Result<void> {
    if (point == "reveal") return fail(AppError::custom("测试：导入在最后一步失败"));
    return {};
  });
  ASSERT_FALSE(import_file(dest));
  const auto failed = int_of("SELECT MAX(id) FROM project");
  EXPECT_NE(text_of("SELECT deleted_at FROM project WHERE id = ?1", failed), "<null>");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE project_id = ?1", failed), 400);
}

TEST_F(PackageTest, ALateFailureRollsTheImportBack) {
  const auto work = make_work();
  const auto dest = exported(work, "round.zip", true);
  const auto products_before = int_of("SELECT COUNT(*) FROM product");
  set_package_import_fault_for_tests([](std::string_view point) -> Result<void> {
    if (point == "reveal") return fail(AppError::custom("测试：导入在最后一步失败"));
    return {};
  });
  auto r = import_file(dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "测试：导入在最后一步失败");
  EXPECT_EQ(live_works(), 1);
  const auto created = int_of("SELECT MAX(id) FROM project");
  EXPECT_NE(text_of("SELECT deleted_at FROM project WHERE id = ?1", created), "<null>");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), products_before);
  EXPECT_EQ(text_of("SELECT product_id FROM project WHERE id = ?1", created), "<null>");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(created)));
}

TEST_F(PackageTest, AnImportCutOffIsNobodysWorkAndGoesAtTheNextStart) {
  const auto work = make_work();
  const auto dest = exported(work, "round.zip", true);
  const auto products_before = int_of("SELECT COUNT(*) FROM product");
  // Until its last step the work is in the bin only as a place to fill: not
  // listed, not restorable. Failing there is a failure the program sees.
  std::int64_t running = 0;
  std::size_t listed_meanwhile = 99;
  OJson restore_meanwhile;
  set_package_import_fault_for_tests([&](std::string_view point) -> Result<void> {
    if (point != "reveal") return {};
    running = int_of("SELECT MAX(id) FROM project");
    listed_meanwhile = ok("list_deleted_projects").size();
    restore_meanwhile = err("restore_project", fmt::format(R"({{"id":{}}})", running));
    return fail(AppError::custom("测试：导入中途失败"));
  });
  ASSERT_FALSE(import_file(dest));
  EXPECT_EQ(listed_meanwhile, 0u);
  EXPECT_EQ(restore_meanwhile["message"], fmt::format("未找到: 工程 '{}' 不存在或未在回收站", running));
  ASSERT_EQ(ok("list_deleted_projects").size(), 1u);  // seen to fail: the user's, as before
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 0u);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id = ?1", running), 1);

  // What a kill leaves: the marker naming the products it had added, the
  // rows and the media written so far. The sweep takes all of it and
  // nothing else.
  set_package_import_fault_for_tests({});
  ASSERT_TRUE(import_file(dest));
  const auto cut = int_of("SELECT MAX(id) FROM project");
  const auto added = int_of("SELECT MAX(id) FROM product");
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = ?1", cut);
  {
    auto conn = state().db.lock();
    ASSERT_TRUE(works::mark_unfinished_import(**conn, cut, fmt::format("[{}]", added)));
  }
  ASSERT_TRUE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(cut)));
  EXPECT_EQ(ok("list_deleted_projects").size(), 1u);
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 1u);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id = ?1", cut), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE project_id = ?1", cut), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot WHERE project_id = ?1", cut), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), products_before);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_config WHERE key LIKE 'unfinished_import:%'"), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(cut)));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id IN (?1, ?2)", work, running), 2);
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 0u);
}

}  // namespace
}  // namespace scrivane::test
