// The fix-up pass: its step order, its report and the sums of shared fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_pass_test {

using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using namespace pdf_manip::pdfa_fixups;

// The steps in the order the pass must run them, each with the number of
// the report field its count goes into (-1: not counted).
struct ExpectedStep {
    const char* name;
    // Index into FIXUP_REPORT_FIELDS, whose order ReportFieldsInTheirOrder pins: 21 is
    // content_stream_repairs, 34 is graphics_operators_fixed. Inserting a field in the middle
    // shifts the numbers after it here.
    int field;
};
// Row order and field numbers are independent: fix_stream_lengths runs last but counts into field
// 8. fix_external_stream_keys stands here twice, and its second run has a name and a field (45) of
// its own, so the two counts stay apart.
constexpr ExpectedStep EXPECTED_STEPS[] = {
    {"fix_simple_font_encodings", 0},
    {"fix_truetype_differences", 1},
    {"analyze_devicen_colorants", 2},
    {"remove_forbidden_annotations", 3},
    {"fix_widget_normal_appearance", 3},
    {"fix_button_appearance_states", 3},
    {"remove_forbidden_actions", -1},
    {"neutralize_forbidden_actions", -1},
    {"remove_forbidden_inline_annotation_actions", -1},
    {"remove_annotation_opacity", 4},
    {"fix_annotation_flags", 3},
    {"remove_rollover_appearances", 3},
    {"fix_crypt_filters", 5},
    {"fix_file_spec_ef_extra", 6},
    {"fix_content_stream_resources_extra", 7},
    {"fix_cmap_stream_wmode", 9},
    {"fix_cidtogidmap_extra", 10},
    {"fix_cidsysteminfo_consistency", 11},
    {"fix_non_embedded_cmaps", 12},
    {"fix_undefined_usecmap", 13},
    {"fix_opi_entries", 14},
    {"fix_external_stream_keys", 15},
    {"fix_inline_image_key_abbreviations", -1},
    {"fix_embedded_files", -1},
    {"fix_postscript_xobjects", 16},
    {"fix_reference_xobjects", 17},
    {"fix_overflow_in_object", 18},
    {"fix_overflow_reals_in_object", 19},
    {"fix_long_strings_in_object", 20},
    {"fix_jbig2_globals", 32},
    {"fix_jpx_images", 33},
    {"fix_broken_content_compression", 21},
    {"fix_content_stream_leading_garbage", 21},
    {"fix_page_content_stream_nesting", 21},
    {"fix_content_stream_nesting", 21},
    {"fix_glued_marked_content_operators", 21},
    {"fix_content_stream_tokens", 22},
    {"fix_non_finite_numbers_in_streams", 22},
    {"fix_odd_hex_strings_in_streams", 23},
    {"fix_non_ascii_pdf_names", 24},
    {"fix_names_in_streams", 25},
    {"fix_long_keys_in_object", 26},
    {"fix_long_strings_in_streams", 27},
    {"fix_lang_entries", 28},
    {"fix_inline_image_interpolate", 29},
    {"decode_a85_inline_images", 30},
    {"recompress_lzw_inline_images", 31},
    {"fix_binary_inline_image_ei", -1},
    {"fix_rendering_intent_operands", 34},
    {"fix_opm_in_dict_recursive", 34},
    {"fix_bad_smask_recursive", 38},
    {"fix_blend_recursive", 39},
    {"fix_graphics_state_restrictions", 34},
    {"fix_concatenated_operators", 34},
    {"fix_unknown_content_operators", 35},
    {"fix_page_box_sizes", 36},
    {"fix_long_containers_in_object", 42},
    {"sanitize_names_in_object", 43},
    {"fix_missing_annotation_appearances", 44},
    {"fix_external_stream_keys (second run)", 45},
    {"fix_jbig2_globals_placement", 46},
    {"fix_device_cmyk_colorspaces", 47},
    {"fix_annotation_colors", 48},
    {"fix_shared_output_intent_profile", 49},
    {"fix_missing_transparency_groups", 37},
    {"fix_unbalanced_emc", -1},
    {"fix_font_dict_types", 40},
    {"fix_form_xobject_bbox", 41},
    {"fix_stream_lengths", 8},
};

// Steps are compared by position, so two swapped steps show up as two wrong names. A new step
// needs its row at the same place in EXPECTED_STEPS.
TEST(FixupPass, StepsRunInTheirOrderIntoTheirFields) {
    const auto steps = fixup_steps();
    // Must stop the test on a mismatch: the loop below indexes EXPECTED_STEPS with the positions
    // of the real steps and would run past its end if there were more of them.
    ASSERT_EQ(steps.size(), std::size(EXPECTED_STEPS));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(EXPECTED_STEPS[i].name);
        EXPECT_EQ(steps[i].name, EXPECTED_STEPS[i].name) << "step " << i + 1;
        // Tests whether a field is present, not its value, so field 0 (font_encodings_fixed) is
        // not mistaken for an uncounted step.
        const int field = steps[i].field ? static_cast<int>(*steps[i].field) : -1;
        EXPECT_EQ(field, EXPECTED_STEPS[i].field);
    }
    // Every field but the three sums and the annotations' has one step.
    std::vector<int> steps_per_field(FIXUP_REPORT_FIELD_COUNT, 0);
    // Counts over the expected table, which the loop above has compared with the real steps. Rows
    // with -1 are skipped, since the cast would turn them into a huge index.
    for (const auto& step : EXPECTED_STEPS)
        if (step.field >= 0) ++steps_per_field[static_cast<std::size_t>(step.field)];
    for (std::size_t f = 0; f < FIXUP_REPORT_FIELD_COUNT; ++f) {
        // Field 3 is annotations_fixed with its five steps; 21, 22 and 34 are the sums, with five,
        // two and four. The 1 for the rest also catches a report field that no step fills.
        const int want = f == 3 ? 5 : f == 22 ? 2 : f == 34 ? 4 : f == 21 ? 5 : 1;
        EXPECT_EQ(steps_per_field[f], want) << FIXUP_REPORT_FIELDS[f].name;
    }
}

// Pins the name at each position, then checks that the member pointer beside the name reaches the
// member declared at that same position.
TEST(FixupPass, ReportFieldsInTheirOrder) {
    const char* names[] = {"font_encodings_fixed",
                           "truetype_differences_fixed",
                           "devicen_colorants_added",
                           "annotations_fixed",
                           "annotation_opacity_removed",
                           "stream_filters_fixed",
                           "file_specs_fixed",
                           "content_stream_resources_added",
                           "stream_lengths_fixed",
                           "cmap_wmodes_fixed",
                           "cidtogidmaps_fixed",
                           "cidsysteminfos_fixed",
                           "cmaps_embedded",
                           "usecmaps_removed",
                           "opi_entries_removed",
                           "external_stream_keys_removed",
                           "postscript_xobjects_removed",
                           "reference_xobjects_fixed",
                           "integers_clamped",
                           "reals_clamped",
                           "strings_truncated",
                           "content_stream_repairs",
                           "content_numbers_fixed",
                           "hex_strings_fixed",
                           "non_ascii_names_fixed",
                           "stream_names_fixed",
                           "long_keys_fixed",
                           "stream_strings_truncated",
                           "lang_entries_fixed",
                           "inline_image_interpolation_fixed",
                           "a85_inline_images_decoded",
                           "lzw_inline_images_recompressed",
                           "jbig2_images_converted",
                           "jpx_images_fixed",
                           "graphics_operators_fixed",
                           "unknown_operator_streams_fixed",
                           "page_boxes_fixed",
                           "transparency_groups_added",
                           "soft_masks_fixed",
                           "blend_modes_fixed",
                           "font_types_fixed",
                           "form_bboxes_added",
                           "long_containers_fixed",
                           "names_sanitized",
                           "annotation_appearances_added",
                           "stream_file_keys_removed",
                           "jbig2_globals_placed",
                           "device_cmyk_replaced",
                           "annotation_colors_converted",
                           "output_intent_profiles_copied"};
    // The loops below read names up to FIXUP_REPORT_FIELD_COUNT, so a list of another length has
    // to end the test here.
    ASSERT_EQ(std::size(names), FIXUP_REPORT_FIELD_COUNT);
    FixupReport report;
    for (std::size_t i = 0; i < FIXUP_REPORT_FIELD_COUNT; ++i) {
        EXPECT_EQ(FIXUP_REPORT_FIELDS[i].name, names[i]);
        // Starts at 1 because an untouched member holds 0. If two rows pointed to one member, the
        // later number would overwrite the earlier and the member left out would still be 0, so
        // the comparison below fails.
        report.*(FIXUP_REPORT_FIELDS[i].member) = i + 1;
    }
    // Each field names its own member: all 50 are told apart.
    const auto* raw = reinterpret_cast<const std::uint64_t*>(&report);
    // With this size the struct has no padding and no member besides the counted ones, so it can
    // be read as a row of 64-bit numbers. A member added without its row in the table fails here
    // at compile time.
    static_assert(sizeof(FixupReport) == FIXUP_REPORT_FIELD_COUNT * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < FIXUP_REPORT_FIELD_COUNT; ++i) EXPECT_EQ(raw[i], i + 1) << names[i];
}

// With no catalog and no pages every step still runs, and none may fail, warn or add an object of
// its own.
TEST(FixupPass, EmptyDocumentReportsNothing) {
    folivane_objkit::document::Document doc;
    std::vector<std::string> warnings;
    FixupOptions options;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    EXPECT_EQ(run_fixups(doc, options), FixupReport{});
    EXPECT_TRUE(doc.objects.empty());
    EXPECT_TRUE(warnings.empty());
}

// Shared fields add the counts of their steps: one stream with leading
// garbage reports 1, and a table of made-up steps shows each sum.
TEST(FixupPass, SharedFieldsAddTheirSteps) {
    // The newline before q is the garbage. The rest is a balanced q ... Q with complete operands,
    // so no other step finds anything to count.
    auto doc = manip_test::load(folivane_test::simple_document(1, "\nq 1 0 0 1 0 0 cm Q"));
    std::vector<std::string> step_names;
    FixupOptions options;
    // Collects the step names and ignores the time, to show below that the callback is called once
    // for each step, also for those that count nothing or have no field.
    options.step_time = [&](std::string_view step, double) { step_names.emplace_back(step); };
    FixupReport only_garbage;
    only_garbage.content_stream_repairs = 1;
    // Compares the whole report, so a count that strays into another field fails too.
    EXPECT_EQ(run_fixups(doc, options), only_garbage);
    EXPECT_EQ(step_names.size(), std::size(EXPECTED_STEPS));

    // The counts are powers of two, so a wrong sum tells which steps went into it: 1 + 2 = 3 in
    // field 21, 4 alone in 22, 8 + 16 = 24 in 34. The 32 has no field and must appear nowhere.
    const FixupStep made_up[] = {
        {"one", [](FixupContext&) -> std::uint64_t { return 1; }, 21},
        {"two", [](FixupContext&) -> std::uint64_t { return 2; }, 21},
        {"four", [](FixupContext&) -> std::uint64_t { return 4; }, 22},
        {"eight", [](FixupContext&) -> std::uint64_t { return 8; }, 34},
        {"sixteen", [](FixupContext&) -> std::uint64_t { return 16; }, 34},
        {"uncounted", [](FixupContext&) -> std::uint64_t { return 32; }, std::nullopt},
    };
    FixupReport sums;
    sums.content_stream_repairs = 3;
    sums.content_numbers_fixed = 4;
    sums.graphics_operators_fixed = 24;
    EXPECT_EQ(run_fixup_steps(doc, {}, made_up), sums);
}

// The decoded content of a stream is read once for all the steps, and read
// again when its stored bytes or its filters change, also by a step that
// writes them in place with the same length.
TEST(FixupPass, DecodedContentHoldsWhileTheStoredStreamIsTheSame) {
    // The hex digits 41 42 43 44 decode to "ABCD", and > ends the data. This filter lets the test
    // change one decoded letter by writing one stored character.
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    b.set_stream(4, "/Filter /ASCIIHexDecode", "41424344>");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    FixupOptions options;
    FixupContext context(doc, options);
    // Refers to the document's own stream, so the writes below change it behind the context's
    // back, as a step working in place does.
    auto& stream = **doc.objects.find(folivane_objkit::object::ObjectId{4, 0})->second.as_stream_mut();
    // Asks the context anew at each call and copies the bytes, so no result of an earlier decode
    // is compared by accident.
    const auto text = [&] {
        const Bytes& bytes = context.decoded({4, 0}, stream).bytes;
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(), "ABCD");
    // An equal address on the next call shows that the content was kept and not decoded again. The
    // pointer is not used after the writes below, which may replace what it points to.
    const Bytes* first = &context.decoded({4, 0}, stream).bytes;
    EXPECT_EQ(&context.decoded({4, 0}, stream).bytes, first);
    // Turns 41 into 45, the letter E. The length stays 9, so comparing sizes alone would miss this
    // change.
    stream.content[1] = '5';
    EXPECT_EQ(text(), "EBCD");
    stream.content = Bytes{'4', '1', '>'};
    EXPECT_EQ(text(), "A");
    // AHx is the short name of ASCIIHexDecode, so the text stays "A" although the filter entry has
    // changed.
    stream.dict.set("Filter", Object::name("AHx"));
    EXPECT_EQ(text(), "A");
    // Here the stored bytes stay as they are and just the filter differs, so a different text
    // proves that the filter is part of the comparison.
    stream.dict.set("Filter", Object::name("FlateDecode"));
    EXPECT_EQ(text(), "41>");  // undecodable: the stored bytes
}

// The pass lets the decoded content go after the last step that reads it; a
// step that still reads later decodes again and sees the stream as it is,
// including what the steps before the release wrote.
std::vector<std::string> seen_after_release;

// Looks the stream up again on each call, so it sees what earlier steps stored. The document must
// hold object 4 as a stream, because the lookup is not checked.
std::string decoded_text(FixupContext& context) {
    auto& stream = **context.document.objects.find(folivane_objkit::object::ObjectId{4, 0})->second.as_stream_mut();
    const Bytes& bytes = context.decoded({4, 0}, stream).bytes;
    return std::string(bytes.begin(), bytes.end());
}

// Takes a copy of the decoded text before storing, since the store changes the stream that text
// was decoded from. The returned 1 goes into no report field, as the step is listed without one.
std::uint64_t rewrite_content(FixupContext& context) {
    auto& stream = **context.document.objects.find(folivane_objkit::object::ObjectId{4, 0})->second.as_stream_mut();
    // Long enough to be stored compressed, so the read after the release
    // goes through the Flate decode.
    std::string text = decoded_text(context);
    // Adds 40 times 7 bytes, 280 in all, of the same text, which Flate shrinks well.
    for (int i = 0; i < 40; ++i) text += " 0 0 m";
    context.store_compressed({4, 0}, stream, Bytes(text.begin(), text.end()));
    return 1;
}

// Records through a global because a step receives nothing but the context. The order of the
// entries is the order in which the steps ran.
std::uint64_t read_after_release(FixupContext& context) {
    seen_after_release.push_back(decoded_text(context));
    return 0;
}

TEST(FixupPass, ContentReadAfterTheReleaseIsDecodedAgain) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    b.set_stream(4, "/Filter /ASCIIHexDecode", "7120512051>");  // "q Q Q"
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    // The true marks "read" as the last step that needs the decoded content, so the release comes
    // after it. "read" sees the rewrite before the release and "read again" after it.
    const std::vector<FixupStep> steps = {
        {"rewrite", rewrite_content, std::nullopt},
        {"read", read_after_release, std::nullopt, true},
        {"read again", read_after_release, std::nullopt},
    };
    // The vector outlives the test, so a repeated run in one process would otherwise find the old
    // entries.
    seen_after_release.clear();
    (void)run_fixup_steps(doc, FixupOptions{}, steps);
    std::string expected = "q Q Q";
    for (int i = 0; i < 40; ++i) expected += " 0 0 m";
    // Two equal entries: the release lost nothing of the rewrite, and the second read did not
    // return the still compressed bytes.
    EXPECT_EQ(seen_after_release, (std::vector<std::string>{expected, expected}));
    const auto& stream = **doc.objects.find(folivane_objkit::object::ObjectId{4, 0})->second.as_stream();
    EXPECT_TRUE(stream.dict.has("Filter"));
}

// The driver hands its level and its warnings to the pass: a stream nothing
// can decode is emptied, and the conversion report says so.
TEST(FixupPass, WarningsReachTheConversionReport) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    // The first byte, t, is 0x74. Its low four bits give 4 where zlib's deflate method is 8, so
    // decoding fails at the header and yields no partial content.
    b.set_stream(4, "/Filter /FlateDecode", "this is no zlib data at all, only text");
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    // The span only views the bytes of file, which must stay alive during the call. The empty
    // braces take the default options, level included.
    const auto converted = pdf_manip::pdfa::convert_bytes_with_report(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), {});
    ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
    const auto& warnings = converted->second.warnings;
    // Looks for the exact text anywhere in the list, so further warnings of the conversion do not
    // disturb the test.
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "content stream 4 0 R could not be decoded and was emptied"),
              warnings.end());
}

}  // namespace fixups_pass_test
