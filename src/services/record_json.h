// Reading records back from JSON (package import): a missing key is
// "missing field `key`", a value of the wrong type the argument reader's text.
#pragma once

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "shared/error.h"

namespace scrivane::services::detail {

class FieldReader {
 public:
  FieldReader(const nlohmann::json& v, const char* record) : v_(v) {
    if (!v.is_object()) error_ = args::invalid_type(v, std::string("struct ") + record);
  }

  // Required: the key must be there.
  template <class T>
  FieldReader& req(const char* key, T& out) {
    if (error_) return *this;
    auto it = v_.find(key);
    if (it == v_.end()) error_ = "missing field `" + std::string(key) + "`";
    else error_ = args::read(*it, out);
    return *this;
  }

  // Optional: missing and null read as absent.
  template <class T>
  FieldReader& opt(const char* key, std::optional<T>& out) {
    if (error_) return *this;
    auto it = v_.find(key);
    if (it == v_.end()) out.reset();
    else error_ = args::read(*it, out);
    return *this;
  }

  Result<void> finish() const {
    if (error_) return fail(AppError::json(*error_));
    return {};
  }

 private:
  const nlohmann::json& v_;
  args::ReadError error_;
};

}  // namespace scrivane::services::detail
