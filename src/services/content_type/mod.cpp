/*
 * Chooses the template for a content type, answers capability questions from the traits table, and
 * holds the text helpers the templates build prompts with. Optional request fields go through
 * non_blank, so an absent value and one of mere whitespace are treated alike; what is left is put
 * into a prompt line by fill or appended directly. The templates handed out are shared constants,
 * so callers keep references and own nothing.
 */
#include "services/content_type/mod.h"

#include <algorithm>

#include "prompts/texts.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace scrivane::content_type {

const ContentTemplate& content_template_for(std::string_view content_type) {
  if (content_type == "science_video") return science_video_template();
  if (content_type == "product") return product_template();
  if (content_type == "course") return course_template();
  if (content_type == "kids") return kids_template();
  if (content_type == "free") return free_template();
  return novel_template();
}

// Each id has its row (the test of the table holds them together), so the
// fallback is never reached by a template of ours.
const ContentTypeTraits& ContentTemplate::traits() const {
  // The id() call is virtual, so the free template finds its own row although it derives from the
  // novel one; that is how it has stock footage while the novel has none.
  for (const auto& t : kContentTypeTraits)
    if (t.id == id()) return t;
  return kContentTypeTraits[0];
}

FootageKind ContentTemplate::footage_kind() const {
  // The product card matters only once stock footage is present: "novel" gives None, "course"
  // General and "product" Product.
  const auto& t = traits();
  if (!t.has_stock_footage) return FootageKind::None;
  return t.has_product_card ? FootageKind::Product : FootageKind::General;
}

ChatMessage system_message(std::string content) { return ChatMessage{"system", std::move(content)}; }

ChatMessage system_message_from_text(std::string_view content) {
  return ChatMessage{"system", std::string(content)};
}

ChatMessage user_message(std::string content) { return ChatMessage{"user", std::move(content)}; }

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 64);
  auto value = values.begin();
  std::size_t from = 0;
  // Values are copied straight to the output and the search goes on in the template, so a "{}"
  // inside a value is not filled in turn. With the single value "x", "a{}b{}" becomes "axb{}";
  // surplus values are dropped.
  while (value != values.end()) {
    const auto at = text.find("{}", from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(*value++);
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

// The result is a view that owns no text, so the string behind the argument must outlive it.
std::optional<std::string_view> non_blank(std::string_view value) {
  const auto trimmed = text::trim_whitespace(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string_view> non_blank(const std::string& value) { return non_blank(std::string_view(value)); }

std::optional<std::string_view> non_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return non_blank(std::string_view(*value));
}

void add_if_set(std::string& out, std::string_view line, const std::optional<std::string>& value) {
  if (auto v = non_blank(value)) out += fill(line, {*v});
}

void add_preference(std::string& out, std::string_view line, const std::optional<std::string>& value) {
  // The comparison comes after trimming, so "不限" with spaces around it is skipped too.
  if (auto v = non_blank(value); v && *v != "不限") out += fill(line, {*v});
}

std::string assist_user(std::string_view context_label, const std::optional<std::string>& context,
                        std::string_view text_label, std::string_view text,
                        const std::optional<std::string>& instruction) {
  std::string user;
  if (auto ctx = non_blank(context)) {
    user += context_label;
    user += *ctx;
    user += "\n\n";
  }
  user += text_label;
  // The text goes in exactly as given, while the context and the instruction are trimmed.
  user += text;
  if (auto extra = non_blank(instruction)) {
    user += prompts::common::extra_requirement();
    user += *extra;
  }
  return user;
}

std::string chapter_user(std::string_view context, std::string_view title, std::string_view task_titled,
                         std::string_view task_untitled, std::string_view outline_rule,
                         const std::optional<std::string>& instruction) {
  std::string user;
  if (auto ctx = non_blank(context)) {
    user += *ctx;
    user += "\n\n";
  }
  if (auto t = non_blank(title)) user += fill(task_titled, {*t});
  else user += task_untitled;
  user += outline_rule;
  if (auto extra = non_blank(instruction)) user += fill(prompts::common::chapter_extra_requirement(), {*extra});
  return user;
}

std::string_view first_chars(std::string_view text SCRIVANE_LIFETIMEBOUND, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut falls
    // where a character starts. For "你好a" and a limit of 2, characters start at bytes 0, 3 and 6;
    // the third start ends the scan and the first 6 bytes are returned.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max_chars) return text.substr(0, i);
  }
  return text;
}

std::uint32_t topic_count(const std::optional<Count>& count) {
  // An explicit 0 becomes 1, not the default of 4, and 20 becomes 8.
  return std::clamp<std::uint32_t>(count.value_or(4), 1, 8);
}

}  // namespace scrivane::content_type
