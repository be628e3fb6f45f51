// What a failed file or system call means to the writer, in Chinese with the
// way out, for the error numbers that user actions meet; the system's own
// English text and number belong in the log.
#pragma once

#include <optional>
#include <string_view>

namespace scrivane {

// Nothing for numbers without a text of their own.
std::optional<std::string_view> os_error_text(int err);

}  // namespace scrivane
