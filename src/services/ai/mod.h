// Chat transport: the two wire protocols that chat providers speak.
#pragma once

#include <string_view>

namespace scrivane::ai {

// Whether a chat provider speaks the Anthropic messages protocol: an explicit
// "protocol" in its extra settings decides, else an endpoint naming anthropic.
bool is_anthropic_provider(std::string_view extra, std::string_view endpoint);

}  // namespace scrivane::ai
