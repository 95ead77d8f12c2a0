// The page boundary, implementation-limit, explicit-resource and form
// XObject rules of a validation run (steps 24, 28, 29, 38, 43, 79 and the
// PostScript rule of 86), or with --images the two image rules (steps 32
// and 46), on real files, timed after the open and the object cache
// (median of --repeat runs; the first run decodes the pages' content,
// which the pages keep):
//
//   pdfa_page_rules [--level L] [--repeat N] [--findings] [--images] FILE...
//
// prints per file: path, bytes, open ms, cache ms, rules ms, findings, and
// the first run's ms. With --names it times the raw name-token scan alone
// over the file's bytes and prints its rate in MB/s instead of findings.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/images.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/page_limits.hpp"
#include "pdf_compliance/check/resources.hpp"

int main(int argc, char** argv) {
    namespace check = pdf_compliance::check;
    const auto args = pdfa_bench::parse_args(argc, argv, {"--images", "--names"});
    if (!args) return 2;
    const bool images = args->flags.contains("--images");
    const bool names = args->flags.contains("--names");
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        if (names) {
            const std::string_view file = pdf_syntax::as_text(pdf.data().bytes());
            std::optional<std::size_t> found;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] { found = check::first_long_name_token(file); });
            fmt::print("{}\t{}\tname scan {:.1f} ms\t{:.0f} MB/s\t{}\n", path, file.size(), ms,
                       static_cast<double>(file.size()) / 1e6 / (ms / 1000.0),
                       found ? fmt::format("a name of {} bytes", *found) : std::string("no long name"));
            continue;
        }
        const auto t0 = pdfa_bench::Clock::now();
        const auto cache = check::ObjectCache::build(pdf);
        const double cache_ms = pdfa_bench::ms_between(t0, pdfa_bench::Clock::now());
        const std::uint8_t part = args->level.part();
        std::vector<pdf_compliance::ComplianceIssue> issues;
        const auto run = [&] {
            issues.clear();
            if (images) {
                check::check_image_xobjects(pdf, issues);
                check::check_image_xobject_colorspaces(pdf, issues);
                return;
            }
            check::check_page_dimensions_with_cache(pdf, cache, part, issues);
            check::check_form_xobjects(pdf, issues);
            check::check_page_boundary_sizes(pdf, issues);
            check::check_all_page_boundaries(pdf, issues);
            check::check_form_xobject_geometry(pdf, issues);
            if (part != 1) {
                check::check_explicit_resources(pdf, issues);
                check::check_resource_names_exist(pdf, issues);
            }
            check::check_postscript_xobjects(pdf, part, issues);
        };
        const double first_ms = pdfa_bench::median_ms(1, run);
        const double rules_ms = pdfa_bench::median_ms(args->repeat, run);
        pdfa_bench::print_line(path, *opened, cache_ms, rules_ms, issues, false);
        fmt::print(stderr, "{}: first run {:.2f} ms\n", path, first_ms);
        if (args->findings) {
            for (const auto& issue : issues) fmt::print("  {}\t{}\n", issue.rule, issue.message);
        }
    }
    return 0;
}
