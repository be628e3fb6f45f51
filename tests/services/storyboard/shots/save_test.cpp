// Saving drafts as a chapter's shots: append and replace in one transaction,
// the empty-replace guard, the source rule, the visual-kind tag lift and
// the selling points of the work's product.
#include <gtest/gtest.h>

#include "services/storyboard/shots/save.h"
#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {


class SaveDraftsTest : public StoryboardTest {
 protected:
  // source_json is raw text placed after the replace value, so it must bring its own leading
  // comma. The empty default leaves the key out altogether, which the command reads as "ai".
  Answer save(const std::string& shots, bool replace, const std::string& source_json = "") {
    return invoke("save_storyboard_from_draft",
                  fmt::format(R"({{"projectId":{},"chapterId":{},"shots":{},"replace":{}{}}})", work_, chapter_, shots,
                              replace ? "true" : "false", source_json));
  }
};

TEST_F(SaveDraftsTest, AppendContinuesAfterTheLiveShots) {
  add_shot(0);
  add_shot(1);
  const auto answer = save(R"([{"scene":"一"},{"scene":"二"},{"scene":"三"}])", false);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 5u);
  // The answer lists the whole chapter, not just the new shots. Indexes 0 and 1 are the two old
  // ones, so the first draft gets order_index 2 and shot_no 3: order counts from 0, numbers from
  // 1.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(answer.value[i]["order_index"], i);
    EXPECT_EQ(answer.value[i]["shot_no"], i + 1);
    EXPECT_FALSE(answer.value[i].contains("source"));  // "ai", left out
    EXPECT_EQ(answer.value[i]["status"], "pending");
  }
  EXPECT_EQ(answer.value[4]["scene"], "三");
  // An empty append changes nothing, whatever the source.
  EXPECT_EQ(save("[]", false, R"(,"source":"import")").value.size(), 5u);
}

TEST_F(SaveDraftsTest, ReplaceIsOneTransaction) {
  const auto old_a = add_shot(0), old_b = add_shot(1);
  // The padded source is accepted and stored trimmed, as the check for "user" below shows.
  const auto answer = save(R"([{"scene":"新一"},{"scene":"新二"}])", true, R"(,"source":" user ")");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 2u);
  EXPECT_EQ(answer.value[0]["order_index"], 0);
  EXPECT_EQ(answer.value[1]["shot_no"], 2);
  EXPECT_EQ(answer.value[0]["source"], "user");
  // Replaced shots are only marked: the row stays in the table with deleted_at set, which the row
  // count further down relies on.
  EXPECT_NE(column("deleted_at", old_a), "<null>");

  // The third insert fails: the storyboard before the call stays live.
  const auto before = live_ids();
  // The trigger counts live shots before each insert. The replace has by then marked the two old
  // shots deleted inside its transaction, so the inserts see 0, 1 and 2, and the third one aborts.
  // If the old shots were still live, the first insert would already see 2 and fail.
  exec("CREATE TEMP TRIGGER third_insert_fails BEFORE INSERT ON storyboard_shot "
       "WHEN (SELECT COUNT(*) FROM storyboard_shot WHERE chapter_id = NEW.chapter_id AND deleted_at IS NULL) >= 2 "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const auto failed = save(R"([{"scene":"甲"},{"scene":"乙"},{"scene":"丙"}])", true);
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.value["code"], "DATABASE_ERROR");
  EXPECT_EQ(live_ids(), before);
  // Four rows are the two from add_shot plus the two of the successful replace. The two inserts
  // that went through before the abort were rolled back as well, otherwise there would be six.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot"), 4);
  // The rollback reaches back only to the start of the failed call; the deletion made by the
  // earlier replace stands.
  EXPECT_NE(column("deleted_at", old_b), "<null>");
}

TEST_F(SaveDraftsTest, EmptyReplaceOnlyFromTheAi) {
  add_shot(0);
  // For drafts from a person or a file, an empty list is taken as nothing to import, not as a wish
  // to clear the chapter. The live count after each refusal proves that the old shot was left
  // alone.
  for (const char* source : {R"(,"source":"user")", R"(,"source":"import")"}) {
    const auto refused = save("[]", true, source);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["message"], "参数无效: 没有可导入的分镜，已取消（替换本章不会清空现有分镜）");
    EXPECT_EQ(live_ids().size(), 1u);
  }
  // Without a source the drafts count as the AI's, and there an empty replace does clear the
  // chapter.
  const auto cleared = save("[]", true);
  ASSERT_TRUE(cleared.ok);
  EXPECT_TRUE(cleared.value.empty());
  EXPECT_TRUE(live_ids().empty());
}

TEST_F(SaveDraftsTest, SourcesAndArgumentsAreCheckedBeforeWriting) {
  // Sources are trimmed but not lowercased, so "AI" is refused although "ai" is the default.
  EXPECT_EQ(save(R"([{}])", false, R"(,"source":"AI")").value["message"],
            "参数无效: 分镜来源「AI」无效，只能是 ai / user / import");
  // A missing replace has no default. This failure comes from reading the arguments, so the error
  // value is a plain string and not an object with code and message.
  EXPECT_EQ(invoke("save_storyboard_from_draft",
                   fmt::format(R"({{"projectId":{},"chapterId":{},"shots":[]}})", work_, chapter_))
                .value,
            "invalid args `replace` for command `save_storyboard_from_draft`: command save_storyboard_from_draft "
            "missing required key replace");
  // characters must be an array of strings. One malformed draft fails the reading of the whole
  // shots argument.
  const auto bad_draft = save(R"([{"characters":"甲"}])", false);
  ASSERT_FALSE(bad_draft.ok);
  EXPECT_TRUE(bad_draft.value.get<std::string>().starts_with("invalid args `shots`")) << bad_draft.value.dump();
  const auto other = add_project("别人的书");
  // Both the work and the chapter exist here; what is refused is the pairing. The message names
  // the true owner.
  const auto foreign = invoke("save_storyboard_from_draft",
                              fmt::format(R"({{"projectId":{},"chapterId":{},"shots":[{{}}],"replace":true}})", other,
                                          chapter_));
  EXPECT_EQ(foreign.value["message"],
            fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", chapter_, other,
                        work_));
  // The chapter began without shots, so a row written by any of the refused calls above would show
  // here.
  EXPECT_TRUE(live_ids().empty());
}

TEST_F(SaveDraftsTest, NotesOfAiDraftsAndSellingPoints) {
  const auto product = insert("INSERT INTO product (name) VALUES ('保温杯')");
  const auto other_product = insert("INSERT INTO product (name) VALUES ('茶叶')");
  const auto point = insert("INSERT INTO product_point (product_id, text, enabled) VALUES (?1, '保温', 0)", product);
  const auto foreign_point = insert("INSERT INTO product_point (product_id, text) VALUES (?1, '清香')", other_product);
  exec("UPDATE project SET product_id = ?2 WHERE id = ?1", work_, product);
  // Three ways of naming a point: the work's own by number, one of another product, and the own
  // one as a string. Only the second must lose its point_id.
  const auto drafts = fmt::format(
      R"([{{"notes":"注","video_prompt":"慢推","point_id":{},"point_index":1}},{{"point_id":{}}},{{"point_id":"{}"}}])",
      point, foreign_point, point);

  // Replacing, here and in the later saves, makes indexes 0 to 2 of the answer exactly this call's
  // drafts.
  const auto by_ai = save(drafts, true);
  ASSERT_TRUE(by_ai.ok) << by_ai.value.dump();
  // Notes and the video prompt are not taken from AI drafts. The same drafts saved as an import
  // below keep both, so the source alone decides.
  EXPECT_EQ(by_ai.value[0]["notes"], "");
  EXPECT_FALSE(by_ai.value[0].contains("video_prompt"));
  EXPECT_EQ(by_ai.value[0]["point_id"], point);  // a disabled point still counts
  EXPECT_FALSE(by_ai.value[1].contains("point_id"));
  EXPECT_EQ(by_ai.value[2]["point_id"], point);  // lenient: a string holding the id

  const auto by_user = save(drafts, true, R"(,"source":"import")");
  EXPECT_EQ(by_user.value[0]["notes"], "注");
  EXPECT_EQ(by_user.value[0]["video_prompt"], "慢推");

  // Bound to another product, the same point is dropped.
  exec("UPDATE project SET product_id = ?2 WHERE id = ?1", work_, other_product);
  // The point still exists, but the check is made against the product the work is bound to at the
  // time of saving.
  EXPECT_FALSE(save(drafts, true).value[0].contains("point_id"));
}

TEST(DraftToShotInput, VisualKindTagLift) {
  struct Case {
    std::string kind, prompt, want_kind, want_prompt;
  };
  // A tag is lifted only when the kind is blank after trimming, the prompt begins with the tag
  // once leading spaces are skipped, and the brackets are closed around some text. In the second
  // case "  【 产品实拍 】杯身特写  " splits into "产品实拍" and "杯身特写", both trimmed. In the last case the
  // given kind wins, so the tag stays in the prompt, which is still trimmed.
  const Case cases[] = {
      {"", "【实拍】 街角的咖啡馆", "实拍", "街角的咖啡馆"},
      {"  ", "  【 产品实拍 】杯身特写  ", "产品实拍", "杯身特写"},
      {"", "【】空标签", "", "【】空标签"},
      {"", "【没有结尾", "", "【没有结尾"},
      {"", "前缀【实拍】画面", "", "前缀【实拍】画面"},
      {" 图表 ", " 【实拍】保留 ", "图表", "【实拍】保留"},
  };
  for (const auto& c : cases) {
    shots::ShotDraft draft;
    draft.visual_kind = c.kind;
    draft.image_prompt = c.prompt;
    draft.scene = " 不修剪 ";
    // The conversion leaves the scene's spaces as they are and sets neither number nor order, so a
    // caller must not expect a position from it.
    const auto in = storyboard::draft_to_shot_input(draft, 1, 2, "user", {});
    EXPECT_EQ(in.visual_kind, c.want_kind) << c.prompt;
    EXPECT_EQ(in.image_prompt, c.want_prompt) << c.prompt;
    EXPECT_EQ(in.scene, " 不修剪 ");
    EXPECT_FALSE(in.shot_no);
    EXPECT_FALSE(in.order_index);
  }
}

}  // namespace
}  // namespace scrivane::test
