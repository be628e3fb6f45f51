#include "shared/yaml.h"

#include <charconv>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "shared/json_depth.h"

namespace scrivane {
namespace {

using nlohmann::json;

struct DuplicateKey {
  std::string key;
  int line;
};

// An alias is the node it names, so a few lines that alias aliases stand for
// billions of values. What the document unfolds to is bounded by its own
// size: without aliases it cannot be larger, with them at most about twice.
struct TooLarge {};
// Readers of the JSON form walk it recursively, as they do JSON from outside.
struct TooDeep {};

class Budget {
 public:
  explicit Budget(std::size_t text_size) : left_(2 * text_size + 1024) {}
  void take(std::size_t units) {
    if (units > left_) throw TooLarge{};
    left_ -= units;
  }

 private:
  std::size_t left_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The core schema's number forms, read by hand in one pass: the library's
// regular expressions recurse once per character and overflow the stack on
// a long scalar.
std::size_t skip_digits(const std::string& s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

std::size_t skip_sign(const std::string& s, std::size_t i) {
  return i < s.size() && (s[i] == '-' || s[i] == '+') ? i + 1 : i;
}

// [-+]?[0-9]+
bool is_int(const std::string& s) {
  const std::size_t start = skip_sign(s, 0);
  const std::size_t end = skip_digits(s, start);
  return end > start && end == s.size();
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float(const std::string& s) {
  std::size_t i = skip_sign(s, 0);
  if (i < s.size() && s[i] == '.') {
    const std::size_t end = skip_digits(s, i + 1);
    if (end == i + 1) return false;
    i = end;
  } else {
    const std::size_t end = skip_digits(s, i);
    if (end == i) return false;
    i = end;
    if (i < s.size() && s[i] == '.') i = skip_digits(s, i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const std::size_t start = skip_sign(s, i + 1);
    const std::size_t end = skip_digits(s, start);
    if (end == start) return false;
    i = end;
  }
  return i == s.size();
}

json plain_scalar(const std::string& s) {
  static const std::set<std::string> kNull = {"", "~", "null", "Null", "NULL"};
  static const std::set<std::string> kTrue = {"true", "True", "TRUE"};
  static const std::set<std::string> kFalse = {"false", "False", "FALSE"};
  if (kNull.count(s)) return nullptr;
  if (kTrue.count(s)) return true;
  if (kFalse.count(s)) return false;
  if (is_int(s)) {
    std::int64_t v = 0;
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return v;
  }
  if (is_float(s)) {
    try {
      return std::stod(s);
    } catch (...) {
    }
  }
  return s;
}

json to_json(const YAML::Node& node, Budget& budget, std::size_t depth = 0) {
  budget.take(1 + (node.IsScalar() ? node.Scalar().size() : 0));
  if ((node.IsSequence() || node.IsMap()) && ++depth > kMaxJsonDepth) throw TooDeep{};
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return nullptr;
    case YAML::NodeType::Scalar:
      // "!" marks a quoted scalar, which is always text.
      if (node.Tag() == "!") return node.Scalar();
      return plain_scalar(node.Scalar());
    case YAML::NodeType::Sequence: {
      json out = json::array();
      for (const auto& item : node) out.push_back(to_json(item, budget, depth));
      return out;
    }
    case YAML::NodeType::Map: {
      json out = json::object();
      for (const auto& kv : node) {
        std::string key = kv.first.IsScalar() ? kv.first.Scalar() : YAML::Dump(kv.first);
        if (out.contains(key)) throw DuplicateKey{key, kv.first.Mark().line + 1};
        budget.take(key.size());
        out[key] = to_json(kv.second, budget, depth);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<json, std::string> yaml_to_json(std::string_view text) {
  try {
    YAML::Node doc = YAML::Load(std::string(text));
    Budget budget(text.size());
    return to_json(doc, budget);
  } catch (const TooLarge&) {
    return std::unexpected(std::string("YAML 别名展开超出限制"));
  } catch (const TooDeep&) {
    return std::unexpected(std::string("YAML 嵌套层数超过 128 层"));
  } catch (const DuplicateKey& d) {
    return std::unexpected(fmt::format("duplicate key `{}` at line {}", d.key, d.line));
  } catch (const YAML::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace scrivane
