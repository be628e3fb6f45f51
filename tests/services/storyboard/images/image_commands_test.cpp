// The shot picture commands as the page calls them.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/storyboard/picture_support.h"
#include "services/storyboard/storyboard_support.h"
#include "support/log_capture.h"

namespace scrivane::test {
namespace {

using namespace scrivane::test::pictures;

namespace fs = std::filesystem;

// Sends the arguments through the commands as JSON and checks the reply, the rows and the copied
// files. The source pictures lie in a directory of their own, apart from the app's data.
class ImageCommandsTest : public StoryboardTest {
 protected:
  // Writes a real 48 by 48 picture. The format comes from `kind` and not from the name, so a
  // caller has to keep the two in step.
  std::string pic(const std::string& name, Pic kind = Pic::Png) {
    std::string path = src_.file(name);
    write_bytes(path, make_picture(kind, 48, 48));
    return path;
  }
  std::string import_batch(std::int64_t chapter, const std::vector<std::string>& paths) {
    return fmt::format(R"({{"chapterId":{},"srcPaths":{}}})", chapter, nlohmann::json(paths).dump());
  }
  TempDir src_;
};

TEST_F(ImageCommandsTest, ChapterImportLaysFilesOnShotsInStoryboardOrder) {
  // Ids run against the storyboard order.
  auto third = add_shot(2), second = add_shot(1), first = add_shot(0);
  // Five files meet three shots, so the last two have nowhere to go. The second path has no file
  // yet; the next line writes it.
  std::vector<std::string> files = {pic("1.png"), src_.file("2.png"), pic("3.jpg", Pic::Jpeg), pic("4.png"),
                                    pic("5.png")};
  write_bytes(files[1], std::string(2048, 'x'));  // a text file named .png
  LogCapture log("scrivane_lib::services::storyboard");
  auto results = ok("import_chapter_images", import_batch(chapter_, files));
  // Only files that were paired with a shot get a result. The surplus ones show up in the log
  // alone.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].dump(), nlohmann::ordered_json({{"path", files[0]}, {"ok", true}, {"shot_id", first}}).dump());
  EXPECT_EQ(results[1]["ok"], false);
  EXPECT_EQ(results[1]["error"], "文件内容不是有效的 png / jpg / webp 图片");
  // A refused file still uses up its shot. The third file goes to the third shot and does not move
  // up to the second, so the pairing by position holds.
  EXPECT_EQ(results[1]["shot_id"], second);
  EXPECT_EQ(results[2]["shot_id"], third);
  EXPECT_TRUE(log.contains("导入图片：第 4 个文件无对应分镜（镜头数 3），忽略"));
  EXPECT_TRUE(log.contains(fmt::format("导入图片到分镜 {} 失败（继续后续）: 参数无效: 文件内容不是有效的", second)));

  // The shot of the refused file is left as it was, still waiting for a picture.
  EXPECT_EQ(column("status", second), "pending");
  // Each position has its own stamp, so names differ within one second.
  std::string p1 = column("image_path", first), p3 = column("image_path", third);
  // The number in the name is the zero-based position in the selection: 0 for the first file and 2
  // for the third.
  EXPECT_TRUE(p1.ends_with("_0_import.png")) << p1;
  EXPECT_TRUE(p3.ends_with("_2_import.jpg")) << p3;
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image"), 2);
  std::size_t copied = 0;
  // Counting the files on disk shows that the refused one was not copied and left behind.
  for (auto& e : fs::recursive_directory_iterator(app().data_dir() / "storyboard_images"))
    copied += e.is_regular_file();
  EXPECT_EQ(copied, 2u);
}

TEST_F(ImageCommandsTest, ImportRefusals) {
  // The chapter has no shots at this point either, so this message also shows that the empty
  // selection is checked first.
  EXPECT_EQ(err("import_chapter_images", import_batch(chapter_, {}))["message"], "参数无效: 未选择任何图片文件");
  EXPECT_EQ(err("import_chapter_images", import_batch(chapter_, {pic("a.png")}))["message"],
            "参数无效: 本章还没有分镜，无法导入图片");
  auto shot = add_shot(0);
  // A shot deleted by time stamp must be refused as if it did not exist.
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", shot);
  EXPECT_EQ(err("import_shot_image", fmt::format(R"({{"shotId":{},"srcPath":"{}"}})", shot, pic("b.png")))["message"],
            fmt::format("未找到: 分镜 '{}' 不存在", shot));
}

TEST_F(ImageCommandsTest, CandidatesThroughTheCommands) {
  auto shot = add_shot(0);
  // The two imports differ in format so that the data URL read later tells which of them is
  // current.
  auto imported = ok("import_shot_image", fmt::format(R"({{"shotId":{},"srcPath":"{}"}})", shot, pic("a.webp", Pic::Webp)));
  EXPECT_EQ(imported["status"], "done");
  ok("import_shot_image", fmt::format(R"({{"shotId":{},"srcPath":"{}"}})", shot, pic("b.png")));
  auto list = ok("list_shot_images", fmt::format(R"({{"shotId":{}}})", shot));
  ASSERT_EQ(list.size(), 2u);
  // The keys are collected in the order they arrive, so this checks their order as well as their
  // names.
  std::vector<std::string> keys;
  for (auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "shot_id", "path", "source", "prompt_snapshot", "seed",
                                            "provider_id", "created_at"}));
  EXPECT_EQ(list[0]["source"], "import");
  // An imported picture was not drawn from a seed, so the field is present but null.
  EXPECT_TRUE(list[0]["seed"].is_null());

  auto first_id = list[0]["id"].get<std::int64_t>(), second_id = list[1]["id"].get<std::int64_t>();
  auto chosen = ok("set_current_shot_image", fmt::format(R"({{"shotId":{},"imageId":{}}})", shot, first_id));
  EXPECT_EQ(chosen["image_path"], list[0]["path"]);
  auto url = ok("read_storyboard_image", fmt::format(R"({{"shotId":{}}})", shot)).get<std::string>();
  EXPECT_TRUE(url.starts_with("data:image/webp;base64,UklGR")) << url.substr(0, 40);

  // Deleting the current picture makes the remaining candidate current, so the shot does not lose
  // its picture while another is left.
  auto after = ok("delete_shot_image", fmt::format(R"({{"imageId":{}}})", first_id));
  EXPECT_EQ(after["image_path"], list[1]["path"]);
  // With the last candidate gone the path is emptied and the shot returns to pending, ready to be
  // drawn again.
  after = ok("delete_shot_image", fmt::format(R"({{"imageId":{}}})", second_id));
  EXPECT_TRUE(after["image_path"].is_null());
  EXPECT_EQ(after["status"], "pending");
  EXPECT_EQ(err("read_storyboard_image", fmt::format(R"({{"shotId":{}}})", shot))["message"], "参数无效: 该分镜还没有出图");
}

TEST_F(ImageCommandsTest, LocalFileAsDataUrl) {
  // Uses invoke because the cases below need both successes and errors.
  auto call = [&](const std::string& path) {
    return invoke("read_image_file_as_data_url", nlohmann::json({{"path", path}}).dump());
  };
  std::string limit = src_.file("limit.webp"), over = src_.file("over.png");
  // Exactly 20 * 1024 * 1024 bytes, the largest size accepted; the other file has one more. The
  // filler is no picture, so the type in the data URL must come from the name.
  write_bytes(limit, std::string(20'971'520, 'w'));
  write_bytes(over, std::string(20'971'521, 'o'));
  // Blanks and tabs around a path are trimmed before the file is looked up.
  auto big = call("  " + limit + "\t");
  ASSERT_TRUE(big.ok) << big.value.dump();
  EXPECT_TRUE(big.value.get<std::string>().starts_with("data:image/webp;base64,d3d3"));
  EXPECT_EQ(call(over).value["message"], "参数无效: 图片过大（超过 20MB）");

  write_bytes(src_.file("photo.GIF"), "GIF89a");
  write_bytes(src_.file("photo.bmp"), "BM");
  // The extension is matched without regard to case.
  EXPECT_EQ(call(src_.file("photo.GIF")).value, "data:image/gif;base64,R0lGODlh");
  // A .bmp file is not refused here, but its data URL is labelled image/png.
  EXPECT_EQ(call(src_.file("photo.bmp")).value, "data:image/png;base64,Qk0=");
  EXPECT_EQ(call(src_.file("none.png")).value["message"], "参数无效: 图片文件不存在");
  // A folder does exist, so it gets past the missing-file message and fails as a read error
  // instead.
  fs::create_directory(src_.path() / "folder.png");
  EXPECT_EQ(call(src_.file("folder.png")).value["code"], "IO_ERROR");
}

}  // namespace
}  // namespace scrivane::test

namespace scrivane::test {
namespace {

// Checks the pass that compares shots marked as drawn with the files on disk and marks those whose
// picture cannot be used.
class ReconcileTest : public StoryboardTest {
 protected:
  std::int64_t imaged_shot(std::int64_t order, const std::string& status, const std::string& rel,
                           std::optional<std::size_t> file_size) {
    auto shot = add_shot(order);
    // The seed is filled in so that the test can see it being cleared together with the path.
    exec("UPDATE storyboard_shot SET status = ?2, image_path = ?3, seed = '9' WHERE id = ?1", shot, status, rel);
    // Without a size no file is written, which leaves a row that names a picture the test never
    // stored.
    if (file_size) write_bytes(app().data_dir() / rel, std::string(*file_size, 'i'));
    return shot;
  }
};

TEST_F(ReconcileTest, MarksShotsWhosePictureIsGoneOrBroken) {
  // The smallest file accepted has 1024 bytes. The first two shots sit on either side of that
  // bound, and their bytes are no picture, so size is what decides.
  auto small = imaged_shot(0, "done", "storyboard_images/1/small.png", 1023);
  auto fine = imaged_shot(1, "done", "storyboard_images/1/fine.png", 1024);
  auto gone = imaged_shot(2, "done", "storyboard_images/1/gone.png", std::nullopt);
  // The file is missing here too, but the shot is not marked as done, so the pass leaves it alone.
  auto waiting = imaged_shot(3, "pending", "storyboard_images/1/never.png", std::nullopt);
  // A stored path that leads out of the data directory ends like a missing picture.
  auto outside = imaged_shot(4, "done", "../app.db", std::nullopt);
  // An image task and a video task hang on the same shot. Losing the picture must fail the first
  // and leave the second as done.
  auto image_task = exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'image', 'done', 'x')",
                         gone);
  auto video_task = exec("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', 'v')",
                         gone);
  LogCapture log("scrivane_lib::services::storyboard");
  const std::string args = fmt::format(R"({{"chapterId":{}}})", chapter_);
  // The command returns how many shots it marked: small, gone and outside.
  EXPECT_EQ(ok("reconcile_chapter_images", args), 3);
  for (auto shot : {small, gone, outside}) {
    EXPECT_EQ(column("status", shot), "failed");
    EXPECT_EQ(column("image_path", shot), "<null>");
    EXPECT_EQ(column("seed", shot), "<null>");
  }
  EXPECT_EQ(column("status", fine), "done");
  EXPECT_EQ(column("status", waiting), "pending");
  EXPECT_EQ(text_of("SELECT status || '|' || error FROM media_task WHERE id = ?1", image_task),
            "failed|出图文件缺失或损坏（0 字节/内容不完整），已标为失败，请重新出图");
  EXPECT_EQ(text_of("SELECT status FROM media_task WHERE id = ?1", video_task), "done");
  EXPECT_TRUE(log.contains(fmt::format("分镜 {} 出图对账失败（storyboard_images/1/gone.png 缺失或损坏），已标记为待重出", gone)));
  // A second run finds nothing, because the marked shots are no longer done and have no path. The
  // pass can therefore be repeated without harm.
  EXPECT_EQ(ok("reconcile_chapter_images", args), 0);
}

}  // namespace
}  // namespace scrivane::test
