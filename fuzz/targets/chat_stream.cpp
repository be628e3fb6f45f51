// The chat stream decoder, fed the body whole and in pieces cut where the
// input says: both must give the same items and the same outcome.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>
#include <string_view>
#include <vector>

#include "tessel/stream.h"

namespace {

struct Decoded {
  std::vector<tessel::ChatStreamItem> items;
  tessel::StreamOutcome outcome;
};

// Tool calls without an id get "call_{stream}_{index}", the stream numbered
// across the process: the two decodes differ only in that number.
void drop_stream_number(std::string& id) {
  if (!id.starts_with("call_")) return;
  const auto end = id.find('_', 5);
  if (end != std::string::npos) id.erase(5, end - 5);
}

Decoded decode(bool openai, std::string_view body, const std::vector<std::size_t>& cuts) {
  auto decoder = tessel::new_sse_decoder(openai);
  Decoded out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    for (auto& item : tessel::feed_sse_bytes(decoder, body.substr(at, cut - at))) out.items.push_back(std::move(item));
    at = cut;
  }
  for (auto& item : tessel::feed_sse_bytes(decoder, body.substr(at))) out.items.push_back(std::move(item));
  auto summary = tessel::finish_chat_stream(std::move(decoder));
  for (auto& item : summary.items) out.items.push_back(std::move(item));
  out.outcome = std::move(summary.outcome);
  for (auto& item : out.items)
    if (auto* start = std::get_if<tessel::ToolCallStart>(&item)) drop_stream_number(start->id);
  return out;
}

// One line per item, for the report of a mismatch.
std::string describe(const Decoded& d) {
  std::string out;
  for (const auto& item : d.items) {
    out += std::to_string(item.index()) + ":";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, tessel::TextDelta> || std::is_same_v<T, tessel::ToolCallDelta>)
            out += std::to_string(v.index) + "[" + v.text + "]";
          else if constexpr (std::is_same_v<T, tessel::ReasoningDelta>)
            out += "[" + v.text + "]";
          else if constexpr (std::is_same_v<T, tessel::ToolCallStart>)
            out += std::to_string(v.index) + "[" + v.id + "|" + v.name + "]";
          else if constexpr (std::is_same_v<T, tessel::Usage>)
            out += std::to_string(v.input_tokens) + "/" + std::to_string(v.output_tokens);
          else if constexpr (std::is_same_v<T, tessel::Finished>)
            out += std::to_string(static_cast<int>(v.stop_reason.kind)) + "[" + v.stop_reason.other + "]";
          else
            out += "[" + v.message + "]";
        },
        item);
    out += "\n";
  }
  out += "outcome " + std::to_string(static_cast<int>(d.outcome.kind)) + " [" + d.outcome.text + "]\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: the dialect; byte 1: the seed of the cuts; the rest: the body.
  const bool openai = data[0] & 1;
  std::uint32_t seed = data[1] | 1u;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at < body.size();) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 17;
    if (at < body.size()) cuts.push_back(at);
  }
  const Decoded whole = decode(openai, body, {});
  const Decoded split = decode(openai, body, cuts);
  if (whole.items != split.items || whole.outcome != split.outcome) {
    std::fprintf(stderr, "whole:\n%s\nsplit:\n%s", describe(whole).c_str(), describe(split).c_str());
    std::abort();
  }
  return 0;
}
