/*
 * Validates, stores, lists and removes the ignored findings of a work. An add runs in two phases:
 * add_compliance_ignore_record cleans the input and proves that the target belongs to the work,
 * then add_compliance_ignore compares the result's key with the live rows and inserts it in a
 * write transaction. The insert functions check nothing themselves, so their input must already
 * have passed the first phase. Listing and the duplicate search share one query, which leaves
 * soft-deleted rows out.
 */
#include "services/compliance/ignores.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/record_row.h"
#include "database/row_change.h"
#include "services/compliance/normalize.h"
#include "services/shots/shot_rows.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/text.h"

namespace scrivane::compliance {

Result<std::vector<ComplianceIgnore>> query_compliance_ignores(db::Connection& conn, std::int64_t project_id) {
  static const std::string sql =
      db::select_sql<ComplianceIgnore>() + " WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC";
  return conn.query_list<ComplianceIgnore>(sql, db::read_row<ComplianceIgnore>, project_id);
}

// Takes the lock itself. Code that already holds the connection, such as add_compliance_ignore
// inside its transaction, calls the other overload.
Result<std::vector<ComplianceIgnore>> query_compliance_ignores(db::SharedDb& db, std::int64_t project_id) {
  auto conn = TRY(db.lock());
  return query_compliance_ignores(*conn, project_id);
}

namespace {

// The first text of a row is what compliance_ignore.reason_code stores and what input is matched
// against exactly, so renaming one leaves stored rows with a code this table no longer knows. The
// code "other" is also tested by name in add_compliance_ignore_record.
constexpr ReasonCode kReasonCodes[] = {
    {"g5_attitude", "指南第五条（一）", "仅表明服务态度 / 经营理念 / 企业文化 / 主观愿望",
     "仅表明商品经营者的服务态度或者经营理念、企业文化、主观愿望的"},
    {"g5_goal", "指南第五条（二）", "仅表达经营者目标追求", "仅表达商品经营者目标追求的"},
    {"g5_unrelated", "指南第五条（三）", "指向的内容与商品性能、质量无直接关联，不会误导",
     "绝对化用语指向的内容，与广告中推销的商品性能、质量无直接关联，且不会对消费者产生误导的其他情形"},
    {"g6_self_compare", "指南第六条（一）", "仅用于同一品牌 / 同一企业商品的自我比较",
     "仅用于对同一品牌或同一企业商品进行自我比较的"},
    {"g6_usage_tip", "指南第六条（二）", "仅用于使用方法 / 使用时间 / 保存期限等消费提示",
     "仅用于宣传商品的使用方法、使用时间、保存期限等消费提示的"},
    {"g6_grade", "指南第六条（三）", "依据国家 / 行业 / 地方标准认定的分级用语，并能说明依据",
     "依据国家标准、行业标准、地方标准等认定的商品分级用语中含有绝对化用语并能够说明依据的"},
    {"g6_name", "指南第六条（四）", "商品名称 / 规格型号 / 注册商标 / 专利本身含该词",
     "商品名称、规格型号、注册商标或者专利中含有绝对化用语，广告中使用商品名称、规格型号、注册商标或者专利来指代商品，以区分其他商品的"},
    {"g6_award", "指南第六条（五）", "依据国家规定评定的奖项 / 称号", "依据国家有关规定评定的奖项、称号中含有绝对化用语的"},
    {"g6_fact", "指南第六条（六）", "限定具体时间 / 地域下的时空顺序或销量等客观事实",
     "在限定具体时间、地域等条件的情况下，表述时空顺序客观情况或者宣传产品销量、销售额、市场占有率等事实信息的"},
    {"other", "其他", "其他（须填写理由）", ""},
};

}  // namespace

std::span<const ReasonCode> reason_code_table() { return kReasonCodes; }

// The views point at string literals, so the list may outlive the call.
// add_compliance_ignore_record takes an empty list as the sign of an unknown kind; a kind added
// here also needs its own ownership branch there, or it would be looked up as a point.
std::vector<std::string_view> ignore_fields_of(std::string_view kind) {
  if (kind == "shot") return {"narration", "dialogue", "action"};
  if (kind == "chapter") return {"content"};
  if (kind == "project") return {"title", "summary"};
  if (kind == "product") return {"name", "brand", "price_text", "specs", "title_candidates", "hashtags"};
  if (kind == "point") return {"text"};
  return {};
}

namespace {

// Control characters go first, so that blanks standing behind one at either end are trimmed as
// well.
std::string clean(std::string_view text) { return std::string(text::trim_whitespace(text::strip_control_chars(text))); }

AppError not_of_work(std::string_view kind, std::int64_t target, std::int64_t work) {
  return AppError::invalid_input(fmt::format("{} {} 不属于作品 {}，不能为它添加忽略记录", kind, target, work));
}

// Three outcomes: a database error, no value when the point is missing or soft-deleted, or the id
// of the product that owns it.
Result<std::optional<std::int64_t>> live_point_product(db::SharedDb& db, std::int64_t point_id) {
  auto conn = TRY(db.lock());
  return conn->query_opt<std::int64_t>("SELECT product_id FROM product_point WHERE id = ?1 AND deleted_at IS NULL",
                                       [](const db::Statement& r) { return r.read_i64(0); }, point_id);
}

}  // namespace

Result<ComplianceIgnoreInput> add_compliance_ignore_record(db::SharedDb& db, const IgnoreWork& work,
                                                           const ComplianceIgnoreInput& input) {
  ComplianceIgnoreInput out = input;
  // Overwrites whatever project the input named, so the record always belongs to the work its
  // target is checked against.
  out.project_id = work.id;
  const std::string kind(text::trim_whitespace(input.target_kind));
  const auto fields = ignore_fields_of(kind);
  if (fields.empty())
    return fail(AppError::invalid_input(
        fmt::format("忽略对象类型「{}」无效，只能是 {}", kind, "shot / chapter / project / product / point")));
  const auto target = input.target_id;
  if (kind == "chapter") {
    auto chapter = TRY(works::load_chapter(db, target));
    if (!chapter) return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", target)));
    if (chapter->project_id != work.id) return fail(not_of_work(kind, target, work.id));
  } else if (kind == "shot") {
    const auto shot = TRY(shots::require_storyboard_shot(db, target));
    if (shot.project_id != work.id) return fail(not_of_work(kind, target, work.id));
  } else if (kind == "project") {
    if (target != work.id) return fail(not_of_work(kind, target, work.id));
  } else if (kind == "product") {
    // An empty product_id compares unequal to every id, so a work without a product refuses all
    // product targets, and all point targets below, without a separate test.
    if (work.product_id != target) return fail(not_of_work(kind, target, work.id));
  } else {
    // Only "point" is left here, because the empty field list has already turned unknown kinds
    // away. A point carries no work id, so ownership goes from the point to its product and from
    // there to the work's product.
    auto product = TRY(live_point_product(db, target));
    if (!product) return fail(AppError::not_found(fmt::format("卖点 '{}' 不存在", target)));
    if (work.product_id != *product) return fail(not_of_work(kind, target, work.id));
  }
  out.target_kind = kind;
  out.term = clean(input.term);
  if (out.term.empty() || out.term.find('\0') != std::string::npos || text::is_blank(out.term))
    return fail(AppError::invalid_input("被忽略的词不能为空"));
  if (text::char_count(out.term) > 100) return fail(AppError::invalid_input(fmt::format("被忽略的词过长（上限 {} 字）", 100)));
  // A missing code and a blank one both end as the empty text and get the same refusal.
  const std::string code(text::trim_whitespace(input.reason_code.value_or("")));
  if (code.empty()) return fail(AppError::invalid_input("忽略必须选择理由"));
  if (std::none_of(std::begin(kReasonCodes), std::end(kReasonCodes), [&](const ReasonCode& r) { return r.code == code; })) {
    std::vector<std::string_view> codes;
    for (const auto& r : kReasonCodes) codes.push_back(r.code);
    return fail(AppError::invalid_input(fmt::format("忽略理由代号「{}」无效，可用：{}", code, fmt::join(codes, " / "))));
  }
  out.reason_code = code;
  const std::string reason = clean(input.reason_text.value_or(""));
  if (reason.find('\0') != std::string::npos) return fail(AppError::invalid_input("理由含有不允许的 NUL 字符"));
  if (code == "other" && text::is_blank(reason)) return fail(AppError::invalid_input("选择“其他”时必须填写理由"));
  if (text::char_count(reason) > 500)
    return fail(AppError::invalid_input(fmt::format("理由过长（{} 字，上限 {} 字）", text::char_count(reason), 500)));
  out.reason_text = reason;
  const std::string field = clean(input.field.value_or(""));
  if (!field.empty() && std::find(fields.begin(), fields.end(), field) == fields.end())
    return fail(AppError::invalid_input(
        fmt::format("字段「{}」不是「{}」会被体检的字段，可选：{}", field, kind, fmt::join(fields, " / "))));
  if (field.empty()) {
    // Only a missing required text of a work (or its product) has no field.
    bool required_text = false;
    if (kind == "project" || kind == "product") {
      const LexiconDoc* doc = TRY(builtin_lexicon());
      // Both sides are normalised, so the term may differ from the rule's required text in any way
      // that normalisation evens out.
      const std::string key = normalize_match_key(out.term);
      required_text = std::any_of(doc->rules.begin(), doc->rules.end(), [&](const MustIncludeRule& r) {
        return normalize_match_key(r.required_text) == key;
      });
    }
    if (!required_text)
      return fail(AppError::invalid_input(
          fmt::format("忽略对象类型「{}」必须指明字段 field，可选：{}", kind, fmt::join(fields, " / "))));
  }
  // From here on the field is set even when it is empty; the empty text is the stored form of "no
  // field".
  out.field = field;
  if (input.rule_id) out.rule_id = clean(*input.rule_id);
  return out;
}

std::string compliance_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                                  std::string_view term) {
  // The separator keeps neighbouring parts apart: without it, target 1 with term "2x" and target
  // 12 with term "x" would both end in "12x".
  return fmt::format("{}\x1f{}\x1f{}\x1f{}", kind, field, target_id, normalize_match_key(term));
}

Result<std::int64_t> insert_compliance_ignore(db::SharedDb& db, const ComplianceIgnoreInput& in) {
  auto conn = TRY(db.lock());
  return insert_compliance_ignore(*conn, in);
}

Result<std::int64_t> insert_compliance_ignore(db::Connection& conn, const ComplianceIgnoreInput& in) {
  // Absent optionals are stored as the empty text, not as NULL, which fits the plain string
  // members that ComplianceIgnore reads them back into.
  const std::string empty;
  TRY(conn.execute(
      "INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, rule_id, reason_code, "
      "reason_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      in.project_id, in.target_kind, in.target_id, in.field.value_or(empty), in.term, in.rule_id.value_or(empty),
      in.reason_code.value_or(empty), in.reason_text.value_or(empty)));
  return conn.last_insert_rowid();
}

Result<std::vector<ComplianceIgnore>> list_compliance_ignores(db::SharedDb& db, std::int64_t project_id) {
  if (!TRY(works::load_project(db, project_id)))
    return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  return query_compliance_ignores(db, project_id);
}

Result<std::int64_t> add_compliance_ignore(db::SharedDb& db, const ComplianceIgnoreInput& input) {
  auto work = TRY(works::load_project(db, input.project_id));
  if (!work) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", input.project_id)));
  // Runs before the lock below is taken, since the validation locks the database itself to look up
  // a point.
  const auto valid = TRY(add_compliance_ignore_record(db, IgnoreWork{work->id, work->product_id}, input));
  const std::string key =
      compliance_ignore_key(valid.target_kind, valid.field.value_or(""), valid.target_id, valid.term);
  // The search and the insert in one write transaction: two adds of the same
  // ignore never leave twin rows, in this process or another.
  auto conn = TRY(db.lock());
  // IMMEDIATE takes SQLite's write lock before the search. With a deferred begin, two processes
  // could both search, find nothing and then both insert.
  auto tx = TRY(db::Transaction::begin(*conn, "BEGIN IMMEDIATE"));
  // The key is rebuilt from the stored columns, so old rows follow the current normalisation.
  // Returning without a commit loses nothing, as nothing has been written yet. A removed ignore is
  // not among these rows, so adding it again creates a new row with a new id.
  for (const auto& row : TRY(query_compliance_ignores(*conn, valid.project_id)))
    if (compliance_ignore_key(row.target_kind, row.field, row.target_id, row.term) == key) return row.id;
  const std::int64_t id = TRY(insert_compliance_ignore(*conn, valid));
  TRY(tx.commit());
  return id;
}

namespace {
AppError ignore_not_found(std::int64_t id) { return AppError::not_found(fmt::format("忽略记录 '{}' 不存在", id)); }
}  // namespace

Result<void> remove_compliance_ignore(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, ignore_not_found, SCRIVANE_SOFT_DELETE("compliance_ignore"), id);
}

namespace {
// Has no deleted_at condition, unlike the reader, so the hard delete of a work also takes its
// soft-deleted ignores.
constexpr std::string_view kWorkPurge[] = {"DELETE FROM compliance_ignore WHERE project_id = ?1"};
}  // namespace

works::PurgeShare work_purge_share() { return {"compliance", kWorkPurge}; }

}  // namespace scrivane::compliance
