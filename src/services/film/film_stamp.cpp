/*
 * Reads the system clock once and formats that single instant as local time plus its milliseconds.
 */
#include "services/film/film_stamp.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace scrivane::film {

std::string local_stamp_millis(std::string_view separator) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  // The padding keeps the width fixed: 7 ms is written as 007.
  return fmt::format("{}{}{:03}", std::string_view(buf, n), separator, ms);
}

}  // namespace scrivane::film
