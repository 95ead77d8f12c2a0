// The whole conversion of one file twice, once with the decoded-program cache
// of the font steps and once decoding every program at every read, for
// program_cache_corpus.sh:
//
//   pdfa_program_cache_convert IN LEVEL [RUNS]
//
// Prints one tab-separated line: the file, whether both saves are the same
// bytes ("same" or "DIFFERENT"), the programs read through the cache, the
// reads, the decodes (each program is decoded again only after a step
// rewrote it), and the milliseconds of the 43 font steps and of all steps
// with and without the cache, the least of RUNS (1) runs of each, taken
// in turn. Exit 1 when the bytes differ or a run fails.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "folivane_objkit/writer.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts.hpp"

namespace {

using namespace pdf_manip::pdfa;

struct Run {
    std::vector<std::uint8_t> saved;
    std::uint64_t programs = 0;
    std::uint64_t reads = 0;
    std::uint64_t decodes = 0;
    double font_ms = 0;
    double all_ms = 0;
};

std::optional<Run> convert(const std::vector<std::uint8_t>& file, PdfATarget level, bool cache) {
    auto loaded = load_for_conversion(file);
    if (!loaded) {
        fmt::print(stderr, "{}\n", loaded.error().to_string());
        return std::nullopt;
    }
    std::set<std::string, std::less<>> font_names;
    for (const auto& step : pdf_manip::pdfa_fonts::font_step_table()) font_names.emplace(step.name);
    Run run;
    PdfAConvertOptions options;
    options.level = level;
    options.clock = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1700000000)}; };
    options.step_time = [&](std::string_view label, double ms) {
        run.all_ms += ms;
        if (font_names.contains(label)) run.font_ms += ms;
    };
    PdfAConversion conversion(loaded->document, options);
    conversion.cache_programs = cache;
    for (const PdfAStep& step : conversion_steps()) {
        if (auto ok = run_step(conversion, options, step); !ok) {
            fmt::print(stderr, "{}\n", ok.error().to_string());
            return std::nullopt;
        }
    }
    run.programs = conversion.programs.size();
    run.reads = conversion.programs.reads();
    run.decodes = conversion.programs.decodes();
    folivane_objkit::writer::VecSink sink(run.saved);
    if (!loaded->document.save_internal(sink)) {
        fmt::print(stderr, "not saved\n");
        return std::nullopt;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fmt::print(stderr, "usage: pdfa_program_cache_convert IN LEVEL [RUNS]\n");
        return 2;
    }
    const auto level = target_from_name(argv[2]);
    if (!level) {
        fmt::print(stderr, "unknown level {}\n", argv[2]);
        return 2;
    }
    const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<Run> cached;
    std::optional<Run> uncached;
    bool same = true;
    const auto keep_least = [](std::optional<Run>& kept, Run run) {
        if (kept) {
            run.font_ms = std::min(run.font_ms, kept->font_ms);
            run.all_ms = std::min(run.all_ms, kept->all_ms);
        }
        kept = std::move(run);
    };
    for (int i = 0; i < runs; ++i) {
        // The order turns each time: the first run also warms the file
        // system's cache of the installed fonts.
        for (const bool cache : {i % 2 == 0, i % 2 != 0}) {
            auto run = convert(file, *level, cache);
            if (!run) {
                fmt::print("{}\tFAILED\n", argv[1]);
                return 1;
            }
            auto& kept = cache ? cached : uncached;
            if (kept && kept->saved != run->saved) same = false;
            keep_least(kept, std::move(*run));
        }
    }
    same = same && cached->saved == uncached->saved;
    fmt::print("{}\t{}\t{}\t{}\t{}\t{:.1f}\t{:.1f}\t{:.1f}\t{:.1f}\n", argv[1], same ? "same" : "DIFFERENT",
               cached->programs, cached->reads, cached->decodes, cached->font_ms, uncached->font_ms, cached->all_ms,
               uncached->all_ms);
    return same ? 0 : 1;
}
