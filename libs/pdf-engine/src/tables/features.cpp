// Measures of a finished table: the cell views, and the features the
// final settlement and the table trace read.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <variant>

#include "pdf_engine/tables/header_rows.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::table_trace {

namespace {

namespace chars = pdf_engine::text::chars;
using pdf_engine::text::Ruling;

// Strips one currency sign, a percent sign and one plus or minus, then allows digits, grouping
// marks and at most one point. "$ 1,234.50" and "-3 %" are numeric; "1.2.3", "12 kg" and a lone
// "-" are not.
bool is_numeric_text(std::string_view text) {
    std::string_view t = chars::trim(text);
    for (const std::string_view sign : {"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"}) {
        if (t.starts_with(sign)) {
            t = chars::trim(t.substr(sign.size()));
            break;
        }
    }
    if (t.ends_with('%')) t = chars::trim(t.substr(0, t.size() - 1));
    if (t.starts_with('-') || t.starts_with('+')) t = t.substr(1);
    if (t.empty()) return false;
    std::size_t stops = 0;
    bool digit = false;
    for (const char32_t c : chars::decode(t)) {
        if (c >= U'0' && c <= U'9') {
            digit = true;
        } else if (c == U'.') {
            ++stops;
        } else if (c != U' ' && c != U'\'' && c != U',' && c != 0xA0) {
            return false;
        }
    }
    return digit && stops <= 1;
}

// Length in code points of the longest unbroken stretch of letters: "ab12cde" gives 3.
std::size_t longest_alpha_run(std::string_view text) {
    std::size_t run = 0;
    std::size_t best = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        pos += d.len;
        run = chars::is_alphabetic(d.c) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// A ruling with no length on either axis is neither horizontal nor vertical, and neither is a
// slanted one, so both are left out of the rule counts.
bool horizontal(const Ruling& r) { return std::abs(r.y1 - r.y0) < 1e-6 && std::abs(r.x1 - r.x0) >= 1e-6; }
bool vertical(const Ruling& r) { return std::abs(r.y1 - r.y0) >= 1e-6 && std::abs(r.x1 - r.x0) < 1e-6; }

// Strict overlap of the interval [a0, a1] with [b0, b1], either end order.
bool overlaps(double a0, double a1, double b0, double b1) {
    // Intervals that merely touch do not overlap: [0, 5] and [5, 9] give false.
    return std::min(a0, a1) < std::max(b0, b1) && std::max(a0, a1) > std::min(b0, b1);
}

// Asks for a rule beyond each of the four sides, with 1 point of tolerance, but not for one close
// by. An inner cell of a table that has just an outer frame therefore counts as ruled. How far off
// a rule may lie is limited by the caller's choice of `h` and `v`.
bool cell_is_ruled(const Box& c, std::span<const Ruling* const> h, std::span<const Ruling* const> v) {
    const auto across = [&](const Ruling* r) { return overlaps(r->x0, r->x1, c[0], c[2]); };
    const auto along = [&](const Ruling* r) { return overlaps(r->y0, r->y1, c[1], c[3]); };
    return std::any_of(h.begin(), h.end(), [&](const Ruling* r) { return r->y0 >= c[3] - 1.0 && across(r); }) &&
           std::any_of(h.begin(), h.end(), [&](const Ruling* r) { return r->y0 <= c[1] + 1.0 && across(r); }) &&
           std::any_of(v.begin(), v.end(), [&](const Ruling* r) { return r->x0 >= c[2] - 1.0 && along(r); }) &&
           std::any_of(v.begin(), v.end(), [&](const Ruling* r) { return r->x0 <= c[0] + 1.0 && along(r); });
}

// Greatest minus smallest; NaN values are ignored.
double spread(const std::vector<double>& values) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const double v : values) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a usable value this is minus infinity, which passes an upper limit; a column whose
    // boxes are all NaN thus counts as aligned.
    return hi - lo;
}

// An empty whole gives 0 instead of a division by zero, so the fractions of a table without cells
// are 0.
double share(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

// Builds the view from the text and from the spans behind it. Character counts come from the
// spans, not from `text`, so the two may differ, for instance by spaces added when texts were
// joined.
CellView CellView::of(std::string text, std::uint16_t row, std::uint16_t col, std::uint16_t row_span,
                      std::uint16_t col_span, Box bbox, std::span<const pdf_engine::text::TextSpan* const> spans) {
    CellView v;
    for (const auto* span : spans) {
        const std::size_t n = chars::count(span->text);
        v.chars += n;
        // Invisible text and text whose widths were estimated both count as OCR. The test joins
        // them with "or", so a span that is both is counted once.
        const bool hidden = span->render_mode && *span->render_mode == 3;
        if (hidden || span->width_source == pdf_engine::text::WidthSource::Estimate) v.ocr_chars += n;
        v.fonts.push_back(span->font_name);
    }
    // Both measures read the parameter, so they have to come before the move into v.text.
    v.numeric = is_numeric_text(text);
    v.long_word = longest_alpha_run(text) >= 4;
    v.text = std::move(text);
    v.bbox = bbox;
    v.row = row;
    v.col = col;
    v.row_span = row_span;
    v.col_span = col_span;
    return v;
}

std::size_t CellView::alnum() const {
    std::size_t n = 0;
    for (const char32_t c : chars::decode(text)) n += chars::is_alphanumeric(c) ? 1 : 0;
    return n;
}

// Counts "continued", "Continuation" and the like by their common stem. Lowering ASCII letters is
// enough for that stem, and the bytes of other characters pass through unchanged. The search
// resumes 7 bytes on, the length of the stem.
std::size_t CellView::continu() const {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::size_t n = 0;
    for (std::size_t at = lower.find("continu"); at != std::string::npos; at = lower.find("continu", at + 7)) ++n;
    return n;
}

// Gives one view per block, in the same order. A block that is not a table cell is placed at row
// 0, column 0 with spans of 1.
std::vector<CellView> views_of_blocks(std::span<const pdf_engine::blocks::Block* const> cells) {
    std::vector<CellView> out;
    out.reserve(cells.size());
    for (const auto* block : cells) {
        std::vector<const pdf_engine::text::TextSpan*> spans;
        spans.reserve(block->spans.size());
        // Pointers into the block's own spans, gathered afresh for each block, so nothing is
        // copied for the call.
        for (const auto& s : block->spans) spans.push_back(&s);
        std::uint16_t row = 0, col = 0, row_span = 1, col_span = 1;
        if (const auto* cell = std::get_if<pdf_engine::blocks::TableCell>(&block->kind)) {
            row = cell->row;
            col = cell->col;
            row_span = cell->row_span;
            col_span = cell->col_span;
        }
        out.push_back(CellView::of(block->text, row, col, row_span, col_span, block->bbox, spans));
    }
    return out;
}

// Gathers the measures first and derives the cand_ flags from them at the end. Without page
// evidence rules_h takes the given value, and rules_v, ruled_frac and drawing_ops are not set, so
// a reader must tell "not known" from zero.
TableFeatures table_features(std::span<const CellView> cells, std::span<const std::optional<LearnedTable>> learned,
                             std::size_t rows, std::size_t cols, Box bbox, std::uint8_t origin,
                             std::optional<std::size_t> page_tables, std::optional<PageEvidence> evidence,
                             std::optional<std::size_t> rules_h_given) {
    TableFeatures f;
    // The first entry that has a judge_p supplies it; later ones are not consulted.
    for (const auto& facts : learned) {
        if (facts && facts->judge_p) {
            f.judge_p = facts->judge_p;
            break;
        }
    }
    // For origin 4 the value is 2 unless some entry says otherwise, and the first that differs
    // wins. For other origins the field is fixed at 255.
    if (origin == 4) {
        f.forced = 2;
        for (const auto& facts : learned) {
            if (facts && facts->forced != 2) {
                f.forced = facts->forced;
                break;
            }
        }
    } else {
        f.forced = 255;
    }

    // Rules are collected at two distances. Those within 0.5 points of the table box are counted
    // as its own; those within 12 points also serve to enclose cells, since a frame is often drawn
    // a little outside the text.
    if (evidence) {
        std::size_t h_count = 0;
        std::size_t v_count = 0;
        std::vector<const Ruling*> near_h;
        std::vector<const Ruling*> near_v;
        for (const Ruling& r : evidence->rulings) {
            if (horizontal(r) && overlaps(r.x0, r.x1, bbox[0], bbox[2])) {
                if (bbox[1] - 0.5 <= r.y0 && r.y0 <= bbox[3] + 0.5) ++h_count;
                if (bbox[1] - 12.0 <= r.y0 && r.y0 <= bbox[3] + 12.0) near_h.push_back(&r);
            } else if (vertical(r) && overlaps(r.y0, r.y1, bbox[1], bbox[3])) {
                if (bbox[0] - 0.5 <= r.x0 && r.x0 <= bbox[2] + 0.5) ++v_count;
                if (bbox[0] - 12.0 <= r.x0 && r.x0 <= bbox[2] + 12.0) near_v.push_back(&r);
            }
        }
        f.rules_h = h_count;
        f.rules_v = v_count;
        std::size_t ruled = 0;
        // A cell needs rules on both axes, so with either list empty the count stays 0 without a
        // look at the cells.
        if (!near_h.empty() && !near_v.empty()) {
            for (const CellView& c : cells) ruled += cell_is_ruled(c.bbox, near_h, near_v) ? 1 : 0;
        }
        f.ruled_frac = share(ruled, cells.size());
        std::size_t ops = 0;
        for (const Box& g : evidence->graphics) {
            // Strict overlap on both axes: a drawing that just touches the table's edge is not
            // counted.
            ops += overlaps(g[0], g[2], bbox[0], bbox[2]) && overlaps(g[1], g[3], bbox[1], bbox[3]) ? 1 : 0;
        }
        f.drawing_ops = ops;
    } else {
        f.rules_h = rules_h_given;
    }
    f.page_tables = page_tables;

    std::size_t chars_total = 0;
    std::size_t ocr_total = 0;
    // A set of optional names: spans without a font name add one shared entry, however many there
    // are.
    std::set<std::optional<std::string>> fonts;
    std::size_t numeric = 0;
    std::size_t wordy = 0;
    for (const CellView& c : cells) {
        chars_total += c.chars;
        ocr_total += c.ocr_chars;
        fonts.insert(c.fonts.begin(), c.fonts.end());
        numeric += c.numeric ? 1 : 0;
        wordy += c.long_word ? 1 : 0;
    }
    // Weighted by characters, while num_frac and word_frac below give each cell the same weight.
    f.ocr_text = share(ocr_total, chars_total);
    f.fonts = fonts.size();
    f.num_frac = share(numeric, cells.size());
    f.word_frac = share(wordy, cells.size());

    std::size_t aligned = 0;
    for (std::size_t c = 0; c < cols; ++c) {
        std::vector<double> lefts, rights, centres;
        for (const CellView& v : cells) {
            // A cell counts in the column where it starts, not in the others it spans.
            if (v.col != c) continue;
            lefts.push_back(v.bbox[0]);
            rights.push_back(v.bbox[2]);
            centres.push_back((v.bbox[0] + v.bbox[2]) / 2.0);
        }
        // One shared edge or centre line is enough, so columns set left, right or centred all
        // pass. Right edges at 200, 201 and 201.5 spread by 1.5 and count as aligned however
        // uneven the left ones are. Fewer than two cells cannot disagree.
        const bool ok = lefts.size() < 2 || spread(lefts) <= 2.0 || spread(rights) <= 2.0 || spread(centres) <= 2.0;
        aligned += ok ? 1 : 0;
    }
    f.cols_aligned = share(aligned, cols);

    // The two axes treat a missing count differently: horizontal rules must be known to be zero,
    // while an unknown vertical count does not stand in the way.
    f.cand_forced_noruling =
        origin == 4 && f.rules_h == std::optional<std::size_t>{0} && (!f.rules_v || *f.rules_v == 0);
    f.cand_forced_lowjudge = origin == 4 && f.judge_p && *f.judge_p < 0.5;
    f.cand_ocr_drawings = evidence && f.ocr_text >= 0.5 && f.drawing_ops.value_or(0) > 0;
    f.cand_unaligned_cols = f.cols_aligned < 0.5;
    f.cand_drawing_dense = evidence && f.drawing_ops.value_or(0) >= 3;
    f.cand_single_strip = rows < 2 || cols < 2;
    // Compares exactly with 0.0, which holds because share gives 0.0 whenever no cell has a long
    // word.
    f.cand_wordless = f.word_frac == 0.0;
    f.cand_ocr_only = f.ocr_text >= 0.9;
    return f;
}

}  // namespace pdf_engine::table_trace

namespace pdf_engine::table_trace {

namespace {

// A table's cells share one origin, or the table counts as made by "other".
std::uint8_t shared_origin(std::span<const pdf_engine::blocks::Block> cells) {
    // No cells and mixed origins both give 0.
    if (cells.empty()) return 0;
    const std::uint8_t first = cells.front().table_origin;
    for (const auto& b : cells) {
        if (b.table_origin != first) return 0;
    }
    return first;
}

struct Extent {
    std::size_t rows = 0;
    std::size_t cols = 0;
};

Extent extent_of(std::span<const CellView> views) {
    Extent e;
    for (const CellView& v : views) {
        // A row span of 0 still takes up one row.
        e.rows = std::max(e.rows, std::size_t{v.row} + std::max<std::size_t>(v.row_span, 1));
        e.cols = std::max(e.cols, std::size_t{v.col} + v.col_span);
    }
    return e;
}

Box union_of(std::span<const CellView> views) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Starts inside out, so the first real coordinate replaces each side. If there is none, the
    // infinities remain, and settle_finals tests for that.
    Box b{INF, INF, -INF, -INF};
    for (const CellView& v : views) {
        // NaN coordinates are ignored: the comparisons fail for them.
        if (v.bbox[0] < b[0]) b[0] = v.bbox[0];
        if (v.bbox[1] < b[1]) b[1] = v.bbox[1];
        if (v.bbox[2] > b[2]) b[2] = v.bbox[2];
        if (v.bbox[3] > b[3]) b[3] = v.bbox[3];
    }
    return b;
}

}  // namespace

// Works in two passes: measure each table and note which to withdraw, then turn those into
// paragraphs. The tables are thus measured while no block has changed kind, and the noted index
// pairs stay valid because no block is added or removed. Returns the page and cell boxes of each
// withdrawn table.
std::vector<WithdrawnTable> settle_finals(std::vector<pdf_engine::blocks::Block>& blocks,
                                          std::span<const std::vector<pdf_engine::text::Ruling>> rulings,
                                          std::span<const std::vector<Box>> graphics) {
    std::vector<std::pair<std::size_t, std::size_t>> withdraw;
    std::vector<const pdf_engine::blocks::Block*> refs;
    for (const auto& [first, end] : pdf_engine::header_rows::tables_in(blocks)) {
        const std::span<const pdf_engine::blocks::Block> cells(blocks.data() + first, end - first);
        const std::size_t page = cells.front().page;
        const std::uint8_t origin = shared_origin(cells);
        std::optional<PageEvidence> evidence;
        // A page beyond the rulings list has no evidence, and its tables cannot be withdrawn. A
        // page beyond the graphics list alone has evidence with no drawings.
        if (page < rulings.size()) {
            evidence = PageEvidence{
                rulings[page], page < graphics.size() ? std::span<const Box>(graphics[page]) : std::span<const Box>()};
        }
        refs.clear();
        for (const auto& b : cells) refs.push_back(&b);
        // Comes before the box test, so cells are emitted for tables that are then skipped as
        // well.
        emit_cells(page, refs, blocks, origin, evidence);

        const std::vector<CellView> views = views_of_blocks(refs);
        const Box box = union_of(views);
        // Leaves out tables without a finite left edge, without width or with a negative height; a
        // height of zero is accepted.
        if (!std::isfinite(box[0]) || !(box[2] > box[0]) || box[3] < box[1]) continue;
        const Extent e = extent_of(views);
        // Withdrawal needs at least three drawings over the table and fewer than 60 percent ruled
        // cells: with 10 cells, 5 ruled ones lead to withdrawal and 6 do not. A real grid drawn
        // with many strokes is kept by its ruled cells.
        const TableFeatures f =
            table_features(views, {}, e.rows, e.cols, box, origin, std::nullopt, evidence, std::nullopt);
        // Rule A: text laid over a chart or drawing, not a ruled grid.
        if (f.cand_drawing_dense == 1 && f.ruled_frac && *f.ruled_frac < 0.6) withdraw.emplace_back(first, end);
    }

    std::vector<WithdrawnTable> out;
    for (const auto& [first, end] : withdraw) {
        WithdrawnTable t;
        t.page = blocks[first].page;
        for (std::size_t i = first; i < end; ++i) {
            auto& b = blocks[i];
            t.cells.push_back(b.bbox);
            // Each cell becomes a paragraph of its own, with its text, spans and box kept. The
            // fields that describe a table are cleared with the kind, so nothing later takes the
            // block for part of one.
            b.kind = pdf_engine::blocks::Paragraph{};
            b.table_measures.reset();
            b.score.reset();
            b.continues_previous = false;
            b.table_origin = 0;
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace pdf_engine::table_trace
