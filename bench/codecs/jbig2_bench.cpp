// JBIG2 decoding speed: A4 pages at 300 dpi (2480 x 3508), a text page and a
// dithered photo page, each one generic region (template 0 with TPGDON,
// templates 1 to 3, MMR) written by the test encoder; the text page
// symbol-coded as scanners' encoders code it (its components classified
// into a dictionary in the globals stream, one text region placing them),
// arithmetic and Huffman; a noisy text page coded as lossy encoders code it
// (near matches as refined instances of one symbol, arithmetic); and the
// photo as a halftone (4 x 4 ordered-dither patterns of 17 levels, a grid of
// 620 x 877 cells, arithmetic and MMR planes). Ours goes through the
// PDF filter (decode and invert into the filter's rows); libjbig2dec decodes
// the same bytes in process (jbig2_ctx_new, jbig2_data_in,
// jbig2_complete_page, jbig2_page_out) and its page is inverted the same
// way. Both report pages per second (items_per_second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/encoder.hpp"
#include "encoder/halftone_encoder.hpp"
#include "encoder/symbol_encoder.hpp"
#include "folivane_jbig2/pdf_backend.hpp"

// jbig2.h defines `inline` away when nothing else has, which breaks every
// C++ header read after it (inline namespaces): read it last and take the
// macro back.
extern "C" {
#include <jbig2.h>
}
#undef inline

namespace {

constexpr std::uint32_t WIDTH = 2480;
constexpr std::uint32_t HEIGHT = 3508;

jbig2_test::Pixels text_page() {
    jbig2_test::Pixels p(WIDTH, HEIGHT);
    std::mt19937 rng(42);
    for (std::uint32_t top = 300; top + 40 < HEIGHT - 300; top += 60)
        for (std::uint32_t x = 300; x + 30 < WIDTH - 300;) {
            const std::uint32_t glyph = 18 + rng() % 14;
            if (rng() % 6 == 0) {
                x += glyph;
                continue;
            }
            const std::uint32_t stroke = 3 + rng() % 2;
            const unsigned shape = rng() % 3;
            for (std::uint32_t y = 0; y < 36; ++y)
                for (std::uint32_t dx = 0; dx < glyph - 4; ++dx) {
                    const bool left = dx < stroke, right = dx + stroke >= glyph - 4;
                    const bool t = y < stroke, mid = y >= 16 && y < 16 + stroke, bottom = y + stroke >= 36;
                    const bool on = shape == 0   ? left || right || t || bottom
                                    : shape == 1 ? left || mid || t
                                                 : left || mid || bottom;
                    if (on) p.set(x + dx, top + y, 1);
                }
            x += glyph;
        }
    return p;
}

float photo(std::uint32_t x, std::uint32_t y) {
    return 0.5f + 0.35f * std::sin(x * 0.004f + y * 0.002f) * std::cos(y * 0.005f) + 0.1f * std::sin((x + y) * 0.05f);
}

// The text page with a pixel in 40 flipped along the glyphs' edges, as a
// scan has them: many near matches instead of exact ones.
jbig2_test::Pixels noisy(jbig2_test::Pixels p) {
    std::mt19937 rng(7);
    for (std::uint32_t y = 1; y + 1 < p.height; ++y)
        for (std::uint32_t x = 1; x + 1 < p.width; ++x)
            if (p.at(x, y) != p.at(x + 1, y) && rng() % 40 == 0) p.set(x, y, 1 - p.at(x, y));
    return p;
}

// The photo as a halftone region over the whole page.
std::vector<std::uint8_t> halftone_page(bool mmr) {
    const auto patterns = jbig2_test::dither_patterns(4, 4, 17);
    jbig2_test::HalftoneOptions o;
    o.mmr = mmr;
    o.grid_width = WIDTH / 4;
    o.grid_height = HEIGHT / 4;
    o.rx = 4 * 256;
    std::vector<std::uint8_t> grey(std::size_t{WIDTH} * HEIGHT);
    for (std::uint32_t y = 0; y < HEIGHT; ++y)
        for (std::uint32_t x = 0; x < WIDTH; ++x)
            grey[std::size_t{y} * WIDTH + x] = static_cast<std::uint8_t>(std::clamp(photo(x, y), 0.f, 1.f) * 255);
    const auto values = jbig2_test::quantise(grey, WIDTH, HEIGHT, o, 4, 4, 17);
    return jbig2_test::write_segments(
        {{0, 48, {}, 1, false, jbig2_test::page_information(WIDTH, HEIGHT, 0)},
         {1, 16, {}, 1, false, jbig2_test::pattern_dictionary_data(patterns, false, 0)},
         {2, 22, {1}, 1, false, jbig2_test::halftone_region_data(WIDTH, HEIGHT, 0, 0, 0, values, patterns, o)},
         {3, 49, {}, 1, false, {}}});
}

jbig2_test::Pixels photo_page() {
    jbig2_test::Pixels p(WIDTH, HEIGHT);
    std::vector<float> err(WIDTH + 2, 0), next(WIDTH + 2, 0);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        std::fill(next.begin(), next.end(), 0.f);
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            const float v = photo(x, y);
            const float want = v + err[x + 1];
            const bool black = want < 0.5f;
            const float e = want - (black ? 0.f : 1.f);
            if (black) p.set(x, y, 1);
            err[x + 2] += e * 7 / 16;
            next[x] += e * 3 / 16;
            next[x + 1] += e * 5 / 16;
            next[x + 2] += e / 16;
        }
        std::swap(err, next);
    }
    return p;
}

struct Coding {
    const char* name;
    int template_;
    bool tpgdon, mmr;
};
constexpr Coding CODINGS[] = {{"T0+TPGDON", 0, true, false},
                              {"T1", 1, false, false},
                              {"T2", 2, false, false},
                              {"T3", 3, false, false},
                              {"MMR", 0, false, true}};

struct Coded {
    std::vector<std::uint8_t> data;
    std::shared_ptr<const std::vector<std::uint8_t>> globals;
};

constexpr int GENERIC = 10;
constexpr int CASES = GENERIC + 5;

const Coded& stream(int index) {
    static std::vector<Coded> streams = [] {
        std::vector<Coded> out;
        const jbig2_test::Pixels text = text_page();
        for (const auto& page : {text, photo_page()})
            for (const Coding& c : CODINGS) {
                using jbig2_test::SegmentOut;
                out.push_back({jbig2_test::write_segments(
                                   {{0, 48, {}, 1, false, jbig2_test::page_information(WIDTH, HEIGHT, 0)},
                                    {1,
                                     38,
                                     {},
                                     1,
                                     false,
                                     jbig2_test::generic_region_data(page, 0, 0, 0, c.template_, c.tpgdon,
                                                                     jbig2_test::nominal_at(c.template_), c.mmr)},
                                    {2, 49, {}, 1, false, {}}}),
                               nullptr});
            }
        for (bool huffman : {false, true}) {
            auto coded = jbig2_test::encode_symbol_page(text, huffman);
            out.push_back(
                {std::move(coded.stream), std::make_shared<const std::vector<std::uint8_t>>(std::move(coded.globals))});
        }
        {
            auto coded = jbig2_test::encode_symbol_page(noisy(text), false, true);
            out.push_back(
                {std::move(coded.stream), std::make_shared<const std::vector<std::uint8_t>>(std::move(coded.globals))});
        }
        for (bool mmr : {false, true}) out.push_back({halftone_page(mmr), nullptr});
        return out;
    }();
    return streams[static_cast<std::size_t>(index)];
}

std::string label(int index) {
    if (index == GENERIC) return "text/symbols";
    if (index == GENERIC + 1) return "text/symbols-huffman";
    if (index == GENERIC + 2) return "text/lossy-refined";
    if (index == GENERIC + 3) return "photo/halftone";
    if (index == GENERIC + 4) return "photo/halftone-mmr";
    return std::string(index < 5 ? "text/" : "photo/") + CODINGS[index % 5].name;
}

void BM_Ours(benchmark::State& state) {
    folivane_jbig2::install_pdf_backend();
    const Coded& coded = stream(static_cast<int>(state.range(0)));
    const auto& data = coded.data;
    state.SetLabel(label(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // A fresh globals object each time: a page decode pays for its
        // globals as libjbig2dec's does, not once for the whole run.
        pdf_syntax::filter::DecodeParms parms;
        if (coded.globals)
            parms.jbig2_globals = std::make_shared<const pdf_syntax::filter::jbig2::Globals>(coded.globals);
        auto rows = pdf_syntax::filter::jbig2::decode(data, parms);
        if (!rows) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rows->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["coded_bytes"] = static_cast<double>(data.size());
}

void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

void BM_Jbig2dec(benchmark::State& state) {
    const Coded& coded = stream(static_cast<int>(state.range(0)));
    const auto& data = coded.data;
    state.SetLabel(label(static_cast<int>(state.range(0))));
    const std::size_t row_bytes = (WIDTH + 7) / 8;
    for (auto _ : state) {
        // The globals are parsed within the timed loop, as a PDF reader
        // does for every image that names them.
        Jbig2GlobalCtx* global = nullptr;
        if (coded.globals) {
            Jbig2Ctx* gctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quiet, nullptr);
            jbig2_data_in(gctx, coded.globals->data(), coded.globals->size());
            global = jbig2_make_global_ctx(gctx);
        }
        Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, global, quiet, nullptr);
        jbig2_data_in(ctx, data.data(), data.size());
        jbig2_complete_page(ctx);
        Jbig2Image* page = jbig2_page_out(ctx);
        if (!page) {
            state.SkipWithError("jbig2dec failed");
            jbig2_ctx_free(ctx);
            if (global) jbig2_global_ctx_free(global);
            break;
        }
        std::vector<std::uint8_t> rows(row_bytes * page->height);
        for (std::uint32_t y = 0; y < page->height; ++y)
            for (std::size_t b = 0; b < row_bytes; ++b)
                rows[y * row_bytes + b] = static_cast<std::uint8_t>(~page->data[y * page->stride + b]);
        benchmark::DoNotOptimize(rows.data());
        jbig2_release_page(ctx, page);
        jbig2_ctx_free(ctx);
        if (global) jbig2_global_ctx_free(global);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours)->DenseRange(0, CASES - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2dec)->DenseRange(0, CASES - 1)->Unit(benchmark::kMillisecond);

// `jbig2_bench --dump DIR`: writes every row's stream (NAME.jb2 and, where
// there are globals, NAME.glob) for the peak-memory comparison of the two
// decoders as programs (bench/compare/jbig2.sh --memory).
int dump(const std::string& dir) {
    for (int i = 0; i < CASES; ++i) {
        std::string name = label(i);
        for (char& c : name)
            if (c == '/' || c == '+') c = '-';
        const Coded& coded = stream(i);
        std::ofstream(dir + "/" + name + ".jb2", std::ios::binary)
            .write(reinterpret_cast<const char*>(coded.data.data()), static_cast<std::streamsize>(coded.data.size()));
        if (coded.globals)
            std::ofstream(dir + "/" + name + ".glob", std::ios::binary)
                .write(reinterpret_cast<const char*>(coded.globals->data()),
                       static_cast<std::streamsize>(coded.globals->size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--dump") return dump(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
