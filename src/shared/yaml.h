// YAML documents read into their JSON form, for the records that come from
// users' meta files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace scrivane {

// Plain scalars follow the YAML core schema (null, booleans, integers,
// floats, else text); quoted scalars stay text. A mapping that names a key
// twice is refused: later readers must not silently pick one of the two.
// An empty document is null. The error is the reader's own description.
std::expected<nlohmann::json, std::string> yaml_to_json(std::string_view text);

}  // namespace scrivane
