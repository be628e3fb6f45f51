#include "shell/headless.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "commands/dispatch.h"
#include "lib.h"
#include "shared/aes_gcm.h"
#include "shared/json_depth.h"
#include "shared/log.h"
#include "shell/assets.h"
#include "shell/channel_server.h"

namespace scrivane::shell {
namespace {

constexpr std::string_view kTarget = "scrivane_lib::shell::headless";

std::string to_hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Fans events out to every open event stream.
class EventHub : public EventSink {
 public:
  struct Subscriber {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;
  };

  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    nlohmann::ordered_json line;
    line["event"] = std::string(name);
    line["payload"] = payload;
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(mu_);
    for (auto& sub : subscribers_) {
      std::lock_guard sl(sub->mu);
      sub->queue.push_back(text);
      sub->cv.notify_one();
    }
  }

  std::shared_ptr<Subscriber> subscribe() {
    auto sub = std::make_shared<Subscriber>();
    std::lock_guard lock(mu_);
    subscribers_.push_back(sub);
    return sub;
  }

  void unsubscribe(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mu_);
    subscribers_.remove(sub);
  }

  void close_all() {
    std::lock_guard lock(mu_);
    for (auto& sub : subscribers_) {
      std::lock_guard sl(sub->mu);
      sub->closed = true;
      sub->cv.notify_one();
    }
  }

 private:
  std::mutex mu_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
};

class Channel {
 public:
  Channel(App& app, EventHub& hub, std::string token) : app_(app), hub_(hub), token_(std::move(token)) {}

  void install(httplib::Server& server) {
    // Everything is decided from the head, before a body is read: a body
    // comes only with a command that carries the token.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using Handled = httplib::Server::HandlerResponse;
      if (!origin_allowed(req)) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return Handled::Handled;
      }
      const bool reads = req.method == "GET" || req.method == "HEAD";
      if (req.path == "/__scrivane/invoke" && req.method == "POST") {
        if (!same_secret(req.get_header_value("X-Scrivane-Token"), token_)) {
          unauthorized(res);
          return Handled::Handled;
        }
        // The library would read an oversized body to its end before refusing it.
        if (req.get_header_value<std::uint64_t>("Content-Length") > ChannelServer::kMaxBodyBytes) {
          res.status = 413;
          res.set_content("request body too large", "text/plain");
          return Handled::Handled;
        }
      } else if (req.path == "/__scrivane/events" && reads) {
        if (!same_secret(req.get_param_value("token"), token_)) {
          unauthorized(res);
          return Handled::Handled;
        }
      } else if (!reads) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return Handled::Handled;
      }
      return Handled::Unhandled;
    });
    server.Post("/__scrivane/invoke", [this](const httplib::Request& req, httplib::Response& res) {
      ChannelServer::mark_busy();
      invoke(req, res);
    });
    server.Get("/__scrivane/events", [this](const httplib::Request&, httplib::Response& res) {
      ChannelServer::mark_busy();
      stream_events(res);
    });
    server.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
      ChannelServer::mark_busy();
      serve_asset(req, res);
    });
  }

  void set_port(int port) { port_ = port; }

 private:
  static void unauthorized(httplib::Response& res) {
    res.status = 401;
    res.set_content("missing or wrong token", "text/plain");
  }

  // Only our own address may talk to us: a foreign Host is a DNS-rebinding
  // attempt, a foreign Origin another site's page.
  bool origin_allowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string a = fmt::format("127.0.0.1:{}", port_), b = fmt::format("localhost:{}", port_);
    if (host != a && host != b) return false;
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + a && origin != "http://" + b) return false;
    }
    return true;
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    if (!json_depth_within(req.body)) {
      res.status = 400;
      res.set_content(std::string(kJsonTooDeepMessage), "text/plain; charset=utf-8");
      return;
    }
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      res.status = 400;
      res.set_content("body must be {\"cmd\": name, \"args\": {...}}", "text/plain");
      return;
    }
    commands::Invocation inv;
    inv.name = body["cmd"].get<std::string>();
    if (body.contains("args")) inv.args = body["args"];
    std::promise<commands::ReplyText> done;
    auto fut = done.get_future();
    std::string name = inv.name;
    bool handled = commands::invoke_handler(app_, std::move(inv),
                                            [&done](commands::ReplyText r) { done.set_value(std::move(r)); });
    commands::ReplyText reply =
        handled ? fut.get() : commands::ReplyText{false, nlohmann::json(commands::command_not_found(name)).dump()};
    std::string out = reply.ok ? "{\"ok\":true,\"data\":" + reply.json + "}"
                               : "{\"ok\":false,\"error\":" + reply.json + "}";
    res.set_content(out, "application/json");
  }

  void stream_events(httplib::Response& res) {
    auto sub = hub_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mu);
          sub->cv.wait_for(lock, std::chrono::seconds(5), [&] { return !sub->queue.empty() || sub->closed; });
          if (sub->closed) {
            sink.done();
            return true;
          }
          if (sub->queue.empty()) {
            // A comment line keeps proxies quiet and finds closed peers.
            static constexpr char kPing[] = ": ping\n\n";
            return sink.write(kPing, sizeof kPing - 1);
          }
          while (!sub->queue.empty()) {
            std::string msg = "data: " + sub->queue.front() + "\n\n";
            sub->queue.pop_front();
            if (!sink.write(msg.data(), msg.size())) return false;
          }
          return true;
        },
        [this, sub](bool) { hub_.unsubscribe(sub); });
  }

  static void serve_asset(const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Hashed assets never change; the page itself is always fetched anew.
    res.set_header("Cache-Control", asset->path.starts_with("/assets/") ? "public, max-age=31536000, immutable"
                                                                        : "no-cache");
    if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
      res.set_header("Content-Encoding", "br");
      res.set_content(reinterpret_cast<const char*>(asset->brotli), asset->brotli_size, std::string(asset->mime));
      return;
    }
    auto raw = decompress(*asset);
    if (!raw) {
      res.status = 500;
      return;
    }
    res.set_content(std::move(*raw), std::string(asset->mime));
  }

  App& app_;
  EventHub& hub_;
  std::string token_;
  int port_ = 0;
};

}  // namespace

int run_headless() {
  // Signals are taken by one waiting thread, so block them everywhere first.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  EventHub hub;
  SetupOptions options;
  options.events = &hub;
  options.log_to_stdout = false;  // the first line of standard output is the address
  auto app = setup_app(options);
  if (!app) {
    std::fprintf(stderr, "Failed to setup app: %s\n", app.error().display().c_str());
    return 1;
  }
  auto secret = random_bytes(24);
  if (!secret) {
    std::fprintf(stderr, "Failed to setup app: %s\n", secret.error().display().c_str());
    return 1;
  }
  std::string token = to_hex(*secret);

  ChannelServer server;
  Channel channel(**app, hub, token);
  channel.install(server);
  int port = server.bind_loopback();
  if (port <= 0) {
    std::fprintf(stderr, "headless: cannot listen on 127.0.0.1\n");
    return 1;
  }
  channel.set_port(port);

  nlohmann::ordered_json first;
  first["url"] = fmt::format("http://127.0.0.1:{}/?token={}", port, token);
  first["token"] = token;
  std::printf("%s\n", first.dump().c_str());
  std::fflush(stdout);
  log::info(kTarget, "无界面模式已启动: 127.0.0.1:{}", port);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    hub.close_all();
    server.stop();
  });
  server.listen_after_bind();
  waiter.join();
  log::info(kTarget, "无界面模式已退出");
  return 0;
}

}  // namespace scrivane::shell
