// Check scopes the compliance and fact-check suites run over, and the rows
// both checks read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "services/compliance/records.h"
#include "support/app_fixture.h"

namespace scrivane::test {

class ScopeTest : public AppTest {
 protected:
  using ComplianceScope = compliance::ComplianceScope;

  std::int64_t chapter(std::int64_t work, const std::string& title, const std::string& content, int order = 0) {
    return exec("INSERT INTO chapter (project_id, title, content, order_index) VALUES (?1, ?2, ?3, ?4)", work, title,
                content, order);
  }
  std::int64_t shot(std::int64_t work, std::int64_t chapter, int no, const std::string& narration,
                    const std::string& dialogue = "", const std::string& visual_kind = "",
                    const std::string& action = "") {
    return add_test_shot({.project_id = work, .chapter_id = chapter, .order_index = no, .shot_no = no,
                          .visual_kind = visual_kind, .action = action, .dialogue = dialogue, .narration = narration});
  }

  // A free text, read with the product and work it names.
  static ComplianceScope text(std::string t, std::optional<std::int64_t> project = std::nullopt,
                              std::optional<std::int64_t> product = std::nullopt) {
    ComplianceScope s;
    s.kind = ComplianceScope::Kind::Text;
    s.text = std::move(t);
    s.project_id = project;
    s.product_id = product;
    return s;
  }
  // The scope of one project, chapter, shot or product.
  static ComplianceScope of(ComplianceScope::Kind kind, std::int64_t id) {
    ComplianceScope s;
    s.kind = kind;
    if (kind == ComplianceScope::Kind::Project) s.project_id = id;
    if (kind == ComplianceScope::Kind::Chapter) s.chapter_id = id;
    if (kind == ComplianceScope::Kind::Shot) s.shot_id = id;
    if (kind == ComplianceScope::Kind::Product) s.product_id = id;
    return s;
  }
};

}  // namespace scrivane::test
