// The font steps' TrueType readers on NotoSans-Regular.ttf: the (3,1) pairs
// (tt_read_windows_cmap), to set against fontTools' getcmap(3,1) parse of the
// same table in-process (sfnt_bench_peer.py prints that figure), and
// opening the program as a face, the cost a width step pays once per
// program (never per /Widths entry). Also the 262 KB hostile format 4 table
// of 32,767 segments of 65,536 codes. Goals: the (3,1) read at least as fast
// as fontTools'; the hostile table under 100 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace {

const std::vector<std::uint8_t>& noto() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_WindowsCmap(benchmark::State& state) {
    if (noto().empty()) return state.SkipWithError("NotoSans-Regular.ttf missing");
    std::size_t pairs = 0;
    for (auto _ : state) {
        auto p = pdf_manip::pdfa_fonts::tt_read_windows_cmap(noto(), 1);
        pairs = p.size();
        benchmark::DoNotOptimize(p);
    }
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_WindowsCmap)->Unit(benchmark::kMicrosecond);

void BM_OpenProgramFace(benchmark::State& state) {
    if (noto().empty()) return state.SkipWithError("NotoSans-Regular.ttf missing");
    for (auto _ : state) benchmark::DoNotOptimize(pdf_manip::pdfa_fonts::open_program_face(noto()));
}
BENCHMARK(BM_OpenProgramFace)->Unit(benchmark::kMicrosecond);

void BM_HostileFormat4(benchmark::State& state) {
    constexpr std::size_t segs = 32767;
    std::vector<std::uint8_t> t(16 + 8 * segs, 0);
    t[1] = 4;
    t[6] = std::uint8_t((2 * segs) >> 8), t[7] = std::uint8_t(2 * segs);
    for (std::size_t i = 0; i < segs; ++i) {
        t[14 + 2 * i] = 0xFF, t[15 + 2 * i] = 0xFE;  // end 0xFFFE, start 0
        t[16 + 4 * segs + 2 * i + 1] = 1;            // idDelta 1
    }
    for (auto _ : state) benchmark::DoNotOptimize(pdf_manip::pdfa_fonts::tt_read_format4(t, t.size(), 0));
}
BENCHMARK(BM_HostileFormat4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
