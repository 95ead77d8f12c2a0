/*
 * Tests an XML parser built on expat through its two readers, one that builds a tree of nodes and
 * one that calls a handler with events. The tree is compared with known names, texts, byte ranges,
 * limits and error positions, and its verdict on well-formedness with that of xmllint. A broader
 * check cuts elements out of the source by their ranges, parses each slice again and compares the
 * two subtrees as text. For the event reader, the tree and the events are written in one line
 * format, so that both readers can be compared whole.
 */
#include "folivane_support/xml.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace {

using folivane_support::xml::Document;
using folivane_support::xml::Node;
using folivane_support::xml::NodeKind;
using folivane_support::xml::parse;
using folivane_support::xml::ParseOptions;

// For texts that have to parse. A refusal is recorded with the parser's message and then aborts
// the whole test program, as there is no document to hand back.
Document must_parse(std::string text) {
    auto doc = parse(std::move(text));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
    if (!doc) std::abort();
    return std::move(*doc);
}

// Cuts out the bytes the node's range covers, end exclusive. The node must have a range; the tests
// call this with elements.
std::string slice(const Document& doc, const Node& node) {
    const auto r = node.range();
    return std::string(doc.source().substr(r->start, r->end - r->start));
}

TEST(XmlTree, NodesNamesAttributesAndTexts) {
    const auto doc = must_parse(
        "<?xml version=\"1.0\"?>\n<!-- head --><?app go?>"
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\" xmlns=\"urn:d\">"
        "<a b=\"1 &amp; 2\" xdp:c='x&#x41;' xdp:b=\"second\">one &lt;two&gt; <![CDATA[<three>]]> four</a>"
        "<!--c--><?pi data here?><e/></xdp:xdp>");
    const Node root = doc.root();
    EXPECT_EQ(root.kind(), NodeKind::Root);
    const auto top = root.children();
    // Neither the XML declaration nor the line break after it makes a node, which leaves the
    // comment, the instruction and the element.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].kind(), NodeKind::Comment);
    EXPECT_EQ(top[0].text(), " head ");
    EXPECT_EQ(top[1].kind(), NodeKind::ProcessingInstruction);
    EXPECT_EQ(top[1].local_name(), "app");
    EXPECT_EQ(top[1].text(), "go");
    const Node xdp = doc.root_element();
    EXPECT_EQ(xdp, top[2]);
    EXPECT_EQ(xdp.local_name(), "xdp");
    EXPECT_EQ(xdp.namespace_uri(), "http://ns.adobe.com/xdp/");
    EXPECT_EQ(xdp.attribute_count(), 0u);  // namespace declarations are not attributes

    const auto kids = xdp.children();
    ASSERT_EQ(kids.size(), 4u);
    const Node a = kids[0];
    EXPECT_EQ(a.local_name(), "a");
    EXPECT_EQ(a.namespace_uri(), "urn:d");  // the default namespace
    ASSERT_EQ(a.attribute_count(), 3u);
    EXPECT_EQ(a.attribute_at(0).local_name, "b");
    // A default namespace reaches elements only: the element a is in urn:d, while its unprefixed
    // attribute b is in no namespace.
    EXPECT_EQ(a.attribute_at(0).namespace_uri, "");
    EXPECT_EQ(a.attribute_at(0).value, "1 & 2");
    EXPECT_EQ(a.attribute_at(1).local_name, "c");
    EXPECT_EQ(a.attribute_at(1).namespace_uri, "http://ns.adobe.com/xdp/");
    EXPECT_EQ(a.attribute_at(1).value, "xA");
    EXPECT_EQ(a.attribute("b"), "1 & 2");  // the first of a name counts
    EXPECT_EQ(a.attribute("missing"), std::nullopt);
    // Text, references and CDATA make one text node.
    const auto a_kids = a.children();
    ASSERT_EQ(a_kids.size(), 1u);
    EXPECT_EQ(a_kids[0].kind(), NodeKind::Text);
    EXPECT_EQ(a_kids[0].text(), "one <two> <three> four");
    EXPECT_EQ(a_kids[0].parent(), a);
    EXPECT_EQ(kids[1].kind(), NodeKind::Comment);
    EXPECT_EQ(kids[2].local_name(), "pi");
    EXPECT_EQ(kids[2].text(), "data here");
    EXPECT_EQ(kids[3].local_name(), "e");
    EXPECT_FALSE(kids[3].first_child());
    EXPECT_FALSE(kids[3].next_sibling());

    // The subtree in document order.
    std::vector<NodeKind> order;
    // A subtree begins with its own top node, so the first Element in the list below is xdp itself
    // and the second is a.
    for (const Node& n : xdp.subtree()) order.push_back(n.kind());
    EXPECT_EQ(order, (std::vector<NodeKind>{NodeKind::Element, NodeKind::Element, NodeKind::Text, NodeKind::Comment,
                                            NodeKind::ProcessingInstruction, NodeKind::Element}));
    // The element a and its one text node; attributes are not nodes of their own.
    EXPECT_EQ(a.subtree().size(), 2u);
    EXPECT_EQ(doc.root().subtree().size(), doc.node_count());
}

TEST(XmlTree, FirstElementNamedSearchesTheSubtreeInDocumentOrder) {
    const auto doc = must_parse(
        "<r><x:id xmlns:x=\"urn:x\">deep</x:id><?id not an element?>"
        "<s><t><id>in t</id></t><id>in s</id></s><id>after s</id></r>");
    const Node r = doc.root_element();
    // The node itself counts; any namespace; a processing instruction's
    // target is no element name.
    EXPECT_EQ(r.first_element_named("r"), r);
    EXPECT_EQ(r.first_element_named("id")->first_child()->text(), "deep");
    // child_elements passes over the instruction between x:id and s, so index 1 is s and index 2
    // the last id.
    const Node s = r.child_elements()[1];
    // Depth first: the id inside t comes before s's own, and the search ends
    // with s's subtree.
    EXPECT_EQ(s.first_element_named("id")->first_child()->text(), "in t");
    EXPECT_FALSE(s.first_element_named("r"));
    // A name must match whole; i is only the beginning of id.
    EXPECT_FALSE(s.first_element_named("i"));
    EXPECT_FALSE(r.child_elements()[2].first_element_named("t"));
    EXPECT_FALSE(r.first_child()->first_child()->first_element_named("id"));  // a text node
}

TEST(XmlTree, ElementRangesAreTheSourceBytes) {
    // CRLF, a byte-order mark, multi-byte text, attributes on the next line
    // and an empty-element tag: the ranges count source bytes.
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n  <template\r\n\txmlns=\"urn:t\" "
        "a=\"\xC3\xA9\">caf\xC3\xA9 &amp; <sub/><sub></sub>"
        "</template>\r\n<config/>\n</root >";
    const auto doc = must_parse(text);
    const Node root = doc.root_element();
    // The expected offset includes the three bytes of the byte-order mark and the CRLF, as the
    // range must. Nothing follows </root >, so the slice runs to the end of the text, with the
    // space before its closing bracket.
    EXPECT_EQ(slice(doc, root), text.substr(text.find("<root>")));
    const auto kids = root.child_elements();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(slice(doc, kids[0]),
              "<template\r\n\txmlns=\"urn:t\" a=\"\xC3\xA9\">caf\xC3\xA9 &amp; <sub/><sub></sub></template>");
    EXPECT_EQ(slice(doc, kids[1]), "<config/>");
    const auto subs = kids[0].child_elements();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(slice(doc, subs[0]), "<sub/>");
    EXPECT_EQ(slice(doc, subs[1]), "<sub></sub>");
    // Line ends are normalised in texts.
    EXPECT_EQ(root.first_child()->text(), "\n  ");
    EXPECT_EQ(doc.root().range()->end, text.size());
}

TEST(XmlTree, MarkupAcrossThePiecesExpatIsGiven) {
    // Expat is fed a large text in pieces: an element, a text with a
    // reference and an error that each straddle a piece's end read as they
    // would in one piece.
    for (const std::size_t lead : {65'530u, 131'065u, 65'536u * 3 - 2}) {
        const std::string filler(lead, 'x');
        const std::string element = "<e a=\"v&amp;w\">caf\xC3\xA9 &lt;" + std::string(10, 'y') + "</e>";
        const auto doc = must_parse("<r>" + filler + element + filler + "</r>");
        const auto kids = doc.root_element().child_elements();
        ASSERT_EQ(kids.size(), 1u) << lead;
        EXPECT_EQ(slice(doc, kids[0]), element) << lead;
        EXPECT_EQ(kids[0].attribute("a"), "v&w") << lead;
        EXPECT_EQ(kids[0].first_child()->text(), "caf\xC3\xA9 <" + std::string(10, 'y')) << lead;
        // The filler has to come back as one text node, however many pieces it was read in.
        EXPECT_EQ(doc.root_element().first_child()->text(), filler) << lead;

        const auto bad = parse("<r>" + filler + "</q>");
        ASSERT_FALSE(bad) << lead;
        EXPECT_EQ(bad.error().message, "mismatched tag") << lead;
        EXPECT_EQ(bad.error().line, 1u) << lead;
        // Columns count from 1: <r> fills 1 to 3, the filler ends at lead + 3, and </ takes the
        // next two, which puts q at lead + 6.
        EXPECT_EQ(bad.error().column, lead + 6) << lead;  // at the name after "</"
    }
}

TEST(XmlTree, RefusesDocumentTypeDeclarations) {
    // The refusal does not depend on what the declaration holds: a bare name, an internal entity
    // and an external identifier all give the same message.
    for (const char* text : {"<!DOCTYPE a><a/>", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"a.dtd\"><a/>"}) {
        const auto doc = parse(text);
        ASSERT_FALSE(doc) << text;
        EXPECT_EQ(doc.error().message, "document type declarations are not allowed") << text;
    }
}

TEST(XmlTree, ErrorsCarryExpatsMessageAndPosition) {
    const auto doc = parse("<a>\n  <b></c></a>");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message, "mismatched tag");
    EXPECT_EQ(doc.error().line, 2u);
    EXPECT_EQ(doc.error().column, 8u);
    EXPECT_EQ(doc.error().text(), "mismatched tag at line 2, column 8");
}

// Our parser and libxml2 agree on well-formedness.
TEST(XmlTree, AgreesWithXmllintOnWellFormedness) {
    if (!folivane_test::have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    struct Case {
        const char* text;
        bool well_formed;
    };
    const Case cases[] = {
        {"<a><b></a>", false},        // unclosed tag
        {"<a>&nosuch;</a>", false},   // undefined entity
        {"<a>&amp</a>", false},       // entity without ';'
        {"<p:a/>", false},            // unbound prefix
        {"<a/><b/>", false},          // two roots
        {"", false},                  // no root
        {"<a x='1' x='2'/>", false},  // duplicate attribute
        {"<a>\x01</a>", false},       // control character
        {"<a>\xC3</a>", false},       // cut UTF-8
        {"<a><![CDATA[x]]></a>", true},
        {"<p:a xmlns:p='urn:p'><p:b/></p:a>", true},
        {"<?xml version='1.0'?><a>&#233;&lt;</a>", true},
        {"<a/>\n<!-- trailing -->\n", true},
    };
    folivane_test::TempDir dir("xml-wf");
    for (const Case& c : cases) {
        const auto file = dir.file("case.xml");
        folivane_test::write_file(file, c.text);
        // xmllint reports a namespace error (an unbound prefix) without failing.
        const auto lint =
            folivane_test::run_tool("xmllint --noout --nonet " + file.string(), folivane_test::Stderr::Merge);
        // The exit status alone would let the unbound prefix pass, so the output is searched for
        // the word error as well. This is why standard error is merged into it above.
        const bool lint_ok = lint.status == 0 && lint.output.find("error") == std::string::npos;
        // The first expectation holds the table itself to xmllint, the second holds our parser to
        // the table. A wrong row thus shows up as a wrong row and not as a fault of the parser.
        EXPECT_EQ(lint_ok, c.well_formed) << "xmllint on " << c.text << ": " << lint.output;
        const auto ours = parse(c.text);
        EXPECT_EQ(ours.has_value(), c.well_formed) << "ours on " << c.text;
    }
}

// Elements d, each inside the one before, with no text between them: nested(2) is <d><d></d></d>.
std::string nested(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "<d>";
    for (std::size_t i = 0; i < depth; ++i) s += "</d>";
    return s;
}

TEST(XmlTree, DepthLimit) {
    EXPECT_TRUE(parse(nested(folivane_support::xml::MAX_DEPTH)));
    // MAX_DEPTH itself is still allowed, and 257 is the first depth refused. A depth of 200,000
    // shows that input far past the limit ends in the same error and not in a failure of another
    // kind.
    for (std::size_t depth : {std::size_t{257}, std::size_t{300}, std::size_t{200'000}}) {
        const auto doc = parse(nested(depth));
        ASSERT_FALSE(doc) << depth;
        EXPECT_EQ(doc.error().message, "elements nested deeper than 256 levels");
    }
}

TEST(XmlTree, NodeLimit) {
    // Root, <a>, and 8 <b/>: 10 nodes.
    const std::string text = "<a><b/><b/><b/><b/><b/><b/><b/><b/></a>";
    // The limit is inclusive: ten nodes pass a limit of 10 and are refused by a limit of 9.
    EXPECT_TRUE(parse(text, ParseOptions{10}));
    const auto doc = parse(text, ParseOptions{9});
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message, "more than 9 nodes");
    // The default limit counts texts, comments and instructions too.
    std::string many = "<a>";
    // Each turn adds three nodes: an element, the text x and an empty comment. That makes
    // 3,000,003, and with a and the root 3,000,005, just over the limit given below. If elements
    // alone counted, about a million nodes would pass.
    for (int i = 0; i < 1'000'001; ++i) many += "<b/>x<!---->";
    many += "</a>";
    const auto big = parse(many, ParseOptions{3'000'000});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "more than 3000000 nodes");
}

// ---- Slices re-parsed: every element's range holds exactly its subtree.

// The start tag beginning at `at`, quotes respected.
std::string_view start_tag(std::string_view source, std::size_t at) {
    // Holds the quote character that opened the current attribute value, or 0 outside a value.
    // Only the same character closes it, so in <a b="x>'y"> neither the > nor the single quote
    // after x ends anything, and the tag is returned up to its last >. If no > is found, the rest
    // of the source is returned.
    char quote = 0;
    for (std::size_t i = at; i < source.size(); ++i) {
        const char c = source[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return source.substr(at, i + 1 - at);
        }
    }
    return source.substr(at);
}

// The slice of `node`, wrapped in one element per ancestor that declares
// namespaces, so the prefixes the slice uses stay bound.
std::string wrapped_slice(const Document& doc, const Node& node, std::size_t& wrappers) {
    // Matches xmlns or xmlns:prefix together with its value in either kind of quotes. It is static
    // so that the pattern is compiled once and not again for each slice.
    static const std::regex decl(R"(xmlns(:[^\s=]+)?\s*=\s*("[^"]*"|'[^']*'))");
    std::vector<std::string> opens;
    // The walk goes from the inside out, so opens has the innermost declarations first and the
    // loop below writes it backwards. The order matters: where two ancestors declare the same
    // prefix, the inner declaration must stay the nearer one, as in the source. The document's
    // root is not an element and ends the walk.
    for (auto p = node.parent(); p && p->is_element(); p = p->parent()) {
        const std::string tag(start_tag(doc.source(), p->range()->start));
        std::string decls;
        for (auto it = std::sregex_iterator(tag.begin(), tag.end(), decl); it != std::sregex_iterator(); ++it)
            decls += " " + it->str();
        if (!decls.empty()) opens.push_back("<w" + decls + ">");
    }
    std::string out;
    for (auto it = opens.rbegin(); it != opens.rend(); ++it) out += *it;
    out += slice(doc, node);
    for (std::size_t i = 0; i < opens.size(); ++i) out += "</w>";
    // The caller needs this count to step down through the w elements to the slice's own element.
    // It can be smaller than the node's depth, since ancestors without declarations add no
    // wrapper.
    wrappers = opens.size();
    return out;
}

// Kinds, names, attributes and texts of a subtree, as one comparable text.
std::string describe(const Node& top) {
    std::string out;
    for (const Node& n : top.subtree()) {
        // Depth is counted from top, not from the document's root, so a subtree reads the same
        // under its real ancestors and under the wrappers. Without it, <a><b/><c/></a> and
        // <a><b><c/></b></a> would give the same text.
        int depth = 0;
        for (Node p = n; !(p == top); p = *p.parent()) ++depth;
        out += std::to_string(depth) + ":" + std::to_string(static_cast<int>(n.kind())) + "{" +
               std::string(n.namespace_uri()) + "}" + std::string(n.local_name());
        for (const auto& a : n.attributes())
            out += " {" + std::string(a.namespace_uri) + "}" + std::string(a.local_name) + "=" + std::string(a.value);
        out += "|" + std::string(n.text()) + "\n";
    }
    return out;
}

void check_slices(const Document& doc, const std::string& label, std::size_t max_checked) {
    std::vector<Node> elements;
    for (const Node& n : doc.root().subtree())
        if (n.is_element()) elements.push_back(n);
    // Large files: every k-th element, the root element always.
    const std::size_t step = std::max<std::size_t>(1, elements.size() / max_checked);
    // The step comes from an integer division, so max_checked is a rough bound and must not be
    // zero. With 200, a file of 1,000 elements has step 5 and 200 checks, while one of 399 has
    // step 1 and is checked whole.
    for (std::size_t i = 0; i < elements.size(); i += step) {
        std::size_t wrappers = 0;
        const std::string text = wrapped_slice(doc, elements[i], wrappers);
        const auto again = parse(text);
        // A failed ASSERT leaves only this function: the rest of this document is dropped, but the
        // calling test goes on with the next one.
        ASSERT_TRUE(again) << label << ": slice of element " << i << ": " << again.error().text();
        Node top = again->root_element();
        // Each wrapper holds exactly one child element, either the next wrapper or the slice
        // itself.
        for (std::size_t w = 0; w < wrappers; ++w) top = top.child_elements().at(0);
        ASSERT_EQ(describe(top), describe(elements[i])) << label << ": element " << i;
    }
}

TEST(XmlTree, SlicesOfHandWrittenPacketsReparseToTheSameSubtree) {
    // The packet declares namespaces at several levels, so slices from inside template or datasets
    // need the wrappers to parse at all or to keep their namespace. The second text adds CDATA, a
    // comment and a CRLF between elements.
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n"
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">\n"
        "  <subform name=\"form1\" layout=\"tb\"><?templateDesigner expand 1?>\n"
        "    <field name=\"a\" x=\"1in\" y=\"2mm\"><ui><textEdit/></ui><value><text>x &amp; y</text></value></field>\n"
        "  </subform>\n"
        "</template>\n"
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
        "<xfa:data><form1><a>1</a><b/></form1></xfa:data></xfa:datasets>\n"
        "<config xmlns=\"http://www.xfa.org/schema/xci/3.0/\"/>\n"
        "</xdp:xdp>\n",
        "<a><b x='1'><![CDATA[<c>]]><!--z--></b>\r\n<b/></a>",
    };
    // The maximum is far above the number of elements in these texts, so the step is 1 and each
    // element is checked.
    for (const char* t : texts) check_slices(must_parse(t), t, 100000);
}

TEST(XmlTree, SystemXmlFiles) {
    std::size_t parsed = 0, refused = 0;
    for (const char* root : {"/usr/share/xml", "/usr/share/mime"}) {
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
            const std::string text = folivane_test::read_file(entry.path());
            if (text.empty()) continue;  // a placeholder, not a document
            const bool has_doctype = text.find("<!DOCTYPE") != std::string::npos;
            auto doc = parse(text);
            if (has_doctype) {
                ASSERT_FALSE(doc) << entry.path();
                EXPECT_EQ(doc.error().message, "document type declarations are not allowed") << entry.path();
                ++refused;
                continue;
            }
            ASSERT_TRUE(doc) << entry.path() << ": " << doc.error().text();
            check_slices(*doc, entry.path().string(), 200);
            ++parsed;
        }
    }
    // The test is skipped only if no file was tried; files that were all refused for their
    // document type still count as a run.
    if (parsed + refused == 0) GTEST_SKIP() << "no XML files on this machine";
    RecordProperty("parsed", static_cast<int>(parsed));
    RecordProperty("refused", static_cast<int>(refused));
    std::printf("system XML files: %zu parsed and sliced, %zu refused for their DTD\n", parsed, refused);
}

// ---- The event reader: the same texts accepted and refused as the tree,
// and the same nodes in the same order.

// Writes the tree, or the events, as one line per node, so the two readers
// can be compared whole.
void describe_tree(const Node& n, std::string& out) {
    // An element writes an opening line and, after its children, a line with > alone, so nesting
    // shows without depths: <a>t</a> gives the lines <|a, Tt and >. The root writes no line of its
    // own because the handler gets no event for it.
    switch (n.kind()) {
        case NodeKind::Element: {
            out += "<" + std::string(n.namespace_uri()) + "|" + std::string(n.local_name());
            for (const auto& a : n.attributes())
                out +=
                    " " + std::string(a.namespace_uri) + "|" + std::string(a.local_name) + "=" + std::string(a.value);
            out += "\n";
            for (auto c = n.first_child(); c; c = c->next_sibling()) describe_tree(*c, out);
            out += ">\n";
            break;
        }
        case NodeKind::Text:
            out += "T" + std::string(n.text()) + "\n";
            break;
        case NodeKind::Comment:
            out += "C" + std::string(n.text()) + "\n";
            break;
        case NodeKind::ProcessingInstruction:
            out += "P" + std::string(n.local_name()) + " " + std::string(n.text()) + "\n";
            break;
        case NodeKind::Root:
            for (auto c = n.first_child(); c; c = c->next_sibling()) describe_tree(*c, out);
            break;
    }
}

// Writes events in the format of describe_tree. One text may arrive in several text() calls where
// the tree has a single node, so in_text_ keeps the line open: the first piece writes the T, later
// pieces are appended, and every other event ends the line before writing its own. If x&amp;y
// comes as three pieces, the result is still the one line Tx&y.
class Describer final : public folivane_support::xml::Handler {
public:
    std::string out;
    void start_element(std::string_view local, std::string_view ns,
                       std::span<const folivane_support::xml::Attribute> attributes) override {
        close_text();
        out += "<" + std::string(ns) + "|" + std::string(local);
        for (const auto& a : attributes)
            out += " " + std::string(a.namespace_uri) + "|" + std::string(a.local_name) + "=" + std::string(a.value);
        out += "\n";
    }
    void end_element() override {
        close_text();
        out += ">\n";
    }
    void text(std::string_view piece) override {
        if (!in_text_) out += "T";
        in_text_ = true;
        out += piece;
    }
    void comment(std::string_view c) override {
        close_text();
        out += "C" + std::string(c) + "\n";
    }
    void processing_instruction(std::string_view t, std::string_view d) override {
        close_text();
        out += "P" + std::string(t) + " " + std::string(d) + "\n";
    }
    // Ends a text line that is still open after the last event; call it before out is read.
    void finish() { close_text(); }

private:
    void close_text() {
        if (in_text_) out += "\n";
        in_text_ = false;
    }
    bool in_text_ = false;
};

TEST(XmlEvents, SameNodesAndErrorsAsTheTree) {
    // Accepted and refused texts are mixed, since the readers must agree on which is which and on
    // the error's text and position. The two nested texts stand on either side of the depth limit.
    std::vector<std::string> texts = {
        "<a/>",
        "<?xml version=\"1.0\"?><!--lead--><a x=\"1\" y=\"&amp;\">t<![CDATA[<c>]]>&#65;<!--k--><?pi d?>u<b/>v</a>"
        "<!--tail-->",
        "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:k=\"v\"><b>x</b></p:a>",
        "<a>" + std::string(100'000, 'x') + "&lt;" + std::string(70'000, 'y') + "</a>",
        "<a><b></a>",
        "<p:a/>",
        "<!DOCTYPE a><a/>",
        "",
        "<a/>junk",
        "<a>\xff</a>",
        "<a/><b/>",
        nested(folivane_support::xml::MAX_DEPTH),
        nested(folivane_support::xml::MAX_DEPTH + 1),
    };
    for (const std::string& text : texts) {
        const auto tree = parse(text);
        Describer events;
        const auto read = folivane_support::xml::parse_events(text, events);
        ASSERT_EQ(tree.has_value(), read.has_value()) << text.substr(0, 80);
        // Events may have been delivered before the error was met, but a refused text has no tree
        // to compare them with, so only the errors are compared.
        if (!tree) {
            EXPECT_EQ(tree.error().text(), read.error().text());
            continue;
        }
        events.finish();
        std::string expected;
        describe_tree(tree->root(), expected);
        EXPECT_EQ(events.out, expected) << text.substr(0, 80);
    }
    // A borrowed parse builds the same tree over the caller's bytes.
    for (const std::string& text : texts) {
        const auto owned = parse(text);
        const auto borrowed = folivane_support::xml::parse_borrowed(text);
        ASSERT_EQ(owned.has_value(), borrowed.has_value()) << text.substr(0, 80);
        if (!owned) {
            EXPECT_EQ(owned.error().text(), borrowed.error().text());
            continue;
        }
        // The same address shows that the source was not copied. The caller's string must
        // therefore outlive the borrowed document, as the elements of texts do here.
        EXPECT_EQ(borrowed->source().data(), text.data());
        std::string a;
        std::string b;
        describe_tree(owned->root(), a);
        describe_tree(borrowed->root(), b);
        EXPECT_EQ(a, b) << text.substr(0, 80);
    }
    // The node limit counts the same nodes: a text split over several
    // pieces is one node.
    const std::string text = "<a>x&amp;y<b/><!---->z<?p?></a>";
    // The text has seven nodes: the root, a, the text x&y, b, the empty comment, the text z and
    // the instruction. Limits up to 6 are too small and 7 and 8 are enough, so the range covers
    // both outcomes and the point where they change.
    for (std::size_t limit = 1; limit <= 8; ++limit) {
        Describer events;
        const auto tree = parse(text, ParseOptions{limit});
        const auto read = folivane_support::xml::parse_events(text, events, ParseOptions{limit});
        ASSERT_EQ(tree.has_value(), read.has_value()) << limit;
        if (!tree) {
            EXPECT_EQ(tree.error().text(), read.error().text());
        }
    }
}

TEST(XmlTree, StrayAmpersandsAreEscapedOutsideVerbatimMarkup) {
    struct Case {
        std::string_view text;
        // No value means that no repaired text is offered: either no ampersand is stray, as in the
        // third row, or the only one stands in a comment that is never closed, as in the last.
        std::optional<std::string_view> escaped;
    };
    // The input need not be well-formed to be repaired: the sixth row never closes its element and
    // still has both ampersands escaped.
    const Case cases[] = {
        {"<a>Humanitarian & Compassionate</a>", "<a>Humanitarian &amp; Compassionate</a>"},
        {"<a b=\"x&y\">&</a>", "<a b=\"x&amp;y\">&amp;</a>"},
        // References XML knows stay; an unknown entity is no reference here.
        {"<a>&amp;&lt;&gt;&quot;&apos;&#38;&#x26;</a>", std::nullopt},
        {"<a>&nbsp;&#;&#xg;&#x;</a>", "<a>&amp;nbsp;&amp;#;&amp;#xg;&amp;#x;</a>"},
        // What XML reads without references is copied as it is.
        {"<a><![CDATA[a & b]]><!-- & --><?p & ?>&</a>", "<a><![CDATA[a & b]]><!-- & --><?p & ?>&amp;</a>"},
        {"<a>& at the end &", "<a>&amp; at the end &amp;"},
        {"<a><!-- unclosed & ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = folivane_support::xml::escape_stray_ampersands(c.text);
        ASSERT_EQ(got.has_value(), c.escaped.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.escaped) << c.text;
        }
    }
    // The repaired text of a packet that XML refused for its ampersands reads.
    const std::string_view data = "<d><v>A & B</v><w a=\"1 & 2\"/></d>";
    // The text has to be refused first, or the successful parse below would say nothing about the
    // repair.
    ASSERT_FALSE(parse(std::string(data)));
    const auto doc = parse(*folivane_support::xml::escape_stray_ampersands(data));
    ASSERT_TRUE(doc);
    // Escaping and parsing cancel out: the & is written as &amp; and read back as &, in element
    // text and in attribute values alike.
    EXPECT_EQ(doc->root_element().child_elements()[0].first_child()->text(), "A & B");
    EXPECT_EQ(doc->root_element().child_elements()[1].attribute("a"), "1 & 2");
}

}  // namespace
