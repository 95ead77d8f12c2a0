// Diagnostics made from interpreter warnings, leniency events and rebuilds.
#include "folivane/diagnostics.hpp"

#include <gtest/gtest.h>

namespace diagnostics_test {

namespace {

using namespace folivane::diagnostics;
using pdf_interpret::interpret::InterpreterWarning;

// Checks the five warning kinds field by field against the full message text, so a change of
// wording in the conversion has to be made here too.
TEST(DiagnosticTest, FromInterpreterWarnings) {
    const struct {
        InterpreterWarning warning;
        std::string_view code;
        Severity severity;
        Category category;
        std::string message;
        // Empty for the kinds that carry no numbers; the two limit kinds repeat their values here
        // in key=value form.
        std::optional<std::string> detail;
    } cases[] = {
        {InterpreterWarning::unsupported_font(), "FONT_UNSUPPORTED", Severity::Warning, Category::Font,
         "An unsupported font was encountered; a fallback font was substituted, so text may render differently "
         "from the source.",
         std::nullopt},
        {InterpreterWarning::image_decode_failed(), "IMAGE_DECODE_FAILED", Severity::Warning, Category::Image,
         "An image could not be decoded and was omitted from the output.", std::nullopt},
        {InterpreterWarning::stream_too_large(5'000'000, 1'048'576), "STREAM_TOO_LARGE", Severity::Severe,
         Category::Limit,
         "A stream's decompressed size (5000000 bytes) exceeded the configured limit (1048576 bytes); the "
         "operation was stopped.",
         "observed=5000000;limit=1048576"},
        {InterpreterWarning::nesting_too_deep(64), "NESTING_TOO_DEEP", Severity::Warning, Category::Limit,
         "Content stream nesting exceeded the limit of 64; the nested content was not drawn, so paint may be "
         "missing from the page.",
         "limit=64"},
        {InterpreterWarning::annotation_appearance_unresolved(), "ANNOT_APPEARANCE_UNRESOLVED", Severity::Warning,
         Category::Other,
         "An annotation has an appearance dictionary, but its normal appearance could not be selected or loaded, "
         "so the annotation was not drawn.",
         std::nullopt},
    };
    // Most checks print the code as a label, so a failure in the loop tells which row of the table
    // it came from.
    for (const auto& c : cases) {
        const Diagnostic d = Diagnostic::from_interpreter_warning(c.warning);
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(d.severity, c.severity) << c.code;
        EXPECT_EQ(d.category, c.category) << c.code;
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.detail, c.detail) << c.code;
        // The conversion sets neither an offset nor a page, so a diagnostic made from an
        // interpreter warning must not claim a place in the file.
        EXPECT_FALSE(d.offset);
        EXPECT_FALSE(d.page);
    }
}

// Sends the parser's predefined events through the conversion. The expected severity rests on the
// level stored in the event and the category on its code string, so the test also notices when a
// predefined event changes its level or is renamed.
TEST(DiagnosticTest, FromLeniencyEvents) {
    namespace len = pdf_syntax::leniency;
    const struct {
        // No expected code or message is listed, since the loop compares them with the event
        // itself.
        len::LeniencyEvent event;
        Severity severity;
        Category category;
    } cases[] = {
        {len::INDIRECT_CYCLE, Severity::Warning, Category::Structure},
        {len::INDIRECT_DEPTH_EXCEEDED, Severity::Warning, Category::Structure},
        {len::FLATE_BAD_BLOCK, Severity::Warning, Category::Stream},
        {len::FLATE_BROKEN_FALLBACK, Severity::Warning, Category::Stream},
        {len::LZW_INVALID_CODE, Severity::Warning, Category::Stream},
        {len::LZW_PREMATURE_EOF, Severity::Warning, Category::Stream},
        {len::CCITT_PARTIAL_DECODE, Severity::Warning, Category::Stream},
        {len::STREAM_PARSE_FALLBACK, Severity::Warning, Category::Stream},
        {len::ASCII85_LENIENT_PARTIAL, Severity::Info, Category::Stream},
        // An unlisted code keeps its code and level.
        {len::LeniencyEvent{"SOMETHING_NEW", "A new recovery.", 1}, Severity::Warning, Category::Other},
        {len::LeniencyEvent{"QUIET_NEW", "Another.", 0}, Severity::Info, Category::Other},
    };
    for (const auto& c : cases) {
        const Diagnostic d = Diagnostic::from_leniency_event(c.event);
        // Code and message must pass through unchanged, even for a code the category table does
        // not know.
        EXPECT_EQ(d.code, c.event.code);
        EXPECT_EQ(d.message, c.event.message);
        // An event has no numbers to repeat, so detail stays unset, unlike in the two limit
        // warnings.
        EXPECT_FALSE(d.detail);
        EXPECT_EQ(d.severity, c.severity) << c.event.code;
        EXPECT_EQ(d.category, c.category) << c.event.code;
    }
}

// Both notes come from one helper, so they agree in severity and category and differ in code and
// text. Each text also warns of what the recovery may have got wrong: missing objects in one case,
// page order in the other.
TEST(DiagnosticTest, RebuildNotes) {
    const Diagnostic x = Diagnostic::xref_rebuilt();
    EXPECT_EQ(x.code, "XREF_REBUILT");
    EXPECT_EQ(x.message,
              "The cross-reference table was invalid and was rebuilt by scanning the file for objects; recovery may "
              "be incomplete.");
    EXPECT_EQ(x.severity, Severity::Warning);
    EXPECT_EQ(x.category, Category::Structure);
    EXPECT_FALSE(x.detail);
    const Diagnostic p = Diagnostic::page_tree_rebuilt();
    EXPECT_EQ(p.code, "PAGE_TREE_REBUILT");
    EXPECT_EQ(p.message,
              "The page tree was invalid and pages were recovered by a brute-force scan; page order may differ from "
              "the source.");
    EXPECT_EQ(p.severity, Severity::Warning);
    EXPECT_EQ(p.category, Category::Structure);
    // Severity and category numbers as callers read them.
    EXPECT_EQ(static_cast<int>(Severity::Severe), 2);
    // A new or moved category that gives Other another number fails here; callers that keep the
    // plain number would otherwise misread it.
    EXPECT_EQ(static_cast<int>(Category::Other), 5);
}

}  // namespace

}  // namespace diagnostics_test
