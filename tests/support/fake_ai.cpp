/*
 * Runs a scripted HTTP server on a loopback port and builds the payloads it usually serves. The
 * constructor binds the port and starts a thread that listens; each request then goes through
 * Impl::handle, which logs it, takes the next handler of the first matching route and sends the
 * reply whole or chunk by chunk. Routes, log and the stopping flag are shared between the test and
 * the server's threads under one mutex, which is not held while a handler runs. The payload
 * builders are independent of the server and return plain strings, to be wrapped in a FakeReply.
 */
#include "support/fake_ai.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace scrivane::test {

namespace {
// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

// ---- requests and replies ----

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& [n, v] : headers)
    if (ascii_lower(n) == wanted) return v;
  return std::nullopt;
}

nlohmann::json FakeRequest::json() const { return nlohmann::json::parse(body); }

FakeReply FakeReply::json(const nlohmann::json& body, int status) { return json_text(body.dump(), status); }

// The body is not parsed, so a test can send malformed JSON under the JSON content type.
FakeReply FakeReply::json_text(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::text(std::string body, std::string content_type, int status) {
  FakeReply r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::html(int status) {
  return text(
      "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>\n"
      "<body><h1>It works</h1><p>This is a web page, not an API.</p></body></html>\n",
      "text/html; charset=utf-8", status);
}

FakeReply FakeReply::error(int status, std::string message) {
  nlohmann::json body = {{"error", {{"message", std::move(message)}, {"type", "fake_error"}}}};
  return json(body, status);
}

FakeReply FakeReply::sse(std::vector<std::string> chunks) {
  return stream(std::move(chunks), "text/event-stream");
}

// Takes no status, so a streamed reply keeps 200 unless the test sets the field itself.
FakeReply FakeReply::stream(std::vector<std::string> chunks, std::string content_type) {
  FakeReply r;
  r.content_type = std::move(content_type);
  r.streamed = true;
  r.chunks = std::move(chunks);
  return r;
}

FakeReply FakeReply::redirect(std::string location, int status) {
  FakeReply r = text("", "text/plain", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Adds to the list without replacing, so a name given twice is kept twice.
FakeReply& FakeReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeReply& FakeReply::with_head_delay(std::chrono::milliseconds delay) {
  head_delay = delay;
  return *this;
}

FakeReply& FakeReply::with_chunk_delay(std::chrono::milliseconds delay) {
  chunk_delay = delay;
  return *this;
}

// Read only on the streamed path of Impl::handle; a whole-body reply ignores it.
FakeReply& FakeReply::cut_off() {
  cut = true;
  return *this;
}

// ---- the server ----

struct FakeAiServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    // Starts with one handler and never drops below one, because take_reply keeps the last.
    std::deque<FakeHandler> replies;
  };

  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Guards stopping, routes and log. It is not recursive, so code that holds it must not call
  // pause, take_reply or the server's public accessors.
  mutable std::mutex mu;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::vector<Route> routes;
  std::vector<FakeRequest> log;

  // Sleeps, but wakes up when the server shuts down; false then.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    std::unique_lock lock(mu);
    // wait_for returns the predicate's value: false after a full sleep, true on shutdown, hence
    // the negation. The lock is released while waiting, so other requests go on.
    return !stop_cv.wait_for(lock, d, [&] { return stopping; });
  }

  static bool matches(const Route& r, const std::string& method, const std::string& path) {
    if (r.method != method) return false;
    if (r.path.ends_with('*')) return path.starts_with(std::string_view(r.path).substr(0, r.path.size() - 1));
    return r.path == path;
  }

  std::optional<FakeHandler> take_reply(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    // The route scripted first wins, not the most specific one. As a route never runs dry, an
    // early wildcard hides a later exact path that it covers.
    for (Route& r : routes) {
      if (!matches(r, method, path) || r.replies.empty()) continue;
      // Copied, because the last handler has to stay for later requests: with A and B queued,
      // three requests get A, B, B. A count kept by value inside a handler is therefore lost with
      // the copy; keep it behind a reference or shared pointer.
      FakeHandler h = r.replies.front();
      if (r.replies.size() > 1) r.replies.pop_front();
      return h;
    }
    return std::nullopt;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    FakeRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    // req.path lacks the query, so it is cut from the raw target: "/v1/models?limit=5" gives
    // "limit=5".
    if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [n, v] : req.headers) seen.headers.emplace_back(n, v);
    seen.body = req.body;
    {
      // Logged before the reply is chosen or delayed, so a test finds the request even if its
      // client gave up waiting. The inner block frees the mutex before take_reply locks it again.
      std::lock_guard lock(mu);
      log.push_back(seen);
    }

    auto handler = take_reply(req.method, req.path);
    // Called without the mutex, so a handler may itself read the log or script further replies.
    FakeReply reply = handler
                          ? (*handler)(seen)
                          : FakeReply::error(404, fmt::format("fake AI service: no reply scripted for {} {}",
                                                              req.method, req.path));
    if (!pause(reply.head_delay)) return;

    res.status = reply.status;
    for (const auto& [n, v] : reply.headers) res.set_header(n, v);
    if (!reply.streamed) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    // The provider runs after this function has returned, so reply and position must outlive it.
    // Both sit behind shared pointers because the callback is stored in a copyable std::function,
    // and its copies must share one position.
    auto state = std::make_shared<FakeReply>(std::move(reply));
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(state->content_type, [this, state, next](std::size_t, httplib::DataSink& sink) {
      // The library calls the provider again after each true, one chunk per call, until done()
      // ends the body. Returning false aborts the connection.
      if (*next >= state->chunks.size()) {
        if (state->cut) return false;  // drops the connection without the closing chunk
        sink.done();
        return true;
      }
      if (!pause(state->chunk_delay)) return false;
      const std::string& chunk = state->chunks[(*next)++];
      // A zero-length chunk would mean the end of the body in chunked encoding, so an empty string
      // is not written, though its delay has already passed.
      if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
      return true;
    });
  }
};

FakeAiServer::FakeAiServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  // The reference stays valid because Impl lives on the heap, and the destructor joins the thread
  // before freeing it.
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  const std::string any = R"(.*)";
  s.server.Get(any, handler);
  s.server.Post(any, handler);
  s.server.Put(any, handler);
  s.server.Patch(any, handler);
  s.server.Delete(any, handler);
  s.server.Options(any, handler);
  s.server.set_keep_alive_max_count(100);
  s.port = s.server.bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts: the destructor does not run for a constructor that throws,
  // and destroying a joinable std::thread would end the program.
  if (s.port <= 0) throw std::runtime_error("fake AI service: cannot bind a loopback port");
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // Waits for the listening loop to come up, for about one second at most (500 times 2 ms).
  for (int i = 0; i < 500 && !s.server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeAiServer::~FakeAiServer() {
  {
    // The flag is set under the mutex so that a pause about to sleep cannot miss it. Sleepers are
    // woken before the join, which a handler in a long delay would otherwise hold up.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeAiServer::port() const { return impl_->port; }

std::string FakeAiServer::url(std::string_view path) const {
  // The path is appended as it is and needs its own leading slash.
  return fmt::format("http://127.0.0.1:{}{}", impl_->port, path);
}

FakeAiServer& FakeAiServer::script(std::string method, std::string path, FakeReply reply) {
  // Returns a copy each time, since one reply may answer many requests.
  return script(std::move(method), std::move(path),
                FakeHandler([reply = std::move(reply)](const FakeRequest&) { return reply; }));
}

FakeAiServer& FakeAiServer::script(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mu);
  for (auto& r : impl_->routes) {
    if (r.method == method && r.path == path) {
      r.replies.push_back(std::move(handler));
      return *this;
    }
  }
  impl_->routes.push_back({std::move(method), std::move(path), {std::move(handler)}});
  return *this;
}

void FakeAiServer::clear_scripts() {
  std::lock_guard lock(impl_->mu);
  // The log stays; requests get 404 until something is scripted again.
  impl_->routes.clear();
}

std::vector<FakeRequest> FakeAiServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<FakeRequest> FakeAiServer::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<FakeRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

// Counts every logged request, including those answered with 404.
std::size_t FakeAiServer::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log.size();
}

void FakeAiServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  // Scripts keep their place in the queue; only the log starts afresh.
  impl_->log.clear();
}

// ---- payload builders ----

namespace fake_ai {

using nlohmann::json;

std::string sse_event(const json& data, std::string_view event) {
  std::string out;
  if (!event.empty()) out += fmt::format("event: {}\n", event);
  // dump() escapes line breaks inside strings, so the data stays on one line, and the blank line
  // ends the event. {"a":1} with event ping gives "event: ping", then "data: {"a":1}".
  out += fmt::format("data: {}\n\n", data.dump());
  return out;
}

namespace {
// Without a finish_reason the field is sent as null, as in the chunks before the last. json::array
// keeps choices an array even with a single element.
json openai_chunk(const std::string& model, json delta, json finish_reason = nullptr) {
  return {{"id", "chatcmpl-fake"},
          {"object", "chat.completion.chunk"},
          {"created", 1700000000},
          {"model", model},
          {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish_reason)}}})}};
}
}  // namespace

std::vector<std::string> openai_text_stream(const std::vector<std::string>& pieces,
                                            const OpenAiStreamOptions& options) {
  std::vector<std::string> out;
  // The opening chunk carries the role and an empty content. With two pieces and default options
  // the result has five entries: role, two pieces, finish and [DONE].
  out.push_back(sse_event(openai_chunk(options.model, {{"role", "assistant"}, {"content", ""}})));
  for (const auto& r : options.reasoning)
    out.push_back(sse_event(openai_chunk(options.model, {{"reasoning_content", r}})));
  for (const auto& p : pieces) out.push_back(sse_event(openai_chunk(options.model, {{"content", p}})));
  if (!options.finish_reason.empty())
    out.push_back(sse_event(openai_chunk(options.model, json::object(), options.finish_reason)));
  if (options.usage) {
    // Here choices is empty, so a client that reads its first element unchecked would fail. The
    // total is the sum: 10 and 5 give 15.
    json usage_chunk = {{"id", "chatcmpl-fake"},
                        {"object", "chat.completion.chunk"},
                        {"model", options.model},
                        {"choices", json::array()},
                        {"usage",
                         {{"prompt_tokens", options.usage->first},
                          {"completion_tokens", options.usage->second},
                          {"total_tokens", options.usage->first + options.usage->second}}}};
    out.push_back(sse_event(usage_chunk));
  }
  // Written by hand because the marker is not JSON and sse_event would put it in quotes.
  if (options.done_marker) out.push_back("data: [DONE]\n\n");
  return out;
}

std::string openai_completion(std::string_view content, std::string_view model) {
  // The usage figures are fixed and do not follow the content.
  json body = {{"id", "chatcmpl-fake"},
               {"object", "chat.completion"},
               {"created", 1700000000},
               {"model", model},
               {"choices", json::array({{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", "stop"}}})},
               {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}};
  return body.dump();
}

std::vector<std::string> anthropic_text_stream(const std::vector<std::string>& pieces,
                                               const AnthropicStreamOptions& options) {
  std::vector<std::string> out;
  // output_tokens is 1 here and the final figure comes in message_delta. A client that added the
  // two would count 35 instead of the default 34.
  out.push_back(sse_event({{"type", "message_start"},
                           {"message",
                            {{"id", "msg_fake"},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", options.model},
                             {"content", json::array()},
                             {"stop_reason", nullptr},
                             {"usage", {{"input_tokens", options.input_tokens}, {"output_tokens", 1}}}}}},
                          "message_start"));
  out.push_back(sse_event({{"type", "ping"}}, "ping"));
  // Numbers the content blocks: text has index 0 on its own, or 1 after a thinking block.
  int index = 0;
  if (!options.thinking.empty()) {
    out.push_back(sse_event({{"type", "content_block_start"},
                             {"index", index},
                             {"content_block", {{"type", "thinking"}, {"thinking", ""}}}},
                            "content_block_start"));
    for (const auto& t : options.thinking)
      out.push_back(sse_event({{"type", "content_block_delta"},
                               {"index", index},
                               {"delta", {{"type", "thinking_delta"}, {"thinking", t}}}},
                              "content_block_delta"));
    // The signature comes after the thinking pieces and before the block closes, with a fixed
    // value.
    out.push_back(sse_event({{"type", "content_block_delta"},
                             {"index", index},
                             {"delta", {{"type", "signature_delta"}, {"signature", "c2lnbmF0dXJl"}}}},
                            "content_block_delta"));
    out.push_back(sse_event({{"type", "content_block_stop"}, {"index", index}}, "content_block_stop"));
    ++index;
  }
  // The text block is opened and closed even when there are no pieces.
  out.push_back(sse_event({{"type", "content_block_start"},
                           {"index", index},
                           {"content_block", {{"type", "text"}, {"text", ""}}}},
                          "content_block_start"));
  for (const auto& p : pieces)
    out.push_back(sse_event({{"type", "content_block_delta"},
                             {"index", index},
                             {"delta", {{"type", "text_delta"}, {"text", p}}}},
                            "content_block_delta"));
  out.push_back(sse_event({{"type", "content_block_stop"}, {"index", index}}, "content_block_stop"));
  out.push_back(sse_event({{"type", "message_delta"},
                           {"delta", {{"stop_reason", options.stop_reason}, {"stop_sequence", nullptr}}},
                           {"usage", {{"output_tokens", options.output_tokens}}}},
                          "message_delta"));
  // Without message_stop the stream lacks its last event, but the HTTP body still ends normally;
  // cut_off is what drops the connection.
  if (options.message_stop) out.push_back(sse_event({{"type", "message_stop"}}, "message_stop"));
  return out;
}

std::string anthropic_message(std::string_view text, std::string_view model) {
  // The token counts equal the defaults of AnthropicStreamOptions, so streamed and whole replies
  // report the same usage.
  json body = {{"id", "msg_fake"},
               {"type", "message"},
               {"role", "assistant"},
               {"model", model},
               {"content", json::array({{{"type", "text"}, {"text", text}}})},
               {"stop_reason", "end_turn"},
               {"usage", {{"input_tokens", 12}, {"output_tokens", 34}}}};
  return body.dump();
}

std::string models_list(const std::vector<std::string>& ids) {
  // Starts as an array so that no ids give "data":[] and not null.
  json data = json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "fake"}});
  return json{{"object", "list"}, {"data", data}}.dump();
}

int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back in network byte
  // order.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);  // never listened on, so connecting is refused
  return port;
}

}  // namespace fake_ai

}  // namespace scrivane::test
