// Keys out of error texts. Services echo a rejected key in their error
// bodies, sometimes in another letter case, and those bodies are quoted in
// messages that reach logs and the page. Mask before any cut: a cut through
// the key would leave its prefix unmatched.
#pragma once

#include <string>
#include <string_view>

#include "tessel/client.h"

namespace tessel {

// The text with every occurrence of `secret` replaced by "***"; from 8
// characters on also in other ASCII letter case (a shorter text would also
// match ordinary words). A key spelt with JSON escapes ("\u0073k-…") counts
// as an occurrence, so a raw body is masked before a reader decodes it; the
// decoded text is to be masked again. An empty secret masks nothing. Every
// failure text of an AI service goes through here before it is stored,
// shown or logged.
std::string mask_secret(std::string_view text, std::string_view secret);

// mask_secret for a key a client holds: like the request's credentials
// below, a value shorter than 8 characters is no real key and is left alone
// (it would mask letters of the client's own texts).
std::string mask_key(std::string_view text, std::string_view key);

// The text with every credential that `sent` carried in its headers masked
// (the bearer token, or the whole value of a key header). Values shorter
// than 8 characters are no real keys and are left alone.
std::string mask_request_secrets(std::string_view text, const HttpRequest& sent);

}  // namespace tessel
