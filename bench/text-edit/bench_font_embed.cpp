// Embedding an installed face for a few characters: the time of one
// embed_text (open, subset, font objects) for a Latin face and a CJK face,
// and what it adds to the saved file. The counter "share_of_face" is the
// added bytes over the whole face file: the subset of a CJK face for a few
// characters must stay well under 2 % of embedding the face whole.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_manip/font_embed.hpp"

namespace {

namespace fe = pdf_manip::font_embed;

std::size_t saved_size(folivane_objkit::document::Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc.save_internal(sink)) return 0;
    return out.size();
}

void embed(benchmark::State& state, const char* path, const char* text) {
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("face file missing");
        return;
    }
    auto face = fe::open_face_file(path);
    if (!face) {
        state.SkipWithError(face.error().message().c_str());
        return;
    }
    folivane_objkit::document::Document empty;
    const std::size_t base = saved_size(empty);
    std::size_t added = 0;
    for (auto _ : state) {
        folivane_objkit::document::Document doc;
        auto made = fe::embed_text(doc, *face, text);
        if (!made) {
            state.SkipWithError(made.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(made->font);
        state.PauseTiming();
        added = saved_size(doc) - base;
        state.ResumeTiming();
    }
    state.counters["added_bytes"] = static_cast<double>(added);
    state.counters["share_of_face"] =
        static_cast<double>(added) / static_cast<double>(std::filesystem::file_size(path));
}

void BM_EmbedLatin(benchmark::State& state) {
    embed(state, "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "The quick brown fox");
}
void BM_EmbedCjk(benchmark::State& state) {
    embed(state, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "漢字かな語");
}

BENCHMARK(BM_EmbedLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedCjk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
