// The signature and embedded-file rules of a validation run (steps 40, 65,
// 66 and 86) on real files, timed after the open and the object cache
// (median of --repeat runs), once with the run's cache and once with an
// empty one, where the two object scans walk the table themselves:
//
//   pdfa_signature_rules [--level L] [--repeat N] [--findings] FILE...
//
// prints per file: path, bytes, open ms, cache ms, rules ms, findings, and
// then the rules' time without the cache. make_signed.py makes the file of
// the goal (1,000 signature fields and 1,000 embedded files).
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/embedded_files.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/signatures.hpp"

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
        auto rules = [&](const check::ObjectCache& objects) {
            issues.clear();
            check::check_embedded_file_streams(pdf, part, issues);
            check::check_signature_restrictions(pdf, issues);
            check::check_sig_byterange_coverage(pdf, issues);
            if (part >= 2) {
                check::check_docmdp_signature_restriction(pdf, issues);
                check::check_perms_dict(pdf, part, issues);
            }
            check::check_embedded_file_spec_keys(pdf, part, issues);
            check::check_embedded_file_af_association(pdf, part, issues);
            check::check_filespec_without_ef(pdf, objects, part, issues);
            check::check_embedded_files_in_names_tree(pdf, objects, part, issues);
            check::check_embedded_file_conformance(pdf, args->level, objects, issues);
        };
        const check::ObjectCache empty;
        const double uncached_ms = pdfa_bench::median_ms(args->repeat, [&] { rules(empty); });
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] { rules(cache); });
        pdfa_bench::print_line(path, *opened, cache_ms, rules_ms, issues, args->findings);
        fmt::print("  without the cache (the scans walk the table): {:.2f} ms\n", uncached_ms);
    }
    return 0;
}
