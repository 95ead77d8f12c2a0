// The graphics-state, halftone and rendering-intent rules of a validation
// run on real files (rendering intents, halftones and transfer functions,
// then the graphics-state restrictions, in run order), timed after the open
// and the object cache (median of --repeat runs, each with a fresh
// decoded-stream cache, as a run that decoded nothing before them):
//
//   pdfa_graphics_rules [--level L] [--repeat N] [--findings] [--times] FILE...
//
// prints per file: path, bytes, open ms, object cache and annotations ms, rules ms,
// findings; with --times the milliseconds of each rule of the last run
// ("  name<TAB>ms"), and the graphics-state rule once more with the
// document-wide pass walking the table instead of the cache.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/extgstate.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/rendering_intents.hpp"

namespace {

namespace check = pdf_compliance::check;

using Times = std::vector<std::pair<std::string_view, double>>;

void graphics_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, const check::ObjectCache& cache,
                    const check::PageAnnotations& annotations, std::vector<pdf_compliance::ComplianceIssue>& issues,
                    Times& times) {
    times.clear();
    check::DecodedStreamCache streams;
    auto at = pdfa_bench::Clock::now();
    const auto lap = [&](std::string_view name) {
        const auto now = pdfa_bench::Clock::now();
        times.emplace_back(name, pdfa_bench::ms_between(at, now));
        at = now;
    };
    check::check_rendering_intents(pdf, annotations, issues, streams);
    lap("rendering intents");
    check::check_halftone_and_transfer(pdf, annotations, part, issues, streams);
    lap("halftones, transfer functions");
    check::check_extgstate_restrictions(pdf, annotations, part, issues, streams, cache);
    lap("graphics-state restrictions");
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = pdfa_bench::parse_args(argc, argv, {"--times"});
    if (!args) return 2;
    const std::uint8_t part = args->level.part();
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        const auto t0 = pdfa_bench::Clock::now();
        const check::ObjectCache cache = check::ObjectCache::build(pdf);
        // As a run has them: read by its first annotation rule.
        const check::PageAnnotations annotations = check::read_page_annotations(pdf);
        const double cache_ms = pdfa_bench::ms_between(t0, pdfa_bench::Clock::now());
        std::vector<pdf_compliance::ComplianceIssue> issues;
        Times times;
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            graphics_rules(pdf, part, cache, annotations, issues, times);
        });
        pdfa_bench::print_line(path, *opened, cache_ms, rules_ms, issues, args->findings);
        if (args->flags.contains("--times")) {
            for (const auto& [name, ms] : times) fmt::print("  {}\t{:.2f}\n", name, ms);
            // An empty cache sends the document-wide pass to the table.
            const check::ObjectCache none;
            std::vector<pdf_compliance::ComplianceIssue> again;
            const double table_ms = pdfa_bench::median_ms(args->repeat, [&] {
                again.clear();
                check::DecodedStreamCache streams;
                check::check_extgstate_restrictions(pdf, annotations, part, again, streams, none);
            });
            fmt::print("  graphics-state restrictions, table walked\t{:.2f}\n", table_ms);
        }
    }
    return 0;
}
