// Filling an XFA session on PDFs made from small XDP texts: the checks and
// normalisation per field kind with their exact refusals, where a value
// lands in the data and the form packet (unnamed fields, repeated sections,
// a form without data), commits with and without a script runtime, the
// FormCalc totals a commit recomputes, and the packets written back as qpdf
// and xmllint read them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/session.hpp"

namespace session_fill_test {

using namespace pdf_xfa::session;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
namespace dw = pdf_xfa::datasets_writeback;

// A single page area whose content area covers the whole 612 by 792 pt medium, so no margin shifts
// the positioned fields. It goes ahead of the body in the top subform of every form built by
// fill_xdp.
constexpr std::string_view FILL_PAGE_SET =
    R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
    R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)";

// A whole XDP: the body inside a positioned top subform, then the datasets
// and form packets when given.
std::string fill_xdp(std::string_view body, std::string_view data = "", std::string_view form = "",
                     std::string_view top = "s") {
    // The xfa prefix is declared on the datasets element alone, so a `data` argument has to bring
    // its own <xfa:data> element, while `body` and `form` are written without a prefix and take
    // the default namespace of their packet. All three are inserted as given, without escaping,
    // which lets a test pass broken XML on purpose.
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)";
    out += fmt::format(R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">)"
                       R"(<subform name="{}" layout="position">{}{}</subform></template>)",
                       top, FILL_PAGE_SET, body);
    // Empty data leaves the packet out altogether instead of writing an empty one. Tests of a form
    // without data depend on this: with no datasets packet the session starts with no data root.
    if (!data.empty())
        out +=
            fmt::format(R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">{}</xfa:datasets>)", data);
    if (!form.empty()) out += fmt::format(R"(<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/">{}</form>)", form);
    out += "</xdp:xdp>";
    return out;
}

// Wraps the XDP text in a PDF and copies the bytes into the vector type that sessions and
// documents are opened from. The same text gives a test both its session and the document it later
// writes into.
std::vector<std::uint8_t> fill_pdf(std::string_view xdp_text) {
    const auto pdf = folivane_test::xfa_pdf(xdp_text).bytes;
    return {pdf.begin(), pdf.end()};
}

// Scripts are off unless asked for, so a stored total is shown as it stands in the data. Tests
// that expect FormCalc to recompute pass true.
XfaSession fill_open(std::string_view xdp_text, bool scripts = false) {
    OpenOptions options;
    options.run_scripts = scripts;
    auto s = XfaSession::open(fill_pdf(xdp_text), options);
    if (!s) ADD_FAILURE() << s.error().display();
    return std::move(*s);
}

// `extra` lands inside the field tag and so holds attributes, such as access="readOnly"; `inner`
// comes after the ui element and so holds child elements, such as para or calculate. The top
// subform is positioned, so fields need their own `y` to stand apart on the page.
std::string text_field(std::string_view name, std::string_view extra = "", std::string_view inner = "", double y = 10) {
    return fmt::format(R"(<field name="{}" x="10pt" y="{}pt" w="100pt" h="20pt" {}><ui><textEdit/></ui>{}</field>)",
                       name, y, extra, inner);
}

// An unknown name gives a marker text instead of an empty optional being read, so a comparison
// with the expected value fails with a readable message.
std::string field_value(const XfaSession& s, std::string_view name) {
    const auto i = s.field_index(name);
    return i ? s.fields()[*i].value : std::string("<missing>");
}

// Folds both outcomes into one string so that a table of cases can hold stored values and refusals
// side by side: "1" on a checkbox whose on value is Yes gives "<stored Yes>", a refused write
// gives the exact error text.
std::string refusal(const std::expected<SetValueOutcome, pdf_xfa::error::XfaError>& r) {
    return r ? std::string("<stored ") + r->value + ">" : r.error().display();
}

// Looks at the form tree instead of the session's field list, since the members of a radio group
// are form nodes without a field entry of their own. Null means the node is not a field. The
// pointer leads into the session's tree, so it is to be read before the session changes again.
const std::string* form_value(const XfaSession& s, xfa_layout_engine::form::FormNodeId id) {
    const auto* f = std::get_if<xfa_layout_engine::form::node_type::Field>(&s.form_tree().nodes[id].node_type);
    return f ? &f->value : nullptr;
}

// The field has one item, its on value, so the off value falls back to "0". Generic words for on
// and off are taken in capitals, "TRUE" and "1", but the on value itself must match exactly: "yes"
// is refused where "Yes" is stored.
TEST(XfaFillNormalize, CheckboxWithOnValueYesAndNoOffValue) {
    auto s = fill_open(fill_xdp(R"(<field name="c" x="0pt" y="0pt" w="20pt" h="20pt"><ui><checkButton/></ui>)"
                                R"(<items><text>Yes</text></items></field>)"));
    ASSERT_EQ(s.fields().size(), 1u);
    ASSERT_EQ(s.fields()[0].field_type, XfaFieldType::Checkbox);
    struct Case {
        XfaWriteValue value;
        std::string want;
    };
    // The cases run in order on one session, so each starts from what the last accepted one
    // stored. The refusal texts also fix how the message quotes its input: a quote mark and a line
    // break come out escaped.
    const std::vector<Case> cases = {
        {WriteText{"yes"}, R"(invalid value for XFA field s.c: checkbox accepts "Yes" or "0", got "yes")"},
        {WriteText{"1"}, "<stored Yes>"},
        {WriteText{"TRUE"}, "<stored Yes>"},
        {WriteText{"Yes"}, "<stored Yes>"},
        {WriteText{""}, "<stored 0>"},
        {WriteText{"FALSE"}, "<stored 0>"},
        {WriteText{"0"}, "<stored 0>"},
        {WriteCheckbox{true}, "<stored Yes>"},
        {WriteCheckbox{false}, "<stored 0>"},
        {WriteText{"a\"\n"}, R"(invalid value for XFA field s.c: checkbox accepts "Yes" or "0", got "a\"\n")"},
        {WriteRadio{"Yes"}, R"(invalid value for XFA field s.c: Radio("Yes") is not assignable to a Checkbox field)"},
    };
    // The debug form of the input is printed on failure because many cases share the same expected
    // text, so the result alone would not tell which one broke.
    for (const auto& c : cases) EXPECT_EQ(refusal(s.set_value("s.c", c.value)), c.want) << write_value_debug(c.value);
}

// A group of two round check buttons with the on values A and B. The data keeps the choice once,
// in the element named after the group, while the form packet keeps it per member. There mb is an
// empty element without a value, so choosing B has to create one.
std::string radio_xdp() {
    auto member = [](std::string_view name, std::string_view on, double y) {
        return fmt::format(
            R"(<field name="{}" x="10pt" y="{}pt" w="80pt" h="14pt"><ui><checkButton shape="round"/></ui>)"
            R"(<items><text>{}</text></items></field>)",
            name, y, on);
    };
    return fill_xdp(fmt::format(R"(<exclGroup name="pay" x="0pt" y="100pt" w="200pt" h="60pt">{}{}</exclGroup>)",
                                member("ma", "A", 0), member("mb", "B", 20)),
                    "<xfa:data><s><pay>A</pay></s></xfa:data>",
                    R"(<subform name="s"><exclGroup name="pay"><field name="ma"><value><text>A</text></value></field>)"
                    R"(<field name="mb"/></exclGroup></subform>)");
}

TEST(XfaFillNormalize, RadioRefusesOtherValuesAndSwitchesMembers) {
    auto s = fill_open(radio_xdp());
    // The whole group counts as one fillable field, with the on value of the chosen member as its
    // value.
    ASSERT_EQ(s.fields().size(), 1u);
    EXPECT_EQ(s.fields()[0].value, "A");
    EXPECT_EQ(refusal(s.set_value("s.pay", WriteText{"C"})),
              R"(invalid value for XFA field s.pay: radio accepts one of ["A", "B"], got "C")");
    EXPECT_EQ(refusal(s.set_value("s.pay", WriteCheckbox{true})),
              "invalid value for XFA field s.pay: Checkbox(true) is not assignable to a RadioGroup field");
    // Neither refusal may touch the choice, so A is still there after both.
    EXPECT_EQ(s.fields()[0].value, "A");

    auto r = s.set_value("s.pay", WriteRadio{"B"});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->value, "B");
    EXPECT_TRUE(r->persisted_to_datasets);
    EXPECT_EQ(s.fields()[0].value, "B");
    // Each option pairs the form node of a member with further data about it. The node ids lead to
    // the members, which must change together: the one left is emptied and the one chosen takes
    // its on value.
    const auto& options = s.entries()[0].options;
    EXPECT_EQ(*form_value(s, options[0].first), "");
    EXPECT_EQ(*form_value(s, options[1].first), "B");

    // One edit per member, then the group's own.
    ASSERT_EQ(s.form_edits().size(), 3u);
    EXPECT_EQ(s.form_edits()[0].path.back().name, "ma");
    EXPECT_EQ(s.form_edits()[0].value, "");
    // A member being switched off needs no value element when the packet has none, since a missing
    // one already says "not chosen". The chosen member does need one, hence the opposite flag on
    // the next edit.
    EXPECT_FALSE(s.form_edits()[0].create_if_missing);
    EXPECT_EQ(s.form_edits()[1].value, "B");
    EXPECT_TRUE(s.form_edits()[1].create_if_missing);
    // The group's path has two steps, s and pay, where a member's path has one more for its own
    // name.
    EXPECT_EQ(s.form_edits()[2].path.size(), 2u);

    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    EXPECT_NE(texts->datasets.find("<pay>B</pay>"), std::string::npos) << texts->datasets;
    ASSERT_TRUE(texts->form);
    // The old choice is emptied in place with its value element kept, and mb, which was
    // self-closing in the packet, now has a value child.
    EXPECT_NE(texts->form->find(R"(<field name="ma"><value><text></text></value>)"), std::string::npos) << *texts->form;
    EXPECT_NE(texts->form->find(R"(<field name="mb"><value><text>B</text></value></field>)"), std::string::npos)
        << *texts->form;
}

TEST(XfaFillPersist, SameNamedRadioMembersEditTheirOwnElements) {
    // With index 0 for both, the two member edits overlapped and the form
    // packet kept none of the choice.
    auto member = [](std::string_view on, double y) {
        return fmt::format(
            R"(<field name="opt" x="10pt" y="{}pt" w="80pt" h="14pt"><ui><checkButton shape="round"/></ui>)"
            R"(<items><text>{}</text></items></field>)",
            y, on);
    };
    auto s = fill_open(
        fill_xdp(fmt::format(R"(<exclGroup name="g" x="0pt" y="0pt" w="200pt" h="40pt">{}{}</exclGroup>)",
                             member("A", 0), member("B", 20)),
                 "<xfa:data><s><g>A</g></s></xfa:data>",
                 R"(<subform name="s"><exclGroup name="g"><field name="opt"><value><text>A</text></value></field>)"
                 R"(<field name="opt"><value><text/></value></field></exclGroup></subform>)"));
    // Both members are named opt, so only the index in the edit path tells them apart. Moving from
    // A to B must empty the first opt element and fill the second, which the text checked below
    // shows in that order.
    ASSERT_TRUE(s.set_value("s.g", WriteRadio{"B"}));
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts && texts->form);
    EXPECT_NE(texts->form->find(R"(<field name="opt"><value><text></text></value></field>)"
                                R"(<field name="opt"><value><text>B</text></value></field>)"),
              std::string::npos)
        << *texts->form;
}

TEST(XfaFillWrite, PacketStoredInAnotherEncodingIsNotOverwritten) {
    // UTF-8 text in a Latin-1 stream would garble every accented letter.
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"s\" layout=\"position\">" +
        std::string(FILL_PAGE_SET) + text_field("nom") +
        "</subform></template><xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><s>"
        "<nom>cr\xe8me</nom></s></xfa:data></xfa:datasets></xdp:xdp>";
    // The byte e8 is an accented e in Latin-1. The session hands it out as the two UTF-8 bytes c3
    // a8, so reading works and the stored encoding matters only when the packet is written back.
    auto s = fill_open(latin1);
    EXPECT_EQ(field_value(s, "s.nom"), "cr\xc3\xa8me");
    // The literal is split because a hex escape takes every hex digit that follows it: with the
    // final e joined on, \xa9e would be read as a single escape.
    ASSERT_TRUE(s.set_value("s.nom", WriteText{"br\xc3\xbb"
                                               "l\xc3\xa9"
                                               "e"}));
    auto doc = folivane_objkit::document::Document::load_mem(fill_pdf(latin1));
    ASSERT_TRUE(doc);
    auto w = s.write_into_document(*doc);
    // The value was accepted above; it is the write into the document that refuses, with an error
    // that names the packet's encoding.
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), "XFA datasets writeback failed: XFA packet is not UTF-8");
}

// The two item lists are paired by position: the first is what the user sees, the one marked
// save="1" is what gets stored. Either text leads to the save text, so "Yes" and "Y" both store Y.
TEST(XfaFillNormalize, DropdownStoresTheSaveText) {
    auto s = fill_open(fill_xdp(R"(<field name="d" x="0pt" y="0pt" w="90pt" h="20pt"><ui><choiceList/></ui>)"
                                R"(<items><text>Yes</text></items><items save="1"><text>Y</text></items></field>)"));
    ASSERT_EQ(s.fields()[0].field_type, XfaFieldType::Dropdown);
    // A text found in neither list is stored as given, unlike a radio group, which refuses it. An
    // empty text clears the choice.
    for (const auto& [given, want] : std::vector<std::pair<std::string, std::string>>{
             {"Yes", "<stored Y>"}, {"Y", "<stored Y>"}, {"Maybe", "<stored Maybe>"}, {"", "<stored >"}})
        EXPECT_EQ(refusal(s.set_value("s.d", WriteText{given})), want) << given;
    // The open choice of texts does not extend to the kind of value: a checkbox write is still
    // refused.
    EXPECT_EQ(refusal(s.set_value("s.d", WriteCheckbox{false})),
              "invalid value for XFA field s.d: Checkbox(false) is not assignable to a Dropdown field");
}

// A list open to several choices holds the save text of each chosen item,
// one a line; the model says so, for the control that shows them all.
TEST(XfaFillNormalize, AMultipleSelectionListStoresEachChosenSaveText) {
    auto s = fill_open(
        fill_xdp(R"(<field name="m" x="0pt" y="0pt" w="90pt" h="60pt"><ui><choiceList open="multiSelect"/></ui>)"
                 R"(<items><text>Red</text><text>Green</text><text>Blue</text></items>)"
                 R"(<items save="1"><text>r</text><text>g</text><text>b</text></items></field>)"
                 R"(<field name="d" x="0pt" y="70pt" w="90pt" h="20pt"><ui><choiceList/></ui>)"
                 R"(<items><text>Red</text></items><items save="1"><text>r</text></items></field>)"));
    ASSERT_EQ(s.fields()[0].field_type, XfaFieldType::Dropdown);
    EXPECT_TRUE(s.fields()[0].multi_select);
    EXPECT_FALSE(s.fields()[1].multi_select);
    // Each line is looked up by itself and the given order is kept: "g\nRed" gives g before r
    // although Red comes first in the list. Empty lines are dropped and unknown ones kept, so
    // "Blue\n\nOther\n" becomes b and Other with no line break at the end.
    for (const auto& [given, want] :
         std::vector<std::pair<std::string, std::string>>{{"Red\nBlue", "<stored r\nb>"},
                                                          {"g\nRed", "<stored g\nr>"},
                                                          {"Blue\n\nOther\n", "<stored b\nOther>"},
                                                          {"", "<stored >"}})
        EXPECT_EQ(refusal(s.set_value("s.m", WriteText{given})), want) << given;
    // A single-choice list takes the whole text as one choice.
    EXPECT_EQ(refusal(s.set_value("s.d", WriteText{"Red\nBlue"})), "<stored Red\nBlue>");
}

TEST(XfaFillNormalize, TextKindsKeepTheTextAsGiven) {
    auto s = fill_open(fill_xdp(
        text_field("t") + R"(<field name="n" x="0pt" y="40pt" w="90pt" h="20pt"><ui><numericEdit/></ui></field>)"));
    // Blanks and tabs at both ends are part of the value and are not trimmed.
    EXPECT_EQ(refusal(s.set_value("s.t", WriteText{"  padded \t"})), "<stored   padded \t>");
    // A numeric field does not parse or rewrite what it is given, so the decimal comma stays. The
    // name also shows that an index of 0 may be spelled out on every step and still finds s.n.
    EXPECT_EQ(refusal(s.set_value("s[0].n[0]", WriteText{"12,5"})), "<stored 12,5>");
    EXPECT_EQ(refusal(s.set_value("s.t", WriteRadio{"x"})),
              R"(invalid value for XFA field s.t: Radio("x") is not assignable to a Text field)");
}

TEST(XfaFillRefusals, ReadOnlyBeforeKindUnfillableKindsAndUnknownNames) {
    // The pattern is a string built at run time, which fmt cannot check while compiling;
    // fmt::runtime is what lets it be used as a format string.
    const std::string sig = R"(<field name="{}" x="0pt" y="{}pt" w="90pt" h="20pt" {}><ui><signature/></ui></field>)";
    auto s = fill_open(fill_xdp(fmt::format(fmt::runtime(sig), "locked", 0, R"(access="readOnly")") +
                                fmt::format(fmt::runtime(sig), "sig", 30, "") + text_field("t", "", "", 60)));
    // This is a copy, taken so that the whole field list can be compared after the refusals and
    // not just the fields that were addressed.
    const auto before = s.fields();
    const auto edits_before = s.form_edits().size();
    // This field is both read-only and a signature, so two refusals would fit. Getting the
    // read-only one shows that access is checked before the kind of field.
    EXPECT_EQ(refusal(s.set_value("s.locked", WriteText{"x"})), "XFA field is read-only: s.locked");
    EXPECT_EQ(refusal(s.set_value("s.sig", WriteText{"x"})),
              "invalid value for XFA field s.sig: Signature fields are not fillable");
    EXPECT_EQ(refusal(s.set_value("s.nothing", WriteText{"x"})), "XFA field not found: s.nothing");
    // A commit reports an unknown name with the same error as a plain set, before any layout or
    // script result is produced.
    auto commit = s.commit_value("s.nothing", WriteText{"x"});
    ASSERT_FALSE(commit);
    EXPECT_EQ(commit.error().display(), "XFA field not found: s.nothing");
    // Nothing of a refusal stays behind.
    EXPECT_EQ(s.fields(), before);
    EXPECT_EQ(s.form_edits().size(), edits_before);
    // Data nodes are tracked apart from the form edits, as written and as newly created ones, so
    // both lists have to be empty as well.
    EXPECT_TRUE(s.written_data_nodes().empty());
    EXPECT_TRUE(s.created_data_nodes().empty());
}

TEST(XfaFillPersist, UnboundTotalUnderOrderCreatesTheDataAndOneInsert) {
    auto s = fill_open(fill_xdp(text_field("total"), "", "", "order"));
    // With no datasets packet there is no data tree at all. Storing one value has to build the
    // chain data, order, total, which the checks below walk down step by step.
    ASSERT_FALSE(s.data_dom().root);
    auto r = s.set_value("order.total", WriteText{"42"});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->persisted_to_datasets);
    const auto& dom = s.data_dom();
    ASSERT_TRUE(dom.root);
    EXPECT_EQ(dom.nodes[*dom.root].name(), "data");
    const auto order = dom.children_by_name(*dom.root, "order");
    ASSERT_EQ(order.size(), 1u);
    const auto total = dom.children_by_name(order[0], "total");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(*dom.value(total[0]), "42");

    // The whole new chain is described by one edit: data and order are steps of the parent path,
    // although order did not exist before, and total is the child inserted with its value.
    // Separate edits for the groups would be wrong here.
    const auto edits = s.datasets_edits();
    ASSERT_EQ(edits.size(), 1u);
    const auto* insert = std::get_if<dw::InsertChild>(&edits[0]);
    ASSERT_TRUE(insert);
    ASSERT_EQ(insert->parent_path.size(), 2u);
    EXPECT_EQ(insert->parent_path[0].name, "data");
    EXPECT_EQ(insert->parent_path[0].index, 0u);
    EXPECT_EQ(insert->parent_path[1].name, "order");
    EXPECT_EQ(insert->parent_path[1].index, 0u);
    EXPECT_EQ(insert->name, "total");
    EXPECT_EQ(insert->value, "42");
    // No packet to patch: the one written holds the value.
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    // Patching means editing the packet's existing text. Here there is none, so the datasets text
    // is generated, and the flag says so.
    EXPECT_FALSE(texts->outcome.datasets_patched);
    EXPECT_NE(texts->datasets.find("<total>42</total>"), std::string::npos) << texts->datasets;
}

TEST(XfaFillPersist, SecondOfTwoSameNamedSubformsGetsItsOwnGroup) {
    // Once recorded in the form packet only, so other readers lost it.
    const std::string body = R"(<subform name="r" x="0pt" y="0pt" w="200pt" h="30pt">)" + text_field("a") +
                             R"(</subform><subform name="r" x="0pt" y="40pt" w="200pt" h="30pt">)" + text_field("a") +
                             "</subform>";
    auto s = fill_open(fill_xdp(body, "", R"(<subform name="s"/>)"));
    // The second instance is filled while the first has no group in the data yet. If just one r
    // group were made, it would count as the first instance's on the next reading, so the value
    // has to end up in a group with index 1.
    auto r = s.set_value("s.r[1].a", WriteText{"second"});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->persisted_to_datasets);
    auto first = s.set_value("s.r.a", WriteText{"first"});
    ASSERT_TRUE(first);
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    // The values were set in reverse order, so their order in the text shows that groups follow
    // the form's instances and not the sequence of writes.
    const auto at_second = texts->datasets.find("second");
    const auto at_first = texts->datasets.find("first");
    ASSERT_NE(at_second, std::string::npos) << texts->datasets;
    ASSERT_NE(at_first, std::string::npos) << texts->datasets;
    EXPECT_LT(at_first, at_second) << "the first instance's group comes first: " << texts->datasets;
    const auto& dom = s.data_dom();
    const auto groups = dom.children_by_name(dom.children_by_name(*dom.root, "s")[0], "r");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(*dom.value(dom.children_by_name(groups[1], "a")[0]), "second");
}

TEST(XfaFillPersist, FourthInstanceOfARepeatedRowGetsTheFourthGroup) {
    // Three records, four instances: the fourth is merged in the data root's
    // context, and its value once landed there, beside every record.
    const std::string row = R"(<subform name="Table" layout="tb"><subform name="Row" layout="lr-tb">)"
                            R"(<occur min="4" max="-1"/>)" +
                            text_field("Item") + text_field("Qty") + "</subform></subform>";
    // Three records against an occur minimum of four: rows 0 to 2 are bound to records a, b and c,
    // and row 3 exists without data.
    std::string records;
    for (const auto* r : {"a", "b", "c"}) records += fmt::format("<Row><Item>{}</Item><Qty>1</Qty></Row>", r);
    auto s = fill_open(fill_xdp(row, "<xfa:data><s><Table>" + records + "</Table></s></xfa:data>"));
    ASSERT_TRUE(s.field_index("s.Table.Row[3].Item"));
    // A bound row comes first as a contrast: its Qty is already in the third record, so 30
    // replaces the 1 there and adds no group.
    ASSERT_TRUE(s.set_value("s.Table.Row[2].Qty", WriteText{"30"}));
    auto r = s.set_value("s.Table.Row[3].Item", WriteText{"new"});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->persisted_to_datasets);
    const auto& dom = s.data_dom();
    const auto table = dom.children_by_name(dom.children_by_name(*dom.root, "s")[0], "Table");
    ASSERT_EQ(table.size(), 1u);
    const auto rows = dom.children_by_name(table[0], "Row");
    // One Row was added after the three records. The checks that follow make sure the earlier
    // records kept their place and their values.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(*dom.value(dom.children_by_name(rows[2], "Qty")[0]), "30");
    EXPECT_EQ(*dom.value(dom.children_by_name(rows[3], "Item")[0]), "new");
    EXPECT_EQ(*dom.value(dom.children_by_name(rows[0], "Item")[0]), "a");
    // Nothing may be left directly under the data root, where the value would belong to no row.
    EXPECT_TRUE(dom.children_by_name(*dom.root, "Item").empty());
}

TEST(XfaFillPersist, FieldsCarryTheAlignmentOfTheirParagraph) {
    // What the editor types in aligned as the form draws the value.
    auto s = fill_open(fill_xdp(text_field("plain") + text_field("right", "", R"(<para hAlign="right"/>)", 40) +
                                text_field("centre", "", R"(<para hAlign="center"/>)", 70)));
    // The alignment is compared as a number so that a missing field can be told apart as -1. A
    // field without a para element gives 0, center gives 1 and right gives 2.
    const auto align = [&](std::string_view name) {
        const auto i = s.field_index(name);
        return i ? static_cast<int>(s.fields()[*i].h_align) : -1;
    };
    EXPECT_EQ(align("s.plain"), 0);
    EXPECT_EQ(align("s.right"), 2);
    EXPECT_EQ(align("s.centre"), 1);
}

TEST(XfaFillPersist, SameNamedSiblingFieldsEditTheirOwnValues) {
    // Two fields named a show the two values named a; an edit of the second
    // lands in the second value, the first stays as it was.
    const std::string data = "<xfa:data><s><a>one</a><a>two</a></s></xfa:data>";
    // The second field is reached as s.a[1], while the name without an index stands for index 0.
    // Both the field names and the data elements count in the same order.
    auto s = fill_open(fill_xdp(text_field("a") + text_field("a", "", "", 40), data));
    EXPECT_EQ(field_value(s, "s.a"), "one");
    EXPECT_EQ(field_value(s, "s.a[1]"), "two");
    ASSERT_TRUE(s.set_value("s.a[1]", WriteText{"TWO"}));
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    // The existing text was edited and not regenerated, so the first value is still there exactly
    // as it was, next to the new one.
    EXPECT_TRUE(texts->outcome.datasets_patched);
    EXPECT_NE(texts->datasets.find("<a>one</a><a>TWO</a>"), std::string::npos) << texts->datasets;
}

TEST(XfaFillPersist, UnnamedFieldsRecordNoFormEdit) {
    // Both unnamed fields share their subform's path: an edit there would
    // drop the named field's edit and write a value into the subform.
    const std::string body = R"(<subform name="t" x="0pt" y="0pt" w="300pt" h="90pt">)" + text_field("n") +
                             text_field("", "", "", 30) + "</subform>";
    auto s = fill_open(fill_xdp(body, "<xfa:data><s><t><n>old</n></t></s></xfa:data>",
                                R"(<subform name="s"><subform name="t"><field name="n"/></subform></subform>)"));
    // The unnamed field is listed as well, though it has no name step of its own: it answers to
    // the path of its subform, s.t.
    ASSERT_EQ(s.fields().size(), 2u);
    ASSERT_TRUE(s.set_value("s.t.n", WriteText{"new"}));
    ASSERT_EQ(s.form_edits().size(), 1u);
    // The write is accepted and changes the session, but the result says it did not reach the
    // data, and the number of form edits stays at one. A caller has to look at
    // persisted_to_datasets, since success alone does not mean the value will be saved.
    auto unnamed = s.set_value("s.t", WriteText{"lost?"});
    ASSERT_TRUE(unnamed) << unnamed.error().display();
    EXPECT_FALSE(unnamed->persisted_to_datasets);
    ASSERT_EQ(s.form_edits().size(), 1u);
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    ASSERT_TRUE(texts->form);
    EXPECT_NE(texts->form->find(R"(<field name="n"><value><text>new</text></value></field>)"), std::string::npos)
        << *texts->form;
    EXPECT_EQ(texts->form->find("lost?"), std::string::npos);
    // The one edit that was applied is the named field's.
    EXPECT_EQ(texts->outcome.form_edits_applied, 1u);
}

TEST(XfaFillPersist, BoundValueIsPatchedInPlace) {
    const std::string data = "<xfa:data>\n  <s><a>one</a><!-- kept --><b>two</b></s>\n</xfa:data>";
    auto s = fill_open(fill_xdp(text_field("a") + text_field("b", "", "", 40), data));
    // The value is made of characters that XML reserves, so it must come out as &lt;&amp;&gt;. The
    // comment between the two elements shows that the patch replaces the text of b and leaves its
    // surroundings alone.
    ASSERT_TRUE(s.set_value("s.b", WriteText{"<&>"}));
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    EXPECT_TRUE(texts->outcome.datasets_patched);
    EXPECT_NE(texts->datasets.find("<a>one</a><!-- kept --><b>&lt;&amp;&gt;</b>"), std::string::npos)
        << texts->datasets;
}

TEST(XfaFillPersist, UnparseableDatasetsAreRegeneratedWithEveryValue) {
    auto s = fill_open(
        fill_xdp(text_field("a") + text_field("b", "", "", 40), "<xfa:data><s><a>one</a><b>two</s></xfa:data>"));
    // The b element is closed by the wrong tag, so the data cannot be parsed and the session opens
    // without a data root instead of failing.
    ASSERT_FALSE(s.data_dom().root);
    ASSERT_TRUE(s.set_value("s.a", WriteText{"A"}));
    ASSERT_TRUE(s.set_value("s.b", WriteText{"B"}));
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    // Text that cannot be parsed cannot be patched, so the packet is built anew from the session's
    // values.
    EXPECT_FALSE(texts->outcome.datasets_patched);
    // Parsing the result again shows that the mismatched tag did not carry over into the new
    // packet.
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(texts->datasets);
    ASSERT_TRUE(dom) << texts->datasets;
    EXPECT_NE(texts->datasets.find("<a>A</a>"), std::string::npos) << texts->datasets;
    EXPECT_NE(texts->datasets.find("<b>B</b>"), std::string::npos) << texts->datasets;
}

TEST(XfaFillPersist, BareAmpersandInTheDataIsReadAndThePacketPatchedWellFormed) {
    // Producers that write "H & C" into the data: the fields still show the
    // data, and the packet written back is the same text made well-formed,
    // the comment and the other values kept.
    const std::string data = "<xfa:data><s><a>H & C</a><!-- & --><b>two</b></s></xfa:data>";
    auto s = fill_open(fill_xdp(text_field("a") + text_field("b", "", "", 40), data));
    // Unlike a mismatched tag, a bare ampersand does not cost the data: the tree is built and the
    // field shows "H & C".
    ASSERT_TRUE(s.data_dom().root);
    EXPECT_EQ(field_value(s, "s.a"), "H & C");
    ASSERT_TRUE(s.set_value("s.b", WriteText{"B"}));
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    EXPECT_TRUE(texts->outcome.datasets_patched);
    // The ampersand in the text of a is escaped although that field was not edited, because the
    // packet would not parse otherwise. The one in the comment is legal XML there and stays as it
    // is.
    EXPECT_NE(texts->datasets.find("<a>H &amp; C</a><!-- & --><b>B</b>"), std::string::npos) << texts->datasets;
    EXPECT_TRUE(xfa_dom_resolver::data_dom::DataDom::from_xml(texts->datasets));
}

TEST(XfaFillDataPath, StepsCountSameNamedElementsOnly) {
    // The name r appears in four places under s: as an attribute, as two child elements with a q
    // between them, and once more inside g. Looking up r on s finds the first three, since the
    // lookup does not go deeper than the direct children.
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(
        std::string_view(R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data>)"
                         R"(<s r="attr"><r>0</r><q/><r>1</r><g><r>x</r></g></s></xfa:data></xfa:datasets>)"));
    ASSERT_TRUE(dom);
    const auto s = dom->children_by_name(*dom->root, "s")[0];
    const auto rs = dom->children_by_name(s, "r");
    ASSERT_EQ(rs.size(), 3u);  // the attribute value first
    // An attribute is no element, so it has no path that an edit of elements could follow.
    EXPECT_EQ(data_path_of(*dom, rs[0]), std::nullopt);
    // The last child element r gets index 1: the attribute and the q before it do not count, just
    // the one earlier r element.
    EXPECT_EQ(data_path_of(*dom, rs[2]), (DataPath{{"data", 0}, {"s", 0}, {"r", 1}}));
    // The root is itself the first step, so a path always begins with data.
    EXPECT_EQ(data_path_of(*dom, *dom->root), (DataPath{{"data", 0}}));
    // A node id past the end and an empty tree both give no path instead of reading out of range.
    EXPECT_EQ(data_path_of(*dom, 9999), std::nullopt);
    EXPECT_EQ(data_path_of(xfa_dom_resolver::data_dom::DataDom{}, 0), std::nullopt);
}

// The stored total of 99 disagrees with 3 times 4 on purpose, so a test can tell a stored total
// from a recomputed one: 99 means FormCalc did not run, 12 means it ran on the data as opened.
std::string formcalc_xdp() {
    return fill_xdp(text_field("Qty") + text_field("Price", "", "", 40) +
                        text_field("Total", "", "<calculate><script>Qty * Price</script></calculate>", 70),
                    "<xfa:data><s><Qty>3</Qty><Price>4</Price><Total>99</Total></s></xfa:data>");
}

TEST(XfaFillCommit, WithoutRuntimeRelayoutsWithCountsZero) {
    auto s = fill_open(formcalc_xdp());
    // Taken before the commit, since the commit lays the form out again and reports the page count
    // from before and after.
    const auto pages = s.page_count();
    auto c = s.commit_value("s.Qty", WriteText{"5"});
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(c->value, "5");
    EXPECT_TRUE(c->persisted_to_datasets);
    EXPECT_TRUE(c->presence_changes.empty());
    EXPECT_EQ(c->scripts_executed, 0u);
    EXPECT_EQ(c->page_count_before, pages);
    EXPECT_EQ(c->page_count_after, pages);
    EXPECT_FALSE(c->interactive);
    // Scripts are off and no runtime factory is installed in this test, so the session cannot
    // become interactive. The commit above stored its value all the same.
    EXPECT_FALSE(s.ensure_interactive());
    // Scripts not allowed: the stored total stays.
    EXPECT_EQ(field_value(s, "s.Total"), "99");
}

TEST(XfaFillCommit, FormCalcTotalIsRecomputedAndSavedWhenScriptsAreAllowed) {
    auto s = fill_open(formcalc_xdp(), true);
    // The total is already recomputed when the session opens, 3 times 4, before any commit. No
    // interactive runtime is installed here, so FormCalc does not need one.
    EXPECT_EQ(field_value(s, "s.Total"), "12");
    auto c = s.commit_value("s.Qty", WriteText{"5"});
    ASSERT_TRUE(c) << c.error().display();
    // 5 times 4. The recomputed total has to reach the datasets packet together with the quantity,
    // or another reader would see a sum that does not match its factors.
    EXPECT_EQ(field_value(s, "s.Total"), "20");
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    EXPECT_NE(texts->datasets.find("<Total>20</Total>"), std::string::npos) << texts->datasets;
    EXPECT_NE(texts->datasets.find("<Qty>5</Qty>"), std::string::npos) << texts->datasets;
}

// A runtime whose episodes the test scripts: it counts them and hides a
// node on commits.
class FillFakeRuntime final : public InteractiveRuntime {
public:
    // The counter belongs to the test, because the runtime itself is handed over to the session
    // and is out of the test's reach. The counter has to outlive the session, so the tests declare
    // it first.
    explicit FillFakeRuntime(bool usable, int* episodes) : usable_(usable), episodes_(episodes) {}
    bool engine_usable() const override { return usable_; }
    std::expected<EpisodeResult, pdf_xfa::error::XfaError> run_episode(xfa_layout_engine::form::FormTree& tree,
                                                                       xfa_layout_engine::form::FormNodeId,
                                                                       const std::optional<EpisodeChange>& changed,
                                                                       std::span<const std::string_view> activities,
                                                                       const EpisodeContext& context) override {
        ++*episodes_;
        // The session's data and page count reach the runtime.
        EXPECT_NE(context.data, nullptr);
        // The forms used with this runtime fit on one page.
        EXPECT_EQ(context.page_count, std::optional<std::uint32_t>(1));
        EpisodeResult result;
        // An episode without a changed field is the one run when the session becomes interactive,
        // and it comes with two activities to run. A commit brings the changed field and an empty
        // activity list instead.
        if (!changed) {
            EXPECT_EQ(activities.size(), 2u);
            return result;
        }
        EXPECT_TRUE(activities.empty());
        // The committed field's change script writes another field.
        for (std::size_t i = 0; i < tree.nodes.size(); ++i)
            if (tree.nodes[i].name == "Price")
                if (auto* f = std::get_if<xfa_layout_engine::form::node_type::Field>(&tree.nodes[i].node_type))
                    f->value = "7";
        // These numbers stand for script runs that did not happen. The test looks for them again
        // as scripts_executed in the commit result and as one skipped JavaScript in the session's
        // script report.
        result.outcome.executed = 2;
        result.report.skip("Qty:change#0", xfa_layout_engine::form::ScriptLanguage::JavaScript);
        return result;
    }

private:
    bool usable_;
    int* episodes_;
};

// The factory is installed by a free function and not on a session, so it would stay in place for
// the tests that follow. The destructor removes it by installing an empty one, also when an ASSERT
// leaves the test early. That matters because the factories capture a counter on the test's stack.
struct FillFactoryScope {
    explicit FillFactoryScope(InteractiveRuntimeFactory f) { install_interactive_runtime_factory(std::move(f)); }
    ~FillFactoryScope() { install_interactive_runtime_factory({}); }
};

TEST(XfaFillInteractive, EngineThatDidNotBootKeepsTheSessionNonInteractive) {
    int episodes = 0;
    FillFactoryScope scope([&] { return std::make_unique<FillFakeRuntime>(false, &episodes); });
    auto s = fill_open(formcalc_xdp());
    EXPECT_FALSE(s.ensure_interactive());
    EXPECT_FALSE(s.interactive());
    // A runtime without a usable engine does not make the commit fail. The value is stored and the
    // result merely says that the commit was not interactive.
    auto c = s.commit_value("s.Qty", WriteText{"5"});
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->interactive);
    // The engine is asked whether it is usable before it gets any work, so no episode was counted.
    EXPECT_EQ(episodes, 0);
}

TEST(XfaFillInteractive, EpisodesRunAndScriptWritesAreSaved) {
    int episodes = 0;
    FillFactoryScope scope([&] { return std::make_unique<FillFakeRuntime>(true, &episodes); });
    auto s = fill_open(formcalc_xdp(), true);
    // The first call starts the runtime and runs the opening episode. The second finds the session
    // interactive already and must not run it again, so the count stays at one.
    EXPECT_TRUE(s.ensure_interactive());
    EXPECT_EQ(episodes, 1);
    EXPECT_TRUE(s.ensure_interactive());
    EXPECT_EQ(episodes, 1);
    auto c = s.commit_value("s.Qty", WriteText{"5"});
    ASSERT_TRUE(c) << c.error().display();
    // A commit runs one further episode, for the changed field.
    EXPECT_EQ(episodes, 2);
    EXPECT_TRUE(c->interactive);
    EXPECT_EQ(c->scripts_executed, 2u);
    EXPECT_EQ(s.script_report().skipped_javascript, 1u);
    // The script's Price and FormCalc's Total from it reach the data.
    EXPECT_EQ(field_value(s, "s.Total"), "35");
    auto texts = s.packet_texts();
    ASSERT_TRUE(texts);
    EXPECT_NE(texts->datasets.find("<Price>7</Price>"), std::string::npos) << texts->datasets;
    EXPECT_NE(texts->datasets.find("<Total>35</Total>"), std::string::npos) << texts->datasets;
}

// Hides the second instance of "Row" and shows "note" on every commit, as
// a change script might.
class FillPresenceRuntime final : public InteractiveRuntime {
public:
    bool engine_usable() const override { return true; }
    std::expected<EpisodeResult, pdf_xfa::error::XfaError> run_episode(xfa_layout_engine::form::FormTree& tree,
                                                                       xfa_layout_engine::form::FormNodeId,
                                                                       const std::optional<EpisodeChange>& changed,
                                                                       std::span<const std::string_view>,
                                                                       const EpisodeContext&) override {
        using xfa_layout_engine::form::Presence;
        EpisodeResult result;
        // The opening episode changes nothing, so the presences the test reads before its commit
        // are those of the template and the form packet.
        if (!changed) return result;
        int rows = 0;
        for (const auto& node : tree.nodes)
            for (const auto child : node.children) {
                // The counter goes up for nodes named Row alone, since the name is tested first,
                // and its old value is compared, so 1 picks the second row. Presence is kept in
                // metas, which is indexed by the same node id as nodes.
                if (tree.nodes[child].name == "Row" && rows++ == 1) tree.metas[child].presence = Presence::Hidden;
                if (tree.nodes[child].name == "note") tree.metas[child].presence = Presence::Visible;
            }
        return result;
    }
};

// The presence of the named children of `parent`'s children named `name`, in order.
std::vector<xfa_layout_engine::form::Presence> fill_presences(const XfaSession& s, std::string_view name) {
    std::vector<xfa_layout_engine::form::Presence> out;
    // Walks the tree the same way as the runtime above counts its rows, so position 1 in the
    // result is the row that the runtime hides.
    for (const auto& node : s.form_tree().nodes)
        for (const auto child : node.children)
            if (s.form_tree().nodes[child].name == name) out.push_back(s.form_tree().metas[child].presence);
    return out;
}

// What the scripts hid or showed goes into the form packet, and a session
// opened on the saved bytes has it: the second of two rows hidden (not the
// first), the section the packet had hidden shown again. The rest of the
// packet is kept as it was; a write without presence changes leaves the
// packet alone.
TEST(XfaFillWrite, PresenceChangedByScriptsReachesTheNextSession) {
    using xfa_layout_engine::form::Presence;
    const std::string body = R"(<subform name="Table" y="100pt" layout="tb"><subform name="Row" layout="lr-tb">)"
                             R"(<occur min="2" max="-1"/>)" +
                             text_field("Item") + "</subform></subform>" +
                             R"(<subform name="note" y="300pt" w="200pt" h="40pt" layout="position">)" +
                             text_field("n") + "</subform>" + text_field("a");
    // The packet knows note, as hidden, but has no Table at all. Saving the hidden second row
    // therefore has to add elements, while showing note changes an attribute that is there.
    const std::string form = R"(<subform name="s"><!-- kept --><field name="a"><value><text>x</text></value></field>)"
                             R"(<subform name="note" presence="hidden"/></subform>)";
    const std::string xdp_text = fill_xdp(body, "<xfa:data><s><a>x</a></s></xfa:data>", form);
    {
        // The plain session stores a value with scripts off. It must record no presence edit, even
        // though note is hidden by the packet it was opened from.
        auto plain = fill_open(xdp_text);
        ASSERT_TRUE(plain.set_value("s.a", WriteText{"y"}));
        EXPECT_TRUE(plain.presence_edits().empty());
        const auto texts = plain.packet_texts();
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->outcome.presence_edits_applied, 0u);
    }
    FillFactoryScope scope([] { return std::make_unique<FillPresenceRuntime>(); });
    auto s = fill_open(xdp_text, true);
    // The state before the commit: both rows show, and note is hidden as the packet says.
    EXPECT_EQ(fill_presences(s, "Row"), (std::vector{Presence::Visible, Presence::Visible}));
    EXPECT_EQ(fill_presences(s, "note"), (std::vector{Presence::Hidden}));
    ASSERT_TRUE(s.commit_value("s.a", WriteText{"z"}));
    EXPECT_EQ(fill_presences(s, "Row"), (std::vector{Presence::Visible, Presence::Hidden}));

    // The session does not write into the file it was opened from but into a document given to it,
    // loaded here from the same bytes.
    auto doc = folivane_objkit::document::Document::load_mem(fill_pdf(xdp_text));
    ASSERT_TRUE(doc);
    auto written = s.write_into_document(*doc);
    ASSERT_TRUE(written) << written.error().display();
    // One edit hides the second row, the other shows note. The first row did not change and is not
    // counted.
    EXPECT_EQ(written->presence_edits_applied, 2u);
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    ASSERT_TRUE(doc->save_internal(sink));
    // Removed before reopening, so that the presences seen below can come from the saved packet
    // and not from a script. The scope removes it once more at the end, which changes nothing.
    install_interactive_runtime_factory({});
    auto reopened = XfaSession::open(bytes);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(fill_presences(*reopened, "Row"), (std::vector{Presence::Visible, Presence::Hidden}));
    EXPECT_EQ(fill_presences(*reopened, "note"), (std::vector{Presence::Visible}));
    // Counts where a field is drawn. A field in a hidden row stays in the field list but has no
    // widget, so the lookup by name still works for Row[1].
    const auto widgets = [&](std::string_view name) {
        return reopened->fields()[*reopened->field_index(name)].widgets.size();
    };
    EXPECT_EQ(widgets("s.Table.Row.Item"), 1u);
    EXPECT_EQ(widgets("s.Table.Row[1].Item"), 0u);
    EXPECT_EQ(widgets("s.note.n"), 1u);
    EXPECT_EQ(field_value(*reopened, "s.a"), "z");
    const auto* packet = reopened->packets().form_packet();
    ASSERT_TRUE(packet);
    // The full text is compared to show what was left alone as well: the comment and the order of
    // the old elements. The new Table holds a first Row without any presence, which is needed as a
    // placeholder so that the hidden one is read as the second.
    EXPECT_EQ(packet->content,
              R"(<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/"><subform name="s"><!-- kept --><field name="a">)"
              R"(<value><text>z</text></value></field><subform name="note" presence="visible"/>)"
              R"(<subform name="Table"><subform name="Row"/><subform name="Row" presence="hidden"/></subform>)"
              R"(</subform></form>)");
}

// The expression is put between double quotes on the command line, so it has to use single quotes
// for its own strings.
std::string fill_xmllint_text(const std::filesystem::path& file, std::string_view xpath) {
    auto r = run_tool(fmt::format("xmllint --xpath \"{}\" {}", xpath, file.string()), Stderr::Discard);
    // xmllint ends its result with a line break, which is removed so that the text can be compared
    // with a bare value.
    auto out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(XfaFillWrite, TwiceGivesTheSameTextsAndPeersReadTheSavedValues) {
    const std::string xdp_text =
        fill_xdp(text_field("a") + text_field("b", "", "", 40), "<xfa:data><s><a>one</a></s></xfa:data>",
                 R"(<subform name="s"><field name="a"/><field name="b"/></subform>)");
    auto s = fill_open(xdp_text);
    ASSERT_TRUE(s.set_value("s.a", WriteText{"ONE"}));
    ASSERT_TRUE(s.set_value("s.b", WriteText{"TWO"}));
    // Building the packet texts must not use up or alter the recorded edits, so a second call
    // gives the same texts.
    auto t1 = s.packet_texts();
    auto t2 = s.packet_texts();
    ASSERT_TRUE(t1 && t2);
    EXPECT_EQ(t1->datasets, t2->datasets);
    EXPECT_EQ(t1->form, t2->form);
    // b is new: the insert under s is patched in as well.
    EXPECT_TRUE(t1->outcome.datasets_patched);
    EXPECT_EQ(t1->outcome.form_edits_applied, 2u);

    auto doc = folivane_objkit::document::Document::load_mem(fill_pdf(xdp_text));
    ASSERT_TRUE(doc);
    auto w1 = s.write_into_document(*doc);
    ASSERT_TRUE(w1) << w1.error().display();
    // Writing again into a document that already holds the new packets must find and replace them
    // just as the first time, with the same counts reported.
    auto w2 = s.write_into_document(*doc);
    ASSERT_TRUE(w2);
    EXPECT_EQ(*w1, *w2);

    // The skip comes after the checks that need no outside tool, so those still run on a machine
    // without qpdf or xmllint.
    if (!folivane_test::have_tool("qpdf") || !folivane_test::have_tool("xmllint")) GTEST_SKIP() << "qpdf or xmllint";
    TempDir dir("xfa-fill-write");
    const auto out = dir.file("out.pdf");
    ASSERT_TRUE(doc->save(out));
    EXPECT_EQ(run_tool(fmt::format("qpdf --check {}", out.string()), Stderr::Discard).status, 0);
    // Reads the saved file back as a new session, so the values below come from the bytes on disk
    // and not from the session that wrote them.
    auto reopened = XfaSession::open([&] {
        const auto bytes = folivane_test::read_file(out);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(field_value(*reopened, "s.a"), "ONE");
    EXPECT_EQ(field_value(*reopened, "s.b"), "TWO");
    const auto* packet = reopened->packets().datasets_packet();
    ASSERT_TRUE(packet);
    // The packet is checked as a file of its own, so it has to be well-formed and declare its
    // namespaces without help from the XDP around it.
    const auto datasets = dir.file("datasets.xml");
    folivane_test::write_file(datasets, packet->content);
    EXPECT_EQ(run_tool(fmt::format("xmllint --noout {}", datasets.string()), Stderr::Discard).status, 0);
    // Matching on the local name finds the element whatever namespace it was written in. This is
    // the value that was inserted, so another parser sees it too and not just the code that wrote
    // it.
    EXPECT_EQ(fill_xmllint_text(datasets, "string(//*[local-name()='b'])"), "TWO");
}

}  // namespace session_fill_test
