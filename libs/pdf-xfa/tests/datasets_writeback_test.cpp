/*
 * Checks how changed form data is written back into a PDF, from single strings up to whole
 * documents. The first tests work on text alone: escaping, patches by byte range, edits spliced
 * into a datasets or form packet, and a datasets packet regenerated from a data DOM. The later
 * ones load a small PDF built in memory, write packets into it, save it and extract the packets
 * again, so they compare what a reader of the saved file gets. Expected splice results are mostly
 * stated as one replacement in the base text, which also checks that the text around the edit
 * stays as it was.
 */
#include "pdf_xfa/datasets_writeback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/extract.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace {

using namespace pdf_xfa::datasets_writeback;
using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using folivane_test::PdfBuilder;
using xfa_dom_resolver::data_dom::DataDom;

constexpr const char* NS = "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"";
constexpr const char* XSI = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// The extra text is put right behind the namespace declaration, so a caller that passes attributes
// must begin them with a space, as in " " + XSI.
std::string datasets(const std::string& content, const std::string& extra = "") {
    return std::string("<xfa:datasets ") + NS + extra + "><xfa:data>" + content + "</xfa:data></xfa:datasets>";
}

// Each step is a name and a zero-based index among the siblings of that name: {"row", 1} is the
// second row. Datasets paths begin with the data element itself, form packet paths with the first
// named node below the form element.
Path path(std::initializer_list<std::pair<const char*, std::size_t>> steps) {
    Path p;
    for (const auto& [n, i] : steps) p.push_back({n, i});
    return p;
}

// EXPECT and not ASSERT, because a fatal assertion can only return from a void function. After a
// failed parse the test goes on with an empty DOM, which has no root.
DataDom dom_of(const std::string& text) {
    auto d = DataDom::from_xml(text);
    EXPECT_TRUE(d) << text << "\n" << (d ? "" : d.error().display());
    return d ? std::move(*d) : DataDom{};
}

// The value at a path of names below the data root (first of each name).
std::string value_at(const DataDom& dom, std::initializer_list<const char*> names) {
    auto id = *dom.root;
    for (const char* n : names) {
        const auto c = dom.children_by_name(id, n);
        // A marker instead of a failure, so the comparison in the calling test prints what was
        // found: "<missing>" for a name that is not there, "<group>" for a node that has no value.
        if (c.empty()) return "<missing>";
        id = c[0];
    }
    const auto v = dom.value(id);
    return v ? std::string(*v) : "<group>";
}

// The long literal below is given its length, 14 bytes, because it contains a zero byte at which a
// C string would end. EF BF BE is one well-formed character that XML forbids and becomes one
// U+FFFD; ED A0 80 encodes a surrogate, which is not valid UTF-8, and gives one U+FFFD for each of
// its three bytes.
TEST(DatasetsText, EscapeAndTagNames) {
    // Both kinds of quote are escaped along with the markup characters, so the result can stand in
    // element text and in an attribute value quoted either way.
    EXPECT_EQ(escape_xml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(escape_xml("plain \xC3\xA9\t\n\r"), "plain \xC3\xA9\t\n\r");
    // What XML cannot hold even escaped becomes U+FFFD, so the packet stays readable.
    EXPECT_EQ(escape_xml(std::string("a\x01"
                                     "b\0c\xFF"
                                     "d\xEF\xBF\xBE"
                                     "e\xED\xA0\x80",
                                     14)),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD"
              "d\xEF\xBF\xBD"
              "e\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // The same replacement seen through a whole splice: the byte 02 in the new value is read back
    // as U+FFFD. The data element is the root here, so a datasets element around it is not
    // required.
    const auto spliced = splice_datasets(
        "<data><v/></data>", std::vector<DatasetsEdit>{SetLeafText{path({{"data", 0}, {"v", 0}}), "x\x02y"}});
    ASSERT_TRUE(spliced);
    EXPECT_EQ(value_at(dom_of(*spliced), {"v"}), "x\xEF\xBF\xBDy");
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    // The name ends at a slash, at the closing bracket or at white space, and the no-break space
    // C2 A0 counts as white space. Text that does not begin with an opening bracket gives nothing,
    // whereas "<>" gives an empty name.
    const Case cases[] = {{"<xfa:data a='1'>", "xfa:data"},
                          {"<v/>", "v"},
                          {"<v>x</v>", "v"},
                          {"<a\tb>", "a"},
                          {"<a\xC2\xA0x>", "a"},
                          {"<>", ""},
                          {"", std::nullopt},
                          {"v>", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(source_tag_name(c.text), c.name) << c.text;
}

TEST(DatasetsText, ApplyPatches) {
    // A patch is the new text and a half-open byte range in the original string. Range 1 to 2 is
    // "b" and 4 to 6 is "ef", so "abcdef" becomes "aXcdYY"; the second range is not shifted by
    // what the first patch changed.
    EXPECT_EQ(apply_patches("abcdef", {{"X", 1, 2}, {"YY", 4, 6}}), "aXcdYY");
    // Two insertions at one place end up in the reverse of their order.
    EXPECT_EQ(apply_patches("ab", {{"1", 1, 1}, {"2", 1, 1}}), "a21b");
    EXPECT_EQ(apply_patches("abc", {}), "abc");
    // Ranges that share a byte are refused, here byte 3, and so are a range that ends behind the
    // text and one whose start lies after its end. The result is then nothing at all, not a partly
    // patched string.
    EXPECT_FALSE(apply_patches("abcdef", {{"X", 1, 4}, {"Y", 3, 5}}));
    EXPECT_FALSE(apply_patches("abc", {{"X", 2, 9}}));
    EXPECT_FALSE(apply_patches("abc", {{"X", 2, 1}}));
}

TEST(DatasetsSplice, Edits) {
    // The base is full of details that parsing and writing again could lose: a comment, mixed
    // quotes, line breaks and a space before the closing slash. Comparing whole strings shows that
    // an edit leaves them alone.
    const std::string base = datasets(
        "<!-- kept --><form1 a=\"1\">\n  <name>Ann</name>\n  <p:empty xmlns:p=\"urn:p\" q='x&gt;y' />\n"
        "  <n xsi:nil=\"true\"></n>\n  <rows><row>1</row><row>2</row></rows><grp/></form1>",
        std::string(" ") + XSI);
    // No expected text means that the whole edit list is refused, even if some of its edits could
    // have been applied.
    struct Case {
        const char* label;
        std::vector<DatasetsEdit> edits;
        std::optional<std::string> expected;
    };
    // Replaces the first occurrence of the given piece in the base. The piece has to occur there:
    // with npos as its position, replace throws std::out_of_range.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // In "index" the path leads through form1 and rows to row[1], so "2" is replaced and "1"
    // stays. Elements are matched by local name: the step "empty" finds p:empty, and the closing
    // tag that has to be added repeats the prefix. Only the content changes, so xsi:nil="true"
    // stays on an element that now has text. An index of 2 is refused because there are two rows,
    // and rows itself because it holds elements rather than text.
    const Case cases[] = {
        {"leaf",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"name", 0}}), "Bob & <Co> \"q\""}},
         with("<name>Ann</name>", "<name>Bob &amp; &lt;Co&gt; &quot;q&quot;</name>")},
        {"empty-closed keeps attributes and the prefix",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"empty", 0}}), "v"}},
         with("<p:empty xmlns:p=\"urn:p\" q='x&gt;y' />", "<p:empty xmlns:p=\"urn:p\" q='x&gt;y'>v</p:empty>")},
        {"nil start tag kept",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"n", 0}}), "5"}},
         with("<n xsi:nil=\"true\"></n>", "<n xsi:nil=\"true\">5</n>")},
        {"index",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"rows", 0}, {"row", 1}}), "two"}},
         with("<row>2</row>", "<row>two</row>")},
        {"two insertions in reverse order",
         {InsertChild{path({{"data", 0}, {"form1", 0}, {"rows", 0}}), "row", "3"},
          InsertChild{path({{"data", 0}, {"form1", 0}, {"rows", 0}}), "row", "4"}},
         with("<row>2</row></rows>", "<row>2</row><row>4</row><row>3</row></rows>")},
        {"insertion into an empty-closed group",
         {InsertChild{path({{"data", 0}, {"form1", 0}, {"grp", 0}}), "x", "<"}},
         with("<grp/>", "<grp><x>&lt;</x></grp>")},
        {"first step must name the anchor", {SetLeafText{path({{"datasets", 0}, {"form1", 0}}), "x"}}, std::nullopt},
        {"index past the end",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"rows", 0}, {"row", 2}}), "x"}},
         std::nullopt},
        {"not a leaf", {SetLeafText{path({{"data", 0}, {"form1", 0}, {"rows", 0}}), "x"}}, std::nullopt},
        {"empty path", {SetLeafText{{}, "x"}}, std::nullopt},
        {"the same leaf twice overlaps",
         {SetLeafText{path({{"data", 0}, {"form1", 0}, {"name", 0}}), "a"},
          SetLeafText{path({{"data", 0}, {"form1", 0}, {"name", 0}}), "b"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = splice_datasets(base, c.edits);
        EXPECT_EQ(out, c.expected) << c.label;
        // The expected texts are written by hand, so the result is parsed as well, to show that it
        // is still well-formed.
        if (out) {
            EXPECT_TRUE(DataDom::from_xml(*out)) << c.label;
        }
    }
    // Read back, the escaped value is the value given.
    const auto out = splice_datasets(base, std::vector<DatasetsEdit>{SetLeafText{
                                               path({{"data", 0}, {"form1", 0}, {"name", 0}}), "R&D <x> \"q\" 'a'"}});
    ASSERT_TRUE(out);
    EXPECT_EQ(value_at(dom_of(*out), {"form1", "name"}), "R&D <x> \"q\" 'a'");
}

TEST(DatasetsSplice, NamesThatAreNotXmlNamesAreRefused) {
    const std::string base = datasets("<form1><a>1</a></form1>");
    // The name of an inserted child is written into a tag as it stands and cannot be escaped
    // there, so a bad one has to be refused. "a:b" is refused too: its prefix would need a
    // namespace declaration that the insertion does not write.
    for (const char* bad : {"first name", "<x", "1st", "", "a:b", "x&y"}) {
        const std::vector<DatasetsEdit> edits{InsertChild{path({{"data", 0}, {"form1", 0}}), bad, "v"}};
        EXPECT_FALSE(splice_datasets(base, edits)) << bad;
    }
    // Digits, hyphen, dot and letters beyond ASCII are fine after the first character. The range
    // passed is that of the element to insert into, here the whole text; the patch is only made,
    // not applied.
    EXPECT_TRUE(insert_child_patch(base, {0, base.size()}, "ok_name-2.\xC3\xA9", "v"));
}

TEST(DatasetsSplice, NoEditsCopiesEvenNonXmlAndEditsNeedXml) {
    // An empty edit list returns the text without needing to parse it. A single edit needs the
    // positions of elements, so the same text is then refused.
    EXPECT_EQ(splice_datasets("not xml <", {}), "not xml <");
    const std::vector<DatasetsEdit> edits{SetLeafText{path({{"data", 0}}), "x"}};
    EXPECT_FALSE(splice_datasets("not xml <", edits));
    // The anchor search takes the first "data" at any depth below datasets.
    EXPECT_EQ(splice_datasets("<datasets><wrap><data><v>1</v></data></wrap></datasets>",
                              std::vector<DatasetsEdit>{SetLeafText{path({{"data", 0}, {"v", 0}}), "2"}}),
              "<datasets><wrap><data><v>2</v></data></wrap></datasets>");
}

TEST(DatasetsRegenerate, KeepsTheTextOutsideTheDataElement) {
    DataDom dom = dom_of(datasets("<form1><a>x &lt; y</a><b/></form1>"));
    // The DOM comes from one packet and the text around it from another. Only the children of the
    // data element are taken from the DOM; the XML declaration, the comment, the data element's
    // own id and the description after it come from this text. The data element is closed as empty
    // here, so it also has to be opened to take the children.
    const std::string existing = std::string("<?xml version=\"1.0\"?><xfa:datasets ") + NS +
                                 " extra=\"1\"><!-- c --><xfa:data id=\"d\"/><dd:dataDescription xmlns:dd=\"urn:dd\"/>"
                                 "</xfa:datasets>";
    EXPECT_EQ(regenerate_datasets(existing, dom),
              std::string("<?xml version=\"1.0\"?><xfa:datasets ") + NS +
                  " extra=\"1\"><!-- c --><xfa:data id=\"d\">\n  <form1>\n    <a>x &lt; y</a>\n    <b/>\n  </form1>\n"
                  "</xfa:data><dd:dataDescription xmlns:dd=\"urn:dd\"/></xfa:datasets>");
    // Where the data element already has content, that content is dropped as a whole: nothing of
    // the old element is merged with the new data.
    EXPECT_EQ(regenerate_datasets(datasets("<old/>"), dom),
              datasets("\n  <form1>\n    <a>x &lt; y</a>\n    <b/>\n  </form1>\n"));
    // The packet written when the existing text offers no data element to fill. The cases below
    // are empty text, text that is not XML, a root that is not datasets even though it holds a
    // data element, and a datasets element with no data in it.
    const std::string wrapper =
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>\n  <form1>\n    <a>x &lt; "
        "y</a>\n    <b/>\n  </form1>\n</xfa:data></xfa:datasets>";
    for (const char* unusable : {"", "not xml", "<other><data/></other>", "<datasets/>"})
        EXPECT_EQ(regenerate_datasets(unusable, dom), wrapper) << unusable;
    // A DOM without a root still gives a complete packet, with an empty data element and none of
    // the line breaks that surround children.
    EXPECT_EQ(
        regenerate_datasets("", DataDom{}),
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data></xfa:data></xfa:datasets>");
}

// A regenerated nil value is written with the xsi prefix, and a namespace-aware parser accepts
// that only if the prefix is declared on the element or above it. The declaration has to be added
// when the existing text lacks it, and must not be repeated when it is there, as the same
// attribute twice in one tag is not well-formed.
TEST(DatasetsRegenerate, NilValuesKeepTheirPrefixDeclared) {
    DataDom dom = dom_of(datasets("<form1><n xsi:nil=\"true\"/><v>1</v></form1>", std::string(" ") + XSI));
    struct Case {
        const char* label;
        std::string existing;
        // Whether the data element's start tag declares xsi afterwards.
        bool data_tag_declares;
    };
    // In the first case the declaration on the datasets element is in scope already, so the data
    // tag stays without one. In the second the data tag has its own and keeps it. In the other
    // three it has to be added, also to an empty-closed tag that has another attribute.
    const Case cases[] = {
        {"declared on datasets", datasets("<x/>", std::string(" ") + XSI), false},
        {"declared on data", std::string("<xfa:datasets ") + NS + "><xfa:data " + XSI + "/></xfa:datasets>", true},
        {"not declared", datasets("<x/>"), true},
        {"not declared, empty-closed data", std::string("<xfa:datasets ") + NS + "><xfa:data a='1'/></xfa:datasets>",
         true},
        {"wrapper", "", true},
    };
    for (const auto& c : cases) {
        const std::string out = regenerate_datasets(c.existing, dom);
        const auto back = DataDom::from_xml(out);
        ASSERT_TRUE(back) << c.label << "\n" << out << "\n" << back.error().display();
        const auto n = back->children_by_name(back->children_by_name(*back->root, "form1")[0], "n");
        ASSERT_EQ(n.size(), 1u) << c.label;
        EXPECT_TRUE(back->nodes[n[0]].value()->is_nil) << c.label;
        // "<xfa:data" is also how "<xfa:datasets" begins. The search text is 9 characters long, so
        // the character at offset 9 tells them apart, and a hit followed by "s" is passed over.
        std::size_t tag_at = out.find("<xfa:data");
        while (tag_at != std::string::npos && out[tag_at + 9] == 's') tag_at = out.find("<xfa:data", tag_at + 1);
        // Takes the start tag up to its first closing bracket, which is enough because the
        // attributes used in these cases contain none.
        const auto data_tag = out.substr(tag_at, out.find('>', tag_at) - tag_at);
        EXPECT_EQ(data_tag.find("xmlns:xsi") != std::string::npos, c.data_tag_declares) << c.label << ": " << out;
    }
}

TEST(FormPacketSplice, Edits) {
    // Here a step matches the name attribute and not the element's name, and the text to change
    // lies two levels further down, in the child of the value element. The fields differ in how
    // much of that is present: a has it all, b an empty value, c nothing, d only another child.
    const std::string form =
        "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"form1\">"
        "<field name=\"a\"><value><text>old</text></value></field>"
        "<field name=\"b\"><value/></field>"
        "<field name=\"c\"/>"
        "<field name=\"d\"><ui/></field>"
        "<exclGroup name=\"g\"><field name=\"a\"><value><integer>1</integer></value></field></exclGroup>"
        "</subform></form>";
    // The count is the number of edits applied. Unlike the datasets splice, an edit that finds no
    // target is skipped on its own and the rest of the text is still returned. An empty "from"
    // stands for unchanged text.
    struct Case {
        const char* label;
        std::vector<FormPacketEdit> edits;
        std::size_t count;
        std::string from, to;
    };
    // The last member of an edit allows a missing value element to be created. Field b needs no
    // such leave, as its value element exists and only lacks a child; with an empty new value
    // nothing is written and the edit does not count. An existing child keeps its type, so integer
    // stays integer. The flag does not create fields: "zz" and form1[1] are skipped although it is
    // set.
    const Case cases[] = {
        {"leaf",
         {{path({{"form1", 0}, {"a", 0}}), "new & <", false}},
         1,
         "<text>old</text>",
         "<text>new &amp; &lt;</text>"},
        {"value without child",
         {{path({{"form1", 0}, {"b", 0}}), "v", false}},
         1,
         "<value/>",
         "<value><text>v</text></value>"},
        {"value without child, empty value", {{path({{"form1", 0}, {"b", 0}}), "", false}}, 0, "", ""},
        {"no value element, flag off", {{path({{"form1", 0}, {"d", 0}}), "v", false}}, 0, "", ""},
        {"no value element, flag on",
         {{path({{"form1", 0}, {"d", 0}}), "v", true}},
         1,
         "<ui/></field>",
         "<ui/><value><text>v</text></value></field>"},
        {"empty-closed target, flag on",
         {{path({{"form1", 0}, {"c", 0}}), "v", true}},
         1,
         "<field name=\"c\"/>",
         "<field name=\"c\"><value><text>v</text></value></field>"},
        {"through an exclusion group",
         {{path({{"form1", 0}, {"g", 0}, {"a", 0}}), "2", false}},
         1,
         "<integer>1</integer>",
         "<integer>2</integer>"},
        {"missing step skipped",
         {{path({{"form1", 0}, {"zz", 0}}), "v", true}, {path({{"form1", 1}}), "v", true}},
         0,
         "",
         ""},
    };
    for (const auto& c : cases) {
        const auto [text, count] = splice_form_packet(form, c.edits);
        EXPECT_EQ(count, c.count) << c.label;
        std::string expected = form;
        if (!c.from.empty()) expected.replace(expected.find(c.from), c.from.size(), c.to);
        EXPECT_EQ(text, expected) << c.label;
    }
    // A form packet that does not parse is handed back unchanged with a count of 0, so the caller
    // can tell that nothing was applied.
    const std::vector<FormPacketEdit> edit{{path({{"form1", 0}}), "v", true}};
    EXPECT_EQ(splice_form_packet("<form", edit), (std::pair<std::string, std::size_t>{"<form", 0}));
}

// A step here has the kind of element as well as its name, because a missing element may have to
// be created and its tag must then be known.
std::vector<FormNodeStep> form_path(std::initializer_list<std::tuple<const char*, const char*, std::size_t>> steps) {
    std::vector<FormNodeStep> p;
    for (const auto& [tag, name, index] : steps) p.push_back({tag, name, index});
    return p;
}

// Each case: the edits, how many apply, and the packet text they give.
TEST(FormPresenceSplice, Edits) {
    // Only one element has a presence attribute, in single quotes, and the others differ in how
    // they are closed, so each case can show that the tag's own form is kept.
    const std::string form =
        "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"s\">"
        "<subform name=\"extra\" presence='visible' w=\"1\"><field name=\"a\"><value><text>v</text></value></field>"
        "</subform>"
        "<field name=\"b\" />"
        "<exclGroup name=\"g\"/>"
        "<subform name=\"row\"></subform>"
        "</subform></form>";
    struct Case {
        const char* label;
        std::vector<FormPresenceEdit> edits;
        std::size_t count;
        std::string from, to;
    };
    // An index counts instances of the same kind and name. One "row" exists, so asking for row[2]
    // first adds a bare row[1], then the one with the attribute, both before the parent's closing
    // tag. Likewise draw[1] below "new" brings a bare draw[0] with it. The step "subform" also
    // finds an exclGroup. An existing element gets the attribute right after its tag name, a
    // created one after its name attribute, where the name is escaped.
    const Case cases[] = {
        {"an existing attribute's value is replaced, its quotes kept",
         {{form_path({{"subform", "s", 0}, {"subform", "extra", 0}}), "hidden"}},
         1,
         "presence='visible'",
         "presence='hidden'"},
        {"an element without one gets it after its name",
         {{form_path({{"subform", "s", 0}, {"subform", "extra", 0}, {"field", "a", 0}}), "invisible"}},
         1,
         "<field name=\"a\">",
         "<field presence=\"invisible\" name=\"a\">"},
        {"an empty-closed element stays so",
         {{form_path({{"subform", "s", 0}, {"field", "b", 0}}), "hidden"}},
         1,
         "<field name=\"b\" />",
         "<field presence=\"hidden\" name=\"b\" />"},
        {"an exclusion group pairs as a subform",
         {{form_path({{"subform", "s", 0}, {"subform", "g", 0}}), "hidden"}},
         1,
         "<exclGroup name=\"g\"/>",
         "<exclGroup presence=\"hidden\" name=\"g\"/>"},
        {"a missing instance comes after bare ones up to its index",
         {{form_path({{"subform", "s", 0}, {"subform", "row", 2}}), "hidden"}},
         1,
         "</subform></form>",
         "<subform name=\"row\"/><subform name=\"row\" presence=\"hidden\"/></subform></form>"},
        {"two edits below one missing element make it once",
         {{form_path({{"subform", "s", 0}, {"subform", "new", 0}, {"field", "x", 0}}), "hidden"},
          {form_path({{"subform", "s", 0}, {"subform", "new", 0}, {"draw", "y", 1}}), "inactive"}},
         2,
         "</subform></form>",
         "<subform name=\"new\"><field name=\"x\" presence=\"hidden\"/><draw name=\"y\"/>"
         "<draw name=\"y\" presence=\"inactive\"/></subform></subform></form>"},
        {"an empty-closed parent is opened for its new child",
         {{form_path({{"subform", "s", 0}, {"subform", "g", 0}, {"field", "on", 0}}), "hidden"}},
         1,
         "<exclGroup name=\"g\"/>",
         "<exclGroup name=\"g\"><field name=\"on\" presence=\"hidden\"/></exclGroup>"},
        {"a parent and its child in one edit list",
         {{form_path({{"subform", "s", 0}, {"subform", "row", 0}}), "hidden"},
          {form_path({{"subform", "s", 0}, {"subform", "row", 0}, {"field", "f&", 0}}), "visible"}},
         2,
         "<subform name=\"row\"></subform>",
         "<subform presence=\"hidden\" name=\"row\"><field name=\"f&amp;\" presence=\"visible\"/></subform>"},
    };
    for (const auto& c : cases) {
        const auto [text, count] = splice_form_presence(form, c.edits);
        EXPECT_EQ(count, c.count) << c.label;
        std::string expected = form;
        const auto at = expected.rfind(c.from);
        // Stops before the replacement, which would throw if the piece were not in the base text.
        ASSERT_NE(at, std::string::npos) << c.label;
        expected.replace(at, c.from.size(), c.to);
        EXPECT_EQ(text, expected) << c.label;
    }
    const std::vector<FormPresenceEdit> edit{{form_path({{"subform", "s", 0}}), "hidden"}};
    // Text that does not parse and an empty edit list both return the input with a count of 0.
    EXPECT_EQ(splice_form_presence("<form", edit), (std::pair<std::string, std::size_t>{"<form", 0}));
    EXPECT_EQ(splice_form_presence(form, {}), (std::pair<std::string, std::size_t>{form, 0}));
    // A document without a form packet starts from an empty one.
    EXPECT_EQ(
        splice_form_presence(empty_form_packet(), edit).first,
        "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"s\" presence=\"hidden\"/></form>");
}

TEST(PacketSection, Replace) {
    // The section is found by local name, so the xfa prefix does not matter, and it is replaced
    // from its start tag to its closing tag, both included. The template next to it stays.
    EXPECT_EQ(replace_packet_section("<xdp><template/><xfa:datasets a='1'><x/></xfa:datasets></xdp>", "datasets", "N"),
              "<xdp><template/>N</xdp>");
    // An empty-closed packet has no closing tag; the next one is taken.
    EXPECT_EQ(replace_packet_section("<r><!--<form>--><form/><form>old</form></r>", "form", "F"), "<r><!--F</r>");
    // With no closing tag to end the section there is nothing to replace, and the caller gets no
    // text instead of an unchanged one.
    EXPECT_EQ(replace_packet_section("<r><form/></r>", "form", "F"), std::nullopt);
    // The whole local name has to match: "subform" merely ends in "form" and is left alone.
    EXPECT_EQ(replace_packet_section("<r><subform>x</subform></r>", "form", "F"), std::nullopt);
}

// ---- documents -------------------------------------------------------------

std::vector<std::uint8_t> saved(Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    // The tests for failed writes compare two of these results, so they rely on an unchanged
    // document giving the same bytes each time it is saved.
    EXPECT_TRUE(doc.save_internal(sink));
    return out;
}

Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}

// Saves the document and extracts from the bytes, so a check made on the result covers the written
// file and not just the objects in memory. If extraction fails, the test is marked as failed and
// gets an empty set of packets.
pdf_xfa::extract::XfaPackets reextract(Document& doc) {
    auto p = pdf_xfa::extract::extract_xfa_from_bytes(saved(doc));
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    return p ? std::move(*p) : pdf_xfa::extract::XfaPackets{};
}

// One XDP with a template, a datasets and a form packet, separated by line breaks. The tests store
// it either as one stream or as an array of pairs, and use the line breaks to see that text
// between packets survives.
const std::string XDP = std::string("<?xml version=\"1.0\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n") +
                        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\"/>" +
                        "</template>\n" + datasets("<form1><a>1</a></form1>") + "\n" +
                        "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"></form>\n</xdp:xdp>\n";
const std::string NEW_DATASETS = datasets("<form1><a>new</a></form1>");

TEST(WritePackets, OneXdpStream) {
    // The stream is tried both compressed and plain, since the section to replace can only be
    // found in its decoded text.
    for (bool flate : {false, true}) {
        const auto file = folivane_test::xfa_pdf(XDP, {folivane_test::XfaShape::Stream, flate});
        Document doc = load(file.bytes);
        const std::size_t objects = doc.objects.size();
        ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, std::string_view("<form>F</form>")));
        // The same number of objects as before: the existing stream gets new content, and no
        // second one is left beside it.
        EXPECT_EQ(doc.objects.size(), objects);
        const auto p = reextract(doc);
        ASSERT_TRUE(p.datasets_packet());
        EXPECT_EQ(p.datasets_packet()->content, NEW_DATASETS);
        EXPECT_EQ(p.form_packet()->content, "<form>F</form>");
        EXPECT_TRUE(p.template_packet());
        // The new packet stands where the old one did, with the line break after the template
        // still in place.
        EXPECT_NE(p.full_xml->find("</template>\n<xfa:datasets"), std::string::npos);
    }
}

TEST(WritePackets, XdpStreamWithoutDatasetsGetsItBeforeTheClosingTag) {
    const auto file = folivane_test::xfa_pdf("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>");
    Document doc = load(file.bytes);
    // No form section: the form text is dropped.
    ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, std::string_view("<form/>")));
    const auto p = reextract(doc);
    // This call says nothing about a missing form packet, and the form text does not appear, so
    // dropping it is the default.
    EXPECT_EQ(*p.full_xml, "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>" + NEW_DATASETS + "</xdp:xdp>");
}

// A form text for a document without a form packet is added when asked
// (before the root's closing tag, or as a pair before the postamble) and
// dropped otherwise.
TEST(WritePackets, AMissingFormPacketIsAddedWhenAsked) {
    const std::string form = "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"s\"/></form>";
    const auto stream = folivane_test::xfa_pdf("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>");
    {
        Document doc = load(stream.bytes);
        ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, form, MissingFormPacket::Add));
        const auto p = reextract(doc);
        EXPECT_EQ(*p.full_xml,
                  "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>" + NEW_DATASETS + form + "</xdp:xdp>");
        ASSERT_TRUE(p.form_packet());
        EXPECT_EQ(p.form_packet()->content, form);
    }
    // One XDP cut into three streams: the preamble opens the root element and the postamble closes
    // it. Joined in order they form one XML text, so a new packet has to come before the postamble
    // or it would lie outside the root.
    const char* texts[] = {"<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", "<template/>", "</xdp:xdp>"};
    for (const auto missing : {MissingFormPacket::Add, MissingFormPacket::Drop}) {
        PdfBuilder b;
        std::string array = "[(preamble) S1 (template) S2 (postamble) S3]";
        // Puts real object references in place of S1 to S3. The streams have to be added to the
        // builder first, as their object numbers are not known until then.
        for (int i = 0; i < 3; ++i)
            array.replace(array.find(fmt::format("S{}", i + 1)), 2, PdfBuilder::ref(b.add_stream("", texts[i])));
        Document doc = load(folivane_test::xfa_document(b, array));
        ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, form, missing));
        const auto p = reextract(doc);
        std::vector<std::string> names;
        for (const auto& packet : p.packets) names.push_back(packet.name);
        if (missing == MissingFormPacket::Add) {
            EXPECT_EQ(names, (std::vector<std::string>{"preamble", "template", "datasets", "form", "postamble"}));
            ASSERT_TRUE(p.form_packet());
            EXPECT_EQ(p.form_packet()->content, form);
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"preamble", "template", "datasets", "postamble"}));
        }
    }
    // An existing form pair is replaced, never doubled.
    const auto file = folivane_test::xfa_pdf(XDP, {folivane_test::XfaShape::Array, true});
    Document doc = load(file.bytes);
    ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, form, MissingFormPacket::Add));
    const auto p = reextract(doc);
    // As many pairs as at the start, although adding was allowed: the existing form pair has taken
    // the new text.
    EXPECT_EQ(p.packets.size(), file.pairs.size());
    EXPECT_EQ(p.form_packet()->content, form);
}

TEST(WritePackets, ArrayPairsAreReplacedInPlace) {
    const auto file = folivane_test::xfa_pdf(XDP, {folivane_test::XfaShape::Array, true});
    Document doc = load(file.bytes);
    const std::size_t objects = doc.objects.size();
    // No form text means that the form packet is not touched, which the last check confirms by its
    // old content.
    ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, std::nullopt));
    // The pair keeps its stream object, which only gets new content, so the number of objects does
    // not grow.
    EXPECT_EQ(doc.objects.size(), objects);
    const auto p = reextract(doc);
    ASSERT_EQ(p.packets.size(), file.pairs.size());
    EXPECT_EQ(p.datasets_packet()->content, NEW_DATASETS);
    EXPECT_EQ(p.form_packet()->content, "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"></form>");
}

// The /XFA array as written, and the pair names after the write.
struct ArrayCase {
    const char* label;
    std::string array;  // with S1, S2, ... for streams of the texts below
    std::vector<std::string> names_after;
};

TEST(WritePackets, ArrayShapes) {
    // A missing datasets pair goes before the postamble or, without one, at the end of the array.
    // A pair whose value is a string instead of a stream is replaced as well. In the last case the
    // names are PDF name objects; the pair still has to be recognised, or a second datasets pair
    // would show up in the list of names.
    const ArrayCase cases[] = {
        {"no datasets, postamble last",
         "[(preamble) S1 (template) S2 (postamble) S3]",
         {"preamble", "template", "datasets", "postamble"}},
        {"no datasets, no postamble", "[(preamble) S1 (template) S2]", {"preamble", "template", "datasets"}},
        {"datasets held as a literal string",
         "[(preamble) S1 (template) S2 (datasets) (<xfa:datasets/>) (postamble) S3]",
         {"preamble", "template", "datasets", "postamble"}},
        {"a name object names the pair",
         "[/preamble S1 /datasets S2 /postamble S3]",
         {"preamble", "datasets", "postamble"}},
    };
    const char* texts[] = {"<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">", "<template/>", "</xdp:xdp>"};
    for (const auto& c : cases) {
        PdfBuilder b;
        std::string array = c.array;
        for (int i = 0; i < 3; ++i) {
            const auto at = array.find(fmt::format("S{}", i + 1));
            // A case may use fewer than three streams; the one without a postamble has no S3.
            if (at == std::string::npos) continue;
            array.replace(at, 2, PdfBuilder::ref(b.add_stream("", texts[i])));
        }
        Document doc = load(folivane_test::xfa_document(b, array));
        ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, std::nullopt)) << c.label;
        const auto p = reextract(doc);
        std::vector<std::string> names;
        for (const auto& packet : p.packets) names.push_back(packet.name);
        EXPECT_EQ(names, c.names_after) << c.label;
        ASSERT_TRUE(p.datasets_packet()) << c.label;
        EXPECT_EQ(p.datasets_packet()->content, NEW_DATASETS) << c.label;
        // The pair's name is a string object.
        const auto acroform = doc.get_dict_in_dict(**doc.catalog(), "AcroForm");
        ASSERT_TRUE(acroform);
        const auto* xfa = (*acroform)->find("XFA");
        ASSERT_TRUE(xfa && xfa->is_array()) << c.label;
        bool string_name = false;
        for (const auto& e : *xfa->if_array())
            if (e.if_string() && e.if_string()->bytes == "datasets") string_name = true;
        // The case that names its pair by a name object is let through, as replacing the content
        // need not change the kind of the name.
        EXPECT_TRUE(string_name || c.array.find("/datasets") != std::string::npos) << c.label;
    }
}

TEST(WritePackets, XfaReferenceToAnArrayIsWrittenInPlace) {
    PdfBuilder b;
    const auto pre = b.add_stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">");
    const auto post = b.add_stream("", "</xdp:xdp>");
    const auto array =
        b.add(fmt::format("[(preamble) {} (postamble) {}]", PdfBuilder::ref(pre), PdfBuilder::ref(post)));
    Document doc = load(folivane_test::xfa_document(b, PdfBuilder::ref(array)));
    ASSERT_TRUE(write_packets_into_pdf(doc, NEW_DATASETS, std::nullopt));
    // Looks at the referenced array itself, to see that the new pair went into that object. Two
    // pairs make 4 elements, and the name and stream of the datasets packet bring it to 6.
    const auto* stored = *doc.get_object({array, 0});
    ASSERT_TRUE(stored->is_array());
    EXPECT_EQ(stored->if_array()->size(), 6u);
    const auto p = reextract(doc);
    ASSERT_TRUE(p.datasets_packet());
    EXPECT_EQ(p.datasets_packet()->content, NEW_DATASETS);
}

// Each structure error names its cause and leaves the document as it was:
// the save after the failed write is the save before it, byte for byte.
TEST(WritePackets, StructureErrorsChangeNothing) {
    struct Case {
        const char* label;
        // The catalog's entries after /Pages, or the whole document when `raw`.
        std::string catalog_rest;
        // The start of the message behind the common prefix. One that ends in a colon and a space
        // is followed by the text of the underlying error, which is not fixed here.
        std::string message;
        // Left empty, the trailer gets a proper /Root that points to the catalog built for the
        // case.
        std::string trailer = "";
    };
    const std::string not_utf8 = "\xFF\xFE<xdp:xdp/>";
    // NUM, BAD and SHORT are replaced by references to the number 42, to a stream that is not
    // UTF-8 and to an XDP whose root is closed as empty. The cases go down the chain the write has
    // to follow: trailer, catalog, AcroForm, XFA entry and the content of the stream.
    const Case cases[] = {
        {"no AcroForm", "", "no /AcroForm in catalog"},
        {"AcroForm of another kind", "/AcroForm 5", "unsupported /AcroForm object type"},
        {"AcroForm reference to a number", "/AcroForm NUM", "AcroForm deref: "},
        {"no XFA", "/AcroForm << /Fields [] >>", "no /XFA in AcroForm"},
        {"XFA reference to a number", "/AcroForm << /XFA NUM >>", "/XFA reference is not a stream"},
        {"XFA reference to nothing", "/AcroForm << /XFA 999 0 R >>", "/XFA reference is not a stream"},
        {"XFA stream not UTF-8", "/AcroForm << /XFA BAD >>", "XFA stream not valid UTF-8"},
        {"XDP without closing tag", "/AcroForm << /XFA SHORT >>",
         "consolidated XDP has no closing tag to anchor a datasets section"},
        {"XFA of another kind", "/AcroForm << /XFA (text) >>", "unsupported /XFA object type"},
        {"no Root", "", "no /Root: ", "/Size 9"},
        {"Root not a reference", "", "no /Root: ", "/Root 5"},
        {"catalog missing", "", "catalog: ", "/Root 999 0 R"},
        {"catalog not a dictionary", "", "catalog: ", "/Root NUM"},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto num = b.add("42");
        const auto bad = b.add_stream("", not_utf8);
        const auto short_xdp = b.add_stream("", "<xdp:xdp/>");
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        std::string rest = c.catalog_rest;
        for (const auto& [key, id] : {std::pair{"NUM", num}, {"BAD", bad}, {"SHORT", short_xdp}})
            if (const auto at = rest.find(key); at != std::string::npos)
                rest.replace(at, std::string(key).size(), PdfBuilder::ref(id));
        const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), rest));
        std::string trailer = c.trailer.empty() ? "/Root " + PdfBuilder::ref(catalog) : c.trailer;
        if (const auto at = trailer.find("NUM"); at != std::string::npos) trailer.replace(at, 3, PdfBuilder::ref(num));
        b.trailer(trailer);
        Document doc = load(b.build());
        // The comparison starts from a save of the loaded document and not from the builder's
        // bytes, because the library's writer need not lay out the file as the builder does.
        const auto before = saved(doc);
        const auto r = write_packets_into_pdf(doc, NEW_DATASETS, std::string_view("<form/>"));
        ASSERT_FALSE(r) << c.label;
        ASSERT_TRUE(r.error().is<pdf_xfa::error::WritebackFailed>()) << c.label;
        const std::string display = r.error().display();
        EXPECT_TRUE(display.starts_with("XFA datasets writeback failed: " + c.message)) << c.label << ": " << display;
        // The common prefix "XFA datasets writeback failed: " has 31 characters, so a longer text
        // means that the underlying cause has been added behind the message.
        if (c.message.ends_with(": ")) {
            EXPECT_GT(display.size(), c.message.size() + 31) << c.label;
        }
        EXPECT_EQ(saved(doc), before) << c.label;
    }
}

// An indirect location holds the id of the AcroForm dictionary itself, an inline one the id of the
// catalog that contains it. Both are first given the id of a number, where there is no dictionary
// to change: each call has to report that in its own words and leave the document as it was.
TEST(WritePackets, SetXfaEntryWhereTheDictionaryIsNot) {
    PdfBuilder b;
    const auto num = b.add("42");
    Document doc = load(folivane_test::xfa_document(b, "[]"));
    const auto catalog = *doc.trailer.get("Root");
    const auto before = saved(doc);
    const auto indirect = set_xfa_entry(doc, AcroFormIndirect{{num, 0}}, Object(1));
    ASSERT_FALSE(indirect);
    EXPECT_EQ(indirect.error().display(), "XFA datasets writeback failed: AcroForm dictionary not mutable");
    const auto inline_ = set_xfa_entry(doc, AcroFormInline{{num, 0}}, Object(1));
    ASSERT_FALSE(inline_);
    EXPECT_EQ(inline_.error().display(), "XFA datasets writeback failed: inline AcroForm dictionary not mutable");
    EXPECT_EQ(saved(doc), before);
    // With the catalog's real id the same inline call succeeds, so the failure above came from the
    // object and not from the kind of location.
    ASSERT_TRUE(set_xfa_entry(doc, AcroFormInline{*catalog->as_reference()}, Object(1)));
    EXPECT_EQ(*(*doc.get_dict_in_dict(**doc.catalog(), "AcroForm"))->find("XFA"), Object(1));
}

// 4000 equal letters compress well, so a shorter content shows that compression took place, and
// decoding has to give back the exact text.
TEST(WritePackets, PacketStreamsAreCompressed) {
    const std::string text(4000, 'a');
    const auto stream = make_packet_stream(text);
    EXPECT_LT(stream.content.size(), text.size());
    const auto plain = stream.get_plain_content();
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), text);
}

// A datasets packet that is not XML cannot be patched: the packet is written
// again from the data DOM, and that is what the document then holds.
TEST(WritePackets, UnreadableDatasetsAreRegenerated) {
    // The element a is closed by the tag of b, so the packet is not well-formed.
    const std::string broken = std::string("<xfa:datasets ") + NS + "><xfa:data><a>1</b></xfa:data></xfa:datasets>";
    const std::string xdp = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>" + broken + "</xdp:xdp>";
    // Stored as one stream, the broken packet makes the whole XDP unreadable as XML. The write
    // still has to find the datasets section in it and replace it.
    for (auto shape : {folivane_test::XfaShape::Stream, folivane_test::XfaShape::Array}) {
        Document doc = load(folivane_test::xfa_pdf(xdp, {shape, true}).bytes);
        const std::vector<DatasetsEdit> edits{SetLeafText{path({{"data", 0}, {"a", 0}}), "typed"}};
        // Makes sure that this packet really cannot be spliced; otherwise the test would not show
        // why regenerating is needed.
        ASSERT_FALSE(splice_datasets(broken, edits));
        DataDom dom = dom_of(datasets("<form1><a>typed</a><n xsi:nil=\"true\"/></form1>", std::string(" ") + XSI));
        // The broken text has no usable data element, so the result is a fresh wrapper around the
        // DOM's data. It also has to declare the xsi prefix, as the data contains a nil value.
        const std::string text = regenerate_datasets(broken, dom);
        ASSERT_TRUE(write_packets_into_pdf(doc, text, std::nullopt));
        const auto p = reextract(doc);
        ASSERT_TRUE(p.datasets_packet());
        EXPECT_EQ(p.datasets_packet()->content, text);
        const DataDom back = dom_of(p.datasets_packet()->content);
        EXPECT_EQ(value_at(back, {"form1", "a"}), "typed");
        EXPECT_TRUE(
            back.nodes[back.children_by_name(back.children_by_name(*back.root, "form1")[0], "n")[0]].value()->is_nil);
    }
}

}  // namespace
