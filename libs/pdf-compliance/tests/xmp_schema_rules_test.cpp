// The identification, PDF/A-4 conformance, language-alternative and
// extension-schema rules of the check module, on PdfaFixture packets.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "packet_edits.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace xmp_schema_rules_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
using Rule = void (*)(const pdf_syntax::pdf::Pdf&, Issues&);

using pdfa_test::add_description;
using pdfa_test::replace_first;

// One row of a table of cases: a fixture of the given level is built, edited and run through a
// rule, and the lines must equal the expected ones in full and in order. An empty list means that
// the rule must stay silent.
struct Case {
    std::string name;
    // A std::function because the rows mix a plain function, lambdas without captures and lambdas
    // that carry the text to insert.
    std::function<void(PdfaFixture&)> edit;
    Lines expected;
    // Stands last and has a default, so that rows for PDF/A-2b can leave it out. Rows for part 4
    // must name their level, as their edits look for text of a part 4 packet.
    PdfALevel level = L::A2b;
};

// Runs one rule over a table of cases. A failed comparison doesn't stop the loop, and the trace
// tells which row it belongs to.
void run_cases(Rule rule, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the edit of one row cannot reach the next.
        PdfaFixture f(c.level);
        // The edit comes before rule_lines, since the rule must see the changed packet.
        c.edit(f);
        EXPECT_EQ(pdfa_test::rule_lines(f, rule), c.expected);
    }
}

// The edit for rows that test the fixture as it is built; run_cases calls the edit without asking
// whether there is one.
void nothing(PdfaFixture&) {}

// The baseline for the cases below: unedited fixtures give no lines, so a line that appears in a
// case comes from its edit.
TEST(XmpSchemaRules, FixturesAtTheirLevelsPassEveryRule) {
    for (const PdfALevel level : {L::A1b, L::A2b, L::A2u, L::A3b, L::A4}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        for (Rule rule : {&pdf_compliance::check::check_xmp_pdfa_identification,
                          &pdf_compliance::check::check_xmp_lang_alt_properties,
                          &pdf_compliance::check::check_xmp_extension_schema}) {
            EXPECT_EQ(pdfa_test::rule_lines(f, rule), Lines{});
        }
        // The conformance rule runs at part 4 alone, where the letter is absent.
        if (level.part() == 4) {
            // Of the levels in the list only A4 gets here. The 4e and 4f fixtures have rows of
            // their own in the Pdfa4Conformance test.
            EXPECT_EQ(pdfa_test::rule_lines(f, &pdf_compliance::check::check_pdfa4_conformance_absent), Lines{});
        }
    }
}

// The rows leave the level at PDF/A-2b, which is why the edits look for a part element with the
// value 2.
TEST(XmpSchemaRules, Identification) {
    // Expected when the element is gone and when an unrelated element with an ill-formed byte
    // takes its place. The name inside an XML comment is enough to keep the rule silent, and so is
    // a catalog without a Metadata entry: with no packet this rule has nothing to say.
    const std::string missing = "6.7.11 XMP metadata missing PDF/A Identification Schema (pdfaid:part)";
    run_cases(
        &pdf_compliance::check::check_xmp_pdfa_identification,
        {
            {"present", nothing, {}},
            {"absent", [](PdfaFixture& f) { replace_first(f.xmp, "<pdfaid:part>2</pdfaid:part>", ""); }, {missing}},
            {"inside a comment only",
             [](PdfaFixture& f) { replace_first(f.xmp, "<pdfaid:part>2</pdfaid:part>", "<!-- pdfaid:part -->"); },
             {}},
            // Read with the ill-formed byte replaced, not passed over.
            {"not UTF-8",
             [](PdfaFixture& f) { replace_first(f.xmp, "<pdfaid:part>2</pdfaid:part>", "<pdfaid:x>\xFF</pdfaid:x>"); },
             {missing}},
            {"no packet", [](PdfaFixture& f) { f.catalog.erase("Metadata"); }, {}},
        });
}

// Three outcomes are told apart: an element is reported with its letter or as empty, an attribute
// with a message that has no letter, and the capital letters E and F are left alone in either form
// tried here, even at level A4.
TEST(XmpSchemaRules, Pdfa4Conformance) {
    // Makes an edit that puts the given element right after pdfaid:rev, inside the same
    // description and so within reach of its pdfaid namespace.
    const auto conformance = [](std::string_view element) {
        // Captures a view, not a copy. This holds because the rows pass string literals, which
        // outlive the table; a temporary string would be gone before run_cases calls the edit.
        return [element](PdfaFixture& f) {
            replace_first(f.xmp, "<pdfaid:rev>2020</pdfaid:rev>",
                          fmt::format("<pdfaid:rev>2020</pdfaid:rev>{}", element));
        };
    };
    // The element that holds one space counts as empty. The lower-case f is reported although F is
    // not, so the comparison of letters respects case.
    run_cases(&pdf_compliance::check::check_pdfa4_conformance_absent,
              {
                  {"none", nothing, {}, L::A4},
                  {"B",
                   conformance("<pdfaid:conformance>B</pdfaid:conformance>"),
                   {"6.7.3 PDF/A-4 must not have pdfaid:conformance (found 'B')"},
                   L::A4},
                  {"empty",
                   conformance("<pdfaid:conformance> </pdfaid:conformance>"),
                   {"6.7.3 PDF/A-4 must not have pdfaid:conformance (found empty value)"},
                   L::A4},
                  {"attribute",
                   [](PdfaFixture& f) {
                       // The search text ends in xmlns:pdfaid to hit the description that declares
                       // that namespace, and not the first rdf:Description of the packet whichever
                       // it is.
                       replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:pdfaid",
                                     "<rdf:Description rdf:about=\"\" pdfaid:conformance=\"B\" xmlns:pdfaid");
                   },
                   {"6.7.3 PDF/A-4 must not have pdfaid:conformance attribute"},
                   L::A4},
                  // The letters of 4e and 4f are the identification rule's
                  // to compare with the level.
                  {"F", conformance("<pdfaid:conformance>F</pdfaid:conformance>"), {}, L::A4},
                  {"the 4e fixture", nothing, {}, L::A4e},
                  {"the 4f fixture", nothing, {}, L::A4f},
                  {"E as attribute",
                   [](PdfaFixture& f) {
                       // The same edit as for B, with the letter E: here the rule gives no line at
                       // all, so the letter matters for attributes as well.
                       replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:pdfaid",
                                     "<rdf:Description rdf:about=\"\" pdfaid:conformance=\"E\" xmlns:pdfaid");
                   },
                   {},
                   L::A4},
                  {"lower-case f",
                   conformance("<pdfaid:conformance>f</pdfaid:conformance>"),
                   {"6.7.3 PDF/A-4 must not have pdfaid:conformance (found 'f')"},
                   L::A4},
              });
}

// The rule asks for an rdf:Alt whose items have xml:lang. The rows go through the ways to miss
// that: an attribute, another kind of container, a missing language and tags that are cut off.
TEST(XmpSchemaRules, LanguageAlternatives) {
    // Replaces the fixture's whole dc:title by the given text, so that the packet has no second,
    // correct title beside the one under test. The search text must match the fixture's title
    // letter by letter.
    const auto title = [](std::string_view element) {
        // A view again, so the argument must outlive the edit; the literals in the rows do.
        return [element](PdfaFixture& f) {
            replace_first(f.xmp,
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Folivane PDF/A fixture</rdf:li></rdf:Alt>"
                          "</dc:title>",
                          element);
        };
    };
    const std::string attribute =
        "6.7.9.3-la XMP property 'dc:title' must be Lang Alt (rdf:Alt) type, not an attribute value";
    // The container decides before the items do: a Bag is reported as "a plain string" even though
    // its item has xml:lang, and so is a Seq. The last row, with an ill-formed byte in the title,
    // expects no lines, unlike the identification rule, which still reads such a packet.
    run_cases(&pdf_compliance::check::check_xmp_lang_alt_properties,
              {
                  // An x-default item is not asked for here.
                  {"en-US item only",
                   title("<dc:title><rdf:Alt><rdf:li xml:lang=\"en-US\">T</rdf:li></rdf:Alt></dc:title>"),
                   {}},
                  {"title as attribute, description as plain string",
                   [&](PdfaFixture& f) {
                       // The title element has to go first; otherwise the packet would hold both
                       // the element and the attribute.
                       title("")(f);
                       // The value is in single quotes, which XML allows as well as double ones,
                       // so the rule must find the attribute in this form too.
                       replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:dc",
                                     "<rdf:Description rdf:about=\"\" dc:title='T' xmlns:dc");
                       // A plain description is added next to the wrong title, yet the row expects
                       // the title's line alone.
                       add_description(f, "<dc:description>plain</dc:description>");
                   },
                   {attribute}},
                  {"title as a Bag",
                   title("<dc:title><rdf:Bag><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Bag></dc:title>"),
                   {"6.7.9.3-la XMP property 'dc:title' must be Lang Alt (rdf:Alt) type, not a plain string"}},
                  {"title with attributes, unclosed",
                   title("<dc:title rdf:parseType=\"Literal\">T"),
                   {"6.7.9.3-la XMP property 'dc:title' must be Lang Alt (rdf:Alt) type, not a plain string"}},
                  {"description as a Seq",
                   [](PdfaFixture& f) {
                       // Added as a description of its own, which leaves the fixture's correct
                       // title in place. The line must name dc:description, so the rule covers
                       // more than the title.
                       add_description(f, "<dc:description><rdf:Seq><rdf:li>d</rdf:li></rdf:Seq></dc:description>");
                   },
                   {"6.7.9.3-la XMP property 'dc:description' must be Lang Alt (rdf:Alt) type, not a plain string"}},
                  {"second rights item without xml:lang",
                   [](PdfaFixture& f) {
                       // The first item is in order and the second isn't, so looking at the first
                       // item alone would miss this.
                       add_description(f,
                                       "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">a</rdf:li>"
                                       "<rdf:li>b</rdf:li></rdf:Alt></dc:rights>");
                   },
                   {"6.7.9.3-la XMP property 'dc:rights' has rdf:Alt but rdf:li is missing xml:lang attribute"}},
                  // A start tag without its ">" in the element lacks
                  // everything, xml:lang beyond the element's end too.
                  {"item start tag cut off by the element's end",
                   title("<dc:title><rdf:Alt><rdf:li </dc:title> xml:lang=\"x-default\">"),
                   {"6.7.9.3-la XMP property 'dc:title' has rdf:Alt but rdf:li is missing xml:lang attribute"}},
                  {"not UTF-8", [&](PdfaFixture& f) { title("<dc:title>\xFF</dc:title>")(f); }, {}},
              });
}

// The whole run on a PDF/A-4 fixture: the conformance letter B, and the
// revision year missing. The identification rule of the run reports the
// letter against the level too.
TEST(XmpSchemaRules, Pdfa4PacketsInTheRun) {
    // Here the checks run together through run_lines instead of one rule through rule_lines, which
    // shows what a packet gets in total and in which order.
    PdfaFixture b(L::A4);
    replace_first(b.xmp, "<pdfaid:rev>2020</pdfaid:rev>",
                  "<pdfaid:rev>2020</pdfaid:rev><pdfaid:conformance>B</pdfaid:conformance>");
    // The first line ends after "expected " because level A4 has no letter to put there. The
    // parentheses around Lines are needed: the macro would otherwise split its arguments at the
    // comma between the two strings.
    EXPECT_EQ(b.run_lines(L::A4), (Lines{"6.5.2 XMP pdfaid:conformance=B does not match expected ",
                                         "6.7.3 PDF/A-4 must not have pdfaid:conformance (found 'B')"}));
    // A second fixture, so that the letter B added above plays no part in the result for the
    // missing year.
    PdfaFixture no_rev(L::A4);
    replace_first(no_rev.xmp, "<pdfaid:rev>2020</pdfaid:rev>", "");
    // The missing element gives this one line, and no other rule of the run adds to it.
    EXPECT_EQ(no_rev.run_lines(L::A4),
              (Lines{"6.7.3 PDF/A-4 requires pdfaid:rev to be a 4-digit year, but it is missing or invalid"}));
}

// A container with one schema whose property and field elements are given.
std::string extension(std::string_view schema_fields, std::string_view property_fields, std::string_view more = "") {
    // The three arguments land at different depths: schema_fields directly in the schema's item,
    // property_fields in the item of its property list, and more after that list but still in the
    // schema's item. That last place is where a declared value type belongs. Braces within the
    // arguments would do no harm, since fmt reads only the format string.
    return fmt::format(
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">{}"
        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">{}</rdf:li></rdf:Seq>"
        "</pdfaSchema:property>{}</rdf:li></rdf:Bag></pdfaExtension:schemas>",
        schema_fields, property_fields, more);
}

// The name, namespace and prefix of a schema in order, for the cases whose fault lies elsewhere.
// As a view it has to be turned into a std::string before text can be appended with +.
constexpr std::string_view SCHEMA =
    "<pdfaSchema:schema>Mine</pdfaSchema:schema><pdfaSchema:namespaceURI>http://example.org/mine/"
    "</pdfaSchema:namespaceURI><pdfaSchema:prefix>mine</pdfaSchema:prefix>";

// The fields of a property in which only the value type varies, so property("Integer") passes and
// a line for property("closed Choice") can only be about that type.
std::string property(std::string_view value_type) {
    return fmt::format(
        "<pdfaProperty:name>size</pdfaProperty:name><pdfaProperty:valueType>{}</pdfaProperty:valueType>"
        "<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>d"
        "</pdfaProperty:description>",
        value_type);
}

// A value type declared the way the PDF/A extension vocabulary writes it.
constexpr std::string_view DECLARED_TYPE =
    "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaType:type>closed Choice</pdfaType:type>"
    "<pdfaType:namespaceURI>http://example.org/mine/t/</pdfaType:namespaceURI><pdfaType:prefix>mt</pdfaType:prefix>"
    "<pdfaType:description>a choice</pdfaType:description><pdfaType:field><rdf:Seq><rdf:li "
    "rdf:parseType=\"Resource\"><pdfaField:name>pick</pdfaField:name><pdfaField:valueType>Text</pdfaField:valueType>"
    "<pdfaField:description>the pick</pdfaField:description></rdf:li></rdf:Seq></pdfaType:field></rdf:li></rdf:Seq>"
    "</pdfaSchema:valueType>";

// The rows come in groups: xmpDM names with and without a container, misspelt prefixes on the
// container and its fields, value types the rule doesn't know, and types the schema declares
// itself.
TEST(XmpSchemaRules, ExtensionSchemas) {
    // The body is taken and captured as a std::string, because extension returns a temporary that
    // is gone by the time the edit runs. A view, as the edits of the other tests capture, would
    // dangle here.
    const auto packet = [](std::string body) { return [body](PdfaFixture& f) { add_description(f, body); }; };
    const std::string undefined_choice = "6.7.8 Extension schema property valueType 'closed Choice' is not defined";
    // A field is reported when its prefix resembles the expected one, such as pdfaSchemas or
    // pdfaProp, while my:prefix is left alone as a foreign name. Value types are compared after
    // trimming and with regard to case: " Lang Alt " passes and "bag ProperName" does not.
    run_cases(
        &pdf_compliance::check::check_xmp_extension_schema,
        {
            {"well formed", packet(extension(SCHEMA, property("Integer"))), {}},
            {"xmpDM without a container",
             packet("<xmpDM:album>A</xmpDM:album>"),
             {"6.6.2.3.1 XMP uses xmpDM: (Dynamic Media) namespace without pdfaExtension:schemas declaration "
              "(xmpDM: is not a predefined namespace in ISO 19005-2)"}},
            {"xmpDM with a container",
             packet(extension(SCHEMA, property("Text")) + "<xmpDM:album>A</xmpDM:album>"),
             {}},
            {"xmpDM namespace declared only",
             [](PdfaFixture& f) {
                 // Declares the namespace but uses no name from it. The rule stays silent, so it
                 // is the use of an xmpDM property that calls for a container, not the
                 // declaration.
                 replace_first(f.xmp,
                               "xmlns:dc=", "xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" xmlns:dc=");
             },
             {}},
            {"container prefix",
             packet("<pdfaExt:schemas><rdf:Bag><rdf:li><pdfaSchema:schema>x</pdfaSchema:schema></rdf:li>"
                    "</rdf:Bag></pdfaExt:schemas>"),
             {"6.7.8 Extension schema container uses wrong prefix (expected 'pdfaExtension')"}},
            {"schema field prefix",
             packet(extension("<pdfaSchema:schema>Mine</pdfaSchema:schema><pdfaSchemas:prefix>mine"
                              "</pdfaSchemas:prefix>",
                              property("Text"))),
             {"6.6.2.3.3 Extension schema field 'prefix' uses wrong prefix 'pdfaSchemas' (expected 'pdfaSchema')"}},
            {"foreign field prefix",
             packet(extension(std::string(SCHEMA) + "<my:prefix>m</my:prefix>", property("Text"))),
             {}},
            {"property field prefix",
             packet(extension(SCHEMA, "<pdfaProp:name>size</pdfaProp:name>")),
             {"6.7.8 Extension schema property field 'name' uses wrong prefix 'pdfaProp' (expected "
              "'pdfaProperty')"}},
            {"undefined value type", packet(extension(SCHEMA, property("closed Choice"))), {undefined_choice}},
            {"lower-case bag ProperName",
             packet(extension(SCHEMA, property("bag ProperName"))),
             {"6.7.8 Extension schema property valueType 'bag ProperName' is not defined"}},
            {"Lang Alt", packet(extension(SCHEMA, property(" Lang Alt "))), {}},
            // The declaration's own pdfaType:, pdfaField: and
            // pdfaSchema:valueType fields are no misspelt prefixes.
            {"declared value type", packet(extension(SCHEMA, property("closed Choice"), DECLARED_TYPE)), {}},
            {"declared type without its namespace",
             [](PdfaFixture& f) {
                 // DECLARED_TYPE is a constant view, so the edit works on a copy of its own.
                 std::string declared(DECLARED_TYPE);
                 // Takes out the type's namespace and leaves its other fields, so that one
                 // required field is missing and nothing else.
                 replace_first(declared, "<pdfaType:namespaceURI>http://example.org/mine/t/</pdfaType:namespaceURI>",
                               "");
                 // The property still names "closed Choice", but no line about an undefined type
                 // is expected: the incomplete declaration is reported for its missing field only.
                 add_description(f, extension(SCHEMA, property("closed Choice"), declared));
             },
             {"6.7.8 Extension schema value type missing required pdfaType:namespaceURI"}},
            {"a misspelt type prefix stays reported",
             packet(extension(SCHEMA, property("Text"), "<pdfaTypes:description>x</pdfaTypes:description>")),
             {"6.7.8 Extension schema property field 'description' uses wrong prefix 'pdfaTypes' (expected "
              "'pdfaProperty')"}},
        });
}

}  // namespace

}  // namespace xmp_schema_rules_test
