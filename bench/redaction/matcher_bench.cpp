// Redaction's text matcher over patterns that make backtracking engines run
// for exponential time, on texts of 64 KiB to 1 MiB of "a": the time per
// byte must stay flat as the text grows (the goal: under 1 s per pattern at
// 1 MiB).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "pdf_redact/search_redact.hpp"

namespace {

constexpr std::array<const char*, 11> PATTERNS = {
    "(a*)*b",    "(a+)+b",     "(a|aa)*b",         "(a|a?)+b",          "(.*a){12}b", "(a*)*(b|c)",
    "((a+)+)+b", "(a|b|ab)*c", "(?:a*a*a*a*a*)*b", "(x+x+)+y|(a+a+)+b", "^(a+)+$b"};

void Matcher(benchmark::State& state) {
    const auto matcher = pdf_redact::search_redact::build_matcher(PATTERNS[state.range(0)], true, true);
    if (!matcher) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    const std::string text(static_cast<std::size_t>(state.range(1)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(matcher->find_all(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
    state.SetLabel(PATTERNS[state.range(0)]);
}

BENCHMARK(Matcher)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(PATTERNS.size()) - 1, 1), {1 << 16, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
