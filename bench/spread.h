// The median and range of a benchmark's rounds, as the benches report them.
#pragma once

#include <algorithm>
#include <vector>

namespace scrivane::bench {

struct Spread {
  double median, low, high;
};

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

}  // namespace scrivane::bench
