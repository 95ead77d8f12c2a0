// The tagged-structure, structure-element and language rules of a
// validation run (steps 58, 67, 69 and 70) on real files, each timed after
// the open (median of --repeat runs):
//
//   pdfa_tagged_rules [--level L] [--repeat N] [--findings] FILE...
//
// prints per file: path, bytes, open ms, 0, all rules ms (as the run calls
// them), findings, and then each rule's time on its own. make_book.py makes the tagged 301-page book of the
// goal; make_struct_dag.py a structure whose elements list the next twice.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.hpp"
#include "check/struct_graph.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"

int main(int argc, char** argv) {
    namespace check = pdf_compliance::check;
    using Issues = std::vector<pdf_compliance::ComplianceIssue>;
    const auto args = pdfa_bench::parse_args(argc, argv, {});
    if (!args) return 2;
    for (const std::string& path : args->files) {
        const auto opened = pdfa_bench::open_or_say(path);
        if (!opened) continue;
        const auto& pdf = opened->doc->pdf();
        const std::pair<const char*, std::function<void(Issues&)>> rules[] = {
            {"actual text (58)", [&](Issues& i) { check::check_struct_elem_actualtext_pua(pdf, i); }},
            {"viewer preferences (67)", [&](Issues& i) { check::check_document_structure(pdf, i); }},
            {"language (69)", [&](Issues& i) { check::check_lang_values(pdf, "6.8.4", i); }},
            {"table structure (70)", [&](Issues& i) { check::check_table_structure(pdf, i); }},
            {"figure alt (70)", [&](Issues& i) { check::check_figure_alt_text(pdf, i); }},
            {"role mapping (70)", [&](Issues& i) { check::check_role_mapping(pdf, i); }},
            {"role map cycles (70)", [&](Issues& i) { check::check_rolemap_circular(pdf, i); }},
            {"mark info (70)", [&](Issues& i) { check::check_mark_info(pdf, i); }},
        };
        // As the run calls them: step 70 reads the structure once for its
        // four walks.
        Issues issues;
        const double all_ms = pdfa_bench::median_ms(args->repeat, [&] {
            issues.clear();
            check::check_struct_elem_actualtext_pua(pdf, issues);
            check::check_document_structure(pdf, issues);
            check::check_lang_values(pdf, "6.8.4", issues);
            if (const auto root = check::struct_tree_root(pdf)) {
                const check::StructGraph graph = check::StructGraph::from_root(*root);
                check::check_table_structure(graph, issues);
                check::check_figure_alt_text(graph, issues);
                const auto types = check::struct_types(graph);
                check::check_role_mapping(*root, types, issues);
                check::check_rolemap_circular(*root, types, issues);
            }
            check::check_mark_info(pdf, issues);
        });
        pdfa_bench::print_line(path, *opened, 0.0, all_ms, issues, args->findings);
        for (const auto& [name, rule] : rules) {
            Issues own;
            const double ms = pdfa_bench::median_ms(args->repeat, [&] {
                own.clear();
                rule(own);
            });
            fmt::print("  {}: {:.2f} ms, {} findings\n", name, ms, own.size());
        }
    }
    return 0;
}
