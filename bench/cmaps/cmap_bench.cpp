// CMap costs: decompressing the built-in bundle, reading binary and text
// CMaps, and the lookups on the text-showing path.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

using namespace pdf_font::cmap;

namespace {

// Times the work behind a CMap from unpacking the bundle through parsing to single lookups in a
// parsed map. The two lookup benchmarks build their map once through embedded() before the timed
// loop, so parsing stays out of their figures. The name given to embedded() must load and parse,
// since both results are dereferenced directly.
CMap embedded(std::string_view name) {
    auto data = bcmap::embedded::load_embedded(CMapName::from_bytes(name));
    return *parse::parse_inner(*data, bcmap::embedded::load_embedded, 0);
}

void BM_BundleDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto bundle = bcmap::embedded::Bundle::decode(bcmap::embedded::compressed_bundle());
        benchmark::DoNotOptimize(bundle);
    }
}
BENCHMARK(BM_BundleDecode)->Unit(benchmark::kMillisecond);

void BM_ParseAllEmbedded(benchmark::State& state) {
    for (auto _ : state) {
        // One iteration goes through the whole name list, so the reported time is for the full
        // set, loading included.
        for (std::size_t i = 0; i < PREDEFINED_CMAP_NAMES.size(); ++i) {
            auto data = bcmap::embedded::load_embedded(CMapName::predefined(i));
            auto map = parse::parse_inner(*data, bcmap::embedded::load_embedded, 0);
            benchmark::DoNotOptimize(map);
        }
    }
}
BENCHMARK(BM_ParseAllEmbedded)->Unit(benchmark::kMillisecond);

void BM_ParseText(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::path(FOLIVANE_CMAP_DIR) / "Adobe-Japan1" / "UniJIS-UCS2-H";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        state.SkipWithError("no published UniJIS-UCS2-H file");
        return;
    }
    // Read once before the loop, so file access stays out of the timing.
    const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        auto map = parse::parse_inner(text, bcmap::embedded::load_embedded, 0);
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

void BM_LookupCid(benchmark::State& state) {
    const CMap map = embedded("UniJIS-UCS2-H");
    std::uint32_t code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.lookup_cid_code(code, 2));
        // 7919 is odd, so the steps reach all 65536 codes before one repeats: 63352 + 7919 =
        // 71271, which the mask wraps to 5735.
        code = (code + 7919) & 0xFFFF;
    }
}
BENCHMARK(BM_LookupCid);

void BM_LookupBf(benchmark::State& state) {
    const CMap map = embedded("Adobe-Japan1-UCS2");
    std::uint32_t cid = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.lookup_bf_string_inner(cid, true));
        // 101 shares no factor with 23058, so each value below 23058 comes up once per cycle:
        // 23028 is followed by 23129 - 23058 = 71.
        cid = (cid + 101) % 23058;
    }
}
BENCHMARK(BM_LookupBf);

}  // namespace

BENCHMARK_MAIN();
