// The flattening services: the saved form packet, the embedded images and
// the template fonts, checked against pikepdf- and fontTools-made facts,
// qpdf, fc-match and the pdf.js peer.
#include "pdf_xfa/flatten.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/log.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_layout_engine/layout.hpp"
#include "xfa_layout_engine/text.hpp"

namespace flatten_test {

using namespace pdf_xfa::flatten;
namespace node_type = xfa_layout_engine::form::node_type;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_layout_engine::form::FormNodeType;

// The source directory is baked in at build time, so the peers are found whatever directory the
// tests run from. The script is called with a subcommand first: images, fonts, metrics or wrap.
const std::string PEER_SCRIPT = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-xfa/tests/flatten_peer.py";
// Holds xfa-peer.mjs and the node_modules tree that the pdf.js test looks for before it runs.
const std::string PEER_DIR = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";
constexpr const char* PYTHON = "/usr/bin/python3";

// Tries the import in a fresh interpreter and takes the exit status as the answer; a missing
// module's traceback is discarded. The name is pasted into the command as it stands, so pass a
// plain module name.
bool python_has(const char* module) {
    return run_tool(fmt::format("{} -c 'import {}'", PYTHON, module), Stderr::Discard).status == 0;
}

// ---- saved form packet -------------------------------------------------

TEST(FlattenChildMatches, TagKindPairsAndByteEqualNames) {
    // The tree is filled by hand with one node per kind. As nodes are appended to an empty tree,
    // the index into kinds is also the node id, which the loops below rely on.
    FormTree tree;
    // The order here fixes the columns of Case::fits: a kind inserted in the middle shifts the
    // columns after it in the table.
    const std::vector<std::pair<FormNodeType, std::string>> kinds = {
        {node_type::Root{}, "root"},      {node_type::PageSet{}, "pageSet"}, {node_type::PageArea{}, "Page1"},
        {node_type::Subform{}, "sub"},    {node_type::Area{}, "area"},       {node_type::ExclGroup{}, "grp"},
        {node_type::SubformSet{}, "set"}, {node_type::Field{}, "f"},         {node_type::Draw{}, "d"},
        {node_type::Image{}, "img"},
    };
    for (const auto& [type, name] : kinds) {
        FormNode n;
        n.node_type = type;
        n.name = name;
        tree.add_node_with_meta(std::move(n), {});
    }
    // One row of the truth table: a packet tag against the ten node kinds.
    struct Case {
        std::string_view tag;
        // Which of the ten kinds above the tag fits.
        std::array<bool, 10> fits;
    };
    // A packet tag need not pair with one kind. "draw" fits both Draw and Image (columns 8 and 9),
    // and "subform" fits Subform, Area and ExclGroup (3 to 5). The empty braces set all ten
    // columns to false, so the tags exclGroup, subformSet, area and image fit nothing, not even
    // the kind they resemble. "Subform" shows that tags are case-sensitive.
    const Case cases[] = {
        {"draw", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"field", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"subform", {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
        {"pageSet", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"pageArea", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"exclGroup", {}},
        {"subformSet", {}},
        {"area", {}},
        {"image", {}},
        {"Subform", {}},
    };
    // Ten tags against ten nodes. The node's own name is passed each time, so the kind alone
    // decides the result.
    for (const Case& c : cases)
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(child_matches(tree.nodes, i, c.tag, kinds[i].second), c.fits[i]) << c.tag << " / " << i;
        }
    // Names are compared byte for byte: no case folding, no trimming, no
    // Unicode normalisation.
    tree.nodes[3].name = "Caf\xC3\xA9";
    // The same accented letter in two encodings: C3 A9 is the single code point, while e followed
    // by CC 81 is the letter plus a combining accent. They look alike on screen but differ in
    // bytes, so only the first matches.
    EXPECT_TRUE(child_matches(tree.nodes, 3, "subform", "Caf\xC3\xA9"));
    EXPECT_FALSE(child_matches(tree.nodes, 3, "subform", "Cafe\xCC\x81"));
    EXPECT_FALSE(child_matches(tree.nodes, 3, "subform", "caf\xC3\xA9"));
    EXPECT_FALSE(child_matches(tree.nodes, 3, "subform", "Caf\xC3\xA9 "));
    EXPECT_FALSE(child_matches(tree.nodes, 3, "subform", ""));
    // Id 99 lies past the ten nodes: an id outside the tree is answered with false, not by reading
    // beyond the array.
    EXPECT_FALSE(child_matches(tree.nodes, 99, "subform", "sub"));
}

// Two page areas, so that a test can tell the used one from the unused one, and a row that may
// repeat without limit (max -1) but of which a merge without data makes one. That leaves room for
// the saved packet to add rows.
constexpr std::string_view SAVED_TEMPLATE = R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">
<subform name="form1" layout="tb" w="8in">
<pageSet><pageArea name="Page1"><contentArea x="0.25in" y="0.25in" w="8in" h="10in"/><medium stock="letter" short="8.5in" long="11in"/></pageArea>
<pageArea name="Page2"><contentArea x="0.25in" y="0.25in" w="8in" h="10in"/><medium stock="letter" short="8.5in" long="11in"/></pageArea></pageSet>
<subform name="section" layout="tb" w="8in"><field name="note" w="3in" h="0.3in"><ui><textEdit/></ui><value><text>Section note</text></value></field></subform>
<subform name="row" layout="tb" w="8in"><occur min="1" max="-1"/><field name="item" w="3in" h="0.3in"><ui><textEdit/></ui></field></subform>
</subform></template>)";

// The saved state: the section hidden, three rows where the merge makes one
// (the second row's item made invisible), and the first page area used.
constexpr std::string_view SAVED_FORM = R"(<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/">
<subform name="form1"><pageSet><pageArea name="Page1"/></pageSet>
<subform name="section" presence="hidden"><field name="note"/></subform>
<subform name="row"><field name="item"/></subform>
<subform name="row"><field name="item" presence="invisible"/></subform>
<subform name="row"/>
<field name="nosuchfield" presence="hidden"/><subform name="nosuch" presence="hidden"/>
</subform></form>)";

// Merges template text with optional record data, given as bare XML that goes inside xfa:data.
// Failures are recorded as test failures and an empty form is returned, so the calling test runs
// on instead of stopping here.
pdf_xfa::merger::MergedForm merge_template(std::string_view text, const std::string& data = "") {
    // Without data the merger still gets a DOM, an empty one, and never a null pointer.
    std::shared_ptr<const DataDom> dom = std::make_shared<DataDom>();
    if (!data.empty()) {
        // The data is pasted in unescaped, so it has to be well-formed XML with the namespace
        // wrapper supplied here.
        auto d = DataDom::from_xml("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" +
                                   data + "</xfa:data></xfa:datasets>");
        EXPECT_TRUE(d);
        if (d) dom = std::make_shared<DataDom>(std::move(*d));
    }
    pdf_xfa::merger::FormMerger merger(dom);
    // merge is called on the merger as an rvalue, which uses it up; hence a new merger for each
    // call.
    auto r = std::move(merger).merge(std::string(text));
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? std::move(*r) : pdf_xfa::merger::MergedForm{};
}

// Finds the nth direct child of that name, counting from zero; deeper descendants are not
// searched. A miss records a failure and returns id 0, so tests that ask for a later instance
// assert the count first.
FormNodeId child_named(const FormTree& tree, FormNodeId parent, std::string_view name, std::size_t nth = 0) {
    // The decrement sits behind the name test, so nth counts down on matching children only. With
    // nth = 1 and three rows, the first row sees 1 and leaves 0, and the second row is returned.
    for (const FormNodeId c : tree.nodes[parent].children)
        if (tree.nodes[c].name == name && nth-- == 0) return c;
    ADD_FAILURE() << "no child " << name;
    return 0;
}

// Counts direct children of that name, adding each comparison as 0 or 1. Unlike child_named it
// treats none as an ordinary answer and records no failure.
std::size_t count_named(const FormTree& tree, FormNodeId parent, std::string_view name) {
    std::size_t n = 0;
    for (const FormNodeId c : tree.nodes[parent].children) n += tree.nodes[c].name == name;
    return n;
}

// Applies the full saved state once, checks the change list, the tree and the copied rows against
// it, then applies it again to show that the step is idempotent.
TEST(FlattenFormDom, SavedPacketHidesSectionAddsRowsMarksPageArea) {
    auto merged = merge_template(SAVED_TEMPLATE);
    // Ids are kept across the call below instead of references to nodes, because adding rows grows
    // the tree and may move its storage.
    FormTree& tree = merged.tree;
    const FormNodeId form1 = child_named(tree, merged.root, "form1");
    // The baseline: the merge makes one row, so a count of three later can only come from the
    // packet.
    ASSERT_EQ(count_named(tree, form1, "row"), 1u);
    const FormNodeId row0 = child_named(tree, form1, "row");
    // Given to the original row so that the copies can be seen not to inherit it.
    tree.metas[row0].lookup_key = "row-key";
    // The first row shows a value (its record's): the rows the saved form
    // adds start empty, as the template makes a row.
    std::get<xfa_layout_engine::form::node_type::Field>(tree.nodes[child_named(tree, row0, "item")].node_type).value =
        "first record";
    // Taken before the packet is applied. It serves twice: to count the new nodes and to tell new
    // ids from old ones.
    const std::size_t before = tree.size();

    // No restriction to one subtree, and adding instances is allowed; the next test varies these
    // two arguments.
    const auto changes = apply_form_dom_presence(tree, merged.root, SAVED_FORM, std::nullopt, true);

    const FormNodeId page_set = child_named(tree, form1, "pageSet");
    const FormNodeId page1 = child_named(tree, page_set, "Page1");
    const FormNodeId page2 = child_named(tree, page_set, "Page2");
    const FormNodeId section = child_named(tree, form1, "section");
    // Asserted, not expected, since the lookups of the second and third row below make no sense
    // with fewer rows.
    ASSERT_EQ(count_named(tree, form1, "row"), 3u);
    const FormNodeId row1 = child_named(tree, form1, "row", 1), row2 = child_named(tree, form1, "row", 2);
    const FormNodeId item1 = child_named(tree, row1, "item");
    using K = FormDomChangeKind;
    // The changes come in packet order: page area, section, then rows, with an added row reported
    // before the change to the item inside it. The first row matches the merged one and gives no
    // entry, and neither do the two names in the packet that the tree lacks.
    const std::vector<FormDomChange> want = {
        {K::PageAreaInstantiated, page1, "Page1", Presence::Visible, Presence::Visible},
        {K::Presence, section, "section", Presence::Visible, Presence::Hidden},
        {K::InstanceAdded, row1, "row", Presence::Visible, Presence::Visible},
        {K::Presence, item1, "item", Presence::Visible, Presence::Invisible},
        {K::InstanceAdded, row2, "row", Presence::Visible, Presence::Visible},
    };
    EXPECT_EQ(changes, want);
    // Only the page area that the packet lists is marked; Page2 keeps its unmarked state.
    EXPECT_TRUE(tree.metas[page1].runtime_instantiated);
    EXPECT_FALSE(tree.metas[page2].runtime_instantiated);
    EXPECT_EQ(tree.metas[section].presence, Presence::Hidden);
    // The rows follow each other, as instances of one run do.
    const auto& kids = tree.nodes[form1].children;
    // Position in the parent's child list, which is separate from the node id: new nodes get high
    // ids but must stand next to the first row here.
    const auto at = [&](FormNodeId id) { return std::find(kids.begin(), kids.end(), id) - kids.begin(); };
    EXPECT_EQ(at(row1), at(row0) + 1);
    EXPECT_EQ(at(row2), at(row0) + 2);
    // The copies are new nodes: no lookup key, no data binding, own children.
    EXPECT_EQ(tree.size(), before + 4);
    // An id at or above the old size means the node was appended, so ids handed out before the
    // call keep their meaning.
    for (const FormNodeId id : {row1, row2, item1}) {
        EXPECT_GE(id, before);
        EXPECT_FALSE(tree.metas[id].lookup_key);
        EXPECT_FALSE(tree.metas[id].bound_data_node);
    }
    // An added row stands for one instance.
    EXPECT_EQ(tree.nodes[row1].occur.initial, 1u);
    for (const FormNodeId row : {row1, row2})
        EXPECT_EQ(
            std::get<xfa_layout_engine::form::node_type::Field>(tree.nodes[child_named(tree, row, "item")].node_type)
                .value,
            "");
    // The copy owns its item. If the rows shared one node, the invisible presence set on the
    // second row's item would also show on the first row.
    EXPECT_NE(child_named(tree, row0, "item"), item1);
    EXPECT_EQ(tree.metas[child_named(tree, row0, "item")].presence, Presence::Visible);

    // Applying the same packet again finds every instance: nothing more.
    EXPECT_TRUE(apply_form_dom_presence(tree, merged.root, SAVED_FORM, std::nullopt, true).empty());
    EXPECT_EQ(count_named(tree, form1, "row"), 3u);
}

// Varies the last two arguments of apply_form_dom_presence, then feeds it packets and a root id
// that must leave the form alone.
TEST(FlattenFormDom, RestrictionFlagAndBadPackets) {
    {
        // Without instances: only presence and the page-area mark.
        auto merged = merge_template(SAVED_TEMPLATE);
        // The two changes are the page-area mark and the hidden section. The packet's second row
        // has no counterpart in the tree now, so its invisible item changes nothing either.
        const auto changes = apply_form_dom_presence(merged.tree, merged.root, SAVED_FORM, std::nullopt, false);
        EXPECT_EQ(changes.size(), 2u);
        EXPECT_EQ(count_named(merged.tree, child_named(merged.tree, merged.root, "form1"), "row"), 1u);
    }
    {
        // Restricted to the section: the rows and the page area stay as merged.
        auto merged = merge_template(SAVED_TEMPLATE);
        const FormNodeId form1 = child_named(merged.tree, merged.root, "form1");
        const FormNodeId section = child_named(merged.tree, form1, "section");
        // With the section as the limit, changes outside its subtree are dropped even though
        // adding instances is allowed. The limit node itself is included, as its own presence
        // still changes.
        const auto changes = apply_form_dom_presence(merged.tree, merged.root, SAVED_FORM, section, true);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].node, section);
        EXPECT_EQ(count_named(merged.tree, form1, "row"), 1u);
    }
    // An empty packet, a tag cut short, a DOCTYPE with an entity, a form element left open, and a
    // well-formed packet whose presence value is in capitals. The last shows that presence values
    // are case-sensitive.
    for (std::string_view bad :
         {"", "<form", "<!DOCTYPE form [<!ENTITY a 'b'>]><form/>", "<form><subform name=\"form1\"/>",
          "<form xmlns=\"x\"><subform name=\"form1\"><subform name=\"section\" presence=\"HIDDEN\"/>"
          "</subform></form>"}) {
        auto merged = merge_template(SAVED_TEMPLATE);
        // A copy to compare with, so that a packet given up halfway would show as a difference in
        // the nodes and not only in the returned list.
        const auto copy = merged.tree.nodes;
        EXPECT_TRUE(apply_form_dom_presence(merged.tree, merged.root, bad, std::nullopt, true).empty()) << bad;
        EXPECT_EQ(merged.tree.nodes, copy);
    }
    auto merged = merge_template(SAVED_TEMPLATE);
    // A root id outside the tree gives an empty change list, whatever the packet says.
    EXPECT_TRUE(apply_form_dom_presence(merged.tree, 12345, SAVED_FORM, std::nullopt, true).empty());
}

// A form saved with three pages lists its one page area three times: the
// rows of its data still flow onto further pages, where a page area marked
// as made by a script gets no overflow page and ends the form after one.
TEST(FlattenFormDom, PageAreaSavedMoreThanOnceStillTakesOverflow) {
    // Seventy rows of 0.3in need 21in. A content area of 10in takes 33 of them (9.9in), so the
    // rows fill pages of 33, 33 and 4: three pages.
    std::string data = "<form1>";
    for (int i = 0; i < 70; ++i) data += fmt::format("<row><item>r{}</item></row>", i);
    data += "</form1>";
    auto merged = merge_template(R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">
<subform name="form1" layout="tb" w="8in">
<pageSet><pageArea name="Page1"><contentArea x="0.25in" y="0.25in" w="8in" h="10in"/><medium stock="letter" short="8.5in" long="11in"/></pageArea></pageSet>
<subform name="row" layout="tb" w="8in"><occur min="1" max="-1"/><field name="item" w="3in" h="0.3in"><ui><textEdit/></ui></field></subform>
</subform></template>)",
                                 data);
    FormTree& tree = merged.tree;
    // Lays the tree out afresh on each call, as the marks on the tree change between calls. A
    // failed layout is recorded and counts as 0 pages, which no expectation below accepts.
    const auto pages = [&] {
        const xfa_layout_engine::layout::LayoutEngine engine(tree);
        auto dom = engine.layout_internal(merged.root, nullptr);
        EXPECT_TRUE(dom);
        return dom ? dom->pages.size() : 0u;
    };
    ASSERT_EQ(pages(), 3u);
    const FormNodeId page_set = child_named(tree, child_named(tree, merged.root, "form1"), "pageSet");
    const FormNodeId page1 = child_named(tree, page_set, "Page1");
    // Builds a packet that lists Page1 the given number of times and nothing else. The rows are
    // not mentioned in it, which leaves the merged rows in place.
    const auto saved = [&](int times) {
        std::string packet = "<form><subform name=\"form1\"><pageSet>";
        for (int i = 0; i < times; ++i) packet += "<pageArea name=\"Page1\"/>";
        return packet + "</pageSet></subform></form>";
    };
    // The repeated listing is tried first, because the single listing afterwards leaves the mark
    // set on this same tree.
    EXPECT_TRUE(apply_form_dom_presence(tree, merged.root, saved(3), std::nullopt, true).empty());
    EXPECT_FALSE(tree.metas[page1].runtime_instantiated);
    EXPECT_EQ(pages(), 3u);
    // Listed once, it is the page area a script made: one page.
    EXPECT_EQ(apply_form_dom_presence(tree, merged.root, saved(1), std::nullopt, true).size(), 1u);
    EXPECT_TRUE(tree.metas[page1].runtime_instantiated);
    // With the mark set, the 70 rows no longer flow on: the layout ends after the first page,
    // which is why the mark must not be set for a page area saved several times.
    EXPECT_EQ(pages(), 1u);
}

// Guards against a small file that would blow up the tree: the number of copied nodes is tied to
// the size of the merged form, not to what the packet asks for.
TEST(FlattenFormDom, ExtraInstancesAreBoundedByTheCloneBudget) {
    auto merged = merge_template(SAVED_TEMPLATE);
    // The budget is measured against the tree before a row is added. With 9 merged nodes, for
    // example, the factor of 4 would allow 36 new nodes, that is 18 rows.
    const std::size_t base = merged.tree.size();
    std::string packet = "<form><subform name=\"form1\">";
    // 20000 rows would need about 40000 nodes, far beyond the budget of this small template, so
    // the limit is certain to be reached.
    for (int i = 0; i < 20000; ++i) packet += "<subform name=\"row\"><field name=\"item\"/></subform>";
    packet += "</subform></form>";
    // The capture has to exist before the call, since it collects what is logged while it is
    // alive.
    folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Warn);
    const auto changes = apply_form_dom_presence(merged.tree, merged.root, packet, std::nullopt, true);
    // Each row is two nodes; at most 4 x the merged count new nodes.
    EXPECT_LE(merged.tree.size() - base, FORM_DOM_CLONE_FACTOR * base);
    // One change per added row and two nodes per row, hence half the node budget. The equality
    // also shows that the budget is used up in full and not cut short early.
    EXPECT_EQ(changes.size(), (FORM_DOM_CLONE_FACTOR * base) / 2);
    // One warning for the whole packet, not one for each of the thousands of rows left out.
    EXPECT_EQ(capture.sink().records().size(), 1u);
}

// pdf.js reads no form packet, so it is shown the state the saved packet
// stands for (the section hidden in the template, three rows of data), and
// our tree after the packet must hold the same rows and no visible section.
TEST(FlattenFormDom, PeerShowsTheSameRowsAndHiddenSection) {
    // Both the node program and the installed pdf.js package are needed; without either the test
    // is skipped and does not fail.
    if (!folivane_test::have_tool("node") ||
        !std::filesystem::exists(PEER_DIR + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs"))
        GTEST_SKIP() << "the pdf.js peer is not installed (scripts/setup)";
    auto merged = merge_template(SAVED_TEMPLATE);
    (void)apply_form_dom_presence(merged.tree, merged.root, SAVED_FORM, std::nullopt, true);
    // Our visible containers and fields, in tree order.
    std::vector<std::string> ours;
    // Depth-first walk with an explicit stack, starting below the merged root at form1.
    std::vector<FormNodeId> stack{child_named(merged.tree, merged.root, "form1")};
    while (!stack.empty()) {
        const FormNodeId id = stack.back();
        stack.pop_back();
        const auto& t = merged.tree.nodes[id].node_type;
        // Skipping a node here also skips its subtree, as its children are never pushed. That is
        // how the hidden section takes its note field with it.
        if (merged.tree.metas[id].presence != Presence::Visible) continue;
        // Page sets hold page areas and not body content, so they are left out of the list of
        // names.
        if (std::holds_alternative<node_type::PageSet>(t)) continue;
        ours.push_back(merged.tree.nodes[id].name);
        const auto& kids = merged.tree.nodes[id].children;
        // Pushed in reverse so that the first child is popped first and the names come out in
        // document order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }

    std::string reference(SAVED_TEMPLATE);
    // 35 is the length of the text searched for, from the opening bracket to the end of
    // layout="tb". Change both together, or the replacement eats into the rest of the tag or
    // leaves a piece of it behind.
    reference.replace(reference.find("<subform name=\"section\" layout=\"tb\""), 35,
                      "<subform name=\"section\" presence=\"hidden\" layout=\"tb\"");
    // The reference reaches the same state by other means: the template with the section hidden,
    // plus three data records in place of the added rows.
    const std::string xdp =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">" + reference +
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><row><item>a</item></row>"
        "<row><item>b</item></row><row><item>c</item></row></form1></xfa:data></xfa:datasets></xdp:xdp>";
    folivane_test::XfaPdfOptions options;
    options.needs_rendering = true;
    TempDir dir("flatten-peer");
    folivane_test::write_file(dir.file("ref.pdf"), folivane_test::xfa_pdf(xdp, options).bytes);
    const auto r =
        run_tool(fmt::format("node {}/xfa-peer.mjs {}", PEER_DIR, dir.file("ref.pdf").string()), Stderr::Discard);
    // Parsing without exceptions: output that is not JSON gives a discarded value, and the
    // assertion then prints the raw text of the peer.
    const auto out = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << r.output;
    std::vector<std::string> theirs;
    // Names outside this set are ignored, so helper elements in the peer's output do not disturb
    // the counts.
    const std::set<std::string> wanted = {"form1", "section", "note", "row", "item"};
    for (const auto& page : out["pages"])
        for (const auto& e : page)
            if (e["field"].is_string() && e["name"] == "div" && wanted.contains(e["field"].get<std::string>()))
                theirs.push_back(e["field"].get<std::string>());
    // Row, item, then a row without item, then row and item: the middle row lost its item to
    // presence="invisible". This is why only the rows and sections are compared with the peer, and
    // by count.
    const std::vector<std::string> want = {"form1", "row", "item", "row", "row", "item"};
    // The second row's item is invisible in ours: it keeps its place but
    // is not drawn, and pdf.js drew the reference's item there.
    EXPECT_EQ(ours, want);
    EXPECT_EQ(std::count(theirs.begin(), theirs.end(), "row"), 3);
    EXPECT_EQ(std::count(theirs.begin(), theirs.end(), "section"), 0);
    EXPECT_EQ(std::count(ours.begin(), ours.end(), "row"), 3);
    EXPECT_EQ(std::count(ours.begin(), ours.end(), "section"), 0);
}

// ---- embedded images ---------------------------------------------------

struct ImageFixtures {
    // PDFs generated by the Python peer, one set per object. They live in a temporary directory
    // owned by the object, so the fixture must outlive the use of its files.
    TempDir dir{"flatten-images"};
    // Maps a fixture name to its expected entries, each an image name with the number of the PDF
    // object that holds the stream.
    nlohmann::json manifest;
    // True only if pikepdf was found, the script exited with 0 and the manifest parsed. Tests
    // check it first and skip otherwise.
    bool ready = false;
    // A missing pikepdf is a silent return that leads to a skip, while a script that runs and
    // fails is recorded as a test failure with its output.
    ImageFixtures() {
        if (!python_has("pikepdf")) return;
        const auto r =
            run_tool(fmt::format("{} {} images {}", PYTHON, PEER_SCRIPT, dir.path().string()), Stderr::Merge);
        EXPECT_EQ(r.status, 0) << r.output;
        manifest = nlohmann::json::parse(folivane_test::read_file(dir.file("manifest.json")), nullptr, false);
        ready = r.status == 0 && !manifest.is_discarded();
    }
    // On failure this records the name and returns an empty document, so that extraction still has
    // something to work on and the test goes on.
    folivane_objkit::document::Document load(std::string_view name) const {
        auto d = folivane_objkit::document::Document::load(dir.file(fmt::format("{}.pdf", name)));
        EXPECT_TRUE(d) << name;
        return d ? std::move(*d) : folivane_objkit::document::Document();
    }
    // The reference bytes: qpdf prints the object's stream with its filters undone, which is what
    // the extraction is expected to return.
    std::string qpdf_stream(std::string_view name, int object) const {
        return run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {}", object,
                                    dir.file(fmt::format("{}.pdf", name)).string()),
                        Stderr::Discard)
            .output;
    }
};

// Peak resident size of the process, which Linux reports in KiB. It is a high-water mark and never
// falls, so two readings show whether a step raised the peak, not how much is in use.
std::size_t max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<std::size_t>(u.ru_maxrss);
}

TEST(FlattenImages, EntriesEqualQpdfFilteredStreamData) {
    ImageFixtures f;
    if (!f.ready) GTEST_SKIP() << "pikepdf is not installed (scripts/setup)";
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    for (const char* fixture : {"good", "cycle", "deep", "bad", "big"}) {
        // One capture per fixture, so that the warnings looked at below belong to this document
        // alone.
        folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Warn);
        const std::size_t rss_before = max_rss_kib();
        const ImageMap images = extract_embedded_images(f.load(fixture));
        const auto& expected = f.manifest[fixture];
        // The loop below visits the expected names only; comparing the sizes is what catches an
        // entry that should have been skipped.
        EXPECT_EQ(images.size(), expected.size()) << fixture;
        for (const auto& [name, object] : expected.items()) {
            const auto it = images.find(name);
            ASSERT_NE(it, images.end()) << fixture << " " << name;
            const std::string want = f.qpdf_stream(fixture, object.get<int>());
            // A qpdf run that failed would give an empty string, and an empty image would then
            // pass as equal. This stops that.
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(std::string(it->second.begin(), it->second.end()), want) << fixture << " " << name;
        }
        const std::string fx = fixture;
        // These three hold entries that are passed over, and that must leave a trace in the log.
        if (fx == "bad" || fx == "big" || fx == "deep") {
            EXPECT_FALSE(capture.sink().records().empty()) << fixture;
        }
        if (fx == "big")
            std::printf("[ RSS      ] 100 MB image entry skipped; peak RSS %zu KiB (before %zu KiB)\n", max_rss_kib(),
                        rss_before);
    }
    // Documents without usable images give an empty map and no error, down to a
    // default-constructed document that has no catalog at all.
    EXPECT_TRUE(extract_embedded_images(f.load("none")).empty());
    EXPECT_TRUE(extract_embedded_images(f.load("none-at-all")).empty());
    EXPECT_TRUE(extract_embedded_images(folivane_objkit::document::Document()).empty());
}

// Built in memory: an unfiltered entry past the per-image cap is passed
// over without a copy, and the entry after it is still read.
TEST(FlattenImages, UnfilteredEntryPastTheCapIsSkipped) {
    namespace ok = folivane_objkit::object;
    folivane_objkit::document::Document doc;
    // One byte more than the cap, the smallest size that must be refused. The stream dictionary is
    // empty, so no filter is involved and the stored length is the image size.
    const auto big = doc.add_object(ok::Stream(ok::Dictionary(), ok::Bytes(MAX_EMBEDDED_IMAGE_BYTES + 1, 0)));
    const auto small = doc.add_object(ok::Stream(ok::Dictionary(), ok::Bytes{'o', 'k'}));
    ok::Dictionary leaf;
    // A name tree leaf lists keys and values in turn, with the keys in sorted order. The oversized
    // entry comes first, so reading the second shows that a skip does not end the walk.
    leaf.set("Names", ok::Array{ok::Object::string("Big"), big, ok::Object::string("Small"), small});
    ok::Dictionary names;
    // The extraction starts at the trailer and goes through Root, Names and XFAImages. The objects
    // are built from the leaf upwards because each one is moved into its parent or refers to it by
    // id.
    names.set("XFAImages", doc.add_object(std::move(leaf)));
    ok::Dictionary catalog;
    catalog.set("Type", "Catalog");
    catalog.set("Names", std::move(names));
    doc.trailer.set("Root", doc.add_object(std::move(catalog)));
    folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Warn);
    const ImageMap images = extract_embedded_images(doc);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.at("Small"), std::vector<std::uint8_t>({'o', 'k'}));
    // The warning names the entry, so a user can tell which image is absent.
    EXPECT_TRUE(capture->contains("embedded image \"Big\" skipped: larger than the image cap"));
}

TEST(FlattenImages, TheMergerDrawsAnExtractedImageByName) {
    ImageFixtures f;
    if (!f.ready) GTEST_SKIP() << "pikepdf is not installed (scripts/setup)";
    const ImageMap images = extract_embedded_images(f.load("good"));
    // Asserted so that the at() call below finds its key and does not throw.
    ASSERT_TRUE(images.contains("ImageC"));
    auto dom = std::make_shared<DataDom>();
    pdf_xfa::merger::FormMerger merger(dom);
    merger.images = images;
    EXPECT_EQ(merger.images.at("ImageC"), std::vector<std::uint8_t>({'t', 'h', 'i', 'r', 'd', ' ', 'i', 'm', 'a', 'g',
                                                                     'e', ' ', 'b', 'y', 't', 'e', 's'}));
}

// ---- template fonts ----------------------------------------------------

struct FontToolsMetrics {
    // Reference values in font units, as the Python peer prints them. notdef is the advance of
    // glyph 0, the width expected for code points the font does not map.
    int upem = 0, ascender = 0, descender = 0, notdef = 0;
    // An ordered map, as the comparison takes the highest mapped code point from its last entry.
    std::map<std::uint32_t, int> widths;
};

// Reads a font file through the peer. A failed run or unreadable output gives an empty optional,
// so callers that want a clear message assert it before use.
std::optional<FontToolsMetrics> fonttools_metrics(const std::filesystem::path& file) {
    const auto r = run_tool(fmt::format("{} {} metrics {}", PYTHON, PEER_SCRIPT, file.string()), Stderr::Discard);
    const auto j = nlohmann::json::parse(r.output, nullptr, false);
    if (r.status != 0 || j.is_discarded()) return std::nullopt;
    FontToolsMetrics m{j["upem"], j["ascender"], j["descender"], j["notdef"], {}};
    // The widths arrive as pairs of code point and advance.
    for (const auto& p : j["widths"]) m.widths[p[0].get<std::uint32_t>()] = p[1].get<int>();
    return m;
}

// Every mapped code point's width, the unmapped ones' (glyph 0), and the
// vertical metrics, as fontTools reads them.
void expect_same_metrics(const ResolvedFont& font, const FontToolsMetrics& m, const std::string& what) {
    // An assertion in a helper leaves only the helper: the calling test carries on after it.
    ASSERT_TRUE(font.widths) << what;
    EXPECT_EQ(font.units_per_em, m.upem) << what;
    EXPECT_EQ(font.ascender, m.ascender) << what;
    EXPECT_EQ(font.descender, m.descender) << what;
    ASSERT_FALSE(m.widths.empty()) << what;
    // The width table is dense and indexed by code point, ending at the highest mapped one. A font
    // whose last mapped character is U+007E would have 127 entries.
    EXPECT_EQ(font.widths->size(), m.widths.rbegin()->first + 1) << what;
    std::size_t differ = 0;
    for (std::uint32_t cp = 0; cp < font.widths->size(); ++cp) {
        const auto it = m.widths.find(cp);
        const int want = it == m.widths.end() ? m.notdef : it->second;
        // The count goes up for every difference, but only the first five are printed, so a font
        // that is wrong throughout does not flood the log.
        if ((*font.widths)[cp] != want && differ++ < 5)
            ADD_FAILURE() << what << " U+" << std::hex << cp << std::dec << ": " << (*font.widths)[cp] << " vs "
                          << want;
    }
    EXPECT_EQ(differ, 0u) << what;
}

// Sets or clears an environment variable for the life of the object and restores the earlier state
// afterwards. The environment belongs to the whole process, so objects for the same variable must
// end in reverse order of creation, as nested scopes do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, because the pointer from getenv may stop being valid once the
        // variable is changed. A null value argument below means unset, which differs from an
        // empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // A variable that was not set before is removed again and not left behind as empty.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object. The tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Builds a minimal template with one field per entry, named f0, f1 and so on. An entry is the
// attribute text of the font element, so callers control typeface, weight, posture and generic
// family directly.
std::string font_template(const std::vector<std::string>& fonts) {
    std::string body;
    int i = 0;
    for (const auto& f : fonts) body += fmt::format("<field name=\"f{}\"><font {}/></field>", i++, f);
    return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">" + body +
           "</subform></template>";
}

constexpr const char* LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2";
constexpr const char* EMBED_A = "/usr/share/fonts/truetype/noto/NotoSerifMalayalam-Regular.ttf";
constexpr const char* EMBED_B = "/usr/share/fonts/truetype/breip/Breip.ttf";

TEST(FlattenFonts, LiberationWidthsEqualFontTools) {
    if (!python_has("fontTools")) GTEST_SKIP() << "fontTools is not installed (scripts/setup)";
    // XFA_FONT_CACHE names the folder that the resolver searches for font files.
    ScopedEnv env("XFA_FONT_CACHE", LIBERATION_DIR);
    // Four distinct combinations of typeface, weight and posture, with no PDF bytes, so the
    // embedded step has nothing to offer.
    const auto fonts = resolve_template_fonts(
        font_template({"typeface=\"Liberation Sans\"", "typeface=\"Liberation Serif\" weight=\"bold\"",
                       "typeface=\"Liberation Mono\" posture=\"italic\"",
                       "typeface=\"Liberation Sans\" weight=\"bold\" posture=\"italic\""}),
        {});
    ASSERT_EQ(fonts.size(), 4u);
    for (const auto& [key, font] : fonts) {
        EXPECT_EQ(font.source, FontSource::Folder) << key.typeface;
        // For a face found in the folder, origin is the file's path, so fontTools can be pointed
        // at the very file that was read.
        const auto m = fonttools_metrics(font.origin);
        ASSERT_TRUE(m) << font.origin;
        expect_same_metrics(font, *m, font.origin);
    }
    // The built-in faces read the same (they are the same files).
    TempDir dir("flatten-builtin");
    for (const char* file :
         {"LiberationSans-Regular.ttf", "LiberationSerif-Regular.ttf", "LiberationMono-Regular.ttf"}) {
        const auto bytes = pdf_substitute_fonts::face(file);
        ASSERT_TRUE(bytes) << file;
        // The built-in faces exist only as bytes in memory, while the peer takes a path; they are
        // written out for it. Our side reads the bytes directly.
        folivane_test::write_file(dir.file(file),
                                  std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        const auto ours = read_font_metrics(*bytes);
        ASSERT_TRUE(ours) << file;
        const auto m = fonttools_metrics(dir.file(file));
        ASSERT_TRUE(m);
        expect_same_metrics(*ours, *m, file);
    }
}

// PDFs with embedded fonts, generated by the peer from two installed font files. It follows the
// same pattern as ImageFixtures: ready decides between running and skipping.
struct FontFixtures {
    TempDir dir{"flatten-fonts"};
    // Records which PDF object holds each font program, plus the one in the junk-font document.
    // The tests compare these with origin and look for them in warnings.
    nlohmann::json ids;
    bool ready = false;
    FontFixtures() {
        // Both Python modules and both source fonts are needed, so a machine that lacks one of the
        // four skips the tests.
        if (!python_has("pikepdf") || !python_has("fontTools") || !std::filesystem::exists(EMBED_A) ||
            !std::filesystem::exists(EMBED_B))
            return;
        const auto r =
            run_tool(fmt::format("{} {} fonts {} {} {}", PYTHON, PEER_SCRIPT, dir.path().string(), EMBED_A, EMBED_B),
                     Stderr::Merge);
        EXPECT_EQ(r.status, 0) << r.output;
        ids = nlohmann::json::parse(folivane_test::read_file(dir.file("fonts.json")), nullptr, false);
        ready = r.status == 0 && !ids.is_discarded();
    }
    // Returns the whole file as bytes, the form in which the resolver takes a document.
    std::vector<std::uint8_t> pdf(std::string_view name) const {
        const auto s = folivane_test::read_file(dir.file(fmt::format("{}.pdf", name)));
        return {s.begin(), s.end()};
    }
};

const std::string EMBEDDED_TEMPLATE =
    font_template({"typeface=\"EmbeddedAlpha\"", "typeface=\"EmbeddedBeta\" weight=\"bold\"",
                   "typeface=\"Embedded Alpha\" weight=\"bold\" genericFamily=\"serif\""});

TEST(FlattenFonts, EmbeddedProgramsWinAndEqualFontTools) {
    FontFixtures f;
    if (!f.ready) GTEST_SKIP() << "pikepdf, fontTools or the fixture fonts are missing (scripts/setup)";
    // A folder face of the same family loses to the embedded program.
    TempDir folder("flatten-folder");
    // The folder holds the same font data under a tempting file name, so a resolver that looked
    // there first would be noticed by its source and not by its widths.
    std::filesystem::copy_file(EMBED_A, folder.file("EmbeddedAlpha.ttf"));
    ScopedEnv env("XFA_FONT_CACHE", folder.path().c_str());
    const auto fonts = resolve_template_fonts(EMBEDDED_TEMPLATE, f.pdf("embedded"));
    ASSERT_EQ(fonts.size(), 3u);
    // The key is typeface, bold, italic.
    const auto& alpha = fonts.at({"EmbeddedAlpha", false, false});
    const auto& beta = fonts.at({"EmbeddedBeta", true, false});
    EXPECT_EQ(alpha.source, FontSource::Embedded);
    // For an embedded face, origin is the object id of the font program and not a path.
    EXPECT_EQ(alpha.origin, f.ids["embedded"]["EmbeddedAlpha"].get<std::string>());
    EXPECT_EQ(beta.source, FontSource::Embedded);
    EXPECT_EQ(beta.origin, f.ids["embedded"]["EmbeddedBeta-Bold"].get<std::string>());
    expect_same_metrics(alpha, *fonttools_metrics(EMBED_A), "embedded A");
    expect_same_metrics(beta, *fonttools_metrics(EMBED_B), "embedded B");
    // No bold Alpha anywhere: the built-in face of its generic family.
    const auto& bold_alpha = fonts.at({"Embedded Alpha", true, false});
    EXPECT_EQ(bold_alpha.source, FontSource::BuiltIn);
    EXPECT_EQ(bold_alpha.origin, "LiberationSerif-Bold.ttf");
}

TEST(FlattenFonts, EncryptedDocumentsFontsNeedItsPassword) {
    FontFixtures f;
    if (!f.ready || !folivane_test::have_tool("qpdf"))
        GTEST_SKIP() << "pikepdf, fontTools, qpdf or the fixture fonts are missing (scripts/setup)";
    // No folder and no fontconfig face of these names: only the embedded
    // programs can give them.
    TempDir folder("flatten-crypt-folder");
    // An empty folder, so that a result with source Embedded or not depends on the document alone.
    ScopedEnv env("XFA_FONT_CACHE", folder.path().c_str());
    const auto locked = f.dir.file("locked.pdf");
    // qpdf takes the user password, the owner password and the key length in that order; the
    // resolver is given the user password below.
    ASSERT_EQ(run_tool(fmt::format("qpdf --encrypt user1 owner1 256 -- {} {}", f.dir.file("embedded.pdf").string(),
                                   locked.string()),
                       Stderr::Discard)
                  .status,
              0);
    const auto text = folivane_test::read_file(locked);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto tpl = font_template({"typeface=\"EmbeddedAlpha\""});
    const FontKey alpha{"EmbeddedAlpha", false, false};
    const auto plain = resolve_template_fonts(tpl, f.pdf("embedded"));
    const auto with = resolve_template_fonts(tpl, bytes, "user1");
    const auto without = resolve_template_fonts(tpl, bytes);
    ASSERT_EQ(with.at(alpha).source, FontSource::Embedded);
    // The contents are compared and not the pointers, as the two tables come from separate calls.
    // Encryption must make no difference to the widths.
    EXPECT_EQ(*with.at(alpha).widths, *plain.at(alpha).widths);
    expect_same_metrics(with.at(alpha), *fonttools_metrics(EMBED_A), "embedded A through the password");
    // The wrong password reads the document as one that does not load.
    EXPECT_NE(without.at(alpha).source, FontSource::Embedded);
    EXPECT_NE(resolve_template_fonts(tpl, bytes, "wrong").at(alpha).source, FontSource::Embedded);
}

TEST(FlattenFonts, ResolutionOrder) {
    FontFixtures f;
    if (!f.ready) GTEST_SKIP() << "pikepdf, fontTools or the fixture fonts are missing (scripts/setup)";
    TempDir folder("flatten-order");
    // The file name says nothing about the family, so a match has to come from the name stored
    // inside the font.
    std::filesystem::copy_file(EMBED_B, folder.file("copy.ttf"));
    // The same unknown typeface appears twice on purpose: bold italic and plain monospaced are two
    // keys, which gives five entries in all.
    const std::string tpl =
        font_template({"typeface=\"Breip\"", "typeface=\"Zzqx Nonesuch Serif\"",
                       "typeface=\"Zzqx Nonesuch\" weight=\"bold\" posture=\"italic\"",
                       "typeface=\"Zzqx Nonesuch\" genericFamily=\"monospaced\"", "typeface=\"Liberation Sans\""});
    {
        // The folder before fontconfig (which also knows Breip).
        ScopedEnv env("XFA_FONT_CACHE", folder.path().c_str());
        const auto fonts = resolve_template_fonts(tpl, {});
        EXPECT_EQ(fonts.at({"Breip", false, false}).source, FontSource::Folder);
        EXPECT_EQ(fonts.at({"Breip", false, false}).origin, folder.file("copy.ttf").string());
    }
    // With the variable unset there is no folder step, and Breip now comes from fontconfig, which
    // the folder had kept from being asked.
    ScopedEnv env("XFA_FONT_CACHE", nullptr);
    const auto fonts = resolve_template_fonts(tpl, {});
    ASSERT_EQ(fonts.size(), 5u);
    EXPECT_EQ(fonts.at({"Breip", false, false}).source, FontSource::Fontconfig);
    EXPECT_EQ(fonts.at({"Liberation Sans", false, false}).source, FontSource::Fontconfig);
    // A key that neither the folder nor fontconfig can serve, with the built-in file it must fall
    // back to.
    struct Want {
        FontKey key;
        const char* file;
    };
    // The first has no generic family and still gets the serif face, while the second has no hint
    // and gets the sans one in bold italic. The third owes its monospaced face to genericFamily
    // alone.
    for (const Want& w : {Want{{"Zzqx Nonesuch Serif", false, false}, "LiberationSerif-Regular.ttf"},
                          Want{{"Zzqx Nonesuch", true, true}, "LiberationSans-BoldItalic.ttf"},
                          Want{{"Zzqx Nonesuch", false, false}, "LiberationMono-Regular.ttf"}}) {
        const auto& font = fonts.at(w.key);
        EXPECT_EQ(font.source, FontSource::BuiltIn) << w.key.typeface;
        EXPECT_EQ(font.origin, w.file) << w.key.typeface;
    }
    // Two typefaces that end at one face share one table.
    const auto both = resolve_template_fonts(font_template({"typeface=\"Zzqx One\"", "typeface=\"Zzqx Two\""}), {});
    ASSERT_EQ(both.size(), 2u);
    // The pointers are compared: the table is shared and not merely equal, which keeps memory down
    // when many typefaces fall back to one face.
    EXPECT_EQ(both.begin()->second.widths.get(), std::next(both.begin())->second.widths.get());
}

// Runs the library call and the command-line tool on the same requests, mixing families that may
// be installed, common aliases and a name that does not exist.
TEST(FlattenFonts, FontconfigStepEqualsFcMatch) {
    if (!folivane_test::have_tool("fc-match")) GTEST_SKIP() << "fc-match is not installed";
    const char* names[] = {"Liberation Sans",
                           "Liberation Serif",
                           "Liberation Mono",
                           "Arial",
                           "Times New Roman",
                           "Courier New",
                           "Helvetica",
                           "Times",
                           "Courier",
                           "DejaVu Sans",
                           "Noto Sans",
                           "Noto Serif",
                           "Noto Naskh Arabic",
                           "Breip",
                           "Myriad Pro",
                           "Minion Pro",
                           "Zzqx Nonesuch",
                           "sans-serif",
                           "serif",
                           "monospace"};
    std::size_t accepted = 0;
    for (const char* name : names)
        for (const bool bold : {false, true}) {
            const auto ours = fontconfig_match({name, bold, false});
            // 200 and 80 are fontconfig's bold and regular weights, and slant 0 is upright. The
            // format prints just the file path, without a newline, so it can be compared as it is.
            const auto theirs = run_tool(
                fmt::format("fc-match -f '%{{file}}' '{}:weight={}:slant=0'", name, bold ? 200 : 80), Stderr::Discard);
            ASSERT_TRUE(ours) << name;
            EXPECT_EQ(ours->file, theirs.output) << name << (bold ? " bold" : "");
            // Fontconfig offers its closest face even for an unknown family. family_matches tells
            // a real hit from such a substitute, which is what lets the resolver go on to the
            // built-in faces.
            accepted += ours->family_matches;
        }
    // The three Liberation families in two weights are enough to reach six, so the bound does not
    // depend on which other fonts are installed.
    EXPECT_GE(accepted, 6u);
    EXPECT_FALSE(fontconfig_match({"Zzqx Nonesuch", false, false})->family_matches);
    // The family is compared without regard to case, unlike the node names in the form packet.
    EXPECT_TRUE(fontconfig_match({"liberation sans", false, false})->family_matches);
}

TEST(FlattenFonts, RefusedProgramIsSkippedWithAWarning) {
    FontFixtures f;
    if (!f.ready) GTEST_SKIP() << "pikepdf, fontTools or the fixture fonts are missing (scripts/setup)";
    ScopedEnv env("XFA_FONT_CACHE", nullptr);
    folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Warn);
    // The document does embed a program for this typeface, but an unusable one, so the search goes
    // on past it to the built-in face.
    const auto fonts = resolve_template_fonts(font_template({"typeface=\"EmbeddedAlpha\""}), f.pdf("junk-font"));
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts.begin()->second.source, FontSource::BuiltIn);
    // The warning must contain the object id of the refused program, so that it can be found in
    // the document.
    bool warned = false;
    for (const auto& r : capture.sink().records())
        warned = warned || r.message.find(f.ids["junk"].get<std::string>()) != std::string::npos;
    EXPECT_TRUE(warned);
    // Bytes that are no PDF only skip the embedded step; junk font bytes read as nothing.
    const std::vector<std::uint8_t> junk(100, 'x');
    // The resolver still returns an entry for the typeface when the document bytes are useless;
    // only a template that does not parse leaves the result empty, as the last line shows.
    EXPECT_EQ(resolve_template_fonts(font_template({"typeface=\"Zzqx\""}), junk).size(), 1u);
    EXPECT_FALSE(read_font_metrics(junk));
    EXPECT_FALSE(read_font_metrics({}));
    EXPECT_TRUE(resolve_template_fonts("<template", junk).empty());
}

TEST(FlattenFonts, InjectedWidthsAreSharedAndWrapAsFontToolsWidthsDo) {
    if (!python_has("fontTools")) GTEST_SKIP() << "fontTools is not installed (scripts/setup)";
    ScopedEnv env("XFA_FONT_CACHE", LIBERATION_DIR);
    const std::string tpl =
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
        "<field name=\"a\" w=\"2in\" h=\"1in\"><font typeface=\"Liberation Sans\" size=\"10pt\"/></field>"
        "<field name=\"b\" w=\"2in\" h=\"1in\"><font typeface=\"Liberation Sans\" size=\"12pt\"/></field>"
        "<field name=\"c\" w=\"2in\" h=\"1in\"><font typeface=\"Liberation Sans\" weight=\"bold\"/></field>"
        "<field name=\"d\" w=\"2in\" h=\"1in\"/></subform></template>";
    auto merged = merge_template(tpl);
    const auto fonts = resolve_template_fonts(tpl, {});
    // Four fields but two keys. Size is not part of the key, so a and b share the regular face, c
    // has the bold one, and d names no font.
    ASSERT_EQ(fonts.size(), 2u);
    // Three nodes receive metrics. d is left without a table, since it asked for no typeface.
    EXPECT_EQ(inject_resolved_metrics(merged.tree, fonts), 3u);
    const FormNodeId form1 = child_named(merged.tree, merged.root, "form1");
    const auto& a = merged.tree.nodes[child_named(merged.tree, form1, "a")].font;
    const auto& b = merged.tree.nodes[child_named(merged.tree, form1, "b")].font;
    const auto& c = merged.tree.nodes[child_named(merged.tree, form1, "c")].font;
    const auto& d = merged.tree.nodes[child_named(merged.tree, form1, "d")].font;
    const auto& regular = fonts.at({"Liberation Sans", false, false});
    // Injection hands out the resolver's own table, so fields a and b point to one object despite
    // their different sizes.
    EXPECT_EQ(a.resolved_widths.get(), regular.widths.get());
    EXPECT_EQ(b.resolved_widths.get(), regular.widths.get());
    EXPECT_NE(c.resolved_widths.get(), regular.widths.get());
    EXPECT_FALSE(d.resolved_widths);
    // 1/1000 em whatever the font's units: "a" at 10 pt is 5.56 pt wide in
    // Liberation Sans (1139 of 2048 units).
    EXPECT_EQ(a.units_per_em, 2048);
    // 1139 / 2048 is 0.55615 em, which is rounded to 556 thousandths before it is scaled: 5.56 pt
    // at 10 pt. Unrounded it would be 5.5615 and miss the tolerance.
    EXPECT_NEAR(a.measure_width("a"), 5.56, 1e-9);
    // Ascent plus descent over the units per em: 2288 / 2048 times 10 pt gives 11.171875 pt. This
    // value is not rounded to thousandths.
    EXPECT_NEAR(a.line_height(), (1854.0 + 434.0) / 2048.0 * a.size, 1e-9);

    // The peer makes the random-looking texts, sizes and widths and wraps them itself using the
    // same font file; ours must break the lines at the same places.
    const auto r =
        run_tool(fmt::format("{} {} wrap {} 2000 136", PYTHON, PEER_SCRIPT, regular.origin), Stderr::Discard);
    const auto cases = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(cases.is_discarded());
    ASSERT_EQ(cases.size(), 2000u);
    std::size_t differ = 0;
    for (const auto& c2 : cases) {
        // A copy of field a's metrics keeps the resolved width table, and only the size changes
        // from case to case.
        xfa_layout_engine::types::FontMetrics m = a;
        m.size = c2["size"].get<double>();
        const auto layout = xfa_layout_engine::text::wrap_text(c2["text"].get<std::string>(), m, false,
                                                               c2["max_width"].get<double>(), 0, 0);
        // All differences are counted, but only the first three texts are printed.
        if (layout.lines != c2["lines"].get<std::vector<std::string>>() && differ++ < 3)
            ADD_FAILURE() << c2["text"].get<std::string>();
    }
    EXPECT_EQ(differ, 0u);
}

// The generated fixtures: their saved form packet names only the top
// subform and changes nothing; every typeface their templates name resolves,
// and every node that names one holds that face's one shared table.
TEST(FlattenGenerated, FormPacketFontsAndInjection) {
    // No folder is used, so the faces come from fontconfig or the built-in set, depending on the
    // machine. The checks below hold for both.
    ScopedEnv env("XFA_FONT_CACHE", nullptr);
    using folivane_test::xfa::Mix;
    std::size_t injected = 0;
    // Twenty forms with seeds 1360 to 1379. The mix follows i % 5, so each of the five kinds is
    // generated four times.
    for (int i = 0; i < 20; ++i) {
        folivane_test::xfa::GeneratorOptions options{
            std::array{Mix::Static, Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts}[i % 5]};
        const auto form = folivane_test::xfa::generate(static_cast<std::uint64_t>(i) + 1360, options);
        auto dom = DataDom::from_xml(form.datasets_packet);
        ASSERT_TRUE(dom) << i;
        pdf_xfa::merger::FormMerger merger(std::make_shared<DataDom>(std::move(*dom)));
        auto merged = std::move(merger).merge(form.template_packet);
        ASSERT_TRUE(merged) << i;
        // Copied before the packet is applied, to show that the nodes are unchanged and not just
        // that no change was reported.
        const auto nodes = merged->tree.nodes;
        EXPECT_TRUE(apply_form_dom_presence(merged->tree, merged->root, form.form_packet, std::nullopt, true).empty());
        EXPECT_EQ(merged->tree.nodes, nodes) << i;

        const auto bytes = folivane_test::xfa::generated_pdf(form, folivane_test::XfaShape::Stream).bytes;
        // The span only refers to the PDF bytes, so they are held in a local variable for the
        // length of the call.
        const auto fonts = resolve_template_fonts(
            form.template_packet, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(fonts.size(), template_fonts(form.template_packet).size()) << i;
        for (const auto& [key, font] : fonts) {
            // The table is indexed by code point, so a size above 'z' (122) means that basic Latin
            // letters can be looked up directly.
            EXPECT_TRUE(font.widths && font.widths->size() > 'z') << key.typeface;
            EXPECT_NE(font.source, FontSource::Embedded) << key.typeface;
        }
        injected += inject_resolved_metrics(merged->tree, fonts);
        for (std::size_t n = 0; n < merged->tree.size(); ++n) {
            const auto& style = merged->tree.metas[n].style.get();
            if (!style.typeface) continue;
            // The key is rebuilt from the node's style in the same way as the resolver's keys: the
            // weight counts as bold only for "bold", the posture as italic only for "italic".
            const auto it = fonts.find({*style.typeface, style.font_weight == "bold", style.font_posture == "italic"});
            if (it == fonts.end()) continue;
            EXPECT_EQ(merged->tree.nodes[n].font.resolved_widths.get(), it->second.widths.get());
        }
    }
    // The loop above skips nodes without a typeface and would pass with nothing to check. This
    // makes sure that some node did receive a font.
    EXPECT_GT(injected, 0u);
}

}  // namespace flatten_test
