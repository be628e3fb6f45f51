/*
 * Checks how a shot's candidate images and its current image are kept in step. Candidates are rows
 * in shot_image, while the current image is a path, seed and status copied onto the shot itself,
 * so each operation may have to write both tables. Recording, importing, listing, choosing and
 * deleting are each run against a real database and data folder, and the tests then compare the
 * two sides. Deletion marks the row and leaves the file.
 */
#include "services/storyboard/images/candidates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/storyboard/picture_support.h"
#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {

using namespace scrivane::test::pictures;

using namespace scrivane::storyboard;
using namespace scrivane::shots;
namespace fs = std::filesystem;

// src_ stands for the user's own folder: pictures to import are written there, while put_file
// writes into the data folder as if they had been stored already.
class CandidatesTest : public StoryboardTest {
 protected:
  std::int64_t candidates(std::int64_t shot) {
    return int_of("SELECT COUNT(*) FROM shot_image WHERE shot_id = ?1 AND deleted_at IS NULL", shot);
  }
  // A file under the data folder, for candidates whose file must exist.
  std::string put_file(const std::string& rel, const std::string& bytes = std::string(2048, 'p')) {
    write_bytes(app().data_dir() / rel, bytes);
    return rel;
  }
  TempDir src_;
};

// Starts from a shot whose current image has no row in shot_image. Recording must not lose that
// picture: it is turned into a candidate at the moment another path takes its place, and not
// before.
TEST_F(CandidatesTest, RecordReusesAPathAndBackfillsTheOldCurrentImage) {
  auto shot = add_shot(0);
  exec("UPDATE storyboard_shot SET image_path = ' storyboard_images/old.png ', image_prompt = '雨巷', seed = '7', "
       "status = 'done' WHERE id = ?1", shot);

  // Not current: only shot_image changes.
  auto a = record_shot_image(state().db, shot, "storyboard_images/a.png", "ai", "提示A", "11", 3, false);
  ASSERT_TRUE(a);
  // The path is still stored with its spaces, so a record that is not made current does not even
  // tidy the shot.
  EXPECT_EQ(column("image_path", shot), " storyboard_images/old.png ");
  EXPECT_EQ(candidates(shot), 1);

  // The same path again: the row is reused and keeps its source and prompt.
  auto again = record_shot_image(state().db, shot, "storyboard_images/a.png", "import", "", std::nullopt,
                                 std::nullopt, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *a);
  EXPECT_EQ(text_of("SELECT source || '|' || prompt_snapshot FROM shot_image WHERE id = ?1", *a), "ai|提示A");
  // Made current: the old image became a candidate first (trimmed path,
  // the shot's prompt and seed), and the shot now points to the new path.
  EXPECT_EQ(text_of("SELECT source || '|' || prompt_snapshot || '|' || seed FROM shot_image WHERE path = "
                    "'storyboard_images/old.png'"),
            "ai|雨巷|7");
  EXPECT_EQ(column("image_path", shot), "storyboard_images/a.png");
  EXPECT_EQ(column("status", shot), "done");
  // The seed comes from the call that made the image current, which gave none. It is neither the
  // old image's 7 nor the 11 of the first record.
  EXPECT_EQ(column("seed", shot), "<null>");
  // a.png counts once although it was recorded twice, and old.png is the second.
  EXPECT_EQ(candidates(shot), 2);

  auto gone = record_shot_image(state().db, 9999, "storyboard_images/a.png", "ai", "", std::nullopt, std::nullopt,
                                true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "未找到: 分镜 '9999' 不存在");
}

// The stamp is fixed so that both imports want the same name. The number goes between the stamp
// and _import, and the second import becomes the current image while the first stays a candidate.
TEST_F(CandidatesTest, ImportTwiceInOneSecondTakesNumberedNames) {
  auto shot = add_shot(0);
  write_bytes(src_.file("pic.png"), make_picture(Pic::Png, 80, 60));
  auto first = import_candidate_image(services(), shot, src_.file("pic.png"), "20250101120000");
  auto second = import_candidate_image(services(), shot, src_.file("pic.png"), "20250101120000");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(second) << second.error().display();
  const std::string folder = fmt::format("storyboard_images/{}/{}/", work_, chapter_);
  EXPECT_EQ(first->path, folder + fmt::format("shot_{}_20250101120000_import.png", shot));
  EXPECT_EQ(second->path, folder + fmt::format("shot_{}_20250101120000_2_import.png", shot));
  EXPECT_EQ(second->source, "import");
  EXPECT_EQ(second->prompt_snapshot, "");
  EXPECT_EQ(column("image_path", shot), second->path);
  EXPECT_EQ(column("status", shot), "done");
  EXPECT_EQ(candidates(shot), 2);
  EXPECT_EQ(read_file_bytes(src_.file("pic.png")), read_file_bytes((app().data_dir() / first->path).string()));
}

// The contents decide the type, not the name: JPEG bytes in photo.png are stored as .jpg. A file
// that is no picture and a shot that does not exist are both refused.
TEST_F(CandidatesTest, ImportStoresTheContentsExtensionAndRefusesBadFiles) {
  auto shot = add_shot(0);
  write_bytes(src_.file("photo.png"), make_picture(Pic::Jpeg, 40, 40));
  auto jpeg = import_candidate_image(services(), shot, src_.file("photo.png"), "1");
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(jpeg->path.ends_with(fmt::format("shot_{}_1_import.jpg", shot))) << jpeg->path;

  write_bytes(src_.file("text.png"), std::string(4096, 't'));
  auto bad = import_candidate_image(services(), shot, src_.file("text.png"), "2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "文件内容不是有效的 png / jpg / webp 图片");
  auto missing = import_candidate_image(services(), 777, src_.file("photo.png"), "3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "分镜 '777' 不存在");
  // The refused imports left no row behind; the one candidate is the JPEG.
  EXPECT_EQ(candidates(shot), 1);
}

// Listing may write: a current image without a row gets one, with the shot's prompt and the source
// "ai". The second call finds that row and adds nothing.
TEST_F(CandidatesTest, ListBackfillsTheCurrentImageOnce) {
  auto shot = add_shot(0);
  exec("UPDATE storyboard_shot SET image_path = 'storyboard_images/x.png', image_prompt = '灯笼', status = 'done' "
       "WHERE id = ?1", shot);
  auto listed = list_shot_image_candidates(state().db, shot);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].source, "ai");
  EXPECT_EQ((*listed)[0].prompt_snapshot, "灯笼");
  EXPECT_EQ(list_shot_image_candidates(state().db, shot)->size(), 1u);
  EXPECT_EQ(list_shot_image_candidates(state().db, 4242).error().text(), "分镜 '4242' 不存在");
}

// Choosing a candidate needs a live row, the right shot and a usable file. The refusals run first
// and must leave the shot without an image, so the success at the end starts from a clean state.
TEST_F(CandidatesTest, SetCurrentChecksOwnerAndFile) {
  auto shot = add_shot(0), other = add_shot(1);
  auto on_disk = put_file("storyboard_images/1/keep.png");
  auto a = *record_shot_image(state().db, shot, on_disk, "ai", "", "5", std::nullopt, false);
  auto lost = *record_shot_image(state().db, shot, "storyboard_images/1/lost.png", "ai", "", std::nullopt,
                                 std::nullopt, false);
  // This path begins with the picture folder but climbs out of it, so it gets the same answer as a
  // missing file.
  auto dotdot = *record_shot_image(state().db, shot, "storyboard_images/../app.db", "ai", "", std::nullopt,
                                   std::nullopt, false);
  // Uses the same file as `a` under another shot, which shows that the row's owner is compared and
  // not the path.
  auto foreign = *record_shot_image(state().db, other, on_disk, "ai", "", std::nullopt, std::nullopt, false);

  auto msg = [&](std::int64_t image) {
    auto r = set_current_shot_image_candidate(services(), shot, image);
    return r ? std::string("<ok>") : r.error().text();
  };
  EXPECT_EQ(msg(foreign), "该候选图不属于此分镜");
  EXPECT_EQ(msg(lost), "候选图文件已不存在或路径无效，无法设为当前图");
  EXPECT_EQ(msg(dotdot), "候选图文件已不存在或路径无效，无法设为当前图");
  EXPECT_EQ(msg(31337), "候选图 '31337' 不存在或已删除");
  EXPECT_EQ(column("image_path", shot), "<null>");
  auto done = set_current_shot_image_candidate(services(), shot, a);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->image_path, on_disk);
  // The seed moves from the candidate to the shot together with the path, so the two describe the
  // same picture.
  EXPECT_EQ(done->seed, "5");
  EXPECT_EQ(done->status, "done");
}

// Candidates are recorded in the order a, b, c, d, with seeds 1 to 4 to tell them apart, and d is
// current. Deleting d tries the newest first: c has no file, so b with seed 2 takes over.
TEST_F(CandidatesTest, DeletingTheCurrentFallsBackToTheNewestUsableCandidate) {
  auto shot = add_shot(0);
  auto oldest = put_file("storyboard_images/1/a.png");
  auto middle = put_file("storyboard_images/1/b.png");
  // No file is written for this one; its row is the newest left once d is deleted.
  auto newest_gone = "storyboard_images/1/c.png";
  auto current = put_file("storyboard_images/1/d.png");
  record_shot_image(state().db, shot, oldest, "ai", "", "1", std::nullopt, false).value();
  auto b = record_shot_image(state().db, shot, middle, "ai", "", "2", std::nullopt, false).value();
  record_shot_image(state().db, shot, newest_gone, "ai", "", "3", std::nullopt, false).value();
  auto d = record_shot_image(state().db, shot, current, "ai", "", "4", std::nullopt, true).value();

  auto after = delete_shot_image_candidate(services(), d);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->image_path, middle);  // c's file is gone
  EXPECT_EQ(after->seed, "2");
  EXPECT_TRUE(fs::exists(app().data_dir() / current));  // files stay
  // A deleted candidate can't be deleted again; it is reported just like an id that never existed.
  EXPECT_EQ(delete_shot_image_candidate(services(), d).error().text(),
            fmt::format("候选图 '{}' 不存在或已删除", d));

  // Deleting one that is not current leaves the shot alone.
  auto kept = delete_shot_image_candidate(services(), int_of("SELECT id FROM shot_image WHERE path = ?1", oldest));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->image_path, middle);
  EXPECT_EQ(kept->seed, "2");

  // The last usable one gone: no image, pending.
  auto none = delete_shot_image_candidate(services(), b);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->image_path, std::nullopt);
  EXPECT_EQ(none->seed, std::nullopt);
  EXPECT_EQ(none->status, "pending");
}

// The answer is an error because there is no shot to return, yet the candidate is gone all the
// same. A caller must not take this error to mean that nothing changed.
TEST_F(CandidatesTest, DeletingACandidateOfADeletedShotStillDeletesIt) {
  auto shot = add_shot(0);
  auto id = record_shot_image(state().db, shot, "storyboard_images/z.png", "ai", "", std::nullopt, std::nullopt,
                              true).value();
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", shot);
  auto r = delete_shot_image_candidate(services(), id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), fmt::format("分镜 '{}' 不存在", shot));
  EXPECT_EQ(candidates(shot), 0);
}

}  // namespace
}  // namespace scrivane::test
