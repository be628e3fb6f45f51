// JSON both ways for stored records (see the verbs in shared/record.h): the
// writer puts the members in field order; the reader takes objects only, with
// the JSON record reader's texts ("missing field `title`", "invalid type:
// ..."). Included only by the sources that convert records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/error.h"
#include "shared/json_read.h"
#include "shared/json_text.h"
#include "shared/record.h"

namespace scrivane::record_json {

template <class T>
concept StoredRecord = requires { T::kStoredName; };

// What `write` takes: stored records and answers (argument records among them
// name themselves answers too).
template <class T>
concept WrittenRecord = StoredRecord<T>;

// A member with a writer of its own.
template <class T>
concept HandWritten = requires(const T& t) { t.to_json(); };

template <WrittenRecord T> nlohmann::ordered_json write(const T& record);
template <WrittenRecord T> void write_text(std::string& out, const T& record);

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct Element { using type = T; };
template <class T> struct Element<std::vector<T>> { using type = T; };

// A member as JSON: nested records through their own fields, enums by the
// `json_name` beside them, the rest by its JSON conversion.
template <class F>
nlohmann::ordered_json value(const F& m) {
  if constexpr (IsOptional<F>::value) {
    return m ? value(*m) : nlohmann::ordered_json(nullptr);
  } else if constexpr (WrittenRecord<F>) {
    return write(m);
  } else if constexpr (HandWritten<F>) {
    return m.to_json();
  } else if constexpr (std::is_enum_v<F>) {
    return nlohmann::ordered_json(json_name(m));
  } else if constexpr (IsVector<F>::value) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& item : m) list.push_back(value(item));
    return list;
  } else {
    return nlohmann::ordered_json(m);
  }
}

template <class F>
void append_value(std::string& out, const F& m) {
  using E = typename Element<F>::type;
  if constexpr (IsOptional<F>::value) {
    if (m) append_value(out, *m);
    else out += "null";
  } else if constexpr (WrittenRecord<F>) {
    write_text(out, m);
  } else if constexpr (HandWritten<F>) {
    json_text::append_tree(out, m.to_json());
  } else if constexpr (std::is_enum_v<F>) {
    json_text::append_string(out, json_name(m));
  } else if constexpr (IsVector<F>::value &&
                       (WrittenRecord<E> || HandWritten<E> || std::is_enum_v<E> || IsOptional<E>::value)) {
    out += '[';
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (i) out += ',';
      append_value(out, m[i]);
    }
    out += ']';
  } else {
    json_text::append(out, m);
  }
}

// Whether a member equals the value `omit_if` leaves out.
template <class F, class O>
bool same(const F& m, const O& omitted) {
  if constexpr (std::is_arithmetic_v<F>) return m == static_cast<F>(omitted);
  else return m == omitted;
}

// The constants of `fixed`: a text, a flag or a list of texts.
inline nlohmann::ordered_json constant(std::string_view text) { return text; }
inline nlohmann::ordered_json constant(bool flag) { return flag; }
template <std::size_t N>
nlohmann::ordered_json constant(const std::string_view (&texts)[N]) {
  auto list = nlohmann::ordered_json::array();
  for (std::string_view t : texts) list.push_back(t);
  return list;
}

// The verbs by which a record is written, each handing what it writes to
// the writer's own `put`; `fixed` and `raw_json` are the writer's.
template <class Self>
class WriteVerbs {
 public:
  template <class F> void field(const char* key, const F& m, const char* = nullptr) { self().put(key, m); }
  template <class F> void json_list(const char* key, const F& m) { self().put(key, m); }
  template <class F> void computed(const char* key, const F& m, const char*) { self().put(key, m); }
  template <class F> void omit_absent(const char* key, const std::optional<F>& m) {
    if (m) self().put(key, *m);
  }
  template <class F> void or_default(const char* key, const F& m) { self().put(key, m); }
  template <class F, class O> void omit_if(const char* key, const F& m, const O& omitted) {
    if (!same(m, omitted)) self().put(key, m);
  }
  template <class F> void omit_empty(const char* key, const F& m) {
    if (!m.empty()) self().put(key, m);
  }
  // Argument records: every member written, an absent optional one left out.
  template <class F> void req(const char* key, const F& m) { self().put(key, m); }
  template <class F> void opt(const char* key, const F& m) { omit_absent(key, m); }
  template <class F> void def(const char* key, const F& m) { self().put(key, m); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

class Writer : public WriteVerbs<Writer> {
 public:
  template <class C> void fixed(const char* key, const C& text) { j_[key] = constant(text); }
  void raw_json(const char* key, const std::string& m) { j_[key] = nlohmann::ordered_json::parse(m, nullptr, false); }

  nlohmann::ordered_json take() { return std::move(j_); }

 private:
  friend WriteVerbs<Writer>;
  template <class F> void put(const char* key, const F& m) { j_[key] = value(m); }

  nlohmann::ordered_json j_ = nlohmann::ordered_json::object();
};

// The writer's members as JSON text, appended to a buffer.
class TextWriter : public WriteVerbs<TextWriter> {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  template <class C> void fixed(const char* key, const C& text) {
    key_(key);
    json_text::append_tree(out_, constant(text));
  }
  void raw_json(const char* key, const std::string& m) {
    key_(key);
    json_text::append_tree(out_, nlohmann::ordered_json::parse(m, nullptr, false));
  }

 private:
  friend WriteVerbs<TextWriter>;
  void key_(const char* key) {
    out_ += first_ ? '{' : ',';
    first_ = false;
    json_text::append_string(out_, key);
    out_ += ':';
  }
  template <class F> void put(const char* key, const F& m) {
    key_(key);
    append_value(out_, m);
  }

 public:
  void close() { out_ += first_ ? "{}" : "}"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// A record's JSON length, near enough to size the buffer once.
class SizeEstimate : public scrivane::detail::EachColumnPut<SizeEstimate> {
 public:
  template <class F> void omit_empty(const char* key, const F& m) { put(key, m); }
  template <class C> void fixed(const char* key, const C&) { bytes += std::char_traits<char>::length(key) + 64; }
  void raw_json(const char* key, const std::string& m) { put(key, m); }
  template <class F> void req(const char* key, const F& m) { put(key, m); }
  template <class F> void opt(const char* key, const F& m) { put(key, m); }
  template <class F> void def(const char* key, const F& m) { put(key, m); }

  std::size_t bytes = 2;

 private:
  friend scrivane::detail::EachColumnPut<SizeEstimate>;
  template <class F> void put(const char* key, const F& m) {
    bytes += std::char_traits<char>::length(key) + 4;
    if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, std::string_view>) bytes += m.size() + 2;
    else bytes += 24;
  }
};

class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& v, const char* record) : v_(v) {
    if (!v.is_object()) error = json_read::invalid_type(v, std::string("struct ") + record);
  }

  template <class F> void field(const char* key, F& m, const char* = nullptr) { get(key, m); }
  template <class F> void json_list(const char* key, F& m) { get(key, m); }
  template <class F> void computed(const char* key, F& m, const char*) { get(key, m); }
  template <class F> void omit_absent(const char* key, F& m) { get(key, m); }
  template <class F> void or_default(const char* key, F& m) {
    if (error) return;
    auto it = v_.find(key);
    using json_read::read;
    if (it != v_.end() && !it->is_null()) error = read(*it, m);
  }
  template <class F, class O> void omit_if(const char* key, F& m, const O&) { omit_if_missing(key, m); }
  template <class F> void omit_empty(const char* key, F& m) { omit_if_missing(key, m); }
  template <class C> void fixed(const char*, const C&) {}
  void raw_json(const char* key, std::string& m) {
    if (error) return;
    auto it = v_.find(key);
    if (it != v_.end()) m = it->dump();
    else error = "missing field `" + std::string(key) + "`";
  }

  json_read::ReadError error;

 private:
  // An optional member may be missing; any other is required. Readers of
  // a subsystem's enums are found by argument-dependent lookup.
  template <class F> void get(const char* key, F& m) {
    if (error) return;
    using json_read::read;
    auto it = v_.find(key);
    if (it != v_.end()) error = read(*it, m);
    else if constexpr (!IsOptional<F>::value) error = "missing field `" + std::string(key) + "`";
  }

  template <class F> void omit_if_missing(const char* key, F& m) {
    if (error) return;
    using json_read::read;
    auto it = v_.find(key);
    if (it != v_.end()) error = read(*it, m);
  }

  const nlohmann::json& v_;
};

}  // namespace detail

template <WrittenRecord T>
nlohmann::ordered_json write(const T& record) {
  detail::Writer writer;
  // The writer only reads the members that `visit` hands it.
  const_cast<T&>(record).visit(writer);
  return writer.take();
}

// The same object as `write`, appended as compact JSON text.
template <WrittenRecord T>
void write_text(std::string& out, const T& record) {
  detail::TextWriter writer(out);
  const_cast<T&>(record).visit(writer);
  writer.close();
}

template <WrittenRecord T>
std::string write_text_list(const std::vector<T>& records) {
  std::size_t estimate = 2;
  for (const auto& r : records) {
    detail::SizeEstimate size;
    const_cast<T&>(r).visit(size);
    estimate += size.bytes + 1;
  }
  std::string out;
  out.reserve(estimate);
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    write_text(out, records[i]);
  }
  out += ']';
  return out;
}

// A JSON array of records written one record at a time into pieces of
// about a megabyte: a list of tens of megabytes is neither held as records
// first nor copied as its buffer grows, and its pieces go out as they are.
class TextPieces {
 public:
  static constexpr std::size_t kPiece = 1 << 20;

  template <WrittenRecord T>
  void add(const T& record) {
    if (pieces_.empty() || pieces_.back().size() >= kPiece) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPiece + kPiece / 8);
    }
    std::string& out = pieces_.back();
    out += count_++ ? ',' : '[';
    write_text(out, record);
  }

  // The array's text in order; the first piece holds all of a short list.
  std::vector<std::string> take() && {
    if (pieces_.empty()) pieces_.emplace_back("[");
    pieces_.back() += ']';
    return std::move(pieces_);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t count_ = 0;
};

template <StoredRecord T>
Result<T> read(const nlohmann::json& value) {
  T out;
  detail::ObjectReader reader(value, T::kStoredName);
  out.visit(reader);
  if (reader.error) return fail(AppError::json(std::move(*reader.error)));
  return out;
}

}  // namespace scrivane::record_json
