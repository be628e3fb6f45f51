#include "server.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace scrivane_mcp {

namespace {

json envelope(const json& id, const Answer& a) {
  if (a.code != 0) return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", a.code}, {"message", a.message}}}};
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", a.result}};
}

// Lines of a file descriptor, read by one thread.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> next() {
    for (;;) {
      if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        if (line.ends_with('\r')) line.pop_back();
        return line;
      }
      scanned_ = buffer_.size();
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (buffer_.empty()) return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      buffer_.append(chunk, std::size_t(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// Standard output: every message is one whole line, whichever thread writes it.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  bool write(const json& message) {
    const std::string line = compact(message) + "\n";
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }
  // Requests in flight: the input's end waits for their answers, so a client
  // that sends its last requests and closes its side still gets them.
  void begin() {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--in_flight_ == 0) idle_.notify_all();
  }
  // Ends the process between two messages, never in the middle of one.
  [[noreturn]] void exit(int status) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return in_flight_ == 0; });
    std::fflush(stderr);
    std::_Exit(status);
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int in_flight_ = 0;
};

// The requests after the handshake: a fixed set of threads takes them in
// order of arrival. A burst of calls waits here, bounded, rather than
// starting a thread and a connection each, which would run the program into
// its connection cap; when the queue is full the input is read no further
// until a thread frees a place.
class RequestPool {
 public:
  static constexpr std::size_t threads = 32;
  static constexpr std::size_t queued = 4096;

  explicit RequestPool(std::function<void(Message&)> run) : run_(std::move(run)) {
    for (std::size_t i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }
  void push(Message m) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < queued; });
    waiting_.push_back(std::move(m));
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      Message m;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !waiting_.empty(); });
        m = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
      }
      run_(m);
    }
  }

  std::function<void(Message&)> run_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Message> waiting_;
};

void report(const std::string& message, const std::string& cause) {
  const std::string text = "Error: " + message + "\n\nCaused by:\n    " + cause + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string source_label() {
  const char* v = std::getenv("SCRIVANE_MCP_SOURCE");
  if (v != nullptr && valid_utf8(v)) return v;
  return "Claude (sidecar)";
}

// The advice names only tools other than the one whose answer was too large.
std::string over_cap_text(std::size_t size, std::string_view tool) {
  static constexpr std::pair<std::string_view, std::string_view> kSmaller[] = {
      {"list_chapters", "list_chapters 拿目录"}, {"get_chapter", "get_chapter 逐章读正文"}};
  std::string advice;
  for (const auto& [name, use] : kSmaller)
    if (name != tool) advice += std::string(advice.empty() ? "（如用 " : "、") + std::string(use);
  if (!advice.empty()) advice += "）";
  return "答复过大（约 " + std::to_string(size / 1048576 + 1) +
         " MB），超过助手客户端单条消息 10 MB 的上限，未送出；请缩小范围后再取" + advice;
}

Answer call_tool(const BridgeServer& server, const Catalogue& catalogue, const json& id, const json& params) {
  if (!params.is_object()) return Answer::error(-32602, "failed to deserialize parameters: expected a map");
  auto name = params.find("name");
  if (name == params.end() || !name->is_string())
    return Answer::error(-32602, "failed to deserialize parameters: missing field `name`");
  const Tool* tool = catalogue.find(name->get<std::string>());
  if (auto task = params.find("task"); task != params.end() && !task->is_null()) {
    if (tool != nullptr) return Answer::error(-32602, "Tool does not support task-based invocation");
    return Answer::error(-32603, "Task processing not implemented");
  }
  if (tool == nullptr) return Answer::error(-32602, "tool not found");
  const json* arguments = nullptr;
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) arguments = &*a;
  auto rpc = catalogue.rpc_arguments(*tool, arguments);
  if (!rpc) return Answer::error(-32602, "failed to deserialize parameters: " + rpc.error());
  ToolResult result = forward_tool_call(server, tool->name, *rpc);
  // The answer's line less its text: the frame of an empty text, without
  // the text's two quotes, with the line feed. Escaping makes a text at most
  // six times longer, so only a long one is escaped to be measured.
  const std::size_t frame = compact(envelope(id, {ToolResult{{}, result.is_error}.to_json(), 0, {}})).size() - 2 + 1;
  if (result.text.size() * 6 + frame > max_answer_line) {
    const std::size_t size = compact(json(result.text)).size() + frame;
    if (size > max_answer_line) result = {over_cap_text(size, tool->name), true};
  }
  return {result.to_json(), 0, {}};
}

}  // namespace

Message read_message(std::string_view line) {
  Message m;
  std::optional<RepeatedMember> repeated;
  auto parsed = parse_json(line, &repeated);
  if (!parsed) {
    m.kind = Message::Kind::Unparsable;
    m.error = parsed.error();
    return m;
  }
  json& v = *parsed;
  if (!v.is_object()) return m;
  auto method = v.find("method");
  auto id = v.find("id");
  const bool has_id = id != v.end() && (id->is_string() || id->is_number_integer());
  if (method != v.end()) {
    if (!method->is_string()) return m;
    m.method = method->get<std::string>();
    if (auto p = v.find("params"); p != v.end()) m.params = std::move(*p);
    if (id == v.end()) {
      m.kind = Message::Kind::Notification;
    } else if (has_id) {
      m.kind = Message::Kind::Request;
      m.id = *id;
    }
    // A notification is never answered, so one with a repeated member is
    // only not acted upon. Of two ids neither is surely the request's:
    // answering one could settle another call of the client and leave this
    // one waiting, so the refusal carries null, as for an unreadable request.
    if (repeated && id != v.end()) {
      const bool id_repeated = repeated->within.empty() && repeated->key == "id";
      m.kind = Message::Kind::Refused;
      if (id_repeated || !has_id) m.id = nullptr;
      const std::string what = "duplicate field `" + cut_key(repeated->key) + "`";
      m.error = repeated->within == "params" ? "failed to deserialize parameters: " + what : what;
    }
    return m;
  }
  if (has_id && (v.contains("result") || v.contains("error"))) m.kind = Message::Kind::Response;
  return m;
}

json server_info(std::string_view protocol_version) {
  return {{"protocolVersion", protocol_version},
          {"capabilities", {{"tools", json::object()}}},
          {"serverInfo", {{"name", "scrivane-mcp"}, {"version", SCRIVANE_MCP_VERSION}}},
          {"instructions", instructions_text()}};
}

Answer handle_client_request(const BridgeServer& server, const Catalogue& catalogue, const json& id,
                             const std::string& method, const json& params) {
  if (method == "initialize") return {server_info(latest_protocol_version), 0, {}};
  if (method == "ping") return {json::object(), 0, {}};
  if (method == "tools/list") {
    static const json list = catalogue.tool_list();
    return {{{"tools", list}}, 0, {}};
  }
  if (method == "tools/call") return call_tool(server, catalogue, id, params);
  if (method == "prompts/list") return {{{"prompts", json::array()}}, 0, {}};
  if (method == "resources/list") return {{{"resources", json::array()}}, 0, {}};
  if (method == "resources/templates/list") return {{{"resourceTemplates", json::array()}}, 0, {}};
  if (method == "completion/complete") return {{{"completion", {{"values", json::array()}}}}, 0, {}};
  return Answer::error(-32601, method);
}

int run_bridge(int in_fd, int out_fd) {
  ::signal(SIGPIPE, SIG_IGN);
  BridgeServer server{source_label(), std::make_unique<HttpClient>()};
  const std::string line = "scrivane-mcp: 启动 (source=" + server.source + ")\n";
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) std::abort();
  std::fflush(stderr);
  const Catalogue& catalogue = Catalogue::builtin();

  LineReader input(in_fd);
  // Lives until the process ends: request threads outlast this frame.
  static Output* const output = new Output(out_fd);
  const std::string failed = "启动 MCP stdio server 失败";

  // The handshake: pings are answered, then the first other message must be
  // an initialize request.
  for (;;) {
    auto text = input.next();
    if (!text) {
      report(failed, "connection closed: initialize request");
      return 1;
    }
    if (text->find_first_not_of(" \t") == std::string::npos) continue;
    Message m = read_message(*text);
    if (m.kind == Message::Kind::Unparsable) {
      output->write(envelope(nullptr, Answer::error(-32700, "Parse error: " + m.error)));
      continue;
    }
    if (m.kind == Message::Kind::Refused) {
      output->write(envelope(m.id, Answer::error(-32602, m.error)));
      continue;
    }
    if (m.kind == Message::Kind::Request && m.method == "ping") {
      if (!output->write(envelope(m.id, {json::object(), 0, {}}))) {
        report(failed, "the reply could not be written");
        return 1;
      }
      continue;
    }
    if (m.kind != Message::Kind::Request || m.method != "initialize") {
      report(failed, "expected initialize request, got " +
                         (m.kind == Message::Kind::Request        ? "request " + m.method
                          : m.kind == Message::Kind::Notification ? "notification " + m.method
                          : m.kind == Message::Kind::Response     ? std::string("a response")
                                                                  : std::string("an invalid message")));
      return 1;
    }
    // The client's version when it is older than ours, else ours.
    std::string_view answered = latest_protocol_version;
    std::string asked;
    if (m.params.is_object())
      if (auto v = m.params.find("protocolVersion"); v != m.params.end() && v->is_string()) {
        asked = v->get<std::string>();
        if (asked < latest_protocol_version) answered = asked;
      }
    if (!output->write(envelope(m.id, {server_info(answered), 0, {}}))) {
      report(failed, "the reply could not be written");
      return 1;
    }
    break;
  }

  // Serving: requests on the pool's threads, answers as they finish.
  static const BridgeServer* const shared = new BridgeServer(std::move(server));
  static RequestPool* const pool = new RequestPool([cat = &catalogue](Message& m) {
    output->write(envelope(m.id, handle_client_request(*shared, *cat, m.id, m.method, m.params)));
    output->end();
  });
  for (;;) {
    auto text = input.next();
    if (!text) output->exit(0);
    if (text->find_first_not_of(" \t") == std::string::npos) continue;
    Message m = read_message(*text);
    switch (m.kind) {
      case Message::Kind::Unparsable:
        output->write(envelope(nullptr, Answer::error(-32700, "Parse error: " + m.error)));
        break;
      case Message::Kind::Invalid:
        output->write(envelope(nullptr, Answer::error(-32600, "Invalid Request")));
        break;
      case Message::Kind::Refused:
        output->write(envelope(m.id, Answer::error(-32602, m.error)));
        break;
      case Message::Kind::Notification:
      case Message::Kind::Response:
        break;
      case Message::Kind::Request:
        // Only tool calls wait on the desktop program; the other methods are
        // answered at once, so a pool busy with long calls still answers a ping.
        if (m.method != "tools/call") {
          output->write(envelope(m.id, handle_client_request(*shared, catalogue, m.id, m.method, m.params)));
          break;
        }
        output->begin();
        pool->push(std::move(m));
        break;
    }
  }
}

}  // namespace scrivane_mcp
