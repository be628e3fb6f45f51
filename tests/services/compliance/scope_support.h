// Check scopes the compliance and fact-check suites run over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "services/compliance/records.h"

namespace scrivane::test {

// A free text, read with the product and work it names.
inline compliance::ComplianceScope text_scope(std::string t, std::optional<std::int64_t> project = std::nullopt,
                                  std::optional<std::int64_t> product = std::nullopt) {
  compliance::ComplianceScope s;
  s.kind = compliance::ComplianceScope::Kind::Text;
  s.text = std::move(t);
  s.project_id = project;
  s.product_id = product;
  return s;
}

}  // namespace scrivane::test
