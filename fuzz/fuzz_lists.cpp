/*
 * Decodes the input into short texts, marker hints, text blocks, table rows and cells, and runs
 * the list marker and table veto functions over them. One Reader feeds everything, so each value
 * depends on how many bytes the earlier ones took. Each text is tested alone and then becomes the
 * first span of a block, and the table functions get pointers to those blocks. Row bounds and cell
 * references are drawn without regard to the blocks, so they may point past them. Apart from the
 * check on a marker's body offset, results are dropped and only clean running counts.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_engine/blocks/lists.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/tables/vetoes.hpp"

namespace {

using namespace pdf_engine;

// Walks over bytes it does not own. Once they run out byte() answers 0, so decoding can go on to
// its end with any input length.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Small numbers mostly, any bit pattern sometimes.
    double number() {
        const std::uint8_t tag = byte();
        // Tags below 220 give multiples of a half from 0 to 1020: tag 3 and byte 10 make 10 * 4 *
        // 0.5 = 20. Higher tags take eight raw bytes, which may form NaN, an infinity or a huge
        // value.
        if (tag < 220) return static_cast<double>(byte()) * (tag % 8 + 1) * 0.5;
        double v = 0;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        std::memcpy(&v, raw, 8);
        return v;
    }
    std::string text() {
        // At most 39 bytes, cut short when the input ends. They are not made to be valid UTF-8.
        const std::size_t len = byte() % 40;
        std::string s;
        for (std::size_t i = 0; i < len && n > 0; ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
    std::optional<std::size_t> hint() {
        const std::uint8_t b = byte();
        // A hint runs from 0 to 63 while a text has at most 39 bytes, so marker_at also meets
        // hints that lie beyond the end of its text.
        if (b >= 64) return std::nullopt;
        return b;
    }
};

void check_marker(std::string_view text, const std::optional<lists::Marker>& m) {
    if (!m) return;
    if (m->body > text.size()) std::abort();
    // The item text is never empty or all whitespace.
    if (m->body == text.size()) std::abort();
    (void)m->value(false);
    (void)m->value(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    std::vector<lists::Marker> markers;
    std::vector<text::TextBlock> blocks;
    const std::size_t count = r.byte() % 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string t = r.text();
        lists::MarkerHints hints;
        hints.symbol_run_end = r.hint();
        hints.raised_number_end = r.hint();
        hints.lone_glyph_end = r.hint();
        const auto m = lists::marker_at(t, hints);
        check_marker(t, m);
        if (m) markers.push_back(*m);
        check_marker(t, lists::marker_at(t));
        (void)lists::roman_value(t);
        (void)lists::is_symbol_font(t);
        (void)lists::opens_with_an_initial(t);
        (void)lists::opens_with_a_surname_then_an_initial(t);
        (void)lists::has_dot_leader(t);
        (void)tables::announces_a_table(t);
        (void)tables::identifier_of_a_table(t);
        (void)tables::is_figure_caption(t);

        text::TextBlock line;
        const std::size_t spans = r.byte() % 4;
        for (std::size_t s = 0; s < spans; ++s) {
            text::TextSpan span;
            // The first span repeats the text tested above, so the table functions see the same
            // markers and captions inside a block. With a span count of 0 the block stays empty.
            span.text = s == 0 ? t : r.text();
            span.x = r.number();
            span.y = r.number();
            span.width = r.number();
            span.height = r.number();
            span.font_size = r.number();
            line.spans.push_back(std::move(span));
        }
        blocks.push_back(std::move(line));
    }
    (void)lists::is_a_run(markers);

    std::vector<const text::TextBlock*> ptrs;
    // The addresses are taken only once blocks has stopped growing, as a later push_back could
    // move its elements.
    for (const auto& b : blocks) ptrs.push_back(&b);
    const tables::Lines lines = ptrs;

    std::vector<tables::Row> rows;
    const std::size_t nrows = r.byte() % 8;
    for (std::size_t i = 0; i < nrows; ++i) {
        tables::Row row;
        // Start and end are drawn apart, so a row may be empty, reversed or past the blocks, of
        // which there are at most seven.
        row.start = r.byte() % 10;
        row.end = r.byte() % 10;
        row.x0 = r.number();
        row.x1 = r.number();
        row.top = r.number();
        row.bottom = r.number();
        row.size = r.number();
        rows.push_back(row);
    }
    tables::Table table;
    const std::size_t ncells = r.byte() % 12;
    for (std::size_t i = 0; i < ncells; ++i) {
        tables::Cell c;
        c.row = r.byte() % 6;
        c.col = r.byte() % 5;
        c.row_span = r.byte() % 3;
        c.col_span = static_cast<std::uint16_t>(r.byte() % 3);
        // One byte value in 256 puts the cell at the 16-bit limit, where column plus span is
        // 131070 and no longer fits in 16 bits.
        if (r.byte() == 255) {
            c.row = 65535;
            c.col = 65535;
            c.col_span = 65535;
        }
        const std::size_t refs = r.byte() % 3;
        // Line numbers go up to 9 and span numbers up to 4, beyond the seven blocks and three
        // spans that can exist.
        for (std::size_t k = 0; k < refs; ++k) c.spans.emplace_back(r.byte() % 10, r.byte() % 5);
        table.cells.push_back(std::move(c));
    }
    table.first_row = r.byte() % 10;
    table.end_row = r.byte() % 10;

    (void)tables::a_list_set_as_a_table(table.cells, lines);
    (void)tables::index_tab(table.cells, lines, 0, 1);
    (void)tables::figure_fragment_veto(table, lines, rows);
    (void)tables::prose(lines, 0, lines.size());
    (void)tables::announces_another_table(lines, 0, lines.size() + 3);
    return 0;
}
