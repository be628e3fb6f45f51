// A partial update as the services take it: the stored row's fields copied
// by name into the argument record that the full update writes, then a
// caller's overlay laid on them. The caller (a door) knows which of its
// arguments were given and how to read them; the service knows the row.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "shared/error.h"
#include "shared/record.h"

namespace scrivane {

// Replaces the fields of `record` that a caller gives; a refusal ends the
// update before anything is written.
template <class R>
using Overlay = std::function<Result<void>(R&)>;

namespace detail {

template <class Dst, class Src>
inline constexpr bool kSameValue = std::is_same_v<Dst, Src> || std::is_same_v<Dst, std::optional<Src>>;

// The argument record's walk (req / opt / def) for one stored field.
template <class Src>
struct NamedField {
  const char* key;
  const Src& value;
  template <class Dst> void req(const char* k, Dst& out) { take(k, out); }
  template <class Dst> void opt(const char* k, Dst& out) { take(k, out); }
  template <class Dst> void def(const char* k, Dst& out) { take(k, out); }
  // Only a member holding the same value (or its optional) takes it: a
  // string member must not take an integer through its char assignment.
  template <class Dst> void take(const char* k, Dst& out) {
    if constexpr (kSameValue<Dst, Src>)
      if (std::strcmp(k, key) == 0) out = value;
  }
};

// The stored record's walk, every verb handing its field to the target.
template <class R>
struct CopyByName : EachColumnPut<CopyByName<R>> {
  R& target;
  std::initializer_list<std::string_view> skipped;
  template <class F> void put(const char* key, const F& m) {
    for (auto s : skipped)
      if (s == key) return;
    NamedField<F> one{key, m};
    target.visit(one);
  }
};

}  // namespace detail

// An argument record holding the stored values under the same names; its
// fields that the stored record lacks, and those `skipped`, keep their
// initial values.
template <class R, class S>
R fields_named_alike(const S& stored, std::initializer_list<std::string_view> skipped = {}) {
  R out{};
  detail::CopyByName<R> walk{{}, out, skipped};
  // `visit` is the one walk of every direction; this one only reads.
  const_cast<S&>(stored).visit(walk);
  return out;
}

}  // namespace scrivane
