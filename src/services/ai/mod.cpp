#include "services/ai/mod.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace scrivane::ai {

bool is_anthropic_provider(std::string_view extra, std::string_view endpoint) {
  auto parsed = nlohmann::json::parse(extra, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto it = parsed.find("protocol");
    if (it != parsed.end() && it->is_string()) {
      const auto& p = it->get_ref<const std::string&>();
      if (p == "anthropic") return true;
      if (p == "openai" || p == "openai_compatible") return false;
    }
  }
  std::string lower(endpoint);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("anthropic") != std::string::npos;
}

}  // namespace scrivane::ai
