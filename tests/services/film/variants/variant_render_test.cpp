#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "services/film/film_media.h"
#include "services/film/variant_support.h"
#include "services/film/variants/variant_queue.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class VariantRender : public test::VariantTest {
 protected:
  std::int64_t clip_shot(double secs = 0.4) {
    auto shot = add_shot();
    std::string rel = fmt::format("storyboard_videos/{}/{}/shot_{}.mp4", project_, chapter_, shot);
    scrivane::test::make_clip(app().data_dir() / rel, "testsrc=size=180x320:rate=30", secs);
    exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)", shot, rel);
    return shot;
  }
  std::int64_t variant(const std::string& name, const std::string& params = "{}") {
    auto v = ok("create_film_variant",
                nlohmann::json({{"input",
                                 {{"project_id", project_},
                                  {"chapter_id", chapter_},
                                  {"name", name},
                                  {"seed", 0},
                                  {"params", nlohmann::json::parse(params)}}}})
                    .dump());
    return v["id"].get<std::int64_t>();
  }
  // Starts the render and answers when it ends.
  std::future<scrivane::test::Answer> start(std::int64_t variant_id) {
    auto done = std::make_shared<std::promise<scrivane::test::Answer>>();
    auto answer = done->get_future();
    commands::Invocation inv{"generate_variant_film", {{"variantId", variant_id}}};
    commands::invoke_handler(app(), std::move(inv), [done](commands::ReplyText r) {
      done->set_value({r.ok, nlohmann::ordered_json::parse(std::move(r).joined())});
    });
    return answer;
  }
  std::string state_of(std::int64_t id) { return state().variants.state(id); }
  // Waits until the variant leaves `from`.
  void wait_while(std::int64_t id, const std::string& from) {
    auto until = Clock::now() + std::chrono::seconds(60);
    while (state_of(id) == from && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(VariantRender, ThreeVariantsRenderOneAfterAnotherInTheOrderStarted) {
  clip_shot();
  auto a = variant("甲", R"({"transition":{"name":"none"}})");
  auto b = variant("乙");
  auto c = variant("丙", R"({"subtitle":{"burn":false}})");
  auto fa = start(a);
  wait_while(a, "idle");
  auto fb = start(b);
  wait_while(b, "idle");
  auto fc = start(c);
  wait_while(c, "idle");
  EXPECT_EQ(state_of(c), "queued");
  std::vector<std::int64_t> finished;
  for (auto* f : {&fa, &fb, &fc}) {
    auto r = f->get();
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value["status"], "done");
    EXPECT_TRUE(r.value.contains("input_fingerprint"));
    finished.push_back(r.value["variant_id"].get<std::int64_t>());
  }
  // The first "mux" event of each render comes in the order they were started.
  std::vector<std::int64_t> started;
  for (const auto& e : sink_.events())
    if (e.name == "film://variant-progress" && e.payload["phase"] == "mux" && e.payload["current"] == 0)
      started.push_back(e.payload["variantId"].get<std::int64_t>());
  EXPECT_EQ(started, (std::vector<std::int64_t>{a, b, c}));
  EXPECT_EQ(state_of(a), "idle");
  EXPECT_FALSE(fs::exists(app().data_dir() / "film_work" / fmt::format("{}_v{}", chapter_, a)));
  auto path = text_of("SELECT result_path FROM film_task WHERE variant_id = ?1", b);
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_films/{}/{}/variants/{}/film_", project_, chapter_, b))) << path;
  EXPECT_TRUE(fs::exists(app().data_dir() / path));
}

TEST_F(VariantRender, AQueuedVariantCancelledEndsAtOnceAndADuplicateIsRefused) {
  clip_shot(1.0);
  auto a = variant("甲");
  auto b = variant("乙");
  auto fa = start(a);
  wait_while(a, "idle");
  auto dup = invoke("generate_variant_film", fmt::format(R"({{"variantId":{}}})", a));
  EXPECT_FALSE(dup.ok);
  EXPECT_EQ(dup.value["message"], "参数无效: 变体「甲」正在渲染或排队中，请等它结束或先取消");
  auto fb = start(b);
  wait_while(b, "idle");
  ASSERT_EQ(state_of(b), "queued");
  auto asked = Clock::now();
  EXPECT_EQ(ok("cancel_variant_film", fmt::format(R"({{"variantId":{}}})", b)), true);
  auto rb = fb.get();
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(150));
  EXPECT_FALSE(rb.ok);
  EXPECT_EQ(rb.value["code"], "CANCELLED");
  EXPECT_EQ(text_of("SELECT status || ' ' || error FROM film_task WHERE variant_id = ?1", b), "failed 已取消");
  EXPECT_EQ(state_of(b), "idle");
  EXPECT_TRUE(invoke("delete_film_variant", fmt::format(R"({{"id":{}}})", b)).ok);
  EXPECT_TRUE(fa.get().ok);
  EXPECT_EQ(ok("cancel_variant_film", fmt::format(R"({{"variantId":{}}})", a)), false);
}

// A variant of a chapter without a picture fails as the chapter film does,
// with the hint the work's own page answers to.
TEST_F(VariantRender, AChapterWithoutPicturesIsRefusedWithTheWorksHint) {
  add_shot();
  auto v = variant("甲");
  auto refused = start(v).get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["message"], "参数无效: 本章没有已出视频的分镜，无法合成成片（请先图生视频）");
  exec("UPDATE project SET content_type = 'product' WHERE id = ?1", project_);
  EXPECT_EQ(start(v).get().value["message"],
            "参数无效: 本章没有已出视频的分镜，无法合成成片（请先在编排视图里为分镜做「静图成片」，"
            "或用「导入视频」「一键铺满」配上画面）");
}

TEST_F(VariantRender, StatusFollowsTheInputsAndTheExportCopiesUnderNewNames) {
  auto s1 = clip_shot(), s2 = clip_shot();
  auto bare = add_shot();  // no picture: left out of the film
  auto v = variant("A", fmt::format(R"({{"shuffle_shot_ids":[{},{},{}],"transition":{{"name":"none"}}}})", s1, s2, bare));
  auto list = [&] { return ok("list_variant_films", fmt::format(R"({{"chapterId":{}}})", chapter_)); };
  auto before = list();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].dump().find("stale_reason"), std::string::npos);
  EXPECT_EQ(before[0]["stale"], nullptr);
  EXPECT_EQ(before[0]["latest"], nullptr);

  auto film = start(v).get();
  ASSERT_TRUE(film.ok) << film.value.dump();
  // The shot without a picture is named as the chapter film names it.
  EXPECT_EQ(film.value["notice"],
            fmt::format("可乱序镜头里的分镜 id {} 已删除或还没有可用画面，本次未参与；本章 3 个分镜中有 1 个还没有视频，"
                        "未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，或在编排视图里为该镜做静图成片"
                        "（本机合成，无需 AI 供应商），再重新生成成片",
                        bare));
  auto current = list()[0];
  EXPECT_EQ(current["stale"], false);
  EXPECT_EQ(current["latest_notice"], film.value["notice"]);

  // A new picture for the second shot.
  std::string rel = fmt::format("storyboard_videos/{}/{}/shot_{}_b.mp4", project_, chapter_, s2);
  scrivane::test::make_clip(app().data_dir() / rel, "testsrc2=size=180x320:rate=30", 0.4);
  exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)", s2, rel);
  auto stale = list()[0];
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["stale_changes"], nlohmann::ordered_json::array({"第 2 镜的画面"}));

  // Export: a dry run writes nothing; a real export takes fresh names each time.
  scrivane::test::TempDir dest;
  auto req = [&](bool dry) {
    return nlohmann::json({{"req",
                            {{"project_id", project_},
                             {"chapter_id", chapter_},
                             {"variant_ids", {v, v}},
                             {"dest_dir", " " + dest.path().string() + " "},
                             {"dry_run", dry}}}})
        .dump();
  };
  auto dry = ok("export_variant_films", req(true));
  EXPECT_EQ(dry["dest_dir"], dest.path().string());
  ASSERT_EQ(dry["items"].size(), 1u);
  EXPECT_EQ(dry["items"][0]["film_name"], "作品_第一章_A.mp4");
  EXPECT_EQ(dry["items"][0]["stale"], true);
  EXPECT_FALSE(dry["items"][0].contains("error"));
  EXPECT_TRUE(fs::is_empty(dest.path()));
  EXPECT_EQ(ok("export_variant_films", req(false))["items"][0]["film_name"], "作品_第一章_A.mp4");
  EXPECT_EQ(ok("export_variant_films", req(false))["items"][0]["film_name"], "作品_第一章_A_2.mp4");
  EXPECT_EQ(scrivane::test::read_file_bytes((dest.path() / "作品_第一章_A_2.mp4").string()),
            scrivane::test::read_file_bytes((app().data_dir() / film.value["result_path"].get<std::string>()).string()));

  // A missing film is that item's error only.
  auto w = variant("B");
  ASSERT_TRUE(start(w).get().ok);
  fs::remove(app().data_dir() / text_of("SELECT result_path FROM film_task WHERE variant_id = ?1", w));
  auto both = ok("export_variant_films",
                 nlohmann::json({{"req",
                                  {{"project_id", project_},
                                   {"chapter_id", chapter_},
                                   {"variant_ids", {w, v}},
                                   {"dest_dir", dest.path().string()},
                                   {"with_cover", true},
                                   {"cover_title", "第一集"}}}})
                     .dump());
  EXPECT_EQ(both["items"][0]["error"], "未找到: 成片文件不存在（可能已被删除），请重新生成");
  EXPECT_FALSE(both["items"][1].contains("error")) << both.dump();
  EXPECT_EQ(both["items"][1]["cover_name"], "作品_第一章_A_3_封面.png");
  EXPECT_TRUE(fs::exists(dest.path() / "作品_第一章_A_3_封面.png"));

  std::vector<std::int64_t> many(51);
  for (int i = 0; i < 51; ++i) many[i] = 1000 + i;
  auto refuse = [&](std::vector<std::int64_t> ids) {
    return err("export_variant_films",
               nlohmann::json({{"req",
                                {{"project_id", project_},
                                 {"chapter_id", chapter_},
                                 {"variant_ids", ids},
                                 {"dest_dir", dest.path().string()},
                                 {"dry_run", true}}}})
                   .dump())["message"];
  };
  EXPECT_EQ(refuse(many), "参数无效: 一次最多导出 50 个变体");
  many.pop_back();  // 50 pass the limit and fail on the first unknown id
  EXPECT_EQ(refuse(many), "未找到: 变体 '1000' 不在本章（可能已删除）");
}

}  // namespace
}  // namespace scrivane::film
