// The glyph-name table's lookup against a hash map built before timing and
// against the standard fonts' sorted array of the glyph list, over every
// table name (hits), every name with one byte changed (misses), and a mix
// like a document's: the WinAnsi names of an English text, with TeX's
// mathematical names among them.
// The names come from fontTools' copy of the list with the table's
// exceptions applied, as the table's tests read them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace {

using folivane_objkit::encodings::glyphnames::Glyph;

struct Names {
    std::map<std::string, std::uint16_t> table;
    std::vector<std::string> hits;
    std::vector<std::string> misses;
    std::vector<std::string> mix;
};

std::string output_of(const char* command) {
    std::string out;
    FILE* pipe = ::popen(command, "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

const Names& names() {
    static const Names made = [] {
        Names n;
        std::istringstream list(
            output_of("/usr/bin/python3 -c \"\nfrom fontTools import agl\nfor n, u in agl.LEGACY_AGL2UV.items():\n  "
                      "print(n, u[0])\""));
        std::string name;
        long cp = 0;
        while (list >> name >> cp) n.table[name] = static_cast<std::uint16_t>(cp);
        for (const auto& e : folivane_objkit::encodings::glyphnames::exceptions()) {
            if (e.value) {
                n.table[std::string(e.name)] = *e.value;
            } else {
                n.table.erase(std::string(e.name));
            }
        }
        for (const auto& [name, value] : n.table) n.hits.push_back(name);
        // One byte changed, in the middle: a near miss that shares the length
        // and most bytes (skipped where it spells another name).
        for (const auto& hit : n.hits) {
            std::string near = hit;
            char& c = near[near.size() / 2];
            c = c == 'x' ? 'y' : 'x';
            if (!n.table.contains(near)) n.misses.push_back(near);
        }
        // A page of prose sets mostly lower-case letters, then capitals,
        // digits and punctuation; a mathematical text adds a symbol font's
        // names every few glyphs.
        constexpr std::string_view TEXT =
            "The glyph names of a simple font come from its encoding: each code of a shown string is read "
            "through the Differences array or the base encoding, then the name through the list. In 2019, "
            "about 93% of the names met were letters, figures (0-9) and the marks .,;:!?-()[]\"'/ ...";
        constexpr std::array<std::string_view, 12> MATH = {
            "summationdisplay", "integraltext", "parenleftbig", "minus",       "periodcentered", "arrowright",
            "lessequal",        "infinity",     "braceleftBig", "radicalbigg", "prime",          "alpha"};
        std::size_t math = 0;
        for (std::size_t i = 0; i < TEXT.size(); ++i) {
            const auto code = pdf_standard_fonts::win_ansi_code(static_cast<unsigned char>(TEXT[i]));
            const auto name =
                code ? pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, *code) : std::nullopt;
            if (name) n.mix.emplace_back(*name);
            if (i % 8 == 7) n.mix.emplace_back(MATH[math++ % MATH.size()]);
        }
        if (n.table.size() != 4495) std::fprintf(stderr, "glyph names: %zu, not 4495 (fontTools?)\n", n.table.size());
        return n;
    }();
    return made;
}

template <class Lookup>
void run(benchmark::State& state, const std::vector<std::string>& keys, Lookup&& lookup) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    for (auto _ : state) {
        for (const auto key : views) benchmark::DoNotOptimize(lookup(key));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * views.size()));
    state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations() * views.size()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::optional<std::uint16_t> index_lookup(std::string_view name) { return Glyph::from_name(name); }

std::optional<std::uint16_t> sorted_array_lookup(std::string_view name) {
    const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name);
    if (!entry) return std::nullopt;
    return static_cast<std::uint16_t>(entry->code_points[0]);
}

const std::unordered_map<std::string_view, std::uint16_t>& hash_map() {
    static const auto made = [] {
        std::unordered_map<std::string_view, std::uint16_t> map;
        for (const auto& [name, value] : names().table) map.emplace(name, value);
        return map;
    }();
    return made;
}

std::optional<std::uint16_t> hash_map_lookup(std::string_view name) {
    const auto& map = hash_map();
    const auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

void BM_Index_Hits(benchmark::State& s) { run(s, names().hits, index_lookup); }
void BM_Index_Misses(benchmark::State& s) { run(s, names().misses, index_lookup); }
void BM_Index_Mix(benchmark::State& s) { run(s, names().mix, index_lookup); }
void BM_SortedArray_Mix(benchmark::State& s) { run(s, names().mix, sorted_array_lookup); }
void BM_SortedArray_Hits(benchmark::State& s) { run(s, names().hits, sorted_array_lookup); }
void BM_SortedArray_Misses(benchmark::State& s) { run(s, names().misses, sorted_array_lookup); }
void BM_HashMap_Hits(benchmark::State& s) {
    hash_map();
    run(s, names().hits, hash_map_lookup);
}
void BM_HashMap_Misses(benchmark::State& s) {
    hash_map();
    run(s, names().misses, hash_map_lookup);
}

BENCHMARK(BM_Index_Hits);
BENCHMARK(BM_Index_Misses);
BENCHMARK(BM_Index_Mix);
BENCHMARK(BM_SortedArray_Hits);
BENCHMARK(BM_SortedArray_Misses);
BENCHMARK(BM_HashMap_Hits);
BENCHMARK(BM_HashMap_Misses);
BENCHMARK(BM_SortedArray_Mix);

}  // namespace

BENCHMARK_MAIN();
