#include "shell/headless.h"

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
#include "services/media/video/shot_video.h"
#include "shared/aes_gcm.h"
#include "shared/allocator.h"
#include "shared/json_depth.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shell/asset_scope.h"
#include "shell/assets.h"
#include "shell/channel_server.h"
#include "shell/mode_entry.h"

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

// Whether an Accept-Encoding list takes Brotli ("gzip, br", "br;q=1"; not "br;q=0").
bool accepts_brotli(std::string_view list) {
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = item.substr(0, semi), params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != "br") continue;
    while (!params.empty() && params.front() == ' ') params.remove_prefix(1);
    const bool refused = params.starts_with("q=0") && params.find_first_not_of("0.", 2) == std::string_view::npos;
    return !refused;
  }
  return false;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Fans events out to every open event stream. Events are numbered, and a
// command's answer carries the number of the last event emitted before it:
// the page, whose answers and events come on two connections, lets no
// answer overtake the events (a stream's pieces) that came before it.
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
    std::lock_guard lock(mu_);
    line["seq"] = ++emitted_;
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (auto& sub : subscribers_) {
      std::lock_guard sl(sub->mu);
      sub->queue.push_back(text);
      sub->cv.notify_one();
    }
  }

  // A new stream starts with the number it starts after: the events before
  // it never come to it.
  std::shared_ptr<Subscriber> subscribe() {
    auto sub = std::make_shared<Subscriber>();
    std::lock_guard lock(mu_);
    sub->queue.push_back(fmt::format(R"({{"seq":{}}})", emitted_));
    subscribers_.push_back(sub);
    return sub;
  }

  std::uint64_t emitted() {
    std::lock_guard lock(mu_);
    return emitted_;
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
  std::uint64_t emitted_ = 0;  // under mu_
};

constexpr std::string_view kMediaRoute = "/__scrivane/media/";

class Channel {
 public:
  Channel(App& app, EventHub& hub, std::string token, std::span<const std::string_view> scope)
      : app_(app), hub_(hub), token_(std::move(token)), scope_(app.data_dir(), scope) {}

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
      if ((req.path == "/__scrivane/invoke" || req.path == "/__scrivane/file-choice") && req.method == "POST") {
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
      } else if ((req.path == "/__scrivane/events" || req.path.starts_with(kMediaRoute)) && reads) {
        // Media elements cannot send headers: their token rides in the address.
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
    // Without a window there is no file dialog: a test queues what the user
    // would choose, and each dialog_open / dialog_save takes the next answer
    // (a path, a list of paths or null); with none queued the answer says
    // that there is no dialog, and the page tells the writer so.
    server.Post("/__scrivane/file-choice", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("answer")) {
        res.status = 400;
        res.set_content("body must be {\"answer\": path | [paths] | null}", "text/plain");
        return;
      }
      std::lock_guard lock(choices_mu_);
      choices_.push_back(body["answer"]);
      res.set_content(R"({"ok":true})", "application/json");
    });
    // Streams, media and assets may take long to write to a slow reader:
    // they answer outside the command slots.
    server.Get("/__scrivane/events", [this](const httplib::Request&, httplib::Response& res) {
      if (!ChannelServer::mark_stream()) return too_many_streams(res);
      stream_events(res);
    });
    // The media scheme of the desktop web view, over HTTP: the same scope
    // checks and byte ranges, so players can seek.
    server.Get(std::string(kMediaRoute) + ".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (!ChannelServer::mark_stream()) return too_many_streams(res);
      serve_media(req, res);
    });
    server.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
      if (!ChannelServer::mark_stream()) return too_many_streams(res);
      serve_asset(req, res);
    });
  }

  void set_port(int port) { port_ = port; }

 private:
  static void too_many_streams(httplib::Response& res) {
    res.status = 503;
    res.set_header("Retry-After", "1");
    res.set_content("too many open streams", "text/plain");
  }

  static void unauthorized(httplib::Response& res) {
    res.status = 401;
    res.set_content("missing or wrong token", "text/plain");
  }

  // Only our own address may talk to us: a foreign Host is a DNS-rebinding
  // attempt, a foreign Origin another site's page.
  bool origin_allowed(const httplib::Request& req) const { return ChannelServer::own_origin(req, port_); }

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
    for (const auto& item : body.items()) {
      if (item.key() == "cmd" || item.key() == "args") continue;
      res.status = 400;
      res.set_content(fmt::format("unknown field `{}`, expected one of `cmd`, `args`", text::echo_cut(item.key())),
                      "text/plain; charset=utf-8");
      return;
    }
    commands::Invocation inv;
    inv.name = body["cmd"].get<std::string>();
    if (body.contains("args")) inv.args = body["args"];
    inv.duplicate_key = first_duplicate_key(req.body);
    if (inv.name == "dialog_open" || inv.name == "dialog_save") {
      nlohmann::json answer = {{"noDialog", true}};
      {
        std::lock_guard lock(choices_mu_);
        if (!choices_.empty()) {
          answer = std::move(choices_.front());
          choices_.pop_front();
        }
      }
      res.set_content(R"({"ok":true,"data":)" + answer.dump() + "}", "application/json");
      return;
    }
    std::promise<commands::ReplyText> done;
    auto fut = done.get_future();
    std::string name = inv.name;
    bool handled = commands::invoke_handler(app_, std::move(inv),
                                            [&done](commands::ReplyText r) { done.set_value(std::move(r)); });
    commands::ReplyText reply =
        handled ? fut.get() : commands::ReplyText{false, nlohmann::json(commands::command_not_found(name)).dump()};
    note_reply(reply.size());
    res.set_header("X-Scrivane-Events", std::to_string(hub_.emitted()));
    send_pieces(res, "application/json", std::move(reply).enveloped());
  }

  // The body as it is, in one piece after another: a reply of many megabytes
  // is neither copied into an envelope nor compressed (the peer is on this
  // machine), and the library does not compress bodies it does not hold.
  static void send_pieces(httplib::Response& res, const std::string& mime, std::vector<std::string> pieces) {
    auto body = std::make_shared<std::vector<std::string>>(std::move(pieces));
    std::size_t length = 0;
    for (const auto& p : *body) length += p.size();
    res.set_content_provider(length, mime, [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      for (const auto& p : *body) {
        if (offset < p.size()) return sink.write(p.data() + offset, p.size() - offset);
        offset -= p.size();
      }
      return false;
    });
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

  void serve_media(const httplib::Request& req, httplib::Response& res) const {
    // The raw target keeps the path's escapes, which the scheme's parser checks itself.
    std::string_view target = req.target;
    target = target.substr(kMediaRoute.size() - 1);
    const std::string uri = fmt::format("{}://{}{}", kMediaScheme, kMediaHost, target);
    std::optional<std::string> range;
    if (req.has_header(ChannelServer::kRangeHeader)) range = req.get_header_value(ChannelServer::kRangeHeader);
    AssetResponse r = handle_media_request(scope_, uri, range);
    if (r.file.empty()) {
      res.status = r.status;
      for (auto& [k, v] : r.headers) res.set_header(k, v);
      res.set_content(r.text, r.mime);
      return;
    }
    // The part judged above, from the file as it is now: one that shrank
    // since ends the answer early rather than pad it.
    auto file = std::make_shared<std::FILE*>(std::fopen(r.file.c_str(), "rb"));
    if (!*file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = r.status;
    for (auto& [k, v] : r.headers)
      if (k == "Accept-Ranges" || k == "Content-Range") res.set_header(k, v);
    const std::uint64_t from = r.offset;
    res.set_content_provider(
        static_cast<std::size_t>(r.length), r.mime,
        [file, from](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buf[64 * 1024];
          const std::size_t n = std::min(length, sizeof buf);
          if (::fseeko(*file, static_cast<off_t>(from + offset), SEEK_SET) != 0) return false;
          const std::size_t got = std::fread(buf, 1, n, *file);
          return got > 0 && sink.write(buf, got);
        },
        [file](bool) { std::fclose(*file); });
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
    // Served as stored, compressed once at build time.
    if (accepts_brotli(req.get_header_value(ChannelServer::kAcceptEncodingHeader))) {
      res.set_header("Content-Encoding", "br");
      res.set_header("Vary", "Accept-Encoding");
      const std::string_view stored(reinterpret_cast<const char*>(asset->brotli), asset->brotli_size);
      res.set_content_provider(stored.size(), std::string(asset->mime),
                               [stored](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(stored.data() + offset, std::min(length, stored.size() - offset));
                               });
      return;
    }
    auto raw = decompress(*asset);
    if (!raw) {
      res.status = 500;
      return;
    }
    res.set_header("Vary", "Accept-Encoding");
    std::vector<std::string> pieces;
    pieces.push_back(std::move(*raw));
    send_pieces(res, std::string(asset->mime), std::move(pieces));
  }

  App& app_;
  EventHub& hub_;
  std::string token_;
  AssetScope scope_;
  int port_ = 0;
  std::mutex choices_mu_;
  std::deque<nlohmann::json> choices_;
};

}  // namespace

int run_headless() {
  tune_allocator();
  // Signals are taken by one waiting thread, so block them everywhere first.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  EventHub hub;
  SetupOptions options;
  options.start_mcp_endpoint = true;
  options.events = &hub;
  options.log_to_stdout = false;  // the first line of standard output is the address
  // Browser tests cannot wait five seconds between polls of a fake video service.
  if (const char* ms = std::getenv("SCRIVANE_VIDEO_POLL_MS"); ms && *ms)
    options.video_poll.interval = std::chrono::milliseconds(std::max(50, std::atoi(ms)));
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
  Channel channel(**app, hub, token, asset_scope_globs());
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

int scrivane_mode_main(int, char**, int, int) { return scrivane::shell::run_headless(); }
