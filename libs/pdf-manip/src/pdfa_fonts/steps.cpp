// The font steps of the PDF/A conversion in their fixed order. Each entry is
// a function of its own, so that the repair that fills a step replaces only
// its body; the entries still empty change nothing and report nothing.
#include <fmt/format.h>

#include <array>

#include "folivane_support/coded_text.hpp"
#include "pdf_manip/pdfa_fonts.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/notdef_text.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/substitutions.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using pdfa::PdfAConversion;

// The report's warnings, each font step's with its code beside its text.
FontWarnings warnings_of(PdfAConversion& c) { return {&c.report.warnings, &c.report.coded_warnings}; }

// Whether the catalog holds an interactive form, whose fields' values the
// fix-up pass may draw.
bool has_form(const Document& document) {
    const auto catalog = document.catalog();
    const folivane_objkit::object::Object* form = catalog ? (*catalog)->find("AcroForm") : nullptr;
    if (const ObjectId* ref = form != nullptr ? form->if_reference() : nullptr) form = stored_object(document, *ref);
    return form != nullptr && form->is_dict();
}

void promote_inline_fonts(PdfAConversion& c) { promote_inline_font_dicts(c.document); }
void preserve_custom_cff_encoding(PdfAConversion& c) { pdfa_fonts::preserve_custom_cff_encoding(c.document); }

// The symbolic fonts' text is kept through ToUnicode maps first. The two
// substitution plans are taken right after, while the fonts that embedding
// will substitute still show by their missing programs, into
// `ucs2_substitutions` and `registry_cid_substitutions` for the two steps
// after "font_embed".
void preserve_symbolic_text(PdfAConversion& c) {
    add_encoding_tounicode(c.document, true, warnings_of(c), map_scope_of(c.level));
    c.ucs2_substitutions = plan_ucs2_type0_substitutions(c.document);
    c.registry_cid_substitutions = plan_registry_cid_substitutions(c.document);
}

void missing_fonts(PdfAConversion& c) { supply_missing_fonts(c.document, warnings_of(c)); }
// Its report goes to `conversion.report.fonts`, which the driver turns into
// the conversion's font messages.
void font_embed(PdfAConversion& c) { run_font_embed_step(c); }
void ucs2_reencode(PdfAConversion& c) {
    reencode_substituted_ucs2_type0_fonts::run(c.document, c.ucs2_substitutions, &c.composite_sources);
}
// A font it cannot aim would draw arbitrary glyphs of its substitute: it
// joins the report's failures and the conversion's warnings.
void registry_cid_aim(PdfAConversion& c) {
    const RegistryAimReport report = aim_substituted_registry_cid_fonts::run(
        c.document, c.registry_cid_substitutions, &c.composite_sources, pdfa::part(c.level) == 1);
    for (const auto& [font, reason] : report.failures) {
        c.warn(folivane_support::text::coded("font-embedding-failed", "font embedding failed for {}: {}",
                                             folivane_support::text::param("font", font),
                                             folivane_support::text::param("reason", reason)));
        if (c.report.fonts)
            c.report.fonts->failures.emplace_back(font, folivane_support::text::CodedText{"", reason, {}});
    }
}
// The eexec repairs after it find the encrypted section through /Length1 and
// /Length2: plain programs that lack them get them here too. The CFF steps
// after it know a bare CFF program by its /Subtype, which it gets here when
// it has none. At part 1 an OpenType program with CFF outlines is unwrapped
// first, before the CFF steps read it: that part has no /OpenType subtype.
// In a document with a form, what the unwrapping drops is kept for the
// fix-up pass's form appearances (`unwrapped_opentype`).
void pfb_streams(PdfAConversion& c) {
    if (pdfa::part(c.level) == 1)
        unwrap_opentype_font_files(c.document, has_form(c.document) ? &c.unwrapped_opentype : nullptr);
    fix_pfb_font_streams(c.document);
    fix_font_file_lengths(c.document);
    fix_font_file_subtypes(c.document);
}
void type1_stub_fonts(PdfAConversion& c) { fix_type1_stub_font_files(c.document); }
void mislabeled_truetype(PdfAConversion& c) { fix_mislabeled_truetype_as_cff(c.document); }
void truetype_with_cff_program(PdfAConversion& c) { fix_truetype_with_cff_program(c.document); }
void cff_invalid_bcd(PdfAConversion& c) { fix_cff_invalid_bcd(c.document); }
void type1_charstrings(PdfAConversion& c) { fix_type1_nonstandard_charstrings(c.document); }
void type1_eexec_space(PdfAConversion& c) { fix_type1_eexec_space_prefix(c.document); }
void cff_widths(PdfAConversion& c) { fix_cff_widths(c.document); }
void tt_cid_widths(PdfAConversion& c) { fix_truetype_cid_widths(c.document, warnings_of(c)); }
void charset(PdfAConversion& c) { fix_type1_charset(c.document); }
void font_encoding(PdfAConversion& c) { fix_truetype_encoding(c.document); }
void symbolic_cmap(PdfAConversion& c) { fix_existing_symbolic_truetype_cmaps(c.document, pdfa::part(c.level) == 1); }
void unicode_cmap(PdfAConversion& c) { fix_truetype_unicode_cmap(c.document); }
void cff_tounicode(PdfAConversion& c) { fix_type1_tounicode_from_cff(c.document); }
void type1_tounicode(PdfAConversion& c) {
    add_encoding_tounicode(c.document, false, warnings_of(c), map_scope_of(c.level));
}
void type0_tounicode(PdfAConversion& c) { fix_type0_tounicode(c.document, warnings_of(c), map_scope_of(c.level)); }
void cid_keyed_cff(PdfAConversion& c) {
    if (pdfa::part(c.level) == 1)
        key_cidfont_cff_programs(c.document, c.unwrapped_opentype.empty() ? nullptr : &c.unwrapped_opentype);
}
void tounicode_forbidden(PdfAConversion& c) { fix_tounicode_forbidden_values(c.document); }
void classic_symbolic_encoding_pre(PdfAConversion& c) { fix_classic_symbolic_base14_encoding::run(c.document); }
void notdef_refs(PdfAConversion& c) { fix_notdef_glyph_refs(c.document, warnings_of(c), c.notdef_width_mirror); }
void type3_notdef(PdfAConversion& c) { fix_type3_notdef_charprocs(c.document); }
void cid_notdef(PdfAConversion& c) { fix_cid_font_notdef(c.document, warnings_of(c)); }
void symbolic_notdef(PdfAConversion& c) { fix_symbolic_font_notdef_streams(c.document, warnings_of(c)); }
void simple_range_notdef(PdfAConversion& c) { fix_simple_font_streams(c.document, warnings_of(c)); }
void subset_missing_glyphs(PdfAConversion& c) { fix_type1_subset_missing_glyphs(c.document, warnings_of(c)); }
// PDF/A-1 wants a non-symbolic TrueType font's /Encoding to be the name
// itself: the dictionary this step writes would break that rule to name
// codes that part does not ask about.
void undef_encoding(PdfAConversion& c) {
    if (pdfa::part(c.level) != 1) fix_undefined_encoding_codes(c.document);
}
void symbolic_flags(PdfAConversion& c) { fix_symbolic_flags(c.document); }
void classic_symbolic_encoding(PdfAConversion& c) { fix_classic_symbolic_base14_encoding::run(c.document); }
void missing_widths(PdfAConversion& c) { fix_missing_simple_font_widths(c.document); }
void type3_widths(PdfAConversion& c) { fix_type3_font_widths(c.document); }
void width_mismatches(PdfAConversion& c) { fix_font_width_mismatches(c.document, c.notdef_width_mirror); }
void symbolic_widths(PdfAConversion& c) { fix_symbolic_font_widths(c.document, c.notdef_width_mirror); }
void remaining_tt_widths(PdfAConversion& c) { fix_remaining_tt_width_mismatches(c.document); }
void cidset(PdfAConversion& c) { fix_cidset(c.document); }
void cidtogidmap(PdfAConversion& c) { fix_missing_cidtogidmap(c.document); }
void width_mismatches_final(PdfAConversion& c) { fix_font_width_mismatches(c.document, c.notdef_width_mirror); }
void cff_enc_supplements(PdfAConversion& c) { fix_cff_encoding_supplements(c.document); }
void custom_cff_enc_widths(PdfAConversion& c) { fix_custom_cff_encoding_widths(c.document); }
// Last, since several steps rewrite programs in place without their length
// entries; the subsetter after the pass keeps /Length1 right.
void font_file_lengths(PdfAConversion& c) { fix_font_file_lengths(c.document); }

constexpr std::array<FontStep, 46> FONT_STEPS = {{
    {"promote_inline_fonts", promote_inline_fonts},
    {"preserve_custom_cff_encoding", preserve_custom_cff_encoding},
    {"preserve_symbolic_text", preserve_symbolic_text},
    {"missing_fonts", missing_fonts},
    {"font_embed", font_embed},
    {"ucs2_reencode", ucs2_reencode},
    {"registry_cid_aim", registry_cid_aim},
    {"pfb_streams", pfb_streams},
    {"type1_stub_fonts", type1_stub_fonts},
    {"mislabeled_truetype", mislabeled_truetype},
    {"truetype_with_cff_program", truetype_with_cff_program},
    {"cff_invalid_bcd", cff_invalid_bcd},
    {"type1_charstrings", type1_charstrings},
    {"type1_eexec_space", type1_eexec_space},
    {"cff_widths", cff_widths},
    {"tt_cid_widths", tt_cid_widths},
    {"charset", charset},
    {"font_encoding", font_encoding},
    {"symbolic_cmap", symbolic_cmap},
    {"unicode_cmap", unicode_cmap},
    {"cff_tounicode", cff_tounicode},
    {"type1_tounicode", type1_tounicode},
    {"type0_tounicode", type0_tounicode},
    {"cid_keyed_cff", cid_keyed_cff},
    {"tounicode_forbidden", tounicode_forbidden},
    {"classic_symbolic_encoding_pre", classic_symbolic_encoding_pre},
    {"notdef_refs", notdef_refs},
    {"type3_notdef", type3_notdef},
    {"cid_notdef", cid_notdef},
    {"symbolic_notdef", symbolic_notdef},
    {"simple_range_notdef", simple_range_notdef},
    {"subset_missing_glyphs", subset_missing_glyphs},
    {"undef_encoding", undef_encoding},
    {"symbolic_flags", symbolic_flags},
    {"classic_symbolic_encoding", classic_symbolic_encoding},
    {"missing_widths", missing_widths},
    {"type3_widths", type3_widths},
    {"width_mismatches", width_mismatches},
    {"symbolic_widths", symbolic_widths},
    {"remaining_tt_widths", remaining_tt_widths},
    {"cidset", cidset},
    {"cidtogidmap", cidtogidmap},
    {"width_mismatches_final", width_mismatches_final},
    {"cff_enc_supplements", cff_enc_supplements},
    {"custom_cff_enc_widths", custom_cff_enc_widths},
    {"font_file_lengths", font_file_lengths},
}};

}  // namespace

std::span<const FontStep> font_step_table() { return FONT_STEPS; }

}  // namespace pdf_manip::pdfa_fonts

namespace pdf_manip::pdfa {

std::vector<PdfAStep> font_steps() {
    std::vector<PdfAStep> steps;
    steps.reserve(pdfa_fonts::font_step_table().size());
    for (const pdfa_fonts::FontStep& step : pdfa_fonts::font_step_table()) {
        auto run = step.run;
        steps.push_back({step.name, step.name,
                         [run](PdfAConversion& conversion) -> StepResult {
                             run(conversion);
                             return {};
                         },
                         false});
    }
    return steps;
}

std::expected<void, PdfAConvertError> run_font_steps(PdfAConversion& conversion, const PdfAConvertOptions& options) {
    for (const PdfAStep& step : font_steps())
        if (auto ok = run_step(conversion, options, step); !ok) return ok;
    return {};
}

}  // namespace pdf_manip::pdfa
