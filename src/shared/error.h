// The error value of every service operation and the error a command answers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace scrivane {

// Class of a failed AI-service call; the numbers are stable (0..5).
enum class ProviderErrorKind : std::uint8_t {
  Network = 0,
  Timeout = 1,
  RateLimited = 2,
  ServerError = 3,
  ClientError = 4,
  Decode = 5,
};

const char* provider_error_code(ProviderErrorKind kind);
const char* provider_error_kind_name(ProviderErrorKind kind);

class AppError {
 public:
  // Variant numbers 0..9, in this order.
  enum class Kind : std::uint8_t {
    Io,
    Database,
    Json,
    NotFound,
    InvalidInput,
    ProviderNotConfigured,
    VoiceNotConfigured,
    Provider,
    Cancelled,
    Custom,
  };

  // Io, Database and Json carry the underlying layer's own description.
  static AppError io(std::string description, int os_error = 0);
  static AppError database(std::string description, int sqlite_code = 0);
  static AppError json(std::string description);
  static AppError not_found(std::string text);
  static AppError invalid_input(std::string text);
  static AppError provider_not_configured(std::string provider_kind, std::string msg);
  static AppError voice_not_configured(std::string msg);
  static AppError provider(std::optional<std::uint16_t> status, ProviderErrorKind kind,
                           std::string detail);
  static AppError cancelled();
  static AppError custom(std::string text);
  // The lock of a database or registry whose earlier holder failed inside.
  static AppError poisoned_lock();

  Kind kind() const { return kind_; }
  // The variant's own text: the cause's description, the message or the detail.
  const std::string& text() const { return text_; }
  // ProviderNotConfigured: the missing provider kind (chat, image, video, tts).
  const std::string& provider_kind() const { return provider_kind_; }
  std::optional<std::uint16_t> status() const { return status_; }
  ProviderErrorKind provider_error_kind() const { return provider_error_kind_; }
  // errno for Io, the extended result code for Database, else 0.
  int cause_code() const { return cause_code_; }

  // The text users see ("未找到: …", "已取消", a provider message alone …).
  std::string display() const;
  // The same without the "未找到: " and "参数无效: " prefixes, as the entries of
  // a batch's result carry it.
  std::string message() const;
  // Variant and field names, for log lines.
  std::string debug() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string provider_kind_;
  std::optional<std::uint16_t> status_;
  ProviderErrorKind provider_error_kind_ = ProviderErrorKind::Network;
  int cause_code_ = 0;
};

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// What a failed command answers to the page: {"code", "message"[, "kind"]}.
struct CommandError {
  std::string code;
  std::string message;
  std::optional<std::string> kind;  // only with PROVIDER_NOT_CONFIGURED

  nlohmann::ordered_json to_json() const;
  bool operator==(const CommandError&) const = default;
};

CommandError to_command_error(AppError error);

template <class T>
using CommandResult = std::expected<T, CommandError>;

// Turns a failed service result into the command's failed result.
template <class T>
CommandResult<T> to_command_result(Result<T> r) {
  if (r) return std::move(r).value();
  return std::unexpected(to_command_error(std::move(r).error()));
}
inline CommandResult<void> to_command_result(Result<void> r) {
  if (r) return {};
  return std::unexpected(to_command_error(std::move(r).error()));
}

}  // namespace scrivane

// Unwraps a Result or returns its error from the enclosing function, which
// must itself return a Result (or anything an unexpected<AppError> converts to).
#define TRY(expr)                                                  \
  ({                                                               \
    auto _try_result = (expr);                                     \
    if (!_try_result) return ::scrivane::fail(std::move(_try_result).error()); \
    std::move(_try_result).value();                                \
  })
