// A chapter drawn shot after shot: which shots, the progress events, failing
// shots and a stop in the middle.
#include <gtest/gtest.h>

#include "services/storyboard/image_support.h"

namespace scrivane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tessel::test::png_like;

// Runs whole chapters and compares three records of the same batch: the returned outcome, the
// progress events caught by the sink, and the rows left in the database.
class ChapterImages : public ImageJobTest {
 protected:
  std::string args(bool overwrite = false) {
    return fmt::format(R"({{"chapterId":{},"overwrite":{}}})", chapter_, overwrite);
  }
  // Parsing the payload again gives plain json, which compares without regard to key order. The
  // order of the keys is checked once on the raw payload instead.
  std::vector<json> progress() {
    std::vector<json> out;
    for (const auto& e : sink_.events())
      if (e.name == "storyboard://image-progress") out.push_back(json::parse(e.payload.dump()));
    return out;
  }
  // Sets the shot's picture and adds the candidate row that tells where it came from. The batch
  // reads that source to decide whether a picture is the user's own and must be kept.
  void current(std::int64_t shot, const std::string& path, const std::string& source) {
    exec("UPDATE storyboard_shot SET image_path = ?2, status = 'done' WHERE id = ?1", shot, path);
    insert("INSERT INTO shot_image (shot_id, path, source) VALUES (?1, ?2, ?3)", shot, path, source);
  }
};

TEST_F(ChapterImages, NothingDrawableIsAnError) {
  openai_service(png_like(2048));
  const auto a = drawable(0), b = drawable(1);
  // These two shots do have prompts, so it is their visual kind alone that rules them out.
  exec("UPDATE storyboard_shot SET visual_kind = '实拍' WHERE id IN (?1, ?2)", a, b);
  add_shot(2);  // no image prompt
  EXPECT_EQ(err("generate_chapter_images", args())["message"],
            "参数无效: 本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）");
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(ChapterImages, SkipsFootageAndTheUsersOwnPictures) {
  openai_service(png_like(2048));
  const auto drawn = drawable(0);
  const auto imported = drawable(1);
  current(imported, "storyboard_images/1/1/own.png", "import");
  const auto screen = drawable(2);
  // The blanks test trimming: this must still count as 录屏 and not be drawn.
  exec("UPDATE storyboard_shot SET visual_kind = ' 录屏 ' WHERE id = ?1", screen);
  const auto unprompted = add_shot(3);  // no image prompt: not drawn, named apart from the skipped
  const auto footage_like = drawable(4);
  // The kind is compared as a whole. 实拍镜头 merely begins with 实拍, so this shot is drawn.
  exec("UPDATE storyboard_shot SET visual_kind = '实拍镜头' WHERE id = ?1", footage_like);
  const auto old_ai = drawable(5);  // a picture without candidate row counts as the AI's
  exec("UPDATE storyboard_shot SET image_path = 'storyboard_images/1/1/old.png', status = 'done' WHERE id = ?1",
       old_ai);

  const auto outcome = ok("generate_chapter_images", args());
  // The footage shot appears in neither list; of the shots left out, the imported and the
  // unprompted one are named.
  EXPECT_EQ(outcome["skipped_shot_ids"], json({imported}));
  EXPECT_EQ(outcome["unprompted_shot_ids"], json({unprompted}));
  // The outcome returns all six shots in storyboard order, drawn or not, so the indexes below are
  // storyboard positions.
  ASSERT_EQ(outcome["shots"].size(), 6u);
  EXPECT_EQ(outcome["shots"][1]["image_path"], "storyboard_images/1/1/own.png");
  EXPECT_NE(outcome["shots"][5]["image_path"], "storyboard_images/1/1/old.png");
  const auto events = progress();
  ASSERT_EQ(events.size(), 6u);
  const std::int64_t order[] = {drawn, footage_like, old_ai};
  // Each drawn shot sends a start and a done event, so i / 2 is the shot and an odd i is its done.
  // Event 3 is the done of footage_like, with index 2. The total counts the drawn shots, not the
  // whole chapter.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events[i]["shotId"], order[i / 2]);
    EXPECT_EQ(events[i]["index"], i / 2 + 1);
    EXPECT_EQ(events[i]["total"], 3);
    EXPECT_EQ(events[i]["phase"], i % 2 ? "done" : "start");
    EXPECT_EQ(events[i]["ok"], true);
    EXPECT_EQ(events[i]["error"], "");
  }
  EXPECT_EQ(sink_.events().front().payload.dump(),
            nlohmann::ordered_json({{"shotId", drawn}, {"index", 1}, {"total", 3}, {"phase", "start"}, {"ok", true}, {"error", ""}}).dump());

  // Overwriting draws the imported shot too.
  sink_.clear();
  const auto again = ok("generate_chapter_images", args(true));
  EXPECT_EQ(again["skipped_shot_ids"], json::array());
  EXPECT_EQ(again["unprompted_shot_ids"], json({unprompted}));
  // Four shots are drawn now that the imported one is included, with two events each.
  EXPECT_EQ(progress().size(), 8u);
  EXPECT_NE(again["shots"][1]["image_path"], "storyboard_images/1/1/own.png");
}

TEST_F(ChapterImages, AFailedShotDoesNotStopTheBatch) {
  // The replies are used up in the order they are scripted: the first shot gets the error and the
  // second the picture.
  ai_.script("POST", kImagesRoute, FakeReply::error(400, "提示词违规"));
  ai_.script("POST", kImagesRoute, openai_reply(png_like(2048)));
  image_provider(ai_.url("/v1"));
  const auto first = drawable(0), second = drawable(1);
  const auto outcome = ok("generate_chapter_images", args());
  const auto events = progress();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1]["ok"], false);
  // The event carries the same text that is stored on the shot's task, so the page and the
  // database agree on the reason.
  EXPECT_EQ(events[1]["error"], text_of("SELECT error FROM media_task WHERE shot_id = ?1", first));
  EXPECT_FALSE(events[1]["error"].get<std::string>().empty());
  EXPECT_EQ(events[3]["ok"], true);
  EXPECT_EQ(outcome["shots"][0]["status"], "failed");
  EXPECT_EQ(outcome["shots"][1]["status"], "done");
  EXPECT_EQ(column("status", second), "done");
}

TEST_F(ChapterImages, StopAfterTheFirstShotEndsNormally) {
  // The second request trips the batch and is slow to answer.
  ai_.script("POST", kImagesRoute, [this](const FakeRequest&) {
    // The request being answered is already in the list, so the second shot's request is the one
    // that trips the stop. Its delay leaves time for the stop to arrive before the picture does.
    if (ai_.requests(kImagesRoute).size() >= 2) {
      invoke("cancel_chapter_images", fmt::format(R"({{"chapterId":{}}})", chapter_));
      return openai_reply(png_like(2048)).with_head_delay(2s);
    }
    return openai_reply(png_like(2048));
  });
  image_provider(ai_.url("/v1"));
  const auto a = drawable(0), b = drawable(1), c = drawable(2);
  // A cancel sent before the batch started does not stop it.
  ok("cancel_chapter_images", fmt::format(R"({{"chapterId":{}}})", chapter_));
  const auto outcome = ok("generate_chapter_images", args());
  EXPECT_EQ(outcome["shots"][0]["status"], "done");
  // An interrupted shot goes back to pending instead of failed, so it can be drawn later like one
  // that was never tried.
  EXPECT_EQ(outcome["shots"][1]["status"], "pending");
  EXPECT_EQ(outcome["shots"][2]["status"], "pending");
  std::vector<std::string> seen;
  for (const auto& e : progress()) seen.push_back(fmt::format("{}:{}", e["shotId"].get<std::int64_t>(), e["phase"].get<std::string>()));
  // The interrupted shot has a start but no done event, so a listener cannot count on the two
  // coming in pairs.
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("{}:start", a), fmt::format("{}:done", a),
                                             fmt::format("{}:start", b)}));
  EXPECT_EQ(text_of("SELECT status FROM media_task WHERE shot_id = ?1", b), "cancelled");
  // A task row is made when a shot's turn comes, so the third shot has none, not even a cancelled
  // one.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM media_task WHERE shot_id = {}", c)), 0);
}

}  // namespace
}  // namespace scrivane::test
