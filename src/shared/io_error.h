// The error of a failed file or system call, written one way everywhere:
// "what: reason", where `what` names the file or the action and the reason is
// the system's text for the error number.
#pragma once

#include <string_view>
#include <system_error>

#include "shared/error.h"

namespace scrivane {

// Whether " (os error N)" follows the reason.
enum class OsErrorNumber : bool { Omit, Append };

AppError io_error(std::string_view what, const std::error_code& ec,
                  OsErrorNumber number = OsErrorNumber::Omit);
// `err` is an errno value.
AppError io_error(std::string_view what, int err, OsErrorNumber number = OsErrorNumber::Omit);
// The reason alone, with its number: for a failure inside a path the caller
// does not name.
AppError io_error(const std::error_code& ec);

}  // namespace scrivane
