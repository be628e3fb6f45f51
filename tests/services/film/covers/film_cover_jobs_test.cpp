/*
 * Drives the film cover commands end to end against a temporary project: asking for options,
 * making a cover from a shot's video or a local picture, and exporting it. The requests are JSON
 * text and the checks look at both the replies and the files on disk. In the first test the steps
 * build on each other: the second cover replaces the first, and the export checks then use both
 * returned paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/film/film_media.h"
#include "services/film/variant_support.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

class FilmCoverJobs : public test::VariantTest {
 protected:
  // `extra` is spliced in unescaped straight after the project id, so it must be empty or start
  // with a comma, with its strings already valid JSON: `,"source":"shot"` for project 7 gives
  // `{"req":{"project_id":7,"source":"shot"}}`.
  std::string cover_req(const std::string& extra) {
    return fmt::format(R"({{"req":{{"project_id":{}{}}}}})", project_, extra);
  }
};

TEST_F(FilmCoverJobs, OnlyTheNewestCoverRemainsAndItCanBeSaved) {
  auto shot = add_shot();
  std::string rel = fmt::format("storyboard_videos/{}/{}/shot_{}.mp4", project_, chapter_, shot);
  scrivane::test::make_clip(app().data_dir() / rel, "testsrc2=size=180x320:rate=30", 1.0);
  exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)", shot, rel);
  // Nineteen characters, one more than the label keeps: the options below return the first
  // eighteen and an ellipsis, counted in characters and not in UTF-8 bytes.
  exec("UPDATE storyboard_shot SET dialogue = ?2 WHERE id = ?1", shot, "这是一句足足有十九个字长的台词呀呀呀呀");

  auto options = ok("get_film_cover_options", fmt::format(R"({{"projectId":{},"chapterId":{}}})", project_, chapter_));
  EXPECT_EQ(options["default_title"], "作品");
  EXPECT_EQ(options["default_style"], "top");
  EXPECT_EQ(options["styles"].size(), 3u);
  ASSERT_EQ(options["shots"].size(), 1u);
  EXPECT_EQ(options["shots"][0]["has_video"], true);
  EXPECT_EQ(options["shots"][0]["label"], "这是一句足足有十九个字长的台词呀呀呀…");
  // The tolerance leaves room for one frame, about 0.033 s at 30 fps.
  EXPECT_NEAR(options["shots"][0]["video_secs"].get<double>(), 1.0, 0.05);

  const fs::path dir = app().data_dir() / "storyboard_films" / std::to_string(project_) / "cover";
  fs::create_directories(dir);
  // A file the generator did not make, in the same directory; replacing old covers must leave it
  // alone.
  std::ofstream(dir / "my.png") << "mine";
  auto first = ok("generate_film_cover", cover_req(fmt::format(R"(,"source":"shot","shot_id":{},"title":"第一集😀")", shot)));
  EXPECT_EQ(first["title_lines"], nlohmann::ordered_json::array({"第一集"}));
  EXPECT_EQ(first["notice"], "标题里的 emoji 已去掉（封面字体不含 emoji）");
  // The base64 text is the eight-byte PNG signature.
  EXPECT_TRUE(first["data_url"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  auto second = ok("generate_film_cover", cover_req(fmt::format(R"(,"source":" shot ","shot_id":{},"at_secs":0.2)", shot)));
  EXPECT_EQ(second["notice"], nullptr);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting puts the generated cover first, ahead of `my.png`.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ("storyboard_films/" + std::to_string(project_) + "/cover/" + names[0], second["rel_path"].get<std::string>());
  EXPECT_EQ(names[1], "my.png");
  // The 18 characters after the name's six-character prefix also name the working directory, which
  // must be gone once the cover is made.
  EXPECT_FALSE(fs::exists(app().data_dir() / "film_work" / ("cover_" + std::to_string(project_) + "_" + names[0].substr(6, 18))));

  scrivane::test::TempDir out;
  std::string backslashed = second["rel_path"].get<std::string>();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  auto save = [&](const std::string& rel_path, const std::string& dest) {
    return invoke("export_film_cover", nlohmann::json({{"projectId", project_}, {"relPath", rel_path}, {"dest", dest}}).dump());
  };
  EXPECT_TRUE(save(" " + backslashed + " ", (out.path() / "c.png").string()).ok);
  // The first byte of a PNG is 0x89, so the letters start at offset 1.
  EXPECT_EQ(scrivane::test::read_file_bytes((out.path() / "c.png").string()).substr(1, 3), "PNG");
  // The first path exists but was not generated, the second carries a generated name under another
  // project; both are refused for the path itself.
  for (const auto& bad : {fmt::format("storyboard_films/{}/cover/my.png", project_), std::string("storyboard_films/999/cover/") + names[0]})
    EXPECT_EQ(save(bad, (out.path() / "d.png").string()).value["message"], "参数无效: 封面路径非法（只接受本作品刚生成的封面）");
  // This path has the right form, so it passes the path check and fails only because the second
  // cover replaced the file.
  EXPECT_EQ(save(first["rel_path"], (out.path() / "e.png").string()).value["message"],
            "未找到: 封面文件不存在（可能已被新的预览替换），请重新生成");

  std::string long_title;
  for (int i = 0; i < 100; ++i) long_title += "龙";
  struct Case {
    std::string extra, message;
  } refusals[] = {
      {R"(,"source":" file ","file_path":"  ")", "参数无效: 请选择一张本地图片"},
      {R"(,"source":"File")", "参数无效: 未知的封面来源「File」（shot / file）"},
      {R"(,"source":"shot")", "参数无效: 请选择一个分镜"},
      {fmt::format(R"(,"source":"shot","shot_id":{},"title":"{}")", shot, long_title), ""},
  };
  // An empty expected message marks the title case, where only the start of the text is compared.
  for (const auto& c : refusals) {
    auto r = err("generate_film_cover", cover_req(c.extra));
    if (c.message.empty()) EXPECT_TRUE(r["message"].get<std::string>().starts_with("参数无效: 标题太长：")) << r.dump();
    else EXPECT_EQ(r["message"], c.message);
  }
}

// A path past the small-string buffer: the trimmed path must outlive its check.
TEST_F(FilmCoverJobs, ALocalPictureAtALongPathMakesTheCover) {
  scrivane::test::TempDir dir;
  // Sizes here are in bytes: each added folder is 18 bytes of UTF-8 plus a separator, so a 30-byte
  // start grows to 49, 68, then 87.
  fs::path picture = dir.path() / "封面素材";
  while (picture.string().size() < 80) picture /= "长长的文件夹";
  fs::create_directories(picture);
  picture /= "picture.png";
  scrivane::test::make_png(picture, "blue", 180, 320);
  ASSERT_GE(picture.string().size(), 80u);
  auto cover = ok("generate_film_cover",
                  cover_req(fmt::format(R"(,"source":"file","file_path":" {} ","title":"长路径")", picture.string())));
  EXPECT_TRUE(cover["data_url"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  EXPECT_TRUE(fs::is_regular_file(app().data_dir() / cover["rel_path"].get<std::string>()));
}

}  // namespace
}  // namespace scrivane::film
