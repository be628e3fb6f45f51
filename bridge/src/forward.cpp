#include "forward.h"

#include <cstdlib>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <curl/curl.h>

namespace scrivane_mcp {

namespace {

const char* const not_running_hint = "。请确认 Scrivane 桌面端正在运行。";

std::string connect_failure(const std::string& description) {
  return "无法连接 Scrivane 主应用（" + description + "）" + not_running_hint;
}

// The whole file, or false when it cannot be opened or read (a folder included).
bool read_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return true;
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
  {
    if (!read_file(*where.path, text) || !valid_utf8(text))
      return {"读不到 Scrivane MCP 端点文件 " + *where.path + "（Scrivane 主应用没在运行？请先打开桌面端）", true};
  }
  auto file = parse_json(text);
  if (!file) return {"mcp-rpc.json 内容不是合法 JSON", true};
  std::string url;
  if (auto u = file->is_object() ? file->find("url") : file->end(); file->is_object() && u != file->end() && u->is_string())
    url = u->get<std::string>();
  else
    return {"mcp-rpc.json 缺 url 字段", true};
  std::string token;
  if (auto env = taken("SCRIVANE_TOKEN")) {
    token = *env;
  } else if (auto t = file->find("token"); t != file->end() && t->is_string()) {
    token = t->get<std::string>();
  } else {
    return {"mcp-rpc.json 缺 token 字段，且未设置 SCRIVANE_TOKEN", true};
  }
  const json body = {{"args", args}, {"source", server.source}, {"tool", tool}};
  HttpClient::Reply reply = server.client->post(url, token, compact(body));
  if (!reply.sent) return {connect_failure(reply.failure), true};
  if (!reply.failure.empty()) return {"Scrivane 主应用返回的响应无法解析: " + reply.failure, true};
  auto parsed = parse_json(reply.body);
  if (!parsed) return {"Scrivane 主应用返回的响应无法解析: " + parsed.error(), true};
  return result_from_reply(*parsed);
}

}  // namespace scrivane_mcp
