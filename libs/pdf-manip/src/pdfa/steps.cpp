// The steps of the conversion in their order. A step whose repair has not
// been written yet is a named function that changes nothing and reports
// nothing: the order, the progress names and the guard are in place for it.
#include <array>

#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa {

namespace {

StepResult nothing_yet(PdfAConversion&) { return {}; }

StepResult cleanup(PdfAConversion& c) { return nothing_yet(c); }
StepResult preserve_single_cff_zero(PdfAConversion& c) { return nothing_yet(c); }
StepResult normalize_colorspaces(PdfAConversion& c) { return nothing_yet(c); }
// The fix-up pass never fails; what it had to drop it says in warnings.
StepResult run_fixups(PdfAConversion& c) {
    pdfa_fixups::FixupOptions options;
    options.level = c.level;
    options.warn = [&c](std::string text) { c.warn(std::move(text)); };
    (void)pdfa_fixups::run_fixups(c.document, options);
    return {};
}
StepResult cff_missing_space(PdfAConversion& c) { return nothing_yet(c); }
StepResult root_repair(PdfAConversion& c) { return nothing_yet(c); }
StepResult normalize_colorspaces_post_fixups(PdfAConversion& c) { return nothing_yet(c); }
StepResult xmp_metadata(PdfAConversion& c) { return nothing_yet(c); }
StepResult blank_cid_zero(PdfAConversion& c) { return nothing_yet(c); }
StepResult compact_storage(PdfAConversion& c) { return nothing_yet(c); }
StepResult subset_fonts(PdfAConversion& c) { return nothing_yet(c); }
StepResult cid_widths_after_subset(PdfAConversion& c) { return nothing_yet(c); }

// "preserve_symbolic_text" takes the two substitution plans after its
// repair, while the fonts embedding will substitute still lack programs.
StepResult preserve_symbolic_text(PdfAConversion& c) { return nothing_yet(c); }

// The font steps in their order; each is filled by the repair it names.
constexpr std::array<std::string_view, 43> FONT_STEPS = {
    "promote_inline_fonts",
    "preserve_custom_cff_encoding",
    "preserve_symbolic_text",
    "font_embed",
    "ucs2_reencode",
    "registry_cid_aim",
    "pfb_streams",
    "type1_stub_fonts",
    "mislabeled_truetype",
    "truetype_with_cff_program",
    "cff_invalid_bcd",
    "type1_charstrings",
    "type1_eexec_space",
    "cff_widths",
    "tt_cid_widths",
    "charset",
    "font_encoding",
    "symbolic_cmap",
    "unicode_cmap",
    "cff_tounicode",
    "type1_tounicode",
    "type0_tounicode",
    "tounicode_forbidden",
    "classic_symbolic_encoding_pre",
    "notdef_refs",
    "type3_notdef",
    "cid_notdef",
    "symbolic_notdef",
    "simple_range_notdef",
    "subset_missing_glyphs",
    "undef_encoding",
    "symbolic_flags",
    "classic_symbolic_encoding",
    "missing_widths",
    "type3_widths",
    "width_mismatches",
    "symbolic_widths",
    "remaining_tt_widths",
    "cidset",
    "cidtogidmap",
    "width_mismatches_final",
    "cff_enc_supplements",
    "custom_cff_enc_widths",
};

}  // namespace

std::vector<PdfAStep> font_steps() {
    std::vector<PdfAStep> steps;
    steps.reserve(FONT_STEPS.size());
    for (const std::string_view name : FONT_STEPS) {
        auto run = name == "preserve_symbolic_text" ? preserve_symbolic_text : nothing_yet;
        steps.push_back({name, name, run, false});
    }
    return steps;
}

std::expected<void, PdfAConvertError> run_font_steps(PdfAConversion& conversion, const PdfAConvertOptions& options) {
    for (const PdfAStep& step : font_steps())
        if (auto ok = run_step(conversion, options, step); !ok) return ok;
    return {};
}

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
