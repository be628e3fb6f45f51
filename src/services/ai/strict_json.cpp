/*
 * Parses one JSON text into a value and a tree of positions of the same shape. parse_strict_json
 * gives nlohmann's SAX parser two iterators that move a shared Cursor as bytes are read, and a
 * Builder that looks at this cursor on each value. The Builder keeps a stack of open containers
 * and puts each new value into the top one, in both trees at once. A handler that returns false
 * stops the parse, and the message it left becomes the error. The Cursor must outlive the
 * iterators and the Builder, which only point to it.
 */
#include "services/ai/strict_json.h"

#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;

// Where the reader stands: advanced by the iterator below as the parser
// consumes bytes.
struct Cursor {
  std::uint32_t line = 1;
  // Starting from 0 makes this the 1-based column of the last character read: after the first
  // character of a line it is 1.
  std::uint32_t column = 0;  // characters consumed on this line
};

// A byte iterator that moves the cursor along as the parser reads, which
// gives every SAX event the position just after its token.
class CountingIter {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIter() = default;
  CountingIter(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}

  reference operator*() const { return *p_; }
  // Counts the byte being left, not the one arrived at. Copies share one cursor, so stepping two
  // copies over the same byte would count it twice; the input iterator tag promises a single pass
  // only. For "é" (0xC3 0xA9) the column rises by one, at 0xC3.
  CountingIter& operator++() {
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '\n') {
      ++cursor_->line;
      cursor_->column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++cursor_->column;  // continuation bytes belong to the character before
    }
    ++p_;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& other) const { return p_ == other.p_; }
  bool operator!=(const CountingIter& other) const { return p_ != other.p_; }

 private:
  const char* p_ = nullptr;
  Cursor* cursor_ = nullptr;
};

// Builds the value and its position tree from SAX events.
class Builder {
 public:
  Builder(const Cursor& cursor, const StrictJsonOptions& options) : cursor_(cursor), options_(options) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return add(json(v)); }
  bool string(std::string& v) { return add(json(std::move(v))); }
  bool binary(json::binary_t&) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Runs before the member's value arrives, so the name waits in the object's frame until place()
  // uses it.
  bool key(std::string& k) {
    Frame& top = stack_.back();
    // Earlier members are already stored in the node, so the lookup finds repeats. An empty
    // refuse_duplicate must be tested first, as calling an empty std::function throws.
    if (top.node->contains(k) && (!options_.refuse_duplicate || options_.refuse_duplicate(stack_.size(), k)))
      return refuse(fmt::format("duplicate field `{}`", k));
    top.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string_view what = e.what();
    // The test stops short of the exception's kind, so a number out of range loses its tag in the
    // same way as a syntax error.
    if (what.starts_with("[json.exception.")) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // The lexer quotes the bytes it last read, which may end inside a character.
    error_ = utf8_whole_chars(text::cut_json_error_echo(what));
    return false;
  }

  StrictJson take() { return StrictJson{std::move(root_), std::move(root_pos_)}; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  // Both pointers lead into the trees under root_ and root_pos_. They stay valid because a
  // container gains elements only while it is the top frame, when no other frame points into the
  // storage that may move.
  struct Frame {
    json* node;
    JsonPos* pos;
    std::string key;  // the member being read, for objects
  };

  // Places a value where the parser stands; answers where it went.
  std::pair<json*, JsonPos*> place(json value) {
    JsonPos pos;
    pos.line = cursor_.line;
    pos.column = cursor_.column;
    if (stack_.empty()) {
      root_ = std::move(value);
      root_pos_ = std::move(pos);
      return {&root_, &root_pos_};
    }
    Frame& top = stack_.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(value));
      top.pos->items.push_back(std::move(pos));
      return {&top.node->back(), &top.pos->items.back()};
    }
    // A repeated key that the options let through lands in the same slot, so the last value wins
    // and its positions replace the earlier ones whole.
    json& slot = (*top.node)[top.key];
    slot = std::move(value);
    JsonPos& slot_pos = top.pos->members[top.key];
    slot_pos = std::move(pos);
    return {&slot, &slot_pos};
  }

  bool add(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    // Checked before anything is placed: with max_open 128, the 128th nested container still opens
    // and the 129th is refused.
    if (stack_.size() >= options_.max_open) return refuse("recursion limit exceeded");
    // The container goes into its parent first, since place() works on the top frame, and only
    // then becomes the top itself. Its position is therefore that of its opening bracket.
    auto [node, pos] = place(std::move(container));
    stack_.push_back(Frame{node, pos, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  bool refuse(std::string message) {
    JsonPos here;
    here.line = cursor_.line;
    here.column = cursor_.column;
    error_ = with_position(std::move(message), &here);
    return false;
  }

  const Cursor& cursor_;
  const StrictJsonOptions& options_;
  json root_;
  JsonPos root_pos_;
  std::vector<Frame> stack_;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text) {
  return parse_strict_json(text, StrictJsonOptions{});
}

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, const StrictJsonOptions& options) {
  Cursor cursor;
  Builder builder(cursor, options);
  CountingIter first(text.data(), &cursor);
  CountingIter last(text.data() + text.size(), &cursor);
  const bool ok = json::sax_parse(first, last, &builder, json::input_format_t::json, /*strict=*/true);
  // The fixed text stands in only when the parse failed and neither parse_error nor refuse left a
  // message.
  if (!ok || builder.error()) return std::unexpected(builder.error().value_or("invalid JSON"));
  return builder.take();
}

std::string with_position(std::string message, const JsonPos* pos) {
  if (!pos) return message;
  return fmt::format("{} at line {} column {}", message, pos->line, pos->column);
}

}  // namespace scrivane::ai
