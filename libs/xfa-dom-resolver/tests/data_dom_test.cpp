/*
 * Checks how packet text becomes the node arena, how edits change it and how it is written back as
 * XML. Most tests read a small text through `read`, find nodes by name from the root and compare
 * fields; the serialiser tests compare the whole output. Some build the arena by hand, where ids
 * are simply positions in `nodes`. Several expectations rest on ids being given in document order,
 * with a group's attributes before its child elements.
 */
#include "xfa_dom_resolver/data_dom.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace xfa_dom_resolver::data_dom;

constexpr const char* XFA_DATA = "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"";
constexpr const char* XSI = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Namespace declarations make no nodes, so datasets is node 0, data is node 1 and the content
// starts at node 2.
std::string datasets(const std::string& data_content) {
    return std::string("<xfa:datasets ") + XFA_DATA + " " + XSI + "><xfa:data>" + data_content +
           "</xfa:data></xfa:datasets>";
}

// EXPECT is used because ASSERT can only return from a void function. After a failed read the
// caller gets an empty model, and the test is already marked as failed.
DataDom read(const std::string& text) {
    auto dom = DataDom::from_xml(text);
    EXPECT_TRUE(dom) << (dom ? "" : dom.error().display());
    return dom ? std::move(*dom) : DataDom{};
}

// The search for the root steps from datasets into its child group data, and stops there because
// data has no child group of that name.
TEST(DataDom, ReadsTheDataElementBelowDatasets) {
    const DataDom dom = read(datasets("<form1><name>Ann</name></form1>"));
    ASSERT_TRUE(dom.root);
    EXPECT_EQ(dom.nodes[*dom.root].name(), "data");
    EXPECT_EQ(dom.nodes[*dom.root].group()->namespace_, "http://www.xfa.org/schema/xfa-data/1.0/");
    const auto form1 = dom.children_by_name(*dom.root, "form1");
    ASSERT_EQ(form1.size(), 1u);
    const auto name = dom.children_by_name(form1[0], "name");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(dom.value(name[0]).value(), "Ann");
    EXPECT_EQ(dom.nodes[name[0]].parent(), form1[0]);
    // The datasets element is the one node without a parent.
    EXPECT_EQ(dom.nodes[*dom.root].parent(), 0u);
    EXPECT_FALSE(dom.nodes[0].parent());
}

// An element without child elements is a value, and the search for the root steps only into
// groups. It therefore stays at node 0, though a data element exists.
TEST(DataDom, EmptyDataElementMakesTheDatasetsElementTheRoot) {
    const DataDom dom = read(std::string("<xfa:datasets ") + XFA_DATA + "><xfa:data/></xfa:datasets>");
    ASSERT_TRUE(dom.root);
    EXPECT_EQ(*dom.root, 0u);
    EXPECT_EQ(dom.nodes[0].name(), "datasets");
    ASSERT_EQ(dom.nodes.size(), 2u);
    EXPECT_FALSE(dom.nodes[1].is_group());
}

// An outermost element with neither of the two wrapper names ends the search at once, so node 0 is
// the root.
TEST(DataDom, OtherRootElementIsTheRoot) {
    const DataDom dom = read("<form1><a>1</a></form1>");
    EXPECT_EQ(dom.root, 0u);
    EXPECT_EQ(dom.nodes[0].name(), "form1");
}

// The nodes come out as g 0, id 1, kind 2 and x 3. The two namespace declarations and xsi:nil make
// no nodes, which leaves three children.
TEST(DataDom, GroupAttributesBecomeValuesBeforeTheElementChildren) {
    const DataDom dom = read(
        "<g id=\"7\" xmlns:p=\"urn:p\" p:kind=\"k\" xmlns=\"urn:default\" xmlns:xsi=\"http://www.w3.org/2001/"
        "XMLSchema-instance\" xsi:nil=\"true\"><x>1</x></g>");
    const DataGroup& g = *dom.nodes[0].group();
    ASSERT_EQ(g.children.size(), 3u);
    const DataValue& id = *dom.nodes[g.children[0]].value();
    EXPECT_EQ(id.name, "id");
    EXPECT_EQ(id.value, "7");
    EXPECT_TRUE(id.is_attribute);
    // A default namespace does not apply to attributes without a prefix, so this one has none
    // although the element declares a default.
    EXPECT_FALSE(id.namespace_);
    const DataValue& kind = *dom.nodes[g.children[1]].value();
    EXPECT_EQ(kind.name, "kind");
    EXPECT_EQ(kind.namespace_, "urn:p");
    EXPECT_TRUE(kind.is_attribute);
    const DataValue& x = *dom.nodes[g.children[2]].value();
    EXPECT_EQ(x.name, "x");
    EXPECT_FALSE(x.is_attribute);
    // The default namespace applies to elements.
    EXPECT_EQ(g.namespace_, "urn:default");
    EXPECT_EQ(x.namespace_, "urn:default");
}

// A leaf's attributes are held back until a child element makes it a group, so href on a leaf is
// dropped. The content type is kept in a field of its own.
TEST(DataDom, LeafKeepsContentTypeAndNilDropsOtherAttributes) {
    const DataDom dom =
        read(datasets("<f><img contentType=\"image/png\" href=\"x\">iVBOR</img><n xsi:nil=\"true\">ignored</n>"
                      "<m xsi:nil=\"false\"/><c><!-- c -->text</c><mixed>a<b/>c</mixed></f>"));
    const auto f = dom.children_by_name(*dom.root, "f")[0];
    const DataValue& img = *dom.nodes[dom.children_by_name(f, "img")[0]].value();
    EXPECT_EQ(img.content_type, "image/png");
    EXPECT_EQ(img.value, "iVBOR");
    const DataValue& n = *dom.nodes[dom.children_by_name(f, "n")[0]].value();
    EXPECT_TRUE(n.is_nil);
    // Reading keeps the text of a nil element; it is the serialiser that leaves it out.
    EXPECT_EQ(n.value, "ignored");
    EXPECT_FALSE(dom.nodes[dom.children_by_name(f, "m")[0]].value()->is_nil);
    // A comment first: the text is not read.
    EXPECT_EQ(dom.value(dom.children_by_name(f, "c")[0]).value(), "");
    // The text "a" is first stored as a value, then lost when the child b turns the element into a
    // group.
    EXPECT_TRUE(dom.nodes[dom.children_by_name(f, "mixed")[0]].is_group());
}

// The parser may deliver the text in several pieces. They are appended as long as no comment,
// instruction or element comes between them, and the blanks around the CDATA section survive.
TEST(DataDom, CdataAndTextMergeIntoOneValue) {
    const DataDom dom = read("<r><v>a &amp; <![CDATA[<b>]]> c</v></r>");
    EXPECT_EQ(dom.value(dom.children_by_name(0, "v")[0]).value(), "a & <b> c");
}

TEST(DataDom, MalformedTextIsXmlParse) {
    // In turn: a mismatched end tag, an unbound prefix, a reference to an entity declared in the
    // text, no text at all, and text without an element.
    for (const char* text : {"<a><b></a>", "<p:a/>", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "", "text"}) {
        const auto dom = DataDom::from_xml(text);
        ASSERT_FALSE(dom) << text;
        EXPECT_TRUE(dom.error().is<xfa_dom_resolver::error::XmlParse>()) << text;
        EXPECT_TRUE(dom.error().display().starts_with("XML parse error: ")) << dom.error().display();
    }
}

TEST(DataDom, BareAmpersandsAreReadAsTheCharacterWhenAsked) {
    // A filled government form's data says "Humanitarian & Compassionate":
    // XML refuses it, other readers show the character.
    const std::string text = datasets("<f><cat>In Canada - H & C</cat><ok>a &amp; b</ok></f>");
    const auto strict = DataDom::from_xml(text);
    ASSERT_FALSE(strict);
    std::optional<std::string> repaired;
    const auto dom = DataDom::from_xml_repairing(text, &repaired);
    ASSERT_TRUE(dom) << dom.error().display();
    const auto f = dom->children_by_name(*dom->root, "f")[0];
    EXPECT_EQ(dom->value(dom->children_by_name(f, "cat")[0]).value(), "In Canada - H & C");
    // The ampersand that was already escaped must not be escaped twice, or this would read "a
    // &amp; b".
    EXPECT_EQ(dom->value(dom->children_by_name(f, "ok")[0]).value(), "a & b");
    ASSERT_TRUE(repaired);
    EXPECT_NE(repaired->find("H &amp; C"), std::string::npos);
    EXPECT_TRUE(DataDom::from_xml(*repaired));
    // Well-formed text is read as it is and gives no repaired text; other
    // faults are the strict reader's error.
    std::optional<std::string> untouched;
    EXPECT_TRUE(DataDom::from_xml_repairing(datasets("<f>a &amp; b</f>"), &untouched));
    EXPECT_FALSE(untouched);
    // Escaping the ampersand does not mend the mismatched tag, so the second read fails too. The
    // error returned is that of the first read, about the text the caller passed, and the output
    // argument is not written.
    const auto broken = DataDom::from_xml_repairing("<a>&<b></a>", &untouched);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), DataDom::from_xml("<a>&<b></a>").error());
    EXPECT_FALSE(untouched);
}

TEST(DataDom, EditsAndTheirErrors) {
    DataDom dom = read(datasets("<form1><amount xsi:nil=\"true\"/></form1>"));
    const auto form1 = dom.children_by_name(*dom.root, "form1")[0];
    const auto amount = dom.children_by_name(form1, "amount")[0];
    EXPECT_TRUE(dom.nodes[amount].value()->is_nil);
    ASSERT_TRUE(dom.set_value(amount, "12"));
    // Setting a text clears the nil mark; otherwise the serialiser would write the element as nil
    // and drop the new text.
    EXPECT_FALSE(dom.nodes[amount].value()->is_nil);
    EXPECT_EQ(dom.value(amount).value(), "12");

    const auto g = dom.create_group(form1, "row");
    ASSERT_TRUE(g);
    EXPECT_TRUE(dom.nodes[*g].group()->children.empty());
    const auto v = dom.create_value(*g, "cell", "x");
    ASSERT_TRUE(v);
    EXPECT_EQ(dom.nodes[*v].parent(), *g);
    // A created node goes to the end of its parent's children as well as to the end of the arena.
    EXPECT_EQ(dom.nodes[form1].group()->children.back(), *g);
    EXPECT_EQ(dom.children_by_name(form1, "row"), std::vector<DataNodeId>{*g});

    // Six nodes at this point, so the ids 99 and 1000 below lie outside the arena. The size is
    // compared again after the failed edits to show that none of them added a node.
    const std::size_t size = dom.nodes.size();
    struct Case {
        std::expected<void, XfaDomError> result;
        const char* message;
    };
    // The calls return different value types; dropping the value lets one table hold all the
    // results.
    const auto as_void = [](auto r) -> std::expected<void, XfaDomError> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    const Case cases[] = {
        {as_void(dom.create_value(amount, "x", "y")), "Invalid node type: expected DataGroup, got DataValue(amount)"},
        {as_void(dom.create_group(amount, "x")), "Invalid node type: expected DataGroup, got DataValue(amount)"},
        {as_void(dom.create_group(99, "x")), "Node not found: DataNodeId(99)"},
        {dom.set_value(99, "x"), "Node not found: DataNodeId(99)"},
        {dom.set_value(form1, "x"), "Invalid node type: expected DataValue, got DataGroup(form1)"},
        {as_void(dom.value(form1)), "Invalid node type: expected DataValue, got DataGroup(form1)"},
        {as_void(dom.value(1000)), "Node not found: DataNodeId(1000)"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.message;
        EXPECT_EQ(c.result.error().display(), c.message);
    }
    EXPECT_EQ(dom.nodes.size(), size);
    // A lookup by name treats a value node or an unknown id as having no children, where the edits
    // above report an error.
    EXPECT_TRUE(dom.children_by_name(amount, "x").empty());
    EXPECT_TRUE(dom.children_by_name(12345, "x").empty());
}

TEST(DataDom, SerialisesLineByLine) {
    DataDom dom;
    // The child ids refer to the two nodes pushed next, so the order of these three lines matters.
    dom.nodes.push_back(DataNode{DataGroup{std::nullopt, "form1", {1, 2}, std::nullopt}});
    dom.nodes.push_back(DataNode{DataValue{0, "a", "x < y", std::nullopt, std::nullopt, false, false}});
    // Marked as an attribute, yet written as an element like any other value.
    dom.nodes.push_back(DataNode{DataValue{0, "b", "", std::nullopt, std::nullopt, true, false}});
    dom.root = 0;
    std::string out;
    dom.write_xml_node(0, out, 0, true);
    EXPECT_EQ(out,
              "<form1 xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "  <a>x &lt; y</a>\n"
              "  <b/>\n"
              "</form1>\n");
    out.clear();
    // The xsi declaration is written only at depth 0. Starting at depth 1 leaves it out even when
    // asked for, and indents every line by two more blanks.
    dom.write_xml_node(0, out, 1, true);
    EXPECT_EQ(out, "  <form1>\n    <a>x &lt; y</a>\n    <b/>\n  </form1>\n");
    out.clear();
    // An id outside the arena writes nothing and reports no error.
    dom.write_xml_node(7, out, 0, false);
    EXPECT_EQ(out, "");
}

// The attribute a comes back as a child element, because reading made it a value node of the group
// f. The nil element loses its text, and the created group without children is written as an empty
// element.
TEST(DataDom, SerialisesNilEmptyGroupsAndEscapes) {
    DataDom dom = read(datasets("<f a=\"1\"><n xsi:nil=\"true\">gone</n><q>&amp;&lt;&gt;&quot;&apos;</q></f>"));
    const auto f = dom.children_by_name(*dom.root, "f")[0];
    ASSERT_TRUE(dom.create_group(f, "empty"));
    std::string out;
    dom.write_xml_node(*dom.root, out, 0, false);
    EXPECT_EQ(out,
              "<data>\n  <f>\n    <a>1</a>\n    <n xsi:nil=\"true\"/>\n    <q>&amp;&lt;&gt;&quot;&apos;</q>\n"
              "    <empty/>\n  </f>\n</data>\n");
}

TEST(DataDom, SerialiserSkipsNamesThatAreNotXmlNames) {
    DataDom dom = read("<r><ok>1</ok></r>");
    // The last: a Thaana letter, a name character since XML 1.0's fifth
    // edition but not to Expat, which reads the packet back.
    for (const char* bad : {"two words", "<x", "1st", "", "p:q", "a&b", "-a", ".a", "ro\xDE\x9D"})
        ASSERT_TRUE(dom.create_value(0, bad, "v"));
    // Skipping a group skips everything below it: "inner" is a valid name, but must not appear in
    // the output.
    const auto g = dom.create_group(0, "bad group");
    ASSERT_TRUE(dom.create_value(*g, "inner", "v"));
    // Non-ASCII letters are allowed, here an accented e in two places, as are digits, '-', '.' and
    // '_' after the first character.
    ASSERT_TRUE(dom.create_value(0, "\xC3\xA9l\xC3\xA9ment-2.b_c", "v"));
    std::string out;
    dom.write_xml_node(0, out, 0, false);
    EXPECT_EQ(out, "<r>\n  <ok>1</ok>\n  <\xC3\xA9l\xC3\xA9ment-2.b_c>v</\xC3\xA9l\xC3\xA9ment-2.b_c>\n</r>\n");
    // Being readable again is why bad names are skipped: a single one would make the whole packet
    // malformed.
    EXPECT_TRUE(DataDom::from_xml(out));
}

TEST(DataDom, DeepCreatedGroupsSerialiseWithoutRecursion) {
    DataDom dom = read("<r/>");
    // The root read from "<r/>" is a value; start from a fresh group.
    dom.nodes.clear();
    dom.nodes.push_back(DataNode{DataGroup{std::nullopt, "r", {}, std::nullopt}});
    dom.root = 0;
    DataNodeId parent = 0;
    // Each new group gets a higher id than its parent, which the serialiser requires before it
    // follows a child.
    for (int i = 0; i < 3000; ++i) parent = *dom.create_group(parent, "g");
    ASSERT_TRUE(dom.create_value(parent, "v", "deep"));
    std::string out;
    dom.write_xml_node(0, out, 0, false);
    EXPECT_NE(out.find("<v>deep</v>"), std::string::npos);
    // The outermost closing tag comes last, so all the closing entries on the serialiser's stack
    // were worked off.
    EXPECT_TRUE(out.ends_with("</r>\n"));
}

}  // namespace
