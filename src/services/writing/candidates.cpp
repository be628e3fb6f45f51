/*
 * Writes several versions of one product chapter in sequence and lets a chosen text replace the
 * chapter's. Generation builds the chapter prompt once, then for each candidate adds a paragraph
 * with its angle, calls the model with retry, records usage per attempt and reports progress as
 * events. It leaves the chapter's text alone; adoption is a separate call that takes the chosen
 * text from its caller, keeps a non-blank old text as a version and updates the chapter in one
 * transaction. The two share no state, so the candidates live only in the returned result.
 */
#include "services/writing/candidates.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/writing/jobs.h"
#include "services/ai/provider.h"
#include "services/ai/retry.h"
#include "services/writing/writing.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/ai/usage.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::writing {
namespace {

constexpr float kCandidateTemperature = 0.85f;
constexpr std::uint32_t kCandidateMaxTokens = 8192;
constexpr std::uint32_t kCandidateAttempts = 2;
constexpr std::uint32_t kMinCandidates = 2;
// Matches the three entries of kAngles. A higher limit needs more angles and a new clamp in
// angle_of, which gives the third angle to every number past it.
constexpr std::uint32_t kMaxCandidates = 3;

struct Angle {
  std::string_view name;
  std::string_view instruction;
};

constexpr Angle kAngles[] = {
    {"场景切入", "从一个具体的日常使用场景开头，自然引出商品，再讲卖点"},
    {"卖点直述", "开门见山说清这是什么商品，再把卖点逐条讲清楚"},
    {"问答串讲", "用观众常问的几个问题串起全篇，逐一作答"},
};

// Candidate numbers start at 1, so 1 reads index 0 and 3 reads index 2. Zero must not be passed:
// the unsigned subtraction would wrap.
const Angle& angle_of(std::uint32_t n) { return kAngles[std::min<std::uint32_t>(n, 3) - 1]; }

// The chapter's text as it was before a candidate replaces it.
struct OldText {
  std::string title, content;
  std::int64_t word_count = 0;
  // This one field list yields both the SELECT's columns and the row reader in
  // adopt_chapter_candidate, which keeps their order in step.
  template <class V> void visit(V& v) {
    v.field("title", title); v.field("content", content); v.field("word_count", word_count);
  }
};

}  // namespace

nlohmann::ordered_json ChapterCandidatesResult::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json AdoptCandidateResult::to_json() const { return record_json::write(*this); }

Result<ChapterCandidatesResult> generate_chapter_candidates(const ServiceContext& ctx,
                                                            const ChapterCandidatesRequest& request,
                                                            const CancelToken& cancel,
                                                            const std::optional<std::string>& request_id) {
  db::SharedDb& db = ctx.db;
  const auto emit = [&ctx, &request_id](std::string_view phase, std::uint64_t current, std::uint64_t total,
                                        std::string_view title, std::string_view error) {
    emit_job_progress(ctx.events, kChapterCandidatesEvent, phase, current, total, title, error, request_id);
  };
  const std::uint32_t count = request.count;
  if (count < kMinCandidates || count > kMaxCandidates)
    return fail(AppError::invalid_input(
        fmt::format("候选份数须为 {}–{}，收到 {}", kMinCandidates, kMaxCandidates, count)));
  auto project = TRY(works::load_project(db, request.project_id));
  if (!project) return fail(works::work_not_found(request.project_id));
  if (project->content_type != "product") return fail(AppError::invalid_input("多候选只对带货作品开放"));
  const auto chapter = TRY(works::load_project_and_chapter(db, request.project_id, request.chapter_id)).second;
  std::int64_t provider_id = request.provider_id ? *request.provider_id : TRY(ai::require_chat_provider_id(db));
  const auto provider = TRY(ai::load_chat_provider(db, ctx.cipher, provider_id));
  // Built once, so all candidates of a run start from the same context even if the story bible is
  // edited meanwhile.
  const auto base = build_chapter_messages(db, request.project_id, request.chapter_id, chapter.title,
                                           request.instruction)
                        .messages;

  ChapterCandidatesResult result;
  result.requested = count;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const auto& angle = angle_of(n);
    // A fresh copy each time; appending to the shared base would pile up the angle paragraphs of
    // earlier candidates.
    auto messages = base;
    if (!messages.empty())
      messages.back().content += fmt::format(
          "\n\n【候选稿要求】这是同一章的第 {} 份候选稿（共 {} 份），本份的写法：{}——{}。只改变结构与切入方式，"
          "上文全部要求照常遵守，不新增任何事实、参数、功效或数据。",
          n, count, angle.name, angle.instruction);
    // Here the count is of finished candidates: for the second of three, "writing" reports 1 of 3
    // and "done" later reports 2 of 3.
    emit("writing", n - 1, count, angle.name, "");
    const ai::UsageContext usage{request.project_id, std::nullopt, "chapter_candidate", provider_id};
    // Usage is recorded per sending, not per candidate. The attempt number counts from 0, hence
    // the + 1 in the note.
    const ai::AttemptObserver record = [&](std::span<const ai::ChatMessage> sent, const Result<std::string>& outcome,
                                       std::uint32_t attempt) {
      ai::record_ai_usage(db, usage, sent, outcome,
                                fmt::format("估算；候选 {}/{} 第 {} 次发送", n, count, attempt + 1));
    };
    auto reply = ai::chat_with_retry(kCandidateTemperature, kCandidateMaxTokens, provider, messages, record, cancel,
                                 kCandidateAttempts, ctx.breaker, ctx.clock);
    // A successful reply that holds no text means the run was cancelled. That is a normal answer
    // carrying the candidates finished so far, not an error.
    if (reply && !*reply) {
      emit("cancelled", result.candidates.size(), count, "", "");
      result.cancelled = true;
      return result;
    }
    // A transport or provider error and a blank reply are brought into one path, so both end the
    // run in the same way.
    std::optional<AppError> error;
    if (!reply) error = std::move(reply).error();
    else if (text::trim_whitespace(**reply).empty())
      error = AppError::custom(fmt::format("第 {} 份候选：模型返回空内容", n));
    if (error) {
      emit("failed", result.candidates.size(), count, angle.name, error->display());
      // If candidate 2 of 3 fails, the answer holds candidate 1 and `failed` with index 2, and the
      // third is not tried. Only with nothing to show does the call itself fail.
      if (result.candidates.empty()) return fail(std::move(*error));
      result.failed = CandidateFailure{n, error->display()};
      return result;
    }
    // Counted before the text is moved into the result on the next line.
    const auto words = static_cast<std::uint64_t>(text::count_words(**reply));
    result.candidates.push_back({n, std::string(angle.name), std::move(**reply), words});
    emit("done", n, count, angle.name, "");
  }
  emit("ended", count, count, "", "");
  return result;
}

Result<AdoptCandidateResult> adopt_chapter_candidate(db::SharedDb& db, std::int64_t project_id,
                                                     std::int64_t chapter_id, std::string_view content) {
  // The loaded rows are not used; the call is here for its error. The statements below match on
  // the chapter id alone, so the pairing with the work rests on this check.
  TRY(works::load_project_and_chapter(db, project_id, chapter_id));
  if (text::trim_whitespace(content).empty()) return fail(AppError::invalid_input("候选正文为空，不能采纳"));
  TRY(works::check_chapter_length(content));
  AdoptCandidateResult result;
  result.word_count = static_cast<std::uint64_t>(text::count_words(content));

  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  static const std::string sql =
      "SELECT " + db::column_list<OldText>() + " FROM chapter WHERE id = ?1 AND deleted_at IS NULL";
  // Read again inside the transaction, so that the version saved is the very text being replaced,
  // and a chapter deleted since the first check is reported as not found.
  auto old = TRY(conn->query_opt<OldText>(sql, db::read_row<OldText>, chapter_id));
  if (!old) return fail(works::chapter_not_found(chapter_id));
  if (!text::trim_whitespace(old->content).empty()) {
    TRY(conn->execute(
        "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) VALUES (?1, ?2, ?3, ?4, ?5)",
        chapter_id, old->title, old->content, old->word_count, std::string_view("ai_candidate")));
    // Stays unset when the old text was only whitespace, since no version row is written then.
    result.version_id = conn->last_insert_rowid();
  }
  // The title is left as it was, and the content goes in untrimmed although the blank check above
  // looks at a trimmed view.
  TRY(conn->execute(
      "UPDATE chapter SET content = ?2, word_count = ?3, updated_at = datetime('now', 'localtime') "
      "WHERE id = ?1 AND deleted_at IS NULL",
      chapter_id, content, static_cast<std::int64_t>(result.word_count)));
  TRY(tx.commit());
  return result;
}

}  // namespace scrivane::writing
