// Throughput of the chat stream decoder on 50 MB synthetic streams fed in
// 1 KiB pieces, the way a network read loop hands them over.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "tessel/stream.h"

namespace {

constexpr std::size_t kStreamBytes = 50u * 1000 * 1000;
constexpr std::size_t kFeedBytes = 1024;

// Text pieces of the lengths real models send (a few characters to a phrase).
const char* const kPieces[] = {"他", "推开门，", "看见", "窗外的雨还在下。", "“你来了。”", "她没有回头",
                               "，只是轻声说", "道。", "The rain", " kept falling", "……", "第三章 夜行"};

// Each delta is a whole event closed by a blank line, and the text cycles through kPieces. The
// pieces go into the JSON unescaped, so none may hold an ASCII quote, a backslash or a control
// character.
std::string openai_stream() {
  std::string s;
  // The loop ends at the first size at or past kStreamBytes, so the last delta and the closing
  // events run over it; the extra 4096 bytes hold them without a reallocation.
  s.reserve(kStreamBytes + 4096);
  for (std::size_t i = 0; s.size() < kStreamBytes; ++i) {
    s += "data: {\"id\":\"chatcmpl-8f3a9c\",\"object\":\"chat.completion.chunk\",\"created\":1766000000,"
         "\"model\":\"deepseek-flash\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
    s += kPieces[i % std::size(kPieces)];
    s += "\"},\"finish_reason\":null}]}\n\n";
  }
  s += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}],"
       "\"usage\":{\"prompt_tokens\":1200,\"completion_tokens\":900000}}\n\ndata: [DONE]\n\n";
  return s;
}

std::string anthropic_stream() {
  std::string s;
  s.reserve(kStreamBytes + 4096);
  s += "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"model\":"
       "\"claude-opus-5\",\"usage\":{\"input_tokens\":1200,\"output_tokens\":1}}}\n\n"
       "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
       "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  for (std::size_t i = 0; s.size() < kStreamBytes; ++i) {
    // Zero passes the test too: a ping comes before the first delta and again after each 200
    // deltas, so the decoder also meets events without text in mid-stream.
    if (i % 200 == 0) s += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
    s += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
         "\"delta\":{\"type\":\"text_delta\",\"text\":\"";
    s += kPieces[i % std::size(kPieces)];
    s += "\"}}\n\n";
  }
  s += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
       "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
       "\"usage\":{\"output_tokens\":900000}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  return s;
}

void decode_in_feeds(benchmark::State& state, const std::string& body, bool openai) {
  std::size_t items = 0;
  for (auto _ : state) {
    // finish_chat_stream takes the decoder by move, so each pass needs a new one.
    tessel::ChatStreamDecoder decoder = tessel::new_sse_decoder(openai);
    std::string_view rest = body;
    while (!rest.empty()) {
      // The cuts ignore content, so an event or the bytes of one Chinese character may be split
      // between two feeds. substr shortens the last piece, and removing the piece's real size ends
      // the loop exactly at the end of the body.
      std::string_view piece = rest.substr(0, kFeedBytes);
      rest.remove_prefix(piece.size());
      items += tessel::feed_sse_bytes(decoder, piece).size();
    }
    tessel::ChatStreamSummary summary = tessel::finish_chat_stream(std::move(decoder));
    // Without this test a decoder that gave up early would show as a fast one.
    if (summary.outcome.kind != tessel::StreamOutcomeKind::Complete) state.SkipWithError("stream not complete");
    benchmark::DoNotOptimize(summary);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  // The count adds up over all passes, so the division gives the items of one pass.
  state.counters["items"] = benchmark::Counter(static_cast<double>(items) / static_cast<double>(state.iterations()));
}

void BM_DecodeOpenAiStream(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static builds the body once, outside the timed loop.
  static const std::string body = openai_stream();
  decode_in_feeds(state, body, true);
}

void BM_DecodeAnthropicStream(benchmark::State& state) {
  static const std::string body = anthropic_stream();
  decode_in_feeds(state, body, false);
}

BENCHMARK(BM_DecodeOpenAiStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeAnthropicStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
