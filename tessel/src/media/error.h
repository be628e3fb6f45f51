// The error of the library's media clients (images, speech, video). Callers
// map InvalidInput to their invalid-input error and Message to a plain
// message error, keeping the text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tessel {

class MediaError {
 public:
  enum class Kind : std::uint8_t { InvalidInput, Message };

  static MediaError invalid_input(std::string text) { return MediaError(Kind::InvalidInput, std::move(text)); }
  static MediaError message(std::string text) { return MediaError(Kind::Message, std::move(text)); }

  Kind kind() const { return kind_; }
  bool is_invalid_input() const { return kind_ == Kind::InvalidInput; }
  const std::string& text() const { return text_; }

  bool operator==(const MediaError&) const = default;

 private:
  MediaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using MediaResult = std::expected<T, MediaError>;

// The error with the key masked in its text (mask_key of tessel/secret.h).
MediaError without_secret(MediaError error, std::string_view secret);

}  // namespace tessel
