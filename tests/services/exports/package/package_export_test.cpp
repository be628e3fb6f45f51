// Project packages written: the manifest first, the media stored, and what a
// failed or killed export leaves behind.
#include "services/exports/package/package_support.h"

namespace scrivane::test {
namespace {

TEST_F(PackageTest, ExportWritesTheManifestFirstAndTheMediaStored) {
  const auto work = make_work();
  const auto dest = exported(work, "out.zip", true);
  auto zip = ZipReader::open(dest);
  ASSERT_TRUE(zip) << zip.error().display();
  const auto& entries = zip->entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[0].method, kZipDeflate);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].method, kZipStored) << entries[i].name;
    names.push_back(entries[i].name);
  }
  for (const auto& e : entries) EXPECT_EQ(e.external_attributes >> 16, 0100644u) << e.name;
  // Collection order; the candidate repeats the shot's picture; the failed
  // task's blank path and the failed film are left out; the work's music
  // comes along because the variant inherits it.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "media/project_covers/1/c.png", "media/character_refs/1/l.png", "media/storyboard_images/1/a.png",
                       "media/storyboard_images/1/b.png", "media/storyboard_videos/1/v.mp4",
                       "media/storyboard_films/1/g.mp4", "media/storyboard_films/1/f.mp4", "media/project_bgm/m.mp3"}));
  EXPECT_EQ(entry_text(*zip, "media/storyboard_images/1/b.png"), test_picture());

  const std::string text = entry_text(*zip, "manifest.json");
  EXPECT_NE(text.find("\"title\": \"雨夜\""), std::string::npos);  // pretty, unescaped
  EXPECT_NE(text.back(), '\n');
  const auto m = OJson::parse(text);
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"format", "version", "exported_at", "include_media", "project",
                                                  "chapters", "characters", "worldbuilding", "timeline",
                                                  "storyboard_shots", "media_tasks", "film_tasks", "shot_images",
                                                  "products", "product_points", "compliance_ignores",
                                                  "film_variants"}));
  EXPECT_EQ(m["project"]["bgm_volume"].dump(), "1.0");
  EXPECT_EQ(keys_of(m["project"]).back(), "product_id");
  const auto& ai = m["storyboard_shots"][0];
  EXPECT_EQ(keys_of(ai).back(), "source");
  EXPECT_EQ(keys_of(ai)[keys_of(ai).size() - 2], "point_id");
  const auto user_keys = keys_of(m["storyboard_shots"][1]);
  EXPECT_EQ(user_keys[std::find(user_keys.begin(), user_keys.end(), "image_path") - user_keys.begin() - 1], "source");
  EXPECT_EQ(m["storyboard_shots"][1]["image_path"], "storyboard_images\\1\\b.png");  // as stored
  EXPECT_EQ(m["media_tasks"].size(), 1u);
  EXPECT_EQ(m["film_tasks"].size(), 2u);
  EXPECT_TRUE(m["film_variants"][0]["params"].is_object());
}

TEST_F(PackageTest, ExportWithoutMediaHoldsOnlyTheManifest) {
  const auto work = make_work();
  exec("UPDATE film_variant SET params = 'not json'");
  const auto dest = exported(work, "data.zip", false);
  auto zip = ZipReader::open(dest);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 1u);
  const auto m = OJson::parse(entry_text(*zip, "manifest.json"));
  EXPECT_FALSE(m["include_media"].get<bool>());
  EXPECT_EQ(m["project"]["cover_path"], "project_covers/1/c.png");
  EXPECT_EQ(m["film_variants"][0]["params"], "not json");
  EXPECT_FALSE(std::filesystem::exists(dest + ".partial"));
}

TEST_F(PackageTest, ExportFailuresLeaveTheEarlierFileAndNothingOfTheirOwn) {
  const auto work = make_work();
  const auto dest = path_of("keep.zip");
  const std::filesystem::path folder = std::filesystem::path(dest).parent_path();
  write_bytes(dest, "earlier");
  ::chmod(dest.c_str(), 0600);
  auto missing = export_work(9999, dest, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "未找到: 作品 '9999' 不存在");
  EXPECT_EQ(read_file_bytes(dest), "earlier");
  // A failure at the last step, the name taken by a folder: the package
  // written goes again.
  std::filesystem::create_directories(path_of("busy.zip") + "/inside");
  auto blocked = export_work(work, path_of("busy.zip"), true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"busy.zip", "keep.zip"}));
  ASSERT_TRUE(export_work(work, dest + ".dir/none.zip", true).error().kind() == AppError::Kind::Io);
  // A replaced file keeps its mode: a private one stays private.
  ASSERT_TRUE(export_work(work, dest, true));
  EXPECT_TRUE(ZipReader::open(dest));
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A killed export leaves its file under a hidden name of this program's own;
// the next export to the folder removes such files of processes that are
// gone, and nothing else: not a live process's, not a link, not a user's
// file of a similar name.
TEST_F(PackageTest, TheNextExportRemovesWhatKilledExportsLeft) {
  const auto work = make_work();
  const std::filesystem::path folder = std::filesystem::path(path_of("a.zip")).parent_path();
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string left = fmt::format(".scrivane-export-{}-00000000000000a3.tmp", dead);
  const std::string live = fmt::format(".scrivane-export-{}-00000000000000a0.tmp", ::getppid());
  write_bytes(folder / left, "half a package");
  write_bytes(folder / live, "another program's export");
  write_bytes(folder / ".scrivane-export-notes.tmp", "the user's");
  write_bytes(path_of("victim.txt"), "keep");
  std::filesystem::create_symlink(path_of("victim.txt"), folder / fmt::format(".scrivane-export-{}-00000000000000a4.tmp", dead));
  ASSERT_TRUE(export_work(work, path_of("a.zip"), false));
  std::vector<std::string> kept{".scrivane-export-notes.tmp", live, fmt::format(".scrivane-export-{}-00000000000000a4.tmp", dead),
                                "a.zip", "victim.txt"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(folder), kept);
  EXPECT_EQ(read_file_bytes(path_of("victim.txt")), "keep");
}

}  // namespace
}  // namespace scrivane::test
