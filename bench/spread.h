// How the benches time a round, and the median and range of their rounds
// as they report them.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace scrivane::bench {

struct Spread {
  double median, low, high;
};

// The wall-clock time of one run of `body`.
inline double seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

}  // namespace scrivane::bench
