// A fake AI service for tests: one HTTP server on 127.0.0.1 (random port)
// that answers each route with scripted replies and keeps a log of every
// request it received. It speaks whatever the script says, so it covers the
// OpenAI-compatible and Anthropic chat routes (streamed or not), model lists,
// asynchronous task submit and poll routes and speech alike; the builders in
// namespace fake_ai write the vendors' usual payloads.
//
//   FakeAiServer ai;
//   ai.script("POST", "/v1/chat/completions", FakeReply::sse(fake_ai::openai_text_stream({"你", "好"})));
//   ... point the client at ai.url("/v1") ...
//   EXPECT_EQ(ai.requests("/v1/chat/completions").size(), 1u);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace scrivane::test {

// One request as the fake service received it.
struct FakeRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (a parse error throws, failing the test).
  nlohmann::json json() const;
};

// One scripted reply.
struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the whole body, unless streamed

  // A streamed reply goes out as these chunks with chunked transfer encoding.
  bool streamed = false;
  std::vector<std::string> chunks;

  std::chrono::milliseconds head_delay{0};   // before the reply starts
  std::chrono::milliseconds chunk_delay{0};  // before each chunk
  // Drop the connection after the chunks instead of ending the body.
  bool cut = false;

  static FakeReply json(const nlohmann::json& body, int status = 200);
  static FakeReply json_text(std::string body, int status = 200);
  static FakeReply text(std::string body, std::string content_type = "text/plain; charset=utf-8",
                        int status = 200);
  // A web page, as a gateway or a wrong path returns it.
  static FakeReply html(int status = 200);
  // {"error": {"message", "type"}} with that status.
  static FakeReply error(int status, std::string message);
  // A server-sent-event stream of these pieces (each sent as one chunk).
  static FakeReply sse(std::vector<std::string> chunks);
  // Any bytes, sent as these chunks.
  static FakeReply stream(std::vector<std::string> chunks, std::string content_type);
  static FakeReply redirect(std::string location, int status = 302);

  FakeReply& with_header(std::string name, std::string value);
  FakeReply& with_head_delay(std::chrono::milliseconds delay);
  FakeReply& with_chunk_delay(std::chrono::milliseconds delay);
  FakeReply& cut_off();
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeAiServer {
 public:
  FakeAiServer();
  ~FakeAiServer();
  FakeAiServer(const FakeAiServer&) = delete;
  FakeAiServer& operator=(const FakeAiServer&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}" followed by the path.
  std::string url(std::string_view path = {}) const;

  // Queues a reply for `method path`: requests take the queued replies in
  // order, and the last one answers every later request. A path ending in
  // "*" matches every path that starts with the rest. Requests with no
  // script get 404 with an error body.
  FakeAiServer& script(std::string method, std::string path, FakeReply reply);
  // A handler that builds the reply from the request (polling, echoes).
  FakeAiServer& script(std::string method, std::string path, FakeHandler handler);
  void clear_scripts();

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests(std::string_view path) const;
  std::size_t request_count() const;
  void clear_requests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

namespace fake_ai {

// "event: {event}\ndata: {compact json}\n\n" (no event line when empty).
std::string sse_event(const nlohmann::json& data, std::string_view event = {});

struct OpenAiStreamOptions {
  std::string model = "fake-model";
  std::string finish_reason = "stop";  // empty: no finish chunk
  bool done_marker = true;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> usage;  // prompt, completion
  std::vector<std::string> reasoning;  // reasoning_content pieces sent first
};

// Chat-completion chunks carrying the pieces, then the finish chunk, the
// usage chunk and "data: [DONE]", as the options say.
std::vector<std::string> openai_text_stream(const std::vector<std::string>& pieces,
                                            const OpenAiStreamOptions& options = {});
// A whole (not streamed) chat completion.
std::string openai_completion(std::string_view content, std::string_view model = "fake-model");

struct AnthropicStreamOptions {
  std::string model = "fake-claude";
  std::string stop_reason = "end_turn";
  bool message_stop = true;
  std::uint32_t input_tokens = 12;
  std::uint32_t output_tokens = 34;
  std::vector<std::string> thinking;  // a thinking block before the text
};

// message_start, ping, the text block with its deltas, message_delta and
// message_stop, each with its event line.
std::vector<std::string> anthropic_text_stream(const std::vector<std::string>& pieces,
                                               const AnthropicStreamOptions& options = {});
std::string anthropic_message(std::string_view text, std::string_view model = "fake-claude");

// {"object":"list","data":[{"id":...,"object":"model"},...]}.
std::string models_list(const std::vector<std::string>& ids);

// A loopback port on which nothing listens (just released by a probe).
int unused_loopback_port();

}  // namespace fake_ai

}  // namespace scrivane::test
