// The glyph-name table's lookup against a hash map built before timing and
// against the standard fonts' sorted array of the glyph list, over every
// table name (hits) and every name with one byte changed (misses).
// The names come from fontTools' copy of the list with the changes file
// applied, as the table's tests read them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace {

using folivane_objkit::encodings::glyphnames::Glyph;

struct Names {
    std::map<std::string, std::uint16_t> table;
    std::vector<std::string> hits;
    std::vector<std::string> misses;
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
        std::ifstream changes(std::string(FOLIVANE_SOURCE_DIR) + "/libs/objkit/gen/glyphnames_changes.txt");
        std::string line;
        while (std::getline(changes, line)) {
            std::istringstream fields(line.substr(0, line.find('#')));
            std::string kind, value;
            if (!(fields >> kind >> name >> value)) continue;
            if (kind == "remove") n.table.erase(name);
            if (kind == "set" || kind == "add")
                n.table[name] = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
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

std::optional<std::uint16_t> switch_lookup(std::string_view name) { return Glyph::from_name(name); }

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

void BM_Switch_Hits(benchmark::State& s) { run(s, names().hits, switch_lookup); }
void BM_Switch_Misses(benchmark::State& s) { run(s, names().misses, switch_lookup); }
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

BENCHMARK(BM_Switch_Hits);
BENCHMARK(BM_Switch_Misses);
BENCHMARK(BM_SortedArray_Hits);
BENCHMARK(BM_SortedArray_Misses);
BENCHMARK(BM_HashMap_Hits);
BENCHMARK(BM_HashMap_Misses);

}  // namespace

BENCHMARK_MAIN();
