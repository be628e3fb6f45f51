// A package's media as they are opened: pictures through the picture check,
// only regular files.
#include "services/exports/package/package_support.h"

namespace scrivane::test {
namespace {


// A package's pictures pass the check of the user's own: a cover, a
// portrait, a shot's picture or a candidate that is no picture is left out
// with the check's words and its file removed; the other media come in.
TEST_F(PackageTest, PicturesThatAreNoPicturesAreLeftOut) {
  for (const auto& bad : bad_pictures()) {
    SCOPED_TRACE(bad.name);
    const auto work = make_work();
    for (const char* rel : {"project_covers/1/c.png", "character_refs/1/l.png", "storyboard_images/1/a.png",
                            "storyboard_images/1/b.png"})
      media_file(rel, bad.bytes);
    const auto dest = exported(work, bad.name + ".zip", true);
    auto r = import_file(dest);
    ASSERT_TRUE(r) << r.error().display();
    std::vector<std::string> left_out;
    for (const auto& w : own_warnings(*r)) {
      const auto open = w.find(" 没有导入（读取、解压或校验失败：");
      ASSERT_NE(open, std::string::npos) << w;
      left_out.push_back(w.substr(0, open));
      const auto why = w.substr(open + std::string_view(" 没有导入（读取、解压或校验失败：").size());
      EXPECT_TRUE(why.ends_with("）") && is_picture_refusal(why.substr(0, why.size() - 3), bad.message)) << w;
    }
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "工程包里的媒体 \"project_covers/1/c.png\"", "工程包里的媒体 \"character_refs/1/l.png\"",
                            "工程包里的媒体 \"storyboard_images/1/a.png\"",
                            "工程包里的媒体 \"storyboard_images\\\\1\\\\b.png\""}));
    EXPECT_EQ(r->media, 4u);  // the clip, the two films, the music
    const auto id = r->project_id;
    EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", id), "<null>");
    EXPECT_EQ(text_of("SELECT ref_image_path FROM character WHERE project_id = ?1", id), "<null>");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot WHERE project_id = ?1 AND image_path IS NOT NULL", id), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE s.project_id = ?1", id), 0);
    std::size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(data_dir() / "imported_media" / std::to_string(id))) {
      EXPECT_FALSE(f.path().extension() == ".png") << f.path();
      ++files;
    }
    EXPECT_EQ(files, 4u);
  }
}

// Special files are refused without blocking: a FIFO with no writer would
// hang open(), a device would stream without end.
TEST_F(PackageTest, OnlyRegularFilesAreOpened) {
  const auto fifo = path_of("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto done = std::async(std::launch::async, [&] { return import_file(fifo); });
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ::close(unblock);
    FAIL() << "opening a FIFO blocked";
  }
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "参数无效: 打开工程包失败: 选中的不是普通文件");
  auto dev = import_file("/dev/zero");
  ASSERT_FALSE(dev);
  EXPECT_NE(dev.error().display().find("选中的不是普通文件"), std::string::npos) << dev.error().display();
  EXPECT_EQ(live_works(), 0);
}

}  // namespace
}  // namespace scrivane::test
