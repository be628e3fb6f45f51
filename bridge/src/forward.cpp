#include "forward.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

namespace scrivane_mcp {

namespace {

const char* const not_running_hint = "。请确认 Scrivane 桌面端正在运行。";

std::string connect_failure(const std::string& description) {
  return "无法连接 Scrivane 主应用（" + description + "）" + not_running_hint;
}

// The endpoint file is a few hundred bytes: anything larger is no endpoint
// file, and is not read into memory.
constexpr std::size_t max_endpoint_file = 64 * 1024;

enum class FileRead { Ok, Unreadable, NotRegular, TooLarge };

// The whole file. Opened without blocking and checked on the open
// descriptor, so that a FIFO, a device (/dev/zero) or a folder is refused at
// once instead of hanging the call or filling the memory.
FileRead read_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FileRead::Unreadable;
  struct stat st {};
  FileRead result = FileRead::Ok;
  if (::fstat(fd, &st) != 0) result = FileRead::Unreadable;
  else if (!S_ISREG(st.st_mode)) result = FileRead::NotRegular;
  else if (std::uint64_t(st.st_size) > max_endpoint_file) result = FileRead::TooLarge;
  char buf[4096];
  while (result == FileRead::Ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = FileRead::Unreadable;
    else if (n == 0) break;
    else if (out.size() + std::size_t(n) > max_endpoint_file) result = FileRead::TooLarge;  // grew since fstat
    else out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return result;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// A variable counts when set, valid UTF-8 and not blank; its value is used as set.
std::optional<std::string> taken(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !valid_utf8(v) || blank(v)) return std::nullopt;
  return std::string(v);
}

// A base folder counts only when absolute, so nothing is read relative to the
// working directory the assistant happened to start the bridge in.
std::optional<std::string> base_folder(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::string join(std::string base, std::string_view rest) {
  if (!base.ends_with('/')) base += '/';
  return base.append(rest);
}

// Bytes a header value may not carry (a token with them could split the request).
bool header_safe(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// Only plain http to this machine: the token goes nowhere else.
std::optional<std::string> loopback_refusal(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return "out of memory";
  std::optional<std::string> refusal;
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    refusal = std::string("invalid URL: ") + curl_url_strerror(rc);
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "", h = host ? host : "";
    std::string lower;
    for (char c : h) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (s != "http")
      refusal = "URL scheme is not allowed: " + (s.empty() ? std::string("(none)") : s) + " (only http)";
    else if (lower != "127.0.0.1" && lower != "[::1]" && lower != "localhost")
      refusal = "URL host is not allowed: " + h + " (only 127.0.0.1, ::1 or localhost)";
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return refusal;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// How long a call waits for a program at its connection cap.
constexpr auto busy_budget = std::chrono::seconds(20);

bool busy(const HttpClient::Reply& r) {
  if (r.status == 503 || r.status == 429) return true;
  return !r.sent && r.connected;
}

std::string busy_failure(const HttpClient::Reply& r) {
  const std::string why = r.status != 0 ? "HTTP " + std::to_string(r.status) : r.failure;
  return "Scrivane 主应用正在运行，但同时进行的调用太多，这次调用没有被接下（" + why +
         "）。请稍后重试，或减少同时发出的调用。";
}

// A short piece of what the program's HTTP server said, on one line.
std::string reason_of(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size() && out.size() < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    out += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
  }
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();  // no cut character
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string status_failure(long status, const std::string& body) {
  const std::string code = "HTTP " + std::to_string(status);
  const std::string reason = reason_of(body);
  const std::string said = reason.empty() ? code : code + "：" + reason;
  switch (status) {
    case 400:
      return "Scrivane 主应用拒绝了这次调用：请求内容不是合法 JSON（" + said + "）。";
    case 403:
      return "Scrivane 主应用拒绝了这次调用：请求的 Host 或 Origin 不是本机地址（" + said +
             "）。mcp-rpc.json 的 url 应保持 Scrivane 写下的 http://127.0.0.1:端口/mcp-rpc，且不经代理。";
    case 404:
      return "Scrivane 主应用上没有这个地址（" + said + "）：mcp-rpc.json 的 url 应以 /mcp-rpc 结尾。";
    case 405:
      return "Scrivane 主应用不接受这种请求方式（" + said + "）：调用须以 POST 发往 /mcp-rpc。";
    case 408:
      return "这次调用的请求没有在时限内送达 Scrivane 主应用（" + said + "）。请重试。";
    case 413:
      return "这次调用的参数太大，Scrivane 主应用不接收超过 32 MiB 的请求（" + said +
             "）。请把内容分成几次较小的调用。";
    case 415:
      return "Scrivane 主应用拒绝了这次调用：请求的内容类型不是 JSON（" + said + "）。";
    case 422:
      return "Scrivane 主应用拒绝了这次调用：请求的内容不合要求（" + said + "）。";
    case 500:
      return "Scrivane 主应用处理这次调用时出错（" + said + "）。请稍后重试；仍失败请查看 Scrivane 的日志。";
    default:
      return "Scrivane 主应用以意外的状态回答了这次调用（" + said + "）。";
  }
}

enum class TokenSource { Environment, EndpointFile };

// What a caller refused as "无效 token" can do about it.
std::string auth_advice(TokenSource from) {
  if (from == TokenSource::Environment)
    return "：客户端配置里的 SCRIVANE_TOKEN 已被撤销、删除，或不是这台 Scrivane 的令牌。请在 Scrivane 的「MCP 接入」页对这个客户端点「重新接入」，再重启 AI 客户端。";
  return "：mcp-rpc.json 里的本机令牌与正在运行的 Scrivane 不符（Scrivane 重启后会换新的本机令牌并重写这个文件）。请重试；仍失败请确认 SCRIVANE_RPC_ENDPOINT 指向正在运行的 Scrivane 的 mcp-rpc.json，或在「MCP 接入」页点「重新接入」。";
}

}  // namespace

HttpClient::HttpClient() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
}

HttpClient::~HttpClient() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpClient::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HttpClient::give(void* handle) {
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
}

HttpClient::Reply HttpClient::post(const std::string& url, const std::string& token, const std::string& body) {
  Reply reply;
  if (auto refusal = loopback_refusal(url)) {
    reply.failure = *refusal;
    return reply;
  }
  if (!header_safe(token)) {
    reply.failure = "the token is not a valid header value";
    return reply;
  }
  CURL* h = static_cast<CURL*>(take());
  if (h == nullptr) {
    reply.failure = "the HTTP client could not be created";
    return reply;
  }
  curl_easy_reset(h);  // keeps the handle's open connections
  char error[CURL_ERROR_SIZE] = {};
  const std::string auth = "Authorization: Bearer " + token;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip on large bodies
  headers = curl_slist_append(headers, "Accept:");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    reply.failure = error[0] != '\0' ? error : curl_easy_strerror(rc);
    reply.sent = reply.status != 0;  // an answer began: its body is what failed
    // Taken, then closed before any answer: the program runs.
    reply.connected = rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR;
  } else {
    reply.sent = true;
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  give(h);
  return reply;
}

json ToolResult::to_json() const {
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

EndpointPath endpoint_path() {
  if (auto path = taken("SCRIVANE_RPC_ENDPOINT")) return {*path, {}};
  std::optional<std::string> base = base_folder("APPDATA");
  if (!base) base = base_folder("XDG_DATA_HOME");
  if (!base) {
    if (auto home = base_folder("HOME")) base = join(*home, ".local/share");
  }
  if (!base)
    return {std::nullopt,
            "未设置 SCRIVANE_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 Scrivane 的 mcp-rpc.json"};
  return {join(join(*base, "com.scrivane.app"), "mcp-rpc.json"), {}};
}

ToolResult result_from_reply(const json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto data = reply.find("data");
      return {indented(data != reply.end() ? *data : json(nullptr)), false};
    }
  }
  std::string kind = "error", error = "未知错误";
  if (reply.is_object()) {
    if (auto k = reply.find("kind"); k != reply.end() && k->is_string()) kind = k->get<std::string>();
    if (auto e = reply.find("error"); e != reply.end() && e->is_string()) error = e->get<std::string>();
  }
  return {"[" + kind + "] " + error, true};
}

ToolResult forward_tool_call(const BridgeServer& server, const std::string& tool, const json& args) {
  const EndpointPath where = endpoint_path();
  if (!where.path) return {where.failure, true};
  std::string text;
  switch (read_file(*where.path, text)) {
    case FileRead::Ok:
      if (valid_utf8(text)) break;
      [[fallthrough]];
    case FileRead::Unreadable:
      return {"读不到 Scrivane MCP 端点文件 " + *where.path + "（Scrivane 主应用没在运行？请先打开桌面端）", true};
    case FileRead::NotRegular:
      return {"Scrivane MCP 端点文件 " + *where.path +
                  " 不是普通文件；SCRIVANE_RPC_ENDPOINT 应指向 Scrivane 写下的 mcp-rpc.json",
              true};
    case FileRead::TooLarge:
      return {"Scrivane MCP 端点文件 " + *where.path +
                  " 超过 64 KiB，不是 Scrivane 写下的 mcp-rpc.json；请检查 SCRIVANE_RPC_ENDPOINT",
              true};
  }
  auto file = parse_json(text);
  if (!file) return {"mcp-rpc.json 内容不是合法 JSON", true};
  std::string url;
  if (auto u = file->is_object() ? file->find("url") : file->end(); file->is_object() && u != file->end() && u->is_string())
    url = u->get<std::string>();
  else
    return {"mcp-rpc.json 缺 url 字段", true};
  std::string token;
  TokenSource from = TokenSource::Environment;
  if (auto env = taken("SCRIVANE_TOKEN")) {
    token = *env;
  } else if (auto t = file->find("token"); t != file->end() && t->is_string()) {
    token = t->get<std::string>();
    from = TokenSource::EndpointFile;
  } else {
    return {"mcp-rpc.json 缺 token 字段，且未设置 SCRIVANE_TOKEN", true};
  }
  const json body = {{"args", args}, {"source", server.source}, {"tool", tool}};
  const std::string sent = compact(body);
  HttpClient::Reply reply;
  // A connection that the program took and closed unanswered, or an answer
  // that it is busy, comes from a running program at its connection cap: the
  // call was not run, and is tried again for a while.
  auto delay = std::chrono::milliseconds(20);
  for (auto until = std::chrono::steady_clock::now() + busy_budget;;) {
    reply = server.client->post(url, token, sent);
    if (!busy(reply) || std::chrono::steady_clock::now() + delay > until) break;
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::milliseconds(500));
  }
  if (busy(reply)) return {busy_failure(reply), true};
  if (!reply.sent) return {connect_failure(reply.failure), true};
  if (!reply.failure.empty() && reply.status == 200)
    return {"Scrivane 主应用返回的响应无法解析: " + reply.failure, true};
  auto parsed = parse_json(reply.body);
  // The envelope is read whatever the status; a refusal of the program's
  // HTTP server (plain text, or nothing) is told by its status.
  if (parsed && parsed->is_object() && parsed->contains("ok")) {
    ToolResult result = result_from_reply(*parsed);
    if (reply.status == 401 && result.is_error && result.text.starts_with("[auth] "))
      result.text += auth_advice(from);
    return result;
  }
  if (reply.status == 401) return {"[auth] 无效 token" + auth_advice(from), true};
  if (reply.status != 200) return {status_failure(reply.status, reply.body), true};
  if (!parsed) return {"Scrivane 主应用返回的响应无法解析: " + parsed.error(), true};
  return result_from_reply(*parsed);
}

}  // namespace scrivane_mcp
