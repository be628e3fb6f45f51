/*
 * Builds a short-video script for the product bound to a project out of fixed sentences filled
 * with the product's fields. The shots come in a set order: opening, product, one per enabled and
 * chosen selling point, trust, closing. build_product_script_skeleton does the checks and puts the
 * shots together. preview_product_script returns its result as JSON beside a summary of what the
 * chapter holds now, while generate_product_script saves the shots into the chapter.
 */
#include "services/product_script/script.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/content_type/mod.h"
#include "services/product/product.h"
#include "services/storyboard/shots/save.h"
#include "services/storyboard/shots/summary.h"
#include "services/works/project.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::product_script {
namespace {

// The functions below switch over these values, so a new template needs a row in kTemplates and a
// case in each switch; a missed case in a fixed shot would leave its narration empty.
enum class Tpl { PainPoint, Carousel, Promo };

struct TemplateRow {
  Tpl tpl;
  const char* id;
  const char* name;
  const char* description;
};

// id is the text callers pass to choose a template, matched exactly after trimming. The refusal
// message in build_product_script_skeleton lists the ids a second time, so both have to change
// together.
constexpr std::array<TemplateRow, 3> kTemplates = {{
    {Tpl::PainPoint, "pain_point", "痛点种草", "以选择上的困扰开场，再逐条讲卖点，适合种草类短视频"},
    {Tpl::Carousel, "carousel", "单品卖点轮播", "开场点题，逐条亮点平铺直叙，结构平实，方便改成自己的口语"},
    {Tpl::Promo, "promo", "促销转化", "开头与结尾带上价格 / 活动文案，适合有明确优惠的商品"},
}};
// Opening, product, trust and closing, which are built whatever the points are; with 3 points a
// script has 7 shots. Must agree with the pushes in build_product_script_skeleton.
constexpr std::uint64_t kFixedShots = 4;

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

// The n-th point of the carousel, from 1: 一 to 十, then digits.
std::string carousel_number(std::size_t n) {
  static constexpr std::array<const char*, 10> kNumerals = {"一", "二", "三", "四", "五",
                                                            "六", "七", "八", "九", "十"};
  return n >= 1 && n <= 10 ? std::string(kNumerals[n - 1]) : std::to_string(n);
}

// i counts from 0 over all chosen points. The six phrases repeat, so the seventh point opens like
// the first. An offer has its own phrase but still uses up a position, except in the carousel,
// which numbers every point alike.
std::string point_lead_in(Tpl tpl, const product::ProductPoint& point, std::size_t i) {
  static constexpr std::array<const char*, 6> kPain = {"先看一点：", "再看一点：", "还有一点：",
                                                       "另外：",     "同时：",     "此外："};
  static constexpr std::array<const char*, 6> kPromo = {"先看看：", "同时：", "还有：",
                                                        "另外：",   "再补充：", "此外："};
  switch (tpl) {
    case Tpl::PainPoint: return point.kind == "offer" ? "活动信息：" : kPain[i % 6];
    case Tpl::Carousel: return fmt::format("亮点{}：", carousel_number(i + 1));
    case Tpl::Promo: return point.kind == "offer" ? "活动内容：" : kPromo[i % 6];
  }
  return {};
}

struct Derived {
  std::string name, display, category, topic, price;
};

Derived derive(const product::Product& p) {
  Derived d;
  d.name = trimmed(p.name);
  const std::string brand = trimmed(p.brand);
  // The brand is put in front unless the name already starts with it: brand 甲 with 水杯 gives 甲水杯,
  // and with 甲水杯 the name stays as it is.
  d.display = brand.empty() || d.name.starts_with(brand) ? d.name : brand + d.name;
  d.category = trimmed(p.category);
  d.topic = d.category.empty() ? d.name : d.category;
  d.price = trimmed(p.price_text);
  return d;
}

// Missing data picks another sentence instead of leaving a hole: no category gives a general
// question, and no price a neutral line about the product.
SkeletonShot opening_shot(Tpl tpl, const Derived& d) {
  SkeletonShot s;
  s.action = fmt::format("开场画面：围绕「{}」的日常使用场景", d.topic);
  s.image_prompt = fmt::format("{} 使用场景 日常", search_keywords(d.topic, 16));
  const char* hook = "";
  switch (tpl) {
    case Tpl::PainPoint:
      s.narration = d.category.empty() ? std::string("选东西的时候，是不是总觉得选择太多、拿不准？")
                                       : fmt::format("挑{}，是不是总觉得选择太多、拿不准？", d.category);
      hook = "钩子：换成你的目标人群真正会说的烦恼，越具体越好";
      s.visual_kind = "使用场景";
      s.shot_type = "全景";
      break;
    case Tpl::Carousel:
      s.narration = fmt::format("今天只聊一件东西：{}。", d.display);
      hook = "钩子：点题即可，也可以换成一个问句";
      s.visual_kind = "文字卡";
      s.shot_type = "近景";
      break;
    case Tpl::Promo:
      s.narration = d.price.empty() ? fmt::format("{}现在可以了解一下。", d.display)
                                    : fmt::format("现在有活动：{}", ensure_sentence_end(d.price));
      hook = "钩子：价格 / 活动请核对与商品页一致，写清楚适用条件";
      s.visual_kind = "文字卡";
      s.shot_type = "近景";
      break;
  }
  s.notes = fmt::format("骨架提示：{}", hook);
  return s;
}

SkeletonShot product_shot(Tpl tpl, const Derived& d) {
  SkeletonShot s;
  s.action = fmt::format("产品整体登场：{}", d.display);
  s.image_prompt = fmt::format("{} 产品 整体 外观", search_keywords(d.name, 16));
  s.notes = "骨架提示：产品登场镜，配产品整体实拍";
  s.visual_kind = "产品实拍";
  s.shot_type = "中景";
  switch (tpl) {
    case Tpl::PainPoint: s.narration = fmt::format("今天给你看的是{}。", d.display); break;
    case Tpl::Carousel: s.narration = fmt::format("先来认识一下{}。", d.display); break;
    case Tpl::Promo: s.narration = fmt::format("{}，先看看它是什么样的。", d.display); break;
  }
  return s;
}

SkeletonShot point_shot(Tpl tpl, const Derived& d, const product::ProductPoint& point, std::size_t i) {
  SkeletonShot s;
  // Point shots alone set an id; the four fixed shots leave it at its default, and
  // draft_from_skeleton_shot copies it either way.
  s.point_id = point.id;
  s.narration = point_lead_in(tpl, point, i) + ensure_sentence_end(point.text);
  s.action = fmt::format("展示卖点：{}", trimmed(point.text));
  // A point text without letters or digits yields no keywords; the outer trim then removes the
  // space left after the name.
  s.image_prompt = trimmed(fmt::format("{} {}", search_keywords(d.name, 16), search_keywords(point.text, 30)));
  const std::string evidence = trimmed(point.evidence);
  s.notes = evidence.empty() ? std::string("骨架提示：卖点原文已预填，请改成你的口语")
                             : fmt::format("骨架提示：卖点原文已预填，请改成你的口语；依据：{}", evidence);
  // Framing alternates by position for benefits and features: a feature gets 近景 as point 0 and 特写
  // as point 1. Proof and offer shots keep a fixed one.
  const bool even = i % 2 == 0;
  if (point.kind == "benefit") {
    s.visual_kind = "使用场景";
    s.shot_type = even ? "中景" : "全景";
  } else if (point.kind == "proof") {
    s.visual_kind = "文字卡";
    s.shot_type = "特写";
  } else if (point.kind == "offer") {
    s.visual_kind = "文字卡";
    s.shot_type = "近景";
  } else {
    s.visual_kind = "产品实拍";
    s.shot_type = even ? "近景" : "特写";
  }
  return s;
}

SkeletonShot trust_shot(Tpl tpl, const Derived& d) {
  SkeletonShot s;
  s.action = "字卡：说明以商品页为准";
  s.image_prompt = fmt::format("{} 详情页 说明 文字卡", search_keywords(d.name, 16));
  s.notes = "骨架提示：信任背书镜。如有可查的凭证（报告、证书、真实用户反馈），请在这里补上，并保留依据";
  s.visual_kind = "文字卡";
  s.shot_type = "近景";
  switch (tpl) {
    case Tpl::PainPoint: s.narration = "以上信息以商品页面的说明为准，想了解细节可以点开详情看看。"; break;
    case Tpl::Carousel: s.narration = "想看更详细的说明，可以翻到商品详情页。"; break;
    case Tpl::Promo: s.narration = "购买前建议先看一遍商品页的说明和评价。"; break;
  }
  return s;
}

SkeletonShot closing_shot(Tpl tpl, const Derived& d) {
  SkeletonShot s;
  s.action = "字卡：引导点击链接";
  s.image_prompt = fmt::format("{} 链接 购买 文字卡", search_keywords(d.name, 16));
  s.notes = "骨架提示：促单镜，保持平实，不要加催促或夸张的话";
  s.visual_kind = "文字卡";
  s.shot_type = "中景";
  switch (tpl) {
    case Tpl::PainPoint: s.narration = fmt::format("觉得合适的话，可以点下方链接了解一下{}。", d.display); break;
    case Tpl::Carousel: s.narration = "如果正好是你需要的，可以点下方链接看看。"; break;
    case Tpl::Promo:
      // The price sentence is closed first because the next one follows without a separator:
      // 满100减20 becomes 满100减20。有需要的话 and so on.
      s.narration = d.price.empty() ? std::string("有需要的话，可以点下方链接下单。")
                                    : fmt::format("{}有需要的话，可以点下方链接下单。", ensure_sentence_end(d.price));
      break;
  }
  return s;
}

// Compares decoded code points, not bytes: 0x85 is a line break as a code point but also occurs as
// a byte inside other UTF-8 characters.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0B || c == 0x0C;
}

}  // namespace

nlohmann::ordered_json TemplateInfo::to_json() const { return record_json::write(*this); }

std::vector<TemplateInfo> list_script_templates() {
  std::vector<TemplateInfo> out;
  for (const auto& t : kTemplates) out.push_back({t.id, t.name, t.description, kFixedShots});
  return out;
}

nlohmann::ordered_json SkeletonResult::to_json() const { return record_json::write(*this); }

// Reduces a text to its letters and digits, with one space for each inner run of anything else, at
// most n code points long. "A-1 (new)" gives "A 1 new".
std::string search_keywords(std::string_view input, std::size_t n) {
  std::u32string joined;
  bool gap = false;
  for (char32_t c : text::decode_utf8(input)) {
    if (!text::is_alphanumeric(c)) {
      // A gap is just noted here and written before the next kept character, so no space appears
      // at either end.
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(U' ');
    gap = false;
    joined.push_back(c);
  }
  // The cut counts code points, so no UTF-8 sequence is split. It can land right after a space,
  // which the trim removes: "A 1 new" with n = 2 gives "A".
  if (joined.size() > n) joined.resize(n);
  return trimmed(text::encode_utf8(joined));
}

// Adds 。 unless the trimmed text already ends with one of these marks. An empty text comes back as
// a lone 。, which is why the shots using the price test it for empty first.
std::string ensure_sentence_end(std::string_view input) {
  std::string t = trimmed(input);
  for (std::string_view end : {"。", "！", "？", "!", "?", ".", "…"})
    if (t.ends_with(end)) return t;
  return t + "。";
}

shots::ShotDraft draft_from_skeleton_shot(const SkeletonShot& shot) {
  shots::ShotDraft d;
  std::string narration;
  std::u32string piece;
  // Appends the collected line to the narration, joined by one space. Empty lines are dropped, so
  // CR LF doesn't leave a double space: "a", CR LF, "b" becomes "a b".
  auto flush = [&] {
    std::string p = trimmed(text::encode_utf8(piece));
    piece.clear();
    if (p.empty()) return;
    if (!narration.empty()) narration.push_back(' ');
    narration += p;
  };
  for (char32_t c : text::decode_utf8(shot.narration)) {
    if (is_line_break(c)) flush();
    else piece.push_back(c);
  }
  // The last line has no break after it and would be lost without this call.
  flush();
  d.narration = std::move(narration);
  d.image_prompt = shot.image_prompt;
  d.action = shot.action;
  d.notes = shot.notes;
  d.visual_kind = shot.visual_kind;
  d.shot_type = shot.shot_type;
  d.point_id = shot.point_id;
  return d;
}

Result<ProductScriptSkeleton> build_product_script_skeleton(db::SharedDb& db, std::int64_t project_id,
                                                            std::string_view template_text,
                                                            const std::optional<std::vector<std::int64_t>>& point_ids) {
  const std::string_view wanted = text::trim_whitespace(template_text);
  const TemplateRow* row = nullptr;
  for (const auto& t : kTemplates)
    if (wanted == t.id) row = &t;
  if (!row)
    return fail(AppError::invalid_input(fmt::format("未知的脚本模板「{}」，可用：pain_point / carousel / promo",
                                                    template_text)));
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  if (!content_type::content_template_for(project->content_type).has_product_card())
    return fail(AppError::invalid_input("只有带货作品可以生成脚本骨架"));
  if (!project->product_id)
    return fail(AppError::invalid_input("这部作品还没有绑定商品，请先选择或新建商品再生成骨架"));
  auto product = TRY(product::load_product(db, *project->product_id));
  if (!product) return fail(AppError::invalid_input("这部作品绑定的商品已被删除，请重新绑定商品后再生成骨架"));

  std::vector<product::ProductPoint> points;
  for (auto& p : TRY(product::query_product_points(db, product->id)))
    if (p.enabled) points.push_back(std::move(p));
  const std::string product_name = trimmed(product->name);
  // No list means all enabled points; an empty list selects none and ends in the refusal below.
  if (point_ids) {
    // An id that is disabled, deleted or of another product is refused rather than skipped, so the
    // script doesn't quietly lack a chosen point.
    for (std::int64_t id : *point_ids)
      if (std::ranges::none_of(points, [&](const auto& p) { return p.id == id; }))
        return fail(AppError::invalid_input(fmt::format(
            "卖点 {} 不属于商品「{}」，或已停用 / 已删除，无法用于生成骨架", id, product_name)));
    // Filtering keeps the order of the loaded points and ignores order and repeats in the request:
    // ids 7, 3, 7 over points 3, 5, 7 give 3, 7.
    std::erase_if(points, [&](const auto& p) { return std::ranges::find(*point_ids, p.id) == point_ids->end(); });
  }
  if (points.empty())
    return fail(AppError::invalid_input(fmt::format(
        "商品「{}」没有可用的卖点（没有启用的卖点，或没有勾选任何卖点），请先添加或启用卖点", product_name)));

  const Derived d = derive(*product);
  std::vector<SkeletonShot> shots;
  shots.push_back(opening_shot(row->tpl, d));
  shots.push_back(product_shot(row->tpl, d));
  for (std::size_t i = 0; i < points.size(); ++i) shots.push_back(point_shot(row->tpl, d, points[i], i));
  shots.push_back(trust_shot(row->tpl, d));
  shots.push_back(closing_shot(row->tpl, d));

  ProductScriptSkeleton out;
  out.template_id = row->id;
  out.point_count = points.size();
  for (const auto& s : shots) {
    // The newline goes in front of every shot but the first, so no extra one ends the draft. The
    // test works because out.shots is filled last in the loop.
    if (!out.shots.empty()) out.narration_draft.push_back('\n');
    out.narration_draft += s.narration;
    out.shots.push_back(draft_from_skeleton_shot(s));
  }
  return out;
}

Result<nlohmann::ordered_json> preview_product_script(db::SharedDb& db, std::int64_t project_id,
                                                      std::int64_t chapter_id, std::string_view template_text,
                                                      const std::optional<std::vector<std::int64_t>>& point_ids) {
  TRY(works::load_project_and_chapter(db, project_id, chapter_id));
  auto skeleton = TRY(build_product_script_skeleton(db, project_id, template_text, point_ids));
  // The same summary that generate_product_script reports as lost, read here without saving
  // anything.
  auto existing = TRY(storyboard::chapter_artifact_summary(db, chapter_id));
  nlohmann::ordered_json shots = nlohmann::ordered_json::array();
  for (const auto& s : skeleton.shots) shots.push_back(s.to_json());
  return nlohmann::ordered_json{{"template", skeleton.template_id},
                                {"shots", std::move(shots)},
                                {"narration_draft", skeleton.narration_draft},
                                {"point_count", skeleton.point_count},
                                {"existing", existing.to_json()}};
}

Result<SkeletonResult> generate_product_script(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                               std::string_view template_text,
                                               const std::optional<std::vector<std::int64_t>>& point_ids,
                                               bool replace) {
  TRY(works::load_project_and_chapter(db, project_id, chapter_id));
  // Built before the save, so a refused template, product or point leaves the chapter as it was.
  auto skeleton = TRY(build_product_script_skeleton(db, project_id, template_text, point_ids));
  SkeletonResult out;
  out.replaced = replace;
  // Read before saving, as afterwards the summary would describe the new shots. Without replace,
  // lost keeps its default.
  if (replace) out.lost = TRY(storyboard::chapter_artifact_summary(db, chapter_id));
  out.saved = TRY(storyboard::save_storyboard_from_draft(db, project_id, chapter_id, skeleton.shots, replace,
                                                         std::string("user")));
  out.narration_draft = std::move(skeleton.narration_draft);
  return out;
}

}  // namespace scrivane::product_script
