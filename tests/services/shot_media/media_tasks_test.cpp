// Media task rows, the shared queries over tasks and imaged shots, and the
// progress event.
#include <gtest/gtest.h>

#include "services/shot_media/film_source.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/storyboard_support.h"
#include "shared/record_json.h"

namespace scrivane::test {
namespace {

using namespace scrivane::shots;
using namespace scrivane::shot_media;

// Lookups and ready-made rows for the tests of media_task. Tests that need a certain history put
// rows straight into the table, so a case can hold states such as a done task with a blank path
// without going through the update functions.
class MediaTasks : public StoryboardTest {
 protected:
  MediaTask task(std::int64_t id) {
    // There are two layers to unwrap: the query may fail, and a query that worked may find no row.
    // Either one records a failure naming the id, and the empty MediaTask lets the test go on
    // instead of dereferencing nothing.
    auto t = get_media_task(db(), id);
    EXPECT_TRUE(t && *t) << id;
    return t && *t ? **t : MediaTask{};
  }
  // A finished task straight in the table.
  std::int64_t done(std::int64_t shot, const std::string& kind, std::optional<std::int64_t> provider,
                    const std::string& result) {
    return insert("INSERT INTO media_task (shot_id, kind, provider_id, status, result_path) VALUES (?1, ?2, ?3, "
                  "'done', ?4)",
                  shot, kind, provider, result);
  }
};

// One row is driven through running, failed, done, failed and cancelled. Each update finds its row
// by id alone, so a late answer can still overwrite a failure, and each is read back to show which
// columns it clears and which it keeps.
TEST_F(MediaTasks, LifecycleUpdatesByIdWhateverTheStatus) {
  const auto shot = add_shot(0);
  const auto id = insert_media_task(db(), shot, "image", std::nullopt).value();
  auto json = record_json::write(task(id));
  EXPECT_EQ(json["status"], "pending");
  // A task without a provider keeps the key and writes null; the key is not left out.
  EXPECT_TRUE(json["provider_id"].is_null());
  // The ten keys in row order.
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "shot_id", "kind", "provider_id", "external_task_id", "status",
                                             "result_path", "error", "created_at", "updated_at"}));

  EXPECT_TRUE(mark_media_task_running(db(), id, "ext-1").value());
  EXPECT_EQ(task(id).external_task_id, "ext-1");
  EXPECT_EQ(task(id).status, "running");

  EXPECT_TRUE(fail_media_task(db(), id, "超时了").value());
  EXPECT_EQ(task(id).error, "超时了");
  EXPECT_TRUE(finish_media_task(db(), id, "storyboard_videos/1/1/a.mp4").value());  // failed → done
  EXPECT_EQ(task(id).status, "done");
  // Finishing clears the error of the earlier failure, so a done row does not carry a stale
  // message.
  EXPECT_FALSE(task(id).error);
  EXPECT_TRUE(fail_media_task(db(), id, "又坏了").value());  // keeps the result
  EXPECT_EQ(task(id).result_path, "storyboard_videos/1/1/a.mp4");
  // Cancelling replaces the previous error with its own fixed text but leaves result_path alone,
  // so a file from an earlier finish stays reachable.
  EXPECT_TRUE(update_media_task_cancelled(db(), id).value());
  EXPECT_EQ(task(id).status, "cancelled");
  EXPECT_EQ(task(id).error, "已取消");
  EXPECT_EQ(task(id).result_path, "storyboard_videos/1/1/a.mp4");

  const auto with_provider = insert_media_task(db(), shot, "video", 7).value();
  EXPECT_EQ(task(with_provider).provider_id, 7);

  // An id without a row is no error: the updates succeed with false and the lookup succeeds with
  // an empty optional, so callers must look at the value as well.
  EXPECT_FALSE(finish_media_task(db(), 999, "x").value());
  EXPECT_FALSE(fail_media_task(db(), 999, "x").value());
  EXPECT_FALSE(update_media_task_cancelled(db(), 999).value());
  EXPECT_FALSE(get_media_task(db(), 999).value());
}

// Five tasks go in and three come back: one belongs to a deleted shot and one to a shot of another
// chapter. The order is by falling id across shots, t5, t2, t1, not grouped by shot, although t5
// and t1 share shot a.
TEST_F(MediaTasks, ChapterListLeavesOutDeletedShotsNewestFirst) {
  const auto a = add_shot(0), b = add_shot(1), gone = add_shot(2);
  const auto other_chapter = add_chapter(work_, "次章", 1);
  const auto elsewhere = add_shot(0, "ai", other_chapter);
  const auto t1 = insert_media_task(db(), a, "video", 1).value();
  const auto t2 = insert_media_task(db(), b, "tts", 1).value();
  insert_media_task(db(), gone, "image", 1).value();
  insert_media_task(db(), elsewhere, "image", 1).value();
  const auto t5 = insert_media_task(db(), a, "image", std::nullopt).value();
  // The shot is marked deleted after its task was made and the task row itself is untouched, so
  // the query has to check the shot to leave the task out.
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", gone);
  std::vector<std::int64_t> ids;
  const auto tasks = query_chapter_media_tasks(db(), chapter_).value();
  for (const auto& t : tasks) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{t5, t2, t1}));
}

// The history of one shot grows step by step, and after each step both queries are asked again.
// They must agree on which row is the newest done one, or a path and its origin could come from
// different tasks.
TEST_F(MediaTasks, NewestDoneTaskDecides) {
  const auto shot = add_shot(0);
  EXPECT_FALSE(latest_done_media_task(db(), shot, "video"));
  EXPECT_FALSE(latest_done_is_user_media(db(), shot, "video").value());

  // A null provider_id is what marks media as the user's own; the same kind of row with provider 3
  // below counts as generated.
  done(shot, "video", std::nullopt, "storyboard_videos/1/1/own.mp4");
  EXPECT_EQ(latest_done_media_task(db(), shot, "video"), "storyboard_videos/1/1/own.mp4");
  EXPECT_TRUE(latest_done_is_user_media(db(), shot, "video").value());
  EXPECT_FALSE(latest_done_media_task(db(), shot, "tts"));  // another kind

  // A newer provider video hides the imported one; a failure after it does not.
  done(shot, "video", 3, "storyboard_videos/1/1/ai.mp4");
  insert("INSERT INTO media_task (shot_id, kind, status) VALUES (?1, 'video', 'failed')", shot);
  EXPECT_EQ(latest_done_media_task(db(), shot, "video"), "storyboard_videos/1/1/ai.mp4");
  EXPECT_FALSE(latest_done_is_user_media(db(), shot, "video").value());

  // The newest done task without a usable file: none, older ones not consulted.
  done(shot, "video", std::nullopt, "  ");
  EXPECT_FALSE(latest_done_media_task(db(), shot, "video"));
  EXPECT_FALSE(latest_done_is_user_media(db(), shot, "video").value());
}

// Being imaged takes both the exact status 'done' and a path that is not blank. Of the five rows
// the first alone passes: 'Done' fails on its capital letter, and two spaces count as no path.
TEST_F(MediaTasks, ImagedShotsAndFailedImageJobs) {
  struct Case {
    const char* status;
    const char* path;  // nullptr: NULL
    bool imaged;
  } cases[] = {{"done", "storyboard_images/1/1/a.png", true},
               {"done", "  ", false},
               {"done", nullptr, false},
               {"Done", "storyboard_images/1/1/b.png", false},
               {"pending", "storyboard_images/1/1/c.png", false}};
  std::vector<std::int64_t> expected;
  for (int i = 0; i < 5; ++i) {
    const auto id = add_shot(i);
    // A std::string cannot be built from nullptr, so the NULL case has its own statement, which
    // leaves image_path as add_shot made it.
    if (cases[i].path)
      exec("UPDATE storyboard_shot SET status = ?2, image_path = ?3 WHERE id = ?1", id, cases[i].status,
           std::string(cases[i].path));
    else
      exec("UPDATE storyboard_shot SET status = ?2 WHERE id = ?1", id, cases[i].status);
    if (cases[i].imaged) expected.push_back(id);
  }
  const auto shots = query_chapter_shots(db(), chapter_).value();
  EXPECT_EQ(imaged_shot_ids(shots), expected);

  // The folder is created but a.png is not, and its path is still returned: this step resolves
  // paths and does not ask for the file.
  std::filesystem::create_directories(data_dir() / "storyboard_images/1/1");
  const auto paths = imaged_shot_paths(data_dir(), shots).value();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], data_dir() / "storyboard_images/1/1/a.png");
  // A path that climbs out of the data folder fails the whole call; the shot is not quietly
  // skipped.
  exec("UPDATE storyboard_shot SET image_path = '../outside.png' WHERE id = ?1", expected[0]);
  EXPECT_FALSE(imaged_shot_paths(data_dir(), query_chapter_shots(db(), chapter_).value()));

  // A failed image job leaves a shot with an image as it was.
  const auto with_image = shots[3].id, without = shots[2].id;
  fail_shot_media(db(), with_image);
  fail_shot_media(db(), without);
  fail_shot_media(db(), 999);
  EXPECT_EQ(column("status", with_image), "Done");
  EXPECT_EQ(column("status", without), "failed");
}

// The picture that stands for a shot without a clip: the draft takes any,
// the film a material-library picture only.
TEST_F(MediaTasks, StillImageByRule) {
  // The two expected answers belong to the same stored path, one for each rule.
  struct Case {
    std::optional<std::string> image;
    std::optional<std::string> any, material;
  };
  // The first path is trimmed for the draft and refused for the film because it lies outside
  // materials/. The material picture passes both rules, and a blank path behaves like NULL.
  const Case cases[] = {
      {" storyboard_images/1/1/a.png ", "storyboard_images/1/1/a.png", std::nullopt},
      {"materials/b.jpg", "materials/b.jpg", "materials/b.jpg"},
      {"  ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case adds a shot at order 0 and reads it back by id, so the equal positions do not
    // matter.
    const auto id = add_shot(0);
    exec("UPDATE storyboard_shot SET image_path = ?2 WHERE id = ?1", id, c.image);
    const auto shot = get_storyboard_shot(db(), id).value().value();
    const std::string label = c.image.value_or("(none)");
    EXPECT_EQ(shot_still_image(db(), shot, ShotImageRule::AnyImage), c.any) << label;
    EXPECT_EQ(shot_still_image(db(), shot, ShotImageRule::MaterialOnly), c.material) << label;
  }
}

TEST_F(MediaTasks, ProgressPayload) {
  emit_media_progress(sink_, 4, 9, "image", "submit");
  emit_media_progress(sink_, 4, 9, "image", "done", "storyboard_images/1/1/x.png");
  const auto events = sink_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "media://task-progress");
  // Comparing the dumped text fixes the key order as well, and shows that a result path and error
  // not passed in are sent as empty strings, not as null or missing keys.
  EXPECT_EQ(events[0].payload.dump(),
            R"({"taskId":4,"shotId":9,"kind":"image","phase":"submit","resultPath":"","error":""})");
  EXPECT_EQ(events[1].payload["resultPath"], "storyboard_images/1/1/x.png");
}

}  // namespace
}  // namespace scrivane::test
