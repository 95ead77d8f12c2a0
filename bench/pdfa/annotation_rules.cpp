// The action and annotation rules of a validation run on real files (the
// shallow action walk, flags, appearances, the deep walk, types and widget
// flags, widgets' and fields' actions, in run order), timed after the open
// (median of --repeat runs):
//
//   pdfa_annotation_rules [--level L] [--repeat N] [--findings] [--times] FILE...
//
// prints per file: path, bytes, open ms, 0 (no cache), rules ms, findings;
// with --findings each finding after it ("  rule<TAB>message"), with
// --times the milliseconds of each rule of the last run ("  name<TAB>ms").
// The file of the goal is made by make_annotated.py.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/annotations.hpp"

namespace {

namespace check = pdf_compliance::check;

using Times = std::vector<std::pair<std::string_view, double>>;

void annotation_rules(const pdf_syntax::pdf::Pdf& pdf, pdf_compliance::PdfALevel level,
                      std::vector<pdf_compliance::ComplianceIssue>& issues, Times& times) {
    const std::uint8_t part = level.part();
    const std::string_view tag = part == 2 || part == 3 ? "6.5.1" : "6.6.1";
    times.clear();
    auto at = pdfa_bench::Clock::now();
    const auto lap = [&](std::string_view name) {
        const auto now = pdfa_bench::Clock::now();
        times.emplace_back(name, pdfa_bench::ms_between(at, now));
        at = now;
    };
    // As a run does: the annotations read once for every rule.
    const check::PageAnnotations annotations = check::read_page_annotations(pdf);
    lap("read annotations");
    check::check_forbidden_actions_rule(pdf, annotations, level, tag, issues);
    lap("shallow actions");
    check::check_annotation_flags(annotations, part, issues);
    if (part == 1) check::check_annotation_types_pdfa1(annotations, issues);
    lap("flags");
    check::check_annotation_appearance(annotations, part, issues);
    lap("appearances");
    check::check_actions_deep(pdf, annotations, level, tag, issues);
    lap("deep actions");
    check::check_annotation_subtypes_deep(annotations, level, issues);
    check::check_annotation_flags_deep(pdf, annotations, part, issues);
    lap("types, widget flags");
    check::check_widget_no_action(annotations, level, issues);
    if (part == 1) check::check_field_aa_pdfa1(pdf, issues);
    lap("widgets, fields");
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = pdfa_bench::parse_args(argc, argv, {"--times"});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        std::vector<pdf_compliance::ComplianceIssue> issues;
        Times times;
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            annotation_rules(opened->doc->pdf(), args->level, issues, times);
        });
        pdfa_bench::print_line(path, *opened, 0, rules_ms, issues, args->findings);
        if (args->flags.contains("--times")) {
            for (const auto& [name, ms] : times) fmt::print("  {}\t{:.1f}\n", name, ms);
        }
    }
    return 0;
}
