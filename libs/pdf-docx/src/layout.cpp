#include "pdf_docx/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/blocks/heading_joins.hpp"
#include "pdf_engine/text/layout.hpp"
#include "pdf_engine/text/raised_marks.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/xy_cut.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_docx::layout {

namespace {

// Baselines closer than this share a line.
constexpr double LINE_TOLERANCE = 2.0;
// A one-character block this close (in sizes) to the last joins it.
constexpr double LETTER_GAP = 0.15;
constexpr double MIN_LETTER_SIZE = 1.0;
// A letter off its line's baseline runs this many sizes at most into the
// blocks of the line beside it. The boxes end at their last glyph's ink,
// kerned or tightly tracked: the logo's small "A" stands a little over half
// its size over the "L" before it.
constexpr double KERN_SIZES = 0.6;
// A footnote mark or an exponent, as the reading order takes it
// (raised_marks.hpp), and here a subscript too: its baseline lowered by at
// most this share of the line's size.
constexpr double MARK_DROP = 0.4;
// A mark read with its word without a space stands this share of the
// word's size above (or below) its baseline at least.
constexpr double MIN_MARK_RISE = 0.15;
// Values this close to a cluster's mean join it.
constexpr double CLUSTER_TOLERANCE = 2.0;
// Rules whose boxes, grown by this, overlap are connected.
constexpr double RULE_REACH = 2.0;
constexpr std::size_t MIN_GRID_RULES = 4;
// Rounds of letting partial lines end on lines found dividing.
constexpr std::size_t MAX_DIVIDING_ROUNDS = 8;
// A block's centre may lie this far outside its grid's box.
constexpr double GRID_MARGIN = 1.0;
// Column starts closer than this are one column.
constexpr double COLUMN_TOLERANCE = 5.0;
// Percentage of lines that must span columns for a column table.
constexpr std::size_t COLUMN_TABLE_PERCENT = 59;
// Paragraph breaks: a line gap larger than this many sizes, a size change
// larger than this many points.
constexpr double PARAGRAPH_GAP = 1.5;
constexpr double SIZE_CHANGE = 1.0;
// Text whose lines usually stand more than this many sizes apart is set
// loose (one and a half or double spaced): its paragraphs are parted by an
// indent or a short last line as much as by a gap, and its lines join up
// to this many times the usual pitch apart. The usual pitch is the most
// common one (binned to this many sizes) among the steps at most this many
// sizes long, when that many steps at least share it.
constexpr double LOOSE_PITCH = 1.35;
constexpr double USUAL_PITCH_SLACK = 1.25;
constexpr double PITCH_BIN = 0.05;
constexpr double MAX_USUAL_PITCH = 3.0;
constexpr std::size_t MIN_USUAL_STEPS = 2;
// A line starting this many sizes right of its paragraph's other lines
// opens a paragraph of loose text; one ending short of the text's right
// edge by this share of its width ends one.
constexpr double INDENT_SIZES = 0.8;
constexpr double SHORT_LINE_SHARE = 0.2;
// The structured extraction takes thin bars at least this long for the
// section lines that part its regions.
constexpr double MIN_SECTION_RULE = 24.0;
// Regions side by side with at least this many lines each, and at least
// this many of their lines' sizes wide, are columns.
constexpr std::size_t MIN_COLUMN_LINES = 3;
constexpr double MIN_COLUMN_SIZES = 12.0;
// A column of text's lines mostly fill this share of its width.
constexpr double FULL_LINE = 0.75;
// Text side by side with this share of either side's lines on the other's
// baselines stands in the rows of one table.
constexpr double PAIRED_ROWS = 0.75;
// A gutter at least this many sizes wide, free of text the whole height of
// the text beside it, parts columns whatever their lines fill: an index's,
// a reference card's. Columns of prose may stand closer.
constexpr double WIDE_GUTTER = 3.0;
// Columns of prose side by side are of one width, to this share.
constexpr double EQUAL_COLUMNS = 0.9;
// A drop cap is at least this many times the size of the text beside it.
constexpr double DROP_CAP_SIZES = 2.5;
// Cells of a row stand at least this share of the narrower one's width
// apart; columns of prose leave less beside their width.
constexpr double ROW_GAP_SHARE = 0.6;
// The most lines a table's cell the structured extraction parts from its
// row's other cells is taken to hold.
constexpr std::size_t MAX_CELL_LINES = 4;
// A table without lines: at least this many rows with both cells; its
// lines at most this many sizes apart, those of one cell at most this many.
constexpr std::size_t MIN_TABLE_ROWS = 3;
constexpr double TABLE_GAP = 2.5;
constexpr double CELL_LINE_PITCH = 1.35;
// The cells of a column start this close to one x.
constexpr double CELL_ALIGNMENT = 1.0;
// A page's head over its columns: at most this many lines, each more than
// this many sizes over the next.
constexpr std::size_t MAX_HEAD_LINES = 2;
constexpr double HEAD_GAP = 3.0;

double x_of(const TextBlock& b) { return b.bbox[0]; }
double y_of(const TextBlock& b) { return b.bbox[1]; }
double right_of(const TextBlock& b) { return b.bbox[2]; }
double top_of(const TextBlock& b) { return b.bbox[3]; }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool one_character(std::string_view text) {
    if (text.empty()) return false;
    std::string_view rest = text;
    return folivane_support::text::next_utf8(rest).has_value() && rest.empty();
}

// The last character of `text`, and where it begins.
std::optional<std::pair<char32_t, std::size_t>> last_character(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    std::string_view rest = text.substr(start);
    const auto c = folivane_support::text::next_utf8(rest);
    if (!c || !rest.empty()) return std::nullopt;
    return std::pair{*c, start};
}

// Letters of the Latin, Greek and Cyrillic scripts, which is where words are
// broken with a hyphen at a line's end.
bool is_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
           (c >= 0x400 && c <= 0x4FF);
}

bool is_lower_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || (c >= 0x3AC && c <= 0x3CE) ||
           (c >= 0x430 && c <= 0x45F);
}

// Where a run that ends in a word broken at the line's end ("exam-", then
// "ple" on the next line) ends without its hyphen; none when it does not.
std::optional<std::size_t> broken_word_end(std::string_view run) {
    const std::string_view text = folivane_support::text::trim_end_unicode_ws(run);
    // Only the hyphen-minus, as text readers (pdftotext) join words: the
    // U+2010 some producers (WeasyPrint) break words with stays, with the
    // space after it, as those readers keep it.
    const auto hyphen = last_character(text);
    if (!hyphen || hyphen->first != U'-') return std::nullopt;
    const auto letter = last_character(text.substr(0, hyphen->second));
    if (!letter || !is_letter(letter->first)) return std::nullopt;
    return hyphen->second;
}

bool starts_with_lower_letter(std::string_view text) {
    std::string_view rest = folivane_support::text::trim_start_unicode_ws(text);
    const auto c = folivane_support::text::next_utf8(rest);
    return c && is_lower_letter(*c);
}

// Where a line ending in `text` loses its hyphen when the next line, `next`,
// goes on in lower case with the word the hyphen broke; none when the two
// hold no broken word.
std::optional<std::size_t> rejoin_at(std::string_view text, std::string_view next) {
    const auto cut = broken_word_end(text);
    return cut && starts_with_lower_letter(next) ? cut : std::nullopt;
}

// `line` after `text` as the next line of one flowing text (a paragraph's, a
// cell's): a word broken at the line's end is whole again, with no space
// between its halves; other lines are parted by a space.
void append_line(std::string& text, std::string_view line) {
    if (text.empty()) {
        text = line;
    } else if (const auto cut = rejoin_at(text, line)) {
        text.resize(*cut);
        text += folivane_support::text::trim_start_unicode_ws(line);
    } else {
        text.push_back(' ');
        text += line;
    }
}

struct Style {
    std::string font_name;
    bool bold = false;
    bool italic = false;
};

std::string_view without_subset_tag(std::string_view name) {
    if (const auto plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
    return name;
}

// The family the keywords of a name point to, "Symbol" for any name with
// that word: wider than the Symbol font itself, so it also takes the symbol
// fonts bullets are set in (OpenSymbol, a TeX math-symbol font).
std::string_view keyword_family(std::string_view name) {
    const auto has = [&](std::string_view word) { return contains(name, word); };
    // "Serif" before "Sans": a family spelt with both words is a serif one.
    if (has("Times") || has("Serif")) return "Times New Roman";
    if (has("Arial") || has("Helvetica") || has("Sans")) return "Arial";
    if (has("Courier") || has("Mono")) return "Courier New";
    if (has("Symbol")) return "Symbol";
    return "Calibri";
}

bool is_symbol_font(std::string_view name) {
    return keyword_family(without_subset_tag(name)) == "Symbol" || map_font_name(name) == "Symbol";
}

// The block whose font the line's run takes: the first, unless that one is
// set in a symbol font (a list bullet) and a later one is not. The whole run
// in Symbol would show every letter of the line as a Greek one, and a bullet
// font's family is no guide to the text's.
const TextBlock& style_block(const Line& line) {
    for (const TextBlock& b : line.blocks)
        if (!is_symbol_font(block_font_name(b))) return b;
    return line.blocks.front();
}

Style line_style(const Line& line) {
    Style s;
    if (line.blocks.empty()) return s;
    const TextBlock& first = style_block(line);
    s.font_name = std::string(block_font_name(first));
    s.bold = contains(s.font_name, "Bold") || contains(s.font_name, "bold") || first.bold;
    s.italic = contains(s.font_name, "Italic") || contains(s.font_name, "italic") || contains(s.font_name, "Oblique") ||
               first.italic;
    return s;
}

class UnionFind {
public:
    explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    // The root of a goes under the root of b.
    void join(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a), rb = find(b);
        if (ra != rb) parent_[ra] = rb;
    }

private:
    std::vector<std::size_t> parent_;
};

// The cuts at the positions (ascending) of the rules of the component, the
// horizontal ones for `horizontal`, lying from `low` to `high` across the
// grid that reaches from `across_low` to `across_high`. Edges lying further
// than a cluster's reach beyond the outermost positions are added to them.
// Rules meeting end to end, as a line drawn cell by cell is, count as one.
std::vector<Cut> cuts_with_edges(std::span<const Rule> rules, std::span<const std::size_t> component,
                                 std::vector<double>& positions, double low, double high, double across_low,
                                 double across_high, bool horizontal) {
    std::vector<Cut> cuts;
    cuts.reserve(positions.size() + 2);
    for (const double at : positions) {
        std::vector<std::pair<double, double>> spans;
        for (const std::size_t i : component) {
            const Rule& r = rules[i];
            if ((r.x1 - r.x0 > r.y1 - r.y0) != horizontal) continue;
            const double middle = horizontal ? (r.y0 + r.y1) / 2 : (r.x0 + r.x1) / 2;
            if (std::abs(middle - at) > CLUSTER_TOLERANCE) continue;
            spans.emplace_back(horizontal ? r.x0 : r.y0, horizontal ? r.x1 : r.y1);
        }
        std::sort(spans.begin(), spans.end());
        double reached = across_low + RULE_REACH;
        for (const auto& [from, to] : spans) {
            if (from - RULE_REACH > reached) break;
            reached = std::max(reached, to + RULE_REACH);
        }
        cuts.push_back(reached >= across_high ? Cut::Whole : Cut::Partial);
    }
    if (!positions.empty() && positions.front() - low > CLUSTER_TOLERANCE) {
        positions.insert(positions.begin(), low);
        cuts.insert(cuts.begin(), Cut::Edge);
    }
    if (!positions.empty() && high - positions.back() > CLUSTER_TOLERANCE) {
        positions.push_back(high);
        cuts.push_back(Cut::Edge);
    }
    return cuts;
}

// The stretches the component's rules of one direction (horizontal ones for
// `horizontal`) cover at the position `at`, ascending: rules meeting end to
// end, as a line drawn cell by cell is, make one stretch.
std::vector<std::pair<double, double>> stretches_at(std::span<const Rule> rules, std::span<const std::size_t> component,
                                                    double at, bool horizontal) {
    std::vector<std::pair<double, double>> spans;
    for (const std::size_t i : component) {
        const Rule& r = rules[i];
        if ((r.x1 - r.x0 > r.y1 - r.y0) != horizontal) continue;
        const double middle = horizontal ? (r.y0 + r.y1) / 2 : (r.x0 + r.x1) / 2;
        if (!(std::abs(middle - at) <= CLUSTER_TOLERANCE)) continue;
        spans.emplace_back(horizontal ? r.x0 : r.y0, horizontal ? r.x1 : r.y1);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> out;
    for (const auto& [from, to] : spans) {
        if (!out.empty() && from - RULE_REACH <= out.back().second + RULE_REACH)
            out.back().second = std::max(out.back().second, to);
        else
            out.emplace_back(from, to);
    }
    return out;
}

bool horizontal_rule(const Rule& r) { return r.x1 - r.x0 > r.y1 - r.y0; }

// The component's rules without the boxes drawn inside a cell: a frame
// around a glyph of a code table (marking some of its characters) touches
// the cell's lines, so its rules join the grid, and where it fills the
// cell's height its sides run from one of the table's lines to the next as
// a line between two cells would. A frame's four sides are drawn one after
// the other; it stands inside a cell when the nearest lines left and right
// of it that run along its whole height are no sides of its own (a table
// drawn cell by cell as boxes has its neighbour's side there).
std::vector<std::size_t> without_frames_in_cells(std::span<const Rule> rules, std::span<const std::size_t> component) {
    std::vector<bool> frame(component.size());
    const auto near = [](double a, double b) { return std::abs(a - b) <= RULE_REACH; };
    for (std::size_t k = 0; k + 3 < component.size(); ++k) {
        if (component[k + 3] != component[k] + 3) continue;
        std::vector<const Rule*> across, down;
        for (std::size_t m = k; m < k + 4; ++m)
            (horizontal_rule(rules[component[m]]) ? across : down).push_back(&rules[component[m]]);
        if (across.size() != 2 || down.size() != 2) continue;
        if (down[0]->x0 > down[1]->x0) std::swap(down[0], down[1]);
        if (across[0]->y0 > across[1]->y0) std::swap(across[0], across[1]);
        const double left = down[0]->x0, right = down[1]->x0, bottom = across[0]->y0, top = across[1]->y0;
        const bool box = std::all_of(down.begin(), down.end(),
                                     [&](const Rule* r) { return near(r->y0, bottom) && near(r->y1, top); }) &&
                         std::all_of(across.begin(), across.end(),
                                     [&](const Rule* r) { return near(r->x0, left) && near(r->x1, right); });
        if (!box || !(right - left > CLUSTER_TOLERANCE)) continue;
        double beside_left = -std::numeric_limits<double>::infinity();
        double beside_right = std::numeric_limits<double>::infinity();
        for (std::size_t m = 0; m < component.size(); ++m) {
            if (m >= k && m < k + 4) continue;
            const Rule& r = rules[component[m]];
            if (horizontal_rule(r) || !(r.y0 <= bottom + RULE_REACH && r.y1 >= top - RULE_REACH)) continue;
            if (r.x0 <= left) beside_left = std::max(beside_left, r.x0);
            if (r.x0 >= right) beside_right = std::min(beside_right, r.x0);
        }
        if (left - beside_left > CLUSTER_TOLERANCE && beside_right - right > CLUSTER_TOLERANCE &&
            std::isfinite(beside_left) && std::isfinite(beside_right))
            for (std::size_t m = k; m < k + 4; ++m) frame[m] = true;
    }
    std::vector<std::size_t> kept;
    for (std::size_t m = 0; m < component.size(); ++m)
        if (!frame[m]) kept.push_back(component[m]);
    return kept;
}

// Drops the positions only lines within a cell give: a mark drawn beside a
// glyph (a small filled bar) may touch the cell's lines, so its rule joins
// the grid, but it runs across no cell. A line that divides cells, merged
// ones beside it or not, runs at least from one dividing line of the other
// direction to the next (or to the grid's open edge): the lines crossing
// the whole grid divide, and so does a line that runs across a row or
// column of cells between dividing lines, which in turn may let a shorter
// one run across a cell it bounds (a head cell over two columns, the line
// between them beneath it).
void drop_lines_within_cells(std::span<const Rule> rules, std::span<const std::size_t> component, Grid& g) {
    std::vector<bool> x_divides(g.xs.size()), y_divides(g.ys.size());
    for (std::size_t i = 0; i < g.xs.size(); ++i) x_divides[i] = g.x_cuts[i] != Cut::Partial;
    for (std::size_t i = 0; i < g.ys.size(); ++i) y_divides[i] = g.y_cuts[i] != Cut::Partial;
    using Stretches = std::vector<std::vector<std::pair<double, double>>>;
    const auto stretches = [&](const std::vector<double>& positions, const std::vector<bool>& divides,
                               bool horizontal) {
        Stretches out(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (!divides[i]) out[i] = stretches_at(rules, component, positions[i], horizontal);
        return out;
    };
    const Stretches x_stretches = stretches(g.xs, x_divides, false);
    const Stretches y_stretches = stretches(g.ys, y_divides, true);
    const auto settle = [&](const std::vector<double>& positions, std::vector<bool>& divides, const Stretches& own,
                            const std::vector<double>& across, const std::vector<bool>& across_divides) {
        bool changed = false;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (divides[i]) continue;
            for (const auto& [from, to] : own[i]) {
                std::size_t crossed = 0;
                for (std::size_t k = 0; k < across.size(); ++k)
                    if (across_divides[k] && from - RULE_REACH <= across[k] && across[k] <= to + RULE_REACH) ++crossed;
                if (crossed >= 2) {
                    divides[i] = changed = true;
                    break;
                }
            }
        }
        return changed;
    };
    // Each round lets lines end on those the last one found dividing; heads
    // nest a level or two, and a page of lines made to nest deeper stops
    // after a few rounds with its deeper lines dropped.
    bool changed = true;
    for (std::size_t round = 0; changed && round < MAX_DIVIDING_ROUNDS; ++round) {
        changed = settle(g.xs, x_divides, x_stretches, g.ys, y_divides);
        changed = settle(g.ys, y_divides, y_stretches, g.xs, x_divides) || changed;
    }
    const auto keep = [](std::vector<double>& positions, std::vector<Cut>& cuts, const std::vector<bool>& divides) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (!divides[i]) continue;
            positions[kept] = positions[i];
            cuts[kept] = cuts[i];
            ++kept;
        }
        positions.resize(kept);
        cuts.resize(kept);
    };
    keep(g.xs, g.x_cuts, x_divides);
    keep(g.ys, g.y_cuts, y_divides);
}

// The indexes of the cells of one direction to keep: all but the empty ones
// beside a cut of the kinds `dropped` names (`cuts` has one entry per
// position, one more than there are cells); never none.
std::vector<std::size_t> kept_cells(std::size_t count, const std::vector<Cut>& cuts,
                                    const std::function<bool(Cut)>& dropped,
                                    const std::function<bool(std::size_t)>& empty) {
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < count; ++k) {
        const bool beside = cuts.size() == count + 1 && (dropped(cuts[k]) || dropped(cuts[k + 1]));
        if (!(beside && empty(k))) kept.push_back(k);
    }
    if (kept.empty()) {
        kept.resize(count);
        std::iota(kept.begin(), kept.end(), std::size_t{0});
    }
    return kept;
}

// A region of the page the structured extraction reads as one (a column,
// or a stretch of one between wide gaps), with its blocks' horizontal extent.
struct Region {
    std::vector<TextBlock> blocks;
    // Its blocks grouped into lines.
    std::vector<Line> lines;
    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    double top = -std::numeric_limits<double>::infinity();
};

// The blocks cut into the regions of the recursive XY cut the Markdown
// export reads a page by, in its reading order: its columns one after the
// other where the lines of a page grouped by height alone would take a line
// of each column in turn. The blocks are the cut's spans, one each, with the
// page's long horizontal rules; each block goes to the region its span (or
// the first piece of it) came out in, and a block the cut let go (a doubled
// copy of a bold word, a blank) to the region of the block before it in
// extraction order, or after it.
std::vector<Region> reading_regions(std::span<const TextBlock> blocks, std::span<const Rule> rules) {
    namespace engine = pdf_engine::text;
    std::vector<engine::TextSpan> spans;
    spans.reserve(blocks.size());
    for (const TextBlock& b : blocks) {
        engine::TextSpan s;
        s.text = b.text;
        s.x = x_of(b);
        s.y = y_of(b);
        s.width = right_of(b) - x_of(b);
        s.font_size = s.height = block_size(b);
        s.is_bold = b.bold;
        s.is_italic = b.italic;
        spans.push_back(std::move(s));
    }
    std::vector<engine::HorizontalRule> bars;
    for (const Rule& r : rules)
        if (r.y0 == r.y1 && r.x1 - r.x0 >= MIN_SECTION_RULE) bars.push_back({r.x0, r.x1, r.y0});
    const auto stats = engine::PageStats::from_spans(spans);
    const auto groups = engine::xy_cut_recursive(std::move(spans), 0, stats, bars);

    // The cut moves spans and cuts some at a character, but keeps each
    // baseline and each start within its block: a span is found again as the
    // block on its baseline that starts last at or before it.
    struct Start {
        double y, x;
        std::size_t index;
    };
    std::vector<Start> starts;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (std::isfinite(y_of(blocks[i])) && std::isfinite(x_of(blocks[i])))
            starts.push_back({y_of(blocks[i]), x_of(blocks[i]), i});
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> region_of(blocks.size(), NONE);
    std::size_t regions = 0;
    for (const auto& group : groups) {
        bool any = false;
        for (const engine::TextBlock& piece : group) {
            for (const engine::TextSpan& s : piece.spans) {
                if (!std::isfinite(s.y) || !std::isfinite(s.x)) continue;
                auto first = std::lower_bound(starts.begin(), starts.end(), s.y,
                                              [](const Start& a, double y) { return a.y < y; });
                auto last =
                    std::upper_bound(first, starts.end(), s.y, [](double y, const Start& a) { return y < a.y; });
                if (first == last) continue;
                auto at = std::upper_bound(first, last, s.x, [](double x, const Start& a) { return x < a.x; });
                const std::size_t index = (at == first ? first : std::prev(at))->index;
                if (region_of[index] == NONE) {
                    region_of[index] = regions;
                    any = true;
                }
            }
        }
        if (any) ++regions;
    }
    if (regions == 0) regions = 1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (region_of[i] != NONE) continue;
        std::size_t from = i;
        while (from > 0 && region_of[from] == NONE) --from;
        if (region_of[from] == NONE) {
            from = i;
            while (from + 1 < blocks.size() && region_of[from] == NONE) ++from;
        }
        region_of[i] = region_of[from] == NONE ? 0 : region_of[from];
    }
    std::vector<Region> out(regions);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Region& r = out[region_of[i]];
        const TextBlock& b = blocks[i];
        r.blocks.push_back(b);
        r.left = std::min(r.left, x_of(b)), r.right = std::max(r.right, right_of(b));
        r.bottom = std::min(r.bottom, y_of(b)), r.top = std::max(r.top, top_of(b));
    }
    for (Region& r : out) r.lines = group_into_lines(r.blocks);
    return out;
}

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The share of the lines of `lines` with a line of `other` on their baseline.
double share_on_baselines(std::span<const Line> lines, std::span<const Line> other) {
    if (lines.empty()) return 0.0;
    std::size_t paired = 0;
    for (const Line& line : lines)
        paired += std::any_of(other.begin(), other.end(),
                              [&](const Line& o) { return std::abs(o.y - line.y) < LINE_TOLERANCE; });
    return static_cast<double>(paired) / static_cast<double>(lines.size());
}

double median_size(std::span<const Line> lines) {
    std::vector<double> sizes;
    sizes.reserve(lines.size());
    for (const Line& line : lines) sizes.push_back(line.font_size);
    return sizes.empty() ? 0.0 : median(std::move(sizes));
}

double lines_width(std::span<const Line> lines) {
    double left = std::numeric_limits<double>::infinity(), right = -left;
    for (const Line& line : lines)
        if (!line.blocks.empty())
            left = std::min(left, x_of(line.blocks.front())), right = std::max(right, right_of(line.blocks.back()));
    return right > left ? right - left : 0.0;
}

// Whether a line of text opens a list item. A number whose decimals open
// with a zero ("2.09 of the old version") is a quantity the line wrapped
// before, not a marker: a list's or a section's numbers ("1.2 Overview")
// have none.
bool opens_list_item(const std::string& text) {
    const std::string_view t = folivane_support::text::trim_start_unicode_ws(text);
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    if (digits > 0 && digits + 2 < t.size() && t[digits] == '.' && t[digits + 1] == '0' && t[digits + 2] >= '0' &&
        t[digits + 2] <= '9')
        return false;
    return pdf_engine::blocks::opens_with_a_list_marker(text + " ");
}

// Whether the lines are an index's entries (or a contents list's): a few,
// most of them ending in a page number. Such an entry is whole on its line.
bool index_entries(std::span<const Line> lines) {
    if (lines.size() < MIN_COLUMN_LINES) return false;
    const auto numbered = std::count_if(lines.begin(), lines.end(), [](const Line& line) {
        if (line.blocks.empty()) return false;
        const std::string_view text = folivane_support::text::trim_end_unicode_ws(line.blocks.back().text);
        return !text.empty() && text.back() >= '0' && text.back() <= '9';
    });
    return 2 * static_cast<std::size_t>(numbered) > lines.size();
}

// The x at which the lines start, the leftmost.
double lines_left(std::span<const Line> lines) {
    double left = std::numeric_limits<double>::infinity();
    for (const Line& line : lines)
        if (!line.blocks.empty()) left = std::min(left, x_of(line.blocks.front()));
    return left;
}

// Whether the lines are too narrow for a column of prose: a table's keys.
bool narrow_as_keys(std::span<const Line> lines) { return lines_width(lines) < MIN_COLUMN_SIZES * median_size(lines); }

// Whether two stretches of text side by side, `gutter` apart, are the cells
// of one table's rows, read across, rather than columns, each read as one
// stream. Rows need most lines of one of them on the other's baselines
// (each row's cells side by side; lines of columns meet only where their
// leading happens to agree), but sharing baselines is not enough: the
// columns of an index set on one grid of baselines share nearly all of
// theirs, and columns of prose many. So two lists of entries whole on their
// lines (an index's, ending in page numbers) are columns; else the two are
// rows when the left one is a few lines too narrow for prose with a gutter
// narrower than it (a reference card's keys, running up to what they key;
// a narrow column of prose runs on longer), or when both hold a few lines
// and the gutter is wide, in sizes and beside the narrower of them, as
// columns of prose leave none (a heading beside a column stands on one of
// its baselines by chance).
bool cells_of_rows(std::span<const Line> a, std::span<const Line> b, double gutter) {
    const double paired = std::max(share_on_baselines(a, b), share_on_baselines(b, a));
    if (paired < PAIRED_ROWS || (index_entries(a) && index_entries(b))) return false;
    const auto keys = lines_left(a) < lines_left(b) ? a : b;
    if (keys.size() <= MAX_CELL_LINES && narrow_as_keys(keys) && gutter < lines_width(keys)) return true;
    const double size = std::max(median_size(a), median_size(b));
    return std::min(a.size(), b.size()) >= MIN_COLUMN_LINES && gutter >= WIDE_GUTTER * size &&
           gutter >= ROW_GAP_SHARE * std::min(lines_width(a), lines_width(b));
}

// Whether a region is a column of text: a few lines, wide as prose sets
// them, most of them filling its width, and not themselves cells starting
// in the same places. The cut also parts a table's columns and a contents
// list's titles from their page numbers, whose lines read across: their
// cells are narrow or ragged, or several stand on each line.
bool column_of_text(const Region& r) {
    if (r.lines.size() < MIN_COLUMN_LINES) return false;
    std::vector<double> widths;
    widths.reserve(r.lines.size());
    for (const Line& line : r.lines)
        widths.push_back(line.blocks.empty() ? 0.0 : right_of(line.blocks.back()) - x_of(line.blocks.front()));
    const double width = r.right - r.left;
    return width >= MIN_COLUMN_SIZES * median_size(r.lines) && median(std::move(widths)) >= FULL_LINE * width &&
           column_positions(r.lines).size() < 2;
}

// Whether two columns of text stand side by side, one wholly left of the
// other at heights they share: the page has columns. Without, the regions
// only follow one another down the page, or are pieces of its lines (a
// header's left and right ends, a legend's entries, a table's cells), and
// its lines need no reading order of theirs.
bool side_by_side(std::span<const Region> regions) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!column_of_text(regions[i])) continue;
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const Region& a = regions[i];
            const Region& b = regions[j];
            if (!column_of_text(b)) continue;
            const bool level = a.bottom < b.top && b.bottom < a.top;
            const bool apart = a.right <= b.left || b.right <= a.left;
            // Short stretches of a few lines each on shared baselines, far
            // apart, are a row's cells; columns of prose run on longer.
            const bool cells = a.lines.size() <= MAX_CELL_LINES && b.lines.size() <= MAX_CELL_LINES &&
                               cells_of_rows(a.lines, b.lines, std::max(a.left, b.left) - std::min(a.right, b.right));
            if (level && apart && !cells) return true;
        }
    }
    return false;
}

// The blocks parted into columns, left to right, at wide gutters: stretches
// at least WIDE_GUTTER sizes wide that no block reaches into. A gutter
// parts columns when the text on either side of it, up to the next such
// stretch, has a few lines at heights the two mostly share, and the lines
// are no rows of one table; the text between gutters that part nothing
// stays together. One group when no gutter parts columns.
std::vector<std::vector<TextBlock>> gutter_columns(std::span<const TextBlock> blocks) {
    std::vector<std::pair<double, double>> covered;
    for (const TextBlock& b : blocks)
        if (std::isfinite(x_of(b)) && std::isfinite(right_of(b)) && x_of(b) <= right_of(b))
            covered.emplace_back(x_of(b), right_of(b));
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& [from, to] : covered) {
        if (!merged.empty() && from <= merged.back().second)
            merged.back().second = std::max(merged.back().second, to);
        else
            merged.emplace_back(from, to);
    }
    const double size = median_size(group_into_lines(blocks));
    // The wide gaps, left to right; the strips of text between them.
    std::vector<std::pair<double, double>> gaps;
    for (std::size_t k = 0; k + 1 < merged.size(); ++k)
        if (merged[k + 1].first - merged[k].second >= WIDE_GUTTER * size)
            gaps.emplace_back(merged[k].second, merged[k + 1].first);
    if (gaps.empty()) return {std::vector<TextBlock>(blocks.begin(), blocks.end())};
    // The strip a block lies in; blocks without a position go with the first.
    const auto strip_of = [&](const TextBlock& b) {
        std::size_t k = 0;
        while (k < gaps.size() && x_of(b) >= gaps[k].second) ++k;
        return k;
    };
    std::vector<std::vector<TextBlock>> strips(gaps.size() + 1);
    for (const TextBlock& b : blocks) strips[strip_of(b)].push_back(b);
    std::vector<std::vector<Line>> strip_lines;
    strip_lines.reserve(strips.size());
    for (const auto& strip : strips) strip_lines.push_back(group_into_lines(strip));
    const auto extent = [](std::span<const Line> lines) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const Line& line : lines)
            for (const TextBlock& b : line.blocks) low = std::min(low, y_of(b)), high = std::max(high, top_of(b));
        return std::pair{low, high};
    };
    std::vector<std::vector<TextBlock>> columns(1);
    for (std::size_t k = 0; k < strips.size(); ++k) {
        if (k > 0) {
            const auto& left = strip_lines[k - 1];
            const auto& right = strip_lines[k];
            const auto [left_low, left_high] = extent(left);
            const auto [right_low, right_high] = extent(right);
            const double shared = std::min(left_high, right_high) - std::max(left_low, right_low);
            const double shorter = std::min(left_high - left_low, right_high - right_low);
            const bool parts = left.size() >= MIN_COLUMN_LINES && right.size() >= MIN_COLUMN_LINES &&
                               shared >= shorter / 2 &&
                               !cells_of_rows(left, right, gaps[k - 1].second - gaps[k - 1].first);
            if (parts) columns.emplace_back();
        }
        columns.back().insert(columns.back().end(), strips[k].begin(), strips[k].end());
    }
    return columns;
}

}  // namespace

std::string_view map_font_name(std::string_view name) {
    name = without_subset_tag(name);
    const std::string_view family = keyword_family(name);
    if (family != "Symbol" && family != "Calibri") return family;
    // Word and LibreOffice show the letters of a run in Symbol as Greek, so
    // only the font the text was read as Symbol by takes it: "Symbol-Bold"
    // is a Latin face, and its "abg" must stay "abg".
    if (pdf_standard_fonts::StandardFont::from_base_font(name) == pdf_standard_fonts::StandardFont::Symbol)
        return "Symbol";
    return "Calibri";
}

double block_size(const TextBlock& block) { return block.rendered_size; }

std::string_view block_font_name(const TextBlock& block) {
    return block.base_font ? std::string_view(*block.base_font) : std::string_view(block.font_name);
}

// Whether every block of `line` stands in a gap between the blocks of
// `host` (within its left and right ends, mostly beside its blocks) and
// within its height: half of the taller of the two at least is shared.
bool fits_in_gaps(const Line& line, const Line& host) {
    if (line.blocks.empty() || host.blocks.empty()) return false;
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double low = left;
    double high = -left;
    for (const TextBlock& b : host.blocks) {
        left = std::min(left, x_of(b)), right = std::max(right, right_of(b));
        low = std::min(low, y_of(b)), high = std::max(high, top_of(b));
    }
    double own_low = std::numeric_limits<double>::infinity();
    double own_high = -own_low;
    for (const TextBlock& b : line.blocks) {
        if (!(x_of(b) >= left && right_of(b) <= right)) return false;
        // Kerned into its neighbours, the space after each counted in its
        // box (the logo's "E " starts under the space of "T ", an italic
        // one's further, and the X over the E's), by no more than half its
        // size into either; a copy drawn over a word lies inside it.
        const double kern = KERN_SIZES * std::max(block_size(b), MIN_LETTER_SIZE);
        for (const TextBlock& h : host.blocks) {
            if (x_of(h) <= x_of(b) && right_of(b) <= right_of(h)) return false;
            if (std::min(right_of(b), right_of(h)) - std::max(x_of(b), x_of(h)) > kern) return false;
        }
        own_low = std::min(own_low, y_of(b)), own_high = std::max(own_high, top_of(b));
    }
    const double shared = std::min(high, own_high) - std::max(low, own_low);
    const double taller = std::max(high - low, own_high - own_low);
    return taller > 0 && shared >= 0.5 * taller;
}

std::size_t character_count(std::string_view text) {
    std::size_t n = 0;
    while (!text.empty() && folivane_support::text::next_utf8(text)) ++n;
    return n;
}

// Whether `mark` is a short block set smaller than `host` that touches it
// at its start or its end, at most `reach` of its sizes apart: a footnote
// mark after a word (or before the note's text), an exponent.
bool touching_mark(const TextBlock& mark, const TextBlock& host, double reach_sizes) {
    const std::string_view text = folivane_support::text::trim_unicode_ws(mark.text);
    const double size = block_size(host);
    if (text.empty() || character_count(text) > pdf_engine::text::raised_marks::MAX_CHARACTERS ||
        !(block_size(mark) <= pdf_engine::text::raised_marks::SIZE * size))
        return false;
    const double kern = KERN_SIZES * std::max(block_size(mark), MIN_LETTER_SIZE);
    const double reach = reach_sizes * size;
    const double after = x_of(mark) - right_of(host);
    const double before = x_of(host) - right_of(mark);
    return (after >= -kern && after <= reach) || (before >= -kern && before <= reach);
}

// Whether every block of `line` is a mark raised over (or lowered under)
// the baseline of `host` that touches one of its blocks: a footnote mark at
// a line's end has no gap of its line to stand in, and a subscript's box,
// small and low, shares too little of the line's height to stand in one.
bool shifted_marks_of(const Line& line, const Line& host) {
    const double rise = line.y - host.y;
    namespace marks = pdf_engine::text::raised_marks;
    if (line.blocks.empty() ||
        !((rise > 0 && rise <= marks::RISE * host.font_size) || (rise < 0 && -rise <= MARK_DROP * host.font_size)))
        return false;
    // Beside the words, not over one of their letters.
    const auto over = [](const TextBlock& mark, const TextBlock& h) {
        return marks::over_letters(x_of(mark), right_of(mark), x_of(h), right_of(h));
    };
    return std::all_of(line.blocks.begin(), line.blocks.end(), [&](const TextBlock& mark) {
        return std::any_of(host.blocks.begin(), host.blocks.end(),
                           [&](const TextBlock& h) { return touching_mark(mark, h, marks::REACH); }) &&
               std::none_of(host.blocks.begin(), host.blocks.end(), [&](const TextBlock& h) { return over(mark, h); });
    });
}

std::vector<Line> group_into_lines(std::span<const TextBlock> blocks) {
    std::vector<const TextBlock*> order;
    order.reserve(blocks.size());
    for (const TextBlock& b : blocks) order.push_back(&b);
    // Top first, then left first; values that do not compare are equal.
    std::stable_sort(order.begin(), order.end(), [](const TextBlock* a, const TextBlock* b) {
        if (y_of(*a) > y_of(*b)) return true;
        if (y_of(*a) < y_of(*b)) return false;
        return x_of(*a) < x_of(*b);
    });
    std::vector<Line> lines;
    for (const TextBlock* b : order) {
        const auto joins = std::find_if(lines.begin(), lines.end(),
                                        [&](const Line& line) { return std::abs(line.y - y_of(*b)) < LINE_TOLERANCE; });
        if (joins != lines.end())
            joins->blocks.push_back(*b);
        else
            lines.push_back(Line{{*b}, y_of(*b), block_size(*b)});
    }
    // A letter a little off its line's baseline (the lowered E of the TeX
    // logo, a raised footnote mark) opened a line of its own, read after the
    // whole of its own: "the cool T X automation tool! ... E". A line that
    // stands in the gaps of another within its height is part of it, and so
    // are marks raised over a line's baseline that touch its words.
    for (std::size_t i = 0; i < lines.size();) {
        const auto host = std::find_if(lines.begin(), lines.end(), [&](const Line& other) {
            return &other != &lines[i] &&
                   ((other.blocks.size() > lines[i].blocks.size() && fits_in_gaps(lines[i], other)) ||
                    shifted_marks_of(lines[i], other));
        });
        if (host == lines.end()) {
            ++i;
            continue;
        }
        host->blocks.insert(host->blocks.end(), lines[i].blocks.begin(), lines[i].blocks.end());
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (Line& line : lines) {
        std::stable_sort(line.blocks.begin(), line.blocks.end(),
                         [](const TextBlock& a, const TextBlock& b) { return x_of(a) < x_of(b); });
        // A list bullet in a symbolic Symbol reads as a private-use
        // character, which the run's text face draws as a box.
        for (TextBlock& b : line.blocks) b.text = folivane_extract::text::read_symbol_codes(b);
        // Letter-spaced words ("T o t a l") drawn one character a show.
        std::vector<TextBlock> kept;
        std::vector<bool> joinable;
        for (TextBlock& b : line.blocks) {
            const bool single = one_character(b.text);
            if (single && !kept.empty() && joinable.back()) {
                TextBlock& last = kept.back();
                const double gap = x_of(b) - right_of(last);
                if (gap < LETTER_GAP * std::max(block_size(last), MIN_LETTER_SIZE)) {
                    last.text += b.text;
                    last.bbox[2] = std::max(right_of(last), right_of(b));
                    last.bbox[3] = std::max(top_of(last), top_of(b));
                    continue;
                }
            }
            kept.push_back(std::move(b));
            joinable.push_back(single);
        }
        line.blocks = std::move(kept);
    }
    return lines;
}

// Whether `mark` is a mark raised over (or lowered under) the baseline of
// `word` that touches it, closer than a word space: a small letter on the
// baseline (the c of a drawn copyright sign) is none.
bool shifted_touching(const TextBlock& mark, const TextBlock& word) {
    return std::abs(y_of(mark) - y_of(word)) >= MIN_MARK_RISE * block_size(word) &&
           touching_mark(mark, word, LETTER_GAP);
}

std::string line_text(const Line& line) {
    std::string out;
    for (std::size_t i = 0; i < line.blocks.size(); ++i) {
        const TextBlock& b = line.blocks[i];
        // A raised mark touching its word is read with it ("word1 next",
        // as text readers give it), a subscript too ("H2O"), and a space
        // one of the blocks holds already needs no other.
        const bool joined =
            i > 0 && (shifted_touching(b, line.blocks[i - 1]) || shifted_touching(line.blocks[i - 1], b) ||
                      folivane_support::text::trim_end_unicode_ws(out).size() < out.size() ||
                      folivane_support::text::trim_start_unicode_ws(b.text).size() < b.text.size());
        if (i > 0 && !joined) out.push_back(' ');
        out += b.text;
    }
    return out;
}

std::vector<double> cluster(std::span<const double> values) {
    std::vector<double> sorted(values.begin(), values.end());
    std::stable_sort(sorted.begin(), sorted.end());
    std::vector<std::pair<double, std::size_t>> clusters;
    for (const double v : sorted) {
        if (!clusters.empty() && std::abs(v - clusters.back().first) <= CLUSTER_TOLERANCE) {
            auto& [mean, count] = clusters.back();
            mean = (v + mean * static_cast<double>(count)) / static_cast<double>(count + 1);
            ++count;
        } else {
            clusters.emplace_back(v, 1);
        }
    }
    std::vector<double> means;
    means.reserve(clusters.size());
    for (const auto& c : clusters) means.push_back(c.first);
    return means;
}

std::vector<Grid> find_grids(std::span<const Rule> rules) {
    if (rules.size() < MIN_GRID_RULES) return {};
    UnionFind sets(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Rule& a = rules[i];
        for (std::size_t j = i + 1; j < rules.size(); ++j) {
            const Rule& b = rules[j];
            if (b.x1 >= a.x0 - RULE_REACH && a.x1 >= b.x0 - RULE_REACH && b.y1 >= a.y0 - RULE_REACH &&
                a.y1 >= b.y0 - RULE_REACH)
                sets.join(i, j);
        }
    }
    // Members of each component by its root, roots ascending.
    std::vector<std::vector<std::size_t>> members(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) members[sets.find(i)].push_back(i);
    std::vector<Grid> grids;
    for (const auto& all : members) {
        if (all.empty()) continue;
        std::vector<double> rows, columns;
        Grid g;
        g.min_x = g.min_y = std::numeric_limits<double>::infinity();
        g.max_x = g.max_y = -std::numeric_limits<double>::infinity();
        for (const std::size_t i : all) {
            const Rule& r = rules[i];
            g.min_x = std::min(g.min_x, r.x0), g.min_y = std::min(g.min_y, r.y0);
            g.max_x = std::max(g.max_x, r.x1), g.max_y = std::max(g.max_y, r.y1);
        }
        const std::vector<std::size_t> component = without_frames_in_cells(rules, all);
        for (const std::size_t i : component) {
            const Rule& r = rules[i];
            if (r.x1 - r.x0 > r.y1 - r.y0)
                rows.push_back((r.y0 + r.y1) / 2);
            else
                columns.push_back((r.x0 + r.x1) / 2);
        }
        g.xs = cluster(columns);
        g.ys = cluster(rows);
        // Two columns and two rows of cells at least: a frame is no grid.
        if (g.xs.size() < 3 || g.ys.size() < 3) continue;
        // Lines that run on past the outermost ones of the other direction
        // end at the grid's edge, which closes the cells there though no
        // line is drawn along it (a table of filled cells on white lines).
        g.x_cuts = cuts_with_edges(rules, component, g.xs, g.min_x, g.max_x, g.min_y, g.max_y, false);
        g.y_cuts = cuts_with_edges(rules, component, g.ys, g.min_y, g.max_y, g.min_x, g.max_x, true);
        drop_lines_within_cells(rules, component, g);
        if (g.xs.size() < 3 || g.ys.size() < 3) continue;
        std::reverse(g.ys.begin(), g.ys.end());
        std::reverse(g.y_cuts.begin(), g.y_cuts.end());
        grids.push_back(std::move(g));
    }
    return grids;
}

GridAssignment assign_blocks(std::span<const TextBlock> blocks, std::span<const Grid> grids) {
    GridAssignment out;
    out.grid_blocks.resize(grids.size());
    for (const TextBlock& b : blocks) {
        const double cx = (x_of(b) + right_of(b)) / 2, cy = (y_of(b) + top_of(b)) / 2;
        const auto holds = [&](const Grid& g) {
            return g.min_x - GRID_MARGIN <= cx && cx <= g.max_x + GRID_MARGIN && g.min_y - GRID_MARGIN <= cy &&
                   cy <= g.max_y + GRID_MARGIN;
        };
        const auto grid = std::find_if(grids.begin(), grids.end(), holds);
        if (grid != grids.end())
            out.grid_blocks[static_cast<std::size_t>(grid - grids.begin())].push_back(b);
        else
            out.free_blocks.push_back(b);
    }
    return out;
}

Table grid_table(const Grid& grid, std::span<const TextBlock> blocks) {
    const std::size_t rows = grid.ys.size() > 1 ? grid.ys.size() - 1 : 0;
    const std::size_t columns = grid.xs.size() > 1 ? grid.xs.size() - 1 : 0;
    Table table;
    table.column_count = columns;
    if (rows == 0 || columns == 0) return table;
    std::vector<std::vector<std::vector<TextBlock>>> cells(rows, std::vector<std::vector<TextBlock>>(columns));
    // A show that wrote several cells of a row goes to each in its pieces,
    // cut only at lines that cross the whole grid: where a line stops, a
    // cell merged across it may hold one text over both columns.
    std::vector<double> crossing;
    for (std::size_t k = 1; k + 1 < grid.xs.size(); ++k)
        if (grid.x_cuts.size() != grid.xs.size() || grid.x_cuts[k] == Cut::Whole) crossing.push_back(grid.xs[k]);
    std::vector<TextBlock> pieces;
    for (const TextBlock& b : blocks) {
        auto cut = folivane_extract::text::split_at_verticals(b, crossing);
        std::move(cut.begin(), cut.end(), std::back_inserter(pieces));
    }
    for (const TextBlock& b : pieces) {
        const double cx = (x_of(b) + right_of(b)) / 2, cy = (y_of(b) + top_of(b)) / 2;
        std::size_t column = cx < grid.xs[0] ? 0 : columns - 1;
        for (std::size_t k = 0; k < columns; ++k) {
            if (grid.xs[k] <= cx && cx < grid.xs[k + 1]) {
                column = k;
                break;
            }
        }
        std::size_t row = cy > grid.ys[0] ? 0 : rows - 1;
        for (std::size_t k = 0; k < rows; ++k) {
            if (grid.ys[k + 1] < cy && cy <= grid.ys[k]) {
                row = k;
                break;
            }
        }
        cells[row][column].push_back(b);
    }
    // An empty row or column beside a cut that does not cross the grid lies
    // within cells merged across it. A grid without any text has nothing to
    // tell merged cells by: it only loses what lies beyond its lines.
    const auto dropped = [&](Cut c) { return c == Cut::Edge || (c == Cut::Partial && !blocks.empty()); };
    const auto kept_rows = kept_cells(rows, grid.y_cuts, dropped, [&](std::size_t r) {
        return std::all_of(cells[r].begin(), cells[r].end(), [](const auto& cell) { return cell.empty(); });
    });
    const auto kept_columns = kept_cells(columns, grid.x_cuts, dropped, [&](std::size_t c) {
        return std::all_of(cells.begin(), cells.end(), [&](const auto& row) { return row[c].empty(); });
    });
    table.column_count = kept_columns.size();
    // A kept column reaches to the next kept one: the empty columns between
    // lie within its merged cells.
    for (std::size_t j = 0; j < kept_columns.size(); ++j) {
        const std::size_t c = kept_columns[j];
        const double right = j + 1 < kept_columns.size() ? grid.xs[kept_columns[j + 1]] : grid.xs[c + 1];
        table.column_widths.push_back(right - grid.xs[c]);
    }
    std::vector<double> sizes;
    for (const TextBlock& b : blocks) sizes.push_back(block_size(b));
    if (!sizes.empty()) table.font_size = median(std::move(sizes));
    for (const std::size_t r : kept_rows) {
        std::vector<std::string> texts;
        for (const std::size_t c : kept_columns) {
            std::string text;
            for (const Line& line : group_into_lines(cells[r][c])) append_line(text, line_text(line));
            texts.push_back(std::move(text));
        }
        table.rows.push_back(std::move(texts));
    }
    return table;
}

std::vector<double> column_positions(std::span<const Line> lines) {
    struct Candidate {
        double x;
        std::size_t credits;
        std::size_t last_line;
    };
    std::vector<Candidate> candidates;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        for (std::size_t i = 0; i < line.blocks.size(); ++i) {
            const TextBlock& b = line.blocks[i];
            // A gap not smaller than the line's size starts a column.
            const bool starts = i == 0 || !(x_of(b) - right_of(line.blocks[i - 1]) < line.font_size);
            if (!starts) continue;
            const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return std::abs(c.x - x_of(b)) < COLUMN_TOLERANCE;
            });
            if (match == candidates.end()) {
                candidates.push_back(Candidate{x_of(b), 1, n});
            } else if (match->last_line != n) {
                ++match->credits;
                match->last_line = n;
            }
        }
    }
    const std::size_t n = lines.size();
    const std::size_t needed = std::max<std::size_t>(2, (3 * n + 3) / 4);
    std::vector<double> kept;
    for (const auto& c : candidates)
        if (c.credits >= needed) kept.push_back(c.x);
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

std::optional<Table> try_detect_table(std::span<const Line> lines, std::span<const double> columns) {
    if (columns.size() < 2 || lines.empty()) return std::nullopt;
    // The last position at most 5 left of the block, or the first.
    const auto column_of = [&](const TextBlock& b) {
        std::size_t c = 0;
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (columns[k] <= x_of(b) + COLUMN_TOLERANCE) c = k;
        return c;
    };
    std::size_t spanning = 0;
    for (const Line& line : lines) {
        std::vector<std::size_t> seen;
        for (const TextBlock& b : line.blocks)
            if (const std::size_t c = column_of(b); std::find(seen.begin(), seen.end(), c) == seen.end())
                seen.push_back(c);
        if (seen.size() >= 2) ++spanning;
    }
    if (100 * spanning / lines.size() <= COLUMN_TABLE_PERCENT) return std::nullopt;
    Table table;
    table.column_count = columns.size();
    table.font_size = median_size(lines);
    // Each column reaches to the next one's start, the last to its text's
    // right end.
    double right = columns.back();
    for (const Line& line : lines) {
        std::vector<std::string> row(columns.size());
        for (const TextBlock& b : line.blocks) {
            const std::size_t c = column_of(b);
            if (c + 1 == columns.size()) right = std::max(right, right_of(b));
            std::string& cell = row[c];
            if (!cell.empty()) cell.push_back(' ');
            cell += b.text;
        }
        table.rows.push_back(std::move(row));
    }
    for (std::size_t k = 0; k < columns.size(); ++k)
        table.column_widths.push_back((k + 1 < columns.size() ? columns[k + 1] : right) - columns[k]);
    return table;
}

namespace {

bool blank_line(const Line& line) {
    return std::all_of(line.blocks.begin(), line.blocks.end(),
                       [](const TextBlock& b) { return folivane_support::text::trim_unicode_ws(b.text).empty(); });
}

// The most common pitch, in sizes, of the lines of one size following each
// other; none when fewer than a few steps share one.
std::optional<double> usual_pitch(std::span<const Line> lines) {
    std::vector<double> steps;
    const Line* previous = nullptr;
    for (const Line& line : lines) {
        if (line.blocks.empty() || blank_line(line)) continue;
        if (previous && std::abs(line.font_size - previous->font_size) <= SIZE_CHANGE && previous->font_size > 0) {
            const double step = (previous->y - line.y) / previous->font_size;
            if (step > 0 && step <= MAX_USUAL_PITCH) steps.push_back(step);
        }
        previous = &line;
    }
    std::vector<std::pair<long, std::size_t>> bins;
    for (const double step : steps) {
        const long bin = std::lround(step / PITCH_BIN);
        const auto found = std::find_if(bins.begin(), bins.end(), [&](const auto& b) { return b.first == bin; });
        if (found == bins.end())
            bins.emplace_back(bin, 1);
        else
            ++found->second;
    }
    // A bin with its neighbours, so that steps a rounding apart count as one.
    const auto count_near = [&](long bin) {
        std::size_t n = 0;
        for (const auto& [b, count] : bins)
            if (std::abs(b - bin) <= 1) n += count;
        return n;
    };
    std::optional<long> best;
    std::size_t best_count = 0;
    for (const auto& [bin, count] : bins) {
        const std::size_t n = count_near(bin);
        if (n > best_count || (n == best_count && best && bin < *best)) best = bin, best_count = n;
    }
    if (!best || best_count < MIN_USUAL_STEPS) return std::nullopt;
    double sum = 0.0;
    std::size_t n = 0;
    for (const double step : steps)
        if (std::abs(std::lround(step / PITCH_BIN) - *best) <= 1) sum += step, ++n;
    return sum / static_cast<double>(n);
}

}  // namespace

std::vector<std::pair<double, PageElement>> group_into_paragraphs(std::span<const Line> lines) {
    std::vector<std::pair<double, PageElement>> out;
    Paragraph current;
    double key = 0.0;
    struct Previous {
        double y;
        double size;
        bool bold;
        double right;
        // Whether it ends in a number, as a contents list's entries do, and
        // whether a number stands apart before it, as a listing's lines.
        bool entry;
        bool numbered;
    };
    std::optional<Previous> previous;
    // The current paragraph's left edge and whether its first line is a
    // list item's (whose next lines hang indented under its text).
    double paragraph_left = 0.0;
    bool list_item = false;
    const auto emit = [&] {
        if (!current.runs.empty()) out.emplace_back(key, std::move(current));
        current = Paragraph{};
    };
    const std::optional<double> usual = usual_pitch(lines);
    const bool loose = usual && *usual > LOOSE_PITCH;
    double text_left = std::numeric_limits<double>::infinity(), text_right = -text_left;
    for (const Line& line : lines)
        if (!line.blocks.empty() && !blank_line(line))
            text_left = std::min(text_left, x_of(line.blocks.front())),
            text_right = std::max(text_right, right_of(line.blocks.back()));
    const auto ends_in_number = [](const Line& line) {
        const std::string_view text = folivane_support::text::trim_end_unicode_ws(line.blocks.back().text);
        return !text.empty() && text.back() >= '0' && text.back() <= '9';
    };
    // A listing's line: its number standing apart before it, or code, all
    // of it in a monospaced face (a word of code in a line of prose is no
    // listing).
    const auto numbered = [](const Line& line) {
        const std::string_view text = folivane_support::text::trim_unicode_ws(line.blocks.front().text);
        return line.blocks.size() >= 2 && !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto monospaced = [](const Line& line) {
        return std::all_of(line.blocks.begin(), line.blocks.end(), [](const TextBlock& b) {
            return folivane_support::text::trim_unicode_ws(b.text).empty() ||
                   keyword_family(without_subset_tag(block_font_name(b))) == "Courier New";
        });
    };
    // Whether a line `pitch` below the one before, in the same style, starts
    // a paragraph: lines further apart than the text's usual spacing allows
    // do, and in loose text lines closer than that do where the one before
    // ends short or this one is indented, opens a list item, is the next of
    // a contents list's entries (each ending in its page number), or a line
    // of a listing.
    const auto parts = [&](const Line& line, const std::string& text, double pitch) {
        const double size = previous->size;
        if (pitch <= LOOSE_PITCH * size) return false;
        if (!loose) return pitch > PARAGRAPH_GAP * size;
        if (pitch > std::max(PARAGRAPH_GAP, USUAL_PITCH_SLACK * *usual) * size) return true;
        const bool short_before = previous->right < text_right - SHORT_LINE_SHARE * (text_right - text_left);
        const bool indented = !list_item && x_of(line.blocks.front()) > paragraph_left + INDENT_SIZES * size;
        return short_before || indented || (previous->entry && ends_in_number(line)) ||
               (previous->numbered && numbered(line)) || monospaced(line) || opens_list_item(text);
    };
    for (const Line& line : lines) {
        std::string text = line_text(line);
        if (folivane_support::text::trim_unicode_ws(text).empty()) continue;
        Style style = line_style(line);
        const double left = x_of(line.blocks.front());
        if (previous && (std::abs(line.font_size - previous->size) > SIZE_CHANGE || style.bold != previous->bold ||
                         parts(line, text, std::abs(previous->y - line.y)))) {
            emit();
            key = line.y;
            paragraph_left = left;
            list_item = opens_list_item(text);
        } else if (!previous) {
            key = line.y;
            paragraph_left = left;
            list_item = opens_list_item(text);
        } else {
            paragraph_left = std::min(paragraph_left, left);
        }
        if (!current.runs.empty()) {
            // The source's line break is gone in a flowing document, and a
            // word it broke there is whole again: the hyphen goes, and no
            // space comes between the halves.
            std::string& last = current.runs.back().text;
            if (const auto cut = rejoin_at(last, text)) {
                last.resize(*cut);
                text = std::string(folivane_support::text::trim_start_unicode_ws(text));
            } else if (folivane_support::text::trim_end_unicode_ws(last).size() == last.size() &&
                       folivane_support::text::trim_start_unicode_ws(text).size() == text.size()) {
                // One space between the lines: a line drawn with a space
                // at its end has it already.
                text.insert(text.begin(), ' ');
            }
        }
        current.runs.push_back(
            Run{std::move(text), std::move(style.font_name), line.font_size, style.bold, style.italic});
        previous = Previous{
            line.y, line.font_size, style.bold, right_of(line.blocks.back()), ends_in_number(line), numbered(line)};
    }
    emit();
    return out;
}

namespace {

// How a line stands against the start of a table's second column: wholly
// left of it, at or right of it, on both sides (a row's two cells, a gap of
// a cell's between them), or running across it (with a block across it, or
// blocks of one run of words on both sides, as a change of font parts it).
// Astray: two cells, the second starting elsewhere (no row of this table,
// but for a head whose texts stand centred over their columns).
enum class Side : std::uint8_t { Left, Right, Both, Across, Astray };

Side side_of(const Line& line, double start) {
    bool left = false, right = false;
    for (std::size_t i = 0; i < line.blocks.size(); ++i) {
        const TextBlock& b = line.blocks[i];
        if (!(x_of(b) < start - COLUMN_TOLERANCE)) {
            if (left && !right && x_of(b) - right_of(line.blocks[i - 1]) < line.font_size) return Side::Across;
            if (left && !right && !(std::abs(x_of(b) - start) <= CELL_ALIGNMENT)) return Side::Astray;
            right = true;
        } else if (right_of(b) < start) {
            left = true;
        } else {
            return Side::Across;
        }
    }
    return left && right ? Side::Both : right ? Side::Right : Side::Left;
}

// The x at which the second cells of most lines start (a cell starts a gap
// of at least the line's size after the last); none when fewer than
// MIN_TABLE_ROWS lines have one there. A column's cells start at one x (the
// page numbers after an index's entries, a wide space after each, stand
// where each entry ends); the leftmost of those close to it.
std::optional<double> second_cell_start(std::span<const Line> lines) {
    std::vector<std::pair<double, std::size_t>> starts;
    for (const Line& line : lines) {
        for (std::size_t i = 1; i < line.blocks.size(); ++i) {
            const TextBlock& b = line.blocks[i];
            if (x_of(b) - right_of(line.blocks[i - 1]) < line.font_size) continue;
            const auto at = std::find_if(starts.begin(), starts.end(),
                                         [&](const auto& s) { return std::abs(s.first - x_of(b)) <= CELL_ALIGNMENT; });
            if (at == starts.end()) {
                starts.emplace_back(x_of(b), 1);
            } else {
                at->first = std::min(at->first, x_of(b));
                ++at->second;
            }
            break;
        }
    }
    const auto most = std::max_element(starts.begin(), starts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == starts.end() || most->second < MIN_TABLE_ROWS) return std::nullopt;
    return most->first;
}

// How the lines' parts on either side of `start` stand when they are prose
// and no table: Across where a line has text on both sides, the left part
// mostly runs up to a narrow gutter before it, and is as wide as prose sets
// a column (two columns of prose, or a contents page's entries up to their
// page numbers: read line by line as before); Columns where both sides'
// parts mostly fill columns of one width, as wide as prose sets a column,
// beside a gutter of less than twice the wide one (a newsletter's ragged
// columns: read column by column). A table's first cells are ragged, and
// most end well before the next column; a reference card's keys run up to
// what they key, but are narrow; keys and what they key stand in columns
// of their own widths.
enum class SideBySide : std::uint8_t { No, Across, Columns };

SideBySide prose_side_by_side(std::span<const Line> lines, double start) {
    std::vector<double> gaps, sizes, starts, ends, right_ends;
    double left = std::numeric_limits<double>::infinity();
    for (const Line& line : lines) {
        double left_start = std::numeric_limits<double>::infinity();
        double left_end = -std::numeric_limits<double>::infinity();
        double right_end = -std::numeric_limits<double>::infinity();
        for (const TextBlock& b : line.blocks) {
            if (x_of(b) < start - COLUMN_TOLERANCE)
                left_end = std::max(left_end, right_of(b)), left_start = std::min(left_start, x_of(b));
            else
                right_end = std::max(right_end, right_of(b));
        }
        left = std::min(left, left_start);
        if (std::isfinite(right_end) && std::isfinite(left_end)) {
            gaps.push_back(start - left_end), sizes.push_back(line.font_size);
            starts.push_back(left_start), ends.push_back(left_end), right_ends.push_back(right_end);
        }
    }
    if (gaps.size() < MIN_COLUMN_LINES) return SideBySide::No;
    const double size = median(std::move(sizes));
    const double gap = median(std::move(gaps));
    const auto column_width = [&](double column_left, std::span<const double> line_ends) -> std::optional<double> {
        const double full = *std::max_element(line_ends.begin(), line_ends.end()) - column_left;
        std::vector<double> widths;
        for (const double end : line_ends) widths.push_back(end - column_left);
        if (!(full >= MIN_COLUMN_SIZES * size) || !(median(std::move(widths)) >= FULL_LINE * full)) return std::nullopt;
        return full;
    };
    if (gap < 2 * WIDE_GUTTER * size) {
        const auto left_width = column_width(*std::min_element(starts.begin(), starts.end()), ends);
        const auto right_width = column_width(start, right_ends);
        if (left_width && right_width &&
            std::min(*left_width, *right_width) >= EQUAL_COLUMNS * std::max(*left_width, *right_width))
            return SideBySide::Columns;
    }
    if (gap < WIDE_GUTTER * size && start - left >= MIN_COLUMN_SIZES * size) return SideBySide::Across;
    return SideBySide::No;
}

// A table without lines and the lines it takes, from `first` to before `end`.
struct TableRun {
    std::size_t first = 0, end = 0;
    Table table;
    // Set when the stretch is two columns of prose side by side instead,
    // parted at this x: their lines read column by column, no table.
    std::optional<double> prose_columns{};
};

// The first stretch of the lines that is a table of two columns without
// lines: it begins at a line with text on both sides of the second column's
// start (or a centred head over such a line) and ends with the last row
// with both cells; its lines keep to their side of that start, but for
// single lines across it (a note over both columns), and no wider gap than
// a few lines' parts them. A row begins at a line with both cells, after a
// line across, and after a gap wider than the lines of one cell leave; the
// lines between go on its cells. Most rows must have both cells, and a few
// at least; the items of a list, whose first cells are all numbers or
// bullets, and two columns of prose side by side make none.
std::optional<TableRun> unruled_table(std::span<const Line> lines) {
    const auto start = second_cell_start(lines);
    if (!start) return std::nullopt;
    std::vector<Side> sides;
    sides.reserve(lines.size());
    for (const Line& line : lines) sides.push_back(side_of(line, *start));
    const auto pitch = [&](std::size_t i) { return lines[i - 1].y - lines[i].y; };
    for (std::size_t first = 0; first < lines.size(); ++first) {
        // A head with its texts centred may open the table.
        const bool head = sides[first] == Side::Astray && first + 1 < lines.size() && sides[first + 1] == Side::Both &&
                          pitch(first + 1) <= TABLE_GAP * std::max(lines[first].font_size, lines[first + 1].font_size);
        if (sides[first] != Side::Both && !head) continue;
        std::size_t end = first + 1;
        while (end < lines.size()) {
            const double size = std::max(lines[end - 1].font_size, lines[end].font_size);
            if (!(pitch(end) <= TABLE_GAP * size) || sides[end] == Side::Astray) break;
            if (sides[end] == Side::Across &&
                (sides[end - 1] == Side::Across || end + 1 >= lines.size() || sides[end + 1] == Side::Across))
                break;
            ++end;
        }
        struct Row {
            std::array<std::string, 2> cells;
            // The line each cell's text last came from.
            std::array<std::size_t, 2> line = {0, 0};
            std::size_t end = 0;  // after its last line
        };
        std::vector<Row> rows;
        for (std::size_t i = first; i < end; ++i) {
            const bool opens = i == first || sides[i] == Side::Both || sides[i] == Side::Across ||
                               sides[i - 1] == Side::Astray || sides[i - 1] == Side::Across ||
                               !(pitch(i) <= CELL_LINE_PITCH * std::max(lines[i - 1].font_size, lines[i].font_size));
            if (opens) rows.emplace_back();
            for (const TextBlock& b : lines[i].blocks) {
                Row& row = rows.back();
                const std::size_t k = sides[i] != Side::Across && !(x_of(b) < *start - COLUMN_TOLERANCE);
                // A cell's lines flow as a paragraph's; its blocks on one line
                // stand a space apart.
                if (!row.cells[k].empty() && row.line[k] != i) {
                    append_line(row.cells[k], b.text);
                } else {
                    if (!row.cells[k].empty()) row.cells[k].push_back(' ');
                    row.cells[k] += b.text;
                }
                row.line[k] = i;
            }
            rows.back().end = i + 1;
        }
        // The rows after the last with both cells follow the table.
        const auto both = [](const Row& r) { return !r.cells[0].empty() && !r.cells[1].empty(); };
        while (!rows.empty() && !both(rows.back())) rows.pop_back();
        if (rows.empty()) continue;
        end = rows.back().end;
        const auto full = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), both));
        // Items of a list, their numbers or bullets standing apart (bare
        // numbers too, as a figure's scale sets them beside its labels).
        const auto numbers = [](std::string_view cell) {
            const auto digit = [](char c) { return c >= '0' && c <= '9'; };
            return std::any_of(cell.begin(), cell.end(), digit) &&
                   std::all_of(cell.begin(), cell.end(), [&](char c) { return c == ' ' || digit(c); });
        };
        const bool list = std::all_of(rows.begin(), rows.end(), [&](const Row& r) {
            return !both(r) || numbers(r.cells[0]) || pdf_engine::blocks::opens_with_a_list_marker(r.cells[0] + " ");
        });
        if (list || full < MIN_TABLE_ROWS || 100 * full <= COLUMN_TABLE_PERCENT * rows.size()) {
            first = end - 1;
            continue;
        }
        const SideBySide prose = prose_side_by_side(lines.subspan(first, end - first), *start);
        if (prose == SideBySide::Columns) return TableRun{first, end, Table{}, *start};
        if (prose == SideBySide::Across) {
            first = end - 1;
            continue;
        }
        TableRun run{first, end, Table{{}, 2, median_size(lines.subspan(first, end - first)), {}}, std::nullopt};
        for (Row& r : rows) run.table.rows.push_back({std::move(r.cells[0]), std::move(r.cells[1])});
        // The first cells from the run's left edge to the second cells'
        // start, the second from there to the run's right edge.
        double left = *start, right = *start;
        for (const Line& line : lines.subspan(first, end - first))
            for (const TextBlock& b : line.blocks) left = std::min(left, x_of(b)), right = std::max(right, right_of(b));
        run.table.column_widths = {*start - left, right - *start};
        return run;
    }
    return std::nullopt;
}

// Paragraphs of the lines, with the tables without lines among them read
// as tables.
void paragraphs_and_tables(std::span<const Line> lines, std::vector<PageElement>& elements) {
    std::optional<TableRun> run = unruled_table(lines);
    while (run) {
        for (auto& [key, element] : group_into_paragraphs(lines.first(run->first)))
            elements.push_back(std::move(element));
        // The stretch found after this one, in the lines that follow it.
        std::optional<TableRun> next;
        if (run->prose_columns) {
            // Stretches of the same two columns one after the other, a line
            // or two between them (a paragraph's first line indented in the
            // right column parts them), are one stretch: the columns read
            // whole.
            while (run->end < lines.size()) {
                next = unruled_table(lines.subspan(run->end));
                if (!next || !next->prose_columns || next->first > MAX_HEAD_LINES ||
                    !(std::abs(*next->prose_columns - *run->prose_columns) <= CELL_ALIGNMENT))
                    break;
                run->end += next->end;
                next.reset();
            }
            // The left column's lines, then the right one's: read across,
            // each paragraph took a line of either column in turn.
            std::array<std::vector<TextBlock>, 2> sides;
            for (const Line& line : lines.subspan(run->first, run->end - run->first))
                for (const TextBlock& b : line.blocks)
                    sides[x_of(b) < *run->prose_columns - COLUMN_TOLERANCE ? 0 : 1].push_back(b);
            for (const auto& side : sides)
                for (auto& [key, element] : group_into_paragraphs(group_into_lines(side)))
                    elements.push_back(std::move(element));
        } else {
            elements.emplace_back(std::move(run->table));
        }
        lines = lines.subspan(run->end);
        // A stretch the joining looked at and did not join is the next one.
        run = next ? std::move(next) : unruled_table(lines);
    }
    for (auto& [key, element] : group_into_paragraphs(lines)) elements.push_back(std::move(element));
}

// The elements of text no ruled grid holds (the whole page's, or one of its
// columns parted at a gutter): one table when its lines start in the same
// columns, else paragraphs and tables without lines, read column by column
// where the structured extraction's cut finds columns side by side.
std::vector<PageElement> free_text_elements(std::span<const TextBlock> blocks, std::span<const Rule> rules,
                                            bool whole_page) {
    const std::vector<Line> lines = group_into_lines(blocks);
    if (lines.size() >= 2) {
        const auto columns = column_positions(lines);
        // A column parted from the rest of its page that holds two columns of
        // prose is no table: their lines only share baselines.
        const bool prose =
            !whole_page && columns.size() == 2 && prose_side_by_side(lines, columns[1]) != SideBySide::No;
        if (auto table = prose ? std::nullopt : try_detect_table(lines, columns))
            return {PageElement{std::move(*table)}};
    }
    std::vector<PageElement> elements;
    const std::vector<Region> regions = reading_regions(blocks, rules);
    if (!side_by_side(regions)) {
        paragraphs_and_tables(lines, elements);
        return elements;
    }
    // A column's lines one after the other, the next column's after
    // them: lines grouped across the whole page would read a line of
    // each column in turn. But the cut also parts a table's cells (a
    // reference card's keys from what they do): regions level with each
    // other, side by side, that are the cells of rows are read together,
    // their lines across, where the first of them stands.
    UnionFind rows(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const Region& a = regions[i];
            const Region& b = regions[j];
            const bool level = a.bottom < b.top && b.bottom < a.top;
            const double gutter = std::max(a.left, b.left) - std::min(a.right, b.right);
            // The cut parts a table's keys from what they key; a region as
            // wide as prose on the left is a paragraph, or a column of the page.
            const Region& left = a.left < b.left ? a : b;
            if (!level || !(gutter > 0) || !narrow_as_keys(left.lines)) continue;
            // Cells of a row stand next to each other: no region between them.
            const double from = std::min(a.right, b.right), to = std::max(a.left, b.left);
            const double low = std::max(a.bottom, b.bottom), high = std::min(a.top, b.top);
            const bool between = std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
                return r.left < to && from < r.right && r.bottom < high && low < r.top && &r != &a && &r != &b;
            });
            if (!between && cells_of_rows(a.lines, b.lines, gutter)) rows.join(j, i);
        }
    }
    // The regions of each set, their lines grouped anew, when they make a
    // table without lines; other sets' regions read on their own.
    std::vector<std::vector<Line>> tables(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (rows.find(i) != i) continue;
        std::vector<TextBlock> cells;
        std::size_t members = 0;
        for (std::size_t j = 0; j < regions.size(); ++j) {
            if (rows.find(j) != i) continue;
            ++members;
            cells.insert(cells.end(), regions[j].blocks.begin(), regions[j].blocks.end());
        }
        if (members < 2) continue;
        // Regions the cut parted that pair as keys and what they key are a
        // table but for a head over it, or a line under it; pieces of a
        // figure's labels, read across, make a table only of a few of theirs.
        std::vector<Line> lines = group_into_lines(cells);
        const auto run = unruled_table(lines);
        if (run && !run->prose_columns && run->first <= MAX_HEAD_LINES && lines.size() - run->end <= MAX_HEAD_LINES)
            tables[i] = std::move(lines);
    }
    std::vector<Line> read;
    const auto flush = [&] {
        for (auto& [key, element] : group_into_paragraphs(read)) elements.push_back(std::move(element));
        read.clear();
    };
    std::vector<bool> laid(regions.size(), false);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::size_t set = rows.find(i);
        if (tables[set].empty()) {
            read.insert(read.end(), regions[i].lines.begin(), regions[i].lines.end());
        } else if (!laid[set]) {
            laid[set] = true;
            flush();
            paragraphs_and_tables(tables[set], elements);
        }
    }
    flush();
    return elements;
}

// Whether the block's text is one letter: a drop cap's.
bool one_letter(const TextBlock& b) {
    std::string_view rest = folivane_support::text::trim_unicode_ws(b.text);
    if (rest.empty()) return false;
    const auto c = folivane_support::text::next_utf8(rest);
    return c && rest.empty() && is_letter(*c);
}

// A paragraph's first letter set large beside its first lines (a drop cap)
// goes back to the word it begins: standing on the baseline of the
// paragraph's third line, it made that line a heading ("O under the
// spotlight at an") and left its first line without it ("ne of the world's
// most"). A drop cap is one letter at least DROP_CAP_SIZES times the size of
// the text beside it, on at least two of whose lines it stands, with no text
// just left of it; the letter joins the first of those lines, the one at its
// top.
std::vector<TextBlock> join_drop_caps(std::span<const TextBlock> blocks) {
    std::vector<TextBlock> out(blocks.begin(), blocks.end());
    // The page's words, read once a drop cap asks.
    std::optional<std::unordered_map<std::string, std::size_t>> words;
    const auto words_of = [&]() -> const std::unordered_map<std::string, std::size_t>& {
        if (!words) {
            words.emplace();
            for (const TextBlock& b : out) {
                std::string_view text = b.text;
                while (!text.empty()) {
                    const std::size_t space = text.find(' ');
                    if (space != 0) ++(*words)[std::string(text.substr(0, space))];
                    if (space == std::string_view::npos) break;
                    text.remove_prefix(space + 1);
                }
            }
        }
        return *words;
    };
    std::vector<bool> gone(out.size(), false);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const TextBlock& cap = out[i];
        const double size = block_size(cap);
        if (gone[i] || !one_letter(cap) || !(size > 0) || !std::isfinite(size)) continue;
        // It opens its lines: no text stands just left of it (the last
        // letter of a word set large, "TikZ" drawn in a figure, does not).
        const bool opens = std::none_of(out.begin(), out.end(), [&](const TextBlock& b) {
            return &b != &cap && x_of(b) < x_of(cap) && right_of(b) > x_of(cap) - size && y_of(b) < top_of(cap) &&
                   y_of(cap) < top_of(b);
        });
        if (!opens) continue;
        // The text beside it: smaller blocks starting right of its middle,
        // within its size of its right edge, their baselines within its height.
        std::vector<std::size_t> beside;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const TextBlock& b = out[k];
            if (k == i || gone[k] || !(block_size(b) * DROP_CAP_SIZES <= size)) continue;
            if (!(x_of(b) >= (x_of(cap) + right_of(cap)) / 2 && x_of(b) - right_of(cap) <= size)) continue;
            if (!(y_of(b) >= y_of(cap) - LINE_TOLERANCE && top_of(b) <= top_of(cap) + block_size(b))) continue;
            beside.push_back(k);
        }
        std::vector<double> baselines;
        for (const std::size_t k : beside)
            if (std::none_of(baselines.begin(), baselines.end(),
                             [&](double y) { return std::abs(y - y_of(out[k])) < LINE_TOLERANCE; }))
                baselines.push_back(y_of(out[k]));
        if (baselines.size() < 2) continue;
        // The first line's leftmost block takes the letter.
        const auto first = std::min_element(beside.begin(), beside.end(), [&](std::size_t a, std::size_t b) {
            const bool same = std::abs(y_of(out[a]) - y_of(out[b])) < LINE_TOLERANCE;
            return same ? x_of(out[a]) < x_of(out[b]) : y_of(out[a]) > y_of(out[b]);
        });
        TextBlock& word = out[*first];
        const std::string letter(folivane_support::text::trim_unicode_ws(cap.text));
        // A letter that is a word of its own ("A multidisciplinary team")
        // keeps a space before the next: where the page has the letter as a
        // word, and the next word (of two letters or more) elsewhere than
        // here, but not the two as one ("he" and "The" both: no space).
        const std::string_view rest = folivane_support::text::trim_start_unicode_ws(word.text);
        const std::string next(rest.substr(0, rest.find(' ')));
        const auto count = [&](const std::string& w) {
            const auto& page_words = words_of();
            const auto found = page_words.find(w);
            return found == page_words.end() ? std::size_t{0} : found->second;
        };
        const bool apart = next.size() >= 2 && count(letter) > 0 && count(next) >= 2 && count(letter + next) == 0;
        word.text = letter + (apart ? " " : "") + std::string(rest);
        if (!word.char_bounds.empty()) word.char_bounds.insert(word.char_bounds.begin(), cap.bbox);
        gone[i] = true;
    }
    std::vector<TextBlock> kept;
    kept.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(out[i]));
    return kept;
}

}  // namespace

std::vector<PageElement> analyze_page_with_rules(std::span<const TextBlock> page_blocks, std::span<const Rule> rules) {
    if (page_blocks.empty()) return {};
    const std::vector<TextBlock> joined = join_drop_caps(page_blocks);
    const std::span<const TextBlock> blocks = joined;
    const std::vector<Grid> grids = find_grids(rules);
    if (grids.empty()) {
        // Columns parted by wide gutters one after the other, each laid out
        // as a page of its own, after the page's head: a line or two over
        // them all, a blank of a few lines under it (a running head, a page
        // number), which would else go with the column under it.
        const std::vector<Line> lines = group_into_lines(blocks);
        std::size_t heads = 0;
        while (heads < MAX_HEAD_LINES && heads + 1 < lines.size() &&
               lines[heads].y - lines[heads + 1].y > HEAD_GAP * lines[heads].font_size)
            ++heads;
        // The head's blocks are those over the middle of the blank under it.
        std::vector<TextBlock> head, body;
        const double under_head = heads > 0 ? (lines[heads - 1].y + lines[heads].y) / 2 : 0.0;
        for (const TextBlock& b : blocks) (heads > 0 && y_of(b) > under_head ? head : body).push_back(b);
        const auto columns = gutter_columns(body);
        if (columns.size() == 1) return free_text_elements(blocks, rules, true);
        std::vector<PageElement> elements;
        for (auto& [key, element] : group_into_paragraphs(group_into_lines(head)))
            elements.push_back(std::move(element));
        for (const auto& column : columns) {
            auto laid = free_text_elements(column, rules, false);
            std::move(laid.begin(), laid.end(), std::back_inserter(elements));
        }
        return elements;
    }
    const GridAssignment assigned = assign_blocks(blocks, grids);
    // No paragraph reaches across a table: the free lines are cut where the
    // number of grids wholly above them changes (with columns, of the grids
    // over or under the lines' region: a table in one column cuts no
    // paragraph of the other).
    const auto paragraphs_of = [&](std::span<const Line> lines, const Region* region, auto&& each) {
        const auto grids_above = [&](const Line& line) {
            return std::count_if(grids.begin(), grids.end(), [&](const Grid& g) {
                return g.min_y > line.y && (!region || (region->left < g.max_x && g.min_x < region->right));
            });
        };
        for (std::size_t start = 0; start < lines.size();) {
            std::size_t end = start + 1;
            const auto above = grids_above(lines[start]);
            while (end < lines.size() && grids_above(lines[end]) == above) ++end;
            for (auto& p : group_into_paragraphs(lines.subspan(start, end - start))) each(std::move(p));
            start = end;
        }
    };
    std::vector<std::pair<double, PageElement>> tables;
    for (std::size_t g = 0; g < grids.size(); ++g)
        tables.emplace_back(grids[g].max_y, grid_table(grids[g], assigned.grid_blocks[g]));
    const std::vector<Region> regions = reading_regions(assigned.free_blocks, rules);
    if (!side_by_side(regions)) {
        std::vector<std::pair<double, PageElement>> keyed = std::move(tables);
        const std::vector<Line> lines = group_into_lines(assigned.free_blocks);
        paragraphs_of(lines, nullptr, [&](std::pair<double, PageElement>&& p) { keyed.push_back(std::move(p)); });
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<PageElement> elements;
        elements.reserve(keyed.size());
        for (auto& [key, element] : keyed) elements.push_back(std::move(element));
        return elements;
    }
    // With columns the paragraphs keep the columns' order, and a table goes
    // before the first paragraph that begins no higher than its top in a
    // region under or over it (a table in a column among that column's
    // paragraphs, one across the page after the columns above it).
    struct Placed {
        double key;
        const Region* region;
        PageElement element;
    };
    std::vector<Placed> paragraphs;
    for (const Region& region : regions)
        paragraphs_of(region.lines, &region, [&](std::pair<double, PageElement>&& p) {
            paragraphs.push_back(Placed{p.first, &region, std::move(p.second)});
        });
    std::vector<std::size_t> before(tables.size(), paragraphs.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Grid& g = grids[t];
        for (std::size_t p = 0; p < paragraphs.size(); ++p) {
            const Region& r = *paragraphs[p].region;
            if (paragraphs[p].key <= g.max_y && r.left < g.max_x && g.min_x < r.right) {
                before[t] = p;
                break;
            }
        }
    }
    // Tables meeting at one paragraph go top first.
    std::vector<std::size_t> order(tables.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return before[a] < before[b] || (before[a] == before[b] && tables[a].first > tables[b].first);
    });
    std::vector<PageElement> elements;
    elements.reserve(tables.size() + paragraphs.size());
    std::size_t next = 0;
    for (std::size_t p = 0; p <= paragraphs.size(); ++p) {
        while (next < order.size() && before[order[next]] == p)
            elements.push_back(std::move(tables[order[next++]].second));
        if (p < paragraphs.size()) elements.push_back(std::move(paragraphs[p].element));
    }
    return elements;
}

}  // namespace pdf_docx::layout
