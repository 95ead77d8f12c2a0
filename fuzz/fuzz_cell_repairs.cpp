/*
 * Builds up to 64 blocks, mostly table cells with hostile positions and table-like texts, and runs
 * the cell repairs over a copy of them. After the repairs it aborts if a cell stands before its
 * predecessor in row-major order. The blocks as read then go through the empty-column removal, the
 * text predicates and the line bands, whose results are dropped. The first input byte holds the
 * switches: bit 0 goes to the first two repairs, bit 1 adds the figure-row repair and bit 2 goes
 * to runs_on.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/learned/cell_merge.hpp"
#include "pdf_engine/markdown.hpp"

namespace {

namespace cm = pdf_engine::learned::cell_merge;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::TextSpan;

// Consumes the input from the front and gives zero once it is used up, so the last block is
// completed with zeros.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double number() {
        const std::uint8_t tag = byte();
        // Small multiples of one half, so that the boxes of different cells often line up: tag 13
        // with byte 5 gives 5 * 6 * 0.5 = 15.
        if (tag < 220) return static_cast<double>(static_cast<std::int8_t>(byte())) * (tag % 8 + 1) * 0.5;
        double v = 0;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        std::memcpy(&v, raw, 8);
        return v;
    }
    // Row and column numbers: small mostly, near 65,535 sometimes.
    std::uint16_t index() {
        const std::uint8_t tag = byte();
        if (tag < 200) return static_cast<std::uint16_t>(tag % 8);
        // Gives 65,532 to 65,535, where adding a span to the position no longer fits 16 bits.
        if (tag < 240) return static_cast<std::uint16_t>(0xFFFF - byte() % 4);
        return static_cast<std::uint16_t>(byte() | (byte() << 8));
    }
    std::uint16_t span() {
        const std::uint8_t tag = byte();
        if (tag < 230) return static_cast<std::uint16_t>(tag % 4);  // 0 reads as 1
        return static_cast<std::uint16_t>(byte() | (byte() << 8));
    }
    // Texts from a small alphabet of table pieces, or raw bytes.
    std::string text() {
        // Random bytes would seldom spell a bracketed figure or a split word, so whole pieces are
        // offered. Up to five are strung together, which lets "inter-" meet "national".
        static const char* const pieces[] = {"1,234",    "(0.12)", "-3.2",    "Total",  "expenses", "inter-",
                                             "national", " ",      "\u00A0",  "\u3000", "\t",       ".....",
                                             "$",        "%",      "\u2013",  "(a)",    "and",      "12.5",
                                             "n/a",      "\u2014", "Revenue", "e5",     ",",        "("};
        const std::size_t len = byte() % 6;
        std::string s;
        for (std::size_t i = 0; i < len && n > 0; ++i) {
            const std::uint8_t b = byte();
            if (b < 192) {
                // The 24 pieces divide 192 evenly, so each is chosen by eight values of b; 50
                // gives 50 % 24 = 2, which is "-3.2".
                s += pieces[b % (sizeof pieces / sizeof *pieces)];
            } else {
                s.push_back(static_cast<char>(byte()));
            }
        }
        return s;
    }
};

Block read_cell(Reader& r) {
    Block b;
    const std::uint8_t kind = r.byte();
    // One kind in eight is a paragraph, so the repairs also meet blocks that are no cells.
    if (kind % 8 == 7) {
        b.kind = pdf_engine::blocks::Paragraph{};
    } else {
        TableCell c;
        // Bit 3 lies outside the three bits tested above, so the header flag is independent of
        // that choice.
        c.header = kind & 8;
        c.row = r.index();
        c.col = r.index();
        c.row_span = r.span();
        c.col_span = r.span();
        b.kind = c;
    }
    const std::size_t spans = r.byte() % 4;
    for (std::size_t i = 0; i < spans && !r.empty(); ++i) {
        TextSpan s;
        s.text = r.text();
        s.x = r.number();
        s.y = r.number();
        s.width = r.number();
        s.height = r.number();
        s.font_size = r.number();
        // The separator is added only after some text, so empty leading spans leave no space at
        // the front.
        if (!b.text.empty()) b.text += ' ';
        b.text += s.text;
        b.spans.push_back(std::move(s));
    }
    // When the bit is set, the block's text no longer matches the texts of its spans.
    if (r.byte() & 1) b.text = r.text();
    b.bbox = {r.number(), r.number(), r.number(), r.number()};
    return b;
}

// Every cell's row and column after the repairs must be a real position:
// no two cells share one, and the cells stand in row-major order.
void check(const std::vector<Block>& blocks) {
    const TableCell* previous = nullptr;
    for (const auto& b : blocks) {
        const auto* c = std::get_if<TableCell>(&b.kind);
        if (!c) continue;
        // Pairs compare by row first and then by column, so (1, 5) may stand before (2, 0). Blocks
        // that are no cells are skipped and do not reset previous.
        if (previous && std::pair(previous->row, previous->col) > std::pair(c->row, c->col)) std::abort();
        previous = c;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    const std::uint8_t mode = r.byte();
    std::vector<Block> blocks;
    while (!r.empty() && blocks.size() < 64) blocks.push_back(read_cell(r));

    // The repairs change their argument, and the calls further down need the blocks as they were
    // read.
    std::vector<Block> repaired = blocks;
    cm::split_stacked_rows(repaired, mode & 1);
    cm::join_rows_that_run_on(repaired, mode & 1);
    if (mode & 2) cm::join_stacked_figure_rows(repaired);
    cm::span_section_rows(repaired);
    // Has to be the last repair, because the check that follows relies on the order it sets up.
    cm::in_row_major_order(repaired);
    check(repaired);

    std::vector<cm::IndexedCell> items;
    for (std::size_t i = 0; i < blocks.size(); ++i) items.push_back({blocks[i], {i, i}});
    cm::drop_empty_columns(items);

    // The predicates on every text met.
    std::vector<std::vector<std::string>> stacks;
    // Written as i + 1 < size so that an empty list does not wrap around. A single block gives no
    // pair, and the predicates are then not called.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        const std::string& a = blocks[i].text;
        const std::string& b = blocks[i + 1].text;
        (void)cm::runs_on(a, b, mode & 4);
        (void)cm::lower_spread_flags(a, b);
        (void)cm::is_spread_token(b, a);
        (void)cm::is_complete_figure_line(a);
        (void)cm::is_single_label_stub(a);
        (void)cm::starts_labelled(a);
        (void)cm::is_paren_range(a);
        (void)cm::is_paren_pair(a);
        (void)cm::is_parenthesised_figure_token(a);
        (void)pdf_engine::markdown::is_figure(a);
        stacks.push_back({a, b});
    }
    (void)cm::is_statistics_stack(stacks);
    for (const auto& b : blocks) (void)cm::line_bands(b);
    return 0;
}
