// The tagged-structure pass: the glyph collection, the roles of the tree
// walk, block mapping, the seven refusal checks, splitting, joining, kinds
// and the tree's order, and the pass end to end through extract_blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/tagged_evidence.hpp"

namespace tagged_evidence_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using engine_test::PageSpec;
using engine_test::PdfBuilder;
using pdf_compliance::tagged::ElementDetails;
using pdf_compliance::tagged::ElementPath;
using pdf_compliance::tagged::StructElement;
using pdf_compliance::tagged::StructureTree;
using pdf_compliance::tagged::StructureTreeDetails;
using pdf_engine::blocks::Block;
using namespace pdf_engine::tagged_evidence;
namespace blocks = pdf_engine::blocks;

// Content streams in the tests pick this font by the name H, so a changed key has to be changed in
// each stream string too. The text holds bare dictionary entries without outer brackets, and
// two_page_table puts its own << >> around them.
const std::string HELVETICA_RESOURCES = "/Font << /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// ---- glyph collection ------------------------------------------------------

std::vector<PlacedGlyph> glyphs_of(const std::string& content, const std::string& extra = "") {
    PdfBuilder b;
    PageSpec page;
    page.content = content;
    page.resources = HELVETICA_RESOURCES;
    page.extra = extra;
    auto doc = open_doc(build_pages(b, {page}));
    auto pages = collect_glyphs(doc.pdf(), doc.text_extraction_settings());
    // The page count is an EXPECT because gtest's ASSERT macros leave the function with a plain
    // return, which does not compile in a helper that returns a value. The next line therefore has
    // to cope with an empty result itself instead of indexing into it.
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? std::vector<PlacedGlyph>{} : pages[0];
}

// Checks two independent properties of a glyph: the identifier of the innermost marked content
// that has one, and whether an artifact encloses it at any depth. The first case has both at once,
// since MCID 7 is kept although an /Artifact sequence surrounds it.
TEST(TaggedGlyphs, IdentifierAndArtifactPerGlyph) {
    struct Case {
        const char* content;
        std::vector<std::pair<std::optional<int>, bool>> expected;  // (mcid, artifact) per glyph
    };
    // In the second case /Span has no identifier, so the glyph inherits 7 from the enclosing /P.
    // In the third, A takes the inner 2, B follows the inner EMC and falls back to 1, and C comes
    // after both sequences have closed and has none. The render mode case expects 2 + 1 + 0 = 3
    // glyphs.
    const Case cases[] = {
        {"/Artifact BMC /Span <</MCID 7>> BDC BT /H 10 Tf 72 700 Td (A) Tj ET EMC EMC", {{7, true}}},
        {"/P <</MCID 7>> BDC /Span BMC BT /H 10 Tf 72 700 Td (A) Tj ET EMC EMC", {{7, false}}},
        {"/P <</MCID 1>> BDC /Span <</MCID 2>> BDC BT /H 10 Tf 72 700 Td (A) Tj ET EMC "
         "BT /H 10 Tf 90 700 Td (B) Tj ET EMC BT /H 10 Tf 72 600 Td (C) Tj ET",
         {{2, false}, {1, false}, {std::nullopt, false}}},
        // Fill and stroke paints twice, invisible once, clip-only not at all.
        {"/P <</MCID 3>> BDC BT /H 10 Tf 2 Tr 72 700 Td (A) Tj 3 Tr (B) Tj 7 Tr (C) Tj ET EMC",
         {{3, false}, {3, false}, {3, false}}},
        // An unbalanced EMC is ignored.
        {"EMC BT /H 10 Tf 72 700 Td (A) Tj ET", {{std::nullopt, false}}},
    };
    for (const auto& c : cases) {
        const auto glyphs = glyphs_of(c.content);
        std::vector<std::pair<std::optional<int>, bool>> got;
        for (const auto& g : glyphs) got.emplace_back(g.mcid ? std::optional<int>(*g.mcid) : std::nullopt, g.artifact);
        EXPECT_EQ(got, c.expected) << c.content;
    }
    const auto placed = glyphs_of("BT /H 10 Tf 72 700 Td (AB) Tj ET");
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_DOUBLE_EQ(placed[0].x, 72.0);
    EXPECT_DOUBLE_EQ(placed[0].y, 700.0);
    // The first origin is exactly the Td position, while the second depends on the advance width
    // of A in the font, so the test asks just that it lies further right.
    EXPECT_GT(placed[1].x, 72.0);
}

TEST(TaggedGlyphs, WidgetShownByItsValueAddsOneGlyphAtItsCentre) {
    PdfBuilder b;
    // The field has a value but no appearance stream, so the glyph has to come from /V and /Rect.
    // The six letters of the value still give one glyph, not six.
    const auto widget = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /V (Filled) /Rect [100 200 300 240] >>");
    PageSpec page;
    page.content = "/P <</MCID 0>> BDC BT /H 10 Tf 72 700 Td (A) Tj ET EMC";
    page.resources = HELVETICA_RESOURCES;
    page.extra = "/Annots [" + PdfBuilder::ref(widget) + "]";
    auto doc = open_doc(build_pages(b, {page}));
    const auto pages = collect_glyphs(doc.pdf(), doc.text_extraction_settings());
    ASSERT_EQ(pages.at(0).size(), 2u);
    // The widget's glyph follows those of the page content. Its place is the middle of /Rect, (100
    // + 300) / 2 = 200 and (200 + 240) / 2 = 220, and it has neither an identifier nor the
    // artifact mark.
    EXPECT_EQ(pages[0][1], (PlacedGlyph{std::nullopt, 200.0, 220.0, false}));
}

// ---- roles -----------------------------------------------------------------

StructElement el(std::string type, std::vector<StructElement> kids = {}, std::vector<std::int32_t> mcids = {}) {
    StructElement e;
    // This copy has to come before the move in the next line, or struct_type would be taken from
    // an emptied string. Both names are equal, so no test built on this helper depends on role
    // mapping.
    e.struct_type = type;
    e.mapped_type = std::move(type);
    e.kids = std::move(kids);
    e.mcids = std::move(mcids);
    // Page 0 is the page of the element's identifiers unless the details name another one for a
    // single identifier. Tests that need an element without a page reset this field afterwards.
    e.page = 0;
    return e;
}

// Hangs the elements under a root and runs visit_tree. A path in `details` starts with the index
// into `top` and goes on with child indexes, so {0, 1, 0, 0} is the first child of the first child
// of the second child of the first element.
VisitTotals walk(std::vector<StructElement> top, const StructureTreeDetails& details = {}) {
    StructureTree tree;
    tree.kids = std::move(top);
    return visit_tree(tree, details);
}

// Expects exactly one element with content. Containers that hold no identifier themselves, such as
// Table, TR or L, do not appear in the result, so a deep tree with one marked leaf still gives one
// role.
ElementRole only_role(std::vector<StructElement> top, const StructureTreeDetails& details = {}) {
    const auto totals = walk(std::move(top), details);
    EXPECT_EQ(totals.elements.size(), 1u);
    return totals.elements.empty() ? ElementRole{} : totals.elements[0].role;
}

// Wraps one marked LI in `depth` lists from the inside out. The lists nest directly, so depth 2
// gives L [L [LI]] with no LI between the two L elements.
StructElement nested_lists(int depth) {
    StructElement e = el("LI", {}, {1});
    for (int i = 0; i < depth; ++i) e = el("L", {std::move(e)});
    return e;
}

TEST(TaggedRoles, RolesFromTypes) {
    struct Case {
        const char* name;
        StructElement tree;
        ElementRole role;
    };
    // The list level is the number of enclosing L elements less one, held within 0 to 4: five
    // lists give 4, seven lists give 4 as well, and an LI without a list gives 0. The four numbers
    // of a cell are row, column, row span and column span, and a cell outside a table gets row 0,
    // column 0 and spans of 1.
    const Case cases[] = {
        {"H", el("H", {}, {1}), Heading{1}},
        {"H6", el("H6", {}, {1}), Heading{6}},
        {"Span in H2", el("H2", {el("Span", {}, {1})}), Heading{2}},
        {"P in LI", el("L", {el("LI", {el("P", {}, {1})})}), ListItem{0}},
        {"LI in one L", nested_lists(1), ListItem{0}},
        {"LI in two L", nested_lists(2), ListItem{1}},
        {"LI in five L", nested_lists(5), ListItem{4}},
        {"LI in seven L", nested_lists(7), ListItem{4}},
        {"LI outside L", el("LI", {}, {1}), ListItem{0}},
        {"P in TD", el("Table", {el("TR", {el("TD", {el("P", {}, {1})})})}), DataCell{{0, 0, 1, 1}}},
        {"TD outside any table", el("TD", {}, {1}), DataCell{{0, 0, 1, 1}}},
        {"TR outside any table", el("TR", {el("TH", {}, {1})}), HeaderCell{{0, 0, 1, 1}}},
        {"unknown type", el("Whatever", {}, {1}), Plain{}},
    };
    for (const auto& c : cases) EXPECT_EQ(only_role({c.tree}), c.role) << c.name;
}

TEST(TaggedRoles, TableRowsColumnsSpansAndHead) {
    // Table [THead [TR [TD a, TD b]], TBody [TR [TD c (row span 2), TD d], TR [TD e]]], P after it.
    StructureTreeDetails details;
    // The path leads through the table, TBody and its first TR to cell c. The two numbers after
    // the empty page list are the row span and the column span.
    details.insert({0, 1, 0, 0}, ElementDetails{{}, 2, 1});
    const auto totals = walk(
        {el("Table", {el("THead", {el("TR", {el("TD", {}, {1}), el("TD", {}, {2})})}),
                      el("TBody", {el("TR", {el("TD", {}, {3}), el("TD", {}, {4})}), el("TR", {el("TD", {}, {5})})})}),
         el("P", {}, {6})},
        details);
    std::vector<ElementRole> roles;
    for (const auto& e : totals.elements) roles.push_back(e.role);
    // The TD cells under THead become header cells, and the row count runs on from THead into
    // TBody. Cell c spans rows 1 and 2 in column 0, so e, the first child of its row, lands at row
    // 2, column 1. The paragraph after the table is plain again, so the table state ends with its
    // element.
    const std::vector<ElementRole> expected = {HeaderCell{{0, 0, 1, 1}}, HeaderCell{{0, 1, 1, 1}},
                                               DataCell{{1, 0, 2, 1}},   DataCell{{1, 1, 1, 1}},
                                               DataCell{{2, 1, 1, 1}},   Plain{}};
    EXPECT_EQ(roles, expected);
}

TEST(TaggedRoles, NestedTableKeepsOuterCounters) {
    const auto totals = walk({el(
        "Table",
        {el("TR", {el("TD", {el("Table", {el("TR", {el("TD", {}, {1}), el("TD", {}, {2})})})}), el("TD", {}, {3})})})});
    std::vector<ElementRole> roles;
    for (const auto& e : totals.elements) roles.push_back(e.role);
    // The inner table counts its two cells from row 0, column 0. The third entry is the outer
    // row's second cell, and it gets column 1 because the inner cells did not move the outer
    // counter.
    const std::vector<ElementRole> expected = {DataCell{{0, 0, 1, 1}}, DataCell{{0, 1, 1, 1}}, DataCell{{0, 1, 1, 1}}};
    EXPECT_EQ(roles, expected);
}

// ---- labels ----------------------------------------------------------------

std::vector<LabelNode> label_walk(std::vector<StructElement> top) {
    StructureTree tree;
    tree.kids = std::move(top);
    return label_nodes(tree, {});
}

// The owner of MCID `mcid` on page 0.
ContentLabel label_of(const std::vector<LabelNode>& nodes, std::int32_t mcid) {
    // Maps a pair of page and identifier to the number of the node that claims it, which is also
    // the index into `nodes`.
    const auto owners = label_owners(nodes);
    const auto it = owners.find(ContentRef{0, mcid});
    EXPECT_NE(it, owners.end()) << mcid;
    // A missing identifier gives a default label, so the caller's later checks fail with a message
    // instead of reading past the end of the map.
    return it == owners.end() ? ContentLabel{} : content_label(nodes, it->second);
}

// The label comes from the innermost element that decides it, while the list item, table and cell
// numbers come from enclosing elements. Of several nested items the nearest counts: MCID 3 lies in
// LI 6, which itself lies in LI 1, and it reports item 6 at level 1.
TEST(TaggedLabels, InnermostTypeOuterIds) {
    // L [LI [Lbl 1, LBody [P 2, L [LI [LBody [P 3]]]]]], Figure [Caption 4],
    // Table [TR [TD [P 5], TD [Caption 6]]], H2 7, Note 8, P 9.
    const auto nodes = label_walk(
        {el("L", {el("LI", {el("Lbl", {}, {1}),
                            el("LBody", {el("P", {}, {2}), el("L", {el("LI", {el("LBody", {el("P", {}, {3})})})})})})}),
         el("Figure", {el("Caption", {}, {4})}),
         el("Table", {el("TR", {el("TD", {el("P", {}, {5})}), el("TD", {el("Caption", {}, {6})})})}), el("H2", {}, {7}),
         el("Note", {}, {8}), el("P", {}, {9})});
    // Pre-order numbers: L 0, LI 1, Lbl 2, LBody 3, P 4, L 5, LI 6, LBody 7,
    // P 8, Figure 9, Caption 10, Table 11, TR 12, TD 13, P 14, TD 15,
    // Caption 16, H2 17, Note 18, P 19.
    ASSERT_EQ(nodes.size(), 20u);
    const auto marker = label_of(nodes, 1);
    EXPECT_EQ(marker.label, "list_item");
    EXPECT_EQ(marker.type, "Lbl");
    EXPECT_TRUE(marker.marker);
    EXPECT_EQ(marker.list_item, 1u);
    EXPECT_EQ(marker.list_level, 0);
    // The marker and the body text report the same item number, 1, which ties them together. The
    // `marker` flag is what tells them apart.
    const auto body = label_of(nodes, 2);
    EXPECT_EQ(body.list_item, 1u);
    EXPECT_FALSE(body.marker);
    const auto nested = label_of(nodes, 3);
    EXPECT_EQ(nested.list_item, 6u);
    EXPECT_EQ(nested.list_level, 1);
    const auto figure_caption = label_of(nodes, 4);
    EXPECT_EQ(figure_caption.label, "caption");
    // The content belongs to a P, yet the cell around it decides the label, so the paragraph's own
    // type does not turn it into ordinary text.
    const auto cell = label_of(nodes, 5);
    EXPECT_EQ(cell.label, "table");
    EXPECT_EQ(cell.table, 11u);
    EXPECT_EQ(cell.cell, 13u);
    // A caption inside a table cell is a caption that keeps its table.
    const auto cell_caption = label_of(nodes, 6);
    EXPECT_EQ(cell_caption.label, "caption");
    EXPECT_EQ(cell_caption.table, 11u);
    EXPECT_EQ(cell_caption.cell, 15u);
    const auto heading = label_of(nodes, 7);
    EXPECT_EQ(heading.label, "heading");
    EXPECT_EQ(heading.heading_level, 2);
    EXPECT_EQ(label_of(nodes, 8).label, "footnote");
    EXPECT_EQ(label_of(nodes, 9).label, "text");
    // The walk numbers elements as the role visit does.
    const auto totals = walk({el("H1", {}, {1}), el("L", {el("LI", {el("P", {}, {2})})})});
    const auto walked = label_walk({el("H1", {}, {1}), el("L", {el("LI", {el("P", {}, {2})})})});
    ASSERT_EQ(totals.elements.size(), 2u);
    // H1 is 0, L is 1, LI is 2 and P is 3. The role visit lists just the two elements with
    // content, so the P stands at position 1 there but carries pre-order number 3, which is the
    // index to use in the label nodes.
    EXPECT_EQ(walked[totals.elements[1].preorder].type, "P");
    // The walk has four nodes, so 99 is out of range, and the answer has to be the plain text
    // label rather than a read past the end.
    EXPECT_EQ(content_label(walked, 99).label, "text");
}

TEST(TaggedRoles, ReferencesPreorderAndCounts) {
    StructElement unplaced = el("P", {}, {3});
    unplaced.page.reset();
    StructureTreeDetails details;
    // The path names the third child of Sect, whose identifiers are 8 and 9. The page list runs
    // parallel to them: no entry for 8, so the element's page 0 holds, and page 4 for 9.
    details.insert({0, 2}, ElementDetails{{std::nullopt, 4}, 1, 1});
    StructElement with_text = el("Figure");
    with_text.actual_text = "x";
    const auto totals =
        walk({el("Sect", {el("P", {}, {5, 5}), unplaced, el("P", {}, {8, 9}), el("Div"), with_text})}, details);
    // Sect, its three paragraphs, the Div and the figure make six. Sect itself is not counted as
    // empty because it has children.
    EXPECT_EQ(totals.visited, 6u);
    EXPECT_EQ(totals.empty, 1u);  // the Div; the figure has replacement text
    EXPECT_EQ(totals.unplaced_refs, 1u);
    ASSERT_EQ(totals.elements.size(), 2u);
    // The visit keeps the repeated identifier 5 as it stands. Telling a repeat within one element
    // from a claim by two elements is left to owner_map.
    EXPECT_EQ(totals.elements[0].refs, (std::vector<ContentRef>{{0, 5}, {0, 5}}));
    EXPECT_EQ(totals.elements[0].preorder, 1u);
    // The second identifier has a page of its own.
    EXPECT_EQ(totals.elements[1].refs, (std::vector<ContentRef>{{0, 8}, {4, 9}}));
    // The paragraph without a page is missing from the list but still takes number 2, so the next
    // one is 3. If it were skipped in the count, the numbers would no longer agree with those of
    // label_nodes.
    EXPECT_EQ(totals.elements[1].preorder, 3u);
}

// ---- blocks ----------------------------------------------------------------

pdf_engine::text::TextSpan span(std::string text, double x, double y, double width = 40, double height = 10) {
    pdf_engine::text::TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    // The height doubles as the font size. No character boxes are set, so the box of a span comes
    // from its baseline and size: at y 700 and height 10 it reaches from 698 to 708.
    s.font_size = height;
    return s;
}

Block block(std::vector<pdf_engine::text::TextSpan> spans, std::size_t page = 0,
            blocks::BlockKind kind = blocks::Paragraph{}) {
    Block b;
    b.kind = kind;
    b.page = page;
    b.spans = std::move(spans);
    pdf_engine::text::TextBlock t{b.spans};
    b.text = t.text();
    // The box is derived from the spans, so this has to follow their assignment. Tests that
    // compare boxes or map glyphs depend on it.
    blocks::recompute_bbox(b);
    return b;
}

PlacedGlyph glyph(double x, double y, std::optional<std::int32_t> mcid, bool artifact = false) {
    // The argument order differs from the field order: the helper takes the position first, while
    // PlacedGlyph begins with the identifier.
    return PlacedGlyph{mcid, x, y, artifact};
}

TaggedElement element(std::vector<ContentRef> refs, std::size_t preorder, ElementRole role = Plain{}) {
    return TaggedElement{std::move(refs), preorder, role};
}

// Boxes are widened by 0.75 on each side before glyphs are tested against them. The first span
// starts at x 100, so 99.3 still lies inside 99.25, while a glyph at y 712 is above the widened
// top.
TEST(TaggedMapping, OwnersSpansArtifactsAndBounds) {
    const std::vector<TaggedElement> elements = {element({{0, 1}}, 0), element({{0, 2}}, 1)};
    const auto ownership = owner_map(elements);
    const std::vector<Block> list = {
        block({span("one", 100, 700), span("two", 150, 700)}), block({span("far", 100, 500)}, 5),  // no such page
    };
    const std::vector<std::vector<PlacedGlyph>> glyphs = {{
        glyph(101, 701, 1), glyph(120, 701, 1), glyph(151, 701, 2),
        glyph(99.3, 699.3, 2),                // within the widened box of the first span
        glyph(170, 712, 2),                   // above the block's widened box (top 708.75)
        glyph(145, 701, 1),                   // between the two spans: in the block, in no span
        glyph(NAN, 701, 1),                   // never inside
        glyph(130, 705, std::nullopt, true),  // an artifact glyph without identifier
        glyph(300, 300, 1),                   // outside
    }};
    const auto maps = map_blocks(list, glyphs, ownership);
    ASSERT_EQ(maps.size(), 2u);
    // Inside the block are the glyphs at x 101, 120, 151, 99.3, 145 and 130. The last one is the
    // artifact, so it counts both here and in artifact_glyphs.
    EXPECT_EQ(maps[0].glyphs, 6u);
    EXPECT_EQ(maps[0].artifact_glyphs, 1u);
    // Each pair is an element index and its number of glyphs. The glyph at x 145 lies in no span
    // and gives no vote, so element 0 has those at 101 and 120, and element 1 those at 151 and
    // 99.3. With two each, the smaller index comes first.
    EXPECT_EQ(maps[0].owners, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
    EXPECT_EQ(maps[0].span_owners, (std::vector<std::optional<std::size_t>>{0, 1}));  // tie to the smaller index
    EXPECT_TRUE(maps[0].mapped());
    EXPECT_EQ(maps[1].glyphs, 0u);
    EXPECT_TRUE(maps[1].owners.empty());
    // A block on a page without glyph data keeps one entry per span, each without an owner, so
    // span_owners can still be read in step with the block's spans.
    EXPECT_EQ(maps[1].span_owners, (std::vector<std::optional<std::size_t>>{std::nullopt}));
}

TEST(TaggedMapping, SpanOverTwoCellsIsCutWhereTheOwnerChanges) {
    // "67,276 Those": 12 characters over 60 units, 5 each; the figure's
    // glyphs stand at 100..125, the word's at 135..155.
    struct Case {
        const char* name;
        std::vector<ElementRole> roles;    // of MCID 1 and MCID 2
        std::vector<std::int32_t> owners;  // per glyph, left to right
        std::vector<std::string> texts;
    };
    const std::vector<double> xs = {100, 105, 110, 115, 120, 125, 135, 140, 145, 150, 155};
    // A cut needs two different cells and a single change of owner from left to right. In the
    // interleaved case the owners run 1, 1, 2, 1 and no single position separates them, so the
    // span stays whole. A paragraph as the second owner does not cause a cut either.
    const Case cases[] = {
        {"two cells", {DataCell{}, DataCell{{0, 1}}}, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}, {"67,276", "Those"}},
        {"a header cell and a data cell",
         {HeaderCell{}, DataCell{{1, 0}}},
         {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2},
         {"67,276", "Those"}},
        {"one cell", {DataCell{}, DataCell{{0, 1}}}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {"67,276 Those"}},
        {"interleaved", {DataCell{}, DataCell{{0, 1}}}, {1, 1, 2, 1, 1, 1, 2, 2, 2, 2, 2}, {"67,276 Those"}},
        {"a cell and a paragraph", {DataCell{}, Plain{}}, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}, {"67,276 Those"}},
    };
    for (const auto& c : cases) {
        const std::vector<TaggedElement> elements = {element({{0, 1}}, 0, c.roles[0]),
                                                     element({{0, 2}}, 1, c.roles[1])};
        const auto ownership = owner_map(elements);
        std::vector<Block> list = {block({span("67,276 Those", 100, 700, 60)})};
        std::vector<std::vector<PlacedGlyph>> glyphs(1);
        for (std::size_t i = 0; i < xs.size(); ++i) glyphs[0].push_back(glyph(xs[i], 701, c.owners[i]));
        // The return value tells whether any span was cut, and the list is changed in place.
        EXPECT_EQ(part_cell_spans(list, glyphs, ownership, elements), c.texts.size() > 1) << c.name;
        std::vector<std::string> texts;
        for (const auto& s : list[0].spans) texts.push_back(s.text);
        EXPECT_EQ(texts, c.texts) << c.name;
        if (c.texts.size() == 2) {
            // The map is built after the cut because span_owners has one entry per span. A map
            // taken before it would describe one span where the block now has two, and split_mixed
            // reads both together.
            const auto maps = map_blocks(list, glyphs, ownership);
            EXPECT_EQ(maps[0].span_owners, (std::vector<std::optional<std::size_t>>{0, 1})) << c.name;
            const auto pieces = split_mixed(list, maps, false);
            ASSERT_EQ(pieces.size(), 2u) << c.name;
            // The space between the figure and the word belongs to neither piece; it is dropped at
            // the cut.
            EXPECT_EQ(pieces[0].block.text, "67,276") << c.name;
            EXPECT_EQ(pieces[1].block.text, "Those") << c.name;
        }
    }
}

TEST(TaggedMapping, LaterClaimWinsAndIsRecorded) {
    const auto o = owner_map(std::vector<TaggedElement>{element({{0, 1}, {0, 1}, {0, 2}}, 0), element({{0, 2}}, 3)});
    EXPECT_EQ(o.owner.at(ContentRef(0, 1)), 0u);
    // The stored value is the position in the element list, not the pre-order number: the later
    // claimant has pre-order 3 but is found as 1.
    EXPECT_EQ(o.owner.at(ContentRef(0, 2)), 1u);
    EXPECT_EQ(o.duplicate_claims, (std::vector<ContentRef>{{0, 2}}));  // the repeat within one element is no claim
}

TEST(TaggedRefusals, KendallTau) {
    EXPECT_EQ(kendall_tau(std::vector<std::size_t>{0, 1, 2, 3}), 1.0);
    EXPECT_EQ(kendall_tau(std::vector<std::size_t>{3, 2, 1, 0}), -1.0);
    // Two values are too few for a verdict, so the result is empty rather than 1. A page with two
    // blocks is therefore not judged by its order.
    EXPECT_EQ(kendall_tau(std::vector<std::size_t>{0, 1}), std::nullopt);           // one pair
    // Five equal values leave no pair to count, and the function returns nothing instead of
    // dividing zero by zero.
    EXPECT_EQ(kendall_tau(std::vector<std::size_t>{2, 2, 2, 2, 2}), std::nullopt);  // ties count in neither
    // 0 2 1 3: five concordant pairs, one discordant.
    EXPECT_DOUBLE_EQ(*kendall_tau(std::vector<std::size_t>{0, 2, 1, 3}), 4.0 / 6.0);
}

// A setting for the refusal checks: `mapped` blocks of `chars` characters
// each owned in turn by elements whose pre-order numbers are `order`, and
// `unmapped` blocks of `loose_chars` characters without owner. The drawn set
// holds every referenced pair.
struct Setting {
    // The position stands for the element, its MCID and its block at the same time; the value is
    // the element's pre-order number. Ascending values mean that page order and tree order agree.
    std::vector<std::size_t> order = {0, 1, 2, 3};
    std::size_t unmapped = 0;
    std::size_t chars = 10;
    std::size_t loose_chars = 10;
    // The first so many elements get a heading role, and the rest stay plain.
    std::size_t headings = 0;
    // This is written straight into the totals and not derived from `order`, so the share of empty
    // elements can be set without building them.
    std::size_t visited = 4;
    std::size_t empty = 0;
    std::size_t unplaced = 0;
    std::size_t undrawn = 0;  // elements whose pair is not drawn
    bool duplicate = false;

    // Blocks and maps are filled in parallel, entry i of one belonging to entry i of the other,
    // because refusal_reasons receives them as two separate lists.
    std::vector<Refusal> run() const {
        VisitTotals totals;
        totals.visited = visited;
        totals.empty = empty;
        totals.unplaced_refs = unplaced;
        std::vector<Block> list;
        std::vector<BlockMap> maps;
        std::vector<std::vector<PlacedGlyph>> glyphs(1);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto mcid = static_cast<std::int32_t>(i);
            totals.elements.push_back(element({{0, mcid}}, order[i], i < headings ? ElementRole{Heading{1}} : Plain{}));
            // The position does not matter here, since the block maps are written by hand. The
            // glyph only makes the pair of page 0 and this identifier count as drawn.
            if (i >= undrawn) glyphs[0].push_back(glyph(0, 0, mcid));
            Block b;
            b.text = std::string(chars, 'x');
            list.push_back(b);
            BlockMap m;
            m.owners = {{i, 3}};
            m.glyphs = 3;
            maps.push_back(m);
        }
        for (std::size_t i = 0; i < unmapped; ++i) {
            Block b;
            b.text = std::string(loose_chars, 'y');
            list.push_back(b);
            // A default map has no owners, so the characters of this block count towards the total
            // but not towards the covered part.
            maps.push_back(BlockMap{});
        }
        // A further element claims the pair of element 0. It has to be added before owner_map
        // runs, because that is where the double claim is recorded.
        if (duplicate) totals.elements.push_back(element({{0, 0}}, 99));
        const auto ownership = owner_map(totals.elements);
        return refusal_reasons(list, maps, totals, ownership, glyphs);
    }
};

TEST(TaggedRefusals, EachCheckAtItsBoundary) {
    using R = Refusal;
    // Applies one change to a fresh, well-formed setting and returns what fires, so each case
    // departs from the same passing state and cases do not influence each other.
    auto with = [](auto change) {
        Setting s;
        change(s);
        return s.run();
    };
    struct Case {
        const char* name;
        std::vector<Refusal> fired;
    };
    // The limits come in pairs on either side of one half. Six of ten empty elements fire and five
    // do not; five unplaced references against four drawn ones fire and four do not. Coverage
    // works the other way round: 40 of 80 characters is enough and 40 of 81 is not. With no
    // characters there is nothing to cover, and that refuses as well.
    const Case cases[] = {
        {"well formed", with([](Setting&) {})},
        {"6 of 10 empty", with([](Setting& s) { s.visited = 10, s.empty = 6; })},
        {"5 of 10 empty", with([](Setting& s) { s.visited = 10, s.empty = 5; })},
        {"one duplicate claim", with([](Setting& s) { s.duplicate = true; })},
        {"3 of 4 not drawn", with([](Setting& s) { s.undrawn = 3; })},
        {"2 of 4 not drawn", with([](Setting& s) { s.undrawn = 2; })},
        {"4 drawn, 5 unplaced", with([](Setting& s) { s.unplaced = 5; })},
        {"4 drawn, 4 unplaced", with([](Setting& s) { s.unplaced = 4; })},
        {"3 of 4 headings", with([](Setting& s) { s.headings = 3; })},
        {"2 of 4 headings", with([](Setting& s) { s.headings = 2; })},
        // 40 characters mapped out of 80, then out of 81.
        {"exactly half covered", with([](Setting& s) { s.unmapped = 1, s.loose_chars = 40; })},
        {"one character short of half", with([](Setting& s) { s.unmapped = 1, s.loose_chars = 41; })},
        {"no characters at all", with([](Setting& s) { s.chars = 0; })},
        {"reverse order", with([](Setting& s) {
             // All six pairs run against the tree, so the correlation is -1 and the order check
             // fires.
             s.order = {3, 2, 1, 0};
         })},
        {"two mapped blocks reversed", with([](Setting& s) {
             // One pair gives no correlation, so this reversal is not taken as evidence against
             // the tree.
             s.order = {1, 0}, s.visited = 2;
         })},
    };
    // Matched to the cases by position. A case added above needs its entry at the same place here,
    // since the loop runs over the number of cases and indexes this list with it.
    const std::vector<std::vector<Refusal>> expected = {
        {},
        {R::EmptyElements},
        {},
        {R::DuplicateClaims},
        {R::DanglingReferences},
        {},
        {R::DanglingReferences},
        {},
        {R::Headings},
        {},
        {},
        {R::Coverage},
        {R::Coverage},
        {R::Order},
        {},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].fired, expected[i]) << cases[i].name;

    VisitTotals none;
    // With no placeable element the answer is this one reason. The coverage check is not reported
    // on top of it, although there are no characters either.
    EXPECT_EQ(refusal_reasons({}, {}, none, {}, {}), std::vector<Refusal>{R::NothingPlaceable});
}

// ---- pieces, kinds and order -----------------------------------------------

BlockMap owned_spans(std::vector<std::optional<std::size_t>> span_owners) {
    // Builds the map that a block would have if each owned span held one glyph, so the splitting
    // tests can state owners directly without placing glyphs.
    BlockMap m;
    absl::flat_hash_map<std::size_t, std::size_t> counts;
    for (auto o : span_owners)
        if (o) ++counts[*o];
    m.owners.assign(counts.begin(), counts.end());
    // A hash map has no fixed iteration order, so the pairs are sorted: most glyphs first, then
    // the smaller element index. This is the order map_blocks delivers.
    std::sort(m.owners.begin(), m.owners.end(),
              [](auto a, auto b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    m.span_owners = std::move(span_owners);
    m.glyphs = 1;
    return m;
}

TEST(TaggedPieces, SpanGroupsFollowOwnersAndLookAhead) {
    struct Case {
        std::vector<std::optional<std::size_t>> owners;
        std::vector<std::pair<std::optional<std::size_t>, std::string>> pieces;
    };
    constexpr auto N = std::nullopt;
    // A block without a single owner stays in one piece without an owner. Otherwise a piece ends
    // only where an owned span has a different owner from the group before it, so {0, N, 1} gives
    // "a b" and "c", not three pieces.
    const Case cases[] = {
        {{0, 0, 1}, {{0, "a b"}, {1, "c"}}},
        {{N, 0, 1}, {{0, "a b"}, {1, "c"}}},  // a leading span takes the next
                                              // owner
        {{0, N, 1}, {{0, "a b"}, {1, "c"}}},  // an unowned span joins the owned group before it
        {{0, 1, N}, {{0, "a"}, {1, "b c"}}},
        {{N, N, N}, {{N, "a b c"}}},
        {{0, 0, 0}, {{0, "a b c"}}},
    };
    for (const auto& c : cases) {
        std::vector<Block> list = {block({span("a", 100, 700, 10), span("b", 120, 700, 10), span("c", 140, 700, 10)})};
        const auto pieces = split_mixed(list, std::vector<BlockMap>{owned_spans(c.owners)}, false);
        std::vector<std::pair<std::optional<std::size_t>, std::string>> got;
        for (const auto& p : pieces) got.emplace_back(p.owner, p.block.text);
        EXPECT_EQ(got, c.pieces);
    }
}

TEST(TaggedPieces, HeadingLineSplitsFromItsParagraph) {
    const std::vector<TaggedElement> elements = {element({{0, 0}}, 1, Heading{1}), element({{0, 1}}, 2)};
    std::vector<Block> list = {
        block({span("Title", 72, 720, 60, 18), span("Body text", 72, 690, 80, 10), span("goes on", 72, 676, 70, 10)})};
    // The steps build on each other: splitting assigns owners, joining merges the pieces of one
    // owner, set_kinds reads the finished text of each piece, and order_by_tree turns the pieces
    // into the final block list.
    auto pieces = split_mixed(list, std::vector<BlockMap>{owned_spans({0, 1, 1})}, false);
    pieces = join_pieces(std::move(pieces), false);
    set_kinds(pieces, elements, std::vector<std::pair<double, double>>{{612, 792}});
    const auto out = order_by_tree(std::move(pieces), elements);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, blocks::BlockKind(blocks::Heading{1}));
    EXPECT_EQ(out[0].text, "Title");
    // Without character boxes a span reaches from 0.2 below to 0.8 of its size above the baseline.
    EXPECT_EQ(out[0].bbox, (pdf_engine::text::Box{72, 716.4, 132, 734.4}));
    EXPECT_EQ(out[1].kind, blocks::BlockKind(blocks::Paragraph{}));
    EXPECT_EQ(out[1].text, "Body text goes on");
    // The index is given out anew by order_by_tree, since one block has become two.
    EXPECT_EQ(out[1].reading_index, 1u);
}

TEST(TaggedKinds, KindsFromRoles) {
    // `before` is the kind found by the page geometry and `after` the one that the element's role
    // leads to.
    struct Case {
        const char* name;
        ElementRole role;
        blocks::BlockKind before;
        std::string text;
        blocks::BlockKind after;
        std::string text_after;
    };
    using blocks::BlockKind;
    // Heading levels stop at 3, so H5 becomes 3. A marker gives the item its number and leaves the
    // text: "1." is 1, "b)" is 2 and "c." is 3. "2.1" is no marker, so the text stays whole and
    // the item has no number. Without a marker the number found earlier survives, as the 4 in
    // "item kept ordered" does, while the level comes from the role.
    const Case cases[] = {
        {"H5", Heading{5}, blocks::Paragraph{}, "Title", blocks::Heading{3}, "Title"},
        {"P over a heading", Plain{}, blocks::Heading{2}, "Text", blocks::Paragraph{}, "Text"},
        {"P over a cell", Plain{}, blocks::TableCell{true, 1, 2, 1, 1}, "Text", blocks::Paragraph{}, "Text"},
        {"P over a caption", Plain{}, blocks::Caption{}, "Figure 1: x", blocks::Paragraph{}, "Figure 1: x"},
        {"P over a page header", Plain{}, blocks::Header{}, "Journal", blocks::Paragraph{}, "Journal"},
        {"numbered item", ListItem{0}, blocks::Paragraph{}, "1. First thing", blocks::ListItem{0, 1}, "First thing"},
        {"lettered item", ListItem{1}, blocks::Paragraph{}, "b) Second", blocks::ListItem{1, 2}, "Second"},
        {"bullet item", ListItem{0}, blocks::Paragraph{}, "\xE2\x80\xA2 Bullet", blocks::ListItem{0, std::nullopt},
         "Bullet"},
        {"section number", ListItem{0}, blocks::Paragraph{}, "2.1 Scope of work", blocks::ListItem{0, std::nullopt},
         "2.1 Scope of work"},
        // The marker is kept in the text; its number still orders the item.
        {"spaces before marker", ListItem{0}, blocks::Paragraph{}, "  1. Indented", blocks::ListItem{0, 1},
         "  1. Indented"},
        {"item kept ordered", ListItem{0}, blocks::ListItem{0, 4}, "No marker", blocks::ListItem{0, 4}, "No marker"},
        {"deep item", ListItem{4}, blocks::ListItem{0, 3}, "c. Third", blocks::ListItem{4, 3}, "Third"},
        {"header cell", HeaderCell{{0, 1, 2, 1}}, blocks::Paragraph{}, "Name", blocks::TableCell{true, 0, 1, 2, 1},
         "Name"},
        {"data cell", DataCell{{3, 0, 1, 1}}, blocks::Paragraph{}, "7", blocks::TableCell{false, 3, 0, 1, 1}, "7"},
    };
    for (const auto& c : cases) {
        Block b = block({span("x", 72, 700)}, 0, c.before);
        // Replaces the text derived from the span, so the case controls exactly what the marker
        // detection reads.
        b.text = c.text;
        b.table_measures = blocks::TableMeasures{1, 2, 3, 4, 5};
        b.score = 0.5;
        std::vector<Piece> pieces = {Piece{b, 0, false}};
        set_kinds(pieces, std::vector<TaggedElement>{element({{0, 0}}, 0, c.role)}, {});
        EXPECT_EQ(pieces[0].block.kind, c.after) << c.name;
        EXPECT_EQ(pieces[0].block.text, c.text_after) << c.name;
        // The score and the table measures were taken for the earlier kind, so they survive only
        // if the kind stays equal. Of these cases that holds for "item kept ordered" alone; a new
        // list level or a new number already counts as a change.
        const bool changed = !(c.before == c.after);
        EXPECT_EQ(pieces[0].block.score.has_value(), !changed) << c.name;
        EXPECT_EQ(pieces[0].block.table_measures.has_value(), !changed) << c.name;
    }
}

TEST(TaggedKinds, ArtifactsBecomeHeadersOrFooters) {
    // Page 0 has a normal height, page 1 has a height of zero, and further pages have no entry.
    // The last two pieces use page 1 and page 7.
    const std::vector<std::pair<double, double>> sizes = {{612, 792}, {612, 0}};
    std::vector<Piece> pieces = {Piece{block({span("Journal", 250, 760)}), std::nullopt, true},
                                 Piece{block({span("3", 300, 40)}), std::nullopt, true},
                                 Piece{block({span("Journal", 250, 760)}, 1), std::nullopt, true},
                                 Piece{block({span("Journal", 250, 760)}, 7), std::nullopt, true}};
    // An artifact gets its kind from its place relative to the page height: 760 of 792 is a header
    // and 40 is a footer. Without a usable height there is nothing to compare with, so the piece
    // at 760 becomes a footer there.
    set_kinds(pieces, {}, sizes);
    EXPECT_EQ(pieces[0].block.kind, blocks::BlockKind(blocks::Header{}));
    EXPECT_EQ(pieces[1].block.kind, blocks::BlockKind(blocks::Footer{}));
    EXPECT_EQ(pieces[2].block.kind, blocks::BlockKind(blocks::Footer{}));  // no positive height
    EXPECT_EQ(pieces[3].block.kind, blocks::BlockKind(blocks::Footer{}));  // no size at all
}

std::vector<std::string> texts(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.text);
    return out;
}

TEST(TaggedOrder, TreeOrderWithUnownedBlocksInPlace) {
    // Owners' pre-order numbers: a=4, b=2, c=6; x and y have no owner, h is furniture.
    const std::vector<TaggedElement> elements = {element({}, 4), element({}, 2), element({}, 6)};
    auto piece = [](std::string t, std::optional<std::size_t> owner, blocks::BlockKind kind = blocks::Paragraph{}) {
        Block b;
        b.text = std::move(t);
        b.kind = kind;
        // Set on purpose, so that the loop at the end can see order_by_tree clear a stale mark.
        b.continues_previous = true;
        return Piece{b, owner, false};
    };
    std::vector<Piece> pieces;
    pieces.push_back(piece("x", std::nullopt));
    pieces.push_back(piece("h", std::nullopt, blocks::Header{}));
    pieces.push_back(piece("a", 0));
    pieces.push_back(piece("y", std::nullopt));
    pieces.push_back(piece("b", 1));
    pieces.push_back(piece("c", 2));
    // Page headers do not take part in the tree order: h stands second in the input and comes out
    // last. Blocks with equal sort values keep their input order, which puts x before y.
    const auto out = order_by_tree(std::move(pieces), elements);
    // x before a (3 < 4); y between a and b: 4 + (2 - 4) / 2 = 3, so before a as well, after x.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"b", "x", "y", "a", "c", "h"}));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].reading_index, i);
        EXPECT_FALSE(out[i].continues_previous);
    }
}

// Joining goes by owner and page, not by adjacency: "Must" and "Under" become one piece although
// "His" stands between them in the input.
TEST(TaggedJoin, PiecesTheGeometryKeptApartJoinInTreeOrder) {
    // A header cell wrapped over two lines that the geometry read row by row:
    // "Must", then the next cell "His", then "Under" of the first cell again.
    const std::vector<TaggedElement> elements = {element({}, 3, HeaderCell{{0, 1, 1, 1}}),
                                                 element({}, 5, HeaderCell{{0, 2, 1, 1}}), element({}, 7, ListItem{0})};
    auto piece = [](std::string t, double x, double y, std::size_t owner, std::size_t page = 0) {
        return Piece{block({span(std::move(t), x, y, 30)}, page), owner, false};
    };
    std::vector<Piece> pieces = {piece("Must", 100, 700, 0),  piece("His", 200, 700, 1),
                                 piece("Under", 100, 686, 0), piece("1. Item", 100, 600, 2),
                                 piece("text", 100, 586, 2),  piece("goes", 100, 740, 2, 1)};
    pieces = join_pieces(std::move(pieces), false);
    set_kinds(pieces, elements, {});
    const auto out = order_by_tree(std::move(pieces), elements);
    // The marker "1." is gone and "text" follows directly, because set_kinds ran on the joined
    // piece.
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Must Under", "His", "Item text", "goes"}));
    EXPECT_EQ(out[0].kind, blocks::BlockKind(blocks::TableCell{true, 0, 1, 1, 1}));
    // The union of both lines: the lower one starts at 686 - 2 = 684 and the upper one ends at 700
    // + 8 = 708.
    EXPECT_EQ(out[0].bbox, (pdf_engine::text::Box{100, 684, 130, 708}));
    EXPECT_EQ(out[2].kind, blocks::BlockKind(blocks::ListItem{0, 1}));
    EXPECT_TRUE(out[3].continues_previous);  // the same item on the next page stays a block of its own
}

TEST(TaggedJoin, PiecesOfOneElementJoinOnlyOnOnePage) {
    const std::vector<TaggedElement> elements = {element({}, 0), element({}, 1)};
    auto piece = [](std::string t, double y, std::size_t page, std::size_t owner) {
        return Piece{block({span(std::move(t), 72, y, 100)}, page), owner, false};
    };
    std::vector<Piece> pieces = {piece("first part", 700, 0, 0), piece("second part of the", 680, 0, 0),
                                 piece("sentence", 740, 1, 0), piece("Other", 700, 1, 1)};
    pieces = join_pieces(std::move(pieces), false);
    // Four pieces become three, since the two of element 0 on page 0 merge and its third part on
    // page 1 stays apart. A joined block has one page and one box, so it cannot reach across a
    // page break.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].block.text, "first part second part of the");
    EXPECT_EQ(pieces[0].block.bbox, (pdf_engine::text::Box{72, 678, 172, 708}));
    set_kinds(pieces, elements, {});
    const auto out = order_by_tree(std::move(pieces), elements);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].text, "sentence");
    EXPECT_EQ(out[1].page, 1u);
    EXPECT_EQ(out[1].bbox, (pdf_engine::text::Box{72, 738, 172, 748}));
    // The mark needs an earlier block of the same element. "Other" stands on the same page but
    // belongs to another element, so it begins a block of its own.
    EXPECT_TRUE(out[1].continues_previous);
    EXPECT_FALSE(out[2].continues_previous);
}

TEST(TaggedTables, OneTreeTableOverTwoPagesContinuesOnTheSecond) {
    // One table (pre-order 0): a header row, rows 1 and 2 on page 0, the rest of
    // row 2's first cell and rows 3 and 4 on page 1. `repeat` draws the header
    // row again on page 1 under the same header elements.
    auto cell = [](std::size_t preorder, std::uint16_t row, std::uint16_t col, bool header) {
        TaggedElement e = header ? element({}, preorder, HeaderCell{{row, col, 1, 1}})
                                 : element({}, preorder, DataCell{{row, col, 1, 1}});
        // Names the table by its pre-order number. Cells that share this value belong to one
        // table, on whichever page they are drawn.
        e.table = 0;
        return e;
    };
    // Pre-order numbers 1, 4, 7, 10 and 13 are missing because they belong to the rows, which hold
    // no content of their own. The pieces below refer to these entries by position, 0 to 10, not
    // by pre-order number.
    std::vector<TaggedElement> elements = {cell(2, 0, 0, true),   cell(3, 0, 1, true),   cell(5, 1, 0, false),
                                           cell(6, 1, 1, false),  cell(8, 2, 0, false),  cell(9, 2, 1, false),
                                           cell(11, 3, 0, false), cell(12, 3, 1, false), cell(14, 4, 0, false),
                                           cell(15, 4, 1, false), element({}, 16)};
    elements.back().table = std::nullopt;
    struct Case {
        const char* name;
        bool repeat;
        bool split;
        // Page 1's cells after the pass: text, row, column.
        std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t>> second;
    };
    // The second page counts its rows from 0. Tree row 3, with g and h, becomes row 0 when nothing
    // precedes it. It becomes row 1 when the repeated header or the rest of the broken cell e
    // takes the first row.
    const Case cases[] = {
        {"rows only", false, false, {{"g", 0, 0}, {"h", 0, 1}, {"i", 1, 0}, {"j", 1, 1}}},
        {"header repeated",
         true,
         false,
         {{"A", 0, 0}, {"B", 0, 1}, {"g", 1, 0}, {"h", 1, 1}, {"i", 2, 0}, {"j", 2, 1}}},
        {"cell broken by the page", false, true, {{"e2", 0, 0}, {"g", 1, 0}, {"h", 1, 1}, {"i", 2, 0}, {"j", 2, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<Piece> pieces;
        auto add = [&](std::string t, std::size_t page, std::size_t owner, double x, double y) {
            pieces.push_back(Piece{block({span(std::move(t), x, y)}, page), owner, false});
        };
        add("A", 0, 0, 72, 700), add("B", 0, 1, 200, 700);
        add("c", 0, 2, 72, 680), add("d", 0, 3, 200, 680);
        add("e", 0, 4, 72, 60), add("f", 0, 5, 200, 60);
        // The repeated header uses owners 0 and 1 again, so one element has pieces on both pages.
        if (c.repeat) add("A", 1, 0, 72, 740), add("B", 1, 1, 200, 740);
        if (c.split) add("e2", 1, 4, 72, 730);
        add("g", 1, 6, 72, 720), add("h", 1, 7, 200, 720);
        add("i", 1, 8, 72, 700), add("j", 1, 9, 200, 700);
        add("After the table.", 1, 10, 72, 600);
        set_kinds(pieces, elements, {});
        const auto out = order_by_tree(std::move(pieces), elements);
        std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t>> first;
        std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t>> second;
        // The size of the list stands for "not found yet", so the test in the loop picks the first
        // cell of page 1 and no later one.
        std::size_t first_on_second = out.size();
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto* t = std::get_if<blocks::TableCell>(&out[i].kind);
            if (!t) continue;
            if (out[i].page == 1 && first_on_second == out.size()) first_on_second = i;
            // The mark belongs to the first cell of the second page alone. It joins the two parts
            // of the table, not single cells, so the cells after it do not carry it.
            EXPECT_EQ(out[i].continues_previous, i == first_on_second) << c.name << " " << out[i].text;
            (out[i].page == 0 ? first : second).emplace_back(out[i].text, t->row, t->col);
        }
        // The first page keeps the tree's rows.
        EXPECT_EQ(first, (std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t>>{
                             {"A", 0, 0}, {"B", 0, 1}, {"c", 1, 0}, {"d", 1, 1}, {"e", 2, 0}, {"f", 2, 1}}))
            << c.name;
        EXPECT_EQ(second, c.second) << c.name;
        // Page order: every cell of page 0 before the first of page 1.
        EXPECT_EQ(first_on_second, 6u) << c.name;
        EXPECT_EQ(out.back().text, "After the table.") << c.name;
        EXPECT_FALSE(out.back().continues_previous) << c.name;
    }
}

TEST(TaggedTables, EmptyCellsKeepTheirPlaceWithinTheTable) {
    // Two header rows under an empty corner cell spanning both, a body row
    // with an empty cell, an empty row, and a row that breaks over a page
    // for which the producer adds two empty cells past the last column.
    StructureTreeDetails details;
    // The path leads to the corner cell: table, first row, first child. With its row span of 2 it
    // takes up column 0 of row 1 too, so the two cells of that row start at column 1.
    details.insert({0, 0, 0}, ElementDetails{{}, 2, 1});
    const auto totals =
        walk({el("Table", {el("TR", {el("TH"), el("TH", {}, {1}), el("TH", {}, {2})}),
                           el("TR", {el("TH", {}, {3}), el("TH", {}, {4})}),
                           el("TR", {el("TD", {}, {5}), el("TD", {el("P")}), el("TD", {}, {6})}),
                           el("TR", {el("TD"), el("TD"), el("TD")}),
                           el("TR", {el("TD", {}, {7}), el("TD", {}, {8}), el("TD", {}, {9}), el("TD"), el("TD")})})},
             details);
    // One corner, the TD with an empty P, three cells of the empty row and two cells past the last
    // column.
    ASSERT_EQ(totals.empty_cells.size(), 7u);
    EXPECT_EQ(totals.empty_cells[0].role, ElementRole(HeaderCell{{0, 0, 2, 1}}));
    EXPECT_EQ(totals.empty_cells[1].role, ElementRole(DataCell{{2, 1, 1, 1}}));  // its P claims nothing
    // This cell is the fifth of its row, so the visit reports column 4 although the table has
    // three columns with content. Leaving it out is the work of order_by_tree.
    EXPECT_EQ(totals.empty_cells[6].role, ElementRole(DataCell{{4, 4, 1, 1}}));
    EXPECT_EQ(totals.empty_cells[0].table, std::optional<std::size_t>(0));
    ASSERT_EQ(totals.elements.size(), 9u);
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < totals.elements.size(); ++i) {
        // The integer division puts three cells on a line, at 700, 686 and 672. These lines do not
        // follow the rows of the tree, so the positions checked below cannot come from the
        // geometry.
        const double y = 700 - 14.0 * static_cast<double>(i / 3);
        pieces.push_back(
            Piece{block({span(std::to_string(i + 1), 100 + 50.0 * static_cast<double>(i % 3), y)}), i, false});
    }
    set_kinds(pieces, totals.elements, {});
    const auto out = order_by_tree(std::move(pieces), totals.elements, false, totals.empty_cells);
    std::string cells;
    for (const auto& b : out) {
        // std::get throws for another kind, so a block that is not a table cell fails the test
        // here.
        const auto& t = std::get<blocks::TableCell>(b.kind);
        // Written as text, "@", row and column, with "_" for an empty text, "h" for a header cell
        // and "r2" for a row span of 2. Two of the seven empty cells turn up in the expected
        // string: the corner and the one at row 2, column 1.
        cells += (b.text.empty() ? "_" : b.text) + "@" + std::to_string(t.row) + "," + std::to_string(t.col) +
                 (t.header ? "h" : "") + (t.row_span > 1 ? "r" + std::to_string(t.row_span) : "") + " ";
    }
    // Row 3 has nothing in it: the writer fills it out, no blocks are made for it.
    EXPECT_EQ(cells, "_@0,0hr2 1@0,1h 2@0,2h 3@1,1h 4@1,2h 5@2,0 _@2,1 6@2,2 7@4,0 8@4,1 9@4,2 ");
    EXPECT_EQ(out[0].page, 0u);
    // A block made for an empty cell has no spans, so code that goes through the blocks cannot
    // count on a first span. Its page comes from the cells around it.
    EXPECT_TRUE(out[0].spans.empty());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].reading_index, i);
}

TEST(TaggedTables, RepeatedHeaderRowTakesItsEmptyCellsAlong) {
    // Header row: an empty corner and "B", drawn on both pages under the same
    // element; one body row per page.
    const auto totals =
        walk({el("Table", {el("TR", {el("TH"), el("TH", {}, {1})}), el("TR", {el("TD", {}, {2}), el("TD", {}, {3})}),
                           el("TR", {el("TD", {}, {4}), el("TD", {}, {5})})})});
    ASSERT_EQ(totals.elements.size(), 5u);
    ASSERT_EQ(totals.empty_cells.size(), 1u);
    std::vector<Piece> pieces;
    auto add = [&](std::string t, std::size_t page, std::size_t owner, double x, double y) {
        pieces.push_back(Piece{block({span(std::move(t), x, y)}, page), owner, false});
    };
    add("B", 0, 0, 200, 700), add("c", 0, 1, 72, 680), add("d", 0, 2, 200, 680);
    // The header cell B is drawn again under owner 0. The corner cell has no drawing on either
    // page, so the pass has to add it on page 1 by itself.
    add("B", 1, 0, 200, 740), add("e", 1, 3, 72, 720), add("f", 1, 4, 200, 720);
    set_kinds(pieces, totals.elements, {});
    const auto out = order_by_tree(std::move(pieces), totals.elements, false, totals.empty_cells);
    std::string cells;
    for (const auto& b : out) {
        const auto& t = std::get<blocks::TableCell>(b.kind);
        cells += std::to_string(b.page) + ":" + (b.text.empty() ? "_" : b.text) + "@" + std::to_string(t.row) + "," +
                 std::to_string(t.col) + (b.continues_previous ? "+" : "") + " ";
    }
    // The added corner is the first cell of page 1 and therefore carries the continuation mark.
    // Had it not been added, B would be the first cell there, and column 0 of the repeated row
    // would be missing.
    EXPECT_EQ(cells, "0:_@0,0 0:B@0,1 0:c@1,0 0:d@1,1 1:_@0,0+ 1:B@0,1 1:e@1,0 1:f@1,1 ");
}

// ---- end to end ----------------------------------------------------------------

std::string line(double x, double y, const std::string& text, double size = 11) {
    // The text goes into a PDF string as it is, so it must not hold a backslash or an unpaired
    // parenthesis. The closing newline keeps the following operator apart from ET.
    return "BT /H " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
           ") Tj ET\n";
}

// One page: a heading set like body text, two paragraphs and a list item,
// each under its MCID, and an artifact page number. `root` gives the
// structure elements (objects added before the page objects).
std::string tagged_page_doc(const std::function<std::string(PdfBuilder&)>& root) {
    PdfBuilder b;
    // Runs before the page is built, and its result goes into the catalog below. An empty string
    // stands for a document without a structure tree and leaves the /StructTreeRoot entry out.
    const std::string root_ref = root(b);
    std::string c;
    c += "/H1 <</MCID 0>> BDC " + line(72, 720, "Results of the survey") + "EMC\n";
    c += "/P <</MCID 1>> BDC " + line(72, 700, "The first paragraph holds plain words about the survey and") +
         line(72, 686, "its results over two lines of body text.") + "EMC\n";
    c += "/P <</MCID 2>> BDC " + line(72, 660, "A second paragraph follows with more words about the matter") +
         line(72, 646, "and ends here with a full stop at last.") + "EMC\n";
    c += "/LI <</MCID 3>> BDC " + line(72, 620, "1. The only item of a list") + "EMC\n";
    // Drawn at y 40 without an identifier. No element can claim it, so its kind depends on the
    // artifact mark and its height on the page.
    c += "/Artifact BMC " + line(300, 40, "7", 9) + "EMC\n";
    PageSpec page;
    page.content = c;
    page.resources = HELVETICA_RESOURCES;
    return build_pages(b, {page}, root_ref.empty() ? "" : "/StructTreeRoot " + root_ref);
}

std::string tree_of(PdfBuilder& b, const std::vector<std::string>& kids) {
    std::string k;
    // Each child becomes an object of its own and the root refers to it. Dictionaries nested in a
    // child's text, such as an LI within an L, stay inline, so both ways of storing an element
    // occur.
    for (const auto& kid : kids) k += PdfBuilder::ref(b.add(kid)) + " ";
    return PdfBuilder::ref(b.add("<< /Type /StructTreeRoot /K [" + k + "] >>"));
}

std::string dump(const std::vector<Block>& list) {
    std::string s;
    for (const auto& b : list)
        s += std::string(blocks::kind_label(b.kind)) + ":" + b.text + (b.continues_previous ? "+" : "") + "|";
    return s;
}

TEST(TaggedPass, TreeGivesKindsThroughExtractBlocks) {
    const auto file = tagged_page_doc([](PdfBuilder& b) {
        // The elements have no /Pg entry, so the bare identifiers have to find their way to the
        // content of the single page.
        return tree_of(
            b, {"<< /S /H1 /K 0 >>", "<< /S /P /K 1 >>", "<< /S /P /K 2 >>", "<< /S /L /K [ << /S /LI /K 3 >> ] >>"});
    });
    auto doc = open_doc(file);
    blocks::ExtractOptions plain;
    blocks::ExtractOptions tagged;
    tagged.tagged = true;
    const auto without = doc.extract_blocks(plain);
    const auto with = doc.extract_blocks(tagged);
    ASSERT_TRUE(without && with);
    EXPECT_EQ(dump(*with),
              "heading:Results of the survey|"
              "paragraph:The first paragraph holds plain words about the survey and its results over two lines of body "
              "text.|"
              "paragraph:A second paragraph follows with more words about the matter and ends here with a full stop "
              "at last.|"
              "list_item:The only item of a list|footer:7|");
    // Guards against a check that proves nothing: if the geometry alone gave the same blocks, the
    // comparison above would pass without the tree.
    EXPECT_NE(dump(*without), dump(*with));
}

// A tagged table of three columns whose rows run from page 1 to page 2:
// a header row and two rows on the first page, two rows on the second.
// With `repeat` the header row is drawn again at the top of page 2 and its
// header elements claim both drawings. The second page sets the last two
// columns 20 points further right, so the page geometry alone does not take
// it for the same table.
std::string two_page_table(bool repeat) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // The page numbers are reserved first because the structure elements name their pages, while
    // the page objects can be written only when their content is complete.
    const std::uint32_t page_ref[2] = {b.reserve(), b.reserve()};
    const std::vector<std::vector<std::string>> rows = {{"Region", "Units", "Revenue"},
                                                        {"North", "1,200", "34,500"},
                                                        {"South", "950", "27,125"},
                                                        {"East", "1,430", "40,010"},
                                                        {"West", "610", "17,980"}};
    const double xs[2][3] = {{72, 250, 400}, {72, 270, 420}};
    std::string content[2];
    // Identifiers are unique within a page, not within the document, so each page has its own
    // counter and the page has to be named with each reference.
    int next_mcid[2] = {0, 0};
    std::string trs;
    auto draw = [&](int page, double x, double y, const std::string& text) {
        const int mcid = next_mcid[page]++;
        // The tag in the content is TD for header cells too. Whether a cell is a header follows
        // from the structure element, TH or TD, not from this operator.
        content[page] += "/TD <</MCID " + std::to_string(mcid) + ">> BDC " + line(x, y, text) + "EMC\n";
        return "<< /Type /MCR /Pg " + PdfBuilder::ref(page_ref[page]) + " /MCID " + std::to_string(mcid) + " >>";
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int page = r < 3 ? 0 : 1;
        // Rows 0 to 2 stand at 700, 680 and 660 on the first page, and rows 3 and 4 start again at
        // 700 on the second.
        const double y = page == 0 ? 700.0 - 20.0 * static_cast<double>(r) : 700.0 - 20.0 * static_cast<double>(r - 3);
        std::string cells;
        for (std::size_t c = 0; c < 3; ++c) {
            std::string refs = draw(page, xs[page][c], y, rows[r][c]);
            // The second drawing stands at 720, one line above the first body row of page 2. Both
            // references go into the same element, and that is how the pass can tell a repeated
            // header from a new row.
            if (r == 0 && repeat) refs += " " + draw(1, xs[1][c], 720, rows[r][c]);
            cells +=
                PdfBuilder::ref(b.add("<< /S /" + std::string(r == 0 ? "TH" : "TD") + " /K [" + refs + "] >>")) + " ";
        }
        trs += PdfBuilder::ref(b.add("<< /S /TR /K [" + cells + "] >>")) + " ";
    }
    const auto table = b.add("<< /S /Table /K [" + trs + "] >>");
    const auto root = b.add("<< /Type /StructTreeRoot /K [" + PdfBuilder::ref(table) + "] >>");
    std::string kids;
    for (int p = 0; p < 2; ++p) {
        const auto stream = b.add_stream("", content[p]);
        // Fills the object reserved at the start, under the number that the references already
        // use.
        b.set(page_ref[p], "<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                               PdfBuilder::ref(stream) + " /Resources << " + HELVETICA_RESOURCES + " >> >>");
        kids += PdfBuilder::ref(page_ref[p]) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /StructTreeRoot " +
                               PdfBuilder::ref(root) + " /MarkInfo << /Marked true >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(TaggedPass, TreeTableOverTwoPagesIsOneTableInMarkdown) {
    const std::string one_table =
        "| Region | Units | Revenue |\n"
        "| --- | --- | --- |\n"
        "| North | 1,200 | 34,500 |\n"
        "| South | 950 | 27,125 |\n"
        "| East | 1,430 | 40,010 |\n"
        "| West | 610 | 17,980 |\n";
    for (const bool repeat : {false, true}) {
        auto doc = open_doc(two_page_table(repeat));
        blocks::ExtractOptions tagged;
        tagged.tagged = true;
        const auto list = doc.extract_blocks(tagged);
        ASSERT_TRUE(list) << repeat;
        // The blocks stay on their pages; the second page's part counts its
        // rows from 0 (the repeated header row first) and its first cell
        // carries the continuation.
        std::string cells;
        for (const auto& b : *list) {
            const auto* t = std::get_if<blocks::TableCell>(&b.kind);
            ASSERT_NE(t, nullptr) << b.text;
            cells += std::to_string(b.page) + ":" + std::to_string(t->row) + "," + std::to_string(t->col) +
                     (t->header ? "h" : "") + (b.continues_previous ? "+" : "") + " ";
        }
        const std::string first = "0:0,0h 0:0,1h 0:0,2h 0:1,0 0:1,1 0:1,2 0:2,0 0:2,1 0:2,2 ";
        // "East" is row 0 on page 1 when the header is not repeated and row 1 when it is. In both
        // cases the plus sign is on the first cell of that page.
        EXPECT_EQ(cells, repeat ? first + "1:0,0h+ 1:0,1h 1:0,2h 1:1,0 1:1,1 1:1,2 1:2,0 1:2,1 1:2,2 "
                                : first + "1:0,0+ 1:0,1 1:0,2 1:1,0 1:1,1 1:1,2 ")
            << repeat;
        const auto markdown = doc.extract_markdown(tagged);
        ASSERT_TRUE(markdown) << repeat;
        // Both variants give the same text: the continuation joins the parts, and a repeated
        // header row is written once.
        EXPECT_EQ(*markdown, one_table) << repeat;
        // Without the evidence the geometry sees two tables, unless the
        // second part repeats the header row.
        const auto plain = doc.extract_markdown({});
        ASSERT_TRUE(plain);
        // The plain result is compared with the flag itself, so the test fails too if the geometry
        // starts to join the shifted columns without a repeated header.
        EXPECT_EQ(*plain == one_table, repeat) << repeat;
    }
}

TEST(TaggedPass, RefusedOrMissingTreeLeavesTheBlocksAsTheyWere) {
    // The trees are claimed by the same page content, so a difference between two results could
    // come only from the tree. The reasons covered are the heading share, the order, a double
    // claim and an empty claim set, next to a document with no tree.
    const std::vector<std::function<std::string(PdfBuilder&)>> roots = {
        [](PdfBuilder&) { return std::string(); },  // no tree
        // Everything a heading.
        [](PdfBuilder& b) {
            return tree_of(b, {"<< /S /H1 /K 0 >>", "<< /S /H1 /K 1 >>", "<< /S /H1 /K 2 >>", "<< /S /H1 /K 3 >>"});
        },
        // Reversed.
        [](PdfBuilder& b) {
            // The page shows MCID 0, 1, 2 and 3 from top to bottom, while their elements have
            // pre-order numbers 4, 3, 2 and 1, so each pair runs backwards.
            return tree_of(b, {"<< /S /L /K [ << /S /LI /K 3 >> ] >>", "<< /S /P /K 2 >>", "<< /S /P /K 1 >>",
                               "<< /S /H1 /K 0 >>"});
        },
        // One identifier claimed twice.
        [](PdfBuilder& b) {
            return tree_of(b, {"<< /S /H1 /K 0 >>", "<< /S /P /K [1 2] >>", "<< /S /P /K 2 >>", "<< /S /LI /K 3 >>"});
        },
        // No element claims anything.
        [](PdfBuilder& b) {
            return tree_of(b, {"<< /S /P >>", "<< /S /P >>"});
        },
    };
    blocks::ExtractOptions tagged;
    tagged.tagged = true;
    std::string untagged_dump;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        auto doc = open_doc(tagged_page_doc(roots[i]));
        const auto plain = doc.extract_blocks({});
        const auto with = doc.extract_blocks(tagged);
        ASSERT_TRUE(plain && with);
        // A refusal has to leave kinds, texts and order untouched, not just fall back in part.
        EXPECT_EQ(dump(*with), dump(*plain)) << i;
        // The document without a tree comes first and sets the baseline. The comparison after it
        // shows that a structure tree does not influence extraction while the option is off.
        if (i == 0) untagged_dump = dump(*plain);
        EXPECT_EQ(dump(*plain), untagged_dump) << i;
    }
}

}  // namespace

}  // namespace tagged_evidence_test
