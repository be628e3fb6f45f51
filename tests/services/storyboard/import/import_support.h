// The storyboard import as its suites call it: a request from JSON, the
// preview it must give, and the warnings' texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/storyboard/import/import.h"
#include "shared/json_read.h"

namespace scrivane::storyboard {

inline shots::ImportParseRequest request(const nlohmann::json& j) {
  shots::ImportParseRequest r;
  auto e = json_read::read(j, r);
  EXPECT_FALSE(e) << *e;
  return r;
}

inline Result<ImportPreview> run(const nlohmann::json& j, std::string_view data_dir = {}) {
  return run_storyboard_import(request(j), data_dir);
}

inline ImportPreview ok(const nlohmann::json& j) {
  auto p = run(j);
  EXPECT_TRUE(p) << (p ? "" : p.error().text());
  return p ? *p : ImportPreview{};
}

inline std::vector<std::string> messages(const ImportPreview& p) {
  std::vector<std::string> out;
  for (auto& w : p.warnings) out.push_back(w.message);
  return out;
}

}  // namespace scrivane::storyboard
