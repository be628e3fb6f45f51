// JSON both ways for stored records (see the verbs in shared/record.h): the
// writer puts the members in field order; the reader takes objects only, with
// the JSON record reader's texts ("missing field `title`", "invalid type:
// ..."). Included only by the sources that convert records.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/error.h"
#include "shared/json_read.h"
#include "shared/record.h"

namespace scrivane::record_json {

template <class T>
concept StoredRecord = requires { T::kStoredName; };

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

class Writer {
 public:
  template <class F> void field(const char* key, const F& m, const char* = nullptr) { put(key, m); }
  template <class F> void json_list(const char* key, const F& m) { put(key, m); }
  template <class F> void computed(const char* key, const F& m, const char*) { put(key, m); }
  template <class F> void omit_absent(const char* key, const std::optional<F>& m) {
    if (m) j_[key] = *m;
  }
  template <class F> void or_default(const char* key, const F& m) { put(key, m); }

  nlohmann::ordered_json take() { return std::move(j_); }

 private:
  template <class F> void put(const char* key, const F& m) {
    if constexpr (IsOptional<F>::value) {
      if (m) j_[key] = *m;
      else j_[key] = nullptr;
    } else {
      j_[key] = m;
    }
  }

  nlohmann::ordered_json j_ = nlohmann::ordered_json::object();
};

class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& v, const char* record) : v_(v) {
    if (!v.is_object()) error = json_read::invalid_type(v, std::string("struct ") + record);
  }

  template <class F> void field(const char* key, F& m, const char* = nullptr) { get(key, m); }
  template <class F> void json_list(const char* key, F& m) { get(key, m); }
  template <class F> void computed(const char* key, F& m, const char*) { get(key, m); }
  template <class F> void omit_absent(const char* key, F& m) { get(key, m); }
  template <class F> void or_default(const char* key, F& m) {
    if (error) return;
    auto it = v_.find(key);
    using json_read::read;
    if (it != v_.end() && !it->is_null()) error = read(*it, m);
  }

  json_read::ReadError error;

 private:
  // An optional member may be missing; any other is required. Readers of
  // a subsystem's enums are found by argument-dependent lookup.
  template <class F> void get(const char* key, F& m) {
    if (error) return;
    using json_read::read;
    auto it = v_.find(key);
    if (it != v_.end()) error = read(*it, m);
    else if constexpr (!IsOptional<F>::value) error = "missing field `" + std::string(key) + "`";
  }

  const nlohmann::json& v_;
};

}  // namespace detail

template <StoredRecord T>
nlohmann::ordered_json write(const T& record) {
  detail::Writer writer;
  // The writer only reads the members that `visit` hands it.
  const_cast<T&>(record).visit(writer);
  return writer.take();
}

template <StoredRecord T>
Result<T> read(const nlohmann::json& value) {
  T out;
  detail::ObjectReader reader(value, T::kStoredName);
  out.visit(reader);
  if (reader.error) return fail(AppError::json(std::move(*reader.error)));
  return out;
}

}  // namespace scrivane::record_json
