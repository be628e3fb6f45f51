// A JSON array text read strictly (a key given twice in one object is
// refused) as records, the first element that fails failing the whole array
// with its position. The project package's record arrays are read with it.
#pragma once

#include <string_view>
#include <vector>

#include "services/ai/strict_json.h"
#include "shared/error.h"
#include "shared/json_read.h"
#include "shared/record_json.h"

namespace scrivane::ai {

template <class T>
Result<std::vector<T>> read_record_array(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return fail(AppError::json(std::move(parsed).error()));
  if (!parsed->value.is_array())
    return fail(AppError::json(with_position(json_read::invalid_type(parsed->value, "a sequence"), &parsed->pos)));
  std::vector<T> out;
  out.reserve(parsed->value.size());
  for (std::size_t i = 0; i < parsed->value.size(); ++i) {
    auto record = record_json::read<T>(parsed->value[i]);
    if (!record) return fail(AppError::json(with_position(record.error().text(), &parsed->pos.items[i])));
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace scrivane::ai
