// scan_script_for_redos over 64 KiB inputs that each stress one part of the
// guard: the target is under 10 ms per input, so a script that reaches the
// guard never costs more than a tenth of its own time budget.
//   build/ci/bench/bench_regex_guard
#include <benchmark/benchmark.h>

#include <string>

#include "pdf_xfa/js_runtime/regex_guard.hpp"

namespace {

constexpr std::size_t SCRIPT_BYTES = 64 * 1024;

std::string repeat_to(const std::string& unit, std::size_t size) {
    std::string out;
    while (out.size() + unit.size() <= size) out += unit;
    return out;
}

// Literals of 4,096 bytes whose groups nest 1,000 deep, each quantified
// and holding an alternation that is walked and split at every level.
std::string nested_groups() {
    std::string pattern;
    for (int i = 0; i < 1000; ++i) pattern += "(";
    pattern += "a|b";
    for (int i = 0; i < 1000; ++i) pattern += "x|y)*";
    pattern.resize(4096, 'z');
    return repeat_to("x = /" + pattern + "/;\n", SCRIPT_BYTES);
}

// One long literal with quantified groups of many short alternatives.
std::string alternations() {
    std::string pattern;
    while (pattern.size() < 4000) pattern += "(ab|cd|ef|gh)*";
    return repeat_to("/" + pattern + "/;", SCRIPT_BYTES);
}

// Slashes that open a literal which a line feed then ends, over and over.
std::string false_literals() { return repeat_to("(/[[[[[[[[\n", SCRIPT_BYTES); }

// White space after each group's inner text, trimmed at every level.
std::string trailing_space() {
    std::string pattern;
    for (int i = 0; i < 300; ++i) pattern += "(";
    pattern += "a";
    for (int i = 0; i < 300; ++i) pattern += "          )+";
    pattern.resize(4096, ' ');
    return repeat_to("x = /" + pattern + "/;\n", SCRIPT_BYTES);
}

std::string regexp_calls() { return repeat_to("RegExp ( \"(a|b|c)*(d{1,3})+\" ) + ", SCRIPT_BYTES); }

std::string strings_and_comments() { return repeat_to("'/(a+)+/' /* /(a+)+/ */ `x` // c\n", SCRIPT_BYTES); }

void run(benchmark::State& state, const std::string& script) {
    for (auto _ : state) benchmark::DoNotOptimize(pdf_xfa::js_runtime::regex_guard::scan_script_for_redos(script));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

}  // namespace

BENCHMARK_CAPTURE(run, nested_groups, nested_groups())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, alternations, alternations())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, false_literals, false_literals())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, trailing_space, trailing_space())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, regexp_calls, regexp_calls())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, strings_and_comments, strings_and_comments())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
