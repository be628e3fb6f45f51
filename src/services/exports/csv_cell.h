// The CSV cell of every table an export writes.
#pragma once

#include <string>
#include <string_view>

namespace scrivane::exports {

// One CSV field, always quoted. Carriage returns are removed and a leading
// = + - @ or tab gets a "'" so that spreadsheets do not run the cell as a
// formula.
std::string csv_quote_cell(std::string_view text);

}  // namespace scrivane::exports
