// What every tessel client shares: the chat protocols, the verification error
// of endpoint checks, the user texts for provider failures and the rules that
// turn a base URL typed by a user into a request URL. All pure; none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

// The wire protocol of a chat provider. The numbers are stable.
enum class ChatProtocol : std::uint8_t {
  Anthropic = 0,
  OpenAiCompatible = 1,
};

// "anthropic" / "openai_compatible": the serialised form.
const char* protocol_code(ChatProtocol protocol);
// "Anthropic" / "OpenAiCompatible": the form shown inside messages.
const char* protocol_display_name(ChatProtocol protocol);

// Host names of the official vendor APIs that the library needs to know.
inline constexpr std::string_view kOpenAiApiHost = "api.openai.com";
inline constexpr std::string_view kAnthropicApiHost = "api.anthropic.com";
// "https://api.anthropic.com/v1" and "https://api.openai.com/v1".
std::string official_anthropic_base_url();
std::string official_openai_base_url();

// Why a provider endpoint failed verification or model listing.
class VerifyError {
 public:
  enum class Code : std::uint8_t {
    AuthFailed,
    NotFound,
    Unreachable,
    ModelNotFound,
    ProtocolMismatch,
    MissingExtraField,
    Malformed,
  };

  static VerifyError auth_failed(std::string detail);
  static VerifyError not_found(std::string requested_url, std::optional<std::string> suggested_url);
  static VerifyError unreachable(bool proxy_hint);
  static VerifyError model_not_found(std::vector<std::string> available);
  static VerifyError protocol_mismatch(ChatProtocol expect);
  static VerifyError missing_extra_field(std::string key);
  static VerifyError malformed(std::string detail);

  Code code() const { return code_; }
  // "auth_failed", "not_found", ...
  const char* code_name() const;
  // AuthFailed and Malformed.
  const std::string& detail() const { return text_; }
  // NotFound.
  const std::string& requested_url() const { return text_; }
  const std::optional<std::string>& suggested_url() const { return suggested_url_; }
  // Unreachable.
  bool proxy_hint() const { return proxy_hint_; }
  // ModelNotFound.
  const std::vector<std::string>& available() const { return available_; }
  // ProtocolMismatch.
  ChatProtocol expect() const { return expect_; }
  // MissingExtraField.
  const std::string& key() const { return text_; }

  // The Chinese text the user sees ("密钥无效或已过期：…").
  std::string display() const;
  // {"code": ..., then the variant's fields under their own names}.
  nlohmann::ordered_json to_json() const;

  bool operator==(const VerifyError&) const = default;

 private:
  explicit VerifyError(Code code) : code_(code) {}

  Code code_;
  std::string text_;
  std::optional<std::string> suggested_url_;
  bool proxy_hint_ = false;
  std::vector<std::string> available_;
  ChatProtocol expect_ = ChatProtocol::OpenAiCompatible;
};

// The text whole when it has at most `max_chars` Unicode scalar values, else
// its first `max_chars` of them followed by "…". Ill-formed UTF-8 counts one
// character per byte and is kept as it was.
std::string clip_error_text(std::string_view text, std::size_t max_chars);

// The user message for a video provider's rejection of a first frame or a
// prompt; other failure texts pass through cut to 300 characters.
std::string describe_moderation_rejection(std::string_view error_text);

// Whether a reply body is a web page rather than an API reply.
bool looks_like_html(std::string_view body);

// URL rules, all on texts.
bool has_version_segment(std::string_view url);
// The base with "/v1" appended, or nullopt when the base should stay as it
// is (blank, already versioned, or containing /v1/ or /v1beta/).
std::optional<std::string> versioned_base_url(std::string_view base);
std::string strip_known_chat_path(std::string_view url);
// A trailing "#" means: take the address unchanged and add no version.
std::string anthropic_base_url(std::string_view base);
std::string join_base_and_path(std::string_view base, std::string_view path);
// What the chat transport requests: path "chat/completions" or "messages".
std::string join_endpoint_path(std::string_view base, std::string_view path);

}  // namespace tessel
