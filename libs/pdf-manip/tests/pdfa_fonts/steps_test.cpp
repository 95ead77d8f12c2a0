// The font steps run in their fixed order under their progress names.
#include <gtest/gtest.h>

#include "../helpers.hpp"
#include "pdf_manip/pdfa_fonts.hpp"

namespace {

using namespace pdf_manip::pdfa;

// Records what the progress callback hears during one run of the font steps and compares it with a
// list written out by hand. A step that is renamed, moved, added or dropped fails here until the
// list is changed with it.
TEST(PdfaFontSteps, FortyThreeStepsInTheirOrder) {
    // Spelled out rather than read from font_step_table(), since a list taken from the table would
    // follow any change to it unnoticed. The names matter elsewhere too: the mirror test for
    // simple widths picks its step by comparing with "width_mismatches", and under another name
    // its loop would run nothing.
    const std::vector<std::string> want = {"promote_inline_fonts",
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
                                           "custom_cff_enc_widths"};
    // One short text document has to yield the whole list, so a step must report its name even
    // when the document gives it nothing to change.
    auto document = manip_test::load(manip_test::text_document({"a"}));
    PdfAConvertOptions options;
    std::vector<std::string> seen;
    // The stage arrives as a view, so its text is copied into a string that still holds after the
    // callback returns.
    options.progress = [&](std::string_view stage) { seen.emplace_back(stage); };
    PdfAConversion conversion(document, options);
    // A failed run ends the test here, before a list cut short could be mistaken for a wrong
    // order.
    ASSERT_TRUE(run_font_steps(conversion, options).has_value());
    EXPECT_EQ(seen, want);
    // Catches a table entry that reports no name, which the comparison above cannot see.
    ASSERT_EQ(pdf_manip::pdfa_fonts::font_step_table().size(), want.size());
}

}  // namespace
