// The font-program readers of the PDF/A width rules, against FreeType doing
// the same work:
// - the sfnt reader: Face::parse of Liberation Sans plus 1,000 cmap lookups
//   and advances, against FT_New_Memory_Face, FT_Get_Char_Index and
//   FT_Get_Advance (FT_LOAD_NO_SCALE); the goal is at least 5x faster;
// - the Type 1 reading of the width rule on NimbusSans-Regular (about 50 KB
//   of eexec data, 855 charstrings decrypted and read); the goal is under
//   2 ms per program.

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fstream>
#include <iterator>
#include <vector>

#include "pdf_compliance/check/type1_widths.hpp"
#include "pdf_font/sfnt.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const Bytes& liberation() {
    static const Bytes data = read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    return data;
}

// 1,000 characters: Basic Latin, Latin-1 and Latin Extended-A in turn.
std::vector<char32_t> characters() {
    std::vector<char32_t> out;
    for (std::size_t i = 0; out.size() < 1000; ++i) out.push_back(static_cast<char32_t>(0x20 + i % 0x160));
    return out;
}

void BM_SfntLookups_Ours(benchmark::State& state) {
    const Bytes& data = liberation();
    if (data.empty()) return state.SkipWithError("fonts-liberation2 is not installed");
    const auto chars = characters();
    for (auto _ : state) {
        const auto face = pdf_font::sfnt::Face::parse(data);
        std::uint32_t sum = face->units_per_em();
        for (const char32_t c : chars) {
            const auto g = face->unicode_glyph(c);
            sum += face->advance(g.value_or(0)).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SfntLookups_FreeType(benchmark::State& state) {
    const Bytes& data = liberation();
    if (data.empty()) return state.SkipWithError("fonts-liberation2 is not installed");
    const auto chars = characters();
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    for (auto _ : state) {
        FT_Face face = nullptr;
        FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face);
        std::uint32_t sum = face->units_per_EM;
        for (const char32_t c : chars) {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
            sum += static_cast<std::uint32_t>(advance);
        }
        benchmark::DoNotOptimize(sum);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations());
}

void BM_Type1Widths_NimbusSans(benchmark::State& state) {
    static const Bytes data = read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    if (data.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    for (auto _ : state) benchmark::DoNotOptimize(pdf_compliance::check::t1_read_program(data));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_SfntLookups_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SfntLookups_FreeType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Type1Widths_NimbusSans)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
