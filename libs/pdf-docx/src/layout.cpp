#include "pdf_docx/layout.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_docx::layout {

namespace {

// Baselines closer than this share a line.
constexpr double LINE_TOLERANCE = 2.0;
// A one-character block this close (in sizes) to the last joins it.
constexpr double LETTER_GAP = 0.15;
constexpr double MIN_LETTER_SIZE = 1.0;
// Values this close to a cluster's mean join it.
constexpr double CLUSTER_TOLERANCE = 2.0;
// Rules whose boxes, grown by this, overlap are connected.
constexpr double RULE_REACH = 2.0;
constexpr std::size_t MIN_GRID_RULES = 4;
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

std::string line_text(const Line& line) {
    std::string out;
    for (std::size_t i = 0; i < line.blocks.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += line.blocks[i].text;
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
    for (const auto& component : members) {
        if (component.empty()) continue;
        std::vector<double> rows, columns;
        Grid g;
        g.min_x = g.min_y = std::numeric_limits<double>::infinity();
        g.max_x = g.max_y = -std::numeric_limits<double>::infinity();
        for (const std::size_t i : component) {
            const Rule& r = rules[i];
            if (r.x1 - r.x0 > r.y1 - r.y0)
                rows.push_back((r.y0 + r.y1) / 2);
            else
                columns.push_back((r.x0 + r.x1) / 2);
            g.min_x = std::min(g.min_x, r.x0), g.min_y = std::min(g.min_y, r.y0);
            g.max_x = std::max(g.max_x, r.x1), g.max_y = std::max(g.max_y, r.y1);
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
    for (const TextBlock& b : blocks) {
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
    for (const std::size_t r : kept_rows) {
        std::vector<std::string> texts;
        for (const std::size_t c : kept_columns) {
            std::string text;
            for (const Line& line : group_into_lines(cells[r][c])) {
                if (!text.empty()) text.push_back(' ');
                text += line_text(line);
            }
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
    for (const Line& line : lines) {
        std::vector<std::string> row(columns.size());
        for (const TextBlock& b : line.blocks) {
            std::string& cell = row[column_of(b)];
            if (!cell.empty()) cell.push_back(' ');
            cell += b.text;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

std::vector<std::pair<double, PageElement>> group_into_paragraphs(std::span<const Line> lines) {
    std::vector<std::pair<double, PageElement>> out;
    Paragraph current;
    double key = 0.0;
    struct Previous {
        double y;
        double size;
        bool bold;
    };
    std::optional<Previous> previous;
    const auto emit = [&] {
        if (!current.runs.empty()) out.emplace_back(key, std::move(current));
        current = Paragraph{};
    };
    for (const Line& line : lines) {
        std::string text = line_text(line);
        if (folivane_support::text::trim_unicode_ws(text).empty()) continue;
        Style style = line_style(line);
        if (previous && (std::abs(previous->y - line.y) > PARAGRAPH_GAP * previous->size ||
                         std::abs(line.font_size - previous->size) > SIZE_CHANGE || style.bold != previous->bold)) {
            emit();
            key = line.y;
        } else if (!previous) {
            key = line.y;
        }
        if (!current.runs.empty()) {
            // The source's line break is gone in a flowing document, and a
            // word it broke there is whole again: the hyphen goes, and no
            // space comes between the halves.
            std::string& last = current.runs.back().text;
            const auto cut = broken_word_end(last);
            if (cut && starts_with_lower_letter(text)) {
                last.resize(*cut);
                text = std::string(folivane_support::text::trim_start_unicode_ws(text));
            } else {
                text.insert(text.begin(), ' ');
            }
        }
        current.runs.push_back(
            Run{std::move(text), std::move(style.font_name), line.font_size, style.bold, style.italic});
        previous = Previous{line.y, line.font_size, style.bold};
    }
    emit();
    return out;
}

std::vector<PageElement> analyze_page_with_rules(std::span<const TextBlock> blocks, std::span<const Rule> rules) {
    if (blocks.empty()) return {};
    const std::vector<Grid> grids = find_grids(rules);
    if (grids.empty()) {
        const std::vector<Line> lines = group_into_lines(blocks);
        if (lines.size() >= 2) {
            const auto columns = column_positions(lines);
            if (auto table = try_detect_table(lines, columns)) return {PageElement{std::move(*table)}};
        }
        std::vector<PageElement> elements;
        for (auto& [key, element] : group_into_paragraphs(lines)) elements.push_back(std::move(element));
        return elements;
    }
    const GridAssignment assigned = assign_blocks(blocks, grids);
    std::vector<std::pair<double, PageElement>> keyed;
    for (std::size_t g = 0; g < grids.size(); ++g)
        keyed.emplace_back(grids[g].max_y, grid_table(grids[g], assigned.grid_blocks[g]));
    // No paragraph reaches across a table: the free lines are cut where the
    // number of grids wholly above them changes.
    const std::vector<Line> lines = group_into_lines(assigned.free_blocks);
    const auto grids_above = [&](const Line& line) {
        return std::count_if(grids.begin(), grids.end(), [&](const Grid& g) { return g.min_y > line.y; });
    };
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = start + 1;
        const auto above = grids_above(lines[start]);
        while (end < lines.size() && grids_above(lines[end]) == above) ++end;
        for (auto& p : group_into_paragraphs(std::span(lines).subspan(start, end - start)))
            keyed.push_back(std::move(p));
        start = end;
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PageElement> elements;
    elements.reserve(keyed.size());
    for (auto& [key, element] : keyed) elements.push_back(std::move(element));
    return elements;
}

}  // namespace pdf_docx::layout
