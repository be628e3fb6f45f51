/*
 * Builds one quoted CSV field in two passes, so the formula test sees the first character left
 * after carriage returns are gone.
 */
#include "services/exports/csv_cell.h"

namespace scrivane::exports {

std::string csv_quote_cell(std::string_view text) {
  std::string body;
  body.reserve(text.size() + 1);
  for (char c : text)
    if (c != '\r') body.push_back(c);
  std::string out;
  out.reserve(body.size() + 4);
  out.push_back('"');
  if (!body.empty() && (body[0] == '=' || body[0] == '+' || body[0] == '-' || body[0] == '@' || body[0] == '\t'))
    out.push_back('\'');
  for (char c : body) {
    // Inner quotes are doubled: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace scrivane::exports
