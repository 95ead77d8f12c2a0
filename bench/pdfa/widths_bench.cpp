// All 256 codes of a simple font through the width lookups of the font
// repairs: Liberation Sans through get_truetype_glyph_width_fractional_inner
// (face opened once), and the CFF program of URW Nimbus Sans through
// cff_width_for_code with a prepared CffFontCtx and, as the reference
// figure, without one (a charset scan per name). Goal: under 50 µs per font
// for the first two.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "width_face.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::map<std::uint32_t, std::string> NO_DIFFERENCES;

// The bare CFF program of URW Nimbus Sans, parsed.
struct NimbusCff {
    std::vector<std::uint8_t> otf = read_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    std::optional<std::span<const std::uint8_t>> cff = extract_cff_bytes_from_otf(otf);
    std::optional<cff_parser::cff::Table> program = cff ? cff_parser::cff::Table::parse(*cff) : std::nullopt;
};

void TrueTypeFont(benchmark::State& state) {
    const auto bytes = read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    const auto sfnt = pdf_font::sfnt::Face::parse(bytes);
    FT_Library lib = nullptr;
    FT_Face ft = nullptr;
    if (!sfnt || FT_Init_FreeType(&lib) != 0 ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) {
        state.SkipWithError("Liberation Sans is not installed");
        return;
    }
    const widths_bench::FreeTypeWidthFace face(*sfnt, ft);
    const double scale = 1000.0 / sfnt->units_per_em();
    for (auto _ : state) {
        double sum = 0;
        for (std::uint32_t code = 0; code < 256; ++code) {
            sum +=
                get_truetype_glyph_width_fractional_inner(face, code, "WinAnsiEncoding", NO_DIFFERENCES, false, scale)
                    .value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
}
BENCHMARK(TrueTypeFont)->Unit(benchmark::kMicrosecond);

void CffFont(benchmark::State& state, bool with_context) {
    const NimbusCff nimbus;
    if (!nimbus.program) {
        state.SkipWithError("Nimbus Sans is not installed");
        return;
    }
    const auto& program = nimbus.program;
    const auto& cff = nimbus.cff;
    const double scale = cff_text_scale(*program);
    const CffFontCtx ctx = build_cff_font_ctx(*program, *cff, scale);
    for (auto _ : state) {
        double sum = 0;
        for (std::uint32_t code = 0; code < 256; ++code) {
            sum += cff_width_for_code(*program, *cff, code, "WinAnsiEncoding", scale, NO_DIFFERENCES,
                                      with_context ? &ctx : nullptr, nullptr, false)
                       .value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK_CAPTURE(CffFont, with_context, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CffFont, charset_scans, false)->Unit(benchmark::kMicrosecond);

// Preparing the context is part of a font's cost.
void CffContextBuild(benchmark::State& state) {
    const NimbusCff nimbus;
    if (!nimbus.program) {
        state.SkipWithError("Nimbus Sans is not installed");
        return;
    }
    const auto& program = nimbus.program;
    const auto& cff = nimbus.cff;
    for (auto _ : state) benchmark::DoNotOptimize(build_cff_font_ctx(*program, *cff, cff_text_scale(*program)));
}
BENCHMARK(CffContextBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
