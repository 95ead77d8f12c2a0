// The interactive-form and optional-content rules of a validation run and
// the catalog rules of the XMP pass (steps 3, 44, 64 and 88) on real
// files, timed after the open and the object cache (median of --repeat
// runs):
//
//   pdfa_form_rules [--level L] [--repeat N] [--findings] FILE...
//
// prints per file: path, bytes, open ms, cache ms, rules ms, findings.
// make_form.py makes the 10,000-field form of the goal and the 40-level
// field graph listed twice at every level.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/forms.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/optional_content.hpp"
#include "xmp/catalog_rules.hpp"

int main(int argc, char** argv) {
    namespace check = pdf_compliance::check;
    const auto args = pdfa_bench::parse_args(argc, argv, {});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        const auto t0 = pdfa_bench::Clock::now();
        const auto cache = check::ObjectCache::build(pdf);
        const double cache_ms = pdfa_bench::ms_between(t0, pdfa_bench::Clock::now());
        const std::uint8_t part = args->level.part();
        std::vector<pdf_compliance::ComplianceIssue> issues;
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            pdf_compliance::xmp::check_catalog_rules(pdf, args->level, cache, issues);
            check::check_optional_content(pdf, part, issues);
            check::check_need_appearances(pdf, part, issues);
            check::check_acroform_no_xfa(pdf, part, issues);
            if (part != 1) check::check_catalog_needs_rendering(pdf, issues);
        });
        pdfa_bench::print_line(path, *opened, cache_ms, rules_ms, issues, args->findings);
    }
    return 0;
}
