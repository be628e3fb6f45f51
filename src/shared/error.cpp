/*
 * Builds the application's error values and turns them into their three outward forms: text for
 * users, a debug form for logs, and the code and message a failed command answers. The static
 * factories are the way to make an AppError, and each fills only the fields its kind uses.
 * to_command_error takes its message from display and its code from the kind, and
 * CommandError::to_json writes both out.
 */
#include "shared/error.h"

#include <cstring>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "shared/log.h"
#include "shared/os_error_text.h"
#include "shared/utf8.h"

namespace scrivane {

const char* provider_error_code(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::Network: return "PROVIDER_NETWORK";
    case ProviderErrorKind::Timeout: return "PROVIDER_TIMEOUT";
    case ProviderErrorKind::RateLimited: return "PROVIDER_RATE_LIMITED";
    case ProviderErrorKind::ServerError: return "PROVIDER_SERVER_ERROR";
    case ProviderErrorKind::ClientError: return "PROVIDER_CLIENT_ERROR";
    case ProviderErrorKind::Decode: return "PROVIDER_DECODE_ERROR";
  }
  // Reached only by a value outside the enum, which then counts as a network failure. The switch
  // has no default, so the compiler can warn when a new kind lacks a case.
  return "PROVIDER_NETWORK";
}

const char* provider_error_kind_name(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::Network: return "Network";
    case ProviderErrorKind::Timeout: return "Timeout";
    case ProviderErrorKind::RateLimited: return "RateLimited";
    case ProviderErrorKind::ServerError: return "ServerError";
    case ProviderErrorKind::ClientError: return "ClientError";
    case ProviderErrorKind::Decode: return "Decode";
  }
  return "Network";
}

namespace {

// The one mapping of a failed system call to what the writer reads: the
// system's English reason (and its " (os error N)") becomes what happened and
// what to do in Chinese, for the numbers user actions meet; the original
// words go to the log.
std::string said_for_the_writer(std::string description, int os_error) {
  // An error number of 0 means that none is known, so the text stays as it is. The same holds for
  // numbers without a translation and for descriptions that do not contain the system's wording.
  if (os_error <= 0) return description;
  const auto text = os_error_text(os_error);
  if (!text) return description;
  const std::string reason = std::strerror(os_error);
  // Searches from the end, because a path earlier in the description may contain the same words.
  const std::size_t at = description.rfind(reason);
  if (at == std::string::npos) return description;
  std::size_t end = at + reason.size();
  const std::string number = fmt::format(" (os error {})", os_error);
  // With "/a: No such file or directory (os error 2)" the reason starts at 4 and ends at 29, where
  // the number's text follows. Both are replaced, and "/a: " stays in front.
  const bool numbered = description.compare(end, number.size(), number) == 0;
  log::info("scrivane_lib::shared::error", "{}{}", description, numbered ? "" : number);
  if (numbered) end += number.size();
  return description.substr(0, at) + std::string(*text) + description.substr(end);
}

}  // namespace

AppError AppError::io(std::string description, int os_error) {
  AppError e(Kind::Io, said_for_the_writer(std::move(description), os_error));
  // The number is kept apart from the text, so callers can still tell causes apart after the
  // wording has been translated.
  e.cause_code_ = os_error;
  return e;
}
AppError AppError::database(std::string description, int sqlite_code) {
  AppError e(Kind::Database, std::move(description));
  e.cause_code_ = sqlite_code;
  return e;
}
AppError AppError::json(std::string description) { return {Kind::Json, std::move(description)}; }
AppError AppError::not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
AppError AppError::invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text)}; }
AppError AppError::provider_not_configured(std::string provider_kind, std::string msg) {
  AppError e(Kind::ProviderNotConfigured, std::move(msg));
  e.provider_kind_ = std::move(provider_kind);
  return e;
}
AppError AppError::voice_not_configured(std::string msg) {
  return {Kind::VoiceNotConfigured, std::move(msg)};
}
AppError AppError::provider(std::optional<std::uint16_t> status, ProviderErrorKind kind,
                            std::string detail) {
  AppError e(Kind::Provider, std::move(detail));
  e.status_ = status;
  e.provider_error_kind_ = kind;
  return e;
}
AppError AppError::cancelled() { return {Kind::Cancelled, ""}; }
AppError AppError::custom(std::string text) { return {Kind::Custom, std::move(text)}; }
AppError AppError::poisoned_lock() {
  // Being of kind Custom, it reaches the page with the code INTERNAL.
  return custom("poisoned lock: another task failed inside");
}

// The first five kinds get a Chinese prefix before their text. Cancelled ignores its text, which
// is empty, and the remaining kinds show theirs alone because it is already a full message.
std::string AppError::display() const {
  switch (kind_) {
    case Kind::Io: return "IO 错误: " + text_;
    case Kind::Database: return "数据库错误: " + text_;
    case Kind::Json: return "JSON 解析错误: " + text_;
    case Kind::NotFound: return "未找到: " + text_;
    case Kind::InvalidInput: return "参数无效: " + text_;
    case Kind::Cancelled: return "已取消";
    case Kind::ProviderNotConfigured:
    case Kind::VoiceNotConfigured:
    case Kind::Provider:
    case Kind::Custom: return text_;
  }
  return text_;
}

std::string AppError::message() const {
  // Only these two kinds lose their prefix; an Io error, for example, still reads "IO 错误: …" here.
  return kind_ == Kind::NotFound || kind_ == Kind::InvalidInput ? text_ : display();
}

std::string AppError::debug() const {
  // The escaped form needs UTF-8; an excerpt may end inside a character.
  const std::string text = utf8_lossy(text_);
  // The {:?} format quotes and escapes the text, so a line break inside it appears as \n and the
  // log entry stays on one line.
  switch (kind_) {
    case Kind::Io: return fmt::format("Io({:?})", text);
    case Kind::Database: return fmt::format("Database({:?})", text);
    case Kind::Json: return fmt::format("Json({:?})", text);
    case Kind::NotFound: return fmt::format("NotFound({:?})", text);
    case Kind::InvalidInput: return fmt::format("InvalidInput({:?})", text);
    case Kind::ProviderNotConfigured:
      return fmt::format("ProviderNotConfigured {{ kind: {:?}, msg: {:?} }}", provider_kind_, text);
    case Kind::VoiceNotConfigured: return fmt::format("VoiceNotConfigured {{ msg: {:?} }}", text);
    case Kind::Provider:
      return fmt::format("Provider {{ status: {}, kind: {}, detail: {:?} }}",
                         status_ ? fmt::format("Some({})", *status_) : std::string("None"),
                         provider_error_kind_name(provider_error_kind_), text);
    case Kind::Cancelled: return "Cancelled";
    case Kind::Custom: return fmt::format("Custom({:?})", text);
  }
  return text_;
}

// The message is always the display form, so a NotFound error keeps its prefix here even though
// message() would drop it.
CommandError to_command_error(AppError error) {
  CommandError out;
  out.message = error.display();
  switch (error.kind()) {
    case AppError::Kind::Io: out.code = "IO_ERROR"; break;
    case AppError::Kind::Database: out.code = "DATABASE_ERROR"; break;
    case AppError::Kind::Json: out.code = "JSON_ERROR"; break;
    case AppError::Kind::NotFound: out.code = "NOT_FOUND"; break;
    case AppError::Kind::InvalidInput: out.code = "INVALID_INPUT"; break;
    case AppError::Kind::ProviderNotConfigured:
      out.code = "PROVIDER_NOT_CONFIGURED";
      out.kind = error.provider_kind();
      break;
    case AppError::Kind::VoiceNotConfigured: out.code = "VOICE_NOT_CONFIGURED"; break;
    // One error kind fans out into six codes, depending on how the provider call failed; Timeout,
    // for example, answers PROVIDER_TIMEOUT.
    case AppError::Kind::Provider: out.code = provider_error_code(error.provider_error_kind()); break;
    case AppError::Kind::Cancelled: out.code = "CANCELLED"; break;
    case AppError::Kind::Custom: out.code = "INTERNAL"; break;
  }
  return out;
}

nlohmann::ordered_json CommandError::to_json() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  // The key is left out rather than written as null. ordered_json keeps the insertion order: code,
  // message, kind.
  if (kind) j["kind"] = *kind;
  return j;
}

}  // namespace scrivane
