// Reading records back from JSON (package import): a missing key is
// "missing field `key`", a value of the wrong type the argument reader's text.
#pragma once

#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "shared/error.h"

namespace scrivane::works::detail {

class FieldReader {
 public:
  FieldReader(const nlohmann::json& v, const char* record) : v_(v) {
    if (!v.is_object()) error_ = json_read::invalid_type(v, std::string("struct ") + record);
  }

  // Required: the key must be there.
  template <class T>
  FieldReader& req(const char* key, T& out) {
    if (error_) return *this;
    auto it = v_.find(key);
    if (it == v_.end()) error_ = "missing field `" + std::string(key) + "`";
    else error_ = json_read::read(*it, out);
    return *this;
  }

  // Optional: missing and null read as absent.
  template <class T>
  FieldReader& opt(const char* key, std::optional<T>& out) {
    if (error_) return *this;
    auto it = v_.find(key);
    if (it == v_.end()) out.reset();
    else error_ = json_read::read(*it, out);
    return *this;
  }

  Result<void> finish() const {
    if (error_) return fail(AppError::json(*error_));
    return {};
  }

 private:
  const nlohmann::json& v_;
  json_read::ReadError error_;
};

}  // namespace scrivane::works::detail
