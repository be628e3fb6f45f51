// Arguments named at compile time and read in order, the first refused one
// ending the read: the form both doors' declared handlers take (the page's
// commands and the assistants' tools), each with its own readers and errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <tuple>
#include <utility>

namespace scrivane {

// An argument's name given as a template argument.
template <std::size_t N>
struct ArgKey {
  char text[N];
  constexpr ArgKey(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Each of `Args` (a type naming its value `type`) read by `read(Args{})`,
// which gives std::expected<type, E>, in order; the first refusal is the
// answer and the rest are not read.
template <class E, class... Args, class Read>
std::expected<std::tuple<typename Args::type...>, E> read_in_order(Read read) {
  std::optional<E> refused;
  auto one = [&]<class A>(A kind) -> typename A::type {
    if (refused) return {};
    auto value = read(kind);
    if (!value) {
      refused = std::move(value.error());
      return {};
    }
    return std::move(*value);
  };
  // A braced list is evaluated in order.
  std::tuple<typename Args::type...> values{one(Args{})...};
  if (refused) return std::unexpected(std::move(*refused));
  return values;
}

}  // namespace scrivane
