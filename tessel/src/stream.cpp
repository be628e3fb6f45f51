#include "tessel/stream.h"

#include <simdjson.h>

#include <atomic>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"

namespace tessel {

namespace {

namespace dom = simdjson::dom;

// A body that is not an event stream is kept for the error message, but only
// up to about this much.
constexpr std::size_t kRawTextCap = 1'048'575;

std::atomic<std::uint64_t> g_next_stream_id{1};

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::optional<std::string_view> text_of(dom::element e) {
  std::string_view s;
  if (e.get_string().get(s)) return std::nullopt;
  return s;
}

std::optional<std::string_view> text_at(dom::object o, std::string_view key) {
  dom::element e;
  if (o.at_key(key).get(e)) return std::nullopt;
  return text_of(e);
}

std::optional<std::string_view> nonempty_text_at(dom::object o, std::string_view key) {
  auto t = text_at(o, key);
  if (t && t->empty()) return std::nullopt;
  return t;
}

std::optional<dom::object> object_at(dom::object o, std::string_view key) {
  dom::object out;
  if (o.at_key(key).get_object().get(out)) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> unsigned_at(dom::object o, std::string_view key) {
  std::uint64_t v;
  if (o.at_key(key).get_uint64().get(v)) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> index_at(dom::object o, std::string_view key) {
  auto v = unsigned_at(o, key);
  if (!v || *v > kU32Max) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

StopReason openai_finish_reason(std::string_view reason) {
  if (reason == "stop") return {StopReasonKind::EndTurn, {}};
  if (reason == "tool_calls" || reason == "function_call") return {StopReasonKind::ToolUse, {}};
  if (reason == "length") return {StopReasonKind::MaxTokens, {}};
  return parse_stop_reason(reason);
}

bool is_blank(std::string_view s) {
  // Payloads almost always start with "{": skip the Unicode-aware scan then.
  if (!s.empty() && static_cast<unsigned char>(s.front()) > ' ' && static_cast<unsigned char>(s.front()) < 0x80)
    return false;
  return detail::trim(s).empty();
}

// The values of some keys of an object (the first of each), found in one
// pass over its members rather than one search per key.
template <std::size_t N>
class Picked {
 public:
  Picked(dom::object object, const std::string_view (&keys)[N]) {
    for (dom::key_value_pair field : object) {
      const std::string_view key = field.key;
      if (key.empty()) continue;
      for (std::size_t i = 0; i < N; ++i) {
        if (!found_[i] && key.size() == keys[i].size() && key[0] == keys[i][0] && key == keys[i]) {
          values_[i] = field.value;
          found_[i] = true;
          break;
        }
      }
    }
  }

  const dom::element* get(std::size_t i) const { return found_[i] ? &values_[i] : nullptr; }
  std::optional<std::string_view> text(std::size_t i) const {
    return found_[i] ? text_of(values_[i]) : std::nullopt;
  }
  std::optional<std::string_view> nonempty_text(std::size_t i) const {
    auto t = text(i);
    if (t && t->empty()) return std::nullopt;
    return t;
  }
  std::optional<dom::object> object(std::size_t i) const {
    dom::object o;
    if (!found_[i] || values_[i].get_object().get(o)) return std::nullopt;
    return o;
  }
  std::optional<dom::array> array(std::size_t i) const {
    dom::array a;
    if (!found_[i] || values_[i].get_array().get(a)) return std::nullopt;
    return a;
  }
  std::optional<std::uint32_t> index(std::size_t i) const {
    std::uint64_t v;
    if (!found_[i] || values_[i].get_uint64().get(v) || v > kU32Max) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }

 private:
  dom::element values_[N];
  bool found_[N] = {};
};

// The members of a payload that the decoder reads.
constexpr std::string_view kPayloadKeys[] = {"error", "model", "usage",         "choices", "type",
                                             "index", "delta", "content_block", "message"};
enum PayloadKey : std::size_t { kError, kModel, kUsage, kChoices, kType, kIndex, kDelta, kContentBlock, kMessage };
using Payload = Picked<std::size(kPayloadKeys)>;

constexpr std::string_view kChoiceKeys[] = {"delta", "message", "finish_reason"};
enum ChoiceKey : std::size_t { kChoiceDelta, kChoiceMessage, kFinishReason };

constexpr std::string_view kDeltaKeys[] = {"reasoning_content", "reasoning", "content", "tool_calls"};
enum DeltaKey : std::size_t { kReasoningContent, kReasoning, kContent, kToolCalls };

}  // namespace

StopReason parse_stop_reason(std::string_view text) {
  if (text == "end_turn") return {StopReasonKind::EndTurn, {}};
  if (text == "tool_use") return {StopReasonKind::ToolUse, {}};
  if (text == "max_tokens") return {StopReasonKind::MaxTokens, {}};
  if (text == "stop_sequence") return {StopReasonKind::StopSequence, {}};
  if (text == "refusal") return {StopReasonKind::Refusal, {}};
  if (text == "pause_turn") return {StopReasonKind::PauseTurn, {}};
  return {StopReasonKind::Other, std::string(text)};
}

nlohmann::ordered_json ContentBlock::to_json() const {
  nlohmann::ordered_json j;
  if (type == Type::Text) {
    j["type"] = "text";
    j["text"] = text;
    return j;
  }
  j["type"] = "tool_use";
  j["id"] = id;
  j["name"] = name;
  j["input"] = nlohmann::ordered_json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (j["input"].is_discarded()) j["input"] = nlohmann::ordered_json::object();
  return j;
}

struct ChatStreamDecoder::State {
  struct Block {
    bool is_tool = false;
    bool started = false;
    std::string text;  // text block
    std::string id, name, args;
  };

  std::string stream_id;
  bool openai = true;

  std::string pending;
  std::string data;  // the current event's data lines joined with LF
  std::size_t data_lines = 0;
  std::string event_name;
  bool has_event_name = false;
  std::string dispatch_name;
  std::string raw;
  bool bom_pending = true;
  bool event_seen = false;
  bool finished = false;

  std::string reasoning;
  std::optional<std::string> model;
  std::optional<std::string> error;
  std::optional<StopReason> stop;
  TokenUsage usage;
  std::map<std::uint32_t, Block> blocks;
  std::uint32_t malformed = 0;

  dom::parser parser;
  std::string line_scratch;
  std::vector<ChatStreamItem>* out = nullptr;

  template <class Item, class... Args>
  void emit(Args&&... args) {
    out->emplace_back(std::in_place_type<Item>, Item{std::forward<Args>(args)...});
  }

  // ---- lines ----

  // Handles the complete lines of buf, starting the search for line breaks at
  // `from` (the bytes before it hold none). Returns how many bytes were
  // consumed.
  std::size_t split_lines(std::string_view buf, std::size_t from, bool final_mode) {
    const char* base = buf.data();
    const std::size_t size = buf.size();
    // Line breaks are ASCII, so when the bytes up to the last break are valid
    // UTF-8, so is every line among them: one check instead of one per line.
    std::size_t last_break = size;
    while (last_break > from && base[last_break - 1] != '\n' && base[last_break - 1] != '\r') --last_break;
    const bool lines_valid = last_break > from && detail::is_valid_utf8(buf.substr(0, last_break));

    std::size_t start = 0;
    std::size_t scan = from;
    while (scan < size) {
      const void* lf = std::memchr(base + scan, '\n', size - scan);
      const std::size_t lf_at = lf ? static_cast<const char*>(lf) - base : size;
      const void* cr = std::memchr(base + scan, '\r', lf_at - scan);
      std::size_t end, next;
      if (cr) {
        end = static_cast<const char*>(cr) - base;
        if (end + 1 < size) {
          next = base[end + 1] == '\n' ? end + 2 : end + 1;
        } else if (final_mode) {
          next = size;
        } else {
          return start;  // a CR at the end may be the first half of a CRLF
        }
      } else if (lf) {
        end = lf_at;
        next = lf_at + 1;
      } else {
        break;
      }
      handle_line(buf.substr(start, end - start), lines_valid);
      start = scan = next;
    }
    if (final_mode && start < size) {
      handle_line(buf.substr(start), false);
      start = size;
    }
    return start;
  }

  void feed(std::string_view bytes, bool final_mode) {
    if (!pending.empty()) {
      // Complete the pending line with the bytes up to the first line break
      // (and the LF of a CRLF); the rest is split where it lies.
      std::size_t from = pending.size();
      if (pending.back() == '\r') --from;
      std::size_t take = bytes.size();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
          take = i + 1;
          if (bytes[i] == '\r' && take < bytes.size() && bytes[take] == '\n') ++take;
          break;
        }
      }
      pending.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      std::size_t used = split_lines(pending, from, final_mode && bytes.empty());
      pending.erase(0, used);
      if (!pending.empty()) {
        if (bytes.empty()) return;
        // A lone CR that split_lines could not see past: join the rest.
        from = pending.size() - 1;
        pending.append(bytes);
        used = split_lines(pending, from, final_mode);
        pending.erase(0, used);
        return;
      }
    }
    const std::size_t used = split_lines(bytes, 0, final_mode);
    pending.assign(bytes.substr(used));
  }

  void handle_line(std::string_view bytes, bool known_valid) {
    std::string_view line = bytes;
    if (!known_valid && !detail::is_valid_utf8(bytes)) {
      line_scratch.clear();
      detail::append_utf8_lossy(line_scratch, bytes);
      line = line_scratch;
    }
    if (bom_pending) {
      bom_pending = false;
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) {
      dispatch();
      return;
    }
    if (line.front() == ':') return;
    std::string_view field = line, value;
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      field = line.substr(0, colon);
      value = line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
      mark_event_seen();
      if (data_lines++) data += '\n';
      data += value;
    } else if (field == "event") {
      mark_event_seen();
      event_name.assign(detail::trim(value));
      has_event_name = true;
    } else if (field == "id" || field == "retry") {
      // Not used.
    } else if (!event_seen && raw.size() <= kRawTextCap) {
      raw += line;
      raw += '\n';
    }
  }

  void mark_event_seen() {
    if (!event_seen) {
      event_seen = true;
      std::string().swap(raw);
    }
  }

  // ---- events ----

  void dispatch() {
    // The name is swapped into a member buffer so that its storage is reused.
    dispatch_name.swap(event_name);
    const bool named = has_event_name;
    has_event_name = false;
    event_name.clear();
    if (!data_lines) return;
    const std::size_t lines = data_lines;
    data_lines = 0;
    struct ClearData {
      std::string& d;
      ~ClearData() { d.clear(); }
    } clear_data{data};
    // Once finished or failed nothing is read any more.
    if (finished || error || is_blank(data)) return;
    const std::string* name = named ? &dispatch_name : nullptr;

    if (data.front() != '{' && detail::trim(data) == "[DONE]") {
      finished = true;
      return;
    }
    dom::element doc;
    if (!parser.parse(data.data(), data.size()).get(doc)) {
      on_json(doc, name);
      return;
    }
    if (lines == 1) {
      ++malformed;
      return;
    }
    // Some services put several whole chunks into one event.
    std::string_view rest = data;
    while (true) {
      std::size_t lf = rest.find('\n');
      std::string_view one = rest.substr(0, lf);
      if (!is_blank(one)) interpret_text(one, name);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }

  void interpret_text(std::string_view text, const std::string* name) {
    if (finished || error) return;
    if (detail::trim(text) == "[DONE]") {
      finished = true;
      return;
    }
    dom::element doc;
    if (parser.parse(text.data(), text.size()).get(doc)) {
      ++malformed;
      return;
    }
    on_json(doc, name);
  }

  void on_json(dom::element root, const std::string* name) {
    dom::object obj;
    if (root.get_object().get(obj)) {
      report_error(root, nullptr, name);
      return;
    }
    const Picked payload(obj, kPayloadKeys);
    if (report_error(root, &payload, name)) return;
    if (openai)
      on_openai_chunk(payload);
    else
      on_anthropic_event(payload, name);
  }

  bool report_error(dom::element root, const Payload* payload, const std::string* name) {
    std::optional<std::string> message;
    const dom::element* err = payload ? payload->get(kError) : nullptr;
    if (err && !err->is_null()) {
      dom::object err_obj;
      if (!err->get_object().get(err_obj)) {
        if (auto m = text_at(err_obj, "message")) message = std::string(*m);
      }
      if (!message) {
        if (auto t = text_of(*err))
          message = std::string(*t);
        else
          message = simdjson::minify(*err);
      }
    } else if (name && *name == "error") {
      dom::object obj;
      if (!root.get_object().get(obj))
        if (auto m = text_at(obj, "message")) message = std::string(*m);
      if (!message) message = simdjson::minify(root);
    }
    if (!message) return false;
    error = *message;
    emit<Error>(std::move(*message));
    return true;
  }

  // ---- OpenAI-compatible ----

  void on_openai_chunk(const Payload& chunk) {
    if (auto m = chunk.nonempty_text(kModel)) {
      if (!model || *model != *m) model = std::string(*m);
    }
    if (auto u = chunk.object(kUsage)) update_usage(*u);
    auto choices = chunk.array(kChoices);
    if (!choices || choices->size() == 0) return;
    dom::object choice_obj;
    if (choices->at(0).get_object().get(choice_obj)) return;
    const Picked choice(choice_obj, kChoiceKeys);
    std::optional<dom::object> delta_obj = choice.object(kChoiceDelta);
    if (!delta_obj) delta_obj = choice.object(kChoiceMessage);
    if (delta_obj) {
      const Picked delta(*delta_obj, kDeltaKeys);
      if (auto r = delta.nonempty_text(kReasoningContent)) reasoning_piece(*r);
      if (auto r = delta.nonempty_text(kReasoning)) reasoning_piece(*r);
      if (auto c = delta.nonempty_text(kContent)) text_piece(0, *c);
      if (auto calls = delta.array(kToolCalls)) openai_tool_calls(*calls);
    }
    if (auto reason = choice.nonempty_text(kFinishReason)) stop = openai_finish_reason(*reason);
  }

  std::optional<std::uint32_t> tool_block_with_id(std::string_view id) const {
    for (const auto& [index, block] : blocks)
      if (block.is_tool && block.id == id) return index;
    return std::nullopt;
  }

  std::uint32_t next_tool_index() const {
    std::uint32_t highest = 0;
    for (const auto& [index, block] : blocks)
      if (block.is_tool && index > highest) highest = index;
    return highest == kU32Max ? highest : highest + 1;
  }

  void openai_tool_calls(dom::array calls) {
    std::uint32_t number = 0;
    for (dom::element element : calls) {
      ++number;
      dom::object call;
      if (element.get_object().get(call)) continue;
      std::string_view id = text_at(call, "id").value_or("");
      std::optional<std::string_view> name;
      std::string args;
      if (auto fn = object_at(call, "function")) {
        name = nonempty_text_at(*fn, "name");
        dom::element a;
        if (!fn->at_key("arguments").get(a)) {
          if (auto t = text_of(a))
            args = std::string(*t);
          else if (a.is<dom::object>() || a.is<dom::array>())
            args = simdjson::minify(a);
        }
      }
      std::uint32_t index;
      if (auto i = index_at(call, "index"); i && *i < kU32Max) {
        index = *i + 1;  // block 0 is the text
        auto at = blocks.find(index);
        if (at != blocks.end() && at->second.is_tool && !at->second.id.empty() && !id.empty() &&
            at->second.id != id)
          index = tool_block_with_id(id).value_or(next_tool_index());
      } else {
        index = number;
        if (!id.empty()) index = tool_block_with_id(id).value_or(next_tool_index());
      }
      tool_piece(index, id.empty() ? std::nullopt : std::optional<std::string_view>(id), name, args);
    }
  }

  // ---- Anthropic ----

  void on_anthropic_event(const Payload& ev, const std::string* name) {
    std::string_view type;
    if (auto t = ev.text(kType))
      type = *t;
    else if (name)
      type = *name;
    else
      return;

    if (type == "message_start") {
      if (auto msg = ev.object(kMessage)) {
        if (auto m = nonempty_text_at(*msg, "model")) model = std::string(*m);
        if (auto u = object_at(*msg, "usage")) update_usage(*u);
      }
    } else if (type == "content_block_start") {
      auto index = ev.index(kIndex);
      auto block = ev.object(kContentBlock);
      if (!index || !block) return;
      std::string_view block_type = text_at(*block, "type").value_or("");
      if (block_type == "text") {
        blocks.try_emplace(*index);
        if (auto t = nonempty_text_at(*block, "text")) text_piece(*index, *t);
      } else if (block_type == "tool_use") {
        std::string args;
        if (auto input = object_at(*block, "input"); input && input->size() > 0)
          args = simdjson::minify(*input);
        tool_piece(*index, nonempty_text_at(*block, "id"), nonempty_text_at(*block, "name"), args);
      } else if (block_type == "thinking") {
        if (auto t = nonempty_text_at(*block, "thinking")) reasoning_piece(*t);
      }
    } else if (type == "content_block_delta") {
      auto index = ev.index(kIndex);
      auto delta = ev.object(kDelta);
      if (!index || !delta) return;
      std::string_view delta_type = text_at(*delta, "type").value_or("");
      if (delta_type == "text_delta") {
        if (auto t = text_at(*delta, "text")) text_piece(*index, *t);
      } else if (delta_type == "input_json_delta") {
        tool_piece(*index, std::nullopt, std::nullopt, text_at(*delta, "partial_json").value_or(""));
      } else if (delta_type == "thinking_delta") {
        if (auto t = text_at(*delta, "thinking")) reasoning_piece(*t);
      }
    } else if (type == "message_delta") {
      if (auto delta = ev.object(kDelta))
        if (auto reason = nonempty_text_at(*delta, "stop_reason")) stop = parse_stop_reason(*reason);
      if (auto u = ev.object(kUsage)) update_usage(*u);
    } else if (type == "message_stop") {
      finished = true;
    }
  }

  // ---- pieces ----

  void text_piece(std::uint32_t index, std::string_view text) {
    if (text.empty()) return;
    Block& block = blocks[index];  // a new one is a text block
    if (block.is_tool) return;
    block.text += text;
    emit<TextDelta>(std::string(text), index);
  }

  void reasoning_piece(std::string_view text) {
    if (text.empty()) return;
    reasoning += text;
    emit<ReasoningDelta>(std::string(text));
  }

  std::string generated_call_id(std::uint32_t index) const {
    return fmt::format("call_{}_{}", stream_id, index);
  }

  void start_tool(std::uint32_t index, Block& block) {
    block.started = true;
    emit<ToolCallStart>(block.id, block.name, index);
    if (!block.args.empty()) emit<ToolCallDelta>(block.args, index);
  }

  void tool_piece(std::uint32_t index, std::optional<std::string_view> id,
                  std::optional<std::string_view> name, std::string_view args) {
    auto [it, created] = blocks.try_emplace(index);
    Block& block = it->second;
    if (created) block.is_tool = true;
    if (!block.is_tool) return;
    if (!block.started && id && !id->empty() && block.id.empty()) block.id = *id;
    if (name && !name->empty() && block.name.empty()) block.name = *name;
    if (!args.empty()) {
      block.args += args;
      if (block.started) emit<ToolCallDelta>(std::string(args), index);
    }
    if (!block.started && !block.name.empty()) {
      if (block.id.empty()) {
        if (block.args.empty()) return;
        block.id = generated_call_id(index);
      }
      start_tool(index, block);
    }
  }

  void update_usage(dom::object u) {
    auto counter = [&](std::string_view key) -> std::optional<std::uint32_t> {
      auto v = unsigned_at(u, key);
      if (!v || *v == 0) return std::nullopt;
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, kU32Max));
    };
    auto first_nonzero = [&](std::string_view a, std::string_view b) {
      auto v = counter(a);
      return v ? v : counter(b);
    };
    const TokenUsage before = usage;
    if (auto v = first_nonzero("prompt_tokens", "input_tokens")) usage.input = *v;
    if (auto v = first_nonzero("completion_tokens", "output_tokens")) usage.output = *v;
    if (!openai) {
      if (auto v = counter("cache_creation_input_tokens")) usage.cache_creation = *v;
      if (auto v = counter("cache_read_input_tokens")) usage.cache_read = *v;
    }
    if (usage.input != before.input || usage.output != before.output)
      emit<Usage>(usage.input, usage.output);
  }

  // ---- end ----

  ChatStreamSummary finish() {
    ChatStreamSummary summary;
    out = &summary.items;
    feed({}, /*final_mode=*/true);
    pending.clear();
    dispatch();

    if (error) {
      summary.outcome = {StreamOutcomeKind::Failed, *error};
    } else if (!event_seen && blocks.empty() && !is_blank(raw)) {
      summary.outcome = {StreamOutcomeKind::NotEventStream, std::string(detail::trim(raw))};
    } else if (finished || stop) {
      summary.outcome = {StreamOutcomeKind::Complete, {}};
    } else {
      summary.outcome = {StreamOutcomeKind::Truncated, {}};
    }

    const bool complete = summary.outcome.kind == StreamOutcomeKind::Complete;
    if (complete) {
      bool any_tool = false;
      for (auto& [index, block] : blocks) {
        if (!block.is_tool) continue;
        any_tool = true;
        if (block.started) continue;
        if (block.id.empty()) block.id = generated_call_id(index);
        start_tool(index, block);
      }
      StopReason reason = stop ? *stop : StopReason{any_tool ? StopReasonKind::ToolUse : StopReasonKind::EndTurn, {}};
      summary.stop_reason = reason;
      emit<Finished>(std::move(reason));
    }

    for (auto& [index, block] : blocks) {
      if (!block.is_tool) {
        if (!block.text.empty())
          summary.content.push_back({ContentBlock::Type::Text, std::move(block.text), {}, {}, {}});
        continue;
      }
      if (!complete) continue;
      std::string input = "{}";
      if (!is_blank(block.args)) {
        dom::element parsed;
        if (!parser.parse(block.args.data(), block.args.size()).get(parsed)) input = simdjson::minify(parsed);
      }
      summary.content.push_back(
          {ContentBlock::Type::ToolUse, {}, std::move(block.id), std::move(block.name), std::move(input)});
    }

    summary.model = std::move(model);
    summary.reasoning = std::move(reasoning);
    summary.usage = usage;
    summary.malformed = malformed;
    out = nullptr;
    return summary;
  }
};

ChatStreamDecoder::ChatStreamDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChatStreamDecoder::ChatStreamDecoder(ChatStreamDecoder&&) noexcept = default;
ChatStreamDecoder& ChatStreamDecoder::operator=(ChatStreamDecoder&&) noexcept = default;
ChatStreamDecoder::~ChatStreamDecoder() = default;

const std::string& ChatStreamDecoder::stream_id() const { return state_->stream_id; }

ChatStreamDecoder new_sse_decoder(bool openai_compatible) {
  auto state = std::make_unique<ChatStreamDecoder::State>();
  state->stream_id = std::to_string(g_next_stream_id.fetch_add(1, std::memory_order_relaxed));
  state->openai = openai_compatible;
  return ChatStreamDecoder(std::move(state));
}

std::vector<ChatStreamItem> feed_sse_bytes(ChatStreamDecoder& decoder, std::string_view bytes) {
  std::vector<ChatStreamItem> items;
  auto& s = *decoder.state_;
  s.out = &items;
  s.feed(bytes, /*final_mode=*/false);
  s.out = nullptr;
  return items;
}

ChatStreamSummary finish_chat_stream(ChatStreamDecoder&& decoder) {
  ChatStreamDecoder spent = std::move(decoder);
  return spent.state_->finish();
}

}  // namespace tessel
