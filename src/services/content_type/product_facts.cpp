/*
 * Loads the product bound to a work, renders it as a text block and inserts that into messages
 * already built; it also changes the binding itself. The two sides treat errors differently:
 * loading for a prompt falls back to no bound product, while binding returns the error to its
 * caller. Point order is a contract between the steps: loading keeps the order of the enabled
 * points, the block numbers them by position, and the product split lists their ids in that same
 * order. Reordering or filtering in just one of these places would tie shots to the wrong points.
 */
#include "services/content_type/product_facts.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "prompts/texts.h"
#include "services/product/product_store.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::content_type {
namespace {

namespace p = prompts::product;

constexpr std::string_view kProductContentType = "product";

void append_joined(std::string& out, const std::vector<std::string>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
}

// Blank fields, parameters, forbidden words and tone drop out together with their headings, but a
// lack of points is stated outright.
std::string product_block(const BoundProduct& bound) {
  const product::Product& product = bound.product;
  std::string out(p::facts_heading());

  const std::pair<std::string_view, const std::string&> fields[] = {
      {"名称", product.name}, {"品牌", product.brand}, {"品类", product.category}, {"价格 / 促销", product.price_text}};
  for (const auto& [label, value] : fields)
    if (auto v = non_blank(value)) out += fill(p::facts_field_line(), {label, *v});

  std::vector<std::string> param_lines;
  for (const auto& param : product.specs) {
    const auto key = text::trim_whitespace(param.key);
    const auto value = text::trim_whitespace(param.value);
    // A parameter with just a key or just a value is kept; it is dropped when both are blank.
    if (key.empty() && value.empty()) continue;
    param_lines.push_back(fill(p::facts_param_line(), {key, value}));
  }
  // The lines are collected first so that the heading appears only if at least one parameter is
  // left.
  if (!param_lines.empty()) {
    out += p::facts_params_heading();
    append_joined(out, param_lines, "\n");
  }

  // The numbers are what a shot's point_index refers to, so every point is
  // numbered, whatever its text.
  if (bound.points.empty()) {
    out += p::facts_no_points();
  } else {
    out += p::facts_points_heading();
    for (std::size_t i = 0; i < bound.points.size(); ++i) {
      const auto& point = bound.points[i];
      // Numbering starts at 1: with point ids 12, 15 and 31, number 2 stands for id 15.
      out += fill(p::facts_point_line(), {std::to_string(i + 1), text::trim_whitespace(point.text)});
      if (auto evidence = non_blank(point.evidence)) out += fill(p::facts_point_evidence(), {*evidence});
    }
  }

  // Blank words are removed before joining, which avoids stray separators and a heading over an
  // empty list.
  std::vector<std::string> words;
  for (const auto& word : product.forbidden_words)
    if (auto w = non_blank(word)) words.emplace_back(*w);
  if (!words.empty()) {
    out += p::facts_forbidden_words();
    append_joined(out, words, "、");
  }

  if (auto tone = non_blank(product.tone)) out += fill(p::facts_tone_line(), {*tone});
  return out;
}

// The pointer refers into the vector, so it must not be used after messages are added or removed.
ChatMessage* first_with_role(Messages& messages, std::string_view role) {
  for (auto& message : messages)
    if (message.role == role) return &message;
  return nullptr;
}

}  // namespace

std::optional<BoundProduct> load_bound_product(db::SharedDb& db, std::int64_t project_id) {
  // A read that fails is logged (`what` names the row by its id) and taken
  // as no bound product.
  auto read = [](auto result, std::string_view what, std::int64_t id)
      -> std::optional<std::remove_cvref_t<decltype(*result)>> {
    // Success is passed on as the value itself. For a work or a product that value is again an
    // optional, hence the double tests below: the first catches a failed read, the second a
    // missing row.
    if (result) return std::move(*result);
    log::warn(kProductLogTarget, "商品块注入：{}失败，按未绑商品处理：{}", fmt::format(fmt::runtime(what), id),
              result.error().display());
    return std::nullopt;
  };
  auto project = read(works::load_project(db, project_id), "读取作品 {} ", project_id);
  if (!project || !*project) return std::nullopt;
  const works::Project& work = **project;
  // The type is checked as well as the id, so a product id on a work of another type has no effect
  // on its prompts.
  if (work.content_type != kProductContentType || !work.product_id) return std::nullopt;
  const std::int64_t product_id = *work.product_id;

  auto product = read(product::load_product(db, product_id), "读取商品 {} ", product_id);
  if (!product || !*product) return std::nullopt;
  auto points = read(product::query_product_points(db, product_id), "读取商品 {} 的卖点", product_id);
  // A failed read of the points gives up the whole product, whereas an empty list is accepted and
  // the block then says there are no points.
  if (!points) return std::nullopt;

  BoundProduct bound{std::move(**product), {}};
  // Disabled points go before numbering, so the numbers have no gaps: if the second of three is
  // disabled, 1 and 2 stand for the first and third.
  for (auto& point : *points)
    if (point.enabled) bound.points.push_back(std::move(point));
  return bound;
}

void inject_product_facts(Messages& messages, const BoundProduct& bound, bool with_point_index) {
  if (auto* system = first_with_role(messages, "system")) {
    system->content += p::facts_constraint();
    if (with_point_index) system->content += p::facts_point_index_rule();
  }
  // The block is built in front of the existing content, which is kept whole; without a user
  // message nothing is inserted.
  if (auto* user = first_with_role(messages, "user")) user->content = product_block(bound) + "\n\n" + user->content;
}

Result<void> bind_project_product(db::SharedDb& db, std::int64_t project_id, std::optional<std::int64_t> product_id) {
  auto project = TRY(works::load_project(db, project_id));
  const auto work_missing = [&] { return AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)); };
  if (!project) return fail(work_missing());
  if (!product_id) {
    if (!TRY(product::update_project_product_id(db, project_id, std::nullopt))) return fail(work_missing());
    return {};
  }
  // This check comes after the unbinding branch, so a work of any type can be unbound.
  if (!content_template_for(project->content_type).has_product_card())
    return fail(AppError::invalid_input("只有带货作品可以绑定商品"));
  // From here on, the product check and both updates use one locked connection and one
  // transaction, so the new binding and the cleared shots are committed together.
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  if (!TRY(product::product_exists(*conn, *product_id)))
    return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", *product_id)));
  TRY(conn->execute("UPDATE project SET product_id = ?2, updated_at = datetime('now', 'localtime') WHERE id = ?1 AND "
                    "deleted_at IS NULL",
                    project_id, *product_id));
  // The count belongs to the latest statement, so it must be read before the next update. Zero
  // means that no undeleted work matched, even though one was loaded earlier; the function then
  // returns before the commit.
  if (conn->changes() == 0) return fail(work_missing());
  // Shots already on a point of the new product keep it, disabled points included, so binding the
  // same product again clears none of them. Shots without a point are excluded to leave their
  // update time alone.
  TRY(conn->execute("UPDATE storyboard_shot SET point_id = NULL, updated_at = datetime('now', 'localtime') WHERE "
                    "project_id = ?1 AND deleted_at IS NULL AND point_id IS NOT NULL AND point_id NOT IN (SELECT id "
                    "FROM product_point WHERE product_id = ?2)",
                    project_id, *product_id));
  TRY(tx.commit());
  return {};
}

}  // namespace scrivane::content_type
