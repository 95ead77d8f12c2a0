// Hexadecimal strings, object headers and the encoding of names: the
// scanner and the header rule over byte strings with the spans the table
// would give, the content pass and the name rule over built documents.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "check/object_spans.hpp"
#include "check/raw_scans.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace objects_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdf_compliance::check::HexScan;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
using pdfa_test::cached;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::lines_of;
using Objects = pdfa_test::RawObjects;

// The flag says whether the bytes between a stream keyword and endstream are passed over. Nearly
// every call here wants that, so it is the default.
HexScan scan(std::string_view bytes, bool skip = true) {
    return pdf_compliance::check::scan_for_invalid_hex_string(pdf_syntax::as_bytes(bytes), skip);
}

TEST(HexScanner, StringsDictionariesAndData) {
    struct Case {
        std::string bytes;
        HexScan result;
    };
    // A "<" inside a literal string opens nothing, and the string ends where its parentheses
    // balance: an escaped ")" does not close it and an inner pair nests. White space does not
    // count as a digit, and a string cut off by the end of the bytes is not judged. After
    // endstream the scan resumes, so the second <ABC> of the later stream row is found.
    const Case cases[] = {
        {"<< /T <ABC> >>", HexScan::OddCount},
        {"<< /T <AB CD> >>", HexScan::Clean},
        {"<< /T <AB\r\n\tcd\f> >>", HexScan::Clean},
        {"<< /T <AG> >>", HexScan::NonHex},
        {"<< /T <> >>", HexScan::Clean},
        {"<< >>", HexScan::Clean},
        {"(a<b) <AB>", HexScan::Clean},
        {"(a\\)<b) <AB>", HexScan::Clean},
        {"(a(b)<c) <AB>", HexScan::Clean},
        // A "<" with no digit before another byte was no string.
        {"x < y <AB>", HexScan::Clean},
        {"<AB", HexScan::Clean},
        {"<", HexScan::Clean},
        {"", HexScan::Clean},
        {"<< /L 3 >>\nstream\n<ABC>\nendstream <AB>", HexScan::Clean},
        {"<< /L 3 >>\nstream \t\r\n<ABC>\nendstream <ABC>", HexScan::OddCount},
        // "stream" inside a literal string enters data too.
        {"(a stream\n) <ABC> endstream", HexScan::Clean},
    };
    for (const Case& c : cases) {
        // The debug form writes control characters as escapes, so a failing row can be told apart
        // by its line ends and tabs.
        SCOPED_TRACE(fmt::format("{:?}", c.bytes));
        EXPECT_EQ(scan(c.bytes), c.result);
    }
    // The same bytes pass in the table above. With skipping turned off the <ABC> in the stream
    // data counts.
    EXPECT_EQ(scan("<< /L 3 >>\nstream\n<ABC>\nendstream", false), HexScan::OddCount);
}

// The second argument says which objects the offset table names. The header is a pattern whose
// braces take the object number, so a test can misplace its spaces.
Objects objects(const std::vector<std::string>& bodies, const std::vector<bool>& listed = {},
                std::string_view header = "{} 0 obj\n") {
    return pdfa_test::raw_objects(bodies, listed, header);
}

// The rule gets the spans worked out from the table's offsets and not the bare file. Objects the
// table does not name, and bytes between objects, therefore stay out of its sight.
Lines hex_in_objects(const Objects& o, std::string_view tag = "6.1.6") {
    Issues issues;
    const auto spans = pdf_compliance::check::object_spans(o.file, o.offsets);
    pdf_compliance::check::check_hex_strings_in_objects(o.file, spans, tag, issues);
    return lines_of(issues);
}

const std::string ODD = "6.1.6 Hexadecimal string contains odd number of non-whitespace characters";

TEST(HexStrings, ObjectsTheTableNames) {
    EXPECT_EQ(hex_in_objects(objects({"<< /A 1 >>", "<< /T <ABC> >>"})), Lines{ODD});
    // A left-over object, and bytes between objects, are not judged.
    EXPECT_EQ(hex_in_objects(objects({"<< /A 1 >>", "<< /T <ABC> >>"}, {true, false})), Lines{});
    // The comment goes in after the last object, just before the table, so the offset already
    // recorded for the object still points at its header.
    Objects between = objects({"<< /A 1 >>"});
    between.file.insert(between.file.find("xref"), "% <ABC>\n");
    EXPECT_EQ(hex_in_objects(between), Lines{});
    // Stream data is skipped even after a faulty keyword.
    EXPECT_EQ(hex_in_objects(objects({"<< /Length 5 >>\nstream <ABC>\nendstream"})), Lines{});
    EXPECT_EQ(hex_in_objects(objects({"<< /T <AG> >>"}), "6.1.5"),
              Lines{"6.1.5 Hexadecimal string contains non-hex characters"});
}

TEST(HexStrings, PageContentWithInlineImages) {
    const std::string content_odd =
        "6.1.6 Hexadecimal string in content stream contains odd number of non-whitespace characters";
    const std::string content_nonhex = "6.1.6 Hexadecimal string in content stream contains non-hex characters";
    struct Case {
        std::string content;
        Lines expected;
    };
    // Bytes between ID and EI are image data, where "<5" opens no string; the same bytes outside
    // an image are a finding. "ID" inside a literal string starts no image. Reading resumes right
    // after EI, even when a name follows it without a space, and so the <ABC> after the image is
    // caught.
    const Case cases[] = {
        {"BT <414> Tj ET", {content_odd}},
        {"BT <41 42> Tj ET", {}},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID <5\x01 EI Q", {}},
        {"q <5\x01 Q", {content_nonhex}},
        {"BT (ID <5x EI) Tj ET", {}},
        {"BI /W 1 ID \x80\x81<5x\nEI/Im1 Do <ABC>", {content_odd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:?}", c.content));
        Issues issues;
        pdf_compliance::check::check_hex_strings_in_content(c.content, "6.1.6", issues);
        EXPECT_EQ(lines_of(issues), c.expected);
    }
    // Compressed page content: the file scan sees no string, the content
    // pass does; part 4 files it under 6.1.5. (The string is no text
    // shown: text without a font is a finding of its own.)
    for (const auto& [level, tag] : {std::pair{L::A2b, "6.1.6"}, std::pair{L::A4, "6.1.5"}}) {
        PdfaFixture f(level);
        f.content = folivane_test::flate("/Span << /ActualText <414> >> BDC EMC");
        // The page's /Contents is pointed at a stream that declares the filter. The bytes were
        // compressed by hand, and without /FlateDecode they would be read as the content itself.
        f.page.set("Contents", f.add_stream("/Filter /FlateDecode", f.content));
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, level).issues),
                  Lines{fmt::format("{} Hexadecimal string in content stream contains odd number of non-whitespace "
                                    "characters",
                                    tag)});
    }
}

// The content of the streams a page shows is read decoded: the file scan
// passes over stream data, compressed or not. Each case is one fault, in a
// stream that is not the page's content.
TEST(HexStrings, EveryContentStreamThePageShows) {
    const std::string odd = "Hexadecimal string in content stream contains odd number of non-whitespace characters";
    const std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode";
    struct Case {
        std::string name;
        std::function<void(PdfaFixture&)> edit;
        Lines expected;
    };
    // The page's own content has no bad string in any row. The first row has to be found by
    // following Do through two compressed forms, and its location names the inner one. The second
    // has the same fault in a form that nothing draws, and gives no finding.
    const Case cases[] = {
        {"a compressed form a form draws",
         [&](PdfaFixture& f) {
             const std::string inner =
                 f.add_stream(form_dict + " /Resources << >>", folivane_test::flate("/Span << /Alt <414> >> BDC EMC"));
             f.xobjects.set("Fm0", f.add_stream(form_dict + " /Resources << /XObject << /In " + inner + " >> >>",
                                                folivane_test::flate("/In Do")));
             f.content = "/Fm0 Do";
         },
         {"6.1.6 | " + odd + " | page 1 form In"}},
        {"a form listed but never drawn",
         [&](PdfaFixture& f) {
             f.xobjects.set("Fm0", f.add_stream(form_dict, folivane_test::flate("/Span << /Alt <414> >> BDC EMC")));
         },
         {}},
        {"an appearance state, written plain",
         [&](PdfaFixture& f) {
             const std::string off =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "q /Span << /Alt <5x> >> BDC EMC Q");
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /Off "
                 "/AP << /N << /Off " +
                 off + " >> >> >>");
         },
         {"6.1.6 | Hexadecimal string in content stream contains non-hex characters | page 1 annotation 1 AP/N "
          "state Off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        c.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        Issues issues;
        // The rule is called directly and not through a whole run, so nothing but its own findings
        // can reach the comparison.
        pdf_compliance::check::check_hex_strings(*pdf, L::A2b, issues);
        EXPECT_EQ(pdfa_test::located_lines_of(issues), c.expected);
    }
}

// The part decides the clause the finding is filed under: the same double space is 6.1.9 at part 2
// and 6.1.8 at part 1.
Lines headers(const Objects& o, std::uint8_t part = 2) {
    Issues issues;
    const auto spans = pdf_compliance::check::object_spans(o.file, o.offsets);
    pdf_compliance::check::check_object_syntax_spacing(o.file, spans, part, issues);
    return lines_of(issues);
}

TEST(ObjectHeaders, SpacingAndLineEnds) {
    struct Case {
        std::string name, header, body;
        Lines expected;
    };
    const Case cases[] = {
        {"good", "{} 0 obj\n", "<< >>", {}},
        {"two spaces after the number",
         "{}  0 obj\n",
         "<< >>",
         {"6.1.9 Extra spacing between object number and generation number (2 whitespace chars, expected 1)"}},
        {"two spaces before obj",
         "{} 0  obj\n",
         "<< >>",
         {"6.1.9 Extra spacing before 'obj' keyword (2 whitespace chars, expected 1)"}},
        {"a dictionary right after obj",
         "{} 0 obj<< /A 1 >>\n",
         "",
         {"6.1.9 Keyword 'obj' not followed by proper whitespace/EOL"}},
        {">> and endobj on one line",
         "{} 0 obj\n",
         "<< >>endobj\n%",
         {"6.1.9 Keyword 'endobj' not preceded by EOL marker"}},
        {"endobj followed by a comment",
         "{} 0 obj\n",
         "<< >>\nendobj % c\n%",
         {"6.1.9 Keyword 'endobj' not followed by EOL marker"}},
        {"the word objects in text", "{} 0 obj\n", "<< /T (3 objects) >>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header pattern applies to all three objects, so a fault in it occurs three times,
        // and still one line is expected. A fault in the body is in the middle object alone, with
        // a good neighbour on each side.
        EXPECT_EQ(headers(objects({"<< /A 1 >>", c.body, "<< /B 2 >>"}, {}, c.header)), c.expected);
    }
    // A space instead of the end of line before the number.
    Objects spaced = objects({"<< /A 1 >>", "<< /B 2 >>"});
    // One character replaces another, so the file keeps its length and the recorded offsets still
    // point at the headers.
    spaced.file.replace(spaced.file.find("\n2 0 obj"), 1, " ");
    EXPECT_EQ(headers(spaced), Lines{"6.1.9 Object number not preceded by EOL marker"});
    EXPECT_EQ(
        headers(objects({"<< >>"}, {}, "{}  0 obj\n"), 1),
        Lines{"6.1.8 Extra spacing between object number and generation number (2 whitespace chars, expected 1)"});
}

// "1 2 obj" has the shape of a header, but it stands in stream data. A search of the file for the
// keyword would report it; going by the table's offsets does not.
TEST(ObjectHeaders, StreamDataAndLeftOversAreNotHeaders) {
    // Text in uncompressed content or a packet that reads like a header.
    EXPECT_EQ(headers(objects({"<< /Length 16 >>\nstream\n(step 1 2 obj) T\nendstream", "<< /B 2 >>"})), Lines{});
    Objects left_over = objects({"<< /A 1 >>", "<< >>", "<< /B 2 >>"}, {true, false, true});
    left_over.file.replace(left_over.file.find("\n2 0 obj\n<< >>"), 13, "\n2  0 obj\n<<>>");
    EXPECT_EQ(headers(left_over), Lines{});
    // Listing the object is what makes its header count. The offset is put between the other two
    // to keep the list in file order, and the 1 added to it steps over the line end that the
    // search text starts with, so that it points at the object number.
    left_over.offsets.insert(left_over.offsets.begin() + 1, left_over.file.find("\n2  0 obj") + 1);
    EXPECT_EQ(
        headers(left_over),
        Lines{"6.1.9 Extra spacing between object number and generation number (2 whitespace chars, expected 1)"});
}

TEST(ObjectHeaders, PartFourFindingsAreItsObjectClause) {
    PdfaFixture f(L::A4);
    std::string bytes = f.build();
    // The page object's header followed by its dictionary at once (a
    // same-length edit).
    const auto at = bytes.find("\n3 0 obj\n<< ");
    // Without this stop a failed search would hand the replace below a position past the end,
    // which throws.
    ASSERT_NE(at, std::string::npos);
    // The cross-reference table was written before this edit. An edit that changed the length
    // would shift every later object away from its recorded offset, and the findings would no
    // longer be about the header alone.
    bytes.replace(at, 12, "\n3 0 obj<<\n ");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, L::A4).issues),
              Lines{"6.1.8 Keyword 'obj' not followed by proper whitespace/EOL"});
}

TEST(NameEncoding, KeysValuesAndDepth) {
    // The bad key sits in the innermost dictionary, four levels below the outer one here and five
    // levels below it in the next string. The first is expected to be found and the second not,
    // which fixes how deep the rule goes.
    const std::string nested4 = "<< /A << /B << /C << /D << /#E9 1 >> >> >> >> >>";
    const std::string nested5 = "<< /A << /B << /C << /D << /E << /#E9 1 >> >> >> >> >> >>";
    struct Case {
        std::string body;
        bool invalid;
    };
    // Names are judged after their # escapes are decoded. #E9 alone is a lead byte without the
    // bytes that must follow it, while #C3#A9 is a complete two-byte character. A zero byte is
    // refused too. Keys, values, the elements of a direct array and a name that is an object by
    // itself are all examined.
    const Case cases[] = {
        {"<< /A#00B 1 >>", true},
        {"<< /#E9t\xC3\xA9 1 >>", true},
        {"<< /K /V#E9 >>", true},
        {"<< /K [/a /b#E9] >>", true},
        {"<< /Caf#C3#A9 /ok >>", false},
        // Arrays inside arrays are not examined, nor indirect arrays.
        {"<< /K [[/b#E9]] >>", false},
        {"[/b#E9]", false},
        {nested4, true},
        {nested5, false},
        {"/b#E9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto doc = cached({c.body});
        ASSERT_TRUE(doc.pdf);
        Issues issues;
        pdf_compliance::check::check_name_utf8_cached(doc.cache, issues);
        EXPECT_EQ(lines_of(issues),
                  c.invalid ? Lines{"6.1.7-names Name value is not a valid UTF-8 sequence"} : Lines{});
    }
    // A stream's dictionary, and one finding for a document with several.
    auto doc = cached({"<< /#E9 1 /Length 0 >>\nstream\n\nendstream", "<< /A#00 1 >>"});
    Issues issues;
    pdf_compliance::check::check_name_utf8_cached(doc.cache, issues);
    EXPECT_EQ(issues.size(), 1u);
}

}  // namespace

}  // namespace objects_test
