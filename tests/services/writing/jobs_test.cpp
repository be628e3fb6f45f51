// Chapter summaries and whole-book writing: the chapters the jobs pick, their
// progress events, stops, failures and what they store.
#include <thread>

#include <gtest/gtest.h>

#include "services/writing/jobs.h"
#include "services/writing/summary.h"
#include "services/writing/writing.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
using test::FakeRequest;
namespace fake_ai = test::fake_ai;

// One progress event reduced to its five payload fields, so a test can compare a whole event with
// one EXPECT_EQ. Tests and progress() both fill it by position, so swapping title and error would
// still compile and mix up the two texts.
struct Seen {
  std::string phase;
  // current counts the chapters that succeeded, not the position in the list: a run over three
  // chapters starts with writing 0/3 and then sends done 1/3. A failed chapter leaves it where it
  // was.
  std::uint64_t current, total;
  std::string title, error;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument lookup and prints a mismatch as text such as done(1/3,一,)
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.phase << "(" << s.current << "/" << s.total << "," << s.title << "," << s.error << ")";
}

// A request without a stream key counts as plain, because value() falls back to false.
bool is_stream(const FakeRequest& r) { return r.json().value("stream", false); }
// Takes the last message, where the prompt builders put the chapter's own text. The scripted
// replies search it to tell which chapter is being asked for.
std::string user_text(const FakeRequest& r) { return test::messages_of(r).back().content; }

TEST(JobChapterFilters, BlanksCountAsNothing) {
  auto chapter = [](std::int64_t id, std::string content, std::string outline, std::string summary) {
    works::Chapter c;
    c.id = id;
    c.content = std::move(content);
    c.outline = std::move(outline);
    c.summary = std::move(summary);
    return c;
  };
  const std::vector<works::Chapter> chapters = {
      chapter(1, "正文", "章纲", ""),     chapter(2, " \n", "章纲", ""),  chapter(3, "正文", "", " \t"),
      chapter(4, "正文", "", "已有摘要"), chapter(5, "", " \n ", ""),     chapter(6, "", "章纲", "摘要"),
  };
  // Needs text and a blank summary. Chapter 3 qualifies because its summary is just a space and a
  // tab, while 4 already has a real one.
  EXPECT_EQ(next_chapter_to_summarize(chapters), (std::vector<std::int64_t>{1, 3}));
  // Needs blank text and an outline that is not blank. Chapter 6 qualifies although it has a
  // summary, since summaries play no part in this choice; 5 drops out because its outline is white
  // space.
  EXPECT_EQ(next_chapter_to_write(chapters), (std::vector<std::int64_t>{2, 6}));
}

class JobsTest : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("断剑", "novel", "玄幻", "少年得断剑");
  }

  // Collects the events recorded so far under one name, in order. The stop tests also call it
  // while a job is running, to find the moment to cancel. The size check catches an added payload
  // field, and at() throws if an expected one is gone.
  std::vector<Seen> progress(std::string_view event) const {
    std::vector<Seen> out;
    for (const auto& e : sink_.events()) {
      if (e.name != event) continue;
      const auto& p = e.payload;
      EXPECT_EQ(p.size(), 5u);
      out.push_back({p.at("phase"), p.at("current"), p.at("total"), p.at("title"), p.at("error")});
    }
    return out;
  }

  // Waits until the job's slot is free again.
  void wait_for(const JobSlot& slot) {
    // Polls for up to 500 × 10 ms, about five seconds. The ASSERT leaves this helper but not the
    // calling test, so a test goes on to its own checks after a timeout.
    for (int i = 0; i < 500 && slot.busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(slot.busy()) << "the job did not end";
  }

  // A column name cannot be a bound parameter, so it is formatted into the SQL while the id is
  // bound. Callers pass fixed names.
  std::string column(std::string_view name, std::int64_t chapter) {
    return text_of(fmt::format("SELECT {} FROM chapter WHERE id = ?1", name), chapter);
  }

  std::int64_t work_ = 0;
};

TEST_F(JobsTest, SingleSummaryIsTrimmedAndStoredUncut) {
  add_provider(ai_);
  // The title has spaces around it and a summary is already stored: the prompt must carry the
  // trimmed title, and the new summary must replace the old one.
  const auto chapter = add_chapter(work_, " 雨夜 ", "林夜推门。", 0, "", "旧摘要");
  // One hundred characters of three UTF-8 bytes each, 300 bytes in all, so a cut by bytes or by a
  // shorter character limit would show in the comparison.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "字";
  ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion("  " + hundred + " \n")));

  EXPECT_EQ(ok("ai_summarize_chapter", fmt::format(R"({{"chapterId":{}}})", chapter)), hundred);
  EXPECT_EQ(column("summary", chapter), hundred);
  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(test::messages_of(requests[0]), build_summary_messages("雨夜", "林夜推门。"));
  const auto body = requests[0].json();
  EXPECT_NEAR(body["temperature"].get<double>(), 0.3, 1e-6);
  // The single command caps its reply at 200 tokens; the summaries made during whole-book writing
  // send no cap.
  EXPECT_EQ(body["max_tokens"], 200);

  // A blank reply is refused and the stored summary stays.
  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion(" \n ")));
  EXPECT_FALSE(invoke("ai_summarize_chapter", fmt::format(R"({{"chapterId":{}}})", chapter)).ok);
  EXPECT_EQ(column("summary", chapter), hundred);

  // A chapter of white space is refused with its own message, distinct from the one for an id that
  // does not exist.
  const auto blank = add_chapter(work_, "空", " \n");
  auto e = err("ai_summarize_chapter", fmt::format(R"({{"chapterId":{}}})", blank));
  EXPECT_EQ(e["message"], "参数无效: 本章还没有正文，无法生成摘要");
  EXPECT_EQ(err("ai_summarize_chapter", R"({"chapterId":9999})")["message"], "未找到: 章节 '9999' 不存在");
}

TEST_F(JobsTest, SummaryJobGoesOnPastAFailedChapter) {
  add_provider(ai_);
  // The chapter that already has a summary is left out of the run, so the total is 3 although the
  // work holds four chapters.
  const auto a = add_chapter(work_, "一", "正文一", 0);
  add_chapter(work_, "已有", "正文", 1, "", "摘要在");
  const auto b = add_chapter(work_, "二", "正文二", 2);
  const auto c = add_chapter(work_, "三", "正文三", 3);
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    // The failure is tied to the chapter's text and not to the request count, so it hits the
    // second chapter whatever the order of calls.
    if (user_text(r).find("正文二") != std::string::npos) return FakeReply::error(400, "bad request");
    return FakeReply::json_text(fake_ai::openai_completion(" 摘要 "));
  });

  EXPECT_EQ(ok("summarize_all_chapters", fmt::format(R"({{"projectId":{}}})", work_)), nullptr);
  wait_for(state().summary_job);

  auto events = progress(kSummaryGenEvent);
  // Two events for each of the three chapters plus the closing one make seven.
  ASSERT_EQ(events.size(), 7u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], (Seen{"writing", 0, 3, "一", ""}));
  EXPECT_EQ(events[1], (Seen{"done", 1, 3, "一", ""}));
  EXPECT_EQ(events[2], (Seen{"writing", 1, 3, "二", ""}));
  EXPECT_EQ(events[3].phase, "chapter_failed");
  EXPECT_EQ(events[3].current, 1u);
  EXPECT_NE(events[3].error.find("bad request"), std::string::npos) << events[3].error;
  // The third chapter ends at 2/3 and not 3/3, because the failed one did not advance the count.
  // The closing event repeats 2/3 and reports the number of failures in its error field.
  EXPECT_EQ(events[5], (Seen{"done", 2, 3, "三", ""}));
  EXPECT_EQ(events[6], (Seen{"ended", 2, 3, "", "1 章失败"}));
  EXPECT_EQ(column("summary", a), "摘要");
  EXPECT_EQ(column("summary", b), "");
  EXPECT_NE(column("summary", c), "");
}

TEST_F(JobsTest, SummaryJobWithNothingToDoSendsNoEventAndFreesItsSlot) {
  add_provider(ai_);
  add_chapter(work_, "已有", "正文", 0, "", "摘要在");
  add_chapter(work_, "空", "  ", 1);
  // The second round proves that the slot was given back: a job still holding it would make the
  // command fail.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(ok("summarize_all_chapters", fmt::format(R"({{"projectId":{}}})", work_)), nullptr) << run;
    wait_for(state().summary_job);
  }
  EXPECT_TRUE(progress(kSummaryGenEvent).empty());
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(JobsTest, SummaryStopWaitsForTheRequestInFlightAndASecondStartIsRefused) {
  add_provider(ai_);
  for (int i = 0; i < 3; ++i) add_chapter(work_, fmt::format("第{}章", i + 1), fmt::format("正文{}", i + 1), i);
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    auto reply = FakeReply::json_text(fake_ai::openai_completion("摘要"));
    // Holds back the second chapter's reply for 400 ms, which leaves time for the refused second
    // start and the cancel while that request is open.
    if (user_text(r).find("正文2") != std::string::npos) reply.with_head_delay(std::chrono::milliseconds(400));
    return reply;
  });
  ok("summarize_all_chapters", fmt::format(R"({{"projectId":{}}})", work_));
  // The third event is the writing event of the second chapter, after writing and done for the
  // first. The loop gives up after about one second.
  for (int i = 0; i < 200 && progress(kSummaryGenEvent).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto e = err("summarize_all_chapters", fmt::format(R"({{"projectId":{}}})", work_));
  EXPECT_EQ(e["message"], "参数无效: 已有批量摘要在进行中");
  EXPECT_EQ(ok("cancel_summarize_all_chapters"), nullptr);
  wait_for(state().summary_job);

  const auto events = progress(kSummaryGenEvent);
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  // The cancel came while this request was open, yet its reply is still stored and counted. The
  // job stops before it takes up the third chapter, so two summaries exist at the end.
  EXPECT_EQ(events[3], (Seen{"done", 2, 3, "第2章", ""}));
  EXPECT_EQ(events[4], (Seen{"cancelled", 2, 3, "", ""}));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE summary = '摘要'"), 2);
}

class BookGenTest : public JobsTest {
 protected:
  // Streamed requests get "正文·{title}" in two pieces unless `fail_title`
  // names the chapter; plain requests (summaries, checks) get `plain`.
  void script(std::string fail_title = "", int fail_status = 400) {
    // Runs when a request arrives, so it sees the titles and the plain reply as they are then.
    // Chapters must be added through chapter() before the job starts, or their requests end in the
    // 400 below.
    ai_.script("POST", test::kChatPath, [this, fail_title, fail_status](const FakeRequest& r) {
      const auto user = user_text(r);
      if (!is_stream(r)) {
        std::lock_guard lock(mu_);
        return FakeReply::json_text(fake_ai::openai_completion(plain_));
      }
      for (const auto& [id, title] : titles_) {
        // Recognises the chapter by its title in 《》 within the prompt. The first match in order of
        // creation wins, so titles within a test must differ.
        if (user.find("《" + title + "》") == std::string::npos) continue;
        if (title == fail_title) return FakeReply::error(fail_status, "模型出错");
        return FakeReply::sse(fake_ai::openai_text_stream({"正文·", title}));
      }
      return FakeReply::error(400, "unknown chapter");
    });
  }

  // The number of chapters added so far becomes the position, so chapters are written in the order
  // in which a test creates them: the first gets 0, the next 1.
  std::int64_t chapter(const std::string& title, const std::string& content, const std::string& outline) {
    const auto id = add_chapter(work_, title, content, static_cast<std::int64_t>(titles_.size()), outline);
    titles_.emplace_back(id, title);
    return id;
  }

  // Starts the job and returns once its slot is free, so events and stored text are final
  // afterwards. Tests that act in the middle of a run call the command themselves.
  void start(bool skip_failed, bool auto_revise = false) {
    EXPECT_EQ(ok("generate_all_chapters", fmt::format(R"({{"projectId":{},"skipFailed":{},"autoRevise":{}}})",
                                                      work_, skip_failed, auto_revise)),
              nullptr);
    wait_for(state().book_gen_job);
  }

  std::vector<std::pair<std::int64_t, std::string>> titles_;
  std::mutex mu_;
  // As the reply to a consistency check, an empty array means no conflicts, so no revision follows
  // and the streamed text stays as it is.
  std::string plain_ = "[]";
};

TEST_F(BookGenTest, WritesTheEmptyChaptersWithOutlinesInOrderAndSummarisesEach) {
  add_provider(ai_);
  const auto c1 = chapter("一", "", "开篇");
  chapter("二", "已写好", "章纲");
  const auto c3 = chapter("三", " \n", "中段");
  chapter("四", "已写好", "章纲");
  const auto c5 = chapter("五", "", "结尾");
  // A blank outline counts as none, so this empty chapter is not written and the total is 3.
  chapter("六", "", "  ");
  plain_ = " 本章摘要 ";
  script();
  start(false);

  const auto events = progress(kBookGenEvent);
  const std::vector<Seen> want = {{"writing", 0, 3, "一", ""}, {"done", 1, 3, "一", ""},
                                  {"writing", 1, 3, "三", ""}, {"done", 2, 3, "三", ""},
                                  {"writing", 2, 3, "五", ""}, {"done", 3, 3, "五", ""},
                                  {"ended", 3, 3, "", ""}};
  EXPECT_EQ(events, want);
  for (auto [id, title] : {std::pair{c1, "一"}, {c3, "三"}, {c5, "五"}}) {
    EXPECT_EQ(column("content", id), std::string("正文·") + title);
    EXPECT_EQ(column("summary", id), "本章摘要");
  }
  // 正文·一 has four characters, and the middle dot counts as one of them.
  EXPECT_EQ(int_of("SELECT word_count FROM chapter WHERE id = ?1", c1), 4);
  // Each chapter's request carries the chapter prompt; the summary asks for no limit.
  auto requests = ai_.requests(test::kChatPath);
  // Three chapters with one streamed request and one summary each. The summary follows its chapter
  // directly, so chapter prompts sit at even indexes and summaries at odd ones.
  ASSERT_EQ(requests.size(), 6u);
  // The expected prompt is built after the whole job has ended. It matches as long as the first
  // chapter's prompt does not depend on text the job has stored since.
  EXPECT_EQ(test::messages_of(requests[0]), build_chapter_messages(state().db, work_, c1, "一", std::nullopt).messages);
  EXPECT_NEAR(requests[0].json()["temperature"].get<double>(), 0.85, 1e-6);
  EXPECT_EQ(requests[0].json()["max_tokens"], 8192);
  EXPECT_FALSE(requests[1].json().contains("max_tokens"));
  EXPECT_EQ(test::messages_of(requests[1]), build_summary_messages("一", "正文·一"));
}

TEST_F(BookGenTest, AFailedChapterEndsTheJobOrIsSkipped) {
  add_provider(ai_);
  chapter("一", "", "章纲");
  const auto c2 = chapter("二", "", "章纲");
  const auto c3 = chapter("三", "", "章纲");
  script("二");
  start(false);
  auto events = progress(kBookGenEvent);
  // writing and done for the first chapter, then writing and failed for the second. A run that
  // stops on a failure closes with failed and sends no ended event.
  ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[3].phase, "failed");
  EXPECT_EQ(events[3].current, 1u);
  EXPECT_NE(events[3].error.find("模型出错"), std::string::npos);
  EXPECT_EQ(column("content", c3), "");
  // The first chapter's stream and summary, then a single try for the second.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 3u) << "a client error is not retried";

  // Running again continues with what is still empty; skipping goes on past the failure.
  sink_.clear();
  start(true);
  events = progress(kBookGenEvent);
  // The total is now 2 because the first chapter has text. The failure's own event is copied from
  // the actual list, since its error holds the service's wording; its phase and count are checked
  // separately below.
  const std::vector<Seen> want = {{"writing", 0, 2, "二", ""}, events.at(1), {"writing", 1, 2, "三", ""},
                                  {"done", 1, 2, "三", ""},    {"ended", 1, 2, "", "1 章失败"}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(events[1].phase, "chapter_failed");
  EXPECT_EQ(events[1].current, 0u);
  EXPECT_EQ(column("content", c2), "");
  EXPECT_EQ(column("content", c3), "正文·三");
}

TEST_F(BookGenTest, BlankReplyFailsTheChapterAndAutoReviseIsForNovelsOnly) {
  add_provider(ai_);
  const auto c1 = chapter("一", "", "章纲");
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    if (!is_stream(r)) return FakeReply::json_text(fake_ai::openai_completion("[]"));
    // The stream itself succeeds, but its pieces join to white space, which counts as a failed
    // chapter and leaves the text empty.
    return FakeReply::sse(fake_ai::openai_text_stream({" ", "\n"}));
  });
  start(true, true);
  EXPECT_EQ(progress(kBookGenEvent).at(1), (Seen{"chapter_failed", 0, 1, "一", "模型返回空内容"}));
  EXPECT_EQ(column("content", c1), "");

  // A novel with autoRevise gets the check; a picture book does not.
  for (const char* type : {"novel", "kids"}) {
    exec("UPDATE project SET content_type = ?2 WHERE id = ?1", work_, std::string(type));
    // Emptying the text makes the chapter eligible again; without this the second round would find
    // nothing to write. The summary left by the first round does not matter.
    exec("UPDATE chapter SET content = '' WHERE id = ?1", c1);
    ai_.clear_scripts();
    // Drops the requests of earlier rounds so that the count below covers this content type alone.
    ai_.clear_requests();
    script();
    start(false, true);
    std::size_t plain = 0;
    for (const auto& r : ai_.requests(test::kChatPath)) plain += is_stream(r) ? 0 : 1;
    EXPECT_EQ(plain, std::string(type) == "novel" ? 2u : 1u) << type;  // check + summary, or summary
    EXPECT_EQ(column("content", c1), "正文·一") << type;
  }
}

TEST_F(BookGenTest, ServerErrorIsRetriedAfterABackOff) {
  add_provider(ai_);
  const auto c1 = chapter("一", "", "章纲");
  // Scripted replies are used in order: the first request gets this 500 and the later ones go to
  // the handler.
  ai_.script("POST", test::kChatPath, FakeReply::error(500, "busy"));
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    if (!is_stream(r)) return FakeReply::json_text(fake_ai::openai_completion("摘要"));
    return FakeReply::sse(fake_ai::openai_text_stream({"第二次"}));
  });
  test::LogCapture logs{std::string(ai::kAiLogTarget)};
  // The manual clock records sleeps instead of waiting, so the back-off can be measured without
  // slowing the test.
  tessel::ManualClock clock;
  const CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
  BookGenOptions options;
  options.project_id = work_;
  options.auto_revise = false;
  // Calls the job function directly, because the command offers no way to pass a clock. It runs on
  // this thread, so the results are ready when it returns and no slot is waited for.
  ASSERT_TRUE(run_book_gen_job(services(clock), cancel, options));
  ASSERT_EQ(clock.sleeps().size(), 1u);
  // One recorded sleep means one retry. Its length is checked as a range, from 1000 up to but not
  // including 2000, and not as an exact value.
  EXPECT_GE(clock.sleeps()[0].count(), 1000);
  EXPECT_LT(clock.sleeps()[0].count(), 2000);
  EXPECT_TRUE(logs.contains("整章流式生成第 1 次失败（"));
  EXPECT_EQ(column("content", c1), "第二次");
}

TEST_F(BookGenTest, StopDuringAStreamDiscardsItsText) {
  add_provider(ai_);
  const auto c1 = chapter("一", "", "章纲");
  const auto c2 = chapter("二", "", "章纲");
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    if (!is_stream(r)) return FakeReply::json_text(fake_ai::openai_completion("摘要"));
    auto reply = FakeReply::sse(fake_ai::openai_text_stream({"一段", "又一段", "再一段"}));
    // Spreads the second chapter's three pieces out in time, so that a stop can land in the middle
    // of its text.
    if (user_text(r).find("《二》") != std::string::npos) reply.with_chunk_delay(std::chrono::milliseconds(300));
    return reply;
  });
  ok("generate_all_chapters", fmt::format(R"({{"projectId":{},"skipFailed":false,"autoRevise":false}})", work_));
  for (int i = 0; i < 300 && progress(kBookGenEvent).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The writing event comes before the text does. This pause lets the stream get under way, and
  // with 300 ms between pieces it is still open when the stop arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(err("generate_all_chapters", fmt::format(R"({{"projectId":{},"skipFailed":false,"autoRevise":false}})",
                                                     work_))["message"],
            "参数无效: 已有全本生成在进行中");
  ok("cancel_generate_all_chapters");
  wait_for(state().book_gen_job);
  const auto events = progress(kBookGenEvent);
  ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
  // Unlike the summary job, a stop here does not let the open request finish: there is no done
  // event, the count stays at 1, and the part already received is not stored.
  EXPECT_EQ(events[3], (Seen{"cancelled", 1, 2, "", ""}));
  EXPECT_EQ(column("content", c1), "一段又一段再一段");
  EXPECT_EQ(column("content", c2), "");
}

TEST_F(BookGenTest, TextTypedWhileTheModelWritesIsNotOverwritten) {
  add_provider(ai_);
  const auto c1 = chapter("一", "", "章纲");
  ai_.script("POST", test::kChatPath, [this, c1](const FakeRequest& r) {
    if (!is_stream(r)) return FakeReply::json_text(fake_ai::openai_completion("摘要"));
    // Changes the row from inside the reply, after the job chose the chapter as empty and before
    // it stores the model's text. The job must therefore look at the content again when it saves.
    exec("UPDATE chapter SET content = '作者手写' WHERE id = ?1", c1);
    return FakeReply::sse(fake_ai::openai_text_stream({"模型正文"}));
  });
  start(true);
  const auto events = progress(kBookGenEvent);
  // writing, chapter_failed and ended: the conflict is handled like any other failed chapter when
  // failures are skipped.
  ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[1].phase, "chapter_failed");
  EXPECT_EQ(column("content", c1), "作者手写");
}

TEST_F(BookGenTest, NoProviderOrNothingToWriteEndsSilently) {
  chapter("一", "", "章纲");
  start(false);
  add_provider(ai_);
  // The first run had a writable chapter but no provider. This one has a provider but no outline
  // left, and start() expects the command to succeed in both cases.
  exec("UPDATE chapter SET outline = ''");
  start(false);
  EXPECT_TRUE(progress(kBookGenEvent).empty());
  EXPECT_EQ(ai_.request_count(), 0u);
}

}  // namespace
}  // namespace scrivane::writing
