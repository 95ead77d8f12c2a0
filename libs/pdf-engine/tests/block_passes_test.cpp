// The document passes around the block list: reading order, the caller's
// window and page furniture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/furniture.hpp"
#include "pdf_engine/blocks/reading_order.hpp"
#include "pdf_engine/blocks/window.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace pdf_engine::block_passes_test {
namespace {

using blocks::Block;
using blocks::BlockKind;
using blocks::Box;
using blocks::ExtractOptions;
using blocks::TextSpan;

// The width is half the font size for each byte of the text, so "seen" at size 10 is 20 wide. The
// window test relies on that number for the right edge of a block, 72 + 20.
TextSpan span_of(std::string text, double x, double y, double size) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = 0.5 * size * static_cast<double>(s.text.size());
    s.font_size = size;
    s.height = size;
    return s;
}

Block block_of(std::string text, std::size_t page, BlockKind kind = blocks::Paragraph{}, double size = 10) {
    Block b;
    b.kind = kind;
    // The span takes a copy of the text, and only then is the text moved into the block. The other
    // order would leave the span with a moved-from string and no dependable width.
    b.spans = {span_of(text, 72, 700, size)};
    b.text = std::move(text);
    b.page = page;
    // Every block made here starts at the same place, x 72 and y 700, whatever its page. Tests in
    // which the layout matters overwrite bbox afterwards, and the span then keeps its old
    // position.
    blocks::recompute_bbox(b);
    return b;
}

// A paragraph with a box of its own and one span filling it.
Block boxed(std::string text, std::size_t page, double x0, double y0, double x1, double y1) {
    Block b;
    b.text = std::move(text);
    b.page = page;
    b.bbox = {x0, y0, x1, y1};
    return b;
}

// Keeps the list's order, so comparing the result with an expected list checks both which blocks
// are present and how they are arranged.
std::vector<std::string> texts(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.text);
    return out;
}

// ------------------------------------------------------------- reading order

TEST(ReadingOrder, BodyBeforeFurnitureNumberedFromFirst) {
    // The furniture lies between the two body blocks on purpose: the footer closes page 0 and the
    // header opens page 1. Both must go behind the body of the whole document, not just of their
    // page, and keep their own order there.
    std::vector<Block> list{block_of("body one", 0), block_of("foot 1", 0, blocks::Footer{}),
                            block_of("head 2", 1, blocks::Header{}), block_of("body two", 1)};
    const auto out = reading_order::arrange(list, 5);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"body one", "body two", "foot 1", "head 2"}));
    // Numbering starts at the index passed in and runs on through the furniture, here from 5 to 8.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].reading_index, 5 + i);
    EXPECT_TRUE(reading_order::arrange({}, 0).empty());
}

// A paragraph goes on over a page break when its text is still open, the next block is a paragraph
// that starts in lower case, the pages are adjacent and the sizes are close. Each false case
// breaks one of these conditions. For the size, 10.9 after 10 still joins and 11.2 does not; for
// the pages, a jump from 3 to 5 and a repeat of 3 both fail.
TEST(ReadingOrder, ContinuationAcrossAPageBreak) {
    const struct {
        const char* first;
        std::size_t first_page;
        const char* next;
        std::size_t next_page;
        double next_size;
        BlockKind next_kind;
        bool continues;
    } cases[] = {
        {"carried on in the", 3, "following section", 4, 10, blocks::Paragraph{}, true},
        {"ends a section.", 3, "following section", 4, 10, blocks::Paragraph{}, false},
        {"ends a section:", 3, "following section", 4, 10, blocks::Paragraph{}, false},
        {"ends on a comma,", 3, "following section", 4, 10, blocks::Paragraph{}, true},
        {"ends in a quote\u201D", 3, "following section", 4, 10, blocks::Paragraph{}, false},
        {"carried on in the", 3, "Following section", 4, 10, blocks::Paragraph{}, false},
        {"carried on in the", 3, "\u00E9tude suivante", 4, 10, blocks::Paragraph{}, true},
        {"carried on in the", 3, "following section", 5, 10, blocks::Paragraph{}, false},
        {"carried on in the", 3, "following section", 3, 10, blocks::Paragraph{}, false},
        {"carried on in the", 3, "following section", 4, 10.9, blocks::Paragraph{}, true},
        {"carried on in the", 3, "following section", 4, 11.2, blocks::Paragraph{}, false},
        {"carried on in the", 3, "following item", 4, 10, blocks::ListItem{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.next);
        // Furniture between the two does not break the pair.
        std::vector<Block> list{block_of(c.first, c.first_page), block_of("12", c.first_page, blocks::Footer{}),
                                block_of("Running head", c.next_page, blocks::Header{}),
                                block_of(c.next, c.next_page, c.next_kind, c.next_size)};
        const auto out = reading_order::arrange(list, 0);
        // The footer and the header go to the end of the list, so the two paragraphs are at 0 and
        // 1. The flag belongs to the later block of a pair, and the first one never has it.
        EXPECT_EQ(out[1].continues_previous, c.continues);
        EXPECT_FALSE(out[0].continues_previous);
    }
}

// On one page the boxes decide whether a paragraph goes on in the next column. A box is left,
// bottom, right, top with y growing upwards, so a top of 720 is above one of 200. The next block
// must begin to the right of the open one, as 310 does after 290, and its top must not be lower:
// 200 against 200 joins, 188 does not.
TEST(ReadingOrder, ContinuationIntoTheNextColumn) {
    // The open paragraph ends the left column at the foot of the page.
    const Box column_foot{72, 90, 290, 200};
    const struct {
        const char* name;
        Box open;
        Box next;
        bool continues;
    } cases[] = {
        {"top of the right column", column_foot, {310, 600, 530, 720}, true},
        // Both fill their columns of a balanced section: their tops are level.
        {"level with it in the right column", column_foot, {310, 90, 530, 200}, true},
        {"right column, a line lower", column_foot, {310, 90, 530, 188}, false},
        {"under it in its own column", column_foot, {72, 40, 290, 80}, false},
        {"right column, lower down", column_foot, {310, 40, 530, 80}, false},
        {"overlapping it sideways", column_foot, {280, 600, 500, 720}, false},
        // Two labels side by side are no columns.
        {"one-line blocks side by side", {72, 190, 290, 200}, {310, 190, 530, 200}, false},
        {"two-line blocks side by side", {72, 178, 290, 200}, {310, 178, 530, 200}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Texts, page and sizes are the same in every case and would allow a continuation, so the
        // boxes alone make the difference. The last two cases are level like the second one, but
        // only 10 and 22 tall instead of 110.
        Block open = block_of("carried on in the", 2);
        open.bbox = c.open;
        Block next = block_of("following section", 2);
        next.bbox = c.next;
        const auto out = reading_order::arrange({open, next}, 0);
        EXPECT_EQ(out[1].continues_previous, c.continues);
    }
}

// An open paragraph is followed in the list by its page's footnotes, which separate it from its
// continuation on the next page. The continuation is moved in front of the notes when they are set
// smaller than the body and lie below both the paragraph and a rule. In the base case the
// paragraph ends at y 120, the rule is at 110 and the notes begin at 100.
TEST(ReadingOrder, ContinuationPastFootnotes) {
    // Page 3 ends with an open paragraph over a footnote rule and its notes;
    // page 4 opens with the paragraph's continuation.
    const text::HorizontalRule rule{72, 200, 110};
    const struct {
        const char* name;
        std::vector<text::HorizontalRule> rules;
        double note_size;
        Box note_box;
        int notes;
        const char* next;
        bool continues;
    } cases[] = {
        {"a footnote under a rule", {rule}, 8, {72, 60, 400, 100}, 1, "following section", true},
        {"two footnote blocks", {rule}, 8, {72, 60, 400, 100}, 2, "following section", true},
        {"no rule", {}, 8, {72, 60, 400, 100}, 1, "following section", false},
        {"a rule beside the notes", {{420, 520, 110}}, 8, {72, 60, 400, 100}, 1, "following section", false},
        {"a rule under the notes", {{72, 200, 50}}, 8, {72, 60, 400, 100}, 1, "following section", false},
        {"notes in the body size", {rule}, 9.5, {72, 60, 400, 100}, 1, "following section", false},
        {"a note beside the paragraph", {rule}, 8, {420, 130, 530, 160}, 1, "following section", false},
        {"the next page opens a sentence", {rule}, 8, {72, 60, 400, 100}, 1, "Following section", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list{block_of("The page opens here.", 3), block_of("carried on in the", 3)};
        // The box is widened down to 120 by hand, because block_of would leave the paragraph as a
        // single line at y 700.
        list[1].bbox = {72, 120, 530, 700};
        for (int n = 0; n < c.notes; ++n) {
            list.push_back(block_of(n == 0 ? "1 A note." : "2 Another note.", 3, blocks::Paragraph{}, c.note_size));
            list.back().bbox = c.note_box;
        }
        list.push_back(block_of(c.next, 4));
        list.push_back(block_of("12", 3, blocks::Footer{}));
        // Arranging comes first: it sends the page number to the end and numbers the blocks from
        // 7. The footnote pass then works on that list in place.
        list = reading_order::arrange(std::move(list), 7);
        // The outer list is indexed by page, so the case's rules are in entry 3 for page 3, and
        // page 4 has an empty entry.
        const std::vector<std::vector<text::HorizontalRule>> rules{{}, {}, {}, c.rules, {}};
        reading_order::continue_past_footnotes(list, rules);

        // The expected order is built from the case. A continuation that moves comes before the
        // first note, one that stays comes after the last, and the page number closes the list
        // either way.
        std::vector<std::string> expected{"The page opens here.", "carried on in the"};
        if (c.continues) expected.emplace_back(c.next);
        expected.emplace_back("1 A note.");
        if (c.notes == 2) expected.emplace_back("2 Another note.");
        if (!c.continues) expected.emplace_back(c.next);
        expected.emplace_back("12");
        EXPECT_EQ(texts(list), expected);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The indices must still rise by one from 7 after a move, so moving a block also means
            // renumbering those it passed. The flag is set on the moved block alone.
            EXPECT_EQ(list[i].reading_index, 7 + i);
            EXPECT_EQ(list[i].continues_previous, c.continues && list[i].text == c.next);
        }
    }
}

// Page 4 opens with the end of page 3's two-column section, balanced two
// lines and one: the paragraph goes on from the left column into the right
// one. Both pieces follow the paragraph above page 3's footnote; the right
// one used to stay behind the footnote, between the paragraph's columns.
TEST(ReadingOrder, ContinuationPastFootnotesIntoTheNextColumn) {
    // The left piece is 24 tall and the right one 12, with both tops at 700 in the case that
    // moves. In the second case the right top is 688, one line lower, and in the third the text
    // starts with a capital; then only the left piece moves and the right one stays behind the
    // note.
    const struct {
        const char* name;
        Box right;
        const char* text;
        bool moves;
    } cases[] = {
        {"level with the left piece", {310, 688, 530, 700}, "goes on in the right column.", true},
        {"a line lower", {310, 676, 530, 688}, "goes on in the right column.", false},
        {"opening a sentence", {310, 688, 530, 700}, "Goes on in the right column.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> list{block_of("The page opens here.", 3), block_of("carried on in the", 3)};
        list[1].bbox = {72, 120, 530, 700};
        list.push_back(block_of("1 A note.", 3, blocks::Paragraph{}, 8));
        list.back().bbox = {72, 60, 400, 100};
        list.push_back(block_of("following section which", 4));
        list.back().bbox = {72, 676, 290, 700};
        list.push_back(block_of(c.text, 4));
        list.back().bbox = c.right;
        // This paragraph starts a new sentence across the full width. It must stay behind the note
        // even when both pieces above it move.
        list.push_back(block_of("A paragraph across the page.", 4));
        list.back().bbox = {72, 600, 530, 660};
        list = reading_order::arrange(std::move(list), 0);
        const std::vector<std::vector<text::HorizontalRule>> rules{{}, {}, {}, {{72, 200, 110}}, {}};
        reading_order::continue_past_footnotes(list, rules);

        std::vector<std::string> expected{"The page opens here.", "carried on in the", "following section which"};
        if (c.moves) expected.emplace_back(c.text);
        expected.emplace_back("1 A note.");
        if (!c.moves) expected.emplace_back(c.text);
        expected.emplace_back("A paragraph across the page.");
        EXPECT_EQ(texts(list), expected);
        // The piece is looked up by its text because its place depends on the case: index 3 when
        // it moves, 4 when the note stays in front of it.
        const auto right = std::find_if(list.begin(), list.end(), [&](const Block& b) { return b.text == c.text; });
        ASSERT_NE(right, list.end());
        EXPECT_EQ(right->continues_previous, c.moves);
    }
}

// -------------------------------------------------------------------- window

TEST(BlockWindow, HeadingOverrides) {
    // Overrides match a block's whole text and replace its kind. Level 0 comes out as 1 and level
    // 5 as 3, so levels outside the range are brought into it. An override without a level turns a
    // heading into a paragraph, as "Summary" shows.
    ExtractOptions o;
    o.heading_overrides = {{"Contents", 0}, {"Appendix", 5}, {"Summary", std::nullopt}, {"Appendix", 1}};
    blocks::TableCell cell{.row = 1, .col = 0};
    std::vector<Block> list{block_of("Contents", 0), block_of("Contents ", 0), block_of("Appendix", 0),
                            block_of("Summary", 0, blocks::Heading{2}), block_of("Contents", 0, cell)};
    const auto out = blocks::window(list, o);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].kind, BlockKind(blocks::Heading{1}));
    EXPECT_EQ(out[1].kind, BlockKind(blocks::Paragraph{}));  // a trailing space does not match
    EXPECT_EQ(out[2].kind, BlockKind(blocks::Heading{3}));   // the first matching override decides
    EXPECT_EQ(out[3].kind, BlockKind(blocks::Paragraph{}));
    // A table cell stays a cell: a heading in the middle would split its table.
    EXPECT_EQ(out[4].kind, BlockKind(cell));
}

TEST(BlockWindow, InvisibleTextFilter) {
    // Text can be hidden in two ways, by render mode 3 or by a colour whose fourth component is
    // zero. The filter has to recognise both, so the blocks below mix them.
    auto invisible = [](std::string text, double x, std::uint8_t how) {
        TextSpan s = span_of(std::move(text), x, 700, 10);
        if (how == 3)
            s.render_mode = 3;
        else
            s.color = std::array<std::uint8_t, 4>{0, 0, 0, 0};
        return s;
    };
    // One block holds a visible and a hidden span. It must survive with the visible span alone,
    // and its text has to be rebuilt from "seen hidden" to "seen".
    Block mixed = block_of("seen", 0);
    mixed.spans.push_back(invisible("hidden", 200, 3));
    mixed.text = "seen hidden";
    Block only_hidden = block_of("x", 0);
    only_hidden.spans = {invisible("gone", 100, 0)};
    only_hidden.text = "gone";
    Block kept = block_of("x", 0);
    kept.spans = {invisible("layer", 100, 3)};
    // The span is as invisible as the hidden one above, but being marked as an OCR layer keeps it.
    kept.spans[0].ocr_layer = true;
    kept.text = "layer";
    // This block is alone on page 1, so no visible text shares its page. Its invisible text is
    // expected to stay even without the OCR mark.
    Block scan = block_of("x", 1);
    scan.spans = {invisible("scanned text", 100, 3)};
    scan.text = "scanned text";
    const std::vector<Block> list{mixed, only_hidden, kept, scan};

    auto out = blocks::window(list, ExtractOptions{});
    EXPECT_EQ(texts(out), (std::vector<std::string>{"seen", "layer", "scanned text"}));
    EXPECT_EQ(out[0].spans.size(), 1u);
    EXPECT_EQ(out[0].bbox[2], 72 + 20);  // the box shrank to the visible span

    // With window_pages_only set, the invisible text is left in and all four blocks come back in
    // their order.
    ExtractOptions all;
    all.window_pages_only = true;
    EXPECT_EQ(texts(blocks::window(list, all)), texts(list));
}

// Each block starts with continues_previous set and an index of 40 plus its page, so that any
// change by the selection shows. A selected block whose predecessor was left out must lose the
// flag, while the index must stay as it was.
TEST(BlockWindow, PageSelection) {
    std::vector<Block> list;
    for (std::size_t p = 0; p < 7; ++p) {
        list.push_back(block_of("p" + std::to_string(p), p));
        list.back().continues_previous = true;
        list.back().reading_index = 40 + p;
    }
    // No page list means every page, but an empty list means none. A first page of 9 lies past the
    // end and gives an empty result, not an error. With pages 0 and 5 both flags are cleared,
    // since neither block has its predecessor in the result; without a selection even page 0 keeps
    // its flag.
    const struct {
        std::optional<std::vector<std::size_t>> pages;
        std::size_t first;
        std::optional<std::size_t> count;
        std::vector<std::string> kept;
        std::vector<bool> continues;
    } cases[] = {
        {std::nullopt, 0, std::nullopt, {"p0", "p1", "p2", "p3", "p4", "p5", "p6"}, {1, 1, 1, 1, 1, 1, 1}},
        {std::nullopt, 2, 3, {"p2", "p3", "p4"}, {0, 1, 1}},
        {std::nullopt, 5, std::nullopt, {"p5", "p6"}, {0, 1}},
        {std::vector<std::size_t>{0, 5}, 0, std::nullopt, {"p0", "p5"}, {0, 0}},
        {std::vector<std::size_t>{}, 0, std::nullopt, {}, {}},
        {std::nullopt, 9, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        ExtractOptions o;
        o.pages = c.pages;
        o.first_page = c.first;
        o.page_count = c.count;
        const auto out = blocks::window(list, o);
        EXPECT_EQ(texts(out), c.kept);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].continues_previous, c.continues[i]) << out[i].text;
            EXPECT_EQ(out[i].reading_index, 40 + out[i].page);  // never renumbered
        }
    }
}

// ----------------------------------------------------------------- furniture

TEST(Furniture, Keys) {
    // The key makes furniture comparable between pages: letters are lowered, white space is
    // trimmed and collapsed, and numbers become "#". A word that is a well-formed roman numeral
    // counts as a number, so "mix" (M and IX, 1009) becomes "#", but "iiii" is not well formed and
    // stays. Lowering covers letters outside ASCII too.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"Page 12 of 40", "page # of #"},
        {"  Chapter  3:\tIntro ", "chapter #: intro"},
        {"xiv", "#"},
        {"XIV", "#"},
        {"mix", "#"},
        {"iiii", "iiii"},
        {"Annual Report 2023", "annual report #"},
        {"\u00C9T\u00C9", "\u00E9t\u00E9"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(furniture::key_of(c.text), c.key) << c.text;
}

// A page of body text 72..540 wide from y 100 to 700, with optional running
// head and foot blocks.
std::vector<Block> page_of(std::size_t page, const char* head, const char* foot, double foot_x0 = 290,
                           double foot_x1 = 310) {
    // Blocks are listed from top to bottom. The head and the foot each stand 40 away from the
    // body, from 740 to 700 and from 100 to 60, while the two body blocks are only 10 apart, so
    // the furniture stands clearly apart.
    std::vector<Block> out;
    if (head) out.push_back(boxed(head, page, 200, 740, 400, 750));
    out.push_back(boxed("Body text of the page that runs the full width.", page, 72, 400, 540, 700));
    out.push_back(boxed("More body text.", page, 72, 100, 540, 390));
    if (foot) out.push_back(boxed(foot, page, foot_x0, 50, foot_x1, 60));
    return out;
}

std::vector<std::string> kinds(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.emplace_back(blocks::kind_label(b.kind));
    return out;
}

// A bare number under the body is marked on a single page, with no repetition needed. The default
// foot starts at 290, well inside the body's left edge at 72; the second page puts it exactly on
// that edge.
TEST(Furniture, LonePageNumberAndAlignedNumber) {
    auto one = page_of(0, nullptr, "7");
    furniture::mark(one);
    EXPECT_EQ(kinds(one).back(), "footer");
    // Starting on the body's left edge it is a short paragraph, not a page number.
    auto aligned = page_of(0, nullptr, "7", 72, 80);
    furniture::mark(aligned);
    EXPECT_EQ(kinds(aligned).back(), "paragraph");
}

// The same head on two of ten pages is left as body, on three of ten it is marked on each of them.
// Three is therefore enough however many pages lack the head, as long as it stands well clear of
// the body.
TEST(Furniture, RunningHeadsNeedThreePages) {
    for (std::size_t with_head : {2u, 3u}) {
        std::vector<Block> doc;
        for (std::size_t p = 0; p < 10; ++p) {
            auto page = page_of(p, p < with_head ? "Annual Report 2023" : nullptr, nullptr);
            doc.insert(doc.end(), page.begin(), page.end());
        }
        furniture::mark(doc);
        std::size_t headers = 0;
        for (const auto& b : doc) headers += std::holds_alternative<blocks::Header>(b.kind);
        EXPECT_EQ(headers, with_head == 3 ? 3u : 0u) << with_head << " pages";
    }
}

// The numerals differ on each page and match only because their keys are all "#". Each side holds
// three of the six footers. Those on even pages start at 72, on the body's left edge, where a lone
// number would stay a paragraph; here the repetition marks them.
TEST(Furniture, RomanAndArabicNumbersShareOneKeyAndSidesClusterApart) {
    // Footers left on even pages, right on odd ones, numbered in roman numerals.
    const char* numerals[] = {"i", "ii", "iii", "iv", "v", "vi"};
    std::vector<Block> doc;
    for (std::size_t p = 0; p < 6; ++p) {
        auto page = page_of(p, "Running head", numerals[p], p % 2 ? 480 : 72, p % 2 ? 540 : 132);
        doc.insert(doc.end(), page.begin(), page.end());
    }
    furniture::mark(doc);
    for (const auto& b : doc) {
        const bool head = b.text == "Running head";
        // Footers are recognised by their bottom edge of 50, which no other block of page_of has.
        const bool foot = b.bbox[1] == 50;
        EXPECT_EQ(std::holds_alternative<blocks::Header>(b.kind), head) << b.text;
        EXPECT_EQ(std::holds_alternative<blocks::Footer>(b.kind), foot) << b.text;
    }
}

TEST(Furniture, TwoBlocksCloseTogetherGiveNoCandidates) {
    // The lower block is within reach of the upper one, narrower and
    // overlapping: the band takes both and no body is left.
    std::vector<Block> page{boxed("A heading line", 0, 72, 700, 400, 712), boxed("12", 0, 100, 690, 120, 699)};
    // The last argument picks the end of the page, true for the top and false for the bottom. The
    // gap between the two blocks is 1, from 700 to 699, and the lower one is 20 wide against 328.
    EXPECT_TRUE(furniture::band(page, std::vector<std::size_t>{0, 1}, true).empty());
    // Far apart, each is its band's candidate.
    page[1].bbox = {100, 100, 120, 109};
    // With the second block moved down to 109, the top band holds the heading and the bottom band
    // holds the number, one candidate each.
    EXPECT_EQ(furniture::band(page, std::vector<std::size_t>{0, 1}, true).size(), 1u);
    EXPECT_EQ(furniture::band(page, std::vector<std::size_t>{0, 1}, false).size(), 1u);
}

TEST(Furniture, ColumnParagraphsUnderARunningHeadStayBody) {
    // Two columns of tall paragraphs just under a running head: they are
    // narrower than the widest block, but far more than the head's reach away.
    std::vector<Block> doc;
    // The head's lower edge at 741 is 13 above the column tops at 728, and the head is 9 tall. The
    // columns are 240 and 238 wide against 496 for the full-width paragraph. Were they drawn into
    // the band, repeating on three pages would turn them into headers.
    for (std::size_t p = 0; p < 3; ++p) {
        doc.push_back(boxed("Journal of Examples", p, 250, 741, 360, 750));
        doc.push_back(boxed("left column text", p, 57, 520, 297, 728));
        doc.push_back(boxed("right column text", p, 315, 527, 553, 728));
        doc.push_back(boxed("a full-width paragraph at the bottom", p, 57, 100, 553, 500));
    }
    furniture::mark(doc);
    for (const auto& b : doc)
        EXPECT_EQ(std::holds_alternative<blocks::Header>(b.kind), b.text == "Journal of Examples") << b.text;
}

TEST(Furniture, ARunningHeadCloseAboveTheFirstLineIsStillMarked) {
    // The head stands 12 above a short first line (within its reach), and
    // that line only 4 above the paragraph under it: the band of both does
    // not stand apart, the head alone does.
    std::vector<Block> doc;
    for (std::size_t p = 0; p < 3; ++p) {
        doc.push_back(boxed("Journal of Examples", p, 250, 740, 360, 750));
        doc.push_back(boxed("A short first line", p, 72, 716, 300, 728));
        doc.push_back(boxed("The body that runs the full width of the page.", p, 72, 400, 540, 712));
    }
    // The band of one page gives the head as its only candidate.
    const std::vector<Block> page(doc.begin(), doc.begin() + 3);
    // The page was copied before this call, so the band check below sees blocks whose kinds mark
    // has not changed.
    furniture::mark(doc);
    for (const auto& b : doc)
        EXPECT_EQ(std::holds_alternative<blocks::Header>(b.kind), b.text == "Journal of Examples") << b.text;
    const auto found = furniture::band(page, std::vector<std::size_t>{0, 1, 2}, true);
    ASSERT_EQ(found.size(), 1u);
    // A candidate names its block by index into the page, and 0 is the head.
    EXPECT_EQ(found[0].block, 0u);
}

TEST(Furniture, AShortenedBandMarksOnlyWhatRepeatsOverPages) {
    // The outermost line stands 10 under a short line that stands only 2
    // under the body: the band of both does not stand apart, the outermost
    // line alone does. On one page it is no lone page number; a foot that
    // repeats at that place over every page is marked, one on 3 of 10 pages
    // is not (no full band holds it).
    const auto page = [](std::size_t p, const std::string& foot) {
        return std::vector<Block>{boxed("The body that runs the full width of the page.", p, 72, 82, 540, 700),
                                  boxed("A short last line", p, 100, 70, 300, 80), boxed(foot, p, 100, 50, 200, 60)};
    };
    // The text is no page number, and a single page offers no repetition, so all three blocks stay
    // paragraphs.
    auto one = page(0, "x <- sample(1e7)");
    furniture::mark(one);
    EXPECT_EQ(kinds(one), (std::vector<std::string>{"paragraph", "paragraph", "paragraph"}));
    std::vector<Block> doc;
    for (std::size_t p = 0; p < 3; ++p) {
        auto more = page(p, "Page " + std::to_string(p + 1));
        doc.insert(doc.end(), more.begin(), more.end());
    }
    // Copied before marking, so that the longer document also starts out with plain paragraphs.
    auto few = doc;
    furniture::mark(doc);
    for (const auto& b : doc)
        EXPECT_EQ(std::holds_alternative<blocks::Footer>(b.kind), b.text.starts_with("Page ")) << b.text;
    // Seven pages without a foot bring the share down to 3 of 10. A head well clear of the body
    // passes at that share in the test of running heads, but a candidate from a shortened band
    // needs more.
    for (std::size_t p = 3; p < 10; ++p) {
        auto plain = page_of(p, nullptr, nullptr);
        few.insert(few.end(), plain.begin(), plain.end());
    }
    furniture::mark(few);
    for (const auto& b : few) EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(b.kind)) << b.text;
}

// Each strategy yields a row of switches, one byte per stage, 1 for on and 0 for off. Bytes 9, 19
// and 20 are off in every case; strategy 0 also turns off 1 to 3, and strategy 1 turns off 4.
// Strategy 7 gives the same row as 2.
TEST(LearnedHook, StageSwitchesFollowTheTableStrategy) {
    const struct {
        std::uint8_t strategy;
        std::vector<std::size_t> off;
    } cases[] = {{0, {1, 2, 3, 9, 19, 20}}, {1, {4, 9, 19, 20}}, {2, {9, 19, 20}}, {7, {9, 19, 20}}};
    for (const auto& c : cases) {
        const auto s = learned::stage_switches(c.strategy);
        // The whole row is compared, so a stage that is off without being listed fails as well.
        // The strategy is cast to int for the message because a uint8_t would print as a
        // character.
        for (std::size_t i = 0; i < s.size(); ++i) {
            const bool off = std::find(c.off.begin(), c.off.end(), i) != c.off.end();
            EXPECT_EQ(s[i], off ? 0 : 1) << "strategy " << int(c.strategy) << " byte " << i;
        }
    }
}

}  // namespace
}  // namespace pdf_engine::block_passes_test
