#include "services/mcp_host/codex_config.h"

#include <cctype>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "services/mcp_host/client_integration.h"
#include "services/mcp_host/config_file.h"

namespace scrivane::mcp_host {

namespace {

Result<toml::table> parse_codex(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(AppError::custom(fmt::format("解析 Codex config.toml 失败：{}", e.description())));
  }
}

Result<void> check_codex_shape(const toml::table& doc) {
  const toml::node* servers = doc.get("mcp_servers");
  if (!servers) return {};
  const auto* table = servers->as_table();
  if (!table || table->is_inline())
    return fail(AppError::custom(
        "Codex config.toml 的 mcp_servers 不是普通的表（内联表或其它值），为免丢失其中的其它 MCP server 未作改动"));
  return {};
}

struct Line {
  std::size_t begin, end;  // end past the line break
};

// The lines of `text` that start outside a multi-line string.
std::vector<std::pair<Line, bool>> toml_lines(std::string_view text) {
  std::vector<std::pair<Line, bool>> out;
  char in_multi = 0;  // '"' or '\'' while inside a multi-line string
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const bool starts_outside = in_multi == 0;
    for (std::size_t i = pos; i < end; ++i) {
      const char c = text[i];
      if (in_multi) {
        if (in_multi == '"' && c == '\\') {
          ++i;
        } else if (c == in_multi && text.substr(i, 3) == std::string(3, in_multi)) {
          i += 2;
          while (i + 1 < end && text[i + 1] == in_multi) ++i;  // up to two quotes end the content
          in_multi = 0;
        }
        continue;
      }
      if (c == '#') break;
      if (c == '"' || c == '\'') {
        if (text.substr(i, 3) == std::string(3, c)) {
          in_multi = c;
          i += 2;
          continue;
        }
        for (++i; i < end && text[i] != c && text[i] != '\n'; ++i)
          if (c == '"' && text[i] == '\\') ++i;
      }
    }
    out.push_back({{pos, end}, starts_outside});
    pos = end;
  }
  return out;
}

struct Header {
  std::vector<std::string> path;
  bool valid = false;
};

// The key path of a table header line ("[a.b]", "[[a.b]]"); invalid for any
// other line.
Header parse_header(std::string_view line) {
  Header h;
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_ws();
  if (i >= line.size() || line[i] != '[') return h;
  ++i;
  const bool array = i < line.size() && line[i] == '[';
  if (array) ++i;
  for (;;) {
    skip_ws();
    if (i >= line.size()) return h;
    std::string key;
    if (line[i] == '"' || line[i] == '\'') {
      const char q = line[i++];
      while (i < line.size() && line[i] != q) {
        if (q == '"' && line[i] == '\\') return h;  // escaped keys are never the entry's
        key.push_back(line[i++]);
      }
      if (i >= line.size()) return h;
      ++i;
    } else {
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '-'))
        key.push_back(line[i++]);
      if (key.empty()) return h;
    }
    h.path.push_back(std::move(key));
    skip_ws();
    if (i < line.size() && line[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i >= line.size() || line[i] != ']') return h;
  ++i;
  if (array) {
    if (i >= line.size() || line[i] != ']') return h;
    ++i;
  }
  h.valid = true;
  return h;
}

bool comment_or_blank(std::string_view line, bool* is_comment) {
  std::size_t i = line.find_first_not_of(" \t\r\n");
  *is_comment = i != std::string_view::npos && line[i] == '#';
  return i == std::string_view::npos || line[i] == '#';
}

std::string toml_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// The byte ranges of the entry's own tables: a header line up to the next
// header line, without the comments and blank lines that lead into the next.
std::vector<std::pair<std::size_t, std::size_t>> entry_cuts(std::string_view text,
                                                            const std::vector<std::pair<Line, bool>>& lines) {
  auto line_text = [&](std::size_t n) {
    return text.substr(lines[n].first.begin, lines[n].first.end - lines[n].first.begin);
  };
  struct Section {
    std::size_t line;
    bool ours;
  };
  std::vector<Section> sections;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!lines[n].second) continue;
    const auto h = parse_header(line_text(n));
    if (!h.valid) continue;
    const bool ours = h.path.size() >= 2 && h.path[0] == "mcp_servers" && h.path[1] == kEntryName;
    sections.push_back({n, ours});
  }
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (!sections[s].ours) continue;
    const std::size_t first = sections[s].line;
    const std::size_t next = s + 1 < sections.size() ? sections[s + 1].line : lines.size();
    std::size_t last = first;  // the last line with content
    for (std::size_t n = first; n < next; ++n) {
      bool is_comment = false;
      if (!lines[n].second || !comment_or_blank(line_text(n), &is_comment)) last = n;
    }
    // The blank lines after it go too; a comment there leads into what follows.
    std::size_t end_line = next;
    for (std::size_t n = last + 1; n < next; ++n) {
      bool is_comment = false;
      comment_or_blank(line_text(n), &is_comment);
      if (is_comment) {
        end_line = n;
        break;
      }
    }
    const std::size_t begin = lines[first].first.begin;
    const std::size_t end = end_line < lines.size() ? lines[end_line].first.begin : text.size();
    if (!cuts.empty() && cuts.back().second == begin)
      cuts.back().second = end;
    else
      cuts.push_back({begin, end});
  }
  return cuts;
}

std::string entry_block(const CodexEntry& entry, std::string_view eol) {
  std::string block =
      fmt::format("[mcp_servers.{}]{}command = {}{}{}", kEntryName, eol, toml_string(entry.command), eol, eol);
  block += fmt::format("[mcp_servers.{}.env]{}", kEntryName, eol);
  for (const auto& [k, v] : entry.env) block += fmt::format("{} = {}{}", k, toml_string(v), eol);
  return block;
}

// The text with the cuts taken out and the entry's block, if any, in the
// place of the first (or appended after one blank line).
std::string spliced(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& cuts,
                    const CodexEntry* entry, std::string_view eol) {
  const std::string block = entry ? entry_block(*entry, eol) : std::string();
  std::string out;
  std::size_t at = 0;
  bool placed = false;
  for (const auto& [begin, end] : cuts) {
    out.append(text.substr(at, begin - at));
    if (!placed && entry) {
      out += block;
      if (end < text.size()) out += eol;
      placed = true;
    }
    at = end;
  }
  out.append(text.substr(at));
  // An entry that ended the file was appended after one blank line of its
  // own: that line goes with it, or every set-up and removal would add one.
  if (!entry && !cuts.empty() && cuts.back().second == text.size() && out.ends_with(fmt::format("{}{}", eol, eol)))
    out.resize(out.size() - eol.size());
  if (entry && !placed) {
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!blank_config(out)) out += eol;
    out += block;
  }
  return out;
}

// What the file must mean afterwards: the user's document with only the
// entry changed. A layout the splice cannot handle (the entry written as
// dotted keys, say) is refused here, never written.
Result<void> check_meaning(const toml::table& original, const std::string& out, const CodexEntry* entry) {
  toml::table expected = original;
  if (auto* s = expected.get_as<toml::table>("mcp_servers")) s->erase(kEntryName);
  if (entry) {
    toml::table env;
    for (const auto& [k, v] : entry->env) env.insert(k, v);
    toml::table e;
    e.insert("command", entry->command);
    e.insert("env", std::move(env));
    if (!expected.get_as<toml::table>("mcp_servers")) expected.insert_or_assign("mcp_servers", toml::table{});
    expected.get_as<toml::table>("mcp_servers")->insert_or_assign(kEntryName, std::move(e));
  }
  toml::table written;
  try {
    written = toml::parse(out);
  } catch (const toml::parse_error&) {
    return fail(AppError::custom("Codex config.toml 中 scrivane 条目的写法无法安全改写，未作改动"));
  }
  // A parent table that only its children's headers made vanishes with them.
  if (auto* s = expected.get_as<toml::table>("mcp_servers"); s && s->empty() && !written.contains("mcp_servers"))
    expected.erase("mcp_servers");
  if (written != expected)
    return fail(AppError::custom("Codex config.toml 中 scrivane 条目的写法无法安全改写，未作改动"));
  return {};
}

}  // namespace

Result<std::optional<std::string>> splice_codex_entry(std::string_view text, const CodexEntry* entry) {
  toml::table original = TRY(parse_codex(text));
  const auto* servers = original.get_as<toml::table>("mcp_servers");
  const bool had_entry = servers && servers->contains(kEntryName);
  if (!entry && !had_entry) return std::optional<std::string>{};
  TRY(check_codex_shape(original));
  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out = spliced(text, entry_cuts(text, toml_lines(text)), entry, eol);
  TRY(check_meaning(original, out, entry));
  return std::optional<std::string>(std::move(out));
}

bool codex_integrated(std::string_view text) {
  auto doc = parse_codex(text);
  if (!doc) return false;
  const auto* servers = doc->get_as<toml::table>("mcp_servers");
  return servers && servers->contains(kEntryName);
}

std::optional<std::string> codex_entry_token(std::string_view text) {
  auto doc = parse_codex(text);
  if (!doc) return std::nullopt;
  if (auto token = (*doc)["mcp_servers"][kEntryName]["env"]["SCRIVANE_TOKEN"].value<std::string>()) return token;
  return std::nullopt;
}

}  // namespace scrivane::mcp_host
