// What the Google Benchmark programs share: the run of the benchmarks the
// command line names, and the timing of a list read and of its answer.
#pragma once

#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "shared/record_json.h"

namespace scrivane::bench {

inline int run_benchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The fixture of type F that every benchmark of a program shares, made on
// first use.
template <class F>
F& shared_fixture() {
  static F fixture;
  return fixture;
}

// `read()` once per iteration; a list of another size than `expected` fails
// the run with `wrong`.
template <class Read>
void time_list(benchmark::State& state, std::size_t expected, const char* wrong, Read read) {
  for (auto _ : state) {
    auto list = read();
    if (list.size() != expected) state.SkipWithError(wrong);
    benchmark::DoNotOptimize(list);
  }
}

// `read()` written as the command answers it, JSON text, once per iteration.
template <class Read>
void time_list_answer(benchmark::State& state, Read read) {
  for (auto _ : state) {
    auto text = record_json::write_text_list(read());
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace scrivane::bench
