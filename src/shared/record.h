// Plain records that are read from and written to JSON. Each record lists its
// fields once, in order, through `visit`, which the JSON record reader
// (shared/json_read.h) walks for the object and the positional array forms:
//   v.req(key, field)  required: a missing key is an error
//   v.opt(key, field)  optional: missing or null reads as absent
//   v.def(key, field)  defaulted: missing keeps the initial value, null is an error
// Headers of records include only this file; the reader and the full JSON
// header stay in the sources that read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace scrivane {

using Count = std::uint32_t;  // unsigned 32-bit count
using Index = std::uint64_t;  // unsigned index

// Any JSON value, kept as it came (compact JSON text).
struct JsonValue {
  std::string text;
  bool operator==(const JsonValue&) const = default;
};

namespace json_read {
// nullopt when the value was read, else the reader's message.
using ReadError = std::optional<std::string>;
}  // namespace json_read

#define SCRIVANE_RECORD(Name) static constexpr const char* kRecordName = #Name

}  // namespace scrivane
