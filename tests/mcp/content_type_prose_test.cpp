// The catalogue's prose lists the content types an assistant may pass: it
// names exactly the back end's list, in its order, wherever it lists them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "mcp/mcp_support.h"
#include "services/content_type/mod.h"

namespace scrivane::mcp {
namespace {

// The ids of the list that starts at "novel（": each "id（label）", joined by
// " / " (a line break may stand beside the slash).
std::vector<std::string> listed_ids(const std::string& text) {
  static const std::regex item(R"(^[\s/]*([a-z_]+)（.*?）)");
  std::vector<std::string> out;
  std::smatch m;
  for (auto at = text.cbegin() + static_cast<std::ptrdiff_t>(text.find("novel（"));
       std::regex_search(at, text.cend(), m, item, std::regex_constants::match_continuous); at = m[0].second)
    out.push_back(m[1]);
  return out;
}

void collect(const nlohmann::json& node, std::vector<std::string>& texts) {
  if (node.is_string()) {
    const auto& s = node.get_ref<const std::string&>();
    if (s.find("novel（") != std::string::npos) texts.push_back(s);
  } else if (node.is_structured()) {
    for (const auto& child : node) collect(child, texts);
  }
}

TEST(ContentTypeProse, EveryListInTheCatalogueIsTheBackEndsList) {
  std::vector<std::string> texts;
  collect(catalogue_file(), texts);
  ASSERT_GE(texts.size(), 2u) << "the create_project description and its content_type field";
  const std::vector<std::string> ids(std::begin(content_type::kContentTypeIds), std::end(content_type::kContentTypeIds));
  for (const auto& text : texts) EXPECT_EQ(listed_ids(text), ids) << text;
}

}  // namespace
}  // namespace scrivane::mcp
