// The Chinese causes of the readers' errors, from the errors the readers
// really give where they can be made here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/reader_error.h"
#include "shared/yaml.h"

namespace scrivane {
namespace {

// Gives the parser's own message. Should the text parse after all, the empty string maps to the
// general cause and the case fails on comparison.
std::string json_error(const std::string& text) {
  try {
    const auto parsed = nlohmann::json::parse(text);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "";
}

// A text that reads gives an empty string here too.
std::string yaml_error(const std::string& text) {
  auto r = yaml_to_json(text);
  return r ? "" : r.error();
}

TEST(ReaderErrorCause, NamesTheFaultAndWhereItStands) {
  // Positions count from 1. In "[1,\n 2,,]" the second line is space, 2, comma, comma, so the
  // fault is at column 4; the cut-off "[{"a": 1" has 8 characters and ends at column 9. Messages
  // written out by hand cover other wordings, with and without a position. A text that is already
  // a cause passes through, and an unknown or empty one gets the general cause.
  const std::pair<std::string, std::string> cases[] = {
      {json_error("好的，以下是结果"), "第 1 行第 1 列不是合法 JSON"},
      {json_error("[1,\n 2,,]"), "第 2 行第 4 列不是合法 JSON"},
      {json_error("[{\"a\": 1"), "JSON 在第 1 行第 9 列意外结束（回复可能被截断）"},
      {"parse error at line 1, column 2: syntax error while parsing object key", "第 1 行第 2 列不是合法 JSON"},
      {"invalid type: expected a sequence at line 1 column 1", "不是 JSON 数组"},
      {"invalid type: map, expected a sequence", "不是 JSON 数组"},
      {"invalid type: string \"林夜\", expected struct CharacterSeed at line 2 column 18", "第 2 行第 18 列应为 JSON 对象"},
      {"invalid type: integer `1`, expected a string at line 1 column 12", "第 1 行第 12 列应为 JSON 文本"},
      {"missing field `name` at line 1 column 2", "缺少字段 name（第 1 行第 2 列）"},
      {"duplicate field `name`", "字段 name 重复出现"},
      {"unknown variant `boss`, expected one of `lead`, `side`", "取值 boss 不在可选范围内"},
      {"invalid length 3, expected struct TimelineSeed with 2 elements at line 1 column 16",
       "元素个数不对（第 1 行第 16 列）"},
      {yaml_error("a: [1, 2\nb: 3"), "第 2 行第 2 列不是合法 YAML"},
      {"回复不是 JSON 数组", "回复不是 JSON 数组"},  // already a cause
      {"JSON 嵌套层数超过 128 层", "JSON 嵌套层数超过 128 层"},
      {"something odd", "格式不对，程序无法读取"},
      {"", "格式不对，程序无法读取"},
  };
  for (const auto& [error, cause] : cases) EXPECT_EQ(reader_error_cause(error), cause) << error;
}

}  // namespace
}  // namespace scrivane
