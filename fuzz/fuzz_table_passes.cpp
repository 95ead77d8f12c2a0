/*
 * Turns arbitrary bytes into ruling lines and a list of page blocks, mostly table cells, and runs
 * the table clean-up passes over them. A single Reader is consumed front to back, first for the
 * rulings and then for the blocks, so every value depends on how much was read before it. The two
 * forms of the edge-row reclaim run on equal copies and must agree, or the run aborts. The
 * remaining passes then edit one shared list in turn, each working on what the one before it left.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/tables/cell_tidy.hpp"
#include "pdf_engine/tables/continuation_rows.hpp"
#include "pdf_engine/tables/edges.hpp"
#include "pdf_engine/tables/empty_lines.hpp"
#include "pdf_engine/tables/regrid.hpp"
#include "pdf_engine/tables/split_merged_rows.hpp"
#include "pdf_engine/tables/stub_wrap.hpp"
#include "pdf_engine/tables/table_row_reclaim.hpp"
#include "pdf_engine/tables/trailing_sign.hpp"

namespace {

using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::Ruling;
using pdf_engine::text::TextSpan;

// A cursor over the input, which it does not own. Once the bytes run out every read gives 0, so a
// half-read block is still completed with zeros.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Mostly page-like coordinates on a coarse grid, now and then any double.
    double number() {
        const std::uint8_t tag = byte();
        // Tag 5 followed by byte 100 gives 100 * 2 = 200; the largest value on this path is 255 *
        // 4 = 1020.
        if (tag < 230) return static_cast<double>(byte()) * (tag % 4 + 1);
        double v = 0;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        // Copying the raw bytes can produce NaN, infinities, negative and huge values.
        std::memcpy(&v, raw, 8);
        return v;
    }
    // Mostly 0 to 7, so that cells share rows and columns; tags 200 to 239 give 65532 to 65535,
    // where adding a span passes the 16-bit range.
    std::uint16_t index() {
        const std::uint8_t tag = byte();
        if (tag < 200) return static_cast<std::uint16_t>(tag % 8);
        if (tag < 240) return static_cast<std::uint16_t>(0xFFFF - byte() % 4);
        return static_cast<std::uint16_t>(byte() | (byte() << 8));
    }
    std::uint16_t span() {
        const std::uint8_t tag = byte();
        if (tag < 230) return static_cast<std::uint16_t>(tag % 4);  // 0 reads as 1
        return static_cast<std::uint16_t>(byte() | (byte() << 8));
    }
    // Joins up to five pieces. Bytes 2, 5, 43 give "1,234 the": 43 % 24 is 19, and being odd it
    // puts a space in front.
    std::string text() {
        static const char* const pieces[] = {"Table 3:", "Source:", "national", "statistics", "office", "1,234",
                                             "(0.12)",   "$",       "\u20AC",   "....",       ". . .",  "\u2026",
                                             " ",        "\u00A0",  "3",        "a",          "Tab.",   "IV",
                                             "inter-",   "the",     "Note",     "*",          "\u2014", "12.00"};
        const std::size_t len = byte() % 6;
        std::string s;
        for (std::size_t i = 0; i < len && n > 0; ++i) {
            const std::uint8_t b = byte();
            if (b < 200) {
                if (!s.empty() && (b & 1)) s.push_back(' ');
                // The list has 24 entries, an even number, so an odd byte always picks an odd
                // entry: those get a space before them and even ones are glued on. An odd number
                // of entries would mix the two.
                s += pieces[b % (sizeof pieces / sizeof *pieces)];
            } else {
                // A lone raw byte, so the text may not be valid UTF-8.
                s.push_back(static_cast<char>(byte()));
            }
        }
        return s;
    }
};

Block read_block(Reader& r) {
    Block b;
    const std::uint8_t kind = r.byte();
    switch (kind % 8) {
        case 5:
            b.kind = pdf_engine::blocks::Paragraph{};
            break;
        case 6:
            b.kind = pdf_engine::blocks::Header{};
            break;
        case 7:
            b.kind = pdf_engine::blocks::Footer{};
            break;
        // Five of the eight values make a table cell; bit 3, which the remainder ignores, marks it
        // as a header.
        default: {
            TableCell c;
            c.header = kind & 8;
            c.row = r.index();
            c.col = r.index();
            c.row_span = r.span();
            c.col_span = r.span();
            b.kind = c;
        }
    }
    // Pages run from 0 to 2 while there may be 0 to 3 pages of rulings, so a block can lie on a
    // page that has no entry there.
    b.page = r.byte() % 3;
    const std::size_t spans = r.byte() % 4;
    for (std::size_t i = 0; i < spans && !r.empty(); ++i) {
        TextSpan s;
        s.text = r.text();
        s.x = r.number();
        s.y = r.number();
        s.width = r.number();
        s.height = r.number();
        s.font_size = r.number();
        if (!b.text.empty()) b.text += ' ';
        b.text += s.text;
        b.spans.push_back(std::move(s));
    }
    // Replaces the joined text with unrelated text, so block and spans can disagree.
    if (r.byte() & 1) b.text = r.text();
    // A braced list is evaluated left to right, which fixes the order in which the four numbers
    // are read. The box may be inverted or hold NaN.
    b.bbox = {r.number(), r.number(), r.number(), r.number()};
    return b;
}

// Compares kind, text, reading index and order only. Boxes and spans are left out; a NaN in them
// would make even identical lists differ.
bool same(const std::vector<Block>& a, const std::vector<Block>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].reading_index != b[i].reading_index) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    std::vector<std::vector<Ruling>> rulings(r.byte() % 4);
    for (auto& page : rulings) {
        const std::size_t count = r.byte() % 6;
        for (std::size_t i = 0; i < count; ++i) page.push_back({r.number(), r.number(), r.number(), r.number()});
    }
    std::vector<Block> blocks;
    while (!r.empty() && blocks.size() < 64) blocks.push_back(read_block(r));
    // Numbers the blocks by position, so same can tell when blocks were reordered or dropped.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].reading_index = i;

    // The copy must be taken before the first call, which edits blocks in place.
    auto restarted = blocks;
    pdf_engine::table_row_reclaim::reclaim_table_edge_rows(blocks, rulings);
    pdf_engine::table_row_reclaim::reclaim_table_edge_rows_restarting(restarted, rulings);
    if (!same(blocks, restarted)) std::abort();
    // From here on nothing is compared; only a crash, a hang or a sanitizer report shows a
    // failure.
    pdf_engine::blocks::peel_table_edges(blocks);
    pdf_engine::blocks::tables_across_pages(blocks);
    pdf_engine::split_merged_rows::split_merged_rows(blocks);
    pdf_engine::empty_lines::drop_empty_lines(blocks);
    pdf_engine::continuation_rows::join_continuation_rows(blocks);
    pdf_engine::stub_wrap::join_wrapped_stubs(blocks);
    pdf_engine::trailing_sign::move_trailing_signs(blocks);
    pdf_engine::cell_tidy::tidy_cells(blocks);
    return 0;
}
