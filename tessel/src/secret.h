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
// match ordinary words). An empty secret masks nothing.
std::string mask_secret(std::string_view text, std::string_view secret);

// The text with every credential that `sent` carried in its headers masked
// (the bearer token, or the whole value of a key header). Values shorter
// than 8 characters are no real keys and are left alone.
std::string mask_request_secrets(std::string_view text, const HttpRequest& sent);

}  // namespace tessel
