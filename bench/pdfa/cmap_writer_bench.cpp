// The TrueType cmap writer on a 4 MB CJK face (Droid Sans Fallback of
// fonts-droid-fallback): tt_add_windows_cmap_subtable with 224 pairs, as
// many as a simple font's codes (the face has no Latin, so its first 224 CJK
// pairs), against its floor, a copy of the program plus tt_checksum over it. Goal: at most 3x the floor (one copy of
// the program plus the new table).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;

const std::vector<std::uint8_t>& droid() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::vector<CodeGlyph> simple_font_pairs() {
    std::vector<CodeGlyph> pairs;
    for (const auto& [code, glyph] : tt_read_windows_cmap(droid(), 1))
        if (code >= 0x4E00 && pairs.size() < 224) pairs.emplace_back(code, glyph);
    return pairs;
}

void BM_CopyAndChecksum(benchmark::State& state) {
    const auto& program = droid();
    if (program.empty()) return state.SkipWithError("fonts-droid-fallback is not installed");
    for (auto _ : state) {
        // Uninitialised, so the copy is the only pass over the new bytes.
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(program.size());
        std::memcpy(copy.get(), program.data(), program.size());
        benchmark::DoNotOptimize(tt_checksum({copy.get(), program.size()}));
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_CopyAndChecksum)->Unit(benchmark::kMicrosecond);

void BM_AddWindowsCmapSubtable(benchmark::State& state) {
    const auto& program = droid();
    if (program.empty()) return state.SkipWithError("fonts-droid-fallback is not installed");
    const auto pairs = simple_font_pairs();
    for (auto _ : state) {
        auto out = tt_add_windows_cmap_subtable(program, pairs, 1, false);
        if (!out) return state.SkipWithError("the face was not rewritten");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
    state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_AddWindowsCmapSubtable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
