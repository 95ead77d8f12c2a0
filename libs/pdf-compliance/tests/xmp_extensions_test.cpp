// The extension-schema stages of the XMP pass: the container read into
// schema records, the checks of the declarations, the structure summary of
// parts 2 and 3, and pdfaid:corr at part 1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_compliance/xmp/validate.hpp"
#include "xmp_stage_tests.hpp"

namespace xmp_extensions_test {

namespace {

using pdf_compliance::PdfALevel;
using pdf_compliance::xmp::check_extension_schemas;
using pdf_compliance::xmp::check_extension_summary;
using pdf_compliance::xmp::check_undeclared_prefixes;
using pdfa_test::Lines;
using xmp_stage_tests::run_cases;
using xmp_stage_tests::stage_lines;
using L = PdfALevel;

// Starts with a blank because it is joined to other attribute text inside one start tag; the
// namespaces passed to container need a leading blank for the same reason.
constexpr std::string_view EXTENSION_NAMESPACES =
    " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
    "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
    "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\"";

// An empty argument leaves the whole element out, so the cases with "" test a missing element and
// not an empty one. The description is written every time, which keeps it from being the cause of
// a finding. Values go in without escaping and must already be valid XML text.
std::string property(std::string_view name, std::string_view type, std::string_view category) {
    std::string out = "<rdf:li rdf:parseType=\"Resource\">";
    if (!name.empty()) out += fmt::format("<pdfaProperty:name>{}</pdfaProperty:name>", name);
    if (!type.empty()) out += fmt::format("<pdfaProperty:valueType>{}</pdfaProperty:valueType>", type);
    if (!category.empty()) out += fmt::format("<pdfaProperty:category>{}</pdfaProperty:category>", category);
    return out + "<pdfaProperty:description>d</pdfaProperty:description></rdf:li>";
}

// Here too an empty prefix or URI means that the element is absent. The title and the property
// list are written in any case, the list even when it has no items. With closed set to false only
// the final closing tag of the item is left off, which makes a broken item out of an otherwise
// complete one.
std::string schema(std::string_view prefix, std::string_view uri, const std::vector<std::string>& properties,
                   bool closed = true) {
    std::string out = "<rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>S</pdfaSchema:schema>";
    if (!uri.empty()) out += fmt::format("<pdfaSchema:namespaceURI>{}</pdfaSchema:namespaceURI>", uri);
    if (!prefix.empty()) out += fmt::format("<pdfaSchema:prefix>{}</pdfaSchema:prefix>", prefix);
    out += "<pdfaSchema:property><rdf:Seq>";
    for (const std::string& p : properties) out += p;
    out += "</rdf:Seq></pdfaSchema:property>";
    return closed ? out + "</rdf:li>" : out;
}

// Joins the schema items into one pdfaExtension:schemas bag. The body follows after the container,
// which is where the cases put uses of a property or a type declaration. Passing namespaces
// replaces the default foo declaration, and as it is plain attribute text it can also carry
// attributes such as pdfaid:corr.
std::string container(const std::vector<std::string>& schemas, std::string_view body = "",
                      std::string_view namespaces = " xmlns:foo=\"http://example.org/foo/\"") {
    std::string inner = "<pdfaExtension:schemas><rdf:Bag>";
    for (const std::string& s : schemas) inner += s;
    inner += "</rdf:Bag></pdfaExtension:schemas>";
    return xmp_stage_tests::packet(std::string(EXTENSION_NAMESPACES) + std::string(namespaces),
                                   inner + std::string(body));
}

// Returns the records that the first stage leaves in the state, and drops its findings. A state
// needs an open document, so one is opened on the first call and shared by all later ones; its own
// XMP plays no part, as the text under test is written over state.text. The fixture is declared
// before the document that is opened from it.
std::vector<pdf_compliance::xmp::ExtensionSchema> parsed(std::string_view text) {
    static const pdfa_test::PdfaFixture fixture(L::A2b);
    static const auto pdf = fixture.open();
    pdfa_test::Issues issues;
    static const pdf_compliance::check::ObjectCache cache;
    pdf_compliance::xmp::PassState state(*pdf, L::A2b, issues, cache);
    state.text = std::string(text);
    check_extension_schemas(state);
    return state.schemas;
}

TEST(XmpExtensions, ContainerIntoSchemas) {
    using pdf_compliance::xmp::ExtensionProperty;
    using pdf_compliance::xmp::ExtensionSchema;
    // The second item lacks its closing tag: only the first schema.
    const std::string two = container({schema("foo", "http://example.org/foo/", {property("bar", "Text", "internal")}),
                                       schema("baz", "http://example.org/baz/", {}, false)});
    // The expected record has the order URI, prefix, properties, while the helper takes the prefix
    // first.
    EXPECT_EQ(parsed(two), (std::vector<ExtensionSchema>{
                               {"http://example.org/foo/", "foo", {ExtensionProperty{"bar", "Text", "internal"}}}}));
    // A schema with neither URI nor prefix is left out; a property without
    // a name is dropped.
    EXPECT_EQ(parsed(container({schema("", "", {property("a", "Text", "internal")}),
                                schema("p", "u", {property("", "Text", "internal"), property("b", "", "")})})),
              (std::vector<ExtensionSchema>{{"u", "p", {ExtensionProperty{"b", "", ""}}}}));
    // Text without a container must give an empty list and not a failure.
    EXPECT_TRUE(parsed("<x>no container</x>").empty());
}

TEST(XmpExtensions, Declarations) {
    // Keeps prefix, URI and property name fixed, so that a finding can only come from the value
    // type or the category.
    const auto p = [](std::string_view type, std::string_view category = "internal") {
        return container({schema("foo", "http://example.org/foo/", {property("bar", type, category)})});
    };
    // MyType is no built-in type and becomes valid through the pdfaType:type element in the body.
    // The seq before it shows that the array word is taken off before the declared names are
    // searched.
    const std::string with_type =
        container({schema("foo", "http://example.org/foo/", {property("bar", "seq MyType", "internal")})},
                  "<pdfaType:type>MyType</pdfaType:type>");
    // Only the first stage runs here. Built-in names ignore case, so "LANG ALT" passes, but
    // "Sequence" is not an accepted array word, although seq is. A faulty declaration gives one
    // line, and a use of the property adds more: at A1b the invalid type yields three lines in
    // all. The clause of the invalid type line stays 6.6.2.3.3 even at A1b, while a missing value
    // type is filed under 6.5.2 at A4. The category is matched exactly, so "Internal" with a
    // capital is reported.
    run_cases(
        {&check_extension_schemas},
        {
            {"valid Text", L::A2b, p("Text"), {}},
            {"seq of a declared type", L::A2b, with_type, {}},
            {"LANG ALT", L::A2b, p("LANG ALT"), {}},
            {"Alt text", L::A2b, p("Alt text"), {}},
            {"Unordered Array Of Text", L::A2b, p("Unordered Array Of Text"), {}},
            {"Sequence Text",
             L::A2b,
             p("Sequence Text"),
             {"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'"}},
            {"Sequence Text used",
             L::A1b,
             container({schema("foo", "u", {property("bar", "Sequence Text", "internal")})}, "<foo:bar>x</foo:bar>"),
             {"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'",
              "6.7.9.2 Extension property 'foo:bar' used but declaration has invalid valueType 'Sequence Text'",
              "6.7.9.3 Extension property 'foo:bar' value type incorrect: declared as undefined type 'Sequence Text'"}},
            {"empty value type used",
             L::A2b,
             container({schema("foo", "u", {property("bar", "", "internal")})}, "<foo:bar>x</foo:bar>"),
             {"6.6.2.3.3 Extension property 'foo:bar' missing required pdfaProperty:valueType",
              "6.6.2.3.1 Extension property 'foo:bar' used with undefined (null) valueType"}},
            {"empty value type unused",
             L::A4,
             container({schema("foo", "u", {property("bar", "", "internal")})}),
             {"6.5.2 Extension property 'foo:bar' missing required pdfaProperty:valueType"}},
            {"category Internal",
             L::A2b,
             p("Text", "Internal"),
             {"6.6.2.3.3 Extension property 'foo:bar' has invalid category 'Internal' (must be 'internal' or "
              "'external')"}},
            {"no category",
             L::A2b,
             p("Text", ""),
             {"6.6.2.3.3 Extension property 'foo:bar' missing required pdfaProperty:category"}},
            {"prefix without URI",
             L::A2b,
             container({schema("foo", "", {})}),
             {"6.6.2.3.1 Extension schema with prefix 'foo' missing required pdfaSchema:namespaceURI"}},
            {"URI without prefix",
             L::A2b,
             container({schema("", "http://example.org/foo/", {})}),
             {"6.6.2.3.1 Extension schema for 'http://example.org/foo/' missing required pdfaSchema:prefix"}},
            // Schema items outside a pdfaExtension:schemas container are
            // not declarations.
            {"no container",
             L::A2b,
             xmp_stage_tests::packet("", "<rdf:Bag>" + schema("foo", "", {property("bar", "", "")}) + "</rdf:Bag>"),
             {}},
        });
}

TEST(XmpExtensions, StructureSummary) {
    // A declaration with a single fault, which is enough to call for the summary at part 2.
    const std::string invalid = container({schema("foo", "u", {property("bar", "Sequence Text", "internal")})});
    // The summary stage must come last, since it judges by the findings that are already there.
    // The before list holds findings that exist when the stages start; they influence the summary
    // but are not part of the returned lines.
    const auto lines = [&](PdfALevel level, pdfa_test::Issues before = {}) {
        return stage_lines({&check_extension_schemas, &check_undeclared_prefixes, &check_extension_summary}, invalid,
                           level, std::move(before));
    };
    // The summary is added although a 6.6.2.3.3 finding exists, so a finding under a subclause
    // does not count as one under 6.6.2 itself.
    EXPECT_EQ(lines(L::A2b), (Lines{"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'",
                                    "6.6.2 XMP extension schema structure violation (\u00a76.6.2)"}));
    // At parts 1 and 4 the same declaration is reported, but no summary follows.
    EXPECT_EQ(lines(L::A1b), (Lines{"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'"}));
    EXPECT_EQ(lines(L::A4), (Lines{"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'"}));
    pdfa_test::Issues earlier;
    // Puts in a finding with exactly the clause of the summary. The next check expects the summary
    // to stay away, as 6.6.2 is already reported.
    pdf_compliance::check::error(earlier, "6.6.2", "an earlier finding");
    EXPECT_EQ(lines(L::A2b, earlier),
              (Lines{"6.6.2.3.3 Extension property 'foo:bar' has invalid valueType 'Sequence Text'"}));
    // An undeclared prefix alone is enough at 3b.
    EXPECT_EQ(stage_lines({&check_extension_schemas, &check_undeclared_prefixes, &check_extension_summary},
                          xmp_stage_tests::packet(" xmlns:foo=\"u\"", "<foo:bar>x</foo:bar>"), L::A3b),
              (Lines{"6.6.2.3.1 XMP property 'foo:bar' uses undeclared namespace prefix 'foo'",
                     "6.6.2 XMP extension schema structure violation (\u00a76.6.2)"}));
}

TEST(XmpExtensions, CorrigendumAtPartOne) {
    // PDF/A-1's identification schema has no pdfaid:corr.
    const std::string corr =
        xmp_stage_tests::packet(" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:corr=\"1\"", "");
    // The same attribute as in corr, but with an extension schema that declares it for the pdfaid
    // prefix.
    const std::string declared =
        container({schema("pdfaid", "http://www.aiim.org/pdfa/ns/id/", {property("corr", "Integer", "internal")})}, "",
                  " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:corr=\"1\"");
    // The extension stage runs before the identification stage so that the declared schemas are
    // known when pdfaid:corr is judged; the third case, where the declaration removes the finding,
    // rests on that order. None of the packets has pdfaid:part, so the line about the missing part
    // appears in every case and only the corr line varies.
    run_cases({&check_extension_schemas, &pdf_compliance::xmp::check_identification},
              {
                  {"corr at 2b",
                   L::A2b,
                   corr,
                   {"6.6.4 XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"}},
                  {"corr at 1b",
                   L::A1b,
                   corr,
                   {"6.7.11 pdfaid:corr is not defined in the PDF/A-1 identification schema",
                    "6.7.11 XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"}},
                  {"corr declared at 1b",
                   L::A1b,
                   declared,
                   {"6.7.11 XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"}},
              });
}

TEST(XmpExtensions, ValueTypesTheOtherRuleJudgesOtherwise) {
    // The extension-schema rule of the check module accepts exactly these
    // 30 types, case-sensitively; this stage takes 42 built-ins ignoring
    // case and array forms of them. Both run: the types they disagree on
    // are listed here so that the disagreement is known.
    const auto exact = pdf_compliance::check::extension_builtin_value_types();
    // An assertion that ends the test, because the comparisons below mean little if the list
    // itself has changed.
    ASSERT_EQ(exact.size(), 30u);
    std::set<std::string> only_there;
    for (const std::string_view type : exact) {
        // The empty second argument means that no types are declared, so only built-in names and
        // their array forms can be accepted.
        if (!pdf_compliance::xmp::is_valid_extension_value_type(type, {})) only_there.insert(std::string(type));
    }
    // The types that the exact list has and this stage refuses. A type added to either side
    // changes this set and has to be entered here on purpose.
    EXPECT_EQ(only_there, (std::set<std::string>{"Bag Choice", "ExternalRef", "Field", "InternalRef", "Part"}));
    // The opposite direction: names that this stage takes and the exact list lacks. Some are
    // built-ins of their own, some are array forms, and "text" differs from a listed type only in
    // its case.
    const std::vector<std::string> ours = {"ProperName",
                                           "Font",
                                           "Colorant",
                                           "Thumbnail",
                                           "Flash",
                                           "CFAPattern",
                                           "DeviceSettings",
                                           "OECF/SFR",
                                           "bag ProperName",
                                           "seq ResourceEvent",
                                           "seq ResourceRef",
                                           "alt Text",
                                           "Seq ResourceEvent",
                                           "Seq ResourceRef",
                                           "Alt Text",
                                           "Ordered array of Text",
                                           "Unordered array of Text",
                                           "text",
                                           "Seq Thumbnail"};
    for (const std::string& type : ours) {
        // Both halves are needed for each name: accepted here, and absent from the other list. If
        // the two rules come to agree on a name, one of them fails and the name has to leave the
        // list.
        EXPECT_TRUE(pdf_compliance::xmp::is_valid_extension_value_type(type, {})) << type;
        EXPECT_EQ(std::find(exact.begin(), exact.end(), type), exact.end()) << type;
    }
}

}  // namespace

}  // namespace xmp_extensions_test
