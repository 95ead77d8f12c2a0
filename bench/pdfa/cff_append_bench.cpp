// The CFF rewrites on real programs: set_charstring_widths of 1,000 glyphs
// of a CJK program from fonts-noto-cjk and try_append_blank_glyph on a Latin
// program, each one pass over the program plus the structures it appends.
// cff_append_bench.py cuts the programs with fontTools, runs this and times
// fontTools' cffLib decompile and compile of the same programs in-process;
// the goal is to be at least as fast. The programs come in by environment:
//
//   CFF_APPEND_CJK      name-keyed CJK program (the CID-keyed cut with its
//                       one Private DICT moved into the Top DICT)
//   CFF_APPEND_CJK_CID  the CID-keyed cut as fontTools' subsetter writes it
//   CFF_APPEND_LATIN    a Latin program without a space glyph
//
// A benchmark whose program is not given is skipped with an error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "pdf_manip/cff_append.hpp"

namespace {

std::vector<std::uint8_t> program_from(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Glyphs 1..1000, each to a width its program does not give it.
std::map<std::uint16_t, double> thousand_widths() {
    std::map<std::uint16_t, double> widths;
    for (std::uint16_t g = 1; g <= 1000; ++g) widths[g] = 900 + g % 7;
    return widths;
}

void set_widths(benchmark::State& state, const char* variable) {
    const auto program = program_from(variable);
    if (program.empty()) return state.SkipWithError("program not given");
    const auto widths = thousand_widths();
    bool ok = false;
    for (auto _ : state) {
        auto out = pdf_manip::cff_append::set_charstring_widths(program, widths);
        ok = out.has_value();
        benchmark::DoNotOptimize(out);
    }
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["bytes"] = double(program.size());
}

void BM_SetCharstringWidthsCjk(benchmark::State& state) { set_widths(state, "CFF_APPEND_CJK"); }
BENCHMARK(BM_SetCharstringWidthsCjk)->Unit(benchmark::kMillisecond);

// The same glyphs CID-keyed: each width against its Font DICT's Private
// DICT.
void BM_SetCharstringWidthsCjkCid(benchmark::State& state) { set_widths(state, "CFF_APPEND_CJK_CID"); }
BENCHMARK(BM_SetCharstringWidthsCjkCid)->Unit(benchmark::kMillisecond);

void BM_AppendBlankGlyphLatin(benchmark::State& state) {
    const auto program = program_from("CFF_APPEND_LATIN");
    if (program.empty()) return state.SkipWithError("program not given");
    bool ok = false;
    for (auto _ : state) {
        auto out = pdf_manip::cff_append::try_append_blank_glyph(program, 278);
        ok = out.has_value();
        benchmark::DoNotOptimize(out);
    }
    state.counters["ok"] = ok ? 1 : 0;
    state.counters["bytes"] = double(program.size());
}
BENCHMARK(BM_AppendBlankGlyphLatin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
