// The short Chinese cause of a JSON or YAML reader's error, for messages a
// writer reads (an AI reply that could not be used): the readers' own texts
// are English and name parser states; the cause names the fault and where
// it stands ("第 1 行第 1 列不是合法 JSON", "不是 JSON 数组", "缺少字段 name").
#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// A text in none of the readers' forms that holds Chinese is a cause
// already and is kept.
std::string reader_error_cause(std::string_view reader_error);

}  // namespace scrivane
