// The XFA session's open and its field list, on PDFs made from small XDP
// texts: naming scopes, radio groups, access, presence, the data binding,
// the consent rule for FormCalc, and the refusals of bad input; the stored
// values are checked against qpdf and xmllint where they read the file.
#include "pdf_xfa/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_pdf.hpp"

namespace session_test {

using namespace pdf_xfa::session;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;

// The one content area starts at the page's corner and fills the whole 612 by 792 page, so
// positions given in a body are already page positions; a group placed at y 100pt is expected at
// exactly 100.
constexpr std::string_view PAGE_SET =
    R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
    R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)";

// A whole XDP: the template's body inside a positioned subform "s", then the
// datasets text and the form packet as given (each left out when empty).
std::string xdp(std::string_view body, std::string_view data = "", std::string_view form = "",
                std::string_view layout = "position") {
    // The parts below are joined as plain text with nothing escaped or checked, which lets tests
    // hand in malformed markup on purpose.
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)";
    // The page set comes first inside "s", then the body. As "s" is the root subform, every field
    // key in these tests begins with "s" or "s[0]".
    out += fmt::format(R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">)"
                       R"(<subform name="s" layout="{}">{}{}</subform></template>)",
                       layout, PAGE_SET, body);
    // The xfa prefix is declared on the datasets element, so callers write the <xfa:data> wrapper
    // themselves without declaring it.
    if (!data.empty())
        out +=
            fmt::format(R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">{}</xfa:datasets>)", data);
    // The caller's text must repeat the subform "s" at its top, since the form packet's nodes are
    // matched to the template's by that nesting.
    if (!form.empty()) out += fmt::format(R"(<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/">{}</form>)", form);
    out += "</xdp:xdp>";
    return out;
}

// Copies the builder's bytes into the byte vector that XfaSession::open takes.
std::vector<std::uint8_t> pdf_of(std::string_view xdp_text) {
    const auto pdf = folivane_test::xfa_pdf(xdp_text).bytes;
    return {pdf.begin(), pdf.end()};
}

XfaSession open_ok(std::string_view xdp_text, const OpenOptions& options = {}) {
    auto s = XfaSession::open(pdf_of(xdp_text), options);
    if (!s) ADD_FAILURE() << s.error().display();
    return std::move(*s);
}

// Each field gets the same 100 by 20 box at (10, 10), so several in one positioned body overlap;
// tests that need distinct places write their own markup. The extra text goes into the start tag
// as attributes, the inner text after the ui element as children. An empty name writes name="",
// which counts as unnamed.
std::string field(std::string_view name, std::string_view extra = "", std::string_view inner = "") {
    return fmt::format(R"(<field name="{}" x="10pt" y="10pt" w="100pt" h="20pt" {}><ui><textEdit/></ui>{}</field>)",
                       name, extra, inner);
}

TEST(XfaSessionNames, SiblingsIndexedAndUnnamedSubformOpensItsOwnScope) {
    // Two a fields in s, then a third inside an unnamed subform: the third
    // counts from 0 again, so it shares the first one's keys.
    auto s = open_ok(xdp(field("a") + field("a") + "<subform>" + field("a") + "</subform>"));
    ASSERT_EQ(s.fields().size(), 3u);
    // The display name drops an index of 0 and shows higher ones, while the SOM path writes every
    // index. The unnamed subform adds no segment to either, so nothing tells the third field's
    // keys from the first's.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"s.a", "s[0].a[0]"}, {"s.a[1]", "s[0].a[1]"}, {"s.a", "s[0].a[0]"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.fields()[i].name, want[i].first) << i;
        EXPECT_EQ(s.fields()[i].som_path, want[i].second) << i;
    }
    // The first of two fields with one key wins it.
    EXPECT_EQ(s.field_index("s.a"), 0u);
    // The lookup takes either form of key, the display name or the SOM path, and gives nullopt for
    // a name that no field has.
    EXPECT_EQ(s.field_index("s[0].a[0]"), 0u);
    EXPECT_EQ(s.field_index("s[0].a[1]"), 1u);
    EXPECT_EQ(s.field_index("s.b"), std::nullopt);
}

TEST(XfaSessionNames, ManyNamesInOneScopeAndDeepPathsKeepTheirIndexes) {
    // Ten names in one scope, then more of the first and the last: counts
    // carry on for names met long before. Eleven fields of one name give a
    // two-digit index; a field under seventeen named subforms a long path.
    std::string body;
    // The field list follows document order, so these take positions 0 to 9.
    for (int i = 0; i < 10; ++i) body += field(fmt::format("f{}", i));
    // Positions 10, 11 and 12: f0 reaches index 1 and f9 reaches indexes 1 and 2, although other
    // names came in between.
    body += field("f0") + field("f9") + field("f9");
    // Positions 13 to 23, so the last of them, a[10], stands at 23.
    for (int i = 0; i < 11; ++i) body += field("a");
    // Both expected keys grow one segment per subform in step with the markup: "s.n0.n1" beside
    // "s[0].n0[0].n1[0]", and so on down to n16.
    std::string deep_name = "s", deep_som = "s[0]";
    for (int i = 0; i < 17; ++i) {
        body += fmt::format(R"(<subform name="n{}">)", i);
        deep_name += fmt::format(".n{}", i);
        deep_som += fmt::format(".n{}[0]", i);
    }
    // The deep field is the last, at position 24, which makes 10 + 3 + 11 + 1 = 25 in all. The 170
    // spaces after it are only white space between tags and must add no field.
    body += field("x") + std::string(17 * 10, ' ');
    for (int i = 0; i < 17; ++i) body += "</subform>";
    auto s = open_ok(xdp(body));
    ASSERT_EQ(s.fields().size(), 25u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"s.f0", "s[0].f0[0]"},    {"s.f9", "s[0].f9[0]"},
        {"s.f0[1]", "s[0].f0[1]"}, {"s.f9[1]", "s[0].f9[1]"},
        {"s.f9[2]", "s[0].f9[2]"}, {"s.a", "s[0].a[0]"},
        {"s.a[10]", "s[0].a[10]"}, {deep_name + ".x", deep_som + ".x[0]"}};
    // Positions in the field list of the names in want, pair by pair.
    const std::vector<std::size_t> at = {0, 9, 10, 11, 12, 13, 23, 24};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.fields()[at[i]].name, want[i].first) << at[i];
        EXPECT_EQ(s.fields()[at[i]].som_path, want[i].second) << at[i];
        // Fields and entries run in parallel, one index for both, and a field's two keys must
        // equal what the segment functions build from its entry's path.
        EXPECT_EQ(s.fields()[at[i]].name, segments_to_display_name(s.entries()[at[i]].path)) << at[i];
        EXPECT_EQ(s.fields()[at[i]].som_path, segments_to_som_path(s.entries()[at[i]].path)) << at[i];
    }
}

// An unnamed field adds no segment of its own, so both fields here carry the keys of subform "t".
// The list still holds both, and a lookup by that shared key finds the first.
TEST(XfaSessionNames, UnnamedFieldTakesItsAncestorsKeys) {
    auto s = open_ok(xdp(R"(<subform name="t">)" + field("") + field("") + "</subform>"));
    ASSERT_EQ(s.fields().size(), 2u);
    EXPECT_EQ(s.fields()[0].name, "s.t");
    EXPECT_EQ(s.fields()[1].som_path, "s[0].t[0]");
    EXPECT_EQ(s.field_index("s.t"), 0u);
}

// One round check button whose single text item is its on value. The y is counted from the
// container, so a member at 20 in a group at 100 lies at 120 on the page.
std::string radio_member(std::string_view name, std::string_view on, double y) {
    return fmt::format(R"(<field name="{}" x="10pt" y="{}pt" w="80pt" h="14pt"><ui><checkButton shape="round"/></ui>)"
                       R"(<items><text>{}</text></items></field>)",
                       name, y, on);
}

TEST(XfaSessionRadio, ExclusionGroupOfThreeIsOneRadioGroup) {
    const auto group =
        fmt::format(R"(<exclGroup name="pay" x="0pt" y="100pt" w="200pt" h="60pt">{}{}{}</exclGroup>)",
                    radio_member("m1", "1", 0), radio_member("m2", "2", 20), radio_member("m3", "3", 40));
    // The data stores the choice under the group's name, as the chosen member's on value; the
    // names m1 to m3 appear nowhere in it.
    auto s = open_ok(xdp(group, "<xfa:data><s><pay>2</pay></s></xfa:data>"));
    // The three members fold into one listed field, so m1 to m3 get no entries of their own.
    ASSERT_EQ(s.fields().size(), 1u);
    const auto& f = s.fields()[0];
    EXPECT_EQ(f.name, "s.pay");
    EXPECT_EQ(f.field_type, XfaFieldType::RadioGroup);
    EXPECT_EQ(f.value, "2");
    ASSERT_EQ(f.options.size(), 3u);
    // The members have no caption, so the item's text serves as both the display and the save
    // text.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.options[i].display, std::to_string(i + 1));
        EXPECT_EQ(f.options[i].save, std::to_string(i + 1));
    }
    // One widget per member, top to bottom, each with its on value.
    ASSERT_EQ(f.widgets.size(), 3u);
    EXPECT_EQ(f.widgets[0].on_value, "1");
    EXPECT_EQ(f.widgets[2].on_value, "3");
    EXPECT_LT(f.widgets[0].rect.y, f.widgets[1].rect.y);
    ASSERT_TRUE(f.rect);
    // The group's box starts at 100, and so does its first member, which sits at 0 inside it.
    EXPECT_DOUBLE_EQ(f.rect->y, 100);
    EXPECT_EQ(s.entries()[0].options.size(), 3u);
}

TEST(XfaSessionRadio, IntegerItemsCarryTheGroupsValue) {
    // Members whose one item is an `<integer>`, as designers write them: the
    // data's choice sets exactly the matching member, the others stay empty.
    std::string members;
    // Numbered placeholders let one argument appear twice: i = 2 gives a field m2 at y 40pt whose
    // item is the integer 2.
    for (int i = 1; i <= 3; ++i)
        members += fmt::format(R"(<field name="m{0}" x="10pt" y="{1}pt" w="80pt" h="14pt"><ui><checkButton )"
                               R"(shape="round"/></ui><items><integer>{0}</integer></items></field>)",
                               i, i * 20);
    auto s = open_ok(xdp(R"(<exclGroup name="pay" x="0pt" y="100pt" w="200pt" h="60pt">)" + members + "</exclGroup>",
                         "<xfa:data><s><pay>3</pay></s></xfa:data>"));
    ASSERT_EQ(s.fields().size(), 1u);
    EXPECT_EQ(s.fields()[0].value, "3");
    ASSERT_EQ(s.fields()[0].options.size(), 3u);
    EXPECT_EQ(s.fields()[0].options[2].save, "3");
}

TEST(XfaSessionRadio, GeneratedExclusionGroupsShowTheirDataValue) {
    // The generator's groups use integer items and store the chosen one in
    // the data under the group's name; each group's value is that text.
    int groups = 0;
    // Fixed seeds make each run check the same forty forms, and the seed in every message tells
    // which form to generate again.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        options.mix = folivane_test::xfa::Mix::Merge;
        const auto form = folivane_test::xfa::generate(seed, options);
        const auto pdf = folivane_test::xfa::generated_pdf(form, folivane_test::XfaShape::Stream).bytes;
        auto s = XfaSession::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
        ASSERT_TRUE(s) << seed << ": " << s.error().display();
        for (const auto& f : s->fields()) {
            if (f.field_type != XfaFieldType::RadioGroup) continue;
            // Takes the part after the last dot, "g" from "s.g". Without a dot, rfind gives npos,
            // and npos + 1 wraps to 0, which keeps the whole name.
            const auto leaf = f.name.substr(f.name.rfind('.') + 1);
            const auto open_tag = fmt::format("<{}>", leaf);
            // Plain text search for the first such tag in the datasets, so it relies on the
            // group's name carrying no index and being the first element of that name there.
            const auto at = form.datasets_packet.find(open_tag);
            ASSERT_NE(at, std::string::npos) << seed << " " << f.name;
            const auto start = at + open_tag.size();
            // Reads up to the next "<": in "<g>2</g>" start stands on the 2 and the length is 1.
            // The text is taken raw, without decoding entities.
            const auto stored = form.datasets_packet.substr(start, form.datasets_packet.find('<', start) - start);
            EXPECT_EQ(f.value, stored) << "seed " << seed << " " << f.name;
            ++groups;
        }
    }
    // Without this floor the test would pass while checking nothing, should the generator stop
    // making groups or the session stop listing them as radio groups.
    EXPECT_GE(groups, 10);
}

TEST(XfaSessionRadio, ExclusionGroupWithoutFieldsListsNothing) {
    // The empty group stands before the field, so the field's place at index 0 shows that the
    // group left no entry behind.
    auto s = open_ok(xdp(R"(<exclGroup name="empty" x="0pt" y="0pt" w="10pt" h="10pt"></exclGroup>)" + field("a")));
    ASSERT_EQ(s.fields().size(), 1u);
    EXPECT_EQ(s.fields()[0].name, "s.a");
}

TEST(XfaSessionRadio, RoundCheckButtonAloneIsACheckbox) {
    // The same markup as a group's member, but outside any exclGroup: the round shape alone does
    // not make a radio group. The on value still comes from the item.
    auto s = open_ok(xdp(radio_member("agree", "1", 0)));
    ASSERT_EQ(s.fields().size(), 1u);
    EXPECT_EQ(s.fields()[0].field_type, XfaFieldType::Checkbox);
    EXPECT_EQ(s.fields()[0].on_value, "1");
}

TEST(XfaSessionAccess, TemplateAndFormPacketLevels) {
    // Four cases in list order: "p" is closed by its own access, "o" has none and is open, "inner"
    // inherits the subform's nonInteractive, and "own" overrides that with its own open.
    const auto body = field("p", R"(access="protected")") + field("o") +
                      R"(<subform name="ni" access="nonInteractive" x="0pt" y="200pt" w="200pt" h="60pt">)" +
                      field("inner") + field("own", R"(access="open")") + "</subform>";
    auto s = open_ok(xdp(body));
    ASSERT_EQ(s.fields().size(), 4u);
    const std::vector<bool> want = {true, false, true, false};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s.fields()[i].read_only, want[i]) << s.fields()[i].name;

    // The saved form packet opens the subform again: its fields inherit open.
    auto reopened = open_ok(xdp(body, "", R"(<subform name="s"><subform name="ni" access=" open "/></subform>)"));
    ASSERT_EQ(reopened.fields().size(), 4u);
    EXPECT_TRUE(reopened.fields()[0].read_only);
    EXPECT_FALSE(reopened.fields()[2].read_only);
    // The form packet can close a field as well.
    auto closed = open_ok(xdp(body, "", R"(<subform name="s"><field name="o" access="readOnly"/></subform>)"));
    EXPECT_TRUE(closed.fields()[1].read_only);
}

TEST(XfaSessionPresence, HiddenFieldIsListedWithoutWidgets) {
    // Hiding a field takes away its place on the page, not its place in the list: it keeps index
    // 1, but has no widget, page or box.
    auto s = open_ok(xdp(field("shown") + field("gone", R"(presence="hidden")")));
    ASSERT_EQ(s.fields().size(), 2u);
    EXPECT_FALSE(s.fields()[0].hidden);
    EXPECT_TRUE(s.fields()[0].page.has_value());
    const auto& gone = s.fields()[1];
    EXPECT_TRUE(gone.hidden);
    EXPECT_TRUE(gone.widgets.empty());
    EXPECT_EQ(gone.page, std::nullopt);
    EXPECT_EQ(gone.rect, std::nullopt);
}

// The value's part of each box, where a control over the field leaves the
// caption the page draws in view.
TEST(XfaSessionGeometry, ValueRectLeavesTheCaptionOut) {
    // The four numbers are what must be added to the widget's full box to get its value box: dx
    // and dy move the corner, dw and dh change the size.
    struct Case {
        const char* what;
        std::string inner;
        double dx, dy, dw, dh;
    };
    const auto caption = [](std::string_view placement, std::string_view reserve) {
        return fmt::format(R"(<caption placement="{}" reserve="{}"><value><text>Name</text></value></caption>)",
                           placement, reserve);
    };
    // A caption on the left or top moves the corner and shrinks the box, one on the right or
    // bottom only shrinks it. A reserve of 300 on a box 100 wide is cut to 100, leaving width 0
    // and never a negative one. Margins take 4 + 6 = 10 from the width and 2 + 3 = 5 from the
    // height.
    const Case cases[] = {
        {"no caption", "", 0, 0, 0, 0},
        {"left", caption("left", "30pt"), 30, 0, -30, 0},
        {"right", caption("right", "25pt"), 0, 0, -25, 0},
        {"top", caption("top", "12pt"), 0, 12, 0, -12},
        {"bottom", caption("bottom", "5pt"), 0, 0, 0, -5},
        {"wider than the box", caption("left", "300pt"), 100, 0, -100, 0},
        {"margins", R"(<margin leftInset="4pt" rightInset="6pt" topInset="2pt" bottomInset="3pt"/>)", 4, 2, -10, -5},
    };
    for (const auto& c : cases) {
        auto s = open_ok(xdp(field("f", "", c.inner)));
        ASSERT_EQ(s.fields().size(), 1u) << c.what;
        ASSERT_EQ(s.fields()[0].widgets.size(), 1u) << c.what;
        const auto& w = s.fields()[0].widgets[0];
        EXPECT_NEAR(w.value_rect.x, w.rect.x + c.dx, 1e-9) << c.what;
        EXPECT_NEAR(w.value_rect.y, w.rect.y + c.dy, 1e-9) << c.what;
        EXPECT_NEAR(w.value_rect.width, w.rect.width + c.dw, 1e-9) << c.what;
        EXPECT_NEAR(w.value_rect.height, w.rect.height + c.dh, 1e-9) << c.what;
    }
}

// The colour the page paints under each field's box, which a control over
// the field takes so that nothing of the page's drawing shows through.
TEST(XfaSessionGeometry, BackgroundIsTheFillThePagePaintsUnderTheField) {
    using xfa_layout_engine::form::Color;
    // A want of nullopt means that no fill lies under the field, which differs from any colour,
    // white included.
    struct Case {
        const char* what;
        std::string body;
        std::optional<Color> want;
    };
    const auto fill = [](std::string_view color) {
        return fmt::format(R"(<border><edge/><fill><color value="{}"/></fill></border>)", color);
    };
    // Puts the border inside the textEdit, so the fill belongs to the widget and not to the field
    // around it.
    const auto text_edit = [](std::string_view inner) {
        return fmt::format(R"(<field name="f" x="10pt" y="10pt" w="100pt" h="20pt"><ui><textEdit>{}</textEdit></ui>)"
                           R"(</field>)",
                           inner);
    };
    // The first argument becomes the subform's own border, the second its content, and the box is
    // large enough to lie under the whole field.
    const auto in_subform = [](std::string_view own, std::string_view inner) {
        return fmt::format(R"(<subform name="box" x="0pt" y="0pt" w="300pt" h="100pt">{}{}</subform>)", own, inner);
    };
    // The innermost visible fill wins: with 200,220,240 on the subform and 9,9,9 on the field, the
    // field's is reported. A border with only an edge, or with a hidden fill, counts as no fill.
    const Case cases[] = {
        {"none", field("f"), std::nullopt},
        {"the field's border", field("f", "", fill("255,255,204")), Color{255, 255, 204}},
        {"the widget's border", text_edit(fill("0,128,255")), Color{0, 128, 255}},
        {"a border without a fill", field("f", "", "<border><edge/></border>"), std::nullopt},
        {"a hidden fill", field("f", "", R"(<border><fill presence="hidden"><color value="1,2,3"/></fill></border>)"),
         std::nullopt},
        {"the container's", in_subform(fill("200,220,240"), field("f")), Color{200, 220, 240}},
        {"its own over the container's", in_subform(fill("200,220,240"), field("f", "", fill("9,9,9"))),
         Color{9, 9, 9}},
    };
    for (const auto& c : cases) {
        auto s = open_ok(xdp(c.body));
        ASSERT_EQ(s.fields().size(), 1u) << c.what;
        ASSERT_EQ(s.fields()[0].widgets.size(), 1u) << c.what;
        EXPECT_EQ(s.fields()[0].widgets[0].background, c.want) << c.what;
    }
}

// A field after a content-area break: the merger marks it as starting a new
// content area, and it keeps its widget on the page with its data (pdf.js
// shows it too); left out, it could be neither seen, flattened nor filled.
TEST(XfaSessionGeometry, FieldAfterAContentAreaBreakKeepsItsWidget) {
    // The page set has a single content area on a single page. The break stands before "after"
    // within "sec", so that field is the one that starts the new area.
    const auto body = field("first") + R"(<subform name="sec" layout="tb" w="540pt">)" +
                      R"(<breakBefore targetType="contentArea"/>)" + field("after") + "</subform>";
    // The form text is passed empty only to reach the layout argument; "tb" makes "s" stack its
    // children from top to bottom.
    auto s =
        open_ok(xdp(body, "<xfa:data><s><first>one</first><sec><after>two</after></sec></s></xfa:data>", "", "tb"));
    ASSERT_EQ(s.fields().size(), 2u);
    const auto& after = s.fields()[1];
    EXPECT_EQ(after.value, "two");
    ASSERT_EQ(after.widgets.size(), 1u);
    EXPECT_EQ(after.page, std::optional<std::uint32_t>(0));
    EXPECT_NEAR(after.widgets[0].rect.height, 20, 1e-9);
    // In the stacked layout the fields' own x and y do not count: "after" starts right below
    // "first", which is 20 high, and the break adds no gap.
    EXPECT_NEAR(after.widgets[0].rect.y - s.fields()[0].widgets[0].rect.y, 20, 1e-9);
}

TEST(XfaSessionPresence, FormPacketPresenceHidesAField) {
    // The template's field is visible; only the saved form packet hides it, matched by the names
    // "s" and "a".
    auto s = open_ok(xdp(field("a"), "", R"(<subform name="s"><field name="a" presence="hidden"/></subform>)"));
    ASSERT_EQ(s.fields().size(), 1u);
    EXPECT_TRUE(s.fields()[0].hidden);
}

TEST(XfaSessionData, BoundValuesAndUnparseableDatasets) {
    // Field "b" has a template default and no node in either data text, while "a" has a data node
    // and no default.
    const auto body = field("a") + field("b", "", "<value><text>default</text></value>");
    auto bound = open_ok(xdp(body, "<xfa:data><s><a>from data</a></s></xfa:data>"));
    ASSERT_EQ(bound.fields().size(), 2u);
    EXPECT_EQ(bound.fields()[0].value, "from data");
    EXPECT_TRUE(bound.fields()[0].bound_to_data);
    // The baseline values are keyed by display name, not by SOM path.
    EXPECT_EQ(bound.baseline_values().at("s.a"), "from data");

    // The <a> element is never closed, so the datasets cannot be parsed. That does not stop the
    // session from opening: the data tree is empty, no field is bound, and each value falls back
    // to the template, "" for "a" and "default" for "b".
    auto broken = open_ok(xdp(body, "<xfa:data><s><a>from data</s></xfa:data>"));
    ASSERT_EQ(broken.fields().size(), 2u);
    EXPECT_TRUE(broken.data_dom().nodes.empty());
    for (const auto& f : broken.fields()) EXPECT_FALSE(f.bound_to_data) << f.name;
    EXPECT_EQ(broken.fields()[0].value, "");
    EXPECT_EQ(broken.fields()[1].value, "default");
}

TEST(XfaSessionData, ChoiceListItemsPairDisplayAndSave) {
    // The two items lists are paired by position, and save="1" marks the one with the stored
    // values. It is one short here, so "Three" has no partner and its display text is also its
    // save text.
    const auto list = R"(<field name="c" x="0pt" y="0pt" w="100pt" h="20pt"><ui><choiceList/></ui>)"
                      R"(<items><text>One</text><text>Two</text><text>Three</text></items>)"
                      R"(<items save="1"><text>1</text><text>2</text></items></field>)";
    auto s = open_ok(xdp(list));
    ASSERT_EQ(s.fields().size(), 1u);
    const auto& f = s.fields()[0];
    EXPECT_EQ(f.field_type, XfaFieldType::Dropdown);
    const std::vector<XfaFieldOption> want = {{"One", "1"}, {"Two", "2"}, {"Three", "Three"}};
    EXPECT_EQ(f.options, want);
}

// A total with a FormCalc calculate script and a stored value that the
// script would change.
std::string consent_xdp() {
    // The script gives 3 * 4 = 12 where the data stores 99, so the total's value alone tells
    // whether it ran.
    return xdp(
        field("qty") + field("price") + field("total", "", "<calculate><script>qty * price</script></calculate>"),
        "<xfa:data><s><qty>3</qty><price>4</price><total>99</total></s></xfa:data>");
}

TEST(XfaSessionConsent, FormCalcRunsOnlyWhenAllowed) {
    const auto bytes = pdf_of(consent_xdp());
    // With default options the script is left alone: the stored 99 stands and the count of scripts
    // run is 0.
    auto stored = XfaSession::open(bytes);
    ASSERT_TRUE(stored) << stored.error().display();
    ASSERT_EQ(stored->fields().size(), 3u);
    EXPECT_EQ(stored->fields()[2].value, "99");
    EXPECT_EQ(stored->formcalc_run(), 0u);

    OpenOptions allowed;
    allowed.run_scripts = true;
    // Opens the same bytes a second time, so the run_scripts option is the only difference between
    // the two results.
    auto computed = XfaSession::open(bytes, allowed);
    ASSERT_TRUE(computed) << computed.error().display();
    EXPECT_EQ(computed->fields()[2].value, "12");
    EXPECT_GT(computed->formcalc_run(), 0u);

    // The stored total as qpdf and xmllint read it from the file.
    if (!folivane_test::have_tool("qpdf") || !folivane_test::have_tool("xmllint")) GTEST_SKIP() << "qpdf or xmllint";
    TempDir dir("xfa-session-consent");
    const auto pdf = dir.file("consent.pdf");
    folivane_test::write_file(pdf, std::string(bytes.begin(), bytes.end()));
    // Built again from the same text to learn the number of the object that holds the XDP, which
    // pdf_of does not pass on.
    const auto pdf_text = folivane_test::xfa_pdf(consent_xdp());
    const auto xdp_file = dir.file("xdp.xml");
    // The filtered stream data is the stream with its filters undone, so the file receives plain
    // XML that xmllint can read.
    ASSERT_EQ(run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {} > {}", pdf_text.xdp_object,
                                   pdf.string(), xdp_file.string()),
                       Stderr::Discard)
                  .status,
              0);
    // Matching on local-name() avoids having to register namespaces. The template's total is a
    // name attribute and not an element, so only the data node matches.
    const auto total = run_tool(
        fmt::format("xmllint --xpath \"string(//*[local-name()='total'])\" {}", xdp_file.string()), Stderr::Discard);
    // Cuts the newline that ends the tool's output. If there were nothing but newlines, npos + 1
    // would wrap to 0 and give an empty string.
    EXPECT_EQ(total.output.substr(0, total.output.find_last_not_of("\n") + 1), stored->fields()[2].value);
}

TEST(XfaSessionErrors, BadInputIsRefusedWithItsError) {
    // An ordinary one-page document without any form; the lambda only turns its text into the byte
    // vector within the call.
    auto no_xfa = XfaSession::open([] {
        const auto pdf = folivane_test::simple_document(1);
        return std::vector<std::uint8_t>(pdf.begin(), pdf.end());
    }());
    ASSERT_FALSE(no_xfa);
    EXPECT_TRUE(no_xfa.error().is<pdf_xfa::error::PacketNotFound>());
    EXPECT_NE(no_xfa.error().display().find("no XFA content found"), std::string::npos);

    // Datasets alone do not make a form: the template packet is required, and the error names it.
    const std::string only_data =
        R"(<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
        R"(<xfa:data><s/></xfa:data></xfa:datasets></xdp:xdp>)";
    auto no_template = XfaSession::open(pdf_of(only_data));
    ASSERT_FALSE(no_template);
    EXPECT_EQ(no_template.error().display(), "XFA packet not found: template");

    // The <field> is closed by </subform>, so the template is malformed. Unlike broken datasets,
    // which the session opens without, this refuses the whole file.
    const std::string broken_template =
        R"(<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template><subform name="s"><field></subform></template></xdp:xdp>)";
    auto bad = XfaSession::open(pdf_of(broken_template));
    ASSERT_FALSE(bad);
    ASSERT_TRUE(bad.error().is<pdf_xfa::error::ParseFailed>()) << bad.error().debug_string();
    const auto text = bad.error().display();
    EXPECT_NE(text.find("template merge: "), std::string::npos) << text;
    // The merge error's own kind prefix follows the session's.
    const auto prefix = text.substr(0, text.find("template merge: "));
    EXPECT_FALSE(prefix.empty());
    // The search starts just past the first prefix, so it can only succeed if the same text occurs
    // a second time, inside the merge error's own message.
    EXPECT_NE(text.find(prefix, prefix.size()), std::string::npos) << text;
}

TEST(XfaSessionErrors, EncryptedFormOpensOnlyWithItsPassword) {
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf";
    TempDir dir("xfa-session-crypt");
    const auto plain = dir.file("plain.pdf");
    const auto locked = dir.file("locked.pdf");
    const auto bytes = pdf_of(xdp(field("a"), "<xfa:data><s><a>secret</a></s></xfa:data>"));
    folivane_test::write_file(plain, std::string(bytes.begin(), bytes.end()));
    // qpdf takes the user password first, then the owner password, then the key length in bits.
    ASSERT_EQ(run_tool(fmt::format("qpdf --encrypt user1 owner1 256 -- {} {}", plain.string(), locked.string()),
                       Stderr::Discard)
                  .status,
              0);
    const auto locked_text = folivane_test::read_file(locked);
    const std::vector<std::uint8_t> locked_bytes(locked_text.begin(), locked_text.end());
    // Without a password the open must fail outright and not return a form with unreadable values.
    EXPECT_FALSE(XfaSession::open(locked_bytes));
    OpenOptions with;
    // The user password is enough; the owner password is not needed to read the field's value.
    with.password = "user1";
    auto s = XfaSession::open(locked_bytes, with);
    ASSERT_TRUE(s) << s.error().display();
    ASSERT_EQ(s->fields().size(), 1u);
    EXPECT_EQ(s->fields()[0].value, "secret");
}

TEST(XfaSessionImages, OnlyReferencedImagesNeedTheDocument) {
    // These three need nothing from the document: the image's bytes are inline, its href is a data
    // URI that carries them, or the href sits on an element other than image.
    EXPECT_FALSE(template_references_images("<template><draw><value><image>AAAA</image></value></draw></template>"));
    EXPECT_FALSE(template_references_images(R"(<template><image href="data:image/png;base64,AAAA"/></template>)"));
    EXPECT_FALSE(template_references_images(R"(<template><field><items href="x"/></field></template>)"));
    EXPECT_TRUE(
        template_references_images(R"(<template><draw><value><image href="logo.png"/></value></draw></template>)"));
    // The word inside inline data is no reference; an attribute written with
    // white space around its "=" is one.
    EXPECT_FALSE(template_references_images("<template><image>QUhrefQU=</image><x a='href'/></template>"));
    EXPECT_TRUE(template_references_images("<template><image\nhref\n =\t'logo.png'/></template>"));
}

}  // namespace session_test
