// What the media clients share on the wire: standard Base64, strict readers
// of reply members, and the steps of one request and its reply. Internal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessel/client.h"
#include "tessel/media/error.h"

namespace tessel::detail {

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// Standard alphabet; padding may be missing, nothing else is accepted.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// A reply member of the wrong JSON type.
struct BadMember {
  std::string message;
};

// Readers of optional reply members: a missing member and JSON null are
// absent; any other type than the expected one throws BadMember.
std::optional<std::string> opt_text(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> opt_int(const nlohmann::json& object, const char* key);
// The member when it is an object or an array (as the name says), else none.
const nlohmann::json* opt_object(const nlohmann::json& object, const char* key);
const nlohmann::json* opt_array(const nlohmann::json& object, const char* key);
// Every element must be an object.
const nlohmann::json& object_item(const nlohmann::json& array, std::size_t index);

// Parses a reply body into a record with `read` (given the top-level
// object); the error is the parser's or the reader's message.
template <class Read>
auto read_reply(std::string_view body, Read read)
    -> std::expected<decltype(read(std::declval<const nlohmann::json&>())), std::string> {
  try {
    nlohmann::json value = nlohmann::json::parse(body);
    if (!value.is_object())
      return std::unexpected(std::string("响应不是 JSON 对象，而是 ") + value.type_name());
    return read(value);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const BadMember& e) {
    return std::unexpected(e.message);
  }
}

// The body of a failed reply as text for a message: ill-formed UTF-8
// replaced, an unreadable body taken as empty.
std::string failure_body(HttpResponse& response);
// The same with the credentials of the request that got it masked.
std::string failure_body(HttpResponse& response, const HttpRequest& sent);

// The whole body, or the transport failure's text.
std::expected<std::string, std::string> whole_body(HttpResponse& response);

// The client of a slot, or the slot's failure as a MediaError.
MediaResult<HttpClient> client_of(const HttpClientSlot& slot);

// Trailing "/" removed.
std::string trim_slashes(std::string_view url);

}  // namespace tessel::detail
