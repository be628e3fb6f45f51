// The key check of a tagged union's variant under strict reading (see
// shared/json_read.h), for the members readers written by hand.
#pragma once

#include <initializer_list>
#include <string_view>

#include "shared/json_read.h"

namespace scrivane::json_read {

// Under strict reading, a key of the variant's object that is neither
// `kind` nor one of `members` is the error ("unknown field `x`, expected one
// of `kind`, `a`"); nothing when lenient.
ReadError only_keys(const Json& v, std::initializer_list<std::string_view> members);

}  // namespace scrivane::json_read
