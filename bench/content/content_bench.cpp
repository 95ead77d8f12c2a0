// Tokenising throughput of content streams: the tokenizer alone and the typed
// reader over large synthetic streams, text-heavy, path-heavy and with many
// small inline images whose ends must be searched for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "pdf_syntax/content.hpp"

using namespace pdf_syntax;

namespace {

// 16 × 1,048,576 = 16,777,216 bytes, the least size of each synthetic stream.
constexpr std::size_t TARGET_SIZE = 16u << 20;

// Appends whole copies of the unit, so the stream never ends in the middle of an operator or an
// inline image. The unit must not be empty, or the loop would not end.
std::string repeat_to_size(const std::string& unit) {
    std::string out;
    // The last copy starts below TARGET_SIZE, so the overshoot is less than one unit and this one
    // reservation is enough.
    out.reserve(TARGET_SIZE + unit.size());
    while (out.size() < TARGET_SIZE) out += unit;
    return out;
}

const SharedBytes& text_heavy() {
    // Built on the first call and kept until exit, so the reference stays valid and later runs
    // reuse the same bytes.
    static const SharedBytes bytes = SharedBytes::copy_of(repeat_to_size(
        "BT\n/F1 9.5 Tf\n1 0 0 1 72.25 700.5 Tm\n[(The quick brown fox) -250 (jumps over) 120.5 (the lazy dog)] TJ\n"
        "0 -11.4 Td\n(A second line of body text, with \\(escapes\\)) Tj\n0.2 Tc 0 Tw 100 Tz\n"
        "/Span <</MCID 12>> BDC (marked) Tj EMC\nET\nq 0.5 0 0 0.5 10 10 cm /Im3 Do Q\n"));
    return bytes;
}

const SharedBytes& path_heavy() {
    static const SharedBytes bytes =
        SharedBytes::copy_of(repeat_to_size("q 0.75 w 1 J 0 j [3 1.5] 0 d 0.2 0.4 0.6 RG\n"
                                            "123.45 678.9 m 130.1 690.25 l 140.5 700 150.25 710.75 160 705.5 c\n"
                                            "170.125 695 180 690 y 185 688 190 680 v h S\n"
                                            "10 20 300.5 400.25 re f* 0 0 1 0 k 5 5 m 95 5 l 95 95 l 5 95 l h B Q\n"));
    return bytes;
}

const SharedBytes& inline_images() {
    std::string unit = "q 8 0 0 8 100 100 cm BI /W 8 /H 8 /CS /G /BPC 1 /F /Fl ID ";
    // The values stay within 0x80 to 0xF7 (i = 1 gives 165, i = 4 gives 128 + 148 % 120 = 156), so
    // no data byte can be ASCII white space or a letter of EI: the first EI after ID is the real
    // end.
    for (int i = 0; i < 48; ++i) unit += static_cast<char>(0x80 + (i * 37) % 120);
    unit += " EI Q\n";
    static const SharedBytes bytes = SharedBytes::copy_of(repeat_to_size(unit));
    return bytes;
}

void untyped(benchmark::State& state, const SharedBytes& bytes) {
    // Summed over all iterations, as the rate counter below divides by the time of the whole run.
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        // A new iterator for each pass, because a finished one has nothing left to read.
        content::UntypedIter it(bytes);
        while (auto instruction = it.next()) {
            ++instructions;
            benchmark::DoNotOptimize(instruction);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void typed(benchmark::State& state, const SharedBytes& bytes) {
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        content::TypedIter it(bytes);
        while (auto instruction = it.next()) {
            ++instructions;
            benchmark::DoNotOptimize(instruction);
        }
    }
    // Counts the full stream once per iteration, which relies on next() yielding until the end of
    // the content.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void count(benchmark::State& state, const SharedBytes& bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(content::count_operators(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// The stream argument is evaluated when the benchmark function is called, before its timed loop,
// so building the stream is not measured.
BENCHMARK_CAPTURE(untyped, text_heavy, text_heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typed, text_heavy, text_heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(untyped, path_heavy, path_heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typed, path_heavy, path_heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typed, inline_images, inline_images())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(count, text_heavy, text_heavy())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
