/*
 * Runs HTTP exchanges on libcurl and turns their failures into typed errors and texts for the
 * user. A client holds only shared, constant limits; each send creates its own easy and multi
 * handle, drives them until the response head is complete, and hands them to the response. Nothing
 * runs in the background: the body advances only while the caller asks for chunks, through the
 * same pump loop that checks cancellation and the idle limit. Libcurl's callbacks fill the
 * response state that the pump's conditions look at. The end of the file holds preset clients and
 * the real and manual clocks.
 */
#include "tessel/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "tessel/detail/text.h"
#include "tessel/media/log.h"

namespace tessel {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Typed long because curl_easy_setopt is variadic and reads a long for this option; an int would
// be passed with the wrong size.
constexpr long kMaxRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";
// How long a transfer with a cancel flag waits on its socket before looking
// at the flag again.
constexpr int kCancelCheckMs = 50;

// Runs curl_global_init once per process, even when threads race to it, and gives each later
// caller the same stored result. A failed start is therefore not retried.
CURLcode ensure_curl_global() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

HttpError builder_error(std::string what) {
  return HttpError(HttpErrorKind::Builder, std::move(what));
}

// Options every exchange gets, whatever the client's limits.
CURLcode apply_common_options(CURL* easy) {
  CURLcode rc = CURLE_OK;
  // After the first failure the remaining options are skipped, so rc keeps the code of the option
  // that failed.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, opt, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  return rc;
}

bool has_line_break_or_nul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// `answered`: the server took the connection and sent something, so a
// protocol complaint is about its reply, not about the URL.
HttpErrorKind classify(CURLcode code, bool head_done, bool redirecting, bool answered) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return HttpErrorKind::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A reply that is no HTTP at all ("HTTP/0.9"): whatever listens there
      // is not the service.
      if (answered && !redirecting) return HttpErrorKind::Decode;
      [[fallthrough]];
    case CURLE_URL_MALFORMAT:
      // While a redirect is being followed, the bad URL came from the server's Location header;
      // otherwise it is the one the caller passed in.
      return redirecting ? HttpErrorKind::Redirect : HttpErrorKind::Builder;
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpErrorKind::Decode;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpErrorKind::Decode;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
      return HttpErrorKind::Builder;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_READ_ERROR:
      // The same broken connection means two things: before the head is complete the request got
      // no answer, after it the body was cut short.
      return head_done ? HttpErrorKind::Body : HttpErrorKind::Request;
    default:
      return HttpErrorKind::Other;
  }
}

}  // namespace

// ---- failure texts ----

std::string describe_error_chain(const HttpError& error) {
  std::string chain;
  const std::string* previous = nullptr;
  const auto& causes = error.causes();
  for (std::size_t i = 0; i < causes.size() && i < 8; ++i) {
    // Drops only neighbouring repeats: A, A, B becomes "A → B", while A, B, A keeps all three.
    if (previous && *previous == causes[i]) continue;
    if (!chain.empty()) chain += " → ";
    chain += causes[i];
    previous = &causes[i];
  }
  return chain;
}

std::string transport_failure_text(const HttpError& error) {
  switch (error.kind()) {
    case HttpErrorKind::Timeout: return "超时：服务迟迟没有回应，请稍后重试；一直超时请检查网络";
    case HttpErrorKind::Connect: return "连接失败：连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试";
    case HttpErrorKind::Request:
      return "请求发送失败：服务没有回应就断开了连接，请稍后重试；反复出现请检查服务地址是否填对";
    case HttpErrorKind::Redirect: return "重定向过多：服务地址一再跳转，请检查服务地址是否填对";
    case HttpErrorKind::Body: return "请求/响应体错误：传输中途断开，内容不完整，请稍后重试";
    case HttpErrorKind::Decode:
      return "响应解码失败：服务返回的内容无法读取（不是正常的接口回复），请确认服务地址和端口指向的是正确的接口";
    case HttpErrorKind::Cancelled: return "已取消";
    case HttpErrorKind::Builder:
    // These two kinds have no advice of their own and share the general text below.
    case HttpErrorKind::Other: break;
  }
  return "网络错误：请检查网络和服务地址后重试";
}

std::string transport_failure_detail(const HttpError& error) {
  std::string chain = describe_error_chain(error);
  if (chain.empty()) return error.message();
  return fmt::format("{} —— 底层原因: {}", error.message(), chain);
}

// Logs a warning on every call, so call it once per failure.
std::string describe_http_failure(const HttpError& error) {
  // The address and the library's words help whoever reads the log, not the writer.
  detail::log_line(LogLevel::Warn, "tessel::client", transport_failure_detail(error));
  return transport_failure_text(error);
}

// ---- limits ----

HttpLimits listing_limits() { return {milliseconds(10'000), milliseconds(20'000), std::nullopt}; }
// The values are positional and follow the field order of HttpLimits; the fields are all optional
// durations, so two swapped values would still compile. No preset here sets all three.
HttpLimits image_limits() { return {milliseconds(15'000), std::nullopt, milliseconds(360'000)}; }
HttpLimits task_limits() { return {milliseconds(15'000), milliseconds(240'000), std::nullopt}; }
HttpLimits chat_limits() { return {milliseconds(15'000), std::nullopt, milliseconds(240'000)}; }

// ---- requests ----

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// The body is sent as given; nothing checks that it is JSON.
HttpRequest HttpRequest::post_json(std::string url, std::string json_body) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json_body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

// Appends without replacing: a name added twice is sent twice, such as a Content-Type added after
// post_json. Illegal characters are found only in HttpClient::send, which then refuses the whole
// request.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view key) {
  headers.emplace_back("Authorization", fmt::format("Bearer {}", key));
  return *this;
}

// ---- one exchange ----

struct HttpClient::Config {
  HttpLimits limits;
};

// Libcurl keeps raw pointers to this object, its error buffer and its request body. It must
// therefore stay at one address, which is why the response holds it by unique_ptr and moves only
// the pointer.
struct HttpResponse::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  // True once the easy handle has joined the multi handle, so the destructor removes it only then.
  bool attached = false;
  std::string method;
  std::string request_url;
  std::string request_body;  // libcurl reads it in place while sending
  HttpLimits limits;
  char errbuf[CURL_ERROR_SIZE] = {};

  int status = 0;
  // Refers to the head now being read; each status line resets it.
  bool location_seen = false;
  // Whether the last complete head was a redirect with a Location; classify uses it to tell whose
  // URL was bad.
  bool redirecting = false;
  bool head_done = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string effective_url;

  std::string buffer;  // body bytes not yet handed out
  // Once set, pump does no more work, and `result` says how the transfer ended.
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool idle_timeout = false;
  bool cancelled = false;
  std::shared_ptr<const std::atomic<bool>> cancel;
  steady_clock::time_point last_activity;
  // The upload count at the last look; a different count means the request body is still moving.
  curl_off_t last_uploaded = 0;

  ~Impl() {
    // The easy handle has to leave the multi handle before either is cleaned up, and the header
    // list is freed last because the easy handle refers to it.
    if (multi) {
      if (attached) curl_multi_remove_handle(multi, easy);
      curl_multi_cleanup(multi);
    }
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->buffer.append(data, n);
    self->head_done = true;
    self->last_activity = steady_clock::now();
    // Any other count would make libcurl abort the transfer with a write error.
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->last_activity = steady_clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response head (after a redirect or an interim response).
      self->headers.clear();
      self->location_seen = false;
      std::size_t sp = line.find(' ');
      self->status = 0;
      // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 404. A line without
      // a space starts the loop at its end and leaves the status 0.
      for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
           i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        self->status = self->status * 10 + (line[i] - '0');
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      // A 3xx without a Location, such as 304, has nowhere to go and is treated as the final
      // answer.
      const bool follows = self->status >= 300 && self->status < 400 && self->location_seen;
      self->redirecting = follows;
      // Interim 1xx heads end with a blank line too; waiting for 200 or more keeps them from
      // passing as the response.
      if (self->status >= 200 && !follows) {
        self->head_done = true;
        char* url = nullptr;
        if (curl_easy_getinfo(self->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
          self->effective_url = url;
      }
      return n;
    }
    std::size_t colon = line.find(':');
    // Lines without a colon are ignored.
    if (colon != std::string_view::npos) {
      std::string name(detail::trim(line.substr(0, colon)));
      std::string value(detail::trim(line.substr(colon + 1)));
      if (detail::ascii_lower(name) == "location") self->location_seen = true;
      self->headers.emplace_back(std::move(name), std::move(value));
    }
    return n;
  }

  HttpError error() const {
    std::vector<std::string> causes;
    // Tested first, because the code that pump stores for a cancel would otherwise be classified
    // as Other.
    if (cancelled) return HttpError(HttpErrorKind::Cancelled, fmt::format("请求 {} 已取消", request_url));
    if (idle_timeout) {
      // The limit can be read here without a check, since pump sets idle_timeout only when
      // read_idle has a value.
      causes.push_back(fmt::format("{} 毫秒内没有收到任何数据", limits.read_idle->count()));
      return HttpError(HttpErrorKind::Timeout, message(true), std::move(causes));
    }
    causes.emplace_back(curl_easy_strerror(result));
    if (errbuf[0]) causes.emplace_back(detail::trim(errbuf));
    long os_errno = 0;
    if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0)
      causes.push_back(fmt::format("{} (os error {})", std::strerror(static_cast<int>(os_errno)),
                                   os_errno));
    // The connect time stays 0 until a connection is made. An unsupported scheme in the caller's
    // URL fails at 0 and becomes Builder; the same code after connecting becomes Decode.
    curl_off_t connected_at = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_at);
    const HttpErrorKind kind = classify(result, head_done, redirecting, connected_at > 0);
    return HttpError(kind, message(head_done), std::move(causes));
  }

  std::string message(bool reading_body) const {
    if (reading_body) return fmt::format("读取 {} 的响应失败", request_url);
    return fmt::format("请求 {} {} 失败", method, request_url);
  }

  // Empties the multi handle's message queue; the outcome of a transfer is reported only there,
  // not by curl_multi_perform.
  void collect_result() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        finished = true;
        result = msg->data.result;
      }
    }
  }

  // Drives the transfer until `ready` holds or it ends. Returns false when it
  // ended in a failure before `ready` held.
  template <class Ready>
  bool pump(Ready ready) {
    // The idle clock restarts on each call, so time the caller spent between two chunks doesn't
    // count against the server.
    last_activity = steady_clock::now();
    while (!ready() && !finished) {
      // Looked at before each round of work. Setting `finished` also keeps later calls from
      // resuming the transfer.
      if (cancel && cancel->load()) {
        finished = true;
        cancelled = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        finished = true;
        result = CURLE_FAILED_INIT;
        // The multi handle's complaint goes into the easy handle's error buffer, where error()
        // picks it up as a cause.
        std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
        break;
      }
      collect_result();
      // Tested again before waiting: the perform call may just have delivered what was wanted, and
      // polling first could delay it by up to a second.
      if (ready() || finished) break;
      int wait_ms = cancel ? kCancelCheckMs : 1000;
      if (limits.read_idle) {
        // The limit is on waiting for the reply: connecting has its own, and
        // a body still going up counts as activity.
        curl_off_t ready_at = 0, uploaded = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready_at);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        if (ready_at == 0 || uploaded != last_uploaded) {
          last_uploaded = uploaded;
          last_activity = steady_clock::now();
        }
        auto left = last_activity + *limits.read_idle - steady_clock::now();
        if (left <= steady_clock::duration::zero()) {
          finished = true;
          idle_timeout = true;
          result = CURLE_OPERATION_TIMEDOUT;
          break;
        }
        // Rounded up, because 0.4 ms cut down to 0 would make the loop spin without waiting until
        // the limit passed. With 300 ms left and no cancel flag, the wait shrinks from 1000 to
        // 300.
        auto left_ms = std::chrono::ceil<milliseconds>(left).count();
        if (left_ms < wait_ms) wait_ms = static_cast<int>(left_ms);
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
    // Also true when the transfer ended well without `ready` holding, as at the end of a body;
    // callers have to check for that case themselves.
    return ready() || result == CURLE_OK;
  }
};

// The move operations and destructor are defined here because unique_ptr needs the complete Impl
// to delete it. A response that was moved from has no Impl, so its methods must not be called.
HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return impl_->status; }
// The address after redirects, which can differ from the one requested.
const std::string& HttpResponse::url() const { return impl_->effective_url; }

// Names compare without regard to case and the first match wins. Only the last response head is
// searched, because on_header clears the list at each status line.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = detail::ascii_lower(name);
  for (const auto& [n, v] : impl_->headers)
    if (detail::ascii_lower(n) == wanted) return v;
  return std::nullopt;
}

// Has three outcomes: a non-empty chunk, an empty optional at the end of the body, or an error.
// Blocks only when no bytes are waiting.
HttpResult<std::optional<std::string>> HttpResponse::next_chunk() {
  Impl& s = *impl_;
  if (s.buffer.empty() && !s.finished) s.pump([&] { return !s.buffer.empty(); });
  // Bytes that arrived before a failure are handed out first; the error follows on the next call.
  if (!s.buffer.empty()) {
    std::string out;
    out.swap(s.buffer);
    return std::optional<std::string>(std::move(out));
  }
  if (s.result != CURLE_OK) return std::unexpected(s.error());
  return std::optional<std::string>();
}

HttpResult<std::string> HttpResponse::bytes() {
  std::string all;
  while (true) {
    auto chunk = next_chunk();
    // A failure part-way discards what was collected, so callers get either the whole body or an
    // error.
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (!*chunk) return all;
    // The first chunk is moved in, which spares a copy when the body arrives in one piece.
    if (all.empty())
      all = std::move(**chunk);
    else
      all += **chunk;
  }
}

HttpResult<std::string> HttpResponse::text() {
  auto raw = bytes();
  if (!raw) return raw;
  // Valid UTF-8 is returned unchanged; only other bytes go through the lossy conversion.
  if (detail::is_valid_utf8(*raw)) return raw;
  return detail::utf8_lossy(*raw);
}

// ---- clients ----

HttpClient::HttpClient() : config_(std::make_shared<const Config>()) {}
HttpClient::HttpClient(std::shared_ptr<const Config> config) : config_(std::move(config)) {}

const HttpLimits& HttpClient::limits() const { return config_->limits; }

HttpResult<HttpClient> HttpClient::build(const HttpLimits& limits) {
  if (CURLcode rc = ensure_curl_global(); rc != CURLE_OK)
    return std::unexpected(builder_error(fmt::format("初始化 HTTP 库失败: {}", curl_easy_strerror(rc))));
  // Try the options once so that a libcurl without them fails here, not on
  // the first request.
  CURL* probe = curl_easy_init();
  if (!probe) return std::unexpected(builder_error("初始化 HTTP 库失败: 无法创建连接句柄"));
  CURLcode rc = apply_common_options(probe);
  // The probe only tests the options; no connection is made with it, and send creates its own
  // handle.
  curl_easy_cleanup(probe);
  if (rc != CURLE_OK)
    return std::unexpected(builder_error(fmt::format("设置 HTTP 选项失败: {}", curl_easy_strerror(rc))));
  return HttpClient(std::make_shared<const Config>(Config{limits}));
}

// Returns as soon as the final head is complete, often with the body still on its way. An HTTP
// status such as 404 or 500 is a normal response here, not an error.
HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  // For failures before any transfer starts; they all become Builder errors that name the URL.
  auto fail = [&](std::string what) -> HttpResult<HttpResponse> {
    return std::unexpected(builder_error(fmt::format("无法发出请求 {}: {}", request.url, what)));
  };
  if (CURLcode rc = ensure_curl_global(); rc != CURLE_OK) return fail(curl_easy_strerror(rc));

  auto impl = std::make_unique<HttpResponse::Impl>();
  impl->method = request.method;
  impl->request_url = request.url;
  // Copied because CURLOPT_POSTFIELDS doesn't copy, and the caller's request may be gone while the
  // body is still being sent.
  impl->request_body = request.body;
  impl->limits = config_->limits;
  impl->cancel = request.cancel;
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  if (!impl->easy || !impl->multi) return fail("无法创建连接句柄");
  CURL* easy = impl->easy;

  // A line break in a header (say, in a pasted key) would start a header of
  // its own: refuse the request instead.
  for (const auto& [name, value] : request.headers) {
    if (has_line_break_or_nul(name) || has_line_break_or_nul(value) ||
        name.find(':') != std::string::npos || detail::trim(name).empty())
      return fail(fmt::format("请求头 {} 含有非法字符", detail::utf8_lossy(name)));
    // Libcurl takes "Name;" as a header with an empty value, whereas "Name:" would remove the
    // header.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    impl->header_list = curl_slist_append(impl->header_list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  impl->header_list = curl_slist_append(impl->header_list, "Expect:");

  CURLcode rc = apply_common_options(easy);
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, opt, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  // Has to come after the common options, which turn redirects on.
  if (!request.follow_redirects) set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTPHEADER, impl->header_list);
  set(CURLOPT_ERRORBUFFER, impl->errbuf);
  set(CURLOPT_WRITEFUNCTION, &HttpResponse::Impl::on_body);
  set(CURLOPT_WRITEDATA, impl.get());
  set(CURLOPT_HEADERFUNCTION, &HttpResponse::Impl::on_header);
  set(CURLOPT_HEADERDATA, impl.get());
  if (impl->limits.connect) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl->limits.connect->count()));
  if (impl->limits.total) set(CURLOPT_TIMEOUT_MS, static_cast<long>(impl->limits.total->count()));

  const std::string& m = request.method;
  // POST, PUT and PATCH send a body even when it is empty, so the server sees a length of 0. A
  // DELETE sends one only when it has content.
  const bool sends_body = !request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (m != "POST") {
    set(CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  // The explicit size lets a body contain NUL bytes. Setting the fields makes libcurl prepare a
  // POST, and a custom verb set above, such as PUT, replaces just the method name. A body given
  // with GET or HEAD is not sent.
  if (sends_body && m != "GET" && m != "HEAD") {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl->request_body.size()));
    set(CURLOPT_POSTFIELDS, impl->request_body.data());
  }
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));

  if (curl_multi_add_handle(impl->multi, easy) != CURLM_OK) return fail("无法登记连接句柄");
  // Set only after the handle was added, as the destructor relies on it.
  impl->attached = true;

  HttpResponse::Impl& s = *impl;
  // The error copies what it needs from the Impl, which is destroyed on this return.
  if (!s.pump([&] { return s.head_done; })) return std::unexpected(s.error());
  if (!s.head_done) {
    // Ended cleanly without a head we recognised (HEAD requests, odd servers).
    s.head_done = true;
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) s.effective_url = url;
  }
  return HttpResponse(std::move(impl));
}

std::expected<HttpClient, std::string> http_client_or_error(const HttpClientSlot& slot) {
  // Returns a copy of the client, which shares the slot's limits.
  if (slot) return *slot;
  return std::unexpected(fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", slot.error()));
}

namespace {
// The full detail is logged here, when the build fails; the slot keeps only the short text for the
// user.
HttpClientSlot build_slot(const HttpLimits& limits) {
  auto client = HttpClient::build(limits);
  if (!client) return std::unexpected(describe_http_failure(client.error()));
  return *client;
}
}  // namespace

HttpClientSlot build_image_client() { return build_slot(image_limits()); }
HttpClientSlot build_task_client() { return build_slot(task_limits()); }

HttpClient build_chat_client() {
  auto client = HttpClient::build(chat_limits());
  if (client) return *client;
  // This function can't report a failure, so it falls back to a default client without the chat
  // limits. Its send checks libcurl's global start again and returns that error.
  return HttpClient();
}

const std::expected<HttpClient, std::string>& listing_client() {
  // Built on the first call, with later calls getting the same object. A failure is kept as well,
  // so it lasts until the program restarts.
  static const std::expected<HttpClient, std::string> client =
      []() -> std::expected<HttpClient, std::string> {
    auto built = HttpClient::build(listing_limits());
    if (!built) return std::unexpected(built.error().message());
    return *built;
  }();
  return client;
}

// ---- clocks ----

namespace {
// Based on the steady clock, so changing the system time neither shortens nor stretches a measured
// wait.
class SystemClock final : public Clock {
 public:
  steady_clock::time_point now() override { return steady_clock::now(); }
  void sleep_for(milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

// Returns at once: it records the wait and moves its own time on. Sleeps of 100 ms and 200 ms
// leave two entries and a time 300 ms later.
void ManualClock::sleep_for(milliseconds duration) {
  sleeps_.push_back(duration);
  now_ += duration;
}

}  // namespace tessel
