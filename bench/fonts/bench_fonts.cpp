// Glyph outline decoding: every glyph of the URW base-35 fonts through our CFF
// and Type 1 interpreters into a counting sink, against FreeType loading the
// same glyphs unscaled and unhinted. Reported as glyphs per second (items),
// with the heap allocations made per glyph while decoding.
//
// No CJK OpenType font is installed on the reference machine, so the large CFF
// workload is the set of all 35 URW CFF fonts (about 30 000 glyphs).

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"

// Counts heap allocations, to show that decoding a glyph allocates nothing.
// GCC takes the free() in the replaced operator delete for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Relaxed increments suffice, since only the total matters and no other data is ordered by it.
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// Replaces the global operator for the whole program; the default new[] forwards here as well, so
// vector buffers and arrays are counted. A size of 0 becomes 1 because malloc(0) may return null,
// which would be mistaken for running out of memory.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both delete forms must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const fs::path OTF_DIR = "/usr/share/fonts/opentype/urw-base35";
const fs::path T1_DIR = "/usr/share/fonts/type1/urw-base35";

// Lists the files with one extension, dot included. Sorting gives a fixed order, as directory
// iteration promises none.
std::vector<fs::path> files(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code overload a missing directory gives an empty range instead of an
    // exception. The corpus is then empty and the benchmarks report the font package as not
    // installed.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().extension() == ext) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Cuts the bare CFF table out of an OpenType file, because the CFF parsers here take the table
// while FreeType takes the whole font. Expects a complete font file; the result is empty when no
// such table is listed.
Bytes cff_table(const Bytes& otf) {
    auto u16 = [&](std::size_t p) { return static_cast<std::uint32_t>((otf[p] << 8) | otf[p + 1]); };
    auto u32 = [&](std::size_t p) { return (u16(p) << 16) | u16(p + 2); };
    for (std::uint32_t i = 0; i < u16(4); ++i) {
        // The directory follows a 12-byte header with 16 bytes per table: tag at 0, offset at 8,
        // length at 12. The record for i = 2 starts at 44, with its offset at 52 and its length at
        // 56.
        const std::size_t rec = 12 + std::size_t{i} * 16;
        // Tags are four bytes long, so the trailing space is part of the name.
        if (std::equal(otf.begin() + static_cast<std::ptrdiff_t>(rec),
                       otf.begin() + static_cast<std::ptrdiff_t>(rec) + 4, "CFF ")) {
            return Bytes(otf.begin() + u32(rec + 8), otf.begin() + u32(rec + 8) + u32(rec + 12));
        }
    }
    return {};
}

// Receives outlines without storing them, so the timing and the allocation count cover the decoder
// and not a path container. The base is a parameter because the two CFF libraries declare separate
// builder interfaces with the same callbacks.
template <class Base>
class CountingSink final : public Base {
public:
    // Counts callbacks, moves and closes included, and adds up over all passes. The benchmarks
    // hand it to DoNotOptimize at the end so that the work stays observable.
    std::size_t segments = 0;
    void move_to(float, float) override { ++segments; }
    void line_to(float, float) override { ++segments; }
    void quad_to(float, float, float, float) override { ++segments; }
    void curve_to(float, float, float, float, float, float) override { ++segments; }
    void close() override { ++segments; }
};

// Font bytes shared by the benchmarks. otf and cff run in parallel, as do t1 and t1_paths: the
// same index means the same font.
struct Corpus {
    std::vector<Bytes> otf;
    std::vector<Bytes> cff;
    std::vector<Bytes> t1;
    std::vector<fs::path> t1_paths;

    // Reads the files on the first call and keeps them until the program ends. The benchmarks call
    // it ahead of their timed loops, so disk reads are not measured. The long lifetime also
    // matters to FreeType, which does not copy a font opened from memory.
    static const Corpus& get() {
        static const Corpus corpus = [] {
            Corpus c;
            for (const auto& p : files(OTF_DIR, ".otf")) {
                c.otf.push_back(read_file(p));
                c.cff.push_back(cff_table(c.otf.back()));
            }
            for (const auto& p : files(T1_DIR, ".t1")) {
                c.t1.push_back(read_file(p));
                c.t1_paths.push_back(p);
            }
            return c;
        }();
        return corpus;
    }
};

// One pass decodes the whole set, so 10 passes over 30,000 glyphs count as 300,000 items.
void report(benchmark::State& state, std::size_t glyphs_per_pass) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs_per_pass));
    state.counters["glyphs"] = static_cast<double>(glyphs_per_pass);
}

// Our decoders also report their operator new calls per glyph (FreeType
// allocates through malloc, which this counter does not see).
void report(benchmark::State& state, std::size_t glyphs_per_pass, std::size_t allocations) {
    report(state, glyphs_per_pass);
    state.counters["allocs_per_glyph"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * glyphs_per_pass);
}

void BM_CffOutlines_PdfFont(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.cff.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    std::vector<pdf_font::font::cff::Table> tables;
    std::size_t glyphs = 0;
    for (const auto& c : corpus.cff) {
        // Tables are parsed ahead of the loop, leaving glyph decoding as the only timed work;
        // BM_CffParse_PdfFont measures the parsing.
        tables.push_back(*pdf_font::font::cff::Table::parse(c));
        glyphs += tables.back().glyph_count;
    }
    CountingSink<pdf_font::font::OutlineBuilder> sink;
    // Taken after the tables and the sink exist, so their allocations do not count towards the
    // glyphs.
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (const auto& t : tables) {
            // Glyph ids run from 0 to glyph_count - 1, and one sink serves them all.
            for (std::uint16_t g = 0; g < t.glyph_count; ++g) benchmark::DoNotOptimize(t.outline(g, sink));
        }
    }
    report(state, glyphs, g_allocations.load() - before);
    benchmark::DoNotOptimize(sink.segments);
}

// Same fonts, glyph order and counting as BM_CffOutlines_PdfFont, so the two CFF interpreters can
// be compared directly.
void BM_CffOutlines_CffParser(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.cff.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    std::vector<cff_parser::cff::Table> tables;
    std::size_t glyphs = 0;
    for (const auto& c : corpus.cff) {
        tables.push_back(*cff_parser::cff::Table::parse(c));
        glyphs += tables.back().glyph_count;
    }
    CountingSink<cff_parser::OutlineBuilder> sink;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (const auto& t : tables) {
            for (std::uint16_t g = 0; g < t.glyph_count; ++g) {
                benchmark::DoNotOptimize(t.outline(cff_parser::GlyphId{g}, sink));
            }
        }
    }
    report(state, glyphs, g_allocations.load() - before);
    benchmark::DoNotOptimize(sink.segments);
}

// FreeType faces opened from memory once; only the glyph loads are timed.
struct FreeTypeFaces {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
    explicit FreeTypeFaces(const std::vector<Bytes>& fonts) {
        FT_Init_FreeType(&library);
        for (const auto& f : fonts) {
            FT_Face face = nullptr;
            // FreeType returns 0 on success. A font it rejects is left out, and the glyph totals
            // are taken from the opened faces only.
            if (FT_New_Memory_Face(library, f.data(), static_cast<FT_Long>(f.size()), 0, &face) == 0)
                faces.push_back(face);
        }
    }
    ~FreeTypeFaces() {
        // Faces go before the library: FT_Done_FreeType also destroys the faces still open, and
        // releasing them afterwards would use dead handles.
        for (FT_Face f : faces) FT_Done_Face(f);
        FT_Done_FreeType(library);
    }
};

void BM_CffOutlines_FreeType(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.otf.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    FreeTypeFaces ft(corpus.otf);
    std::size_t glyphs = 0;
    for (FT_Face f : ft.faces) glyphs += static_cast<std::size_t>(f->num_glyphs);
    for (auto _ : state) {
        for (FT_Face f : ft.faces) {
            for (FT_Long g = 0; g < f->num_glyphs; ++g) {
                // FT_LOAD_NO_SCALE keeps coordinates in font units, so no character size has to be
                // set first. The value kept is the error code; the outline itself stays in the
                // face's glyph slot until the next load replaces it.
                benchmark::DoNotOptimize(
                    FT_Load_Glyph(f, static_cast<FT_UInt>(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE));
            }
        }
    }
    // The two-argument form leaves out the allocation counter, which would miss FreeType's own
    // malloc calls.
    report(state, glyphs);
}

void BM_Type1Outlines_PdfFont(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.t1.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    std::vector<pdf_font::font::type1::Table> tables;
    std::size_t glyphs = 0;
    for (const auto& t : corpus.t1) {
        tables.push_back(*pdf_font::font::type1::Table::parse(t));
        // Type 1 glyphs are identified by name, so the number of names is the glyph count and the
        // loop below looks outlines up by name.
        glyphs += tables.back().parameters().glyph_names.size();
    }
    CountingSink<pdf_font::font::OutlineBuilder> sink;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (const auto& t : tables) {
            for (const auto& name : t.parameters().glyph_names) benchmark::DoNotOptimize(t.outline(name, sink));
        }
    }
    report(state, glyphs, g_allocations.load() - before);
    benchmark::DoNotOptimize(sink.segments);
}

void BM_Type1Outlines_FreeType(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.t1.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    FreeTypeFaces ft(corpus.t1);
    std::size_t glyphs = 0;
    // This total comes from FreeType's own count, while the other decoder counts names. Each rate
    // is divided by its own total, so glyphs per second remain comparable if the two differ.
    for (FT_Face f : ft.faces) glyphs += static_cast<std::size_t>(f->num_glyphs);
    for (auto _ : state) {
        for (FT_Face f : ft.faces) {
            for (FT_Long g = 0; g < f->num_glyphs; ++g) {
                benchmark::DoNotOptimize(
                    FT_Load_Glyph(f, static_cast<FT_UInt>(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE));
            }
        }
    }
    report(state, glyphs);
}

// Times parsing alone. Items are fonts here, not glyphs, so the rate cannot be set beside those of
// the outline benchmarks.
void BM_CffParse_PdfFont(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.cff.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    for (auto _ : state) {
        // The parsed table is a temporary, so destroying it falls inside the timed loop too.
        for (const auto& c : corpus.cff) benchmark::DoNotOptimize(pdf_font::font::cff::Table::parse(c));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.cff.size()));
}

// The Type 1 counterpart of BM_CffParse_PdfFont, given the complete font file instead of an
// extracted table.
void BM_Type1Parse_PdfFont(benchmark::State& state) {
    const auto& corpus = Corpus::get();
    if (corpus.t1.empty()) return state.SkipWithError("fonts-urw-base35 is not installed");
    for (auto _ : state) {
        for (const auto& t : corpus.t1) benchmark::DoNotOptimize(pdf_font::font::type1::Table::parse(t));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.t1.size()));
}

}  // namespace

// The reported time is for one pass over the whole font set, hence milliseconds. Benchmarks run in
// the order registered, which puts the decoders of one format next to each other in the output.
BENCHMARK(BM_CffOutlines_PdfFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CffOutlines_CffParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CffOutlines_FreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type1Outlines_PdfFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type1Outlines_FreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CffParse_PdfFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type1Parse_PdfFont)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
