// Display and debug texts of the engine's errors and limits.
#include "pdf_engine/error.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pdf_engine/limits.hpp"

namespace error_test {

namespace {

using namespace pdf_engine::error;
using namespace pdf_engine::limits;

// Byte counts are shown in whole mebibytes and pixel counts in whole millions. The file row's
// limit of 2 * 1048576 - 1 = 2097151 bytes reads "1 MB", where rounding to nearest would give 2.
// The image row's 20000000 pixels read "20 MP", where dividing by 1048576 would give 19. Depths
// and counts are printed as they are.
TEST(LimitErrorTest, DisplayTexts) {
    const struct {
        LimitError error;
        std::string text;
    } cases[] = {
        {StreamTooLarge{300, 200}, "Decompressed stream too large: 0 MB (limit: 0 MB)"},
        // Whole mebibytes, rounded down.
        {StreamTooLarge{1'572'863, 1'048'576}, "Decompressed stream too large: 1 MB (limit: 1 MB)"},
        {FileTooLarge{3u << 20, (2u << 20) - 1}, "PDF file too large: 3 MB (limit: 1 MB)"},
        {ImageTooLarge{5000, 4000, 20'000'000, 16'777'216}, "Image too large: 5000\u00D74000 (20 MP, limit: 16 MP)"},
        {ObjectDepthExceeded{300, 256}, "Object reference depth exceeded: 300 (limit: 256)"},
        {TooManyOperators{1'000'001, 1'000'000}, "Content stream has too many operators: 1000001 (limit: 1000000)"},
        {XfaNestingTooDeep{65, 64}, "XFA template nesting too deep: 65 (limit: 64)"},
        {FormCalcRecursionTooDeep{201, 200}, "FormCalc recursion too deep: 201 (limit: 200)"},
    };
    // EXPECT rather than ASSERT lets the later rows run after one fails, so a change of wording
    // shows every text it touches.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// A limit error keeps its own text behind the prefix "resource limit exceeded: ", so rewording
// LimitError changes these rows as well. The geometry rows take their reasons from the engine's
// constants but spell the text out on the right, which pins the constants' wording too. Width and
// height print with two decimals, so 0.5 becomes "0.50pt".
TEST(EngineErrorTest, DisplayTexts) {
    const struct {
        EngineError error;
        std::string text;
    } cases[] = {
        {InvalidPdf{"Invalid"}, "invalid PDF: Invalid"},
        {PageOutOfRange{7, 7}, "page 7 out of range (document has 7 pages)"},
        // "pages" also for one page.
        {PageOutOfRange{1, 1}, "page 1 out of range (document has 1 page)"},
        {PageOutOfRange{0, 0}, "page 0 out of range (document has 0 pages)"},
        {RenderError{"rasterisation failed: x"}, "render error: rasterisation failed: x"},
        {Encrypted{"PasswordProtected"}, "PDF is encrypted: PasswordProtected"},
        {InvalidPageGeometry{0.5f, 792.0f, std::string(TOO_SMALL_TO_RENDER)},
         "invalid page geometry (w=0.50pt, h=792.00pt): page too small to render (< 1pt)"},
        {InvalidPageGeometry{0.0f, -3.5f, std::string(ZERO_OR_NEGATIVE_DIMENSIONS)},
         "invalid page geometry (w=0.00pt, h=-3.50pt): page has zero or negative dimensions"},
        {XfaFlattenFailed{"no layout"}, "XFA flatten failed: no layout"},
        {LimitError(StreamTooLarge{300, 200}),
         "resource limit exceeded: Decompressed stream too large: 0 MB (limit: 0 MB)"},
        {LimitError(ImageTooLarge{18360, 23760, 436'233'600, 268'435'456}),
         "resource limit exceeded: Image too large: 18360\u00D723760 (436 MP, limit: 268 MP)"},
        // An Io value shows its payload's text with no prefix.
        {IoError::options(OptionsError::conflicting_page_selection()),
         "cannot combine pages with first_page/page_count: pass one or the other"},
        {IoError::ocr(OcrError{"tesseract is not installed"}), "tesseract is not installed"},
        {IoError{IoError::Kind::NotFound, "No such file or directory (os error 2)", {}},
         "No such file or directory (os error 2)"},
    };
    // The debug form goes into the failure output because the display text alone may not tell the
    // kind of error: an Io value, for one, adds nothing of its own.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << c.error.debug();
}

// The debug form names the kind of error and its fields, and strings stand in quotes. It is a
// separate format from the display text: a LimitError is wrapped as LimitExceeded(...), and
// numbers are not rounded to megabytes.
TEST(EngineErrorTest, DebugForms) {
    EXPECT_EQ(EngineError(PageOutOfRange{5, 3}).debug(), "PageOutOfRange { index: 5, count: 3 }");
    EXPECT_EQ(EngineError(LimitError(StreamTooLarge{300, 200})).debug(),
              "LimitExceeded(StreamTooLarge { actual_bytes: 300, limit_bytes: 200 })");
    // The payload holds quotes itself. Each must come out with a backslash before it, or the end
    // of the quoted string could not be told from its content.
    EXPECT_EQ(EngineError(InvalidPdf{"Decryption(\"x\")"}).debug(), "InvalidPdf(\"Decryption(\\\"x\\\")\")");
    // A float keeps at least one decimal here, so 792 gives "792.0", while the display text of the
    // same field gives "792.00".
    EXPECT_EQ(EngineError(InvalidPageGeometry{0.5f, 792.0f, "r"}).debug(),
              "InvalidPageGeometry { width: 0.5, height: 792.0, reason: \"r\" }");
    // An options error reaches the engine error through IoError::options, which files it under the
    // kind InvalidInput.
    EXPECT_EQ(EngineError(IoError::options(OptionsError::balanced_is_markdown_only())).debug(),
              "Io(Custom { kind: InvalidInput, error: BalancedIsMarkdownOnly })");
}

TEST(OptionsErrorTest, DisplayTexts) {
    EXPECT_EQ(OptionsError::conflicting_page_selection().message(),
              "cannot combine pages with first_page/page_count: pass one or the other");
    // The side's name and the value are put into the text as given, so a caller can see which
    // margin was refused and why.
    EXPECT_EQ(OptionsError::invalid_clip_margins("left", -1.5).message(),
              "invalid clip margins: left must be finite and at least 0, got -1.5");
    // NaN is spelled in mixed case, unlike the "nan" that the standard streams commonly print.
    EXPECT_EQ(OptionsError::invalid_clip_margins("top", std::numeric_limits<double>::quiet_NaN()).message(),
              "invalid clip margins: top must be finite and at least 0, got NaN");
    // The value is written out in full, without an exponent. 1e21 is finite and above 0, so the
    // row also shows that building the message does not test the margin; it only formats it.
    EXPECT_EQ(OptionsError::invalid_clip_margins("bottom", 1e21).message(),
              "invalid clip margins: bottom must be finite and at least 0, got 1000000000000000000000");
    EXPECT_EQ(OptionsError::tatr_needs_ort_tables().message(),
              "tatr table structure needs the `ort-tables` build; this build has no ONNX Runtime");
    // Both extraction calls refuse this quality, and the text says so.
    const std::string balanced = OptionsError::balanced_is_markdown_only().message();
    EXPECT_EQ(balanced,
              "quality `balanced` is not available in this build: extract_blocks does not read it, and "
              "extract_markdown needs the `ort-layout` build for it");
}

TEST(LimitsTest, OneClampRuleForReadLimits) {
    // A limit above what the 32-bit read side holds stays a limit: it never
    // becomes the all-ones value that means "no bound".
    EXPECT_EQ(clamp_read_limit(0), 0u);
    EXPECT_EQ(clamp_read_limit(1'000), 1'000u);
    EXPECT_EQ(clamp_read_limit(4'294'967'294u), 4'294'967'294u);
    // This is the first value that changes: 2^32 - 1 is the all-ones pattern, so it drops by one
    // to 4294967294, the largest limit the row above lets through untouched.
    EXPECT_EQ(clamp_read_limit(4'294'967'295u), 4'294'967'294u);
    // Plain narrowing to 32 bits would turn 2^40 into 0, a limit that refuses everything, so large
    // values must saturate instead.
    EXPECT_EQ(clamp_read_limit(std::uint64_t{1} << 40), 4'294'967'294u);
    // Narrowing here would keep 32 one bits, exactly the "no bound" value, and the largest limit
    // would switch the check off.
    EXPECT_EQ(clamp_read_limit(std::numeric_limits<std::uint64_t>::max()), 4'294'967'294u);
}

}  // namespace

}  // namespace error_test
