// pdfa_file_rules [--level L] [--repeat N] [--findings] FILE...: the
// identification, header, cross-reference and trailer rules of a
// validation run on each file, outside the run (so that no fatal gate
// stops them on files without PDF/A metadata), opened as the application
// opens it. One tab-separated line per file: the file, its bytes, the
// milliseconds of the open, of the object cache (which the encryption rule
// reads), and the median of N runs of the rules (raw-byte scans and the
// object rules together), then the number of findings; with --findings,
// each finding on a line of its own after it ("  rule<TAB>message").
#include <fmt/format.h>

#include <string>

#include "bench_files.hpp"
#include "check/raw_bytes.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdfa/identification_rules.hpp"
#include "pdfa/run.hpp"

namespace {

using pdf_compliance::pdfa::Run;
namespace rules = pdf_compliance::pdfa::rules;
namespace check = pdf_compliance::check;

// The rules in the run's order, with the run's arguments.
void file_rules(Run& run) {
    const std::string_view file = check::raw::file_of(run.pdf);
    if (run.part == 1) rules::metadata_stream_filter(run);
    rules::identification_claim(run);
    rules::unreadable_identification(run);
    rules::encryption(run);
    check::check_file_header(run.pdf, run.part, run.issues);
    rules::header_line(file, run.issues);
    check::check_xref_format(run.pdf, run.issues);
    check::check_trailer_requirements(run.pdf, run.part, run.issues);
    rules::empty_identifier_xref_stream(file, run.issues);
    rules::data_after_end_marker(file, run.issues);
    pdf_compliance::pdfa::check_xref_syntax_pdfa(run.pdf, run.level, run.issues);
    if (run.part == 4) check::check_catalog_version_pdfa4(run.pdf, run.issues);
    check::check_linearization(run.pdf, run.issues);
    rules::obj_keyword_fallback(file, run.part, run.issues, run.issues.size());
    rules::external_file_fallback(file, run.issues);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = pdfa_bench::parse_args(argc, argv, {});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        Run run(pdf, args->level);
        const auto t0 = pdfa_bench::Clock::now();
        run.cache = check::ObjectCache::build(pdf);
        const double cache_ms = pdfa_bench::ms_between(t0, pdfa_bench::Clock::now());
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            run.issues.clear();
            file_rules(run);
        });
        pdfa_bench::print_line(path, *opened, cache_ms, rules_ms, run.issues, args->findings);
    }
    return 0;
}
