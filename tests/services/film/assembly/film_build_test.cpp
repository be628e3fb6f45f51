// The chapter film end to end: shots with clips, stills and dubbing become a
// film task and an mp4 through the real dispatcher and Debian's ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "services/film/assembly/film_build.h"
#include "services/film/assembly/film_finish.h"
#include "services/film/film_media.h"
#include "services/film/film_records.h"
#include "services/media/ffmpeg.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/film_source.h"
#include "services/works/works_support.h"
#include "shared/runtime.h"
#include "shared/work_share.h"
#include "support/media_fixtures.h"
#include "support/scoped_env.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Where the classic subtitle style sits in a film's frame at 0.9 s, read
// 108×192 in gray: rows 140–154, 420 px above the lower edge at full size.
std::string subtitle_band(const fs::path& film) {
  std::string frame = gray_frame(film, 0.9, 108, 192);
  return frame.size() == 108u * 192 ? frame.substr(108 * 140, 108 * 15) : std::string();
}

// How many pixels of two bands differ by more than 40 levels.
int changed(const std::string& x, const std::string& y) {
  int n = 0;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
    n += std::abs(int((unsigned char)x[i]) - (unsigned char)y[i]) > 40;
  return n;
}

class FilmBuildTest : public ChapterTest {
 protected:
  std::int64_t add_shot(const std::string& shot_type = "中景", const std::string& dialogue = "") {
    return add_test_shot({.project_id = work_, .chapter_id = chapter_, .order_index = next_order_++,
                          .shot_type = shot_type, .dialogue = dialogue, .status = "done"});
  }
  // A done media task whose file is made by `make` at the media path.
  template <class Make>
  std::int64_t add_media(std::int64_t shot, const std::string& kind, const std::string& rel, Make make) {
    make(data_dir() / rel);
    return exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, ?2, 'done', ?3)", shot, kind,
                rel);
  }
  std::string clip_rel(std::int64_t shot, const std::string& ext = "mp4") {
    return fmt::format("storyboard_videos/{}/{}/shot_{}.{}", work_, chapter_, shot, ext);
  }
  void add_clip(std::int64_t shot, double secs = 1) {
    add_media(shot, "video", clip_rel(shot),
              [&](const fs::path& p) { make_clip(p, "testsrc=size=720x1280:rate=30", secs); });
  }
  void add_dubbing(std::int64_t shot, double secs) {
    add_media(shot, "tts", fmt::format("storyboard_audios/{}/{}/shot_{}.wav", work_, chapter_, shot),
              [&](const fs::path& p) { make_tone(p, secs); });
  }
  std::string film_args(const std::string& extra = "") {
    return fmt::format(R"({{"projectId":{},"chapterId":{}{}}})", work_, chapter_, extra);
  }
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (const auto& e : sink_.events())
      if (e.name == "film://progress")
        out.push_back(fmt::format("{} {}/{}", e.payload["phase"].get<std::string>(), e.payload["current"].get<int>(),
                                  e.payload["total"].get<int>()));
    return out;
  }

  // The program's own ffmpeg replaced by a shell script; `marks` is a
  // folder where the script's runs leave and await files.
  fs::path stand_in_ffmpeg(const std::string& script_with_marks) {
    const fs::path marks = home_->dir().path() / "marks";
    fs::remove_all(marks);
    fs::create_directories(marks);
    put_file(media::ffmpeg_bin_path(data_dir()), fmt::format(fmt::runtime(script_with_marks), marks.string()));
    fs::permissions(media::ffmpeg_bin_path(data_dir()), fs::perms::owner_all);
    return marks;
  }
  // The chapter's film with hard cuts, its runs side by side on `runtime`.
  Result<film::FilmTask> build_side_by_side(Runtime& runtime) {
    film::ChapterFilmRequest req;
    req.project_id = work_;
    req.chapter_id = chapter_;
    req.transition = "none";
    req.stamp = "20240101120000";
    req.spawn = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
    return film::run_chapter_film(services(), req);
  }
};

TEST_F(FilmBuildTest, ClipStillAndDubbedShotBecomeOneFilm) {
  const auto video = add_shot(), still = add_shot(), dubbed = add_shot();
  add_shot();  // no clip: left out, and the notice says so
  add_clip(video);
  add_media(still, "video", clip_rel(still, "png"), [](const fs::path& p) { make_png(p, "0x884422", 180, 320); });
  add_clip(dubbed);
  add_dubbing(dubbed, 0.8);

  auto task = ok("generate_chapter_film", film_args());
  EXPECT_EQ(task["status"], "done");
  EXPECT_TRUE(task["error"].is_null());
  EXPECT_EQ(task["notice"],
            "本章 4 个分镜中有 1 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，"
            "或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片");
  EXPECT_FALSE(task.contains("variant_id"));
  const std::string rel = task["result_path"];
  EXPECT_TRUE(std::regex_match(rel, std::regex(fmt::format("storyboard_films/{}/{}/film_\\d{{14}}\\.mp4", work_,
                                                            chapter_))))
      << rel;
  // 75 + 75 + 48 frames (2.5 s, 2.5 s, 0.8 s of voice + 0.75 s, at least
  // 1.6 s) less two fades of 9 frames.
  EXPECT_EQ(video_frames(data_dir() / rel), 180);
  EXPECT_EQ(probe_stream(data_dir() / rel, "v:0", "width,height"), "width=1080\nheight=1920\n");
  EXPECT_EQ(progress(), (std::vector<std::string>{"mux 0/3", "mux 1/3", "mux 2/3", "concat 3/3", "done 3/3"}));
  EXPECT_TRUE(fs::is_empty(data_dir() / "film_work"));

  auto listed = ok("list_film_tasks", fmt::format(R"({{"chapterId":{}}})", chapter_));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], task["id"]);
  const fs::path dest = home_->dir().path() / "本章成片.mp4";
  EXPECT_TRUE(ok("export_chapter_film", fmt::format(R"({{"chapterId":{},"dest":"{}"}})", chapter_, dest.string()))
                  .is_null());
  EXPECT_EQ(fs::file_size(dest), fs::file_size(data_dir() / rel));
}

// The page reads the chapter's films when "done" arrives: by then the row
// is final.
TEST_F(FilmBuildTest, DoneArrivesOnceTheRowIsFinal) {
  add_clip(add_shot(), 0.5);
  struct RowsAtDone : EventSink {
    db::SharedDb& db;
    std::int64_t chapter;
    std::vector<std::string> seen;
    RowsAtDone(db::SharedDb& d, std::int64_t c) : db(d), chapter(c) {}
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
      if (name != "film://progress" || payload["phase"] != "done") return;
      auto rows = film::query_latest_chapter_film(db, chapter);
      seen.push_back(rows && !rows->empty() ? (*rows)[0].status + "|" + (*rows)[0].result_path.value_or("")
                                            : "no row");
    }
  } sink(db(), chapter_);
  film::ChapterFilmRequest req;
  req.project_id = work_;
  req.chapter_id = chapter_;
  req.transition = "none";
  req.stamp = "20240101120000";
  auto task = film::run_chapter_film(services(sink), req);
  ASSERT_TRUE(task) << task.error().display();
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"done|" + task->result_path.value_or("?")}));
}

// An ffmpeg that holds every run but "-version" until the gate file exists
// keeps the first build running for as long as the test needs.
TEST_F(FilmBuildTest, ARunningBuildIsListedAndASecondOneOfTheChapterRefused) {
  add_clip(add_shot(), 0.5);
  TempDir tools;
  const fs::path gate = tools.file("gate");
  std::ofstream(tools.file("ffmpeg")) << "#!/bin/sh\n"
                                         "for a in \"$@\"; do [ \"$a\" = -version ] && exec /usr/bin/ffmpeg -version; done\n"
                                         "while [ ! -e '" << gate.string() << "' ]; do sleep 0.05; done\n"
                                         "exec /usr/bin/ffmpeg \"$@\"\n";
  fs::permissions(tools.file("ffmpeg"), fs::perms::owner_all);
  ScopedEnv path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
  const auto args = film_args(R"(,"transition":"none")");

  Answer first{};
  std::thread build([&] { first = invoke("generate_chapter_film", args); });
  nlohmann::ordered_json listed;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    listed = ok("list_running_jobs");
    if (listed.size() == 1 && listed[0]["progress"].is_object()) break;
  }
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["key"], fmt::format("film:{}", chapter_));
  EXPECT_EQ(listed[0]["kind"], "film");
  EXPECT_EQ(listed[0]["chapterId"], chapter_);
  EXPECT_EQ(listed[0]["progress"].dump(), R"({"phase":"mux","current":0,"total":1})");

  EXPECT_EQ(err("generate_chapter_film", args)["message"], "参数无效: 本章成片正在合成中，请等它完成后再生成");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task"), 1) << "the refused build wrote no row";

  std::ofstream(gate.string()) << "";
  build.join();
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["status"], "done");
  EXPECT_EQ(ok("list_running_jobs").dump(), "[]");
  EXPECT_EQ(ok("generate_chapter_film", args)["status"], "done") << "the chapter is free again";
}

TEST_F(FilmBuildTest, AnUnknownTransitionIsRefusedBeforeAnyTaskAsTheVariantsRefuseIt) {
  add_shot();
  const std::string choices = "none / fade / fadeblack / fadewhite / slideleft / slideright / wipeleft / circleopen / smoothleft";
  for (const char* name : {"wipe", "FADE", "none!", "溶解"}) {
    EXPECT_EQ(err("generate_chapter_film", film_args(fmt::format(R"(,"transition":"{}")", name)))["message"],
              fmt::format("参数无效: 转场「{}」不存在，可选：{}", name, choices))
        << name;
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task"), 0) << "nothing was started";
  EXPECT_EQ(ok("list_running_jobs").dump(), "[]");
}

TEST_F(FilmBuildTest, FailuresAreRecordedWithTheirKind) {
  const auto bare = add_shot();
  exec("UPDATE storyboard_shot SET image_path = ?2 WHERE id = ?1", bare,
       fmt::format("storyboard_images/{}/{}/shot.png", work_, chapter_));  // an AI image is no film source
  const auto args = film_args(R"(,"transition":"none")");
  EXPECT_EQ(err("generate_chapter_film", args)["message"],
            "参数无效: 本章没有已出视频的分镜，无法合成成片（请先图生视频）");
  EXPECT_EQ(text_of("SELECT status || '|' || error FROM film_task ORDER BY id DESC LIMIT 1"),
            "failed|参数无效: 本章没有已出视频的分镜，无法合成成片（请先图生视频）");
  EXPECT_EQ(err("export_chapter_film", fmt::format(R"({{"chapterId":{},"dest":"/tmp/x.mp4"}})", chapter_))["message"],
            "参数无效: 本章还没有成片，无法导出");

  // A clip that ffmpeg cannot read fails the film naming its shot; the
  // half-made film and the work folder go.
  add_media(bare, "video", clip_rel(bare), [](const fs::path& p) {
put_file(p, "not a video"); });
  auto e = err("generate_chapter_film", args);
  EXPECT_EQ(e["code"], "INTERNAL");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with(
      fmt::format("镜头 1（分镜 id {}）的视频「shot_{}.mp4」无法合成：", bare, bare)))
      << e;
  EXPECT_EQ(text_of("SELECT status FROM film_task ORDER BY id DESC LIMIT 1"), "failed");
  EXPECT_TRUE(fs::is_empty(data_dir() / fmt::format("storyboard_films/{}/{}", work_, chapter_)));
  EXPECT_TRUE(fs::is_empty(data_dir() / "film_work"));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task WHERE variant_id IS NULL"), 2);
}

// A product work draws no images: its hints name what its page offers
// instead of image-to-video and the chapter video job.
TEST_F(FilmBuildTest, AProductWorksHintsNameItsOwnButtons) {
  exec("UPDATE project SET content_type = 'product' WHERE id = ?1", work_);
  const auto still = add_shot();
  add_shot();
  const auto args = film_args(R"(,"transition":"none")");
  EXPECT_EQ(err("generate_chapter_film", args)["message"],
            "参数无效: 本章没有已出视频的分镜，无法合成成片（请先在编排视图里为分镜做「静图成片」，"
            "或用「导入视频」「一键铺满」配上画面）");

  add_media(still, "video", clip_rel(still, "png"), [](const fs::path& p) { make_png(p, "0x884422", 180, 320); });
  // After the subtitle notice: a product work burns subtitles, and this shot has no text.
  const std::string notice = ok("generate_chapter_film", args)["notice"];
  EXPECT_TRUE(notice.ends_with("；本章 2 个分镜中有 1 个还没有视频，未纳入成片：可在编排视图里为该镜做「静图成片」"
                               "（本机合成，无需 AI 供应商），或用「导入视频」「一键铺满」配上画面，再重新生成成片"))
      << notice;
}

// Segments render side by side, yet progress and errors read as if one
// after another. The stand-in ffmpeg holds the first segment until the
// second has started (serial rendering would wait out the deadline), and
// makes the second fail only after the third has failed: the second's error
// is the film's.
TEST_F(FilmBuildTest, SegmentsRenderSideBySideInFilmOrder) {
  if (usable_cores() < 2) GTEST_SKIP() << "one core: segments render one after another";
  for (int i = 0; i < 3; ++i) add_clip(add_shot(), 0.5);
  const fs::path marks = stand_in_ffmpeg(
      "#!/bin/sh\n"
      "for last; do :; done\n"
      "await() {{ i=0; while [ ! -e \"{0}/$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; [ -e \"{0}/$1\" ]; }}\n"
      "case \"$last\" in\n"
      "  */seg_0000.mp4) await start1 || {{ echo 'rendered alone' >&2; exit 1; }} ;;\n"
      "  */seg_0001.mp4) touch \"{0}/start1\"; [ -e \"{0}/fail\" ] && {{ await failed2;"
      " echo 'second segment broke' >&2; exit 1; }} ;;\n"
      "  */seg_0002.mp4) [ -e \"{0}/fail\" ] && {{ touch \"{0}/failed2\";"
      " echo 'third segment broke' >&2; exit 1; }} ;;\n"
      "esac\n"
      "exec ffmpeg \"$@\"\n");
  Runtime runtime(1, 4);

  auto task = build_side_by_side(runtime);
  ASSERT_TRUE(task) << task.error().display();
  EXPECT_EQ(video_frames(data_dir() / task->result_path.value_or("")), 3 * 75);
  EXPECT_EQ(progress(), (std::vector<std::string>{"mux 0/3", "mux 1/3", "mux 2/3", "concat 3/3", "done 3/3"}));

  fs::remove(marks / "start1");
  put_file(marks / "fail", "");
  auto failed = build_side_by_side(runtime);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("second segment broke"), std::string::npos) << failed.error().text();
  EXPECT_TRUE(fs::exists(marks / "failed2"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "film_work"));
}

// The costliest runs start first (here the third shot, the longest), yet
// the first failing shot in film order decides: the first shot's run fails
// after the third's has failed; and a clip that cannot be read keeps the
// runs of the shots after it from starting.
TEST_F(FilmBuildTest, TheFirstFailingShotDecidesWhicheverRunsFirst) {
  const std::string script =
      "#!/bin/sh\n"
      "for last; do :; done\n"
      "case \"$last\" in */seg_*) touch \"{0}/ran_${{last##*/}}\";; esac\n"
      "case \"$last\" in\n"
      "  */seg_0000.mp4) [ -e \"{0}/fail\" ] && {{ i=0; while [ ! -e \"{0}/failed2\" ] && [ $i -lt 1200 ];"
      " do sleep 0.05; i=$((i+1)); done; echo 'first segment broke' >&2; exit 1; }} ;;\n"
      "  */seg_0002.mp4) [ -e \"{0}/fail\" ] && {{ touch \"{0}/failed2\"; echo 'third segment broke' >&2;"
      " exit 1; }} ;;\n"
      "esac\n"
      "exec ffmpeg \"$@\"\n";
  fs::path marks = stand_in_ffmpeg(script);
  Runtime runtime(1, 4);

  for (auto shot : {add_shot(), add_shot(), add_shot("全景")}) add_clip(shot, 0.5);
  put_file(marks / "fail", "");
  auto failed = build_side_by_side(runtime);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("first segment broke"), std::string::npos) << failed.error().text();
  EXPECT_TRUE(fs::exists(marks / "failed2"));

  marks = stand_in_ffmpeg(script);
  chapter_ = add_chapter(work_, "断桥");
  add_clip(add_shot(), 0.5);
  const auto unreadable = add_shot();
  add_media(unreadable, "video", clip_rel(unreadable), [&](const fs::path& p) { put_file(p, "not a clip"); });
  add_clip(add_shot("全景"), 0.5);
  failed = build_side_by_side(runtime);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find(fmt::format("分镜 id {}）的视频", unreadable)), std::string::npos)
      << failed.error().text();
  EXPECT_TRUE(fs::exists(marks / "ran_seg_0000.mp4"));
  EXPECT_FALSE(fs::exists(marks / "ran_seg_0001.mp4"));
  EXPECT_FALSE(fs::exists(marks / "ran_seg_0002.mp4"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "film_work"));
}

// Clips that the import's 8-byte rule takes but that are broken further
// in: the film names the shot whose clip ffmpeg cannot read.
TEST_F(FilmBuildTest, AnUnreadableClipIsNamedWithItsShot) {
  for (const auto& bad : malformed_clips()) {
    SCOPED_TRACE(bad.name);
    EXPECT_TRUE(media::is_supported_video_header(bad.bytes.substr(0, 8), bad.bytes.size()));
    chapter_ = add_chapter(work_, bad.name);
    add_clip(add_shot(), 0.5);
    const auto shot = add_shot();
    add_media(shot, "video", clip_rel(shot), [&](const fs::path& p) { put_file(p, bad.bytes); });
    if (bad.ffmpeg_reads) {
      EXPECT_EQ(ok("generate_chapter_film", film_args(R"(,"transition":"none")"))["status"], "done");
      continue;
    }
    EXPECT_EQ(err("generate_chapter_film", film_args(R"(,"transition":"none")"))["message"],
              fmt::format("镜头 {}（分镜 id {}）的视频「shot_{}.mp4」无法合成：视频文件无法读取（已损坏、不完整或格式不受支持），"
                          "请重新生成或重新导入该镜视频",
                          next_order_, shot, shot));
  }
}

// Subtitles on and off, and an ffmpeg without the subtitles filter; every
// build a new row and a new file, also within one second.
TEST_F(FilmBuildTest, SubtitlesBurnInOrComeWithTheReason) {
  const auto shot = add_shot("近景", "雨夜里他拔出了断剑");
  add_clip(shot, 0.5);
  add_dubbing(shot, 0.8);
  const auto args = film_args(R"(,"transition":"none")");
  auto plain = ok("generate_chapter_film", args);
  exec("INSERT INTO app_config (key, value) VALUES ('film_subtitle_burn_novel', 'on')");
  auto burned = ok("generate_chapter_film", args);
  EXPECT_FALSE(burned.contains("notice")) << burned;
  ASSERT_NE(plain["result_path"], burned["result_path"]);

  // The classic style sits bottom-centred 420 px above the lower edge.
  auto band = [&](const nlohmann::ordered_json& t) { return subtitle_band(data_dir() / t["result_path"].get<std::string>()); };
  const std::string a = band(plain);
  ASSERT_FALSE(a.empty());
  EXPECT_GT(changed(a, band(burned)), 40);

  // An ffmpeg built without libass: the same film, without subtitles, and
  // the notice that says why.
  const fs::path stub = data_dir() / "bin" / "ffmpeg";
  put_file(stub,
           "#!/bin/sh\n"
           "for a in \"$@\"; do [ \"$a\" = -filters ] && { ffmpeg \"$@\" | grep -v ' subtitles '; exit 0; }; done\n"
           "exec ffmpeg \"$@\"\n");
  fs::permissions(stub, fs::perms::owner_all);
  auto without = ok("generate_chapter_film", args);
  EXPECT_EQ(without["status"], "done");
  EXPECT_EQ(without["notice"],
            "当前 ffmpeg 不支持字幕烧录（没有 subtitles 滤镜 / libass），本次成片未烧字幕；字幕仍保留在剪映草稿里");
  EXPECT_TRUE(fs::exists(data_dir() / without["result_path"].get<std::string>()));
  EXPECT_EQ(changed(band(without), a), 0);

  // A burn run that fails: the film is joined again without subtitles and
  // the notice quotes the first line of the failure.
  put_file(stub,
           "#!/bin/sh\n"
           "for a in \"$@\"; do case \"$a\" in *subtitles=filename*) echo boom >&2; exit 1;; esac; done\n"
           "exec ffmpeg \"$@\"\n");
  auto failed_burn = ok("generate_chapter_film", args);
  EXPECT_EQ(failed_burn["notice"], "字幕烧录失败，已输出无字幕成片（ffmpeg 处理失败:）");
  EXPECT_EQ(changed(band(failed_burn), a), 0);
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT result_path) FROM film_task WHERE status = 'done'"), 4);
}

// The runs a build makes, recorded by a stand-in ffmpeg: each one's
// arguments, split on the unit separator.
std::vector<std::vector<std::string>> read_runs(const fs::path& log) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find('\x1f', from)) != std::string::npos; from = at + 1)
      args.push_back(line.substr(from, at - from));
    runs.push_back(std::move(args));
  }
  return runs;
}

// Every frame meets the encoder once: each shot's piece renders from its
// source with the fade and the subtitles, bounded in threads, and the film is
// the pieces copied end to end; nothing decodes the finished film whole.
TEST_F(FilmBuildTest, EveryShotIsEncodedOnceAndThePiecesAreCopied) {
  const auto first = add_shot("中景", "雨夜里他拔出了断剑"), still = add_shot(), dubbed = add_shot("中景", "走吧");
  add_clip(first);
  add_media(still, "video", clip_rel(still, "png"), [](const fs::path& p) { make_png(p, "0x884422", 180, 320); });
  add_clip(dubbed);
  add_dubbing(dubbed, 0.8);
  exec("INSERT INTO app_config (key, value) VALUES ('film_subtitle_burn_novel', 'on')");
  const fs::path log = home_->dir().path() / "runs.log";
  put_file(media::ffmpeg_bin_path(data_dir()),
           fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> '{0}'\necho >> '{0}'\n"
                       "exec ffmpeg \"$@\"\n",
                       log.string()));
  fs::permissions(media::ffmpeg_bin_path(data_dir()), fs::perms::owner_all);

  auto task = ok("generate_chapter_film", film_args());
  EXPECT_FALSE(task.contains("notice")) << task;
  const fs::path film = data_dir() / task["result_path"].get<std::string>();
  EXPECT_EQ(video_frames(film), 180);

  auto count = [](const std::vector<std::string>& args, std::string_view what) {
    return std::count_if(args.begin(), args.end(), [&](const std::string& a) { return a == what; });
  };
  int pieces = 0, encodes = 0;
  for (const auto& args : read_runs(log)) {
    const std::string& out = args.empty() ? std::string() : args.back();
    encodes += count(args, "libx264") > 0;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-i") inputs.push_back(fs::path(args[i + 1]).filename().string());
    for (const auto& in : inputs) {
      EXPECT_FALSE(in.starts_with("seg_")) << "a segment encoded again: " << out;
      if (in == film.filename().string()) EXPECT_EQ(count(args, "null"), 0) << "the film decoded whole";
    }
    if (fs::path(out).filename().string().starts_with("seg_")) {
      ++pieces;
      EXPECT_EQ(count(args, "libx264"), 1) << out;
      EXPECT_GT(count(args, "-threads"), 0) << out;
      EXPECT_TRUE(std::any_of(args.begin(), args.end(),
                              [](const std::string& a) { return a.find("subtitles=filename") != std::string::npos; }))
          << out;
    }
    if (std::find(inputs.begin(), inputs.end(), "pieces.txt") != inputs.end()) {
      EXPECT_EQ(count(args, "copy"), 1);
      EXPECT_EQ(count(args, "libx264"), 0);
    }
  }
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(encodes, 3) << "the still's picture encoded before its piece";
}

// A transition longer than half a clip: each run blends from the lossless
// tail of the run before, which it waits for.
TEST_F(FilmBuildTest, LongTransitionsBlendFromTheTailOfTheRunBefore) {
  for (int i = 0; i < 3; ++i) add_clip(add_shot(), 1);
  Runtime runtime(1, 4);
  film::ChapterFilmRequest req;
  req.project_id = work_;
  req.chapter_id = chapter_;
  req.transition_secs = 2.0;  // 60 frames over clips of 75
  req.stamp = "20240101120000";
  req.spawn = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  auto task = film::run_chapter_film(services(), req);
  ASSERT_TRUE(task) << task.error().display();
  const fs::path film = data_dir() / task->result_path.value_or("");
  EXPECT_EQ(video_frames(film), 3 * 75 - 2 * 60);
  EXPECT_NEAR(std::stod(probe_value(film, "a:0", "duration")), 105.0 / 30, 0.03);
  EXPECT_EQ(progress(), (std::vector<std::string>{"mux 0/3", "mux 1/3", "mux 2/3", "concat 3/3", "done 3/3"}));
}

// One shot's subtitles fail: the film comes without subtitles on every shot,
// those already burned rendered again.
TEST_F(FilmBuildTest, ASubtitleRunThatFailsTakesTheSubtitlesOffEveryShot) {
  for (const char* line : {"雨夜里他拔出了断剑", "城门外的灯一盏盏熄灭"}) {
    const auto shot = add_shot("近景", line);
    add_clip(shot, 0.5);
    add_dubbing(shot, 0.8);
  }
  const auto args = film_args(R"(,"transition":"none")");
  auto band = [&](const nlohmann::ordered_json& t) { return subtitle_band(data_dir() / t["result_path"].get<std::string>()); };
  const std::string plain = band(ok("generate_chapter_film", args));
  ASSERT_FALSE(plain.empty());
  exec("INSERT INTO app_config (key, value) VALUES ('film_subtitle_burn_novel', 'on')");
  EXPECT_GT(changed(plain, band(ok("generate_chapter_film", args))), 40) << "the first shot speaks";

  put_file(media::ffmpeg_bin_path(data_dir()),
           "#!/bin/sh\n"
           "for last; do :; done\n"
           "case \"$last\" in */seg_0001.mp4) for a in \"$@\"; do case \"$a\" in *subtitles=filename*)"
           " echo boom >&2; exit 1;; esac; done;; esac\n"
           "exec ffmpeg \"$@\"\n");
  fs::permissions(media::ffmpeg_bin_path(data_dir()), fs::perms::owner_all);
  auto failed = ok("generate_chapter_film", args);
  EXPECT_EQ(failed["notice"], "字幕烧录失败，已输出无字幕成片（ffmpeg 处理失败:）");
  EXPECT_EQ(changed(plain, band(failed)), 0);
  EXPECT_EQ(video_frames(data_dir() / failed["result_path"].get<std::string>()), 2 * 48);
}

// Background music under a small film, mixed in its join: faded in over
// 1 s and out over the last 2 s, clamped volume, and the plain join when it
// fails.
TEST_F(FilmBuildTest, BackgroundMusicFadesAndDegrades) {
  auto graph_of = [](const std::vector<std::string>& args) {
    auto at = std::find(args.begin(), args.end(), "-filter_complex");
    return at == args.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(graph_of(film::concat_with_music_args("p.txt", "m.mp3", 0.3, 10.5, "f.mp4")),
            "[1:a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=stereo,volume=0.3,afade=t=in:st=0:d=1,afade=t=out:st=8.500:d=2[bg];[0:a][bg]amix=inputs=2:duration=first:"
            "dropout_transition=0[aout]");
  EXPECT_EQ(graph_of(film::concat_with_music_args("p.txt", "m.mp3", 1, 2.5, "f.mp4")),
            "[1:a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=stereo,volume=1,afade=t=in:st=0:d=1[bg];"
            "[0:a][bg]amix=inputs=2:duration=first:dropout_transition=0[aout]");
  EXPECT_DOUBLE_EQ(film::probed_film_secs(97), 3.23);
  EXPECT_DOUBLE_EQ(film::probed_film_secs(180), 6.0);

  const fs::path out = data_dir() / "storyboard_films/1/1/film_1.mp4";
  const fs::path work = data_dir() / "film_work/1", list = work / "pieces.txt";
  // Two pieces of 3 s in the pieces' form: H.264 and uncompressed sound.
  fs::create_directories(work);
  fs::create_directories(out.parent_path());
  for (int k = 0; k < 2; ++k) {
    auto r = media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=black:s=64x64:r=30:d=3", "-f", "lavfi", "-i",
                                          "anullsrc=channel_layout=stereo:sample_rate=44100", "-t", "3", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", "-f", "mov",
                                          (work / fmt::format("seg_{:04}.mp4", k)).string()});
    ASSERT_TRUE(r) << r.error().text();
  }
  put_file(list, "file 'seg_0000.mp4'\nfile 'seg_0001.mp4'\n");
  const std::string music_rel = "project_bgm/1/song.wav";
  make_tone(data_dir() / music_rel, 2.5, 330);  // looped to the film's length
  auto loudness = [&](double from) {
    auto run = run_process("ffmpeg", {"-hide_banner", "-ss", fmt::format("{}", from), "-t", "0.3", "-i",
                                      out.string(), "-af", "volumedetect", "-f", "null", "-"});
    std::smatch m;
    std::string err = run ? run->err : std::string();
    if (!std::regex_search(err, m, std::regex("mean_volume: (-?[0-9.]+|-inf) dB"))) return -999.0;
    return m[1] == "-inf" ? -999.0 : std::stod(m[1]);
  };

  works::Project project;
  project.id = 1;
  project.bgm_path = music_rel;
  std::optional<works::Project> proj = project;
  film::FilmAssemblyOptions options;
  options.music_volume = 1.7;  // mixed at 1
  std::vector<std::string> notices;
  film::FinishContext ctx{db(), data_dir(), "ffmpeg", work, out, proj, options, notices};
  ASSERT_TRUE(film::join_pieces_with_music(ctx, list, 180));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(video_frames(out), 180);
  const double start = loudness(0.0), middle = loudness(3.0), end = loudness(5.7);
  EXPECT_GT(middle, -45);
  EXPECT_GT(middle - start, 6) << start << " " << middle;
  EXPECT_GT(middle - end, 10) << middle << " " << end;

  // Volume 0: joined as without music; a variant's own missing or broken
  // file: the notices, and the plain join.
  ASSERT_TRUE(media::run_ffmpeg("ffmpeg", film::concat_pieces_args(list, out.string()), work));
  const auto plain = read_bytes(out);
  fs::remove(out);
  options.music_volume = 0;
  ASSERT_TRUE(film::join_pieces_with_music(ctx, list, 180));
  EXPECT_EQ(read_bytes(out), plain);
  options.music_volume.reset();
  options.music = {film::MusicChoice::Kind::File, "project_bgm/1/gone.mp3"};
  ASSERT_TRUE(film::join_pieces_with_music(ctx, list, 180));
  put_file(data_dir() / "project_bgm/1/broken.mp3", "not audio");
  options.music = {film::MusicChoice::Kind::File, "project_bgm/1/broken.mp3"};
  fs::remove(out);
  ASSERT_TRUE(film::join_pieces_with_music(ctx, list, 180));
  EXPECT_EQ(notices, (std::vector<std::string>{"变体指定的背景音乐文件不存在，已输出无背景音乐的成片",
                                               "背景音乐混音失败，已输出无背景音乐的成片"}));
  EXPECT_EQ(read_bytes(out), plain);
}

// The sound is encoded from the pieces' samples while they render: it runs
// on across every cut without a gap, the music under it; when that run
// fails, the join encodes the sound as before.
TEST_F(FilmBuildTest, TheSoundRunsOnAcrossTheCuts) {
  for (int i = 0; i < 3; ++i) {
    const auto shot = add_shot();
    add_clip(shot, 1);
    add_dubbing(shot, 1.0 + 0.1 * i);  // pieces of lengths off whole milliseconds
  }
  make_tone(data_dir() / "project_bgm/1/song.wav", 1.5, 330);
  exec("UPDATE project SET bgm_path = 'project_bgm/1/song.wav', bgm_volume = 0.5 WHERE id = ?1", work_);
  // Each packet of the film's sound as "pts,duration".
  auto sound_packets = [&](const nlohmann::ordered_json& task) {
    auto run = run_process("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                       "packet=pts,duration", "-of", "csv=p=0",
                                       (data_dir() / task["result_path"].get<std::string>()).string()});
    std::vector<std::pair<long, long>> packets;
    std::istringstream lines(run ? run->out : std::string());
    for (std::string line; std::getline(lines, line);)
      if (const auto comma = line.find(','); comma != std::string::npos)
        packets.emplace_back(std::stol(line.substr(0, comma)), std::stol(line.substr(comma + 1)));
    return packets;
  };
  Runtime runtime(1, 4);
  auto build = [&] {
    film::ChapterFilmRequest req;
    req.project_id = work_;
    req.chapter_id = chapter_;
    req.stamp = "20240101120000";
    req.spawn = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
    auto task = film::run_chapter_film(services(), req);
    EXPECT_TRUE(task) << task.error().display();
    return task ? task->to_json() : nlohmann::ordered_json();
  };

  const auto streamed = build();
  EXPECT_FALSE(streamed.contains("notice")) << streamed;
  const auto packets = sound_packets(streamed);
  ASSERT_GT(packets.size(), 50u);
  for (std::size_t i = 1; i < packets.size(); ++i)
    ASSERT_EQ(packets[i].first, packets[i - 1].first + packets[i - 1].second) << "a gap before packet " << i;

  stand_in_ffmpeg(
      "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in *sound.fifo) echo 'no pipe' >&2; exit 1;; esac; done\n"
      "exec ffmpeg \"$@\"\n");
  const auto joined = build();
  EXPECT_FALSE(joined.contains("notice")) << joined;
  EXPECT_EQ(sound_packets(joined).size(), packets.size());
  EXPECT_TRUE(fs::is_empty(data_dir() / "film_work"));
}

TEST_F(FilmBuildTest, TaskRecordsAndReaders) {
  auto id = film::insert_film_task(db(), work_, chapter_);
  ASSERT_TRUE(id);
  ASSERT_TRUE(film::start_film_task(db(), *id));
  auto running = *film::get_film_task(db(), *id);
  ASSERT_TRUE(running);
  auto j = running->to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "chapter_id", "status", "result_path", "error",
                                            "created_at", "updated_at"}));
  EXPECT_TRUE(j["result_path"].is_null());
  running->notice = "n";
  running->variant_id = 4;
  keys.clear();
  j = running->to_json();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 7, keys.end()),
            (std::vector<std::string>{"updated_at", "notice", "variant_id"}));

  exec("UPDATE film_task SET updated_at = '2020-01-01 00:00:00' WHERE id = ?1", *id);
  ASSERT_TRUE(film::set_film_task_fingerprint(db(), *id, "abc"));
  EXPECT_EQ(text_of("SELECT updated_at || '|' || input_fingerprint FROM film_task WHERE id = ?1", *id),
            "2020-01-01 00:00:00|abc");
  ASSERT_TRUE(film::finish_film_task(db(), *id, "storyboard_films/x.mp4"));
  ASSERT_TRUE(film::fail_film_task(db(), *id, "坏了"));
  EXPECT_EQ(text_of("SELECT status || '|' || error || '|' || result_path FROM film_task WHERE id = ?1", *id),
            "failed|坏了|storyboard_films/x.mp4");
  EXPECT_FALSE(*film::get_film_task(db(), *id + 100));

  auto variant = film::insert_film_variant(db(), work_, chapter_, "甲", R"({"version":1})", 7);
  ASSERT_TRUE(variant);
  ASSERT_TRUE(film::insert_variant_film_task(db(), work_, chapter_, *variant));
  auto latest = film::query_latest_chapter_film(db(), chapter_);
  ASSERT_TRUE(latest);
  ASSERT_EQ(latest->size(), 1u);  // the variant's build is not a chapter film
  EXPECT_EQ((*latest)[0].id, *id);
  EXPECT_EQ(film::list_chapter_film_tasks(db(), chapter_)->size(), 2u);
  EXPECT_EQ((*film::get_film_variant(db(), *variant))->to_json()["params"], nlohmann::ordered_json({{"version", 1}}));
}

TEST(FilmShotRules, ClipLengthsAndFitMode) {
  EXPECT_DOUBLE_EQ(film::dubbed_clip_secs(2.0), 2.75);
  EXPECT_DOUBLE_EQ(film::dubbed_clip_secs(0.5), 1.6);
  EXPECT_DOUBLE_EQ(film::dubbed_clip_secs(std::nullopt), 3.25);
  EXPECT_DOUBLE_EQ(shot_media::default_shot_duration_secs("全景"), 3.5);
  EXPECT_DOUBLE_EQ(shot_media::default_shot_duration_secs("远景"), 3.5);
  EXPECT_DOUBLE_EQ(shot_media::default_shot_duration_secs("特写"), 2.5);
  EXPECT_TRUE(film::is_crop_fit_mode(" Crop "));
  EXPECT_FALSE(film::is_crop_fit_mode("blur"));
}

}  // namespace
}  // namespace scrivane::test
