// The annotation rules on PdfaFixture documents holding one annotation:
// types by level, flags, appearances and opacity, in the order of a run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace annotations_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
namespace check = pdf_compliance::check;

// The annotation rules in run order: flags (step 11), appearances (13),
// types and the widget and catalog rules (60).
Lines annotation_rules(const PdfaFixture& f) {
    // The type rule takes the whole level while the other three take just the part number, because
    // A4, A4f and A4e share part 4 and still differ in types: TypesByLevel expects FileAttachment
    // to be reported at A4 and to pass at A4f. All four calls append to one list, so their order
    // decides the order of the lines when an annotation breaks more than one rule.
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        check::check_annotation_flags(pdf, f.level().part(), issues);
        check::check_annotation_appearance(pdf, f.level().part(), issues);
        check::check_annotation_subtypes_deep(pdf, f.level(), issues);
        check::check_annotation_flags_deep(pdf, f.level().part(), issues);
    });
}

// An annotation of `subtype` with a /Rect, the given entries and, unless
// they hold their own, an appearance stream.
std::string annotation(PdfaFixture& f, std::string_view subtype, std::string_view entries = "/F 4") {
    // Stays empty when the entries bring their own /AP, so that the dictionary never holds the key
    // twice by accident.
    std::string appearance;
    // This is a plain text search, so "/AP" anywhere in the entries, even inside a nested
    // dictionary or as the start of a longer key, suppresses the default appearance. A case about
    // a missing /AP can't be built here and needs a dictionary of its own.
    if (entries.find("/AP") == std::string_view::npos) {
        appearance = "/AP << /N " + f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "") + " >>";
    }
    // The 10 by 10 /Rect matters: a zero-sized annotation is excused from having an appearance,
    // which would hide findings. The default /F 4 is the Print bit alone, the value the flag rules
    // accept. Passing other entries replaces that default, so a caller who still wants valid flags
    // must repeat /F 4.
    return fmt::format("<< /Type /Annot /Subtype /{} /Rect [0 0 10 10] {} {} >>", subtype, appearance, entries);
}

// Runs the type rule alone, so flags and appearances can't add findings. Levels of one part are
// listed apart where they differ: 3D is reported at A4 and A4f, and RichMedia passes at A4e though
// A4 and A4f report it. An unknown name such as Foo is reported at part 4 but passes this rule at
// parts 1 and 2.
TEST(Annotations, TypesByLevel) {
    // A level in neither list is not tried for that type.
    struct Case {
        std::string subtype;
        std::vector<PdfALevel> reported;
        std::vector<PdfALevel> passed;
    };
    const Case cases[] = {
        {"FileAttachment", {L::A1b, L::A2b, L::A4}, {L::A3b, L::A4f, L::A4e}},
        {"Screen", {L::A2b, L::A3b, L::A4}, {L::A1b}},
        // A type of ISO 32000-1 and -2 that PDF/A-2 to -4 do not name.
        {"Redact", {}, {L::A1b, L::A2b, L::A3b, L::A4}},
        {"Movie", {L::A1b, L::A2b, L::A4, L::A4e}, {}},
        {"3D", {L::A1b, L::A2b, L::A4, L::A4f}, {}},
        {"RichMedia", {L::A4, L::A4f}, {L::A1b, L::A2b, L::A4e}},
        {"Foo", {L::A4}, {L::A1b, L::A2b}},
        {"Projection", {}, {L::A4}},
    };
    // The type rule's findings on one annotation of the type at the level.
    const auto types_rule = [](const std::string& subtype, PdfALevel level) {
        // A new fixture for each call keeps the document at one annotation, so the count of
        // findings belongs to that type alone.
        PdfaFixture f(level);
        f.add_annotation(annotation(f, subtype));
        const auto pdf = f.open();
        Issues issues;
        if (pdf) check::check_annotation_subtypes_deep(*pdf, level, issues);
        return issues;
    };
    for (const Case& c : cases) {
        for (const PdfALevel level : c.reported) {
            SCOPED_TRACE(fmt::format("{} at {}", c.subtype, level.name()));
            const Issues issues = types_rule(c.subtype, level);
            // Must be an ASSERT: the next line indexes the first finding, which an empty list does
            // not have. It also pins the rule to one finding per annotation.
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].location, "page 1");
        }
        for (const PdfALevel level : c.passed) {
            SCOPED_TRACE(fmt::format("{} at {}", c.subtype, level.name()));
            // Comparing lines instead of a count makes a failure print the unexpected messages.
            EXPECT_EQ(pdfa_test::lines_of(types_rule(c.subtype, level)), Lines{});
        }
    }
}

// The run's own part-1 type rule (step 12) beside the type rule of the
// annotation rules, in a whole run: the lines of both.
TEST(Annotations, PartOneTypesInTheRun) {
    struct Case {
        PdfALevel level;
        std::string subtype;  // empty: no /Subtype
        Lines expected;
    };
    // Movie and 3D draw two lines, "not permitted" and then "forbidden", one from each rule;
    // Caret, Polygon and the lower-case text draw the first alone, since the other rule lets names
    // it does not know pass at part 1. Names compare by case, so text is not Text. The name #FF
    // stands for the single byte 0xFF, which the message shows as "?". An annotation without
    // /Subtype draws neither line, and Caret is free of both at part 2.
    const Case cases[] = {
        {L::A1b, "Text", {}},
        {L::A1b, "PrinterMark", {}},
        {L::A1b, "TrapNet", {}},
        {L::A1b, "Caret", {"6.5.2 Annotation type Caret not permitted in PDF/A-1"}},
        {L::A1a, "Polygon", {"6.5.2 Annotation type Polygon not permitted in PDF/A-1"}},
        {L::A1b,
         "Movie",
         {"6.5.2 Annotation type Movie not permitted in PDF/A-1", "6.5.2 Annotation type Movie forbidden in PDF/A-1"}},
        {L::A1b,
         "3D",
         {"6.5.2 Annotation type 3D not permitted in PDF/A-1", "6.5.2 Annotation type 3D forbidden in PDF/A-1"}},
        {L::A1b, "text", {"6.5.2 Annotation type text not permitted in PDF/A-1"}},
        {L::A1b, "#FF", {"6.5.2 Annotation type ? not permitted in PDF/A-1"}},
        {L::A1b, "", {}},
        {L::A2b, "Caret", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.subtype, c.level.name()));
        PdfaFixture f(c.level);
        // The helper writes a /Subtype in every dictionary, so the case without one is spelled out
        // here, with the same print flag and appearance stream the helper would give.
        f.add_annotation(c.subtype.empty()
                             ? std::string("<< /Type /Annot /Rect [0 0 10 10] /F 4 /AP << /N ") +
                                   f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "") + " >> >>"
                             : annotation(f, c.subtype));
        Lines types;
        // A whole run also reports on matters other than types. Only lines with these words are
        // kept, in run order, so a change to the wording of either type message must be matched
        // here or its line silently drops out of the comparison.
        for (const std::string& line : f.run_lines(c.level)) {
            if (line.find("Annotation type") != std::string::npos) types.push_back(line);
        }
        EXPECT_EQ(types, c.expected);
    }
}

TEST(Annotations, MessagesOfTheRules) {
    // In the "bare:" cases `subtype` is not used to build anything; the dictionary in `entries`
    // carries its own.
    struct Case {
        std::string what;
        PdfALevel level;
        std::string subtype;
        std::string entries;  // after the appearance; "bare:" + a whole dictionary instead
        Lines expected;
    };
    // 0x6 is Hidden (2) plus Print (4): Print is set as required, but Hidden must be clear. The
    // text is shared because the message is the same at parts 1 and 2, and just the clause in
    // front of it changes, 6.5.3 against 6.3.2.
    const std::string flags6 =
        "Annotation /F flags 0x6: Print must be set, Hidden/Invisible/NoView/ToggleNoView must be clear";
    // A Popup is excused from having /F and from the Print bit, yet 256, the ToggleNoView bit, is
    // still reported. A negative /F is shown as its 32-bit pattern, so -1 reads 0xffffffff. The
    // excuse for a missing /AP needs both sides to be zero: [50 110 50 110] passes, [50 110 50
    // 120] has height 10 and does not. In the /AP cases 5 0 R is an object the document has and 99
    // 0 R one it lacks. A button's field type may come from /Parent.
    const Case cases[] = {
        {"Text /F 4", L::A1b, "Text", "/F 4", {}},
        {"Text /F 6", L::A1b, "Text", "/F 6", {"6.5.3 " + flags6}},
        {"Text /F 6, part 2", L::A2b, "Text", "/F 6", {"6.3.2 " + flags6}},
        {"Text /F -1",
         L::A2b,
         "Text",
         "/F -1",
         {"6.3.2 Annotation /F flags 0xffffffff: Print must be set, Hidden/Invisible/NoView/ToggleNoView must be "
          "clear"}},
        {"Text without /F", L::A1b, "Text", "", {"6.5.3 Text annotation missing required /F key"}},
        {"Popup without /F", L::A2b, "Popup", "", {}},
        {"Popup /F 0", L::A2b, "Popup", "/F 0", {}},
        {"Popup /F 256",
         L::A2b,
         "Popup",
         "/F 256",
         {"6.3.2 Annotation /F flags 0x100: Print must be set, Hidden/Invisible/NoView/ToggleNoView must be clear"}},
        {"no /Subtype, no /F",
         L::A2b,
         "",
         "bare:<< /Type /Annot /Rect [0 0 0 0] >>",
         {"6.3.2 unknown annotation missing required /F key"}},
        {"Widget /F 6, part 2",
         L::A2b,
         "Widget",
         "/F 6",
         {"6.3.2 " + flags6, "6.3.2 Widget annotation has both Hidden and Print flags set"}},
        {"Widget /F 6, part 1", L::A1b, "Widget", "/F 6", {"6.5.3 " + flags6}},
        {"Square without /AP",
         L::A1b,
         "Square",
         "bare:<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 >>",
         {"6.5.3 Square annotation missing /AP (appearance dict)"}},
        {"Link without /AP", L::A1b, "Link", "bare:<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 >>", {}},
        {"zero-sized Text without /AP",
         L::A1b,
         "Text",
         "bare:<< /Type /Annot /Subtype /Text /Rect [50 110 50 110] /F 4 >>",
         {}},
        {"zero-width Text without /AP",
         L::A1b,
         "Text",
         "bare:<< /Type /Annot /Subtype /Text /Rect [50 110 50 120] /F 4 >>",
         {"6.5.3 Text annotation missing /AP (appearance dict)"}},
        {"a /Rect of three numbers",
         L::A1b,
         "Text",
         "bare:<< /Type /Annot /Subtype /Text /Rect [0 0 0] /F 4 >>",
         {"6.5.3 Text annotation missing /AP (appearance dict)"}},
        {"Projection without /AP, part 4",
         L::A4,
         "Projection",
         "bare:<< /Type /Annot /Subtype /Projection /Rect [0 0 10 10] /F 4 >>",
         {}},
        {"/AP with /N and /D",
         L::A1b,
         "Square",
         "/F 4 /AP << /N 5 0 R /D 5 0 R >>",
         {"6.5.3 Square annotation /AP has entries other than /N (rollover/down appearances not allowed)"}},
        {"/AP with /N and /MK", L::A1b, "Square", "/F 4 /AP << /N 5 0 R /MK 5 0 R >>", {}},
        // Keys as the names they stand for; a repeated key's last value.
        {"/AP with /N written /#4E", L::A1b, "Square", "/F 4 /AP << /#4E 5 0 R >>", {}},
        {"/AP with /D written /#44",
         L::A1b,
         "Square",
         "/F 4 /AP << /N 5 0 R /#44 5 0 R >>",
         {"6.5.3 Square annotation /AP has entries other than /N (rollover/down appearances not allowed)"}},
        {"/N twice, the last a dictionary",
         L::A1b,
         "Square",
         "/F 4 /AP << /N 5 0 R /N << /On 5 0 R >> >>",
         {"6.5.3 Square annotation /AP /N must be a stream, not a subdictionary"}},
        {"/N a reference to nothing",
         L::A1b,
         "Square",
         "/F 4 /AP << /N 99 0 R >>",
         {"6.5.3 Square annotation /AP missing /N (normal appearance)"}},
        {"/AP without /N",
         L::A1b,
         "Square",
         "/F 4 /AP << /R 5 0 R >>",
         {"6.5.3 Square annotation /AP missing /N (normal appearance)",
          "6.5.3 Square annotation /AP has entries other than /N (rollover/down appearances not allowed)"}},
        {"/CA 0.5, part 1", L::A1b, "Square", "/F 4 /CA 0.5", {"6.5.3 Square annotation /CA is 0.5 (must be 1.0)"}},
        {"/CA 1", L::A1b, "Square", "/F 4 /CA 1", {}},
        {"/CA 0.5, part 2", L::A2b, "Square", "/F 4 /CA 0.5", {}},
        {"/CA 0.5, part 4", L::A4, "Square", "/F 4 /CA 0.5", {}},
        {"text widget with states",
         L::A2b,
         "Widget",
         "/F 4 /FT /Tx /AP << /N << /On 5 0 R >> >>",
         {"6.5.3 Widget annotation /AP /N must be a stream, not a subdictionary"}},
        {"check box with a stream",
         L::A2b,
         "Widget",
         "/F 4 /Parent << /FT /Btn >>",
         {"6.5.3 Widget/Btn annotation /AP /N must be a subdictionary, not a stream"}},
        {"check box with states", L::A2b, "Widget", "/F 4 /FT /Btn /AP << /N << /Off 5 0 R >> >>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfaFixture f(c.level);
        // "bare:" is five characters, hence substr(5). These cases go round annotation() because
        // it would supply the very /AP or /Subtype whose absence is being tested.
        if (c.entries.starts_with("bare:")) {
            f.add_annotation(c.entries.substr(5));
        } else {
            f.add_annotation(annotation(f, c.subtype, c.entries));
        }
        // The whole list is compared, so a case that expects nothing must pass all four rules, and
        // a case about one rule must be valid for the others.
        EXPECT_EQ(annotation_rules(f), c.expected);
    }
}

// The document gets no annotation here: the same check that judges widgets also looks at the
// catalog. An empty /AA dictionary is enough, so it is the presence of the key that counts and not
// its actions.
TEST(Annotations, CatalogAdditionalActions) {
    for (const PdfALevel level : {L::A1b, L::A2b, L::A4}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        f.catalog.set("AA", "<< >>");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        Issues issues;
        check::check_annotation_flags_deep(*pdf, level.part(), issues);
        // Part 4 has no such finding, while parts 1 and 2 give the same message under different
        // clauses.
        if (level.part() == 4) {
            EXPECT_TRUE(issues.empty());
        } else {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].rule, level.part() == 1 ? "6.6.2" : "6.5.2");
            EXPECT_EQ(issues[0].message, "Document Catalog contains forbidden /AA entry");
            // The finding belongs to the document and not to a page, so it carries no location,
            // unlike the "page 1" of an annotation.
            EXPECT_EQ(issues[0].location, std::nullopt);
        }
    }
}

// A4e is the level tried because the 3D type itself passes there; at A4 the type finding would
// come along and blur the result. Any line left is about the stream's /Subtype.
TEST(Annotations, ThreeDStreamsAtFourE) {
    for (const auto& [subtype, expected] : std::vector<std::pair<std::string, Lines>>{
             {"U3D", {}}, {"PRC", {}}, {"VRML", {"6.3.1 3D stream /Subtype VRML is not U3D or PRC"}}}) {
        SCOPED_TRACE(subtype);
        PdfaFixture f(L::A4e);
        // The data is no real 3D model. U3D and PRC pass with it, so the rule goes by the /Subtype
        // name and not by the content.
        const std::string stream = f.add_stream("/Type /3D /Subtype /" + subtype, "abcd");
        // Giving entries drops the helper's default flags, so /F 4 is repeated; without it the
        // missing-flags finding would join each result. The entries hold no /AP, so the helper
        // still adds the appearance.
        f.add_annotation(annotation(f, "3D", "/F 4 /3DD " + stream));
        EXPECT_EQ(annotation_rules(f), expected);
    }
}

}  // namespace

}  // namespace annotations_test
