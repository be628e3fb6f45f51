// Plain records that are read from and written to JSON. Each record lists its
// fields once, in order, through `visit`, which the JSON record reader
// (shared/json_read.h) walks for the object and the positional array forms:
//   v.req(key, field)  required: a missing key is an error
//   v.opt(key, field)  optional: missing or null reads as absent
//   v.def(key, field)  defaulted: missing keeps the initial value, null is an error
// Headers of records include only this file; the reader and the full JSON
// header stay in the sources that read.
//
// Stored records (rows of a table, written to JSON in their field order) name
// themselves with SCRIVANE_STORED_RECORD and list their fields once through
// the same `visit`, with these verbs. The key is the JSON member and, unless
// said otherwise, the column:
//   v.field(key, m)           a plain column; in JSON required, except that an
//                             optional member may be missing or null (absent)
//                             and is written as null when absent
//   v.field(key, m, column)   the same, stored in a column of another name
//   v.json_list(key, m)       a list stored as JSON text; text that is no such
//                             list reads as the empty list
//   v.computed(key, m, sql)   selected through the expression `sql`, never
//                             written to the table; in JSON like field
//   v.omit_absent(key, m)     like field, but left out of JSON when absent
//   v.or_default(key, m)      like field, but a missing or null JSON member
//                             reads as the initial value (keys older files lack)
//   v.omit_if(key, m, value)  a column left out of JSON when it equals
//                             `value`; a missing member reads as the initial
//                             value (which should be `value`), null is an error
//   v.omit_empty(key, m)      a list left out of JSON when empty; a missing
//                             member reads as the empty list
//   v.fixed(key, text)        a constant text every answer carries; never
//                             read, no column
//   v.raw_json(key, m)        a text member holding JSON, written as the value
//                             it holds (nothing for text that is no JSON)
// Members may be nested records (or lists and optionals of them), values
// with a `to_json` of their own, and enums, which are written by the
// `json_name` found beside the enum.
//
// Answers (records only ever written to JSON, for the page and the tools)
// name themselves with SCRIVANE_ANSWER_RECORD and list their members through
// the same verbs; the name is the one the page's generated type takes, which
// may differ from the struct's where two subsystems use one struct name.
// An argument record (SCRIVANE_RECORD) that an answer carries names itself
// with both macros and is written the same way, every member present but an
// absent optional one.
// The walkers: shared/record_json.h (both JSON directions) and
// database/record_row.h (the column list and the row reader).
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

// Marks the constant declared next as one of the page's vocabulary: the
// page's generated api/vocabulary.ts exports it under `Name` (a list of
// texts or of flat records of texts, or one text), so that the page offers
// what the back end accepts. Expands to nothing.
#define SCRIVANE_PUBLISHED(Name)

// A stored record and the table it is read from.
#define SCRIVANE_STORED_RECORD(Name, table)             \
  static constexpr const char* kStoredName = #Name;     \
  static constexpr const char* kTable = table

// A record only written to JSON, under the page's name for it.
#define SCRIVANE_ANSWER_RECORD(Name) static constexpr const char* kStoredName = #Name

namespace detail {
// A walk that takes every column verb alike: each hands its key and member
// to the walk's own `put`.
template <class Self>
struct EachColumnPut {
  template <class F> void field(const char* key, const F& m, const char* = nullptr) { self().put(key, m); }
  template <class F> void json_list(const char* key, const F& m) { self().put(key, m); }
  template <class F> void computed(const char* key, const F& m, const char*) { self().put(key, m); }
  template <class F> void omit_absent(const char* key, const F& m) { self().put(key, m); }
  template <class F> void or_default(const char* key, const F& m) { self().put(key, m); }
  template <class F, class O> void omit_if(const char* key, const F& m, const O&) { self().put(key, m); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};
}  // namespace detail

}  // namespace scrivane
