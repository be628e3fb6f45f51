#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/film/assembly/bgm_files.h"
#include "services/film/variant_support.h"
#include "services/film/variants/variant_queue.h"
#include "services/film/variants/variants.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

class Variants : public test::VariantTest {
 protected:
  FilmVariantInput input(std::optional<std::string> params, std::optional<std::int64_t> seed = 7) {
    FilmVariantInput in;
    in.project_id = project_;
    in.chapter_id = chapter_;
    in.name = " 快剪 ";
    if (params) in.params = JsonValue{*params};
    in.seed = seed;
    return in;
  }
  Result<FilmVariant> create(std::optional<std::string> params, std::optional<std::int64_t> seed = 7) {
    return create_film_variant(services(), input(std::move(params), seed));
  }
  std::string stored_params(std::int64_t id) { return text_of("SELECT params FROM film_variant WHERE id = ?1", id); }
};

TEST_F(Variants, CreateStoresTheGivenParamsSortedAndCompact) {
  auto a = add_shot(), b = add_shot();
  auto v = create(fmt::format(R"({{"shuffle_shot_ids":[{0},{1},{0}],"version":1,"bgm":{{"mode":"none"}}}})", b, a));
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->name, "快剪");
  EXPECT_EQ(v->seed, 7);
  EXPECT_EQ(stored_params(v->id), fmt::format(R"({{"bgm":{{"mode":"none"}},"shuffle_shot_ids":[{0},{1},{0}],"version":1}})", b, a));
  EXPECT_EQ(v->to_json()["params"]["version"], 1);  // a nested value, not a string

  auto plain = create(std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(stored_params(plain->id), R"({"version":1})");
  EXPECT_GE(plain->seed, 0);
  EXPECT_LE(plain->seed, kVariantSeedMax);
}

TEST_F(Variants, CreateRefusesWhatTheChapterDoesNotHold) {
  auto other_chapter = insert("INSERT INTO chapter (project_id, title) VALUES (?1, '第二章')", project_);
  auto foreign = add_shot(other_chapter);
  auto gone = add_shot();
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", gone);
  struct Case {
    std::string params;
    std::string message;
  } cases[] = {
      {fmt::format(R"({{"opening_shot_id":{}}})", foreign),
       fmt::format("开场镜（分镜 id {}）不在本章（已删除或属于别的章）", foreign)},
      {fmt::format(R"({{"shuffle_shot_ids":[{},{}]}})", gone, foreign),
       fmt::format("可乱序镜头里有 2 个镜头已删除或不在本章（分镜 id {}、{}），请把它们从可乱序镜头里移除后再保存",
                   gone, foreign)},
      {R"({"bgm":{"mode":"file","path":"storyboard_images/a.mp3"}})",
       "背景音乐「storyboard_images/a.mp3」不在作品背景音乐目录里，请重新选择"},
  };
  for (const auto& c : cases) {
    auto r = create(c.params);
    ASSERT_FALSE(r) << c.params;
    EXPECT_EQ(r.error().text(), c.message);
  }
  auto no_project = input("{}");
  no_project.project_id.reset();
  EXPECT_EQ(create_film_variant(services(), no_project).error().text(), "缺少作品 id");
  auto no_chapter = input("{}");
  no_chapter.chapter_id.reset();
  EXPECT_EQ(create_film_variant(services(), no_chapter).error().text(), "缺少章节 id");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_variant"), 0);
}

TEST_F(Variants, FiftyLiveVariantsPerChapter) {
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(create("{}"));
  auto refused = create("{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "每章最多 50 个变体，请先删掉不用的");
  auto first = list_chapter_film_variants(state().db, chapter_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(delete_film_variant(services(), first->front().id));
  EXPECT_TRUE(create("{}"));
}

TEST_F(Variants, UpdateKeepsWhatItIsNotGiven) {
  auto shot = add_shot();
  auto v = create(fmt::format(R"({{"shuffle_shot_ids":[{}]}})", shot), 42);
  ASSERT_TRUE(v);
  // The listed shot goes; a rename alone checks nothing again.
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", shot);
  FilmVariantInput rename;
  rename.name = "新名字";
  rename.chapter_id = 999;  // never moves the variant
  auto renamed = update_film_variant(services(), v->id, rename);
  ASSERT_TRUE(renamed) << renamed.error().display();
  EXPECT_EQ(renamed->name, "新名字");
  EXPECT_EQ(renamed->params, v->params);
  EXPECT_EQ(renamed->seed, 42);
  EXPECT_EQ(renamed->chapter_id, chapter_);

  FilmVariantInput params;
  params.params = JsonValue{R"({"transition":{"name":"黑场"}})"};
  params.seed = -1;
  EXPECT_EQ(update_film_variant(services(), v->id, params).error().text(),
            "种子必须是 0 到 9007199254740991 之间的整数");
  params.seed.reset();
  auto changed = update_film_variant(services(), v->id, params);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->params, R"({"transition":{"name":"黑场"}})");

  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", chapter_);
  EXPECT_EQ(update_film_variant(services(), v->id, rename).error().text(),
            "变体「新名字」所属的章节已删除，不能再修改或渲染");
  EXPECT_EQ(update_film_variant(services(), 999, rename).error().display(), "未找到: 变体 '999' 不存在");
  EXPECT_TRUE(list_chapter_film_variants(state().db, 12345)->empty());
}

TEST_F(Variants, DeleteIsRefusedWhileQueued) {
  auto v = create("{}");
  ASSERT_TRUE(v);
  {
    auto ticket = state().variants.admit(v->id, v->name);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(state().variants.state(v->id), "queued");
    EXPECT_EQ(state().variants.admit(v->id, v->name).error().text(), "变体「快剪」正在渲染或排队中，请等它结束或先取消");
    EXPECT_EQ(delete_film_variant(services(), v->id).error().text(), "变体「快剪」正在渲染或排队中，请先取消再删除");
    EXPECT_TRUE(state().variants.cancel(v->id));
  }
  EXPECT_EQ(state().variants.state(v->id), "idle");
  EXPECT_FALSE(state().variants.cancel(v->id));
  ASSERT_TRUE(delete_film_variant(services(), v->id));
  EXPECT_EQ(delete_film_variant(services(), v->id).error().text(), fmt::format("变体 '{}' 不存在", v->id));
}

TEST(VariantQueue, TurnsAreServedInOrderAndACancelledWaiterLeavesAtOnce) {
  VariantQueue queue;
  auto first = queue.admit(-101, "a");
  auto second = queue.admit(-102, "b");
  auto third = queue.admit(-103, "c");
  ASSERT_TRUE(first && second && third);
  auto holding = queue.wait_render_turn(*first);
  ASSERT_TRUE(holding);

  std::mutex mu;
  std::vector<int> order;
  std::thread t3([&] {
    auto turn = queue.wait_render_turn(*third);
    std::lock_guard lock(mu);
    order.push_back(turn ? 3 : -3);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the third asks first
  std::thread t2([&] {
    auto turn = queue.wait_render_turn(*second);
    std::lock_guard lock(mu);
    order.push_back(turn ? 2 : -2);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The waiting third is cancelled: it leaves quickly, and the second moves up.
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(queue.cancel(-103));
  t3.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));
  { auto released = std::move(*holding); }
  t2.join();
  EXPECT_EQ(order, (std::vector<int>{-3, 2}));
}

TEST_F(Variants, MusicListingKeepsTheWorksOwnFiles) {
  const fs::path bgm = app().data_dir() / "project_bgm";
  fs::create_directories(bgm / "1_old");
  for (const char* name : {"1_20240101.mp3", "1_20250101.mp3", "12_theme.mp3", "1_notes.txt"})
    std::ofstream(bgm / name) << "x";
  fs::create_symlink(bgm / "1_20240101.mp3", bgm / "1_link.mp3");

  fs::directory_iterator listing(bgm);
  std::vector<std::string> names;
  while (auto n = list_prefixed_files(listing, "1_")) names.push_back(*n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1_20240101.mp3", "1_20250101.mp3", "1_notes.txt"}));
  fs::directory_iterator empty(bgm / "1_old");
  EXPECT_FALSE(list_prefixed_files(empty, "1_"));

  ASSERT_EQ(project_, 1);
  exec("UPDATE project SET bgm_path = ' project_bgm/1_20240101.mp3 ' WHERE id = 1");
  fs::create_directories(app().data_dir() / "imported_media");
  std::ofstream(app().data_dir() / "imported_media" / "song.ogg") << "x";
  ASSERT_TRUE(create(R"({"bgm":{"mode":"file","path":"imported_media/song.ogg"}})"));
  ASSERT_TRUE(create(R"({"bgm":{"mode":"file","path":"project_bgm/1_20250101.mp3"}})"));
  auto list = list_project_bgm_files(services(), 1);
  ASSERT_TRUE(list) << list.error().display();
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& o : *list) j.push_back(o.to_json());
  EXPECT_EQ(j.dump(),
            R"([{"path":"project_bgm/1_20240101.mp3","name":"1_20240101.mp3","is_project_bgm":true},)"
            R"({"path":"project_bgm/1_20250101.mp3","name":"1_20250101.mp3","is_project_bgm":false},)"
            R"({"path":"imported_media/song.ogg","name":"song.ogg","is_project_bgm":false}])");
  EXPECT_EQ(list_project_bgm_files(services(), 77).error().text(), "作品 '77' 不存在");
}

}  // namespace
}  // namespace scrivane::film
