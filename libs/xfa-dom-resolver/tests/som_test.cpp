/*
 * Checks the SOM path parser and the resolver that walks the data DOM, with tables of cases that
 * pair a literal path with its expected outcome. The parse tests compare root and segments, or the
 * whole error text, from parse_som. The resolve tests pass paths to resolve_data_path over one
 * small XML tree, which the fixture builds afresh before each test, and turn the node ids found
 * into strings for comparison. Table rows put their path into the failure message, so a failing
 * row can be told from its neighbours.
 */
#include "xfa_dom_resolver/som.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xfa_dom_resolver::som;
using xfa_dom_resolver::data_dom::DataDom;

// Without an index the segment carries SomIndexNone, which the tables keep apart from an explicit
// zero: "a." expects the former, "a[0]b" expects SomIndexSpecific{0}.
SomSegment name(std::string n, SomIndex index = SomIndexNone{}) { return {SomSelectorName{std::move(n)}, index}; }

// A known $ root matches as a prefix, so "$dataX.y" is root Data followed by X. The bare word xfa
// must be the whole first name: "xfaX" stays an ordinary name. An unknown root such as "$host" is
// no error but becomes a name segment.
TEST(SomParse, RootsAndSegments) {
    struct Case {
        const char* text;
        SomRoot root;
        std::vector<SomSegment> segments;
    };
    // A closing bracket or a star ends a segment even without a dot, so "a[0]b" and "*b" give two
    // segments each. Outer blanks are trimmed, inner ones belong to the name, and a trailing dot
    // adds nothing.
    const Case cases[] = {
        {"$", SomRoot::CurrentContainer, {}},
        {"$.", SomRoot::CurrentContainer, {}},
        {"$.total", SomRoot::CurrentContainer, {name("total")}},
        {"$data", SomRoot::Data, {}},
        {"$data.", SomRoot::Data, {}},
        {"  $data.form1.name[2]  ", SomRoot::Data, {name("form1"), name("name", SomIndexSpecific{2})}},
        {"$dataX.y", SomRoot::Data, {name("X"), name("y")}},
        {"$template.x", SomRoot::Template, {name("x")}},
        {"$form", SomRoot::Form, {}},
        {"$record.r", SomRoot::Record, {name("r")}},
        {"$xfa.datasets", SomRoot::Xfa, {name("datasets")}},
        {"xfa.form", SomRoot::Xfa, {name("form")}},
        {"xfa", SomRoot::Xfa, {}},
        {"xfaX", SomRoot::Unqualified, {name("xfaX")}},
        {"$host.x", SomRoot::Unqualified, {name("$host"), name("x")}},
        {"#subform[*]", SomRoot::Unqualified, {{SomSelectorClass{"subform"}, SomIndexAll{}}}},
        {"#x[1]", SomRoot::Unqualified, {{SomSelectorClass{"x"}, SomIndexSpecific{1}}}},
        {"*[5]", SomRoot::Unqualified, {{SomSelectorAllChildren{}, SomIndexSpecific{5}}}},
        {"*b", SomRoot::Unqualified, {{SomSelectorAllChildren{}, SomIndexNone{}}, name("b")}},
        {"a[+2]", SomRoot::Unqualified, {name("a", SomIndexSpecific{2})}},
        {"a[007]", SomRoot::Unqualified, {name("a", SomIndexSpecific{7})}},
        {"a[18446744073709551615]", SomRoot::Unqualified, {name("a", SomIndexSpecific{UINT64_MAX})}},
        {"a[0]b", SomRoot::Unqualified, {name("a", SomIndexSpecific{0}), name("b")}},
        {"a.", SomRoot::Unqualified, {name("a")}},
        {"first name.x", SomRoot::Unqualified, {name("first name"), name("x")}},
        {"form1.item[*].price", SomRoot::Unqualified, {name("form1"), name("item", SomIndexAll{}), name("price")}},
    };
    for (const auto& c : cases) {
        const auto e = parse_som(c.text);
        // The assertion must come before e-> is used, since a failed parse holds no expression to
        // read.
        ASSERT_TRUE(e) << c.text << ": " << e.error().display();
        EXPECT_EQ(e->root, c.root) << c.text;
        EXPECT_EQ(e->segments, c.segments) << c.text << ": " << debug_string(*e);
    }
}

// Position 1 is reported only for a missing class name after '#'; the other rows expect 0, even
// where the fault lies further on, as in "a..b".
TEST(SomParse, ErrorsWithTheirTextsAndPositions) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The bytes E3 80 80 are U+3000, the ideographic space, so trimming reaches beyond ASCII
    // blanks. Inside brackets nothing is trimmed, and one plus sign is accepted but not two. The
    // last row is one above the largest 64-bit value, which the previous test accepts.
    const Case cases[] = {
        {"", "SOM parse error at position 0: empty SOM expression"},
        {" \t\n", "SOM parse error at position 0: empty SOM expression"},
        {"\xE3\x80\x80", "SOM parse error at position 0: empty SOM expression"},
        {"#", "SOM parse error at position 1: expected class name after '#'"},
        {"#[0]", "SOM parse error at position 1: expected class name after '#'"},
        {"a..b", "SOM parse error at position 0: expected name"},
        {"[0]", "SOM parse error at position 0: expected name"},
        {"$data..x", "SOM parse error at position 0: expected name"},
        {"a[*", "SOM parse error at position 0: expected ']' after '[*'"},
        {"a[*x]", "SOM parse error at position 0: expected ']' after '[*'"},
        {"a[3", "SOM parse error at position 0: expected ']'"},
        {"a[-1]", "SOM parse error at position 0: invalid index: '-1'"},
        {"a[]", "SOM parse error at position 0: invalid index: ''"},
        {"a[+]", "SOM parse error at position 0: invalid index: '+'"},
        {"a[++1]", "SOM parse error at position 0: invalid index: '++1'"},
        {"a[ 1]", "SOM parse error at position 0: invalid index: ' 1'"},
        {"a[18446744073709551616]", "SOM parse error at position 0: invalid index: '18446744073709551616'"},
    };
    for (const auto& c : cases) {
        const auto e = parse_som(c.text);
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().display(), c.message) << c.text;
    }
}

// The resolver quotes this form in an error text, so changing the format also breaks
// SomResolve.Errors.
TEST(SomParse, DebugForm) {
    EXPECT_EQ(debug_string(*parse_som("$data")), "SomExpression { root: Data, segments: [] }");
    EXPECT_EQ(debug_string(*parse_som("a\"b[2].#c[*].*")),
              "SomExpression { root: Unqualified, segments: [SomSegment { selector: Name(\"a\\\"b\"), index: "
              "Specific(2) }, SomSegment { selector: Class(\"c\"), index: All }, SomSegment { selector: "
              "AllChildren, index: None }] }");
}

// The first form1 has three items: one with an id attribute and two prices, one with price 2, one
// with only a qty. The second form1 has a single item with price 9, so a result shows which branch
// was walked.
class SomResolve : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = DataDom::from_xml(
            "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>"
            "<form1><item id=\"i1\"><price>1</price><price>1b</price></item><item><price>2</price></item>"
            "<item><qty>3</qty></item></form1><form1><item><price>9</price></item></form1>"
            "</xfa:data></xfa:datasets>");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a DOM
        // that was not loaded.
        ASSERT_TRUE(d);
        dom = std::move(*d);
        root = *dom.root;
        form1 = dom.children_by_name(root, "form1")[0];
    }
    // A node without a value shows as its name in angle brackets, such as "<item>", which tells
    // containers from leaves. The order of ids is kept, so the tests check result order too.
    std::vector<std::string> values(const std::vector<DataNodeId>& ids) {
        std::vector<std::string> out;
        for (auto id : ids) {
            const auto v = dom.value(id);
            out.push_back(v ? std::string(*v) : "<" + dom.nodes[id].name() + ">");
        }
        return out;
    }
    DataDom dom;
    DataNodeId root = 0;
    DataNodeId form1 = 0;
};

// A segment without an index takes the first match, while [*] follows them all.
// "form1.item[*].price" thus gives "1" and "2": "1b" is a second price, and the third item has
// none.
TEST_F(SomResolve, PathsOverTheDataDom) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        bool with_current;
        V expected;
    };
    // Attributes count as children, so "i1" comes first. A class selector matches whatever its
    // name, and "*[5]" ignores its index. Missing names and indexes out of range give an empty
    // list, not an error. "$xfa" is the data node itself, hence nothing lies under
    // "$xfa.datasets".
    const Case cases[] = {
        {"$data", false, {"<data>"}},
        {"$data.", false, {"<data>"}},
        {"$xfa", false, {"<data>"}},
        {"$", true, {"<data>"}},
        {"$.", true, {"<data>"}},
        {"form1.item[*].price", true, {"1", "2"}},
        {"$data.form1[1].item.price", false, {"9"}},
        {"$data.form1[*].item.price", false, {"1", "9"}},
        {"form1.item.price[1]", true, {"1b"}},
        {"form1.item.price[2]", true, {}},
        {"form1.item.id", true, {"i1"}},
        {"form1.#x[1]", true, {"<item>"}},
        {"form1.item.*[5]", true, {"i1", "1", "1b"}},
        {"form1.item[*].#c[*]", true, {"i1", "1", "1b", "2", "3"}},
        {"form1.nothing.price", true, {}},
        {"$xfa.datasets.data.form1", false, {}},
        {"form1.item.price.deeper", true, {}},
    };
    for (const auto& c : cases) {
        // Rows with an absolute root pass no current node, which shows that they do not need one.
        const auto r = resolve_data_path(dom, c.text, c.with_current ? std::optional<DataNodeId>(root) : std::nullopt);
        ASSERT_TRUE(r) << c.text << ": " << r.error().display();
        EXPECT_EQ(values(*r), c.expected) << c.text;
    }
}

// Template, Form and Record parse well but are refused by the resolver, "$form" even without
// segments. A parse error passes through with its own prefix.
TEST_F(SomResolve, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"$template.x", "SOM path resolution failed: unsupported root type Template for Data DOM"},
        {"$form", "SOM path resolution failed: unsupported root type Form for Data DOM"},
        {"$record.x", "SOM path resolution failed: unsupported root type Record for Data DOM"},
        {"form1", "SOM path resolution failed: no current container for relative SOM expression"},
        {"$.form1", "SOM path resolution failed: no current container for relative SOM expression"},
        {"a[", "SOM parse error at position 0: expected ']'"},
    };
    for (const auto& c : cases) {
        const auto r = resolve_data_path(dom, c.text, std::nullopt);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().display(), c.message) << c.text;
    }
    // An absolute path over a DOM with no content is an error naming the expression, unlike a path
    // that merely finds no match.
    const DataDom empty;
    const auto r = resolve_data_path(empty, "$data.x", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "SOM path resolution failed: SomExpression { root: Data, segments: [SomSegment { selector: "
              "Name(\"x\"), index: None }] }");
}

// Starting at form1, item[2] is the third item, the only one with a qty. From the root the same
// path would find nothing, because the root's children are form1 elements.
TEST_F(SomResolve, ARelativePathStartsAtTheCurrentNode) {
    const auto r = resolve_data_path(dom, "item[2].qty", form1);
    ASSERT_TRUE(r);
    EXPECT_EQ(values(*r), std::vector<std::string>{"3"});
}

}  // namespace
