// Hand editing of shots through the commands: positions and numbers of new
// shots, the text source rule, what an update keeps and clears, reordering,
// deleting and clearing.
#include <gtest/gtest.h>

#include "services/storyboard/shots/editing.h"
#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {

using ShotEditing = StoryboardTest;

// The extra text goes in straight after the chapter id, so it must be empty or start with a comma.
// Doubled braces are fmt's escape for single ones; braces inside extra need no doubling, as it is
// an argument and not part of the format.
std::string input(std::int64_t work, std::int64_t chapter, const std::string& extra = "") {
  return fmt::format(R"({{"input":{{"project_id":{},"chapter_id":{}{}}}}})", work, chapter, extra);
}

TEST_F(ShotEditing, CreatePositionsNumbersAndSources) {
  // In an empty chapter positions start at 0 and shot numbers at 1, and a shot made by hand
  // without a source counts as user.
  const auto first = ok("create_storyboard_shot", input(work_, chapter_)).get<std::int64_t>();
  EXPECT_EQ(column("order_index", first), "0");
  EXPECT_EQ(column("shot_no", first), "1");
  EXPECT_EQ(column("source", first), "user");

  // Live positions 0, 1 and 5 (a deleted shot at 9 does not count).
  exec("UPDATE storyboard_shot SET order_index = 1 WHERE id = ?1", first);
  add_shot(0);
  add_shot(5);
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", add_shot(9));
  // The new shot goes one past the highest live position, 5 + 1 = 6, and gets number 7. Counting
  // the live shots would have given 3 and collided with later positions. The source is trimmed
  // before it is checked and stored.
  const auto next = ok("create_storyboard_shot", input(work_, chapter_, R"(,"source":" import ")")).get<std::int64_t>();
  EXPECT_EQ(column("order_index", next), "6");
  EXPECT_EQ(column("shot_no", next), "7");
  EXPECT_EQ(column("source", next), "import");

  // A position that is given is used, and the number follows it: 7 gives 8. A blank source is
  // treated like a missing one.
  const auto placed = ok("create_storyboard_shot", input(work_, chapter_, R"(,"order_index":7,"source":"  ")"))
                          .get<std::int64_t>();
  EXPECT_EQ(column("shot_no", placed), "8");
  EXPECT_EQ(column("source", placed), "user");

  // The comparison is case-sensitive: AI is refused although ai is valid.
  EXPECT_EQ(err("create_storyboard_shot", input(work_, chapter_, R"(,"source":"AI")"))["message"],
            "参数无效: 分镜来源「AI」无效，只能是 ai / user / import");
  // The work and chapter are checked before the source.
  const auto other = add_project("别人的书");
  EXPECT_EQ(err("create_storyboard_shot", input(other, chapter_, R"(,"source":"AI")"))["code"], "INVALID_INPUT");
  EXPECT_EQ(err("create_storyboard_shot", input(999, chapter_))["message"], "未找到: 作品 '999' 不存在");
  // A missing field fails while the arguments are read, before any rule on shots applies, so the
  // error is a plain string and has neither code nor message.
  EXPECT_TRUE(err("create_storyboard_shot", R"({"input":{"project_id":1}})").get<std::string>().starts_with(
      "invalid args `input` for command `create_storyboard_shot`: missing field `chapter_id`"));
}

TEST_F(ShotEditing, UpdateKeepsOverlaysAndClearsTheRest) {
  const auto shot = add_shot(0);
  // The input gives just a dialogue, which shows the two kinds of field side by side: scene is
  // written even when it is absent, emotion only when it is given.
  ok("update_storyboard_shot", fmt::format(R"({{"id":{},"input":{{"project_id":{},"chapter_id":{},"dialogue":"走"}}}})",
                                           shot, work_, chapter_));
  EXPECT_EQ(column("scene", shot), "");      // always written
  EXPECT_EQ(column("emotion", shot), "平静");  // absent keeps
  EXPECT_EQ(column("dialogue", shot), "走");
  EXPECT_EQ(column("source", shot), "ai");

  ok("update_storyboard_shot", fmt::format(R"({{"id":{},"input":{{"project_id":{},"chapter_id":{},"emotion":"",)"
                                           R"("shot_no":4,"order_index":9,"source":"user"}}}})",
                                           shot, work_, chapter_));
  EXPECT_EQ(column("emotion", shot), "");  // empty clears
  EXPECT_EQ(column("shot_no", shot), "4");
  EXPECT_EQ(column("order_index", shot), "0");  // never moved by an update
  EXPECT_EQ(column("source", shot), "user");
}

// The partial update starts from every stored field by name: a field the
// copy missed would be cleared by the update, which writes most texts always.
TEST_F(ShotEditing, APatchKeepsEveryStoredFieldItIsNotGiven) {
  // The legacy source is chosen on purpose: a patch that passed it on as a requested source would
  // be refused.
  const auto shot = add_shot(0, "legacy");
  // Nearly every column gets a value of its own, so a field that is missed or swapped in the copy
  // shows up in the comparison.
  exec("UPDATE storyboard_shot SET scene = 's', shot_type = 't', visual_kind = 'v', characters = '[\"阿青\"]', "
       "action = 'a', dialogue = 'd', narration = 'n', emotion = 'e', camera = 'c', angle = 'g', composition = 'o', "
       "lens = 'l', lighting = 'i', speaker = 'k', image_prompt = 'p', negative_prompt = 'q', notes = 'x', "
       "video_prompt = 'y', shot_no = 3, point_id = 7 WHERE id = ?1",
       shot);
  // Packs the row into one JSON text, so a single comparison covers it. The expected text further
  // down depends on this order of columns.
  const std::string all =
      "SELECT json_array(scene, shot_type, visual_kind, characters, action, dialogue, narration, emotion, camera, "
      "angle, composition, lens, lighting, speaker, image_prompt, negative_prompt, notes, video_prompt, shot_no, "
      "point_id, source, order_index) FROM storyboard_shot WHERE id = ?1";
  const std::string before = text_of(all, shot);
  // An overlay that changes nothing isolates the copying: a difference afterwards can come only
  // from loading the shot and writing it back.
  const auto untouched = [](shots::StoryboardShotInput&) -> Result<void> { return {}; };
  ASSERT_EQ(storyboard::patch_storyboard_shot(state().db, shot, chapter_, untouched), Result<bool>(true));
  EXPECT_EQ(text_of(all, shot), before);  // the legacy source is kept, not asked to change

  const auto narration = [](shots::StoryboardShotInput& in) -> Result<void> {
    in.narration = "新";
    return {};
  };
  ASSERT_EQ(storyboard::patch_storyboard_shot(state().db, shot, chapter_, narration), Result<bool>(true));
  // Compared with the row before, 新 in place of n is the one difference. The characters column is
  // stored as text, which is why its JSON appears escaped inside the array.
  EXPECT_EQ(text_of(all, shot), R"(["s","t","v","[\"阿青\"]","a","d","新","e","c","g","o","l","i","k","p","q","x","y",3,7,"legacy",0])");

  // Another chapter's shot is not this chapter's; a refused overlay writes nothing.
  const auto other = add_chapter(work_, "别章", 1);
  const std::string now = text_of(all, shot);
  // A shot outside the given chapter is reported as false and not as an error, so callers have to
  // look at the value as well as at the success.
  EXPECT_EQ(storyboard::patch_storyboard_shot(state().db, shot, other, narration), Result<bool>(false));
  // The overlay changes its input first and fails afterwards. The error must come through
  // unchanged, and the half-made edit must not reach the row.
  const auto refused = [](shots::StoryboardShotInput& in) -> Result<void> {
    in.scene = "半";
    return fail(AppError::custom("scene: 不收"));
  };
  EXPECT_EQ(error_text(storyboard::patch_storyboard_shot(state().db, shot, chapter_, refused)), "scene: 不收");
  EXPECT_EQ(text_of(all, shot), now);
}

TEST_F(ShotEditing, LegacyShotsAndMissingShots) {
  const auto legacy = add_shot(0, "legacy");
  // Always sends a new scene and no source unless extra adds one. Like the input helper, it needs
  // extra to start with a comma.
  const auto update = [&](std::int64_t id, const std::string& extra) {
    return invoke("update_storyboard_shot",
                  fmt::format(R"({{"id":{},"input":{{"project_id":{},"chapter_id":{},"scene":"新"{}}}}})", id, work_,
                              chapter_, extra));
  };
  // Leaving out the source is the way to edit a legacy shot: the text changes and the mark stays.
  EXPECT_TRUE(update(legacy, "").ok);
  EXPECT_EQ(column("source", legacy), "legacy");
  EXPECT_EQ(column("scene", legacy), "新");

  auto refused = update(legacy, R"(,"action":"再改","source":" user ")");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["message"],
            "参数无效: 这是升级前的镜头，来源标记为 legacy（只读，分不清是 AI 还是手写），不能改成「user」；修改文字时不要传 source");
  EXPECT_EQ(column("scene", legacy), "新");
  // Even the value the shot already has is refused, because legacy is not among the sources a
  // caller may send.
  EXPECT_EQ(update(legacy, R"(,"source":"legacy")").value["message"],
            "参数无效: 分镜来源「legacy」无效，只能是 ai / user / import");

  // Deleting twice is an error and not a silent success: the second call no longer finds the shot.
  ok("delete_storyboard_shot", fmt::format(R"({{"id":{}}})", legacy));
  EXPECT_EQ(err("delete_storyboard_shot", fmt::format(R"({{"id":{}}})", legacy))["message"],
            fmt::format("未找到: 分镜 '{}' 不存在", legacy));
  // A bad source is reported before the missing shot; a good one after.
  EXPECT_EQ(update(legacy, R"(,"source":"bot")").value["code"], "INVALID_INPUT");
  EXPECT_EQ(update(legacy, R"(,"source":"user")").value["code"], "NOT_FOUND");
}

TEST_F(ShotEditing, ReorderRefusesIdsItCannotApplyAndClearCounts) {
  const auto a = add_shot(0), b = add_shot(1), c = add_shot(2);
  const auto other_chapter = add_chapter(work_, "别章", 1);
  const auto foreign = add_shot(0, "ai", other_chapter);
  // Made in this chapter and then marked as deleted, so the row still exists but must be refused
  // in an order just like an unknown id.
  const auto gone = add_shot(3);
  exec("UPDATE storyboard_shot SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?1", gone);
  // Ids that are not this chapter's live shots, or repeated, are named and
  // change nothing: an answer of success means the order was applied.
  const struct {
    // The ids are the JSON array as sent, and the message is the full text expected for it. The
    // repeated list c, a, c, b, a names c and a once each. A foreign id and one that does not
    // exist share one message, while the valid ids beside them are not named.
    std::string ids, message;
  } refused[] = {
      {"[]", "参数无效: ids 为空：请按新顺序列出本章的分镜 id"},
      {fmt::format("[{},{},{},{},{}]", c, a, c, b, a), fmt::format("参数无效: ids 里有重复的分镜：{}, {}", c, a)},
      {fmt::format("[{},{},{},{}]", c, foreign, 999999, a),
       fmt::format("参数无效: 分镜 {}, 999999 不是章节 {} 的分镜，顺序未改", foreign, chapter_)},
      {fmt::format("[{},{}]", gone, c), fmt::format("参数无效: 分镜 {} 不是章节 {} 的分镜，顺序未改", gone, chapter_)},
  };
  for (const auto& r : refused)
    EXPECT_EQ(err("reorder_storyboard_shots", fmt::format(R"({{"chapterId":{},"ids":{}}})", chapter_, r.ids))["message"],
              r.message)
        << r.ids;
  // Checked after all the refusals, so a list that was applied in part before its error would show
  // here.
  EXPECT_EQ(live_ids(), (std::vector<std::int64_t>{a, b, c}));

  // The order changes positions alone: c moves to the front and keeps its number 3. The shot in
  // the other chapter stays where it was.
  ok("reorder_storyboard_shots", fmt::format(R"({{"chapterId":{},"ids":[{},{},{}]}})", chapter_, c, a, b));
  EXPECT_EQ(live_ids(), (std::vector<std::int64_t>{c, a, b}));
  EXPECT_EQ(column("shot_no", c), "3");  // not renumbered
  EXPECT_EQ(column("order_index", foreign), "0");

  // The answer is the number of live shots removed. The one deleted earlier is not counted, so it
  // is 3 and not 4, and clearing an empty chapter succeeds with 0.
  EXPECT_EQ(ok("clear_chapter_storyboard", fmt::format(R"({{"chapterId":{}}})", chapter_)), 3);
  EXPECT_EQ(ok("clear_chapter_storyboard", fmt::format(R"({{"chapterId":{}}})", chapter_)), 0);
  EXPECT_TRUE(live_ids().empty());
  EXPECT_EQ(live_ids(other_chapter).size(), 1u);
}

// Blank entries must go before joining, otherwise the result would have two separators in a row.
// An empty list gives an empty text.
TEST(JoinListItems, TrimsAndDropsBlanks) {
  EXPECT_EQ(storyboard::join_list_items({" 甲 ", "", "乙"}), "甲、乙");
  EXPECT_EQ(storyboard::join_list_items({}), "");
}

}  // namespace
}  // namespace scrivane::test
