/*
 * Pins the decoder that turns the bytes of a chat event stream, OpenAI-compatible or Anthropic,
 * into items and a closing summary. The helpers feed a body in one or more parts, move the decoder
 * into the finisher and write the items from both steps as one list of short texts. Two full
 * fixtures show the normal path and serve again to prove that cuts and line breaks do not matter.
 * The other tests cover single edge cases, broken or huge bodies and the numbering of streams.
 */
#include "tessel/stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel {
namespace {

// Items as short texts, so that a failing comparison reads well.
std::string show(const ChatStreamItem& item) {
  // std::visit has to find a matching call for each alternative of the item variant, so a new kind
  // of item stops this from compiling until it is given a text here.
  struct Visitor {
    std::string operator()(const TextDelta& d) { return "text[" + std::to_string(d.index) + "] " + d.text; }
    std::string operator()(const ReasoningDelta& d) { return "reasoning " + d.text; }
    std::string operator()(const ToolCallStart& s) {
      return "tool_start[" + std::to_string(s.index) + "] " + s.id + " " + s.name;
    }
    std::string operator()(const ToolCallDelta& d) { return "tool_args[" + std::to_string(d.index) + "] " + d.text; }
    std::string operator()(const Usage& u) {
      return "usage " + std::to_string(u.input_tokens) + "/" + std::to_string(u.output_tokens);
    }
    std::string operator()(const Finished& f) {
      // The names are picked by the numeric value of the enum, so their order has to follow the
      // declaration of StopReasonKind. A kind added there without a name here could read past the
      // end of the array.
      static const char* names[] = {"end_turn", "tool_use", "max_tokens", "stop_sequence", "refusal", "pause_turn", "other"};
      return std::string("finished ") + names[static_cast<int>(f.stop_reason.kind)] +
             (f.stop_reason.other.empty() ? "" : " " + f.stop_reason.other);
    }
    std::string operator()(const Error& e) { return "error " + e.message; }
  };
  return std::visit(Visitor{}, item);
}

// The stream id is kept beside the results because made-up tool call ids contain it, and expected
// texts can be completed only once it is known.
struct Decoded {
  std::vector<std::string> items;  // during the stream, then from the finisher
  ChatStreamSummary summary;
  std::string stream_id;
};

Decoded decode_parts(bool openai, const std::vector<std::string_view>& parts) {
  Decoded out;
  ChatStreamDecoder decoder = new_sse_decoder(openai);
  // The id is read now because the decoder is moved away below and should not be asked afterwards.
  out.stream_id = decoder.stream_id();
  for (std::string_view part : parts)
    for (const auto& item : feed_sse_bytes(decoder, part)) out.items.push_back(show(item));
  // Some items can be settled only at the end, such as the finished item of a stream without a
  // done marker or whatever sits in a last line that has no line break. They are appended after
  // the fed ones, which keeps the order a caller would see.
  out.summary = finish_chat_stream(std::move(decoder));
  for (const auto& item : out.summary.items) out.items.push_back(show(item));
  return out;
}

// The uncut body gives the reference result that the split tests compare with.
Decoded decode(bool openai, std::string_view body) { return decode_parts(openai, {body}); }

// The blocks are compared as dumped text, so the order of their keys is part of the expectation:
// type comes first.
std::vector<std::string> content_json(const ChatStreamSummary& s) {
  std::vector<std::string> out;
  for (const auto& block : s.content) out.push_back(block.to_json().dump());
  return out;
}

// An OpenAI-compatible stream with CRLF line breaks, a comment, reasoning,
// Chinese text (one chunk spread over two data lines), a tool call in two
// pieces and a usage chunk.
const std::string kOpenAiFixture =
    "data: {\"id\":\"c1\",\"model\":\"gpt-x\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\","
    "\"reasoning_content\":\"想一想\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"你好，\"}}]}\r\n\r\n"
    ": keep-alive\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\r\n"  // one chunk over two data lines
    "data: \"delta\":{\"content\":\"世界🌏\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_a\","
    "\"function\":{\"name\":\"lookup\",\"arguments\":\"{\\\"q\\\":\"}}]}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":"
    "\"\\\"猫\\\"}\"}}]}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}],"
    "\"usage\":{\"prompt_tokens\":11,\"completion_tokens\":7}}\r\n\r\n"
    "data: [DONE]\r\n\r\n";

// Tool call 0 of the stream appears as block 1, because block 0 is set aside for the text. The
// arguments are passed on in the pieces in which they arrive, and neither piece is valid JSON
// alone. The usage comes before the finished item although both stem from the same chunk.
const std::vector<std::string> kOpenAiItems = {
    "reasoning 想一想",       "text[0] 你好，",        "text[0] 世界🌏",
    "tool_start[1] call_a lookup", "tool_args[1] {\"q\":", "tool_args[1] \"猫\"}",
    "usage 11/7",            "finished tool_use",
};

// An Anthropic stream: event lines, a ping, a thinking block with its
// signature, a text block, a tool block and the closing events.
const std::string kAnthropicFixture =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"m1\",\"model\":\"claude-x\",\"usage\":"
    "{\"input_tokens\":25,\"output_tokens\":1,\"cache_read_input_tokens\":9}}}\n\n"
    "event: ping\ndata: {\"type\": \"ping\"}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"先想\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"signature_delta\",\"signature\":\"abc\"}}\n\n"
    "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"第一章\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\" 开端\"}}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_1\","
    "\"name\":\"save\",\"input\":{}}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"id\\\": 3}\"}}\n\n"
    "event: message_delta\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},\"usage\":{\"output_tokens\":40}}\n\n"
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

// Here the block numbers are the stream's own: thinking 0, text 1 and tool 2. The ping, the
// signature and the empty input of the tool block give no item. The second usage shows 25/40
// because message_delta brings just the output count and the input count is carried over from
// message_start.
const std::vector<std::string> kAnthropicItems = {
    "usage 25/1",       "reasoning 先想",     "text[1] 第一章",           "text[1]  开端",
    "tool_start[2] toolu_1 save", "tool_args[2] {\"id\": 3}", "usage 25/40", "finished tool_use",
};

TEST(ChatStreamDecoder, FixturesDecodeToTheirItemsAndSummaries) {
  Decoded openai = decode(true, kOpenAiFixture);
  EXPECT_EQ(openai.items, kOpenAiItems);
  EXPECT_EQ(openai.summary.outcome.kind, StreamOutcomeKind::Complete);
  EXPECT_EQ(openai.summary.model, "gpt-x");
  // Reasoning is collected apart from the answer, so it is missing from the content blocks
  // compared below.
  EXPECT_EQ(openai.summary.reasoning, "想一想");
  EXPECT_EQ(openai.summary.stop_reason, (StopReason{StopReasonKind::ToolUse, {}}));
  EXPECT_EQ(openai.summary.usage, (TokenUsage{11, 7, 0, 0}));
  // The two text pieces have been joined into one block, and the two argument pieces have been
  // joined and then parsed into a real object.
  EXPECT_EQ(content_json(openai.summary),
            (std::vector<std::string>{R"({"type":"text","text":"你好，世界🌏"})",
                                      R"({"type":"tool_use","id":"call_a","name":"lookup","input":{"q":"猫"}})"}));

  Decoded anthropic = decode(false, kAnthropicFixture);
  EXPECT_EQ(anthropic.items, kAnthropicItems);
  EXPECT_EQ(anthropic.summary.outcome.kind, StreamOutcomeKind::Complete);
  EXPECT_EQ(anthropic.summary.model, "claude-x");
  // The last field holds the 9 cached tokens from message_start, which message_delta does not
  // repeat and must not reset.
  EXPECT_EQ(anthropic.summary.usage, (TokenUsage{25, 40, 0, 9}));
  EXPECT_EQ(content_json(anthropic.summary),
            (std::vector<std::string>{R"({"type":"text","text":"第一章 开端"})",
                                      R"({"type":"tool_use","id":"toolu_1","name":"save","input":{"id":3}})"}));
  EXPECT_EQ(anthropic.summary.malformed, 0u);
}

// Every way of cutting the bytes gives the same items: at each single point
// (inside UTF-8 characters and CRLF pairs among them) and byte by byte.
std::string with_cr_only(std::string body) {
  // This suits bodies with plain LF breaks. A CRLF pair would become two CRs, which reads as an
  // extra blank line and would end an event in the middle.
  for (char& c : body)
    if (c == '\n') c = '\r';
  return body;
}

TEST(ChatStreamDecoder, ItemsDoNotDependOnHowTheBytesAreSplit) {
  const std::string cr_only = with_cr_only(kAnthropicFixture);
  // The three bodies cover the three kinds of line break: CRLF, LF and CR alone.
  const std::pair<const std::string*, bool> fixtures[] = {
      {&kOpenAiFixture, true}, {&kAnthropicFixture, false}, {&cr_only, false}};
  for (const auto& [fixture, openai] : fixtures) {
    const std::string& body = *fixture;
    const auto& expected = openai ? kOpenAiItems : kAnthropicItems;
    std::string_view all = body;
    // The range includes both ends, so the first and last rounds also feed an empty part, which
    // must change nothing.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      Decoded d = decode_parts(openai, {all.substr(0, cut), all.substr(cut)});
      // Being fatal, this check stops at the first bad cut instead of reporting hundreds of them,
      // and the message gives the byte offset to look at.
      ASSERT_EQ(d.items, expected) << "split at " << cut;
      ASSERT_EQ(content_json(d.summary), content_json(decode(openai, body).summary));
    }
    std::vector<std::string_view> bytes;
    // Fed like this, a Chinese character arrives over three calls and the globe over four, so the
    // decoder has to hold incomplete bytes back rather than replace them as ill-formed.
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(all.substr(i, 1));
    EXPECT_EQ(decode_parts(openai, bytes).items, expected);
  }
  // The cuts above include these two on purpose; named here for the reader.
  ASSERT_NE(kOpenAiFixture.find("你"), std::string::npos);
  ASSERT_NE(kOpenAiFixture.find("\r\n"), std::string::npos);
}

TEST(ChatStreamDecoder, LineBreaksOfEveryKindAreTheSame) {
  EXPECT_EQ(decode(false, with_cr_only(kAnthropicFixture)).items, kAnthropicItems);
  // A CR that ends the body still ends its line, but only the finisher knows
  // that no LF follows.
  ChatStreamDecoder decoder = new_sse_decoder(true);
  EXPECT_TRUE(feed_sse_bytes(decoder, "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r").empty());
  // No blank line follows either, so the finisher has to close both the line and the event before
  // the text can reach the content.
  ChatStreamSummary summary = finish_chat_stream(std::move(decoder));
  EXPECT_EQ(content_json(summary), (std::vector<std::string>{R"({"type":"text","text":"a"})"}));
}

// One body with everything it must lead to; the name is printed when a check fails.
struct Case {
  const char* name;
  bool openai;
  std::string body;
  std::vector<std::string> items;  // "{sid}" stands for the stream id
  StreamOutcomeKind outcome;
  // For a failed stream this is the error message, and for a body that is no event stream it is
  // the raw text without its last line breaks. The truncated and complete cases leave it empty.
  std::string outcome_text = {};
};

// The outcome depends on how the body ends. A done marker, message_stop or a stop reason makes it
// complete; text that just breaks off is truncated; an error item makes it failed, and what
// follows is not read, so neither the later text nor a finished item appears.
TEST(ChatStreamDecoder, EdgeCases) {
  // In the usage case the chunk of zeros gives no item, and in the third chunk prompt_tokens 5
  // wins over input_tokens 9, hence 5/3. A call without an id is not announced with its name
  // alone: its start waits for the first arguments and then takes an id built from the stream id
  // and block number 1. When two ids share index 0, the new id opens block 2. A done marker
  // without a finish reason ends as tool_use if there were calls and as end_turn if not.
  const Case cases[] = {
      {"done marker without a blank line after it", true, "data: [DONE]", {"finished end_turn"},
       StreamOutcomeKind::Complete},
      {"a JSON error body is not an event stream", true, "{\"error\":{\"message\":\"bad key\"}}\n", {},
       StreamOutcomeKind::NotEventStream, "{\"error\":{\"message\":\"bad key\"}}"},
      {"a web page is not an event stream", true, "<!DOCTYPE html>\n<html><body>hi</body></html>\n\n", {},
       StreamOutcomeKind::NotEventStream, "<!DOCTYPE html>\n<html><body>hi</body></html>"},
      {"an empty body ends truncated", true, "", {}, StreamOutcomeKind::Truncated},
      {"two whole chunks in one event are read as two", true,
       "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\n\n",
       {"text[0] A", "text[0] B"}, StreamOutcomeKind::Truncated},
      {"one chunk spread over two data lines is read whole", true,
       "data: {\"choices\":[{\"delta\":\n"
       "data: {\"content\":\"AB\"}}]}\n\n",
       {"text[0] AB"}, StreamOutcomeKind::Truncated},
      {"index 0 with two different ids gives two calls", true,
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\",\"function\":{\"name\":\"f\",\"arguments\":\"{}\"}}]}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"b\",\"function\":{\"name\":\"g\",\"arguments\":\"[1]\"}}]}}]}\n\n"
       "data: [DONE]\n\n",
       {"tool_start[1] a f", "tool_args[1] {}", "tool_start[2] b g", "tool_args[2] [1]", "finished tool_use"},
       StreamOutcomeKind::Complete},
      {"a call that never gets a name is announced only at the end", true,
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"x\",\"function\":{\"arguments\":\"{\\\"k\\\":1}\"}}]},\"finish_reason\":\"stop\"}]}\n\n",
       {"tool_start[1] x ", "tool_args[1] {\"k\":1}", "finished end_turn"}, StreamOutcomeKind::Complete},
      {"a call without id waits for its arguments and gets a made-up id", true,
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"f\"}}]}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"{}\"}}]}}]}\n\n"
       "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\" \"}}]}}]}\n\n",
       {"tool_start[1] call_{sid}_1 f", "tool_args[1] {}", "tool_args[1]  "}, StreamOutcomeKind::Truncated},
      {"finish reason length without done marker is complete", true,
       "data: {\"choices\":[{\"delta\":{\"content\":\"x\"},\"finish_reason\":\"length\"}]}\n\n",
       {"text[0] x", "finished max_tokens"}, StreamOutcomeKind::Complete},
      {"an unknown finish reason is kept as it is", true,
       "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n\n",
       {"finished other content_filter"}, StreamOutcomeKind::Complete},
      {"zero usage does not overwrite earlier counts", true,
       "data: {\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":2}}\n\n"
       "data: {\"usage\":{\"prompt_tokens\":0,\"completion_tokens\":0}}\n\n"
       "data: {\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":3,\"input_tokens\":9}}\n\n",
       {"usage 5/2", "usage 5/3"}, StreamOutcomeKind::Truncated},
      {"an error key holding null is no error", true,
       "data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n", {"text[0] ok"},
       StreamOutcomeKind::Truncated},
      {"an error inside the stream fails it and stops reading", true,
       "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
       "data: {\"error\":{\"message\":\"quota exhausted\",\"code\":429}}\n\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
       "data: [DONE]\n\n",
       {"text[0] a", "error quota exhausted"}, StreamOutcomeKind::Failed, "quota exhausted"},
      {"an error value that is not an object is written as JSON", true, "data: {\"error\":{\"code\":500}}\n\n",
       {"error {\"code\":500}"}, StreamOutcomeKind::Failed, "{\"code\":500}"},
      {"an Anthropic error event", false,
       "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n",
       {"error Overloaded"}, StreamOutcomeKind::Failed, "Overloaded"},
      {"an error event without an error key", false, "event: error\ndata: {\"message\":\"gone\"}\n\n",
       {"error gone"}, StreamOutcomeKind::Failed, "gone"},
      {"Anthropic events named only by their event line", false,
       "event: content_block_delta\ndata: {\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"t\"}}\n\n"
       "event: message_stop\ndata: {}\n\n",
       {"text[0] t", "finished end_turn"}, StreamOutcomeKind::Complete},
      {"an Anthropic stream without message_stop but with a stop reason", false,
       "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n\n",
       {"finished max_tokens"}, StreamOutcomeKind::Complete},
      {"a tool block at a text index swallows the text", false,
       "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\"}}\n\n"
       "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lost\"}}\n\n"
       "data: {\"type\":\"message_stop\"}\n\n",
       {"tool_start[0] t n", "finished tool_use"}, StreamOutcomeKind::Complete},
      {"a byte-order mark and ill-formed UTF-8", true,
       "\xEF\xBB\xBF" "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF" "b\"}}]}\n\n",
       {"text[0] a\xEF\xBF\xBD" "b"}, StreamOutcomeKind::Truncated},
      {"id and retry fields and comments are ignored", true,
       "id: 7\nretry: 100\n: note\ndata: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}\n\n", {"text[0] z"},
       StreamOutcomeKind::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.openai, c.body);
    std::vector<std::string> expected;
    // The item is copied because the table is constant and the placeholder has to be filled in.
    for (std::string item : c.items) {
      // The 5 is the length of the placeholder. The real id comes from a running counter, so it
      // depends on how many decoders were made before and cannot be written into the table.
      if (auto at = item.find("{sid}"); at != std::string::npos) item.replace(at, 5, d.stream_id);
      expected.push_back(item);
    }
    EXPECT_EQ(d.items, expected);
    EXPECT_EQ(d.summary.outcome.kind, c.outcome);
    EXPECT_EQ(d.summary.outcome.text, c.outcome_text);
    // A stop reason is present exactly when the stream is complete, so callers can tell a real end
    // from a break by it.
    EXPECT_EQ(d.summary.stop_reason.has_value(), c.outcome == StreamOutcomeKind::Complete);
  }
}

TEST(ChatStreamDecoder, TruncatedStreamsKeepTextButNoToolBlocks) {
  // The call has a name and an id but its arguments stop after the opening brace, and neither a
  // finish reason nor a done marker follows.
  Decoded d = decode(true,
                     "data: {\"choices\":[{\"delta\":{\"content\":\"half\",\"tool_calls\":[{\"index\":0,\"id\":\"c\","
                     "\"function\":{\"name\":\"f\",\"arguments\":\"{\"}}]}}]}\n\n"
                     "data: not json\n\n");
  EXPECT_EQ(d.summary.outcome.kind, StreamOutcomeKind::Truncated);
  // The half-received call is left out of the content, so nobody can run it with partial
  // arguments, while the text that did arrive is kept.
  EXPECT_EQ(content_json(d.summary), (std::vector<std::string>{R"({"type":"text","text":"half"})"}));
  // The unreadable line is counted but does not turn the outcome into a failure.
  EXPECT_EQ(d.summary.malformed, 1u);
}

TEST(ChatStreamDecoder, CompleteToolBlockWithBrokenArgumentsHasAnEmptyInput) {
  // The start event already carries an input, which is passed on as the first piece of arguments.
  // The delta then adds an x, and the joined text {"a":[1,2]}x no longer parses.
  Decoded d = decode(false,
                     "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\","
                     "\"id\":\"t\",\"name\":\"n\",\"input\":{\"a\":[1,2]}}}\n\n"
                     "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"x\"}}\n\n"
                     "data: {\"type\":\"message_stop\"}\n\n");
  EXPECT_EQ(d.items, (std::vector<std::string>{"tool_start[0] t n", "tool_args[0] {\"a\":[1,2]}", "tool_args[0] x",
                                               "finished tool_use"}));
  // Since the stream is complete, the block is kept, unlike in a truncated one. Its input falls
  // back to an empty object, and the first piece is not used alone even though it was valid.
  EXPECT_EQ(content_json(d.summary),
            (std::vector<std::string>{R"({"type":"tool_use","id":"t","name":"n","input":{}})"}));
}

TEST(ChatStreamDecoder, RawTextOfAHugeNonStreamBodyIsCapped) {
  // With its line break a line takes 1001 bytes, so the body comes to 3,003,000 bytes, nearly
  // three times the cap.
  const std::string line(1000, 'x');
  std::string body;
  for (int i = 0; i < 3000; ++i) body += line + "\n";  // about 3 MB
  Decoded d = decode(true, body);
  EXPECT_EQ(d.summary.outcome.kind, StreamOutcomeKind::NotEventStream);
  // The cap is 1024 * 1024 - 1 bytes, and the bounds leave room for it to be checked between
  // lines: the text reaches at least the cap and may pass it by one line with its break, here 1001
  // bytes.
  EXPECT_LE(d.summary.outcome.text.size(), 1'048'575u + line.size() + 1);
  EXPECT_GE(d.summary.outcome.text.size(), 1'048'575u);
}

TEST(ChatStreamDecoder, LongLinesFedInSmallPieces) {
  // Nearly the whole body is a single data line, and it arrives in just under two thousand pieces.
  // A decoder that searched the pending line from its start on each call would go over about 2 GB
  // in total, so this case would become very slow.
  const std::string text(2'000'000, 'x');
  const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\ndata: [DONE]\n\n";
  std::vector<std::string_view> pieces;
  // The pieces are views into body, which has to outlive the decoding. substr shortens the last
  // one to what is left.
  for (std::size_t at = 0; at < body.size(); at += 1024) pieces.push_back(std::string_view(body).substr(at, 1024));
  Decoded d = decode_parts(true, pieces);
  // The check is fatal because the next line reads the first block.
  ASSERT_EQ(d.summary.content.size(), 1u);
  EXPECT_EQ(d.summary.content[0].text, text);
}

TEST(ChatStreamDecoder, StreamIdsCountUp) {
  // The ids come from a counter shared by both kinds of decoder, so the order of these two lines
  // matters, and a decoder made in between, on another thread for example, would break the
  // difference of one. Counting starts at 1 or later, which leaves 0 unused.
  ChatStreamDecoder a = new_sse_decoder(true);
  ChatStreamDecoder b = new_sse_decoder(false);
  EXPECT_EQ(std::stoull(b.stream_id()), std::stoull(a.stream_id()) + 1);
  EXPECT_GE(std::stoull(a.stream_id()), 1u);
}

TEST(ParseStopReason, KnownAndOtherTexts) {
  EXPECT_EQ(parse_stop_reason("end_turn").kind, StopReasonKind::EndTurn);
  EXPECT_EQ(parse_stop_reason("tool_use").kind, StopReasonKind::ToolUse);
  EXPECT_EQ(parse_stop_reason("max_tokens").kind, StopReasonKind::MaxTokens);
  EXPECT_EQ(parse_stop_reason("stop_sequence").kind, StopReasonKind::StopSequence);
  EXPECT_EQ(parse_stop_reason("refusal").kind, StopReasonKind::Refusal);
  EXPECT_EQ(parse_stop_reason("pause_turn").kind, StopReasonKind::PauseTurn);
  // The word stop is not among the known texts here and is kept as other, although an
  // OpenAI-compatible stream that finishes with it ends as end_turn. That translation therefore
  // does not come from this function alone.
  EXPECT_EQ(parse_stop_reason("stop"), (StopReason{StopReasonKind::Other, "stop"}));
}

}  // namespace
}  // namespace tessel
