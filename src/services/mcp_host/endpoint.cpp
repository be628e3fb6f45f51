#include "services/mcp_host/endpoint.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "shared/file_write.h"
#include "shared/log.h"
#include "shared/loopback_server.h"
#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {
namespace {

// Every assistant connects from 127.0.0.1, so the per-client cap is the
// whole server's; each connection has a thread of its own, so a tool that
// blocks for minutes (AI, media) holds no other caller.
LoopbackServer::Limits endpoint_limits() {
  LoopbackServer::Limits limits;
  limits.request_deadline = std::chrono::seconds(30);
  limits.max_connections_per_client = 1024;
  limits.max_streams_per_client = 0;
  limits.max_connections = 1024;
  limits.max_body_bytes = 32u << 20;  // a whole novel's text with room to spare
  limits.keep_alive = std::chrono::seconds(10);
  return limits;
}

void answer(httplib::Response& res, HttpAnswer a) {
  res.status = a.status;
  res.set_content(std::move(a.body), a.content_type);
}

HttpAnswer plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }

void log_failure(std::string_view text) {
  log::warn(kLogTarget, "MCP 本地 RPC 端点启动失败（外置 AI 客户端将连不上，不影响 App 本身）: {}", text);
}

void log_published(std::string_view url, const std::filesystem::path& file) {
  log::info(kLogTarget, "MCP 本地 RPC 端点：{}（凭据写入 {}）", url, file.string());
}

// The caller that the head of this connection's request was let in as; the
// connection's thread reads its body next.
thread_local std::optional<McpCaller> t_caller;

class Endpoint : public McpEndpoint {
 public:
  Endpoint(const McpHost& host, const McpTools& tools, std::string token)
      : reads_(host.db(), kReaders),
        host_(host),
        tools_(tools),
        token_(std::move(token)),
        server_(endpoint_limits()) {
    host_.reads = &reads_;
    // Everything is decided from the head, before a byte of the body is
    // read: a body is taken only from a caller with a token.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using Handled = httplib::Server::HandlerResponse;
      t_caller.reset();
      if (!LoopbackServer::own_origin(req, port_)) {
        answer(res, plain(403, "forbidden: foreign Host or Origin"));
        return Handled::Handled;
      }
      if (req.path != "/mcp-rpc") {
        answer(res, plain(404, "not found: the endpoint is POST /mcp-rpc"));
        return Handled::Handled;
      }
      if (req.method != "POST") {
        res.set_header("Allow", "POST");
        answer(res, plain(405, "method not allowed: the endpoint is POST /mcp-rpc"));
        return Handled::Handled;
      }
      std::optional<std::string> authorization;
      if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
      auto caller = authenticate(host_, token_, authorization);
      if (!caller) {
        // A failed token lookup answers 200; its body is left unread too.
        LoopbackServer::close_after();
        answer(res, std::move(caller.error()));
        return Handled::Handled;
      }
      // The library would read an oversized body to its end before refusing it.
      if (req.get_header_value<std::uint64_t>("Content-Length") > server_.limits().max_body_bytes) {
        answer(res, plain(413, "request body too large"));
        return Handled::Handled;
      }
      t_caller = std::move(*caller);
      return Handled::Unhandled;
    });
    server_.Post("/mcp-rpc", [this](const httplib::Request& req, httplib::Response& res) {
      LoopbackServer::mark_busy();
      serve(req, res);
    });
  }

  ~Endpoint() override {
    {
      const std::lock_guard lock(publish_mutex_);
      stopping_ = true;
    }
    publish_wake_.notify_all();
    if (publisher_.joinable()) publisher_.join();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Writes the endpoint file; while that fails (a full disk at start), the
  // last run's file goes at once, so that bridges say the program is not
  // running rather than knock at a dead port, and the write is tried again
  // every `retry` until it succeeds or the endpoint stops.
  void publish(const std::string& url, const std::filesystem::path& file, std::string text,
               std::chrono::milliseconds retry) {
    auto written = scrivane::write_private_file(file, text);
    if (written) return log_published(url, file);
    log_failure(written.error().display());
    ::unlink(file.c_str());
    publisher_ = std::thread([this, url, file, text = std::move(text), retry] {
      std::unique_lock lock(publish_mutex_);
      while (!publish_wake_.wait_for(lock, retry, [this] { return stopping_.load(); })) {
        if (scrivane::write_private_file(file, text)) return log_published(url, file);
      }
    });
  }

  int bind() { return port_ = server_.bind_loopback(); }

  void run() {
    thread_ = std::thread([this] {
      if (!server_.listen_after_bind() && !stopping_)
        log::warn(kLogTarget, "MCP 本地 RPC 端点启动失败（外置 AI 客户端将连不上，不影响 App 本身）: 服务循环出错");
    });
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    if (!t_caller) return answer(res, {401, "application/json", mcp_auth_failure()});
    const McpCaller caller = *std::exchange(t_caller, std::nullopt);
    auto read = read_rpc_request(req.get_header_value("Content-Type"), req.body, tools_.longest_name);
    answer(res, read ? run_mcp_call(tools_, host_, caller, *read) : std::move(read.error()));
  }

  // Readers for a few assistants calling at once; calls beyond them read on
  // the shared connection.
  static constexpr std::size_t kReaders = 16;
  db::ReadPool reads_;
  McpHost host_;
  const McpTools& tools_;
  std::string token_;
  LoopbackServer server_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex publish_mutex_;
  std::condition_variable publish_wake_;
  std::thread publisher_;
};

}  // namespace

std::unique_ptr<McpEndpoint> start_mcp_rpc_server(const McpHost& host, const McpTools& tools,
                                                  std::chrono::milliseconds retry) {
  auto token = make_token_text();
  if (!token) {
    log_failure(token.error().display());
    return nullptr;
  }
  auto endpoint = std::make_unique<Endpoint>(host, tools, *token);
  const int port = endpoint->bind();
  if (port <= 0) {
    log_failure(fmt::format("绑定 127.0.0.1 失败: {}", std::strerror(errno)));
    return nullptr;
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/mcp-rpc", port);
  host.address.publish({url, static_cast<std::uint16_t>(port)});
  std::error_code ec;
  std::filesystem::create_directories(host.data_dir, ec);
  if (ec) {
    log_failure(ec.message());
    return nullptr;
  }
  endpoint->run();
  endpoint->publish(url, host.data_dir / kEndpointFileName, endpoint_file_text(*token, url), retry);
  return endpoint;
}

}  // namespace scrivane::mcp_host
