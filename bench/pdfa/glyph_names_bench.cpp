// glyph_name_to_unicode, the lookup the PDF/A font steps make for every code
// of every simple font: over the 4,495 names of the glyph-name table (the
// glyph list's, without the one it removes, and the TeX names it adds) and
// over 10^6 random strings that are no glyph names, which pass through every
// rule. Each run counts the allocations made while it looks up. Goals: no
// allocation, at least 20 million lookups a second on one core.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The Adobe Glyph List (Debian's texlive copy) with the table's exceptions.
std::vector<std::string> table_names() {
    const char* list = std::getenv("FOLIVANE_GLYPHLIST");
    std::ifstream in(list ? list : "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/glyphlist.txt");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        names.insert(line.substr(0, line.find(';')));
    }
    for (const auto& e : folivane_objkit::encodings::glyphnames::exceptions()) {
        if (e.value) {
            names.insert(std::string(e.name));
        } else {
            names.erase(std::string(e.name));
        }
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> non_names(const std::set<std::string>& names) {
    std::mt19937 random(20270101);
    constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
    std::vector<std::string> out;
    out.reserve(1'000'000);
    while (out.size() < 1'000'000) {
        std::string s(2 + random() % 19, ' ');
        for (char& c : s) c = ALPHABET[random() % ALPHABET.size()];
        if (!names.contains(s)) out.push_back(std::move(s));
    }
    return out;
}

void run(benchmark::State& state, const std::vector<std::string>& inputs) {
    std::vector<std::string_view> views(inputs.begin(), inputs.end());
    std::uint64_t allocations = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const std::string_view name : views) {
            auto c = pdf_manip::pdfa_fonts::glyph_name_to_unicode(name);
            found += c.has_value() ? 1 : 0;
            benchmark::DoNotOptimize(c);
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * views.size()));
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["names"] = static_cast<double>(views.size());
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations() * views.size());
}

void BM_TableNames(benchmark::State& state) {
    static const auto names = table_names();
    run(state, names);
}

void BM_NonNames(benchmark::State& state) {
    static const auto inputs = [] {
        const auto names = table_names();
        return non_names(std::set<std::string>(names.begin(), names.end()));
    }();
    run(state, inputs);
}

BENCHMARK(BM_TableNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NonNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
