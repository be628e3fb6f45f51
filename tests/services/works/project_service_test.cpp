/*
 * Exercises the life of a work in the database: creating, updating, listing, the recycle bin,
 * permanent deletion, and its JSON form. Each test sets up rows through the service or with plain
 * SQL, calls the service and reads the tables back, since much of what matters is what a call
 * leaves alone. Plain SQL also supplies fixed times, so ordering does not depend on how fast the
 * test runs, and triggers that make a statement fail halfway through a transaction. The tests of
 * title numbering and JSON need no database.
 */
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/works/project.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

namespace sv = works;

// A title is the one thing creation insists on; every other field keeps its default, which the
// update test uses to see fields being reset.
works::ProjectInput titled(const std::string& title) {
  works::ProjectInput input;
  input.title = title;
  return input;
}

using Works = WorksTest;

TEST(FreeProjectTitle, NumbersAfterTheLargestCountedNumber) {
  // A title counts when, after trimming, the fixed words are followed by a whole number, with or
  // without a space, which may be the wide U+3000. "2a", "-4" and "1.5" do not count. 999999999 is
  // still counted but 1000000000 is not, so that title alone leads back to 1. In the last case
  // 999999999 + 1 is already taken, and the search moves on to 1000000001.
  struct Case {
    std::vector<std::string> titles;
    std::string want;
  } cases[] = {
      {{}, "自由创作 1"},
      {{"长夜", "自由创作"}, "自由创作 1"},
      {{"自由创作 3", " 自由创作 7 "}, "自由创作 8"},
      {{"自由创作 2a", "自由创作 -4", "自由创作 1.5"}, "自由创作 1"},
      {{"自由创作12", "自由创作 +5"}, "自由创作 13"},
      {{"自由创作\u3000 4"}, "自由创作 5"},
      {{"自由创作 1000000000", "自由创作 99999999999999999999999"}, "自由创作 1"},
      // The largest counted number still collides with an uncounted title.
      {{"自由创作 999999999", "自由创作 1000000000"}, "自由创作 1000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(sv::next_free_project_title(c.titles), c.want) << c.titles.size();
}

TEST_F(Works, FreeWorkCountsTheRecycleBinAndStartsWithOneChapter) {
  // The deleted work holds number 3, so the new one becomes 4. Restoring the old work later then
  // brings no duplicate title.
  auto recycled = add_project("自由创作 3");
  exec("UPDATE project SET deleted_at = '2024-01-01 00:00:00' WHERE id = ?1", recycled);
  // A blank title asks for a numbered one here, whereas create_project refuses it.
  auto made = sv::create_free_project(db(), titled("  "));
  ASSERT_TRUE(made) << error_text(made);
  EXPECT_EQ(made->project.title, "自由创作 4");
  EXPECT_EQ(made->project.content_type, "free");
  EXPECT_EQ(made->project.chapter_count, 1);
  // The first chapter is made by the same call and starts at position 0.
  EXPECT_EQ(made->chapter.title, "分镜集 1");
  EXPECT_EQ(made->chapter.order_index, 0);
  EXPECT_EQ(made->chapter.project_id, made->project.id);

  auto named = sv::create_free_project(db(), titled("  分镜本  "));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->project.title, "分镜本");  // free works store the title trimmed
}

TEST_F(Works, FreeWorkIsAllOrNothing) {
  // The trigger makes the chapter insert fail inside the creation. Without a shared transaction
  // the work could be left behind with no chapter.
  exec("CREATE TRIGGER refuse_chapter BEFORE INSERT ON chapter BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto made = sv::create_free_project(db(), titled(""));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 0);
  // The lock was given back and the connection is usable.
  EXPECT_TRUE(sv::list_projects(db(), std::nullopt));
}

TEST_F(Works, CreateChecksTitleAndFillsStyleDefaults) {
  // The wide space U+3000, tabs and newlines count as blank, not just ASCII spaces.
  for (const char* blank : {"", "   ", "\u3000", "\t\n"}) {
    auto r = sv::create_project(services(), titled(blank));
    EXPECT_EQ(error_text(r), "参数无效: 书名不能为空") << blank;
    // Asking for a free work through this call does not bring the automatic title.
    auto free = titled(blank);
    free.content_type = "free";
    EXPECT_EQ(error_text(sv::create_project(services(), free)), "参数无效: 书名不能为空");
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 0);

  // Defaults for new works come from the app settings: one holds text with spaces around it, the
  // other is blank.
  ASSERT_TRUE(db::set_app_config(db(), "default_style_prompt", " 冷峻 "));
  ASSERT_TRUE(db::set_app_config(db(), "default_style_sample", "   "));
  auto plain = sv::create_project(services(), titled(" 长夜 "));
  ASSERT_TRUE(plain) << error_text(plain);
  auto p = sv::get_project(db(), *plain).value();
  // An ordinary work keeps its title exactly as typed; a free work further down has it trimmed.
  EXPECT_EQ(p.title, " 长夜 ");
  EXPECT_EQ(p.style_prompt, " 冷峻 ");  // the setting, untrimmed
  EXPECT_EQ(p.style_sample, "");        // a blank setting is not used
  EXPECT_EQ(p.status, "草稿");
  EXPECT_EQ(p.content_type, "novel");

  // A style given with the work wins over the setting.
  auto given = titled("书");
  given.style_prompt = "热血";
  EXPECT_EQ(sv::get_project(db(), sv::create_project(services(), given).value())->style_prompt, "热血");

  auto free = titled(" 自由 ");
  free.content_type = "free";
  auto free_id = sv::create_project(services(), free);
  ASSERT_TRUE(free_id);
  auto f = sv::get_project(db(), *free_id).value();
  EXPECT_EQ(f.title, "自由");
  EXPECT_EQ(f.style_prompt, "");  // no setting defaults for free works
  // Free works get their first chapter through this call too, not just through
  // create_free_project.
  EXPECT_EQ(f.chapter_count, 1);
  auto odd = titled("书");
  odd.content_type = "Free";  // only exactly "free" makes a free work
  EXPECT_EQ(sv::get_project(db(), sv::create_project(services(), odd).value())->chapter_count, 0);
}

TEST_F(Works, CreateTakesOnlyCoverPathsInTheCoversFolder) {
  // The form of the path is judged before its folder, so each refusal has its own reason: upward
  // steps, an absolute path, a colon, and then a folder other than the covers one. Starting in the
  // right folder does not excuse a later "..". None of the accepted files is created here, so
  // existence is not required.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"project_covers/1_x.png", "<ok>"},
      {"dev-project_covers/1_x.png", "<ok>"},
      {"./project_covers/a/b.jpg", "<ok>"},
      {"  ", "<ok>"},  // blank counts as no cover
      {"../x.png", "参数无效: 媒体路径非法（不允许 .. 上跳）"},
      {"project_covers/../../x.png", "参数无效: 媒体路径非法（不允许 .. 上跳）"},
      {"/etc/passwd", "参数无效: 媒体路径非法（不允许绝对路径）"},
      {"C:/x.png", "参数无效: 媒体路径非法（不允许盘符或冒号）"},
      {"storyboard_images/1.png", "参数无效: 封面图「storyboard_images/1.png」不在作品封面目录里，请重新选择"},
      {"fonts/a.png", "参数无效: 封面图「fonts/a.png」不在作品封面目录里，请重新选择"},
  };
  for (const auto& c : cases) {
    auto input = titled("书");
    input.cover_path = c.path;
    auto r = sv::create_project(services(), input);
    EXPECT_EQ(error_text(r), c.want) << c.path;
    if (r) {
      // The path is kept as given, including the leading "./" and the blank one, which a patch
      // would turn into NULL.
      EXPECT_EQ(sv::get_project(db(), *r)->cover_path, c.path);
    }
  }
  // One row for each of the four accepted cases; the six refusals inserted none.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 4);
}

TEST_F(Works, CreateRefusesACoverLinkLeavingTheDataFolder) {
  std::filesystem::create_directories(data_dir() / "project_covers");
  // The text of this path passes every rule on form and folder. The refusal can come about just by
  // following the link to where it points.
  std::filesystem::create_symlink("/etc/hostname", data_dir() / "project_covers" / "x.png");
  auto input = titled("书");
  input.cover_path = "project_covers/x.png";
  EXPECT_EQ(error_text(sv::create_project(services(), input)),
            "参数无效: 媒体路径非法（指向应用数据目录之外）");
}

TEST_F(Works, UpdateReplacesFiveFieldsOnly) {
  auto create = titled("旧");
  create.genre = "悬疑";
  create.status = "连载中";
  create.word_goal = 5000;
  create.art_style = "水墨";
  create.style_prompt = "冷";
  create.cover_path = "project_covers/1.png";
  auto id = sv::create_project(services(), create).value();
  // Genre, status and word goal are not set here, so the update puts their defaults over the
  // stored values. Art style, content type and cover are set, or were set before, and must not
  // move.
  auto update = titled(" 新 ");
  update.art_style = "赛博";
  update.content_type = "free";
  update.cover_path = "project_covers/2.png";
  ASSERT_TRUE(sv::update_project(db(), id, update));
  auto p = sv::get_project(db(), id).value();
  EXPECT_EQ(p.title, " 新 ");
  // A full update has no notion of an omitted field: the old genre is cleared, the status returns
  // to 草稿 and the goal to 0.
  EXPECT_EQ(p.genre, "");
  EXPECT_EQ(p.status, "草稿");
  EXPECT_EQ(p.word_goal, 0);
  // Neither the new art style nor the new cover and type in the input reach the row, and the style
  // prompt is not reset either.
  EXPECT_EQ(p.art_style, "水墨");
  EXPECT_EQ(p.style_prompt, "冷");
  EXPECT_EQ(p.cover_path, "project_covers/1.png");
  EXPECT_EQ(p.content_type, "novel");
  EXPECT_EQ(error_text(sv::update_project(db(), id, titled(" "))), "参数无效: 书名不能为空");
  EXPECT_EQ(error_text(sv::update_project(db(), 99, titled("x"))), "未找到: 工程 '99' 不存在");
}

TEST_F(Works, ListSearchesWithLikeNewestChangeFirst) {
  auto a = add_project("a_b");
  auto b = add_project("aXb");
  // This work matches through its summary, since its title has nothing in common with the
  // searches.
  auto c = exec("INSERT INTO project (title, summary) VALUES ('其他', '含 A_B 的简介')");
  auto gone = add_project("a_b 旧");
  // Builds the date from the id, so a later work is a newer one. It works while ids are single
  // digits.
  exec("UPDATE project SET updated_at = '2024-01-0' || id || ' 00:00:00'");
  exec("UPDATE project SET deleted_at = 'x' WHERE id = ?1", gone);
  auto ids = [&](std::optional<std::string> search) {
    std::vector<std::int64_t> out;
    auto list = sv::list_projects(db(), search).value();
    for (const auto& p : list) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{c, b, a}));
  // An empty search lists everything, like no search at all.
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{c, b, a}));
  // The deleted work also contains "a_b" and still stays out of the result.
  EXPECT_EQ(ids("a_b"), (std::vector<std::int64_t>{c, b, a}));  // "_" is a wildcard, ASCII case ignored
  EXPECT_EQ(ids("X"), (std::vector<std::int64_t>{b}));
  EXPECT_EQ(ids("简介"), (std::vector<std::int64_t>{c}));
  EXPECT_EQ(ids(" aXb"), (std::vector<std::int64_t>{}));  // not trimmed
}

TEST_F(Works, RecycleBinRoundTrip) {
  auto a = add_project("甲");
  auto b = add_project("乙");
  add_chapter(a, "一", 0, "abc");
  auto dead_chapter = add_chapter(a, "二", 1, "defg");
  exec("UPDATE chapter SET deleted_at = 'x' WHERE id = ?1", dead_chapter);
  // Pins the change time to a known value, so that the delete and the restore can be shown not to
  // touch it.
  exec("UPDATE project SET updated_at = '2024-01-01 00:00:00'");

  ASSERT_TRUE(sv::delete_project(db(), a));
  // Once in the recycle bin, the work is unknown to a second delete and to get_project.
  EXPECT_EQ(error_text(sv::delete_project(db(), a)), "未找到: 工程 '" + std::to_string(a) + "' 不存在");
  EXPECT_EQ(error_text(sv::get_project(db(), a)), "未找到: 工程 '" + std::to_string(a) + "' 不存在");
  // Gives the first deletion an old time. Two deletions within one second would otherwise leave
  // the order undecided; the bin lists the latest deletion first.
  exec("UPDATE project SET deleted_at = '2024-02-01 00:00:00' WHERE id = ?1", a);
  ASSERT_TRUE(sv::delete_project(db(), b));  // deleted now, after a
  auto bin = sv::list_deleted_projects(db()).value();
  ASSERT_EQ(bin.size(), 2u);
  EXPECT_EQ(bin[0].id, b);
  EXPECT_EQ(bin[1].id, a);
  // The live chapter has 3 characters and the deleted one 4, so a count of 7 would mean that
  // deleted chapters were included.
  EXPECT_EQ(bin[1].word_count, 3);  // live chapters only
  EXPECT_EQ(bin[1].chapter_count, 1);
  EXPECT_EQ(bin[1].updated_at, "2024-01-01 00:00:00");

  ASSERT_TRUE(sv::restore_project(db(), a));
  EXPECT_EQ(sv::get_project(db(), a)->updated_at, "2024-01-01 00:00:00");
  // The work is live again, and a live work gets the same refusal as an unknown one.
  EXPECT_EQ(error_text(sv::restore_project(db(), a)),
            "未找到: 工程 '" + std::to_string(a) + "' 不存在或未在回收站");
  EXPECT_EQ(error_text(sv::restore_project(db(), 99)), "未找到: 工程 '99' 不存在或未在回收站");
  EXPECT_TRUE(sv::list_deleted_projects(db())->size() == 1);
}

TEST_F(Works, HardDeleteRemovesEveryRowOfTheWork) {
  const char* tables[] = {"media_task", "shot_image",    "chapter_version", "storyboard_shot",
                          "film_task",  "film_variant",  "chapter",         "character",
                          "worldbuilding", "timeline",   "compliance_ignore", "project"};
  // Adds exactly one row to each listed table except project, whose row comes from add_project.
  // That is why every count must fall by one later. The flag puts the chapter and the shot in the
  // recycle bin first, since a permanent delete has to take those too.
  auto fill = [&](std::int64_t project, bool deleted_children) {
    auto chapter = add_chapter(project, "章");
    if (deleted_children) exec("UPDATE chapter SET deleted_at = 'x' WHERE id = ?1", chapter);
    exec("INSERT INTO chapter_version (chapter_id) VALUES (?1)", chapter);
    auto shot = add_test_shot({.project_id = project, .chapter_id = chapter,
                               .deleted_at = deleted_children ? std::optional<std::string>("x") : std::nullopt});
    // These rows name a shot and not the work, so the purge has to find them through the shot.
    exec("INSERT INTO media_task (shot_id, kind) VALUES (?1, 'video')", shot);
    exec("INSERT INTO shot_image (shot_id, path) VALUES (?1, 'storyboard_images/a.png')", shot);
    exec("INSERT INTO film_task (project_id, chapter_id) VALUES (?1, ?2)", project, chapter);
    exec("INSERT INTO film_variant (project_id, chapter_id, name) VALUES (?1, ?2, 'v')", project, chapter);
    exec("INSERT INTO character (project_id, name) VALUES (?1, '甲')", project);
    exec("INSERT INTO worldbuilding (project_id, term) VALUES (?1, '灵')", project);
    exec("INSERT INTO timeline (project_id, event) VALUES (?1, '起')", project);
    exec("INSERT INTO compliance_ignore (project_id, target_kind, target_id, term) VALUES (?1, 'shot', 1, '最')",
         project);
    // Usage goes in for both works but is not in the table list, as it must survive.
    exec("INSERT INTO ai_usage (project_id, provider_id, kind) VALUES (?1, 1, 'chat')", project);
  };
  auto doomed = add_project("去");
  auto kept = add_project("留");
  fill(doomed, true);
  fill(kept, false);
  std::map<std::string, std::int64_t> before;
  // Counted with both works filled, so a delete reaching into the other work would lower a count
  // by more than one.
  for (auto t : tables) before[t] = int_of(std::string("SELECT COUNT(*) FROM ") + t);

  // A work can be deleted for good without passing through the recycle bin.
  ASSERT_TRUE(sv::hard_delete_project(db(), state().work_purge, doomed));  // live, no prior soft delete
  for (auto t : tables) EXPECT_EQ(int_of(std::string("SELECT COUNT(*) FROM ") + t), before[t] - 1) << t;
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 2);  // usage records stay
  EXPECT_TRUE(sv::get_project(db(), kept));
  EXPECT_EQ(error_text(sv::hard_delete_project(db(), state().work_purge, doomed)),
            "未找到: 工程 '" + std::to_string(doomed) + "' 不存在");

  // A failing statement takes the whole cascade back.
  exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON project BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger refuses the delete on project itself. The chapter and media task being there
  // afterwards shows that the rest of the cascade was undone with it.
  auto r = sv::hard_delete_project(db(), state().work_purge, kept);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE project_id = ?1", kept), 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM media_task"), 1);
}

// A table that holds a work's rows and that no subsystem purges would keep
// them after a hard delete; the product library and usage records outlive
// the works that used them.
TEST_F(Works, EveryTableKeyedByAWorkIsPurgedByItsOwner) {
  std::set<std::string> purged;
  // Reads the table name out of each statement, so a purge statement has to begin with "DELETE
  // FROM name " to be recognised. A failed ASSERT leaves just this lambda, and the test goes on
  // with the next share.
  auto collect = [&](const works::PurgeShare& share) {
    static const std::regex from(R"(^DELETE FROM (\w+) )");
    for (auto sql : share.statements) {
      // The match refers into this string, which therefore needs a name and must live as long as
      // m.
      std::string text(sql);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(text, m, from)) << share.owner << ": " << text;
      purged.insert(m[1]);
    }
  };
  for (const auto& share : state().work_purge.shares()) collect(share);
  // The works service's own share is not taken from the registry loop but added here.
  collect(sv::own_purge_share());
  const std::set<std::string> outlive = {"ai_usage", "material_library", "product", "product_point"};
  // Asks the schema itself for tables with a project_id column, so a table added later is checked
  // without touching this test. It must then be purged by some share or be named in the outlive
  // list.
  auto keyed = text_of(
      "SELECT group_concat(m.name, ' ') FROM sqlite_master m JOIN pragma_table_info(m.name) c "
      "WHERE m.type = 'table' AND c.name = 'project_id'");
  std::istringstream names(keyed);
  int seen = 0;
  for (std::string table; names >> table; ++seen)
    EXPECT_TRUE(purged.contains(table) || outlive.contains(table)) << table << " is purged by no subsystem";
  // An empty name list would let the loop pass without checking anything; the lower bound rules
  // that out.
  EXPECT_GE(seen, 8);
}

TEST_F(Works, ProductProjectIds) {
  auto product = exec("INSERT INTO product (name) VALUES ('杯')");
  auto gone = exec("INSERT INTO product (name, deleted_at) VALUES ('壶', 'x')");
  // Despite its name this work is created first and has the lower id.
  auto later = add_project("后");
  auto earlier = add_project("先");
  auto recycled = add_project("收");
  exec("UPDATE project SET product_id = ?1 WHERE id IN (?2, ?3, ?4)", product, later, earlier, recycled);
  exec("UPDATE project SET deleted_at = 'x' WHERE id = ?1", recycled);
  // A very recent change time would move this work to the front if the order followed changes. The
  // expected result keeps it second, so the order is by creation.
  exec("UPDATE project SET updated_at = '2030-01-01 00:00:00' WHERE id = ?1", earlier);
  auto add_bound = add_project("绑已删商品");
  exec("UPDATE project SET product_id = ?1 WHERE id = ?2", gone, add_bound);

  EXPECT_EQ(sv::product_project_ids(db(), product).value(), (std::vector<std::int64_t>{later, earlier}));
  // A deleted product answers nullopt even though a live work is bound to it, the same as an id
  // that does not exist.
  EXPECT_EQ(sv::product_project_ids(db(), gone).value(), std::nullopt);
  EXPECT_EQ(sv::product_project_ids(db(), 999).value(), std::nullopt);
  exec("UPDATE project SET deleted_at = 'x' WHERE product_id = ?1", product);
  // The product is live but all its works are deleted: that is an empty list, which callers can
  // tell apart from nullopt.
  EXPECT_EQ(sv::product_project_ids(db(), product).value(), std::vector<std::int64_t>{});
}

TEST_F(Works, RowReaderIsStrict) {
  auto id = add_project("书");
  // A whole number is accepted for the volume and reads as 1.0.
  exec("UPDATE project SET bgm_volume = 1 WHERE id = ?1", id);
  EXPECT_EQ(sv::get_project(db(), id)->bgm_volume, 1.0);
  // No product is created in this test; the id is read back as stored, without looking the product
  // up.
  exec("UPDATE project SET product_id = 7 WHERE id = ?1", id);
  EXPECT_EQ(sv::get_project(db(), id)->product_id, 7);
  // Text where a number belongs makes the whole list fail with a Database error; the row is
  // neither skipped nor given a default.
  exec("UPDATE project SET bgm_volume = 'loud' WHERE id = ?1", id);
  auto r = sv::list_projects(db(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
}

TEST_F(Works, LoadProjectAndChapter) {
  auto a = add_project("甲");
  auto b = add_project("乙");
  auto ca = add_chapter(a, "一");
  auto cb = add_chapter(b, "二");
  auto both = sv::load_project_and_chapter(db(), a, ca);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first.id, a);
  EXPECT_EQ(both->second.id, ca);
  // The chapter exists here, so it is the missing work that gets reported.
  EXPECT_EQ(error_text(sv::load_project_and_chapter(db(), 99, ca)), "未找到: 作品 '99' 不存在");
  EXPECT_EQ(error_text(sv::load_project_and_chapter(db(), a, 99)), "未找到: 章节 '99' 不存在");
  // Both ids exist, and the mismatch is its own refusal that names the work the chapter really
  // belongs to.
  EXPECT_EQ(error_text(sv::load_project_and_chapter(db(), a, cb)),
            fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", cb, a, b));
}

TEST(ProjectJson, ReadBackFromAPackage) {
  // Covers several tolerances at once: the volume is a whole number, the cover is null, bgm_path
  // and product_id are absent, and an unknown member is ignored.
  auto p = sv::Project::from_json(nlohmann::json::parse(R"({
    "id": 3, "title": "书", "genre": "", "summary": "", "word_goal": 0, "status": "草稿",
    "art_style": "", "style_prompt": "", "style_sample": "", "bgm_volume": 1,
    "content_type": "novel", "word_count": 10, "chapter_count": 2, "created_at": "c",
    "updated_at": "u", "cover_path": null, "extra": true})"));
  ASSERT_TRUE(p) << error_text(p);
  EXPECT_EQ(p->bgm_volume, 1.0);
  EXPECT_EQ(p->cover_path, std::nullopt);
  EXPECT_EQ(p->bgm_path, std::nullopt);
  EXPECT_EQ(p->product_id, std::nullopt);
  auto j = p->to_json();
  // An absent product is left out of the output and not written as null.
  EXPECT_FALSE(j.contains("product_id"));
  // Writing, parsing and writing again must give the same JSON, or a work would change each time
  // it passes through a package.
  EXPECT_EQ(sv::Project::from_json(nlohmann::json::parse(j.dump()))->to_json(), j);

  auto missing = j;
  // An empty genre was fine above, but a missing one is refused: the member is required even when
  // it has nothing to say.
  missing.erase("genre");
  EXPECT_EQ(error_text(sv::Project::from_json(nlohmann::json::parse(missing.dump()))),
            "JSON 解析错误: missing field `genre`");
  // Everything listed is present except summary, so the chapter reader is just as strict and names
  // the missing member.
  auto chapter = sv::Chapter::from_json(nlohmann::json::parse(R"({"id":1,"project_id":2,"volume":"",
    "title":"t","content":"","word_count":0,"order_index":0,"outline":"","created_at":"","updated_at":""})"));
  EXPECT_EQ(error_text(chapter), "JSON 解析错误: missing field `summary`");
}

}  // namespace
}  // namespace scrivane::test
