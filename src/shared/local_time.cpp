/*
 * Turns fixed-width time text into seconds and the current local time into text. Both parsers
 * check length and digits before num cuts out the fields, and to_seconds then checks the ranges;
 * text that fails either step gives nullopt. The formatters share local_now and format_time.
 */
#include "shared/local_time.h"

#include <algorithm>
#include <ctime>

namespace scrivane {
namespace {

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// m must be 1 to 12, as it indexes the table. Centuries are leap years only when divisible by 400:
// 2000 is, 1900 is not.
int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Seconds since the epoch of a local time read without time zone.
std::optional<std::int64_t> to_seconds(int y, int mo, int d, int h, int mi, int s) {
  // The month is tested before days_in_month uses it, so the order matters.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm applies no zone or daylight saving shift: 1970-01-02 00:00:00 gives 86400 on any
  // machine.
  return static_cast<std::int64_t>(timegm(&tm));
}

int num(std::string_view s, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

std::optional<std::int64_t> parse_compact_stamp(std::string_view s) {
  if (s.size() != 14 || !all_ascii_digits(s)) return std::nullopt;
  return to_seconds(num(s, 0, 4), num(s, 4, 2), num(s, 6, 2), num(s, 8, 2), num(s, 10, 2), num(s, 12, 2));
}

std::optional<std::int64_t> parse_local_time(std::string_view s) {
  // The length test guards the fixed indexes after it.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  return to_seconds(num(s, 0, 4), num(s, 5, 2), num(s, 8, 2), num(s, 11, 2), num(s, 14, 2), num(s, 17, 2));
}

namespace {
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

std::string format_time(const std::tm& tm, const char* format) {
  char buf[64];
  // strftime returns 0 when the text does not fit in buf, which gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}
}  // namespace

std::string format_local_now(const char* format) { return format_time(local_now(), format); }

ExportStamps export_stamps_now() {
  // The clock is read once; two readings could fall in different seconds.
  const std::tm tm = local_now();
  return {format_time(tm, "%Y%m%d-%H%M%S"), format_time(tm, "%Y-%m-%d %H:%M:%S")};
}

}  // namespace scrivane
