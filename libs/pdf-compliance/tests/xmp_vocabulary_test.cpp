// The vocabulary stages of the XMP pass on literal packets: undeclared
// prefixes, date properties, deprecated properties, the pdf: and xmp:
// schemas, the closed namespaces, properties newer than XMP 2004 and part
// 1's namespace summary and bare lang attributes.
#include <gtest/gtest.h>

#include <string>

#include "xmp_stage_tests.hpp"

namespace xmp_vocabulary_test {

namespace {

using pdf_compliance::PdfALevel;
using namespace pdf_compliance::xmp;
using pdfa_test::Lines;
using xmp_stage_tests::packet;
using xmp_stage_tests::run_cases;
using xmp_stage_tests::stage_lines;
using L = PdfALevel;

// The leading space is needed: packet() puts this straight after rdf:about="" with no separator of
// its own. Cases that must see dc as undeclared pass "" instead.
constexpr std::string_view DC = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

TEST(XmpVocabulary, UndeclaredPrefixes) {
    // The entry ties prefix foo to namespace "u" and lists no property, yet foo:bar passes with
    // it: these stages ask for the prefix, not for a declaration of bar.
    const std::string extension =
        "<pdfaExtension:schemas><rdf:Bag><rdf:li><pdfaSchema:namespaceURI>u</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>foo</pdfaSchema:prefix></rdf:li></rdf:Bag></pdfaExtension:schemas>";
    // The value of xmlns:foo has to stay equal to the namespaceURI text in the extension above,
    // here "u". The other declarations cover the prefixes of the extension schema markup.
    const std::string ext_ns =
        " xmlns:pdfaExtension=\"e\" xmlns:pdfaSchema=\"s\" xmlns:pdfaProperty=\"p\" xmlns:foo=\"u\"";
    // The stages run in this order on one PassState, so the extension schemas are handled before
    // the prefixes are judged. The two foo cases both declare xmlns:foo; only the one with the
    // extension schema is free of issues. The 6.7.11 line comes from check_part1_namespaces and
    // therefore stands last.
    run_cases({&check_extension_schemas, &check_undeclared_prefixes, &check_part1_namespaces},
              {
                  {"dc without declaration",
                   L::A1b,
                   packet("", "<dc:title>x</dc:title>"),
                   {"6.7.9.1 XMP property 'dc:title' uses undeclared namespace prefix 'dc'",
                    "6.7.11 XMP namespace violations affect PDF/A identification schema reliability"}},
                  {"dc without declaration",
                   L::A2b,
                   packet("", "<dc:title>x</dc:title><dc:creator/>"),
                   {"6.6.2.3.1 XMP property 'dc:title' uses undeclared namespace prefix 'dc'"}},
                  {"declared dc", L::A1b, packet(DC, "<dc:title>x</dc:title>"), {}},
                  {"foo declared, no extension schema",
                   L::A2b,
                   packet(" xmlns:foo=\"u\"", "<foo:bar>x</foo:bar>"),
                   {"6.6.2.3.1 XMP property 'foo:bar' uses undeclared namespace prefix 'foo'"}},
                  {"foo with an extension schema", L::A2b, packet(ext_ns, extension + "<foo:bar>x</foo:bar>"), {}},
                  {"xap declared",
                   L::A1b,
                   packet(" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"", "<xap:CreateDate>2024</xap:CreateDate>"),
                   {}},
                  {"xap undeclared",
                   L::A1b,
                   packet("", "<xap:CreateDate>2024</xap:CreateDate>"),
                   {"6.7.9.2 XMP property 'xap:CreateDate' uses undeclared namespace prefix 'xap'"}},
                  {"a dotted declaration declares nothing",
                   L::A4,
                   packet(" xmlns:my.ns=\"u\"", "<dc:x/>"),
                   {"6.5.2 XMP property 'dc:x' uses undeclared namespace prefix 'dc'"}},
                  {"white space before =",
                   L::A2b,
                   packet(" xmlns:dc = \"http://purl.org/dc/elements/1.1/\"", "<dc:title>x</dc:title>"),
                   {}},
                  {"xml:lang", L::A2b, packet(DC, "<dc:title xml:lang=\"en\">x</dc:title>"), {}},
                  // Text in an element is no property.
                  {"text", L::A2b, packet(DC, "<dc:title>see foo:bar</dc:title>"), {}},
              });
}

// The cases pin a check of the form, not of the calendar: 2024-02-30T10:00:00 passes, while
// 24-01-01 fails for its two-digit year. In the dc:date sequence 'Jan 2024' is reported and the
// item 'x' after it brings no line.
TEST(XmpVocabulary, Dates) {
    // As a string_view this has no + with a literal, hence the std::string(XMP) where the
    // attribute case appends to it.
    const std::string_view XMP = " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    // The attribute case passes its property through the namespaces argument, which places it on
    // the rdf:Description tag with an empty body. The same kind of finding is numbered 6.6.2.3.1
    // at 2b and 6.5.2 at level 4.
    run_cases(
        {&check_date_properties},
        {
            {"day 30 of February", L::A2b, packet(XMP, "<xmp:CreateDate>2024-02-30T10:00:00</xmp:CreateDate>"), {}},
            {"two-digit year",
             L::A2b,
             packet(XMP, "<xmp:ModifyDate>24-01-01</xmp:ModifyDate>"),
             {"6.6.2.3.1 XMP date property 'xmp:ModifyDate' value '24-01-01' is not valid ISO 8601 format"}},
            {"dc:date items",
             L::A1b,
             packet(DC,
                    "<dc:date><rdf:Seq><rdf:li>2024-01-01</rdf:li><rdf:li>Jan "
                    "2024</rdf:li><rdf:li>x</rdf:li></rdf:Seq></dc:date>"),
             {"6.7.9 XMP dc:date seq item 'Jan 2024' is not valid ISO 8601 date"}},
            {"attribute date",
             L::A4,
             packet(std::string(XMP) + " xmp:MetadataDate=\"yesterday\"", ""),
             {"6.5.2 XMP date property 'xmp:MetadataDate' value 'yesterday' is not valid ISO 8601 format"}},
        });
}

// Issues come in the stage's own order, not the packet's: RenditionOf is written first in the last
// case, but SaveID is expected first.
TEST(XmpVocabulary, DeprecatedProperties) {
    // The packets leave xmpMM and xmp undeclared on purpose of brevity only in effect: this stage
    // still matches the names as written, in element and attribute form.
    run_cases({&check_deprecated_properties},
              {
                  {"LastURL",
                   L::A2b,
                   packet("", "<xmpMM:LastURL>u</xmpMM:LastURL>"),
                   {"6.7.2 Deprecated XMP property 'xmpMM:LastURL' found. LastURL is deprecated"}},
                  {"Identifier attribute",
                   L::A1b,
                   packet(" xmp:Identifier=\"i\"", ""),
                   {"6.7.11 Deprecated XMP property 'xmp:Identifier' found. Use xmpMM:Identifier instead"}},
                  {"SaveID and RenditionOf",
                   L::A4,
                   packet("", "<xmpMM:RenditionOf>r</xmpMM:RenditionOf><xmpMM:SaveID>1</xmpMM:SaveID>"),
                   {"6.5.2 Deprecated XMP property 'xmpMM:SaveID' found. SaveID is deprecated",
                    "6.5.2 Deprecated XMP property 'xmpMM:RenditionOf' found. Use xmpMM:DerivedFrom instead"}},
              });
}

// Two separate findings are told apart here. xmp:Foo is outside its schema and gets the first line
// only, xmp:Rating is newer than XMP 2004 and gets the second only, and pdf:Trapped gets both. A
// name used twice, like pdf:Foo, is reported once.
TEST(XmpVocabulary, ClosedVocabularies) {
    // Declaring Trapped in an extension schema removes only the "not declared in an extension
    // schema" line; the predefined-schema line stays. The literal breaks right before a closing
    // tag, so no white space enters the namespace URI.
    const std::string pdf_ext =
        "<pdfaExtension:schemas><rdf:Bag><rdf:li><pdfaSchema:namespaceURI>http://ns.adobe.com/pdf/1.3/"
        "</pdfaSchema:namespaceURI><pdfaSchema:prefix>pdf</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq><rdf:li>"
        "<pdfaProperty:name>Trapped</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>"
        "<pdfaProperty:category>internal</pdfaProperty:category></rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>"
        "</rdf:Bag></pdfaExtension:schemas>";
    // check_extension_schemas goes first so that the declaration of Trapped is known when the
    // vocabularies are checked. The pdfaid cases depend on the level: amd is refused at 1b and
    // accepted at 2b, rev is refused at 2b and accepted at 4. Their lines carry 6.7.9 even at 2b,
    // where the other schemas use 6.6.2.3.1.
    run_cases(
        {&check_extension_schemas, &check_vocabularies},
        {
            {"pdf:Trapped",
             L::A2b,
             packet("", "<pdf:Trapped>False</pdf:Trapped>"),
             {"6.6.2.3.1 XMP property 'pdf:Trapped' is not defined in the predefined pdf: schema",
              "6.6.2.3.1 XMP property 'pdf:Trapped' is not predefined in XMP 2004 and not declared in an extension "
              "schema"}},
            {"pdf:Trapped declared",
             L::A2b,
             packet("", pdf_ext + "<pdf:Trapped>False</pdf:Trapped>"),
             {"6.6.2.3.1 XMP property 'pdf:Trapped' is not defined in the predefined pdf: schema"}},
            {"pdf: allowed", L::A2b, packet(" pdf:Producer=\"p\"", "<pdf:Keywords>k</pdf:Keywords>"), {}},
            {"pdf:Foo twice",
             L::A1b,
             packet("", "<pdf:Foo>1</pdf:Foo><pdf:Foo>2</pdf:Foo>"),
             {"6.7.9.2 XMP property 'pdf:Foo' is not defined in the predefined pdf: schema"}},
            {"xmp:Foo",
             L::A4,
             packet(" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"", "<xmp:Foo>1</xmp:Foo><xmp:Rating>1</xmp:Rating>"),
             {"6.5.2 XMP property 'xmp:Foo' is not defined in the predefined xmp: schema",
              "6.5.2 XMP property 'xmp:Rating' is not predefined in XMP 2004 and not declared in an extension schema"}},
            // Words of an element's text are not properties.
            {"free text",
             L::A2b,
             packet(DC, "<dc:description>How to convert pdf:A files and xmp:B and photoshop:C</dc:description>"),
             {}},
            {"photoshop and xmpRights",
             L::A2b,
             packet(" photoshop:Foo=\"1\"", "<xmpRights:Bar>x</xmpRights:Bar><photoshop:City>c</photoshop:City>"),
             {"6.6.2.3.1 XMP property 'photoshop:Foo' is not defined in the predefined photoshop: schema",
              "6.6.2.3.1 XMP property 'xmpRights:Bar' is not defined in the predefined xmpRights: schema"}},
            {"pdfaid:amd at 1b",
             L::A1b,
             packet(" pdfaid:amd=\"2005\"", ""),
             {"6.7.9 XMP property 'pdfaid:amd' is not defined in the predefined pdfaid: schema"}},
            {"pdfaid:amd at 2b", L::A2b, packet(" pdfaid:amd=\"2005\"", ""), {}},
            {"pdfaid:rev at 2b",
             L::A2b,
             packet(" pdfaid:rev=\"2020\"", ""),
             {"6.7.9 XMP property 'pdfaid:rev' is not defined in the predefined pdfaid: schema"}},
            {"pdfaid:rev at 4", L::A4, packet(" pdfaid:rev=\"2020\"", ""), {}},
        });
}

TEST(XmpVocabulary, BareLang) {
    // dc is declared, so the lang attribute without its xml: prefix is the only thing left for the
    // stage to report.
    const std::string bare = packet(DC, "<dc:title><rdf:Alt><rdf:li lang=\"en\">x</rdf:li></rdf:Alt></dc:title>");
    // The parentheses around Lines{...} are required: the preprocessor does not treat braces as
    // grouping, so the comma between the two strings would split the macro argument. The specific
    // finding precedes the summary it causes.
    EXPECT_EQ(stage_lines({&check_part1_namespaces}, bare, L::A1b),
              (Lines{"6.7.9 rdf:li uses bare 'lang' attribute instead of 'xml:lang' (unregistered attribute namespace)",
                     "6.7.11 XMP namespace violations affect PDF/A identification schema reliability"}));
    // The same packet gives nothing at 2b, since the stage reports for part 1 only.
    EXPECT_EQ(stage_lines({&check_part1_namespaces}, bare, L::A2b), Lines{});
}

}  // namespace

}  // namespace xmp_vocabulary_test
