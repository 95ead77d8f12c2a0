/*
 * Builds page lines, table rows, rules and drawn segments from the input bytes, then runs them
 * through the table finders, the per-table verdicts and the block steps that follow. A small
 * reader hands out the bytes in order, so what a byte means depends on how many were used before
 * it. Tables from the different finders are gathered in one list, which is walked once to judge
 * each table and turn its cells into blocks. Cells refer to lines and spans by index, so the lines
 * must stay unchanged until that walk is over. A broken index or span rule traps, which ends the
 * process.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/tables/drawn_lattice.hpp"
#include "pdf_engine/tables/header_rows.hpp"
#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "pdf_engine/text/span.hpp"

namespace {

using namespace pdf_engine;

struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    // Gives zeros once the input has run out instead of reading past it, so the counts, tags and
    // coordinates built on it stay defined for short or empty input.
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Coordinates on a coarse grid mostly, so that columns line up; any bit
    // pattern sometimes.
    double number() {
        const std::uint8_t tag = byte();
        // Tag 5 followed by byte 50 gives 50 * 2 * 2.0 = 200. The largest grid value is 255 * 4 *
        // 2.0 = 2040, and exhausted input gives 0.
        if (tag < 220) return static_cast<double>(byte()) * (tag % 4 + 1) * 2.0;
        double v = 0;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        // The eight bytes are taken as a double as they stand, so NaN, infinities and huge or
        // negative values can all come out.
        std::memcpy(&v, raw, 8);
        return v;
    }
    std::string text() {
        static const char* const WORDS[] = {"Table", "1",  "Figure", "continued",    "12.5", "$3",
                                            "the",   "of", "ab",     "\xE2\x80\xA2", "2.1",  "fig.",
                                            "IV",    " ",  "",       "running",      "%"};
        std::string s;
        const std::size_t words = byte() % 6;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint8_t w = byte();
            // Listed words are set apart by a space; a raw byte is glued to what precedes it and
            // may leave the string invalid as UTF-8. For example, 26 % 17 = 9 picks the bullet.
            if (w < 200) {
                if (!s.empty()) s += ' ';
                s += WORDS[w % std::size(WORDS)];
            } else {
                s.push_back(static_cast<char>(byte()));
            }
        }
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    // A deque keeps its elements in place when it grows at the end, so the pointers kept in lines
    // stay valid; a vector would move the blocks.
    std::deque<text::TextBlock> store;
    std::vector<const text::TextBlock*> lines;
    const std::size_t line_count = r.byte() % 24;
    for (std::size_t i = 0; i < line_count; ++i) {
        text::TextBlock line;
        const std::size_t spans = r.byte() % 6;
        const double y = r.number();
        for (std::size_t k = 0; k < spans; ++k) {
            text::TextSpan s;
            s.text = r.text();
            s.x = r.number();
            s.y = y;
            s.width = r.byte() < 30 ? 0.0 : r.number();
            s.font_size = r.byte() < 240 ? 10.0 : r.number();
            s.height = s.font_size;
            const std::uint8_t flags = r.byte();
            // The flag bits are independent: 0x5C sets bits 2 and 3, giving a bold span with font
            // name "F5" from the upper four bits, while render mode and width source keep their
            // defaults.
            if (flags & 1) s.render_mode = 3;
            if (flags & 2) s.width_source = text::WidthSource::Estimate;
            if (flags & 4) s.font_name = "F" + std::to_string(flags >> 4);
            s.is_bold = flags & 8;
            line.spans.push_back(std::move(s));
        }
        store.push_back(std::move(line));
        lines.push_back(&store.back());
    }

    // Rows: consecutive line ranges (a few reach past the lines), each with
    // edges taken from the input or from its spans.
    std::vector<tables::Row> rows;
    std::size_t next = 0;
    // The bound is one more than the line count, so a row may start just past the last line, and
    // at least one row is made even when there are no lines.
    while (next < line_count + 1 && rows.size() < 24) {
        const std::size_t len = r.byte() % 3;
        tables::Row row;
        row.start = next;
        row.end = next + len;
        // An empty row still moves next on by one, otherwise a run of zero lengths would stay on
        // the same line. From 4, length 2 leads to 6 and length 0 leads to 5.
        next = row.end + (len == 0 ? 1 : 0);
        if (r.byte() < 200) {
            // The edges start inside out so that the first span replaces them. A row without spans
            // keeps them that way, with x0 greater than x1. A NaN coordinate fails the comparison
            // in min and max and leaves the edge as it was.
            row.x0 = 1e300;
            row.x1 = -1e300;
            row.top = -1e300;
            row.bottom = 1e300;
            for (std::size_t li = row.start; li < row.end && li < lines.size(); ++li) {
                for (const auto& s : lines[li]->spans) {
                    row.x0 = std::min(row.x0, s.x);
                    row.x1 = std::max(row.x1, tables::span_right(s));
                    // y grows upwards here: a baseline at 100 with size 10 gives top 108 and
                    // bottom 98.
                    row.top = std::max(row.top, s.y + 0.8 * s.font_size);
                    row.bottom = std::min(row.bottom, s.y - 0.2 * s.font_size);
                }
            }
            row.size = 10.0;
        } else {
            row.x0 = r.number();
            row.x1 = r.number();
            row.top = r.number();
            row.bottom = r.number();
            row.size = r.number();
        }
        row.bold = r.byte() & 1;
        rows.push_back(row);
        if (r.n == 0) break;
    }

    std::vector<text::HorizontalRule> rules;
    const std::size_t rule_count = r.byte() % 6;
    for (std::size_t i = 0; i < rule_count; ++i) rules.push_back({r.number(), r.number(), r.number()});

    // Drawn segments, horizontal or vertical, on the same coarse grid: the
    // ruled grids and the tables read from them.
    std::vector<text::Ruling> drawn;
    const std::size_t drawn_count = r.byte() % 24;
    for (std::size_t i = 0; i < drawn_count; ++i) {
        const double a = r.number();
        const double b = r.number();
        const double c = r.number();
        // Both directions use the same three numbers, so the choice does not shift the bytes read
        // afterwards. The ends a and b are not sorted, so a segment may run backwards or have no
        // length.
        if (r.byte() & 1) {
            drawn.push_back({a, c, b, c});
        } else {
            drawn.push_back({c, a, c, b});
        }
    }
    for (const auto& grid : tables::drawn_lattice::lattices(drawn)) {
        const auto cells = grid.cells();
        (void)tables::drawn_lattice::clean_cells(grid, cells);
        (void)grid.row_line_share(0);
    }

    // The trace page is state outside this function and must be set before the finders run. It is
    // reset after them so that the next input in the same process does not start with it.
    table_trace::TRACE_PAGE = 0;
    auto found = tables::find(lines, rows, rules);
    const auto whole = tables::find_whole(lines, rows, rules);
    found.insert(found.end(), whole.begin(), whole.end());
    for (auto& d : tables::drawn_tables(lines, drawn, rules)) {
        for (const auto& cell : d.table.cells) {
            // Each pair is a line index and a span index within that line; the line is tested
            // first, since the second test reads it.
            for (const auto& [l, sp] : cell.spans)
                if (l >= lines.size() || sp >= lines[l]->spans.size()) __builtin_trap();
            // The sum is made in size_t so that it cannot wrap in a narrower type. A cell at
            // column 2 spanning 2 needs at least 4 columns.
            if (cell.row_span == 0 || cell.col_span == 0 || std::size_t{cell.col} + cell.col_span > d.table.columns)
                __builtin_trap();
        }
        // These tables come from lines and segments, not from rows, so they get an empty row
        // range, which passes the range check below and counts as zero rows.
        d.table.first_row = 0;
        d.table.end_row = 0;
        found.push_back(std::move(d.table));
    }
    table_trace::TRACE_PAGE.reset();

    std::vector<blocks::Block> blocks;
    for (const tables::Table& t : found) {
        // The range is half open, so end_row may equal the number of rows. This check also keeps
        // the subtraction passed to fig_verdict from going below zero.
        if (t.end_row > rows.size() || t.first_row > t.end_row) __builtin_trap();
        const auto views = table_trace::views_of_candidate(t.cells, lines);
        std::vector<table_trace::CaptionMarker> captions{{"Figure 1", {0, 0, 100, 10}}};
        const auto stats = table_trace::table_stats(views, {0, 0, 100, 100}, captions, 10.0);
        if (stats && !views.empty()) {
            const auto facts = table_trace::cell_facts(views);
            const auto fig =
                table_trace::fig_verdict(views, t.end_row - t.first_row, stats->bbox, captions, 10.0, false);
            const auto region = table_trace::region_verdict(views, facts, stats->bbox, captions, 10.0);
            const auto features = table_trace::table_features(views, {}, stats->rows, stats->cols, stats->bbox,
                                                              t.source, std::nullopt, std::nullopt, 0);
            (void)table_trace::table_line(0, *stats, t.source, fig, region, std::nullopt, features);
        }
        // Blocks are made even when the table got no statistics, and those of all tables share one
        // list in the order found.
        for (const auto& v : views) {
            blocks::Block b;
            b.kind = blocks::TableCell{false, v.row, v.col, v.row_span, v.col_span};
            b.text = v.text;
            b.bbox = v.bbox;
            b.table_origin = t.source;
            blocks.push_back(std::move(b));
        }
    }
    (void)header_rows::tables_in(blocks);
    // Rulings and graphics each hold a single inner list, and each rule becomes a ruling with the
    // same y at both ends.
    std::vector<std::vector<text::Ruling>> rulings(1);
    for (const auto& rule : rules) rulings[0].push_back({rule.x0, rule.y, rule.x1, rule.y});
    std::vector<std::vector<text::Box>> graphics{{{0, 0, 1000, 1000}, {0, 0, 500, 500}, {10, 10, 800, 800}}};
    (void)table_trace::settle_finals(blocks, rulings, graphics);
    return 0;
}
