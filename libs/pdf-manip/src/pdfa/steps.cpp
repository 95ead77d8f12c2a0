// The steps of the conversion in their order. A step whose repair has not
// been written yet is a named function that changes nothing and reports
// nothing: the order, the progress names and the guard are in place for it.
#include <fmt/format.h>

#include "folivane_support/coded_text.hpp"
#include "output_steps.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace pdf_manip::pdfa {

namespace {

StepResult cleanup(PdfAConversion& c) { return clean_up_document(c); }
StepResult preserve_single_cff_zero(PdfAConversion& c) {
    pdfa_fonts::preserve_single_cff_zero(c.document);
    return {};
}
// The colour run before the fix-ups; of its report the conversion keeps
// whether it added the output intent.
StepResult normalize_colorspaces(PdfAConversion& c) {
    auto report = pdfa_colorspace::normalize_colorspaces(c.document, c.level);
    if (!report) return std::unexpected(std::move(report.error()));
    c.report.output_intent_added = report->srgb_output_intent_added;
    return {};
}
// The fix-up pass never fails; what it had to drop it says in warnings.
StepResult run_fixups(PdfAConversion& c) {
    pdfa_fixups::FixupOptions options;
    options.level = c.level;
    options.warn = [&c](std::string text) { c.warn(std::move(text)); };
    options.warn_coded = [&c](folivane_support::text::CodedText coded) { c.warn(std::move(coded)); };
    options.unwrapped_opentype = &c.unwrapped_opentype;
    (void)pdfa_fixups::run_fixups(c.document, options);
    c.unwrapped_opentype = {};
    return {};
}
StepResult cff_missing_space(PdfAConversion& c) {
    pdfa_fonts::fix_cff_subset_missing_space(c.document);
    return {};
}
StepResult root_repair(PdfAConversion& c) { return repair_catalog(c); }
// The same run over what the fix-ups left; its report is not kept.
StepResult normalize_colorspaces_post_fixups(PdfAConversion& c) {
    if (auto report = pdfa_colorspace::normalize_colorspaces(c.document, c.level); !report)
        return std::unexpected(std::move(report.error()));
    return {};
}
StepResult xmp_metadata(PdfAConversion& c) { return write_xmp_metadata(c); }
StepResult blank_cid_zero(PdfAConversion& c) {
    pdfa_fonts::fix_blank_cid_zero(c.document);
    return {};
}
StepResult compact_storage(PdfAConversion& c) { return compact_storage_step(c); }
// The CIDSet repair runs again once the programs are subset: PDF/A-1 asks
// CIDFont subsets for a /CIDSet, and the fonts were no subsets when it ran
// first. A zeroing subset keeps every glyph id, so the CIDs present are
// still all of the program's.
void rerun_cidset_after_subset(PdfAConversion& c) { pdfa_fonts::fix_cidset(c.document); }
// The subsetter's counts reach the result; what it left whole, and why, the
// warnings.
StepResult subset_fonts(PdfAConversion& c) {
    const pdfa_subset::SubsetReport report = pdfa_subset::subset_fonts(c.document);
    c.report.programs_subsetted = report.programs_subsetted;
    c.report.subset_bytes_saved = report.bytes_saved;
    for (const auto& [id, reason] : report.skipped) {
        auto warning = folivane_support::text::coded(
            "font-program-left-whole", "font program {} left whole: {}",
            folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation)),
            folivane_support::text::param("reason", reason));
        folivane_support::text::add_value_code(warning, "reason", pdfa_subset::subset_reason(reason));
        c.warn(std::move(warning));
    }
    for (const auto& [id, count] : report.out_of_range_glyphs) {
        c.warn(folivane_support::text::coded(
            "font-glyphs-out-of-range", "font program {}: {} glyph ids beyond its glyph count left out of its subset",
            folivane_support::text::param("object", fmt::format("{} {} R", id.number, id.generation)),
            folivane_support::text::param("count", count)));
    }
    rerun_cidset_after_subset(c);
    return {};
}
// Subsetting blanks charstrings; the CIDFonts' widths follow the new programs.
StepResult cid_widths_after_subset(PdfAConversion& c) {
    pdfa_fonts::fix_cff_widths(c.document);
    return {};
}

}  // namespace

std::vector<PdfAStep> conversion_steps() {
    std::vector<PdfAStep> steps = {
        {"page_tree", "page_tree", repair_page_tree, false},
        {"cleanup", "cleanup", cleanup, false},
        {"preserve_single_cff_zero", "preserve_single_cff_zero", preserve_single_cff_zero, false},
    };
    for (PdfAStep& step : font_steps()) steps.push_back(std::move(step));
    const std::vector<PdfAStep> after = {
        {"colorspace", "normalize_colorspaces", normalize_colorspaces, false},
        {"fixups", "run_fixups", run_fixups, false},
        {"cff_missing_space", "cff_missing_space", cff_missing_space, false},
        {"root_repair", "root_repair", root_repair, false},
        {"colorspace_post_fixups", "normalize_colorspaces (post-fixups)", normalize_colorspaces_post_fixups, false},
        {"xmp_metadata", "xmp_metadata", xmp_metadata, false},
        {"blank_cid_zero", "blank_cid_zero", blank_cid_zero, true},
        {"compact_storage", "compact_storage", compact_storage, false},
        {"subset_fonts", "subset_fonts", subset_fonts, false},
        {"compact_storage", "compact_storage", compact_storage, false},
        {"cid_widths_after_subset", "cid_widths_after_subset", cid_widths_after_subset, false},
    };
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
}

}  // namespace pdf_manip::pdfa
