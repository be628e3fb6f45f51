/*
 * Feeds csv_quote_cell a table of raw cells and checks that each comes back in double quotes, with
 * inner quotes doubled, CR dropped and an apostrophe put before text that opens with =, +, -, @ or
 * a tab.
 */
#include "services/exports/csv_cell.h"

#include <string>

#include <gtest/gtest.h>

namespace scrivane::exports {
namespace {

TEST(CsvQuoteCell, QuotesEveryCellAndDefusesFormulas) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "\"\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+1", "\"'+1\""},
      {"-x", "\"'-x\""},
      {"@cmd", "\"'@cmd\""},
      {"他说\"好\"", "\"他说\"\"好\"\"\""},
      {"a\r\nb", "\"a\nb\""},
      {"\r=1", "\"'=1\""},  // the guard looks at the text after removing CR
      {"\tcmd", "\"'\tcmd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_quote_cell(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace scrivane::exports
