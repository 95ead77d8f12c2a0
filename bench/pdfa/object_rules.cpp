// pdfa_object_rules [--level L] [--repeat N] [--findings] [--whole-file] FILE...:
// the stream, hexadecimal-string, object-header, name and object-limit
// rules of a validation run on each file, outside the run, opened as the
// application opens it. One tab-separated line per file: the file, its
// bytes, the milliseconds of the object cache, the median of N runs of the
// raw scans together (stream keywords and lengths, hexadecimal strings in
// the objects and the page content, object headers), the slowest cached
// rule's median and its name, then the number of findings; with
// --findings each finding follows on a line of its own, with --times each
// cached rule's median.
//
// --whole-file runs the raw scans over the whole file as one object, the
// way they read it before they were held to the objects the table names
// (stream data read as syntax, left-over objects judged): the count of
// findings before and after.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "check/object_spans.hpp"
#include "check/page_content.hpp"
#include "check/raw_bytes.hpp"
#include "check/raw_scans.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/object_limits.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/check/streams.hpp"

namespace {

namespace check = pdf_compliance::check;
using Issues = std::vector<pdf_compliance::ComplianceIssue>;
using pdfa_bench::median_ms;

void raw_scans(const pdf_syntax::pdf::Pdf& pdf, pdf_compliance::PdfALevel level, bool whole_file, Issues& issues) {
    const std::string_view file = check::raw::file_of(pdf);
    const std::vector<check::ObjectSpan> spans =
        whole_file ? std::vector<check::ObjectSpan>{{0, file.size(), 0, 0}} : check::object_spans(pdf);
    check::check_stream_length(file, spans, pdf.xref(), issues);
    const std::string_view tag = level.part() == 4 ? "6.1.5" : "6.1.6";
    if (!check::check_hex_strings_in_objects(file, spans, tag, issues)) {
        for (const auto& page : pdf.pages()) {
            const auto content = check::page_content(page);
            if (content && check::check_hex_strings_in_content(pdf_syntax::as_text(*content), tag, issues)) break;
        }
    }
    check::check_object_syntax_spacing(file, spans, level.part(), issues);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = pdfa_bench::parse_args(argc, argv, {"--whole-file", "--times"});
    if (!args) return 2;
    const auto level = args->level;
    const int repeat = args->repeat;
    const bool whole_file = args->flags.contains("--whole-file");
    const bool times = args->flags.contains("--times");
    const std::uint8_t part = level.part();
    const std::vector<std::pair<std::string_view, std::function<void(const check::ObjectCache&, Issues&)>>> cached = {
        {"filters", [&](const auto& c, auto& i) { check::check_stream_filters_cached(c, part, i); }},
        {"empty keys", [](const auto& c, auto& i) { check::check_stream_empty_keys_cached(c, i); }},
        {"external files", [](const auto& c, auto& i) { check::check_stream_external_refs_cached(c, i); }},
        {"string length", [&](const auto& c, auto& i) { check::check_name_length_limit_cached(c, part, i); }},
        {"array size", [](const auto& c, auto& i) { check::check_array_capacity_limit_cached(c, i); }},
        {"near zero", [](const auto& c, auto& i) { check::check_near_zero_reals_cached(c, i); }},
        {"integer range", [](const auto& c, auto& i) { check::check_integer_range_cached(c, i); }},
        {"real range", [](const auto& c, auto& i) { check::check_real_value_limits_cached(c, i); }},
        {"names", [](const auto& c, auto& i) { check::check_name_utf8_cached(c, i); }},
    };
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const std::size_t size = opened->bytes;
        const auto& pdf = opened->doc->pdf();
        const auto t0 = pdfa_bench::Clock::now();
        const auto cache = check::ObjectCache::build(pdf);
        const double cache_ms = pdfa_bench::ms_between(t0, pdfa_bench::Clock::now());
        Issues issues;
        const double scans_ms = median_ms(repeat, [&] {
            issues.clear();
            raw_scans(pdf, level, whole_file, issues);
        });
        double slowest = 0;
        std::string_view slowest_name = "-";
        std::string each;
        Issues cached_issues;
        for (const auto& [name, rule] : cached) {
            Issues one;
            const double ms = median_ms(repeat, [&] {
                one.clear();
                rule(cache, one);
            });
            each += fmt::format("  {}\t{:.2f} ms\n", name, ms);
            if (ms > slowest) {
                slowest = ms;
                slowest_name = name;
            }
            cached_issues.insert(cached_issues.end(), one.begin(), one.end());
        }
        issues.insert(issues.end(), cached_issues.begin(), cached_issues.end());
        fmt::print("{}\t{}\t{:.1f}\t{:.2f}\t{:.2f}\t{}\t{}\n", path, size, cache_ms, scans_ms, slowest, slowest_name,
                   issues.size());
        if (times) fmt::print("{}", each);
        if (args->findings) {
            for (const auto& issue : issues) fmt::print("  {}\t{}\n", issue.rule, issue.message);
        }
    }
    return 0;
}
