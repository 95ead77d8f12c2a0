// The CMap readers of the PDF/A font repairs: the valid codes of a CMap's
// CID ranges (against the linear scan they replace, kept here as the
// reference) and the reading of a CMap text into a code-to-CID map
// (against the landed CMap reader on the same file).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;

// Times two jobs, each in two ways: finding the codes whose CID is in a valid set, and parsing a
// CMap text. The code benchmarks share one fixture, made on first use, and the faster reading is
// timed only after its result has matched the linear one. The parse benchmarks read the same file
// and report bytes per second, so their figures compare directly. A benchmark whose data comes
// back empty is skipped with an error.
std::vector<std::uint8_t> data_file(std::string_view collection, std::string_view name) {
    std::ifstream in(std::filesystem::path(FOLIVANE_CMAP_DIR) / collection / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reading of the original: every code of every range looked up by a
// scan of the whole list.
std::set<std::uint16_t> linear_valid_codes(const CmapCidRanges& ranges, const std::set<std::uint16_t>& valid) {
    std::set<std::uint16_t> codes;
    if (ranges.empty() || valid.empty()) return codes;
    for (const auto& range : ranges) {
        // The counter is 32 bits wide so that a range ending at 0xFFFF still ends; a 16-bit one
        // would wrap to 0.
        for (std::uint32_t code = range.low; code <= range.high; ++code) {
            // The first range in list order that holds the code decides, even if its CID is not
            // valid. With 0x20..0x7E from CID 1 listed before 0x41..0x41 from CID 500, code 0x41
            // gives 0x41 - 0x20 + 1 = 34 on both visits, and 500 is not used.
            for (const auto& first : ranges) {
                if (first.low <= code && code <= first.high) {
                    // Clamped before the 16-bit cast: offset 10 from first CID 0xFFFA is 0x10004,
                    // which becomes 0xFFFF instead of wrapping to 4.
                    const std::uint32_t cid = std::min<std::uint32_t>(code - first.low + first.first_cid, 0xFFFF);
                    if (valid.contains(static_cast<std::uint16_t>(cid))) codes.insert(static_cast<std::uint16_t>(code));
                    break;
                }
            }
        }
    }
    return codes;
}

struct Fixture {
    CmapCidRanges ranges;
    std::set<std::uint16_t> valid;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        out.ranges =
            parse_predefined_cmap_cid_ranges(data_file("Adobe-Japan1", "UniJIS-UCS2-H")).value_or(CmapCidRanges{});
        // Fills the set with CIDs 1 to 20000; CID 0 stays out.
        for (std::uint32_t cid = 1; out.valid.size() < 20000; cid += 1)
            out.valid.insert(static_cast<std::uint16_t>(cid));
        return out;
    }();
    return f;
}

void BM_ValidCodesLinear(benchmark::State& state) {
    const Fixture& f = fixture();
    if (f.ranges.empty()) return state.SkipWithError("no UniJIS-UCS2-H file");
    for (auto _ : state) benchmark::DoNotOptimize(linear_valid_codes(f.ranges, f.valid));
}
BENCHMARK(BM_ValidCodesLinear)->Unit(benchmark::kMillisecond);

void BM_ValidCodes(benchmark::State& state) {
    const Fixture& f = fixture();
    if (f.ranges.empty()) return state.SkipWithError("no UniJIS-UCS2-H file");
    const std::set<std::uint16_t> reference = linear_valid_codes(f.ranges, f.valid);
    // The reference comes from a set, so to match, the result must be in ascending order without
    // duplicates.
    if (build_valid_codes_from_cmap_ranges(f.ranges, f.valid) !=
        std::vector<std::uint16_t>(reference.begin(), reference.end()))
        return state.SkipWithError("the two readings differ");
    for (auto _ : state) benchmark::DoNotOptimize(build_valid_codes_from_cmap_ranges(f.ranges, f.valid));
    state.counters["ranges"] = static_cast<double>(f.ranges.size());
}
BENCHMARK(BM_ValidCodes)->Unit(benchmark::kMillisecond);

void BM_CodeCidMapParse(benchmark::State& state) {
    const auto text = data_file("Adobe-GB1", "UniGB-UTF16-H");
    if (text.empty()) return state.SkipWithError("no UniGB-UTF16-H file");
    // Finds no CMap for any name, so this benchmark reads nothing beyond the text it is given.
    const pdf_manip::cmap_codes::Resolver none = [](std::string_view) {
        return std::optional<pdf_manip::cmap_codes::CMapSource>();
    };
    for (auto _ : state) benchmark::DoNotOptimize(pdf_manip::cmap_codes::CodeCidMap::parse_at_depth(text, none, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CodeCidMapParse)->Unit(benchmark::kMillisecond);

void BM_LandedParse(benchmark::State& state) {
    const auto text = data_file("Adobe-GB1", "UniGB-UTF16-H");
    if (text.empty()) return state.SkipWithError("no UniGB-UTF16-H file");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pdf_font::cmap::parse::parse_inner(text, pdf_font::cmap::bcmap::embedded::load_embedded, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LandedParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
