#include "tessel/protocol.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"

namespace tessel {

using detail::ascii_lower;
using detail::contains;
using detail::strip_trailing;
using detail::trim;

const char* protocol_code(ChatProtocol protocol) {
  return protocol == ChatProtocol::Anthropic ? "anthropic" : "openai_compatible";
}

const char* protocol_display_name(ChatProtocol protocol) {
  return protocol == ChatProtocol::Anthropic ? "Anthropic" : "OpenAiCompatible";
}

std::string official_anthropic_base_url() { return fmt::format("https://{}/v1", kAnthropicApiHost); }
std::string official_openai_base_url() { return fmt::format("https://{}/v1", kOpenAiApiHost); }

// ---- VerifyError ----

VerifyError VerifyError::auth_failed(std::string detail) {
  VerifyError e(Code::AuthFailed);
  e.text_ = std::move(detail);
  return e;
}

VerifyError VerifyError::not_found(std::string requested_url,
                                   std::optional<std::string> suggested_url) {
  VerifyError e(Code::NotFound);
  e.text_ = std::move(requested_url);
  e.suggested_url_ = std::move(suggested_url);
  return e;
}

VerifyError VerifyError::unreachable(bool proxy_hint) {
  VerifyError e(Code::Unreachable);
  e.proxy_hint_ = proxy_hint;
  return e;
}

VerifyError VerifyError::model_not_found(std::vector<std::string> available) {
  VerifyError e(Code::ModelNotFound);
  e.available_ = std::move(available);
  return e;
}

VerifyError VerifyError::protocol_mismatch(ChatProtocol expect) {
  VerifyError e(Code::ProtocolMismatch);
  e.expect_ = expect;
  return e;
}

VerifyError VerifyError::missing_extra_field(std::string key) {
  VerifyError e(Code::MissingExtraField);
  e.text_ = std::move(key);
  return e;
}

VerifyError VerifyError::malformed(std::string detail) {
  VerifyError e(Code::Malformed);
  e.text_ = std::move(detail);
  return e;
}

const char* VerifyError::code_name() const {
  switch (code_) {
    case Code::AuthFailed: return "auth_failed";
    case Code::NotFound: return "not_found";
    case Code::Unreachable: return "unreachable";
    case Code::ModelNotFound: return "model_not_found";
    case Code::ProtocolMismatch: return "protocol_mismatch";
    case Code::MissingExtraField: return "missing_extra_field";
    case Code::Malformed: return "malformed";
  }
  return "malformed";
}

std::string VerifyError::display() const {
  switch (code_) {
    case Code::AuthFailed: return fmt::format("密钥无效或已过期：{}", text_);
    case Code::NotFound: return fmt::format("端点不存在：{}", text_);
    case Code::Unreachable:
      return fmt::format("无法连接到端点{}", proxy_hint_ ? "（国内访问该站点可能需要代理）" : "");
    case Code::ModelNotFound:
      return fmt::format("端点不认识该模型，它提供了 {} 个可选模型", available_.size());
    case Code::ProtocolMismatch:
      return fmt::format("密钥要求 {} 协议，当前配置不匹配", protocol_display_name(expect_));
    case Code::MissingExtraField: return fmt::format("缺少该服务商要求的配置项：{}", text_);
    case Code::Malformed: return fmt::format("端点返回了无法解析的内容：{}", text_);
  }
  return {};
}

nlohmann::ordered_json VerifyError::to_json() const {
  nlohmann::ordered_json j;
  j["code"] = code_name();
  switch (code_) {
    case Code::AuthFailed:
    case Code::Malformed: j["detail"] = text_; break;
    case Code::NotFound:
      j["requested_url"] = text_;
      j["suggested_url"] = suggested_url_ ? nlohmann::ordered_json(*suggested_url_) : nullptr;
      break;
    case Code::Unreachable: j["proxy_hint"] = proxy_hint_; break;
    case Code::ModelNotFound: j["available"] = available_; break;
    case Code::ProtocolMismatch: j["expect"] = protocol_code(expect_); break;
    case Code::MissingExtraField: j["key"] = text_; break;
  }
  return j;
}

// ---- texts ----

std::string clip_error_text(std::string_view text, std::size_t max_chars) {
  bool more = false;
  std::size_t n = detail::prefix_bytes(text, max_chars, &more);
  if (!more) return std::string(text);
  std::string out(text.substr(0, n));
  out += "…";
  return out;
}

std::string describe_moderation_rejection(std::string_view error_text) {
  const std::string lower = ascii_lower(error_text);
  const std::string quoted = clip_error_text(error_text, 300);
  auto any_of = [&](std::initializer_list<std::string_view> needles) {
    for (auto n : needles)
      if (contains(lower, n)) return true;
    return false;
  };
  if (any_of({"privacyinformation", "sensitivecontent", "inputimagesensitive", "真人", "人脸"})) {
    return fmt::format(
        "首帧图被视频供应商判为「真人/敏感内容」而拒绝（多为写实脸误判）。建议：① 把作品画风换成「韩漫·写实身材+动漫脸」或「赛璐璐·保底」再重出该镜首帧；② 或改用审核更宽松的视频供应商（如 Vidu）重试。原始错误：{}",
        quoted);
  }
  if (any_of({"sensitive", "审核", "违规", "risk"})) {
    return fmt::format(
        "首帧或提示词被内容安全审核拦截。建议换构图规整、画风更风格化的首帧图，或改用其他视频供应商重试。原始错误：{}",
        quoted);
  }
  return quoted;
}

bool looks_like_html(std::string_view body) {
  // Leading white space and byte-order marks, in any mix.
  std::size_t i = 0;
  while (i < body.size()) {
    char32_t cp;
    std::size_t n = detail::decode_utf8(body, i, cp);
    if (!n || !(cp == 0xFEFF || detail::is_unicode_space(cp))) break;
    i += n;
  }
  std::string_view rest = body.substr(i);
  const std::string head = ascii_lower(rest.substr(0, detail::prefix_bytes(rest, 512)));
  std::string_view h = head;
  return h.starts_with("<!doctype html") || h.starts_with("<html") ||
         (h.starts_with('<') && contains(h, "<html"));
}

// ---- URL rules ----

bool has_version_segment(std::string_view url) {
  std::string_view t = strip_trailing(trim(url), '/');
  std::size_t slash = t.rfind('/');
  std::string_view last = slash == std::string_view::npos ? t : t.substr(slash + 1);
  if (last.size() < 2 || last[0] != 'v') return false;
  for (char c : last.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> versioned_base_url(std::string_view base) {
  std::string_view t = strip_trailing(trim(base), '/');
  if (t.empty() || has_version_segment(t)) return std::nullopt;
  std::string with_slash = std::string(t) + "/";
  if (contains(with_slash, "/v1beta/") || contains(with_slash, "/v1/")) return std::nullopt;
  return std::string(t) + "/v1";
}

std::string strip_known_chat_path(std::string_view url) {
  for (std::string_view suffix : {std::string_view("chat/completions"), std::string_view("messages")}) {
    if (!url.ends_with(suffix)) continue;
    std::string_view before = url.substr(0, url.size() - suffix.size());
    if (before.ends_with('/')) return std::string(strip_trailing(before, '/'));
  }
  return std::string(url);
}

std::string anthropic_base_url(std::string_view base) {
  std::string_view t = trim(base);
  const bool keep_as_is = t.ends_with('#');
  t = strip_trailing(strip_trailing(t, '#'), '/');
  std::string stripped = strip_known_chat_path(t);
  if (keep_as_is || stripped.empty() || has_version_segment(stripped)) return stripped;
  return stripped + "/v1";
}

std::string join_base_and_path(std::string_view base, std::string_view path) {
  std::string_view t = strip_trailing(strip_trailing(trim(base), '#'), '/');
  std::string url = strip_known_chat_path(t);
  url += '/';
  url += path;
  return url;
}

std::string join_endpoint_path(std::string_view base, std::string_view path) {
  std::string_view t = strip_trailing(strip_trailing(trim(base), '#'), '/');
  if (t.size() > path.size() && t.ends_with(path) && t[t.size() - path.size() - 1] == '/')
    return std::string(t);
  if (path == "messages") return join_base_and_path(anthropic_base_url(base), path);
  return join_base_and_path(base, path);
}

}  // namespace tessel
