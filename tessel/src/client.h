// The HTTP clients of the library (over libcurl, hidden here), their time
// limits, the user text of transport failures, and the clock that timed
// operations use so that tests can run them without real waiting.
//
// Calls block the calling thread; run them on a worker of your own. Every
// client follows redirects (at most 10, http and https only) and uses the
// proxy settings of the environment (http_proxy, https_proxy, no_proxy).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel {

// What kind of step of an HTTP exchange failed.
enum class HttpErrorKind : std::uint8_t {
  Builder,   // the client or the request could not be set up
  Connect,   // DNS, TCP connect or TLS handshake
  Timeout,   // a time limit ran out
  Request,   // sending the request or reading the response head
  Redirect,  // too many redirects, or one to a refused address
  Body,      // reading the response body
  Decode,    // decoding the response body's content encoding
  Cancelled, // the caller's cancel flag ended the transfer
  Other,
};

// A transport failure: its kind, its own text (naming the URL) and the chain
// of underlying causes, outermost first.
class HttpError {
 public:
  HttpError(HttpErrorKind kind, std::string message, std::vector<std::string> causes = {})
      : kind_(kind), message_(std::move(message)), causes_(std::move(causes)) {}

  HttpErrorKind kind() const { return kind_; }
  bool is_timeout() const { return kind_ == HttpErrorKind::Timeout; }
  bool is_connect() const { return kind_ == HttpErrorKind::Connect; }
  bool is_cancelled() const { return kind_ == HttpErrorKind::Cancelled; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

 private:
  HttpErrorKind kind_;
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// What a transport failure means and what to do, in Chinese ("超时：…",
// "连接失败：…"), without the address or the library's words.
std::string transport_failure_text(const HttpError& error);
// The technical side: the error's text (which names the address) and its
// causes, "{text} —— 底层原因: {causes}".
std::string transport_failure_detail(const HttpError& error);
// transport_failure_text, the detail going to the log sink.
std::string describe_http_failure(const HttpError& error);
// The error's causes from the first, at most 8, repeats in a row dropped,
// joined with " → "; empty when there is none.
std::string describe_error_chain(const HttpError& error);

// Time limits of a client; nullopt means none.
struct HttpLimits {
  std::optional<std::chrono::milliseconds> connect;
  // The whole exchange, from sending to the last body byte.
  std::optional<std::chrono::milliseconds> total;
  // Waiting for the next bytes of the response (head or body) on one read.
  std::optional<std::chrono::milliseconds> read_idle;
};

HttpLimits listing_limits();  // connect 10 s, 20 s in all
HttpLimits image_limits();    // connect 15 s, 360 s without data on a read
HttpLimits task_limits();     // connect 15 s, 240 s in all
HttpLimits chat_limits();     // connect 15 s, 240 s without data on a read

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when not empty, or always for POST, PUT and PATCH
  // Off for requests that carry a secret in the body: a redirect would
  // resend it, body and all, to whatever host the reply names.
  bool follow_redirects = true;
  // When set, the transfer is dropped soon after the flag turns true, while
  // sending, waiting for the head or reading the body (Cancelled).
  std::shared_ptr<const std::atomic<bool>> cancel;

  static HttpRequest get(std::string url);
  static HttpRequest post_json(std::string url, std::string json_body);
  HttpRequest& header(std::string name, std::string value);
  HttpRequest& bearer(std::string_view key);  // "Authorization: Bearer {key}"
  HttpRequest& no_redirects() {
    follow_redirects = false;
    return *this;
  }
};

// A response whose head has arrived; its body is read on demand. Destroying
// it before the end drops the rest of the body and the connection.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  bool is_success() const { return status() >= 200 && status() <= 299; }
  // The URL that answered (after redirects).
  const std::string& url() const;
  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;

  // The next bytes of the body as they arrive; nullopt at its end.
  HttpResult<std::optional<std::string>> next_chunk();
  // The rest of the body.
  HttpResult<std::string> bytes();
  // The rest of the body as text, ill-formed UTF-8 replaced by U+FFFD.
  HttpResult<std::string> text();

  struct Impl;

 private:
  friend class HttpClient;
  explicit HttpResponse(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A configured client. Copies share their configuration; one client may
// serve any number of requests at once from different threads.
class HttpClient {
 public:
  // A client with the HTTP library's defaults (no time limits).
  HttpClient();
  static HttpResult<HttpClient> build(const HttpLimits& limits);

  const HttpLimits& limits() const;
  // Sends the request and waits for the response head.
  HttpResult<HttpResponse> send(const HttpRequest& request) const;

  struct Config;

 private:
  explicit HttpClient(std::shared_ptr<const Config> config);
  std::shared_ptr<const Config> config_;
};

// A built client, or the text of the failure that kept it from being built
// (the image and task clients keep this per configuration).
using HttpClientSlot = std::expected<HttpClient, std::string>;

// The client, or "HTTP 客户端初始化失败（请检查代理设置）: {failure text}".
std::expected<HttpClient, std::string> http_client_or_error(const HttpClientSlot& slot);

// The image and task clients: built, or describe_http_failure of the error.
HttpClientSlot build_image_client();
HttpClientSlot build_task_client();
// The chat client; when it cannot be built, a client with the defaults.
HttpClient build_chat_client();
// The one listing client of the process, built on first use; a failure to
// build it is kept as the builder's own error text.
const std::expected<HttpClient, std::string>& listing_client();

// Time for operations that measure or wait. The library takes one wherever
// it times or sleeps; tests pass a manual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real steady clock and sleeping.
Clock& system_clock();

// A clock that moves only when told to, or when slept on.
class ManualClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override;
  void advance(std::chrono::milliseconds duration) { now_ += duration; }
  // Every sleep so far, in order.
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace tessel
