/*
 * Calls the film commands by name with JSON arguments and compares the JSON that comes back. Each
 * test inserts the works it needs and may store settings first. PATH is swapped for a limited
 * scope to make ffmpeg vanish or lack a filter. Asking for the subtitle options can also write the
 * font into the data folder, so the order of calls within a test decides what font_rewritten says.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/film/subtitles/subtitle_font.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// Ties the tests to the fixture's app and database: a work is inserted by SQL and gives its id,
// while settings and options go through the commands.
class FilmCommands : public test::AppTest {
 protected:
  std::int64_t work(const std::string& content_type) {
    return insert("INSERT INTO project (title, content_type) VALUES ('作品', ?1)", content_type);
  }
  void set(const std::string& key, const std::string& value) {
    ok("set_config", nlohmann::json({{"key", key}, {"value", value}}).dump());
  }
  // The ordered JSON type keeps the keys as the command wrote them, which the comparison of whole
  // dumps relies on.
  nlohmann::ordered_json options(std::int64_t id) {
    return ok("get_film_subtitle_options", fmt::format(R"({{"projectId":{}}})", id));
  }
};

TEST_F(FilmCommands, FfmpegStatusNamesTheSource) {
  EXPECT_EQ(ok("ffmpeg_status").dump(), R"({"installed":true,"path":"ffmpeg","source":"system"})");
  // Stays in force to the end of the test, so the second call finds no ffmpeg.
  test::ScopedEnv no_path("PATH", "");
  EXPECT_EQ(ok("ffmpeg_status").dump(), R"({"installed":false,"path":"","source":"none"})");
}

TEST_F(FilmCommands, EnsureFfmpegAnswersTheFoundProgram) {
  EXPECT_EQ(ok("ensure_ffmpeg"), "ffmpeg");
}

TEST_F(FilmCommands, SubtitleOptionsOfAProductWork) {
  auto id = work("product");
  auto o = options(id);
  // Comparing dumps checks the order of the keys as well as the values. font_rewritten is true
  // because this is the first call in a data folder without the font.
  EXPECT_EQ(o.dump(),
            nlohmann::ordered_json({{"content_type", "product"},
                                    {"burn_key", "film_subtitle_burn_product"},
                                    {"burn", true},
                                    {"burn_is_default", true},
                                    {"style_key", "film_subtitle_style"},
                                    {"style", "classic"},
                                    {"styles",
                                     {{{"value", "classic"}, {"label", "白字黑描边（推荐）"}},
                                      {{"value", "yellow"}, {"label", "黄字黑描边"}},
                                      {{"value", "box"}, {"label", "半透明黑底条"}},
                                      {{"value", "emphasis"}, {"label", "大字居中强调"}}}},
                                    {"font_ready", true},
                                    {"font_rewritten", true},
                                    {"font_error", nullptr},
                                    {"filter_status", "available"}})
                .dump());
  EXPECT_TRUE(file_digest_matches(subtitle_font_path(app().data_dir()), kSubtitleFontDigest));
  // The second call finds the right bytes in place and writes nothing.
  EXPECT_EQ(options(id)["font_rewritten"], false);
}

TEST_F(FilmCommands, SubtitleSwitchAndStyleSettings) {
  // The key ends in a cleaned content type: " Product " gives product, "科普-video" gives video, and
  // an empty type gives unknown. A stored value that is not understood, such as "maybe", counts as
  // not stored, so the default holds and is_default stays true.
  struct Case {
    const char* content_type;
    const char* burn_value;  // nullptr: not stored
    const char* style_value;
    bool burn;
    bool is_default;
    const char* style;
    const char* key;
  } cases[] = {
      {"novel", nullptr, nullptr, false, true, "classic", "film_subtitle_burn_novel"},
      {" Product ", nullptr, "BOX", true, true, "box", "film_subtitle_burn_product"},
      {"novel", "  On ", " yellow ", true, false, "yellow", "film_subtitle_burn_novel"},
      {"product", "FALSE", "neon", false, false, "classic", "film_subtitle_burn_product"},
      {"kids", "maybe", nullptr, false, true, "classic", "film_subtitle_burn_kids"},
      {"科普-video", "1", nullptr, true, false, "classic", "film_subtitle_burn_video"},
      {"", "0", nullptr, false, false, "classic", "film_subtitle_burn_unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    // The rows share one database, so settings of one row would otherwise still be there for the
    // next.
    exec("DELETE FROM app_config");
    auto id = work(c.content_type);
    if (c.burn_value) set(c.key, c.burn_value);
    if (c.style_value) set("film_subtitle_style", c.style_value);
    auto o = options(id);
    EXPECT_EQ(o["burn_key"], c.key);
    EXPECT_EQ(o["burn"], c.burn);
    EXPECT_EQ(o["burn_is_default"], c.is_default);
    EXPECT_EQ(o["style"], c.style);
    // With burning off, font and filter are not reported on, even though an earlier row with
    // burning on has already installed the font.
    if (!c.burn) {
      EXPECT_EQ(o["font_ready"], false);
      EXPECT_EQ(o["filter_status"], "unknown");
    }
  }
}

TEST_F(FilmCommands, FontAndFilterProblemsAreReportedNotFailed) {
  auto id = work("product");
  {
    test::ScopedEnv no_path("PATH", "");
    // "unknown" means ffmpeg could not be asked; "unavailable", below, means it answered without
    // the needed filter.
    EXPECT_EQ(options(id)["filter_status"], "unknown");
  }
  {
    // An ffmpeg without libass.
    test::TempDir tools;
    // The script works with PATH reduced to this folder because /bin/sh is named in full and echo
    // is built into the shell. The temporary stream closes at the end of the statement, so the
    // file is complete before it is run.
    std::ofstream(tools.file("ffmpeg")) << "#!/bin/sh\necho ' ... scale  V->V  Scale the input video size.'\n";
    fs::permissions(tools.file("ffmpeg"), fs::perms::owner_all);
    test::ScopedEnv path("PATH", tools.path().string());
    EXPECT_EQ(options(id)["filter_status"], "unavailable");
  }
  // The calls above have installed the font as a file, and it must go before a folder can be made
  // under the same name. That folder is not empty, so no file can simply take its place.
  fs::remove_all(subtitle_fonts_dir(app().data_dir()));
  fs::create_directories(subtitle_font_path(app().data_dir()) / "in the way");
  auto o = options(id);
  EXPECT_EQ(o["font_ready"], false);
  EXPECT_EQ(o["font_rewritten"], false);
  ASSERT_TRUE(o["font_error"].is_string());
  // The message has to name the path, so the user can find what blocks it.
  EXPECT_NE(o["font_error"].get<std::string>().find(subtitle_font_path(app().data_dir()).string()), std::string::npos);
}

TEST_F(FilmCommands, SubtitleOptionsOfAMissingWork) {
  auto e = err("get_film_subtitle_options", R"({"projectId":9999})");
  EXPECT_EQ(e["code"], "NOT_FOUND");
  EXPECT_EQ(e["message"], "未找到: 作品 '9999' 不存在");
}

}  // namespace
}  // namespace scrivane::film
