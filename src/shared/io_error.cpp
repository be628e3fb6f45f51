#include "shared/io_error.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

namespace scrivane {
namespace {

AppError make(std::string_view what, const std::string& reason, int err, OsErrorNumber number) {
  if (number == OsErrorNumber::Append) return AppError::io(fmt::format("{}: {} (os error {})", what, reason, err), err);
  return AppError::io(fmt::format("{}: {}", what, reason), err);
}

}  // namespace

AppError io_error(std::string_view what, const std::error_code& ec, OsErrorNumber number) {
  return make(what, ec.message(), ec.value(), number);
}

AppError io_error(std::string_view what, int err, OsErrorNumber number) {
  return make(what, std::strerror(err), err, number);
}

AppError io_error(const std::error_code& ec) {
  return AppError::io(fmt::format("{} (os error {})", ec.message(), ec.value()), ec.value());
}

}  // namespace scrivane
