#include "pdf_engine/tables/tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_engine/blocks/lists.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "pdf_engine/tables/vetoes.hpp"
#include "text/char_props.hpp"
#include "text/layout_chars.hpp"

namespace pdf_engine::tables {

namespace {

namespace chars = pdf_engine::text::chars;

using pdf_engine::text::layout_detail::TINY;
// How far text may stand past a border that closes it in, and how close two
// borders must be to count as one.
constexpr double WALL_SLACK = 1.0;
// A border lying this far into a span still stands between it and the next.
constexpr double WALL_TOUCH = 0.5;

// Every value of `a` stands within WALL_SLACK of some value of `b`.
bool walls_within(std::span<const double> a, std::span<const double> b) {
    return std::all_of(a.begin(), a.end(), [&](double x) {
        return std::any_of(b.begin(), b.end(), [&](double y) { return std::abs(x - y) <= WALL_SLACK; });
    });
}

using pdf_engine::text::layout_detail::fmax2;  // a NaN operand loses
using pdf_engine::text::layout_detail::fmin2;

// What the finders need to know about the rows of one group, computed once
// per call and shared by every run, start offset and join.
class Group {
public:
    Group(Lines lines, std::span<const Row> rows, Borders borders, Cuts cuts)
        : lines_(lines), rows_(rows), cuts_(cuts) {
        segs_.reserve(rows.size());
        for (const Row& row : rows) segs_.push_back(segments(lines, row, cuts));
        double left = std::numeric_limits<double>::infinity();
        double right = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (const Segment& s : segs_[i]) {
                left = fmin2(left, s.x0);
                right = fmax2(right, s.x1);
            }
        }
        left_ = left;
        width_ = right - left;
        announces_.resize(rows.size());
        prose_.resize(rows.size());

        // A border anywhere across the row counts: a cell's padding keeps its
        // text off it, and a short text in a wide last column stands far
        // from the table's right border.
        walls_.resize(rows.size());
        borders_ = borders;
        if (borders.empty() || !std::isfinite(left) || !std::isfinite(right)) return;
        constexpr double FAR = std::numeric_limits<double>::infinity();
        bool any = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            walls_[i] = row_walls(rows[i], segs_[i], borders, -FAR, FAR);
            if (walls_[i].empty()) continue;
            any = true;
            std::vector<double> parts = walls_[i];
            parts.insert(parts.end(), cuts.begin(), cuts.end());
            std::sort(parts.begin(), parts.end());
            segs_[i] = segments(lines, rows[i], parts);
        }
        if (!any) walls_.clear();
    }

    // A table ends between rows i − 1 and i when one of them is closed in by
    // borders with one inside and no border runs on through the white space between them
    // (two bordered tables one under the other, or a bordered table and
    // text outside it), or when the other is a line of a single piece
    // standing outside those borders (a heading between two bordered
    // tables), or when both are closed in and each has a border the other
    // lacks (the column layout changes).
    [[nodiscard]] bool wall_change(std::size_t i) const {
        if (walls_.empty() || i == 0 || i >= walls_.size()) return false;
        const auto& a = walls_[i - 1];
        const auto& b = walls_[i];
        if (a.empty() && b.empty()) return false;
        if (a.empty() && segs_[i - 1].size() == 1) return true;
        if (b.empty() && segs_[i].size() == 1) return true;
        // Borders that only frame the rows, with none inside, may be drawn
        // in pieces; they say nothing of where a table ends.
        if (a.size() <= 2 && b.size() <= 2) return false;
        const double between = (rows_[i - 1].bottom + rows_[i].top) / 2.0;
        const bool runs_on = std::any_of(borders_.begin(), borders_.end(), [&](const auto& r) {
            if (!(std::abs(r.x1 - r.x0) <= WALL_SLACK) || !(r.y0 <= between && between <= r.y1)) return false;
            const double x = (r.x0 + r.x1) / 2.0;
            const auto near = [x](double w) { return std::abs(w - x) <= WALL_SLACK; };
            return std::any_of(a.begin(), a.end(), near) || std::any_of(b.begin(), b.end(), near);
        });
        if (!runs_on) return true;
        if (a.empty() || b.empty()) return false;
        // A row with text in some columns only is closed in by the borders
        // of those columns: compare the borders where both rows reach.
        const double from = std::max(a.front(), b.front()) - WALL_SLACK;
        const double to = std::min(a.back(), b.back()) + WALL_SLACK;
        if (!(from < to)) return false;
        const auto inside = [&](const std::vector<double>& w) {
            std::vector<double> out;
            for (const double x : w)
                if (from <= x && x <= to) out.push_back(x);
            return out;
        };
        const std::vector<double> sa = inside(a);
        const std::vector<double> sb = inside(b);
        // No border in common at all: one row stands in a frame of its own.
        const bool shared = std::any_of(a.begin(), a.end(), [&](double x) {
            return std::any_of(b.begin(), b.end(), [x](double y) { return std::abs(x - y) <= WALL_SLACK; });
        });
        if (!shared) return true;
        return !walls_within(sa, sb) && !walls_within(sb, sa);
    }

    // Row i opens another table under the one that row `first` heads: a
    // bold row of three pieces or more (not a contents line of a chapter
    // and its page) after a row that is not bold, under a bold
    // first row with other texts, with two rows at least that are not bold
    // below it and its further bold lines (a bold total row ends its table
    // instead).
    [[nodiscard]] bool new_header(std::size_t first, std::size_t i) const {
        constexpr std::size_t HEADER_LINES = 3;
        if (i < first + 2 || i >= rows_.size()) return false;
        if (!rows_[first].bold || !rows_[i].bold || rows_[i - 1].bold || segs_[i].size() < 3) return false;
        std::size_t body = i + 1;
        while (body < rows_.size() && body < i + HEADER_LINES && rows_[body].bold) ++body;
        if (body + 1 >= rows_.size() || rows_[body].bold || rows_[body + 1].bold) return false;
        return row_text(lines_, rows_[i].start, rows_[i].end) != row_text(lines_, rows_[first].start, rows_[first].end);
    }

    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] const std::vector<std::vector<Segment>>& segs() const { return segs_; }
    [[nodiscard]] std::size_t count(std::size_t i) const { return segs_[i].size(); }

    // The row's lines announce another table. Row texts cost a text build
    // per line, so they are only read when a test needs them, and once.
    [[nodiscard]] bool announces(std::size_t i) {
        if (!announces_[i]) announces_[i] = announces_another_table(lines_, rows_[i].start, rows_[i].end);
        return *announces_[i];
    }

    // One segment that starts at the group's left edge, spans most of its
    // width and reads as running text.
    [[nodiscard]] bool wide_prose(std::size_t i) {
        if (segs_[i].size() != 1) return false;
        const Segment& s = segs_[i].front();
        if (!(s.x0 - left_ <= 0.05 * width_) || !(s.x1 - s.x0 >= 0.6 * width_)) return false;
        if (!prose_[i]) prose_[i] = prose(lines_, rows_[i].start, rows_[i].end);
        return *prose_[i];
    }

    // Rows of [first, end) with fewer than two segments.
    [[nodiscard]] std::size_t lone_in(std::size_t first, std::size_t end) const {
        std::size_t n = 0;
        for (std::size_t i = first; i < end; ++i) n += segs_[i].size() < 2 ? 1 : 0;
        return n;
    }

    // None as well when the run crosses a change of bordered columns.
    [[nodiscard]] std::optional<Table> grid_of(std::size_t first, std::size_t end, Rules rules) const {
        for (std::size_t i = first + 1; i < end; ++i) {
            if (wall_change(i)) return std::nullopt;
        }
        const Walls walls = walls_.empty() ? Walls() : Walls(walls_).subspan(first, end - first);
        return grid(rows_.subspan(first, end - first), std::span(segs_).subspan(first, end - first), first, rules,
                    walls, cuts_);
    }

private:
    Lines lines_;
    std::span<const Row> rows_;
    Cuts cuts_;
    std::vector<std::vector<Segment>> segs_;
    double left_ = 0.0;
    double width_ = 0.0;
    std::vector<std::optional<bool>> announces_;
    std::vector<std::optional<bool>> prose_;
    // Per row, the borders closing it in (empty lists when none; no list at
    // all when no row of the group has any).
    std::vector<std::vector<double>> walls_;
    Borders borders_;
};

// The white space between a row and the next, never negative.
double gap_between(const Row& upper, const Row& lower) { return fmax2(upper.bottom - lower.top, 0.0); }

// 1.75 × the upper median of the gaps between consecutive multi-segment
// rows (or between all consecutive rows when no two such rows meet).
double row_white(std::span<const Row> rows, const Group& group) {
    if (rows.size() < 2) return 0.0;
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (group.count(i) >= 2 && group.count(i + 1) >= 2) gaps.push_back(gap_between(rows[i], rows[i + 1]));
    }
    if (gaps.empty()) {
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) gaps.push_back(gap_between(rows[i], rows[i + 1]));
    }
    std::sort(gaps.begin(), gaps.end());
    return 1.75 * gaps[gaps.size() / 2];
}

bool evenly_pitched(const pdf_engine::text::TextSpan& span, std::span<const pdf_engine::text::layout_detail::Char> cs);

// A whole number of one to six digits.
std::optional<std::uint32_t> line_number(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
}

// Every span of the cell is set in a fixed-pitch face (declared, or glyph
// boxes of one width).
bool fixed_pitch_cell(Lines lines, const Cell& cell) {
    bool any = false;
    for (const auto& [li, si] : cell.spans) {
        if (li >= lines.size() || lines[li] == nullptr || si >= lines[li]->spans.size()) continue;
        const auto& span = lines[li]->spans[si];
        if (chars::trim(span.text).empty()) continue;
        const auto cs = pdf_engine::text::layout_detail::decode(span.text);
        if (span.is_monospace != true && !evenly_pitched(span, cs)) return false;
        any = true;
    }
    return any;
}

// The verdicts on a gridded candidate that every finder applies. Returns
// whether the table may be kept.
bool passes_vetoes(std::uint8_t source, const Table& table, Lines lines, std::span<const Row> rows, Rules rules) {
    if (a_list_set_as_a_table(table.cells, lines)) return false;
    if (a_numbered_listing(table.cells, lines)) return false;
    if (a_bent_line_in_a_cell(table.cells, lines)) return false;
    if (figure_fragment_veto(table, lines, rows)) {
        pdf_engine::table_trace::emit_candidate(source, table, lines, rows, rules);
        return false;
    }
    return true;
}

// A table gridded from rows [first, end) that holds another table's
// header row below its own (two tables set one under the other on the same
// columns, nothing between them) is taken as the two tables, when each
// grids and passes the vetoes on its own; otherwise it stays as it is.
std::vector<Table> parted_at_new_headers(const Group& group, Table table, std::uint8_t source, Lines lines,
                                         std::span<const Row> rows, Rules rules) {
    std::vector<Table> out;
    const std::size_t first = table.first_row;
    const std::size_t end = table.end_row;
    std::size_t from = first;
    for (std::size_t h = first + 1; h < end; ++h) {
        if (!group.new_header(from, h)) continue;
        std::optional<Table> upper = group.grid_of(from, h, rules);
        if (!upper || !passes_vetoes(source, *upper, lines, rows, rules)) continue;
        out.push_back(std::move(*upper));
        from = h;
    }
    if (out.empty()) return {std::move(table)};
    std::optional<Table> rest = group.grid_of(from, end, rules);
    if (!rest || !passes_vetoes(source, *rest, lines, rows, rules)) return {std::move(table)};
    out.push_back(std::move(*rest));
    return out;
}

}  // namespace

bool a_numbered_listing(std::span<const Cell> cells, Lines lines) {
    std::vector<std::uint16_t> cols;
    for (const Cell& c : cells)
        if (!cell_text(lines, c.spans).empty()) cols.push_back(c.col);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    if (cols.size() != 2) return false;
    std::size_t rows = 0, numbered = 0, steps = 0, pairs = 0, code = 0, texts = 0;
    std::optional<std::uint32_t> previous;
    for (const Cell& c : cells) {  // sorted by (row, col)
        const std::string t = cell_text(lines, c.spans);
        if (t.empty()) continue;
        if (c.col == cols[0]) {
            ++rows;
            const auto n = line_number(t);
            if (!n) continue;
            ++numbered;
            if (previous) {
                ++pairs;
                steps += *n == *previous + 1;
            }
            previous = n;
        } else {
            ++texts;
            code += fixed_pitch_cell(lines, c);
        }
    }
    if (numbered < 3 || 5 * numbered < 4 * rows || 5 * steps < 4 * pairs || texts == 0) return false;
    return 5 * code >= 3 * texts;
}

double span_right(const pdf_engine::text::TextSpan& span) {
    if (span.width > 0.0) return span.x + span.width;
    return span.x + span.font_size * 0.5 * static_cast<double>(chars::count(span.text));
}

std::string cell_text(Lines lines, std::span<const SpanRef> spans) {
    std::string out;
    bool first = true;
    for (const auto& [li, si] : spans) {
        if (li >= lines.size() || lines[li] == nullptr || si >= lines[li]->spans.size()) continue;
        if (!first) out += ' ';
        first = false;
        out += chars::trim(lines[li]->spans[si].text);
    }
    return out;
}

std::string row_text(Lines lines, std::size_t start, std::size_t end) {
    std::string out;
    for (std::size_t i = start; i < end && i < lines.size(); ++i) {
        if (i > start) out += ' ';
        if (lines[i] != nullptr) out += lines[i]->text();
    }
    return out;
}

std::vector<Segment> segments(Lines lines, const Row& row) { return segments(lines, row, {}); }

std::vector<Segment> segments(Lines lines, const Row& row, std::span<const double> walls) {
    std::vector<SpanRef> refs;
    for (std::size_t li = row.start; li < row.end && li < lines.size(); ++li) {
        if (lines[li] == nullptr) continue;
        const auto& spans = lines[li]->spans;
        for (std::size_t si = 0; si < spans.size(); ++si) {
            if (!chars::trim(spans[si].text).empty()) refs.emplace_back(li, si);
        }
    }
    const auto span_of = [&](const SpanRef& r) -> const pdf_engine::text::TextSpan& {
        return lines[r.first]->spans[r.second];
    };
    // A NaN position sorts last so that the order stays a strict weak one.
    std::stable_sort(refs.begin(), refs.end(), [&](const SpanRef& a, const SpanRef& b) {
        const double xa = span_of(a).x;
        const double xb = span_of(b).x;
        if (std::isnan(xa)) return false;
        if (std::isnan(xb)) return true;
        return xa < xb;
    });
    const double gap = fmax2(row.size, TINY);
    std::vector<Segment> out;
    for (const SpanRef& r : refs) {
        const auto& span = span_of(r);
        const double right = span_right(span);
        const auto walled = [&] {
            if (out.empty()) return false;
            const double from = out.back().x1 - WALL_TOUCH;
            const double to = span.x + WALL_TOUCH;
            return std::any_of(walls.begin(), walls.end(), [&](double w) { return from <= w && w <= to; });
        };
        if (out.empty() || span.x - out.back().x1 >= gap || walled()) {
            out.push_back(Segment{{r}, span.x, right});
        } else {
            Segment& cur = out.back();
            cur.spans.push_back(r);
            cur.x1 = fmax2(cur.x1, right);
        }
    }
    return out;
}

std::vector<double> row_walls(const Row& row, std::span<const Segment> segs, Borders borders, double left,
                              double right) {
    if (segs.empty()) return {};
    const double mid = (row.top + row.bottom) / 2.0;
    if (!std::isfinite(mid)) return {};
    std::vector<double> xs;
    for (const auto& b : borders) {
        if (!(std::abs(b.x1 - b.x0) <= WALL_SLACK) || !(b.y0 <= mid && mid <= b.y1)) continue;
        const double x = (b.x0 + b.x1) / 2.0;
        if (left <= x && x <= right) xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    for (const double x : xs) {
        if (out.empty() || x - out.back() > WALL_SLACK) out.push_back(x);
    }
    double x0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    for (const Segment& s : segs) {
        x0 = fmin2(x0, s.x0);
        x1 = fmax2(x1, s.x1);
    }
    // The nearest border on each side closes the row in; those further out
    // (a frame round the page, a border drawn twice) say nothing about it.
    std::size_t first = out.size();
    std::size_t last = out.size();
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k] <= x0 + WALL_SLACK) first = k;
        if (last == out.size() && out[k] >= x1 - WALL_SLACK) last = k;
    }
    if (first == out.size() || last == out.size() || last <= first) return {};
    return std::vector<double>(out.begin() + static_cast<std::ptrdiff_t>(first),
                               out.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

namespace {

// Where each character of a span starts and ends along x: from its glyph
// boxes when there is one per character (or one per character that is not
// white space, inserted word spaces having none), else spread evenly over
// the span's width. The flag says whether the positions were measured.
struct CharEdges {
    std::vector<double> left;
    std::vector<double> right;
    bool measured = false;
};

CharEdges char_edges(const pdf_engine::text::TextSpan& span,
                     const std::vector<pdf_engine::text::layout_detail::Char>& cs) {
    using pdf_engine::text::layout_detail::is_white_space;
    const std::size_t n = cs.size();
    CharEdges out;
    out.left.resize(n);
    out.right.resize(n);
    std::size_t inked = 0;
    for (const auto& c : cs) inked += is_white_space(c.c) ? 0 : 1;
    const auto& boxes = span.char_bounds;
    if (n > 0 && (boxes.size() == n || (boxes.size() == inked && inked > 0))) {
        const bool every = boxes.size() == n;
        std::size_t b = 0;
        double last_right = span.x;
        for (std::size_t i = 0; i < n; ++i) {
            if (every || !is_white_space(cs[i].c)) {
                out.left[i] = boxes[b][0];
                out.right[i] = boxes[b][2];
                last_right = boxes[b][2];
                ++b;
            } else {
                out.left[i] = last_right;
                out.right[i] = last_right;
            }
        }
        out.measured = true;
        return out;
    }
    const double right = span_right(span);
    const double step = n == 0 ? 0.0 : (right - span.x) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.left[i] = span.x + step * static_cast<double>(i);
        out.right[i] = span.x + step * static_cast<double>(i + 1);
    }
    return out;
}

// The span cut at the word space that the border at `wall` crosses, as the
// two pieces; none when no word space lies there.
std::optional<std::pair<pdf_engine::text::TextSpan, pdf_engine::text::TextSpan>> cut_span(
    const pdf_engine::text::TextSpan& span, double wall) {
    using pdf_engine::text::layout_detail::is_white_space;
    const auto cs = pdf_engine::text::layout_detail::decode(span.text);
    const std::size_t n = cs.size();
    const CharEdges edges = char_edges(span, cs);
    const double slack = edges.measured ? WALL_TOUCH : 0.25 * fmax2(span.font_size, 0.0);
    std::size_t a = 0;
    while (a < n) {
        if (!is_white_space(cs[a].c)) {
            ++a;
            continue;
        }
        std::size_t b = a;
        while (b < n && is_white_space(cs[b].c)) ++b;
        if (a > 0 && b < n && edges.right[a - 1] <= wall + slack && edges.left[b] >= wall - slack) {
            const double end = span_right(span);
            pdf_engine::text::TextSpan first = span;
            pdf_engine::text::TextSpan second = span;
            for (auto* part : {&first, &second}) {
                part->char_bounds.clear();
                part->ink_bounds.clear();
                part->advances.clear();
                part->bounds_sources.clear();
            }
            first.text = span.text.substr(0, cs[a].at);
            first.width = fmax2(edges.right[a - 1] - span.x, 0.0);
            first.style_break_after = false;
            second.text = span.text.substr(cs[b].at);
            second.x = edges.left[b];
            second.width = fmax2(end - second.x, 0.0);
            if (second.transform) {
                (*second.transform)[4] = second.x;
            }
            return std::pair{std::move(first), std::move(second)};
        }
        a = b;
    }
    return std::nullopt;
}

// A copy of the line's spans, each cut at the word spaces that the
// ascending positions `xs` cross (more than `margin` inside the span); none
// when nothing is cut.
std::optional<pdf_engine::text::TextBlock> cut_spans_at(const pdf_engine::text::TextBlock& line,
                                                        std::span<const double> xs, double margin) {
    pdf_engine::text::TextBlock out;
    bool cut = false;
    for (const auto& s : line.spans) {
        pdf_engine::text::TextSpan rest = s;
        for (const double x : xs) {
            if (!(rest.x + margin < x && x < span_right(rest) - margin)) continue;
            auto pieces = cut_span(rest, x);
            if (!pieces) continue;
            out.spans.push_back(std::move(pieces->first));
            rest = std::move(pieces->second);
            cut = true;
        }
        out.spans.push_back(std::move(rest));
    }
    if (!cut) return std::nullopt;
    return out;
}

}  // namespace

std::optional<pdf_engine::text::TextBlock> split_at_borders(const pdf_engine::text::TextBlock& line, Borders borders) {
    if (borders.empty() || line.spans.empty()) return std::nullopt;
    const auto& head = line.spans.front();
    const double mid = head.y + 0.3 * head.font_size;
    double x0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    for (const auto& s : line.spans) {
        if (std::abs(s.y - head.y) > 0.5 * fmax2(head.font_size, 1.0)) return std::nullopt;
        x0 = fmin2(x0, s.x);
        x1 = fmax2(x1, span_right(s));
    }
    if (!std::isfinite(mid) || !std::isfinite(x0) || !std::isfinite(x1)) return std::nullopt;
    std::vector<double> inner;
    bool left = false;
    bool right = false;
    for (const auto& b : borders) {
        if (!(std::abs(b.x1 - b.x0) <= WALL_SLACK) || !(b.y0 <= mid && mid <= b.y1)) continue;
        const double x = (b.x0 + b.x1) / 2.0;
        if (x <= x0 + WALL_SLACK) {
            left = true;
        } else if (x >= x1 - WALL_SLACK) {
            right = true;
        } else {
            inner.push_back(x);
        }
    }
    if (!left || !right || inner.empty()) return std::nullopt;
    std::sort(inner.begin(), inner.end());
    return cut_spans_at(line, inner, WALL_SLACK);
}

namespace {

// A word of a row: its extent along x and whether it reads as a figure.
struct Word {
    double x0 = 0.0;
    double x1 = 0.0;
    bool figure = false;
    // Set in a fixed-pitch face: every character lines up with the lines
    // around it, so shared word starts say nothing about columns.
    bool fixed_pitch = false;
    // The word is a whole number (a line number, a count).
    std::optional<std::uint64_t> whole;
    // Where the edges come from: a glyph box, or the span's own start and
    // width; otherwise they are spread evenly over the span and too rough
    // to line up.
    bool measured_start = false;
    bool measured_end = false;
    // The row's first word reads as a list marker ("1.", "a)", a bullet).
    bool marker = false;
    // Three characters at most, none a digit: a unit after a figure.
    bool unit_like = false;
    // Holds a letter.
    bool letter = false;
    // The white between the word and a dot leader just before it in its
    // line; infinite when none is.
    double after_dots = std::numeric_limits<double>::infinity();
};

// Digits with the signs and separators of a number, one digit at least.
bool reads_as_figure(std::span<const pdf_engine::text::layout_detail::Char> cs, std::size_t a, std::size_t b) {
    bool digit = false;
    for (std::size_t i = a; i < b; ++i) {
        const char32_t c = cs[i].c;
        if (c >= U'0' && c <= U'9') {
            digit = true;
        } else if (!(c == U',' || c == U'.' || c == U'%' || c == U'-' || c == U'+' || c == U'$' || c == U'(' ||
                     c == U')' || c == U'\u2212' || c == U'\u20ac' || c == U'\u00a3')) {
            return false;
        }
    }
    return digit;
}

// Up to nine digits and nothing else.
std::optional<std::uint64_t> whole_number(std::span<const pdf_engine::text::layout_detail::Char> cs, std::size_t a,
                                          std::size_t b) {
    if (b <= a || b - a > 9) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = a; i < b; ++i) {
        const char32_t c = cs[i].c;
        if (c < U'0' || c > U'9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - U'0');
    }
    return v;
}

// Every glyph box of the span as wide as the others, over three different
// letters at least: a fixed-pitch face that the font does not declare.
bool evenly_pitched(const pdf_engine::text::TextSpan& span, std::span<const pdf_engine::text::layout_detail::Char> cs) {
    using pdf_engine::text::layout_detail::is_white_space;
    const auto& boxes = span.char_bounds;
    if (boxes.size() != cs.size()) return false;
    double width = -1.0;
    std::vector<char32_t> letters;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        if (is_white_space(cs[i].c)) continue;
        const double w = boxes[i][2] - boxes[i][0];
        if (!(w > 0.0)) return false;
        if (width < 0.0) width = w;
        if (!(std::abs(w - width) <= 0.01 * width)) return false;
        if (!(cs[i].c >= U'0' && cs[i].c <= U'9') &&
            std::find(letters.begin(), letters.end(), cs[i].c) == letters.end())
            letters.push_back(cs[i].c);
    }
    return letters.size() >= 3;
}

// The words of a row, left to right.
std::vector<Word> row_words(Lines lines, const Row& row) {
    using pdf_engine::text::layout_detail::is_white_space;
    std::vector<Word> out;
    for (std::size_t li = row.start; li < row.end && li < lines.size(); ++li) {
        if (lines[li] == nullptr) continue;
        // Where the dot leader the last word belonged to ends, if it did
        // (NaN when it did not): a leader ending its span ends where the
        // span does.
        double dots_end = std::numeric_limits<double>::quiet_NaN();
        for (const auto& span : lines[li]->spans) {
            const auto cs = pdf_engine::text::layout_detail::decode(span.text);
            const CharEdges edges = char_edges(span, cs);
            const bool fixed = span.is_monospace == true || evenly_pitched(span, cs);
            std::size_t a = 0;
            while (a < cs.size()) {
                if (is_white_space(cs[a].c)) {
                    ++a;
                    continue;
                }
                std::size_t b = a;
                while (b < cs.size() && !is_white_space(cs[b].c)) ++b;
                const double x0 = edges.left[a];
                const double x1 = edges.right[b - 1];
                if (std::isfinite(x0) && std::isfinite(x1)) {
                    Word w{x0, x1, reads_as_figure(cs, a, b), fixed, whole_number(cs, a, b)};
                    w.measured_start = edges.measured || a == 0;
                    w.measured_end = edges.measured || (b == cs.size() && span.width > 0.0);
                    w.unit_like = b - a <= 3 && std::none_of(cs.begin() + static_cast<std::ptrdiff_t>(a),
                                                             cs.begin() + static_cast<std::ptrdiff_t>(b),
                                                             [](const auto& c) { return c.c >= U'0' && c.c <= U'9'; });
                    w.letter = std::any_of(cs.begin() + static_cast<std::ptrdiff_t>(a),
                                           cs.begin() + static_cast<std::ptrdiff_t>(b),
                                           [](const auto& c) { return chars::is_alphabetic(c.c); });
                    if (!std::isnan(dots_end)) w.after_dots = std::isfinite(dots_end) ? x0 - dots_end : 0.0;
                    const bool dots = std::all_of(cs.begin() + static_cast<std::ptrdiff_t>(a),
                                                  cs.begin() + static_cast<std::ptrdiff_t>(b),
                                                  [](const auto& c) { return c.c == U'.' || c.c == U'\u2026'; });
                    dots_end = std::numeric_limits<double>::quiet_NaN();
                    const bool last = std::all_of(cs.begin() + static_cast<std::ptrdiff_t>(b), cs.end(),
                                                  [](const auto& c) { return is_white_space(c.c); });
                    // Without glyph boxes a leader ending its span ends
                    // where the span does; with boxes that do not match
                    // the characters its place is only guessed, and it is
                    // taken to run up to the next word.
                    if (dots) {
                        if (edges.measured) {
                            dots_end = last ? fmax2(x1, span_right(span)) : x1;
                        } else if (last && span.char_bounds.empty()) {
                            dots_end = span_right(span);
                        } else {
                            dots_end = -std::numeric_limits<double>::infinity();
                        }
                    }
                    if (out.empty()) {
                        // Probed with a stand-in item text: the marker must take the whole word.
                        const std::string word(
                            span.text.substr(cs[a].at, b < cs.size() ? cs[b].at - cs[a].at : std::string::npos));
                        const auto m = lists::marker_at(word + " X");
                        w.marker = m && m->body >= word.size();
                    }
                    out.push_back(w);
                }
                a = b;
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Word& p, const Word& q) { return p.x0 < q.x0; });
    return out;
}

// Column boundaries before word starts that most rows share. A sheet sets
// every cell flush left, so the words of a column start at one edge, and a
// text that nearly fills its column ends closer to the next one than the
// white that bounds columns. Adds to `cuts`, skipping starts within a
// type size of a boundary already there (two cuts that close make a column
// of nothing).
// The widest white that still reads as a word space before the word at
// `at`: half as much again as the row's other spaces between words that
// could be word spaces at all (their lower median: kerned punctuation and
// the wider space after a sentence end stray both ways, and a cell's
// padding may pass for one), or else a fixed share of the type size.
double word_space(const std::vector<Word>& row, std::vector<Word>::const_iterator at, double size) {
    constexpr double WORD_SPACE = 0.45;
    constexpr double SPACE_ROOM = 1.5;
    constexpr double WIDEST_SPACE = 0.65;
    std::vector<double> gaps;
    for (auto it = row.begin() + 1; it < row.end(); ++it) {
        if (it == at || !it->measured_start || !(it - 1)->measured_end) continue;
        const double g = it->x0 - (it - 1)->x1;
        if (g > 0.0 && g < WIDEST_SPACE * size) gaps.push_back(g);
    }
    if (gaps.empty()) return WORD_SPACE * size;
    const std::size_t mid = (gaps.size() - 1) / 2;
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(mid), gaps.end());
    return SPACE_ROOM * gaps[mid];
}

void start_cuts(const std::vector<std::vector<Word>>& words, std::span<const Row> rows, std::size_t filled,
                std::vector<double>& cuts) {
    // How close word starts must stand to line up; how many rows must have
    // words at least (three lines of running text share a start too often).
    constexpr double ALIGN = 1.0;
    constexpr std::size_t MIN_ROWS = 4;
    // White narrower than this many type sizes does not bound columns by
    // itself (the column finder's own least gap).
    constexpr double NARROW = 1.5;
    if (filled < MIN_ROWS) return;
    const std::size_t required = static_cast<std::size_t>(std::ceil(0.75 * static_cast<double>(filled)));
    const std::size_t found = cuts.size();
    std::vector<double> made;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& ws = words[r];
        const double size = fmax2(rows[r].size, TINY);
        for (std::size_t k = 1; k < ws.size(); ++k) {
            const double x = ws[k].x0;
            const double gap = x - ws[k - 1].x1;
            if (ws[k].fixed_pitch || ws[k - 1].fixed_pitch || !ws[k].measured_start || !ws[k - 1].measured_end ||
                !(gap > 0.0) || !(gap < NARROW * size))
                continue;
            const auto near = [&](double c) { return std::abs(c - x) < NARROW * size; };
            if (std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(found), near) ||
                std::any_of(made.begin(), made.end(), near))
                continue;
            std::size_t starts = 0;
            std::size_t white = 0;
            // Rows whose word before the start stands closer than 1.5 type
            // sizes (white space alone would not bound them), of those the
            // ones at a word space, and the ones after a figure with a
            // unit-like word at the start.
            std::size_t joined = 0;
            std::size_t spaced = 0;
            std::size_t units = 0;
            bool fixed = false;
            // The words before the start are whole numbers counting up, one
            // per row: line numbers before a listing (rows that start
            // elsewhere skip numbers).
            bool counting = true;
            std::optional<std::uint64_t> count;
            // Or list markers, one per row: the text column of a list.
            bool listing = true;
            std::size_t after = 0;  // starting rows with a word before the start
            double first = x;
            // The starting words are figures ending at one edge too: a
            // column of flush-right figures of one width (page numbers),
            // which the white or the figure cuts bound.
            bool flush_figures = true;
            std::optional<double> figure_end;
            double narrowest = std::numeric_limits<double>::infinity();
            for (std::size_t q = 0; q < rows.size(); ++q) {
                const auto& row = words[q];
                if (row.empty()) continue;
                const auto at = std::lower_bound(row.begin(), row.end(), x - ALIGN,
                                                 [](const Word& w, double v) { return w.x0 < v; });
                const bool crossed = std::any_of(row.begin(), at, [&](const Word& w) { return w.x1 > x - WALL_TOUCH; });
                white += crossed ? 0 : 1;
                if (at == row.end() || !(at->x0 <= x + ALIGN) || !at->measured_start) continue;
                ++starts;
                first = fmin2(first, at->x0);
                if (!at->figure || (figure_end && !(std::abs(at->x1 - *figure_end) <= ALIGN))) flush_figures = false;
                if (!figure_end) figure_end = at->x1;
                // Rows that start at the edge (an item's wrapped lines) say
                // nothing of markers or numbers before it.
                if (at == row.begin()) continue;
                ++after;
                const Word& before = *(at - 1);
                fixed = fixed || before.fixed_pitch || at->fixed_pitch;
                listing = listing && at - row.begin() == 1 && before.marker;
                const double g = at->x0 - before.x1;
                if (before.measured_end) {
                    narrowest = fmin2(narrowest, g);
                    if (g < NARROW * rows[q].size) {
                        ++joined;
                        spaced += g < word_space(row, at, rows[q].size) ? 1 : 0;
                        units += before.figure && at->unit_like ? 1 : 0;
                    }
                }
                if (at - row.begin() == 1 && before.whole && (!count || *before.whole > *count)) {
                    count = before.whole;
                } else {
                    counting = false;
                }
            }
            if (starts < required || white < required || joined == 0 || fixed) continue;
            // At word spacing wherever the white does not show: running
            // text, a unit after its figure, a phrase repeated down a column.
            if (spaced == joined || units == joined) continue;
            if ((after >= 2 && (counting || listing)) || flush_figures) continue;
            made.push_back(first - fmin2(WALL_TOUCH, 0.5 * fmax2(narrowest, 0.0)));
        }
    }
    cuts.insert(cuts.end(), made.begin(), made.end());
}

// A column of figures set flush right beside a column whose words are set
// flush left: a table without rules keeps each cell's text a padding off
// the cell's edges, so the boundary shows as a white strip of two paddings
// between the figures' common right edge and the next column's words, too
// narrow for the column finder, and no row need hold a figure and a word
// side by side there for the figure cuts to see it. The strip is a boundary
// when figures of two rows at least end at one edge, each ending its cell
// (a type size of white after it), a word that opens a cell (a type size
// of white before it, or the row's first) starts within 1.5 type sizes
// after that edge, and most rows leave the strip empty; not when every such
// figure opens its row (line numbers, list markers) or one follows a dot
// leader closely (page numbers).
void edge_pair_cuts(const std::vector<std::vector<Word>>& words, std::span<const Row> rows, std::size_t required,
                    std::vector<double>& cuts) {
    constexpr double ALIGN = 1.0;
    constexpr double NARROW = 1.5;
    const std::size_t found = cuts.size();
    std::vector<double> made;
    // Edges already weighed, so that the figures of one column are not
    // weighed again one by one when their edge makes no cut.
    std::vector<double> tried;
    const auto ends_cell = [&](std::size_t q, std::size_t k) {
        const auto& ws = words[q];
        return k + 1 == ws.size() || ws[k + 1].x0 - ws[k].x1 >= rows[q].size;
    };
    const auto opens_cell = [&](std::size_t q, std::size_t k) {
        const auto& ws = words[q];
        return k == 0 || (ws[k - 1].measured_end && ws[k].x0 - ws[k - 1].x1 >= rows[q].size);
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& ws = words[r];
        const double size = fmax2(rows[r].size, TINY);
        for (std::size_t k = 0; k < ws.size(); ++k) {
            const Word& fig = ws[k];
            if (!fig.figure || fig.fixed_pitch || !fig.measured_end || !ends_cell(r, k)) continue;
            const double a = fig.x1;
            const auto near = [&](double c) { return c >= a - ALIGN && c <= a + NARROW * size; };
            if (std::any_of(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(found), near) ||
                std::any_of(made.begin(), made.end(), near) ||
                std::any_of(tried.begin(), tried.end(), [&](double t) { return std::abs(t - a) <= ALIGN / 2.0; }))
                continue;
            tried.push_back(a);
            std::size_t aligned = 0;
            // Figures that open their rows only are line numbers or list
            // markers before their text; a figure after a dot leader is the
            // page number of a contents or index line, whose columns are
            // the page layout's.
            bool inside = false;
            bool leader = false;
            double edge = a;
            double b = std::numeric_limits<double>::infinity();
            for (std::size_t q = 0; q < rows.size(); ++q) {
                const auto& row = words[q];
                for (std::size_t m = 0; m < row.size(); ++m) {
                    const Word& w = row[m];
                    if (w.fixed_pitch) continue;
                    if (w.figure && w.measured_end && std::abs(w.x1 - a) <= ALIGN && ends_cell(q, m)) {
                        leader = leader || w.after_dots < NARROW * size;
                        ++aligned;
                        inside = inside || m > 0;
                        edge = fmax2(edge, w.x1);
                    }
                    if (w.measured_start && w.x0 > a + ALIGN && w.x0 < a + NARROW * size && opens_cell(q, m))
                        b = fmin2(b, w.x0);
                }
            }
            if (aligned < 2 || !inside || leader || !std::isfinite(b) || !(b > edge)) continue;
            std::size_t white = 0;
            for (const auto& row : words) {
                if (row.empty()) continue;
                const bool crossed = std::any_of(row.begin(), row.end(), [&](const Word& w) {
                    return w.x0 < b - WALL_TOUCH && w.x1 > edge + WALL_TOUCH;
                });
                white += crossed ? 0 : 1;
            }
            if (white >= required) made.push_back((edge + b) / 2.0);
        }
    }
    cuts.insert(cuts.end(), made.begin(), made.end());
}

}  // namespace

std::vector<double> aligned_cuts(Lines lines, std::span<const Row> rows) {
    // How close right edges must stand to line up, and how many other rows
    // must show the same edge.
    constexpr double ALIGN = 2.0;
    constexpr std::size_t OTHERS = 2;
    std::vector<std::vector<Word>> words;
    words.reserve(rows.size());
    std::size_t n = 0;
    for (const Row& row : rows) {
        words.push_back(row_words(lines, row));
        n += words.back().empty() ? 0 : 1;
    }
    if (n < OTHERS + 1) return {};
    const std::size_t required = static_cast<std::size_t>(std::ceil(0.75 * static_cast<double>(n)));

    // How a figure of row r ends at `edge`: 0 not at all, 1 with at least
    // `white` after it, 2 with nothing closer than a type size (it ends a
    // cell). Figures with a unit after them ("3.5 m") line up too, but
    // never stand apart from the unit: one of the rows must show the end,
    // or the words after the figures must start at one edge too and mostly
    // not be units.
    const auto ends_at = [&](std::size_t r, double edge, double white) {
        const auto& ws = words[r];
        int best = 0;
        for (std::size_t k = 0; k < ws.size(); ++k) {
            if (!ws[k].figure || !(std::abs(ws[k].x1 - edge) <= ALIGN)) continue;
            const double after = k + 1 == ws.size() ? std::numeric_limits<double>::infinity() : ws[k + 1].x0 - ws[k].x1;
            if (after >= rows[r].size) return 2;
            if (after >= white - 0.5) best = 1;
        }
        return best;
    };
    std::vector<double> cuts;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& ws = words[r];
        const double narrow = fmax2(rows[r].size, TINY);
        for (std::size_t k = 0; k + 1 < ws.size(); ++k) {
            const double a = ws[k].x1;
            const double b = ws[k + 1].x0;
            // Wide spaces already part segments.
            if (!ws[k].figure || !(b > a) || !(b - a < narrow)) continue;
            const double x = (a + b) / 2.0;
            if (std::any_of(cuts.begin(), cuts.end(), [&](double c) { return std::abs(c - x) <= ALIGN; })) continue;
            std::size_t aligned = 0;
            std::size_t ended = 0;
            std::size_t white = 0;
            // Other rows where a figure ending at the edge is followed by a
            // word starting where this row's does, as closely: a column of
            // flush-right figures beside one of flush-left words, each row
            // run into one span. Only words with letters after them (not
            // figures after figures, lists of numbers in code), not when
            // most words after them are units, the figures open their rows
            // (list markers before items) or any of them is set in a
            // fixed-pitch face (code, where every character lines up with
            // the lines around it).
            std::size_t paired = 0;
            std::size_t units = ws[k + 1].unit_like ? 1 : 0;
            bool opening = k == 0;
            bool fixed = ws[k].fixed_pitch || ws[k + 1].fixed_pitch;
            bool words_after = ws[k + 1].letter;
            for (std::size_t q = 0; q < rows.size(); ++q) {
                if (words[q].empty()) continue;
                const bool crossed = std::any_of(words[q].begin(), words[q].end(), [&](const Word& w) {
                    return w.x0 < b - WALL_TOUCH && w.x1 > a + WALL_TOUCH;
                });
                white += crossed ? 0 : 1;
                if (q == r) continue;
                const int end = ends_at(q, a, b - a);
                aligned += end > 0 ? 1 : 0;
                ended += end == 2 ? 1 : 0;
                const auto& row = words[q];
                for (std::size_t m = 0; m + 1 < row.size(); ++m) {
                    if (!row[m].figure || !(std::abs(row[m].x1 - a) <= ALIGN) ||
                        !(std::abs(row[m + 1].x0 - b) <= ALIGN))
                        continue;
                    ++paired;
                    units += row[m + 1].unit_like ? 1 : 0;
                    opening = opening || m == 0;
                    fixed = fixed || row[m].fixed_pitch || row[m + 1].fixed_pitch;
                    words_after = words_after && row[m + 1].letter;
                    break;
                }
            }
            const bool side_by_side = paired >= OTHERS && words_after && 2 * units <= paired + 1 && !opening && !fixed;
            if (aligned >= OTHERS && (ended >= 1 || side_by_side) && white >= required) cuts.push_back(x);
        }
    }
    edge_pair_cuts(words, rows, required, cuts);
    start_cuts(words, rows, n, cuts);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

std::optional<pdf_engine::text::TextBlock> split_at_cuts(const pdf_engine::text::TextBlock& line,
                                                         std::span<const double> cuts) {
    if (cuts.empty()) return std::nullopt;
    return cut_spans_at(line, cuts, WALL_TOUCH);
}

std::vector<Table> find_whole(Lines lines, std::span<const Row> rows, Rules rules, Borders borders, Cuts cuts) {
    Group group(lines, rows, borders, cuts);
    const std::size_t n = rows.size();

    // Where the region breaks into runs: rows that announce another table
    // or are full-width prose (left out of both runs), and changes of the
    // bordered columns (the row below opens the next run).
    struct Stop {
        std::size_t at;
        bool skip;
    };
    std::vector<Stop> stops;
    for (std::size_t i = 0; i < n; ++i) {
        if (group.announces(i) || group.wide_prose(i)) {
            stops.push_back({i, true});
        } else if (group.wall_change(i)) {
            stops.push_back({i, false});
        }
    }
    stops.push_back({n, true});

    std::vector<Table> out;
    std::size_t start = 0;
    for (const auto& [stop, skip] : stops) {
        // Trailing rows without two segments leave the run; leading ones stay.
        std::size_t end = stop;
        while (end > start && group.count(end - 1) < 2) --end;
        const std::size_t first = start;
        start = skip ? stop + 1 : stop;
        if (end < first + 2) continue;
        std::optional<Table> table = group.grid_of(first, end, rules);
        if (!table || !passes_vetoes(2, *table, lines, rows, rules)) continue;
        for (Table& part : parted_at_new_headers(group, std::move(*table), 2, lines, rows, rules)) {
            part.lone_rows = group.lone_in(part.first_row, part.end_row);
            part.source = 2;
            out.push_back(std::move(part));
        }
    }
    if (out.empty()) return find(lines, rows, rules, borders, cuts);
    return out;
}

std::vector<Table> find(Lines lines, std::span<const Row> rows, Rules rules, Borders borders, Cuts cuts) {
    Group group(lines, rows, borders, cuts);
    const std::size_t n = rows.size();
    const double limit = row_white(rows, group);
    const auto gaps_fit = [&](std::size_t j) {
        return gap_between(rows[j - 1], rows[j]) <= limit && gap_between(rows[j], rows[j + 1]) <= limit;
    };

    std::vector<Table> candidates;
    std::size_t i = 0;
    while (i < n) {
        if (group.count(i) < 2) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t lone = 0;
        while (j < n) {
            // An announcement ends the run unless it sits tight between its
            // neighbours, like a caption row inside a table.
            if (group.announces(j) && !(j + 1 < n && gaps_fit(j))) break;
            if (group.wall_change(j)) break;
            const std::size_t count = group.count(j);
            if (count >= 2) {
                ++j;
            } else if (count == 0) {
                break;
            } else if (j + 1 < n && group.count(j + 1) >= 2 && gaps_fit(j) && !group.wide_prose(j) &&
                       !group.wall_change(j + 1)) {
                ++lone;
                j += 2;
            } else {
                break;
            }
        }
        if (j < i + 2) {
            ++i;
            continue;
        }
        bool found = false;
        const std::size_t last_start = std::min(i + 2, j - 2);
        for (std::size_t s = i; s <= last_start; ++s) {
            std::optional<Table> table = group.grid_of(s, j, rules);
            if (!table) continue;
            found = true;
            if (passes_vetoes(1, *table, lines, rows, rules)) {
                std::vector<Table> parts = parted_at_new_headers(group, std::move(*table), 1, lines, rows, rules);
                for (std::size_t k = 0; k < parts.size(); ++k) {
                    Table& part = parts[k];
                    part.lone_rows = parts.size() == 1 ? lone : group.lone_in(part.first_row, part.end_row);
                    part.skipped_rows = k == 0 ? s - i : 0;
                    part.source = 1;
                    candidates.push_back(std::move(part));
                }
            }
            break;
        }
        i = found ? j : i + 1;
    }

    if (candidates.size() < 2) return candidates;

    // Neighbouring candidates split only by rows that announce nothing are
    // one table broken by a stray row: grid them again as one.
    std::vector<Table> out;
    for (Table& t : candidates) {
        if (out.empty()) {
            out.push_back(std::move(t));
            continue;
        }
        Table& p = out.back();
        bool announced = false;
        for (std::size_t r = p.end_row; r < t.first_row && !announced; ++r) announced = group.announces(r);
        // A table opening with its own header under the other stays apart.
        if (announced || group.new_header(p.first_row, t.first_row)) {
            out.push_back(std::move(t));
            continue;
        }
        std::optional<Table> joined = group.grid_of(p.first_row, t.end_row, rules);
        if (!joined) {
            out.push_back(std::move(t));
            continue;
        }
        joined->lone_rows = group.lone_in(p.first_row, t.end_row);
        joined->skipped_rows = std::max(p.skipped_rows, t.skipped_rows);
        joined->source = t.source;
        p = std::move(*joined);
    }
    return out;
}

}  // namespace pdf_engine::tables
