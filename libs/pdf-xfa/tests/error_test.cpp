/*
 * Pins down the exact texts an XFA error gives: the message for display, the name of its kind and
 * the diagnostic form. A table ties each kind to its position in the variant as well as to its
 * texts, so reordering the kinds fails just as rewording does. The other tests cover escaping in
 * the diagnostic form, an error's message used inside another error, and errors that can be cloned
 * or moved but not copied.
 */
#include "pdf_xfa/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace pdf_xfa::error;

TEST(XfaError, DisplayTextsAndKindNames) {
    struct Case {
        XfaError error;
        const char* display;
        const char* kind;
    };
    // The rows stand in the order of the variant's alternatives, because the loop compares each
    // row's index with its position. A new kind in the middle needs its row at the same place.
    Case cases[] = {
        {LoadFailed{"Invalid"}, "failed to load PDF: Invalid", "LoadFailed"},
        {PacketNotFound{"template"}, "XFA packet not found: template", "PacketNotFound"},
        {Encrypted{"x"}, "encrypted PDF: x", "Encrypted"},
        {XmlParse{"x"}, "XML parse error: x", "XmlParse"},
        {FontError{"x"}, "font error: x", "FontError"},
        {LayoutError{"x"}, "layout error: x", "LayoutError"},
        {LayoutFailed{"x"}, "layout failed: x", "LayoutFailed"},
        {ParseFailed{"x"}, "XML parse failed: x", "ParseFailed"},
        {FormCalcError{"x"}, "FormCalc error: x", "FormCalcError"},
        {Io{std::error_code(ENOENT, std::system_category())}, "IO error: No such file or directory", "Io"},
        {RenderingPolicyUnsupported{"x"}, "XFA rendering policy not supported: x", "RenderingPolicyUnsupported"},
        {ExtractionFailed{"x"}, "XFA extraction failed: x", "ExtractionFailed"},
        {TemplateParse{"x"}, "Template parse error: x", "TemplateParse"},
        {BindingFailed{"x"}, "Data binding failed: x", "BindingFailed"},
        {LayoutFailedAt{"pagination", "no room"}, "Layout failed at pagination: no room", "LayoutFailedAt"},
        {RenderFailed{"x"}, "Render failed: x", "RenderFailed"},
        {FlattenFailed{"x"}, "Flatten failed: x", "FlattenFailed"},
        {UnsupportedFeature{"x"}, "unsupported feature: x", "UnsupportedFeature"},
        {UnsupportedHostCapability{"print"}, "unsupported host capability: print", "UnsupportedHostCapability"},
        {FieldNotFound{"a.b"}, "XFA field not found: a.b", "FieldNotFound"},
        {FieldReadOnly{"a"}, "XFA field is read-only: a", "FieldReadOnly"},
        {InvalidFieldValue{"total", "not a number"}, "invalid value for XFA field total: not a number",
         "InvalidFieldValue"},
        {WritebackFailed{"x"}, "XFA datasets writeback failed: x", "WritebackFailed"},
    };
    // Together with the index check this shows that kinds 0 to 22 each have exactly one row. A row
    // added or dropped stops the build until the number is changed.
    static_assert(std::size(cases) == 23);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].error.index(), i);
        EXPECT_EQ(cases[i].error.display(), cases[i].display);
        EXPECT_EQ(cases[i].error.kind_name(), cases[i].kind);
    }
}

TEST(XfaError, DiagnosticForm) {
    EXPECT_EQ(XfaError(LoadFailed{"TooLarge(500001, 0)"}).debug_string(), "LoadFailed(\"TooLarge(500001, 0)\")");
    // Quotes and line breaks in the payload are escaped: the text a "b" followed by a newline
    // comes out with a backslash before each quote and the newline written as \n, so the
    // diagnostic form stays on one line.
    EXPECT_EQ(XfaError(PacketNotFound{"a \"b\"\n"}).debug_string(), "PacketNotFound(\"a \\\"b\\\"\\n\")");
    // Kinds with named fields are written with braces and field names, the others with
    // parentheses. The number of fields doesn't decide it, as UnsupportedHostCapability has one
    // field and still uses braces.
    EXPECT_EQ(XfaError(LayoutFailedAt{"s", "r"}).debug_string(), "LayoutFailedAt { stage: \"s\", reason: \"r\" }");
    EXPECT_EQ(XfaError(InvalidFieldValue{"n", "r"}).debug_string(), "InvalidFieldValue { name: \"n\", reason: \"r\" }");
    EXPECT_EQ(XfaError(UnsupportedHostCapability{"c"}).debug_string(),
              "UnsupportedHostCapability { capability: \"c\" }");
    // The code is the platform's value of ENOENT and the message comes from the system category,
    // so both expected texts depend on the operating system.
    EXPECT_EQ(XfaError(Io{std::error_code(ENOENT, std::system_category())}).debug_string(),
              "Io(Os { code: 2, message: \"No such file or directory\" })");
}

// What the session's open will raise, built as its raising sites build them.
TEST(XfaError, RaisingSitesNestTheirTexts) {
    EXPECT_EQ(XfaError(PacketNotFound{"template"}).display(), "XFA packet not found: template");
    // A template that is not well-formed: the merger's error inside the
    // session's, so the message says "XML parse failed" twice.
    const XfaError merger(ParseFailed{"template XML parse error: mismatched tag at line 2, column 8"});
    // The inner error goes in by its display text, prefix included, which is where the repeated
    // words in the expected message come from.
    const XfaError open(ParseFailed{"template merge: " + merger.display()});
    EXPECT_EQ(open.display(),
              "XML parse failed: template merge: XML parse failed: template XML parse error: mismatched tag at line "
              "2, column 8");
}

TEST(XfaError, MovesAndClones) {
    XfaError a(FieldNotFound{"x"});
    XfaError b = a.clone();
    // The clone is made before the move, and a is not read afterwards. Equal texts in b and c show
    // that the clone kept its content when the original was moved from.
    XfaError c = std::move(a);
    EXPECT_EQ(b.display(), c.display());
    ASSERT_NE(c.get_if<FieldNotFound>(), nullptr);
    EXPECT_EQ(c.get_if<FieldNotFound>()->text, "x");
    EXPECT_TRUE(c.is<FieldNotFound>());
    // Checked at compile time: a copy has to be asked for with clone, so passing an error by value
    // without a move doesn't build.
    static_assert(!std::is_copy_constructible_v<XfaError>);
}

}  // namespace
