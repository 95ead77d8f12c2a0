// The action and annotation rules of a validation run on real files (the
// shallow action walk, flags, appearances, the deep walk, types and widget
// flags, widgets' and fields' actions, in run order), timed after the open
// (median of --repeat runs):
//
//   pdfa_annotation_rules [--level L] [--repeat N] [--findings] FILE...
//
// prints per file: path, bytes, open ms, 0 (no cache), rules ms, findings;
// with --findings each finding after it ("  rule<TAB>message"). The file
// of the goal is made by make_annotated.py.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bench_files.hpp"
#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/annotations.hpp"

namespace {

namespace check = pdf_compliance::check;

void annotation_rules(const pdf_syntax::pdf::Pdf& pdf, pdf_compliance::PdfALevel level,
                      std::vector<pdf_compliance::ComplianceIssue>& issues) {
    const std::uint8_t part = level.part();
    const std::string_view tag = part == 2 || part == 3 ? "6.5.1" : "6.6.1";
    // As a run does: the annotations read once for every rule.
    const check::PageAnnotations annotations = check::read_page_annotations(pdf);
    check::check_forbidden_actions_rule(pdf, annotations, level, tag, issues);
    check::check_annotation_flags(annotations, part, issues);
    check::check_annotation_appearance(annotations, part, issues);
    check::check_actions_deep(pdf, annotations, level, tag, issues);
    check::check_annotation_subtypes_deep(annotations, level, issues);
    check::check_annotation_flags_deep(pdf, annotations, part, issues);
    check::check_widget_no_action(annotations, level, issues);
    if (part == 1) check::check_field_aa_pdfa1(pdf, issues);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = pdfa_bench::parse_args(argc, argv, {});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        std::vector<pdf_compliance::ComplianceIssue> issues;
        const double rules_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            annotation_rules(opened->doc->pdf(), args->level, issues);
        });
        pdfa_bench::print_line(path, *opened, 0, rules_ms, issues, args->findings);
    }
    return 0;
}
