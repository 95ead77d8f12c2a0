/*
 * Builds small form trees by hand and checks how paths are resolved, read, counted and written
 * over them. A parent map and, in some runs, a subtree index are built from the finished tree and
 * handed to a resolver together with the current node; the resolver works on that same tree, so
 * writes are checked directly in its nodes. The parameterised tests run once without the index and
 * once with it, against the same expectations. Later tests cover the write function and the path
 * splitter alone, then very deep and looping trees. The last two run FormCalc scripts end to end,
 * one over a merged fixture whose results are compared with Python.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "form_builder.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/parser.hpp"
#include "pdf_xfa/dynamic/diag.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"

namespace {

using namespace pdf_xfa::dynamic;
using formcalc_interpreter::value::Value;
using pdf_xfa_test::FormBuilder;
namespace form = xfa_layout_engine::form;

// form1
//   Total "99"
//   order
//     item "a", item, item "c"
//     detail
//       qty "3"
//     Total " 12 "
//   s
//     f "12a", f ""
//   grp (exclusion group): c1 on A "", c2 on B "B"
//   ar (area), d (draw), pic (image)
struct SampleForm {
    // Owns the tree that the ids below point into, so the ids mean nothing outside this form.
    FormBuilder b;
    // Ids index both tree.nodes and tree.metas of the builder's tree; the tests use them to name
    // an expected node without going through a path.
    form::FormNodeId root, total_root, order, item0, item1, item2, detail, qty, total_order, s, f0, f1, grp, c1, c2,
        area, draw, image;
    // The order of these calls fixes child order, and with it the index of same-named siblings.
    // Under order the children are item, item, item, detail, Total, so "*[4]" means that Total and
    // "item[2]" the field holding "c". Adding a node in the middle shifts the expectations of
    // several tests.
    SampleForm() {
        root = b.root("form1");
        total_root = b.field("Total", root, "99");
        order = b.subform("order", root);
        item0 = b.field("item", order, "a");
        // Made without a value, unlike f1 below, which is given an empty text. Both read as Null
        // in the tests.
        item1 = b.field("item", order);
        item2 = b.field("item", order, "c");
        detail = b.subform("detail", order);
        qty = b.field("qty", detail, "3");
        // The spaces are deliberate: reading this field must give the number 12, so the
        // surrounding blanks have to be ignored.
        total_order = b.field("Total", order, " 12 ");
        s = b.subform("s", root);
        f0 = b.field("f", s, "12a");
        f1 = b.field("f", s, "");
        grp = b.excl_group("grp", root);
        // The third argument is the on-value and the fourth the current value. c1 is off because
        // "" is not "A", c2 is on because "B" equals "B", and the group therefore reads as "B".
        c1 = b.check("c1", grp, "A", "");
        c2 = b.check("c2", grp, "B", "B");
        area = b.add(form::node_type::Area{}, "ar", root);
        draw = b.add(form::node_type::Draw{}, "d", root);
        image = b.add(form::node_type::Image{}, "pic", root);
    }
};

// The bool parameter chooses the lookup strategy: false leaves the index null and true supplies
// one. Both must give identical answers, so no expectation in the tests depends on the parameter.
class SomResolverTest : public ::testing::TestWithParam<bool> {
protected:
    // Must stay ahead of parents and index: members are initialised in declaration order, and both
    // of those read the finished tree.
    SampleForm f;
    // Built once from the finished tree. The tests of this fixture change field values and
    // presence but not the tree's shape, so the map is not rebuilt; a test that adds or moves
    // nodes has to build a new one.
    std::shared_ptr<const ParentMap> parents = std::make_shared<ParentMap>(build_parent_map(f.b.tree, f.root));
    std::shared_ptr<const SubtreeIndex> index =
        GetParam() ? std::make_shared<SubtreeIndex>(SubtreeIndex::build(f.b.tree, f.root)) : nullptr;

    // Makes a resolver whose relative paths and "$" start at the given node. The write counter
    // belongs to the resolver, so a test that counts writes must keep using one instance.
    FormTreeSomResolver at(form::FormNodeId current) {
        return FormTreeSomResolver(f.b.tree, parents, f.root, current, index);
    }
    // Goes below the resolver to the node lists themselves. The result has two kinds of nothing:
    // nullopt for a path that does not parse or that the walk declines, and an empty list for a
    // path that was followed but matched no node.
    std::optional<std::vector<form::FormNodeId>> resolve(form::FormNodeId current, std::string_view path) {
        auto parsed = xfa_dom_resolver::som::parse_som(path);
        if (!parsed) return std::nullopt;
        return SomWalk(f.b.tree, *parents, index.get(), f.root, current).resolve_expression(*parsed);
    }
};

// Example of the widening scope: from qty, "Total" is not found below qty or detail, is then found
// in order, and the search stops there, so the Total directly under form1 is not in the result.
// From f0 the scope has to grow up to form1, which holds both.
TEST_P(SomResolverTest, PathsResolveToTheirNodes) {
    using Ids = std::vector<form::FormNodeId>;
    struct Case {
        form::FormNodeId from;
        std::string path;
        // Ids{} and nullopt are different expectations: "order.nothing" gives the empty list,
        // while "$data.x" gives nullopt because this walk does not answer for that root.
        std::optional<Ids> nodes;
    };
    // Some rows are easy to misread. "$form.form1[1]" is empty because there is one form1, at
    // index 0. "$.#subform[*]" from the root gives the root itself, while "$.form1.#subform[*]"
    // has used up the root and gives its subform children. "#draw[*]" takes in the image node as
    // well as the draw, and "#area" matches nothing although the form has an area node.
    const Case cases[] = {
        // Relative names look below the current node first, then in ever larger scopes.
        {f.item0, "Total", Ids{f.total_order}},
        {f.qty, "Total", Ids{f.total_order}},
        // Every first-of-its-name in the scope, pre-order: a read takes the first.
        {f.root, "Total", Ids{f.total_root, f.total_order}},
        {f.f0, "Total", Ids{f.total_root, f.total_order}},
        {f.f0, "qty", Ids{f.qty}},
        {f.order, "item[2]", Ids{f.item2}},
        {f.order, "item[3]", Ids{}},
        {f.order, "item[*]", Ids{f.item0, f.item1, f.item2}},
        {f.qty, "item", Ids{f.item0}},
        {f.root, "order.detail.qty", Ids{f.qty}},
        {f.root, "order.item[1]", Ids{f.item1}},
        {f.root, "order.nothing", Ids{}},
        // Absolute paths: the first segment may match the start node itself.
        {f.qty, "xfa.form.form1.order", Ids{f.order}},
        {f.qty, "$form.order", Ids{f.order}},
        {f.qty, "$form.form1.order.item[*]", Ids{f.item0, f.item1, f.item2}},
        {f.qty, "$form.form1[1]", Ids{}},
        {f.qty, "xfa.form", Ids{f.root}},
        {f.qty, "xfa", Ids{f.root}},
        {f.qty, "$form", Ids{f.root}},
        {f.qty, "$", Ids{f.qty}},
        {f.detail, "$.qty", Ids{f.qty}},
        {f.qty, "$data.x", std::nullopt},
        {f.qty, "$record.x", std::nullopt},
        {f.qty, "$template.form1", std::nullopt},
        // Class selectors.
        {f.root, "#exclGroup", Ids{f.grp}},
        {f.root, "#EXCLGROUP", Ids{f.grp}},
        {f.root, "#ExclGroup", Ids{f.grp}},
        {f.root, "#area", Ids{}},
        {f.root, "#subformSet", Ids{}},
        {f.s, "#field[*]", Ids{f.f0, f.f1}},
        {f.s, "#field[1]", Ids{f.f1}},
        {f.root, "$.#draw[*]", Ids{f.draw, f.image}},
        {f.root, "$.#subform[*]", Ids{f.root}},
        {f.root, "$.form1.#subform[*]", Ids{f.order, f.s}},
        {f.order, "*[4]", Ids{f.total_order}},
        {f.root, "$.order.*[*]", Ids{f.item0, f.item1, f.item2, f.detail, f.total_order}},
    };
    // Compares whole optionals, so the order of the nodes and the difference between nullopt and
    // an empty list are both checked.
    for (const Case& c : cases) EXPECT_EQ(resolve(c.from, c.path), c.nodes) << c.path << " from " << c.from;
}

// Checks the type of the value as well as its content: text that is entirely a number reads as a
// number, empty text as Null, and anything else as a string.
TEST_P(SomResolverTest, ValuesReadAsFormCalcReadsThem) {
    struct Case {
        form::FormNodeId from;
        std::string path;
        std::optional<std::string> text;  // "<null>" for Null; nullopt for no value
        // Looked at before text, so a row sets at most one of the two. With neither set, the path
        // must give no value.
        std::optional<double> number;
    };
    // "order.item[2].somExpression" shows the form of a full path: an index is written at every
    // level, even where a name occurs once, and the trailing property is read from the node that
    // the rest of the path finds. The last rows show that an unparsable or blank path means no
    // value and not an error.
    const Case cases[] = {
        {f.item0, "Total", std::nullopt, 12},
        {f.root, "Total", std::nullopt, 99},
        {f.f0, "$.rawValue", "12a", std::nullopt},
        {f.f0, "rawValue", "12a", std::nullopt},
        {f.f0, "  this.rawValue ", "12a", std::nullopt},
        {f.f1, "$", "<null>", std::nullopt},
        {f.root, "grp", "B", std::nullopt},
        {f.s, "$.presence", "visible", std::nullopt},
        {f.f1, "somExpression", "$form.form1[0].s[0].f[1]", std::nullopt},
        {f.root, "order.item[2].somExpression", "$form.form1[0].order[0].item[2]", std::nullopt},
        {f.root, "$.somExpression", "$form.form1[0]", std::nullopt},
        {f.root, "ar", "<null>", std::nullopt},
        {f.root, "$data.x", std::nullopt, std::nullopt},
        {f.root, "nothing", std::nullopt, std::nullopt},
        {f.root, "a[", std::nullopt, std::nullopt},
        {f.root, "  ", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto resolver = at(c.from);
        // The result has two layers: the outer one says that the call itself worked, the inner one
        // whether the path led to a value.
        const auto got = resolver.resolve_path(c.path);
        ASSERT_TRUE(got) << c.path;
        // A path without a value must still pass the outer check above; only the inner layer is
        // empty.
        if (!c.text && !c.number) {
            EXPECT_FALSE(*got) << c.path;
            continue;
        }
        ASSERT_TRUE(*got) << c.path;
        // Refers into got, which lives until the end of this iteration.
        const Value& v = **got;
        if (c.number) {
            ASSERT_TRUE(v.is_number()) << c.path;
            EXPECT_EQ(v.as_number(), *c.number) << c.path;
        } else if (*c.text == "<null>") {
            EXPECT_TRUE(v.is_null()) << c.path;
        } else {
            ASSERT_TRUE(v.is_string()) << c.path;
            EXPECT_EQ(v.text(), *c.text) << c.path;
        }
    }
}

// After blanks are trimmed the whole text must form a number, otherwise it stays a string: "5."
// and "+.5" pass, while "1e", "e5" and "1 2" do not. "0x10" is not read as hexadecimal, and
// "1e400" is a number too large for a double and becomes infinity.
TEST_P(SomResolverTest, NumbersInFieldTexts) {
    struct Case {
        std::string text;
        bool number;
        double value;
    };
    // The last row puts non-ASCII space characters around the 7. Its literal is split in two
    // because a hex escape takes as many hex digits as follow it, so an unsplit literal would read
    // the 7 as part of the escape.
    const Case cases[] = {{" 12 ", true, 12},
                          {"12a", false, 0},
                          {"-1.5e3", true, -1500},
                          {"+.5", true, 0.5},
                          {"5.", true, 5},
                          {"1e", false, 0},
                          {"e5", false, 0},
                          {"INF", true, INFINITY},
                          {"-Infinity", true, -INFINITY},
                          {"1e400", true, INFINITY},
                          {"0x10", false, 0},
                          {"1 2", false, 0},
                          {"\xc2\xa0"
                           "7\xe2\x80\x83",
                           true, 7}};
    for (const Case& c : cases) {
        // Sets the text straight in the tree and not through a path, so this test covers reading
        // alone.
        f.b.value(f.total_root) = c.text;
        auto resolver = at(f.root);
        // Takes a node id and a property directly, with no path resolution involved.
        const Value v = resolver.read_property(f.total_root, PropertyKind::Value);
        if (c.number) {
            ASSERT_TRUE(v.is_number()) << c.text;
            EXPECT_EQ(v.as_number(), c.value) << c.text;
        } else {
            ASSERT_TRUE(v.is_string()) << c.text;
            EXPECT_EQ(v.text(), c.text);
        }
    }
    // Tested outside the table because NaN compares unequal to itself, so EXPECT_EQ would fail
    // even on the right answer.
    f.b.value(f.total_root) = "nan";
    EXPECT_TRUE(std::isnan(at(f.root).read_property(f.total_root, PropertyKind::Value).as_number()));
}

// Covers the resolver's remaining operations from order. Paths that cannot match, such as the
// empty one or "$data.item", count 0 and do not make the call fail.
TEST_P(SomResolverTest, CountsExistenceAndAllValues) {
    auto resolver = at(f.order);
    EXPECT_EQ(*resolver.count_path_matches("item[*]"), 3u);
    // A bare property stands for the current node, so it counts as one match.
    EXPECT_EQ(*resolver.count_path_matches("rawValue"), 1u);
    EXPECT_EQ(*resolver.count_path_matches(""), 0u);
    EXPECT_EQ(*resolver.count_path_matches("$data.item"), 0u);
    EXPECT_TRUE(*resolver.exists_path("detail.qty"));
    EXPECT_FALSE(*resolver.exists_path("detail.nothing"));
    // Adding and removing nodes is answered with false over this form. The visit below still finds
    // three items after the remove_node call.
    EXPECT_FALSE(*resolver.add_node("$", "x", Value::number(1)));
    EXPECT_FALSE(*resolver.remove_node("item"));
    std::vector<std::string> seen;
    // The visitor answers true for each value and is given all three. A Null is recorded as a
    // marker, which shows that item1 is visited in its place and not skipped.
    ASSERT_TRUE(resolver.visit_values("item[*]", [&](Value v) {
        seen.push_back(v.is_null() ? "<null>" : v.text());
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "<null>", "c"}));
}

// One resolver is kept throughout, because the test follows its running write count: 1 after
// Total, 2 after the presence, 4 after the group. The count rises with changes to the tree, not
// with calls.
TEST_P(SomResolverTest, AssignmentsWriteValuesPresenceAndExclusionGroups) {
    auto resolver = at(f.item0);
    // Seen from item0, Total is the one inside order. The result says whether the path led to a
    // target, not whether anything changed.
    EXPECT_TRUE(*resolver.assign_path("Total", Value::number(5)));
    EXPECT_EQ(f.b.value(f.total_order), "5");
    // The field already holds "5", so the assignment succeeds but the count stays at 1.
    EXPECT_TRUE(*resolver.assign_path("Total", Value::number(5)));
    EXPECT_EQ(resolver.writes(), 1u);
    EXPECT_TRUE(*resolver.assign_path("$form.form1.s.presence", Value::string(" Hidden ")));
    EXPECT_EQ(f.b.tree.metas[f.s].presence, form::Presence::Hidden);
    // "collapsed" is not a word that changes the presence. The assignment is still answered with
    // true, s stays hidden and the count stays at 2.
    EXPECT_TRUE(*resolver.assign_path("$form.form1.s.presence", Value::string("collapsed")));
    EXPECT_EQ(f.b.tree.metas[f.s].presence, form::Presence::Hidden);
    EXPECT_EQ(resolver.writes(), 2u);
    // Selecting by on-value touches both members: c1 goes from "" to "A" and c2 from "B" to "",
    // which adds two writes and takes the count from 2 to 4.
    EXPECT_TRUE(*resolver.assign_path("grp", Value::string("A")));
    EXPECT_EQ(f.b.value(f.c1), "A");
    EXPECT_EQ(f.b.value(f.c2), "");
    EXPECT_EQ(resolver.writes(), 4u);
    EXPECT_FALSE(*resolver.assign_path("nothing", Value::number(1)));
    // The target node exists, so the answer is true, but somExpression cannot be written and the
    // count does not move.
    EXPECT_TRUE(*resolver.assign_path("somExpression", Value::string("x")));
    EXPECT_EQ(resolver.writes(), 4u);
}

// Bool() supplies false and then true, so each TEST_P above runs once on the plain walk and once
// with the index.
INSTANTIATE_TEST_SUITE_P(WalkAndIndex, SomResolverTest, ::testing::Bool());

// Checks the text a value is stored as, and that the function returns the number of fields it
// changed.
TEST(FormCalcWrite, ValueTexts) {
    struct Case {
        Value value;
        std::string text;
    };
    // 1e-17 in either sign is written as "0", without a minus. The literal 9007199254740993.0 has
    // no exact double and is already 9007199254740992 before the call, so that row does not show
    // digits lost in writing. Strings keep their blanks, and Null clears the field.
    const Case cases[] = {
        {Value::number(5.0), "5"},
        {Value::number(0.5), "0.5"},
        {Value::number(1.0 / 3.0), "0.3333333333333333"},
        {Value::number(-2.25), "-2.25"},
        {Value::number(1e-17), "0"},
        {Value::number(-1e-17), "0"},
        // Whole numbers beyond the 64-bit range keep their digits.
        {Value::number(1e20), "100000000000000000000"},
        {Value::number(-1e20), "-100000000000000000000"},
        {Value::number(9007199254740993.0), "9007199254740992"},
        {Value::number(INFINITY), "inf"},
        {Value::number(-INFINITY), "-inf"},
        {Value::number(NAN), "NaN"},
        {Value::string(" 7 "), " 7 "},
        {Value::null(), ""},
    };
    for (const Case& c : cases) {
        // A new form per case, so that the field starts at "old" and the first write is a change
        // whatever the text.
        FormBuilder b;
        const auto root = b.root("r");
        const auto field = b.field("x", root, "old");
        EXPECT_EQ(write_formcalc_value(b.tree, field, PropertyKind::Value, c.value), 1u) << c.text;
        EXPECT_EQ(b.value(field), c.text);
        // The second write finds the same text and reports 0. This holds for the NaN row too,
        // which a comparison of numbers would report as a change.
        EXPECT_EQ(write_formcalc_value(b.tree, field, PropertyKind::Value, c.value), 0u) << c.text;
        // A subform takes no value.
        EXPECT_EQ(write_formcalc_value(b.tree, root, PropertyKind::Value, c.value), 0u);
    }
}

// Covers presence words on a subform and value writes on an exclusion group, both through the
// returned change count.
TEST(FormCalcWrite, PresenceWordsAndExclusionGroups) {
    FormBuilder b;
    const auto root = b.root("r");
    const auto grp = b.excl_group("g", root);
    const auto on_a = b.check("a", grp, "A", "");
    const auto on_b = b.check("b", grp, "B", "B");
    const auto plain = b.field("p", grp, "x");
    struct Case {
        std::string word;
        form::Presence presence;
        std::uint64_t changed;
    };
    // The rows depend on each other: each one starts from the presence the row before it left. "
    // Hidden " changes the root, "HIDDEN" then finds it hidden already and counts 0, "open" makes
    // it visible, and "collapsed" leaves it visible and counts 0.
    const Case presence_cases[] = {
        {" Hidden ", form::Presence::Hidden, 1},     {"HIDDEN", form::Presence::Hidden, 0},
        {"open", form::Presence::Visible, 1},        {"collapsed", form::Presence::Visible, 0},
        {"Invisible", form::Presence::Invisible, 1}, {"inactive", form::Presence::Inactive, 1},
        {"visible", form::Presence::Visible, 1}};
    for (const Case& c : presence_cases) {
        EXPECT_EQ(write_formcalc_value(b.tree, root, PropertyKind::Presence, Value::string(c.word)), c.changed)
            << c.word;
        EXPECT_EQ(b.tree.metas[root].presence, c.presence) << c.word;
    }
    // Selecting A sets the first and clears the second (and the plain field without an on-value).
    EXPECT_EQ(write_formcalc_value(b.tree, grp, PropertyKind::Value, Value::string("A")), 3u);
    EXPECT_EQ(b.value(on_a), "A");
    EXPECT_EQ(b.value(on_b), "");
    // The plain field goes from "x" to "" because it has no on-value that could equal "A"; it is
    // the third of the three changes.
    EXPECT_EQ(b.value(plain), "");
    // No member has the on-value "Z", so the whole group is switched off. Only the first button
    // still held a value, hence 1.
    EXPECT_EQ(write_formcalc_value(b.tree, grp, PropertyKind::Value, Value::string("Z")), 1u);
    EXPECT_EQ(b.value(on_a), "");
    // Everything is empty by now, so selecting nothing changes nothing.
    EXPECT_EQ(write_formcalc_value(b.tree, grp, PropertyKind::Value, Value::string("")), 0u);
    // somExpression is no writable property, on a group as elsewhere, so "A" is not taken as a
    // selection.
    EXPECT_EQ(write_formcalc_value(b.tree, grp, PropertyKind::SomExpression, Value::string("A")), 0u);
}

// The same selection as in the test above but without the plain field: one button set and one
// cleared make exactly 2.
TEST(FormCalcWrite, TwoCheckButtonsCountTwo) {
    FormBuilder b;
    const auto root = b.root("r");
    const auto grp = b.excl_group("g", root);
    const auto on_a = b.check("a", grp, "A", "");
    const auto on_b = b.check("b", grp, "B", "B");
    EXPECT_EQ(write_formcalc_value(b.tree, grp, PropertyKind::Value, Value::string("A")), 2u);
    EXPECT_EQ(b.value(on_a), "A");
    EXPECT_EQ(b.value(on_b), "");
}

// The steps follow one another: no log, a log that is replaced before it is taken, a log under a
// setting other than "1", and last a full one. The environment variable is process-wide state, so
// it is removed at the end.
TEST(FormCalcWrite, PresenceMutationLogOnlyWhileInstalled) {
    FormBuilder b;
    const auto root = b.root("r");
    const auto sub = b.subform("s", root);
    ::setenv("XFA_RUNTIME_DIAG", "1", 1);
    // No log installed: the write happens and nothing is recorded.
    EXPECT_EQ(write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string("hidden")), 1u);
    // With no log installed there is nothing to take, which differs from the empty log further
    // down.
    EXPECT_FALSE(take_presence_mutation_log());
    install_presence_mutation_log();
    EXPECT_EQ(write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string("visible")), 1u);
    // The subform is visible here and the words alternate starting with "inactive", so each of the
    // 300 writes is a real change.
    for (int i = 0; i < 300; ++i)
        write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string(i % 2 ? "visible" : "inactive"));
    ::setenv("XFA_RUNTIME_DIAG", "true", 1);
    // Installing again replaces the log and its earlier entries. With the variable set to "true"
    // the next write is not recorded either, so the log taken below exists but is empty.
    install_presence_mutation_log();
    write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string("hidden"));
    EXPECT_EQ(take_presence_mutation_log()->size(), 0u);
    ::setenv("XFA_RUNTIME_DIAG", "1", 1);
    install_presence_mutation_log();
    write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string("visible"));
    for (int i = 0; i < 300; ++i)
        write_formcalc_value(b.tree, sub, PropertyKind::Presence, Value::string(i % 2 ? "visible" : "inactive"));
    // 301 changes were made since the last install, more than the log keeps.
    const auto log = take_presence_mutation_log();
    ::unsetenv("XFA_RUNTIME_DIAG");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), DIAG_LOG_CAP);
    // The front entry is the very first change, from the "hidden" left by the earlier write to
    // "visible": a full log keeps its oldest entries and drops the later ones.
    EXPECT_EQ(log->front(), (PresenceMutationEntry{"", "s", "hidden", "visible", 0, sub}));
    // Taking the log also removes it, so a second take finds none.
    EXPECT_FALSE(take_presence_mutation_log());
}

// Checks the split of a path into the node expression and the property to read or write, with the
// plain value as the default property.
TEST(SplitPropertyPath, ThisAndTrailingProperties) {
    using xfa_dom_resolver::som::parse_som;
    struct Case {
        std::string path;
        std::optional<std::string> expression;  // parsed for comparison
        PropertyKind property;
    };
    // "a.b.presence" splits into "a.b" and the presence, but "a.#presence" stays whole because #
    // makes it a class selector. An index on the property is dropped, as in "x.rawValue[3]".
    // "this" is replaced by "$" only as a complete name, so "thisx" remains an ordinary one.
    const Case cases[] = {
        {"this.rawValue", "$", PropertyKind::Value},
        {"this", "$", PropertyKind::Value},
        {"a.b.presence", "a.b", PropertyKind::Presence},
        {"a.#presence", "a.#presence", PropertyKind::Value},
        {"x.somExpression", "x", PropertyKind::SomExpression},
        {"x.rawValue[3]", "x", PropertyKind::Value},
        {"thisx.rawValue", "thisx", PropertyKind::Value},
        {"this.", "$", PropertyKind::Value},
        {"", std::nullopt, PropertyKind::Value},
        {"a[", std::nullopt, PropertyKind::Value},
    };
    for (const Case& c : cases) {
        const auto got = split_property_path(c.path);
        if (!c.expression) {
            EXPECT_FALSE(got) << c.path;
            continue;
        }
        ASSERT_TRUE(got) << c.path;
        // The expected text is parsed as well, so two parsed expressions are compared and not
        // their spelling.
        EXPECT_EQ(got->first, *parse_som(*c.expression)) << c.path;
        EXPECT_EQ(got->second, c.property) << c.path;
    }
    // "rawValue" alone is the current node's value (an empty expression of $).
    EXPECT_TRUE(split_property_path("rawValue")->first.segments.empty());
}

// Walks keep their own stacks: a chain 200,000 levels deep is walked, and a
// child list that loops back or shares a child ends.
TEST(SomWalkDepth, DeepChainsAndLoopingChildListsEnd) {
    FormBuilder b;
    const auto root = b.root("form1");
    form::FormNodeId at = root;
    constexpr int DEPTH = 200000;
    // Each new subform becomes the parent of the next, so the result is a single chain of equally
    // named nodes and `at` ends as the deepest one.
    for (int i = 0; i < DEPTH; ++i) at = b.subform("s", at);
    const auto total = b.field("Total", root, "1");
    const auto leaf = b.field("leaf", at, "2");
    const auto parents = std::make_shared<ParentMap>(build_parent_map(b.tree, root));
    // The map has an entry for each node that has a parent: the 200,000 subforms, Total and leaf,
    // but not the root.
    EXPECT_EQ(parents->size(), static_cast<std::size_t>(DEPTH) + 2);
    std::vector<form::FormNodeId> all;
    collect_descendants(b.tree, root, all);
    // One more than the parent map, because the collected list includes the start node itself.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(DEPTH) + 3);
    for (const bool indexed : {false, true}) {
        std::shared_ptr<const SubtreeIndex> index =
            indexed ? std::make_shared<SubtreeIndex>(SubtreeIndex::build(b.tree, root)) : nullptr;
        FormTreeSomResolver resolver(b.tree, parents, root, leaf, index);
        // Total hangs directly under the root, so the search from the leaf has to widen through
        // the whole chain before it finds it.
        EXPECT_EQ(resolver.resolve_target("Total")->first, total);
        // The nearest s is the leaf's own parent; from the root every s answers.
        EXPECT_EQ(*resolver.count_path_matches("s[*]"), 1u);
        FormTreeSomResolver from_root(b.tree, parents, root, root, index);
        EXPECT_EQ(*from_root.count_path_matches("s[*]"), static_cast<std::size_t>(DEPTH));
        // The text names all 200,000 levels, so only its two ends are compared.
        const auto som = resolver.resolve_path("somExpression");
        ASSERT_TRUE(som && *som);
        EXPECT_TRUE((**som).text().ends_with(".s[0].leaf[0]"));
        EXPECT_TRUE((**som).text().starts_with("$form.form1[0].s[0]"));
    }

    // A loop back to the root and a child listed under two parents.
    b.tree.nodes[leaf].children.push_back(root);
    b.tree.nodes[total].children.push_back(leaf);
    const ParentMap looped = build_parent_map(b.tree, root);
    // Same size as before: the two extra links add no entries.
    EXPECT_EQ(looped.size(), static_cast<std::size_t>(DEPTH) + 2);
    // The chain is listed before Total among the root's children, so the leaf keeps the parent it
    // was first reached through.
    EXPECT_EQ(looped.parent(leaf), at);
    // The leaf now lists the root as a child, yet the root must stay without a parent, or a climb
    // through the parents would not end.
    EXPECT_FALSE(looped.parent(root));
    all.clear();
    collect_descendants(b.tree, root, all);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(DEPTH) + 3);
    const SubtreeIndex index = SubtreeIndex::build(b.tree, root);
    // The index reports that the child lists do not form a proper tree; lookups through such an
    // index still have to end and give the right node.
    EXPECT_FALSE(index.proper());
    auto shared_looped = std::make_shared<ParentMap>(looped);
    FormTreeSomResolver resolver(b.tree, shared_looped, root, leaf,
                                 std::make_shared<SubtreeIndex>(SubtreeIndex::build(b.tree, root)));
    EXPECT_EQ(resolver.resolve_target("Total")->first, total);
    // A name that exists nowhere is the hardest case for ending, since no match can stop the
    // search early.
    EXPECT_EQ(*resolver.count_path_matches("nothing[*]"), 0u);
}

// FormCalc end to end over the resolver: ten rows Qty x Price = Amount and
// their Sum into Subtotal.
TEST(FormCalcOverTheForm, RowsAndTheirSum) {
    FormBuilder b;
    const auto root = b.root("invoice");
    const auto rows = b.subform("Rows", root);
    std::vector<form::FormNodeId> amounts;
    double expected_total = 0;
    for (int i = 0; i < 10; ++i) {
        const auto row = b.subform("Row", rows);
        const int qty = i + 1;
        // Prices are multiples of 0.25, which doubles hold exactly, so products and sums are exact
        // and can be compared with ==. Row 0 gives 1 x 0.75 = 0.75, and the ten rows sum to
        // 123.75.
        const double price = 0.25 * (i + 3);
        b.field("Qty", row, std::to_string(qty));
        b.field("Price", row, fmt::format("{}", price));
        amounts.push_back(b.field("Amount", row));
        expected_total += qty * price;
    }
    const auto subtotal = b.field("Subtotal", root);
    const auto parents = std::make_shared<ParentMap>(build_parent_map(b.tree, root));
    const auto index = std::make_shared<SubtreeIndex>(SubtreeIndex::build(b.tree, root));
    // Runs one script with the given node as current and stores its result as that node's value.
    // The interpreter holds a plain pointer to the resolver, so the resolver is declared first and
    // outlives the run. Assignments inside the script go through the resolver; the final value is
    // written here.
    const auto run = [&](form::FormNodeId node, std::string_view script) {
        FormTreeSomResolver resolver(b.tree, parents, root, node, index);
        formcalc_interpreter::interpreter::Interpreter interpreter;
        interpreter.resolver = &resolver;
        auto parsed = formcalc_interpreter::parser::parse_script(script);
        EXPECT_TRUE(parsed) << script;
        auto result = interpreter.exec(*parsed);
        EXPECT_TRUE(result) << script;
        write_formcalc_value(b.tree, node, PropertyKind::Value, *result);
    };
    // Must come before the subtotal, which adds up the texts these runs write.
    for (const auto amount : amounts) run(amount, "Qty * Price");
    run(subtotal, "Sum(Rows.Row[*].Amount)");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::stod(b.value(amounts[i])), (i + 1) * 0.25 * (i + 3));
    EXPECT_EQ(std::stod(b.value(subtotal)), expected_total);
    // Row[3] is the fourth row. The script's second line already sees the new quantity, and as the
    // last expression it becomes the result stored in the subtotal.
    run(subtotal, "Rows.Row[3].Qty = 100\nRows.Row[3].Qty");
    EXPECT_EQ(b.value(subtotal), "100");
}

}  // namespace

#include "folivane_test/peer_tools.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_fixtures.hpp"

namespace {

// The invoice fixture merged, its calculate scripts run with FormCalc over
// the resolver in template order, against Python reading the datasets with
// lxml (same IEEE arithmetic, rows summed in order).
TEST(FormCalcOverTheForm, MergedInvoiceAgainstPythonAndLxml) {
    // Checks for lxml by importing it, since python3 may be installed without it; either one
    // missing skips the test.
    if (!folivane_test::have_tool("/usr/bin/python3") ||
        folivane_test::run_tool("/usr/bin/python3 -c 'import lxml'", folivane_test::Stderr::Discard).status != 0)
        GTEST_SKIP() << "python3-lxml is not installed";
    // The same file is used twice: parsed here through the fixture helper, and by Python from this
    // path.
    const std::string path = std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa/invoice-calculate.xdp";
    auto packets = pdf_xfa::extract::parse_xfa_xml(pdf_xfa_test::fixture("invoice-calculate.xdp"));
    ASSERT_TRUE(packets.template_packet() && packets.datasets_packet());
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(packets.datasets_packet()->content);
    ASSERT_TRUE(dom);
    auto data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
    // merge is called on an rvalue, so the merger is spent by the call and not used again.
    pdf_xfa::merger::FormMerger merger(data);
    auto merged = std::move(merger).merge(packets.template_packet()->content);
    ASSERT_TRUE(merged);
    auto& tree = merged->tree;
    const auto parents = std::make_shared<ParentMap>(build_parent_map(tree, merged->root));
    const auto index = std::make_shared<SubtreeIndex>(SubtreeIndex::build(tree, merged->root));
    std::vector<form::FormNodeId> order;
    // Gives the nodes in the order in which the scripts are run, and the amounts are gathered in
    // row order from the same list.
    collect_descendants(tree, merged->root, order);
    std::vector<form::FormNodeId> amounts;
    form::FormNodeId subtotal = 0;
    for (const auto node : order) {
        for (const auto& script : tree.metas[node].event_scripts) {
            if (script.activity != "calculate") continue;
            // A new resolver and interpreter for each script, with the node that owns the script
            // as current; scripts share results only through the tree.
            FormTreeSomResolver resolver(tree, parents, merged->root, node, index);
            formcalc_interpreter::interpreter::Interpreter interpreter;
            interpreter.resolver = &resolver;
            auto parsed = formcalc_interpreter::parser::parse_script(script.script);
            ASSERT_TRUE(parsed) << script.script;
            auto result = interpreter.exec(*parsed);
            ASSERT_TRUE(result) << script.script;
            write_formcalc_value(tree, node, PropertyKind::Value, *result);
        }
        if (tree.nodes[node].name == "Amount") amounts.push_back(node);
        if (tree.nodes[node].name == "Subtotal") subtotal = node;
    }
    ASSERT_EQ(amounts.size(), 10u);
    // Python prints the ten products and then their sum. It adds them one by one from 0.0, as the
    // order of additions affects rounding, and repr writes enough digits for each double to be
    // read back unchanged.
    const auto python = folivane_test::run_tool(
        "/usr/bin/python3 -c '"
        "import sys\nfrom lxml import etree\n"
        "rows = etree.parse(sys.argv[1]).xpath(\"//*[local-name()=\\\"Row\\\"]\")\n"
        "amounts = [float(r.findtext(\"{*}Qty\")) * float(r.findtext(\"{*}Price\")) for r in rows]\n"
        "total = 0.0\n"
        "for a in amounts: total += a\n"
        "print(\" \".join(repr(a) for a in amounts + [total]))' " +
            path,
        folivane_test::Stderr::Merge);
    ASSERT_EQ(python.status, 0) << python.output;
    std::vector<double> expected;
    std::istringstream in(python.output);
    // Stops at the end or at the first word that is not a number; the count check after it tells
    // the two apart.
    for (double x; in >> x;) expected.push_back(x);
    ASSERT_EQ(expected.size(), 11u) << python.output;
    // Exact comparison is intended: both sides multiply the same doubles. The eleventh expected
    // number is the sum, compared after the loop.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::stod(std::get<form::node_type::Field>(tree.nodes[amounts[i]].node_type).value), expected[i])
            << "row " << i;
    EXPECT_EQ(std::stod(std::get<form::node_type::Field>(tree.nodes[subtotal].node_type).value), expected[10]);
}

}  // namespace
