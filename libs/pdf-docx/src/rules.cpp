#include "pdf_docx/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "folivane_extract/text.hpp"
#include "folivane_extract/visibility.hpp"

namespace pdf_docx::rules {

namespace {

using folivane_objkit::content::Operation;
using Matrix = std::array<double, 6>;

// A stroked segment is a rule when it runs at least this far along one axis
// and less than the tolerance across it.
constexpr double MIN_LENGTH = 3.0;
constexpr double STRAIGHT_TOLERANCE = 0.5;
// A filled rectangle is a rule when it is at most this thick.
constexpr double MAX_THICKNESS = 2.5;
// Corners of a rectangle drawn side by side meet, and its sides run
// straight, within this (the drift of coordinates written with a few
// decimals through a matrix).
constexpr double CORNER_TOLERANCE = 0.05;
// Short filled pieces kept to continue rules with: a page of more tiny
// marks than this (a pattern of dots) keeps only the first.
constexpr std::size_t MAX_PIECES = 4 * MAX_RULES;

struct Point {
    double x = 0, y = 0;
};

// A rectangle's lower-left and upper-right corners: x0, y0, x1, y1.
using Box = std::array<double, 4>;

// Two coordinates of one corner or one edge, within the tolerance.
bool close_to(double a, double b) { return std::abs(a - b) <= CORNER_TOLERANCE; }
// A segment that goes somewhere (not an "h" back to where it already is).
bool has_length(const Seg& s) { return !close_to(s.x0, s.x1) || !close_to(s.y0, s.y1); }

class Interpreter {
public:
    // False once the page has more rules than anyone lays out. A path
    // painted where optional content hides it gives no rules, as the page
    // view draws none; building it still moves the current point.
    bool step(const Operation& op, bool hidden = false) {
        numbers_.clear();
        for (const auto& operand : op.operands) {
            if (const auto* i = operand.if_integer())
                numbers_.push_back(static_cast<double>(*i));
            else if (const auto* r = operand.if_real())
                numbers_.push_back(*r);
        }
        const std::string_view name = op.operator_;
        const std::size_t n = numbers_.size();
        const auto& v = numbers_;
        if (name == "q") {
            saved_.push_back(ctm_);
        } else if (name == "Q") {
            if (!saved_.empty()) {
                ctm_ = saved_.back();
                saved_.pop_back();
            }
        } else if (name == "cm") {
            if (n == 6) concat({v[0], v[1], v[2], v[3], v[4], v[5]});
        } else if (name == "m") {
            if (n == 2) {
                const Point p = transform(v[0], v[1]);
                start_ = p;
                current_ = p;
                subpaths_.push_back(path_.size());
            }
        } else if (name == "l") {
            if (n == 2) {
                const Point p = transform(v[0], v[1]);
                if (current_) path_.push_back(Seg{current_->x, current_->y, p.x, p.y, false});
                current_ = p;
            }
        } else if (name == "re") {
            if (n == 4) {
                const Point c0 = transform(v[0], v[1]), c1 = transform(v[0] + v[2], v[1]);
                const Point c2 = transform(v[0] + v[2], v[1] + v[3]), c3 = transform(v[0], v[1] + v[3]);
                subpaths_.push_back(path_.size());
                for (const auto& [a, b] : {std::pair{c0, c1}, std::pair{c1, c2}, std::pair{c2, c3}, std::pair{c3, c0}})
                    path_.push_back(Seg{a.x, a.y, b.x, b.y, true});
                start_ = c0;
                current_ = c0;
            }
        } else if (name == "h") {
            if (current_ && start_) {
                path_.push_back(Seg{current_->x, current_->y, start_->x, start_->y, false});
                current_ = start_;
            }
        } else if (name == "S" || name == "s" || name == "B" || name == "b" || name == "B*" || name == "b*") {
            if (!hidden) stroke();
            clear();
        } else if (name == "f" || name == "F" || name == "f*") {
            if (!hidden) fill();
            clear();
        } else if (name == "n") {
            clear();
        }
        return rules_.size() <= MAX_RULES;
    }

    std::vector<Rule> take() {
        extend_by_pieces();
        drop_strips();
        return std::move(rules_);
    }

private:
    Point transform(double x, double y) const {
        const Matrix& m = ctm_;
        return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    }

    // The operand matrix times the current one.
    void concat(const Matrix& o) {
        const Matrix m = ctm_;
        ctm_ = {o[0] * m[0] + o[1] * m[2], o[0] * m[1] + o[1] * m[3],        o[2] * m[0] + o[3] * m[2],
                o[2] * m[1] + o[3] * m[3], o[4] * m[0] + o[5] * m[2] + m[4], o[4] * m[1] + o[5] * m[3] + m[5]};
    }

    // The subpath's start stays: a later "h" still closes to it.
    void clear() {
        path_.clear();
        subpaths_.clear();
        current_.reset();
    }

    void stroke() {
        for (const Seg& s : path_) {
            const double dx = std::abs(s.x1 - s.x0), dy = std::abs(s.y1 - s.y0);
            if (dx >= MIN_LENGTH && dy < STRAIGHT_TOLERANCE)
                rules_.push_back(Rule{std::min(s.x0, s.x1), s.y0, std::max(s.x0, s.x1), s.y0});
            else if (dx < STRAIGHT_TOLERANCE && dy >= MIN_LENGTH)
                rules_.push_back(Rule{s.x0, std::min(s.y0, s.y1), s.x0, std::max(s.y0, s.y1)});
        }
    }

    // The box of a subpath drawn as a rectangle with "m" and "l": four
    // straight sides, each across the last, back to its start ("h" or the
    // fill closes it). Word and other office programs draw a table's
    // borders so, as thin filled rectangles; on the page they are the same
    // as "re"'s. Nothing for any other shape.
    static std::optional<Box> drawn_rectangle(std::span<const Seg> subpath) {
        std::vector<Seg> sides;
        for (const Seg& s : subpath)
            if (has_length(s)) sides.push_back(s);
        const auto meets = [](double x0, double y0, double x1, double y1) {
            return close_to(x0, x1) && close_to(y0, y1);
        };
        if (sides.size() == 3 && !meets(sides[2].x1, sides[2].y1, sides[0].x0, sides[0].y0))
            sides.push_back(Seg{sides[2].x1, sides[2].y1, sides[0].x0, sides[0].y0, false});
        if (sides.size() != 4) return std::nullopt;
        const auto level = [](const Seg& s) { return close_to(s.y0, s.y1); };
        const auto upright = [](const Seg& s) { return close_to(s.x0, s.x1); };
        double lo_x = sides[0].x0, hi_x = lo_x, lo_y = sides[0].y0, hi_y = lo_y;
        for (std::size_t k = 0; k < 4; ++k) {
            const Seg& s = sides[k];
            const Seg& next = sides[(k + 1) % 4];
            if (!(level(s) ? upright(next) : upright(s) && level(next))) return std::nullopt;
            if (!meets(s.x1, s.y1, next.x0, next.y0)) return std::nullopt;
            lo_x = std::min(lo_x, s.x0), hi_x = std::max(hi_x, s.x0);
            lo_y = std::min(lo_y, s.y0), hi_y = std::max(hi_y, s.y0);
        }
        return std::array{lo_x, lo_y, hi_x, hi_y};
    }

    // Thin filled rectangles; a path with any other subpath is a shape.
    void fill() {
        // Segments drawn before any "m" (an "l" that followed a cleared path)
        // make a subpath of their own.
        std::vector<std::size_t> starts = subpaths_;
        if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
        // A side of no length ("h" back to where "re" left the point) adds
        // nothing to a shape.
        const auto side = [](const Seg& s) { return !s.from_rect && has_length(s); };
        std::vector<Box> boxes;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t begin = starts[k], end = k + 1 < starts.size() ? starts[k + 1] : path_.size();
            const std::span<const Seg> subpath(path_.data() + begin, end - begin);
            const bool drawn = std::any_of(subpath.begin(), subpath.end(), side);
            const bool rect = std::any_of(subpath.begin(), subpath.end(), [](const Seg& s) { return s.from_rect; });
            if (!drawn && rect) {
                // One "re" each; an incomplete trailing group is none.
                for (std::size_t g = 0; g + 4 <= subpath.size() && subpath[g + 3].from_rect; g += 4) {
                    double lo_x = subpath[g].x0, hi_x = lo_x, lo_y = subpath[g].y0, hi_y = lo_y;
                    for (std::size_t i = g + 1; i < g + 4; ++i) {
                        lo_x = std::min(lo_x, subpath[i].x0), hi_x = std::max(hi_x, subpath[i].x0);
                        lo_y = std::min(lo_y, subpath[i].y0), hi_y = std::max(hi_y, subpath[i].y0);
                    }
                    boxes.push_back({lo_x, lo_y, hi_x, hi_y});
                }
            } else if (drawn && !rect) {
                const auto box = drawn_rectangle(subpath);
                if (!box) return;
                boxes.push_back(*box);
            } else if (drawn) {
                return;
            }
        }
        for (const Box& box : boxes) {
            const auto& [lo_x, lo_y, hi_x, hi_y] = box;
            const double w = hi_x - lo_x, h = hi_y - lo_y;
            if (w >= MIN_LENGTH && h <= MAX_THICKNESS) {
                const double y = (lo_y + hi_y) / 2;
                filled_.emplace_back(rules_.size(), box);
                rules_.push_back(Rule{lo_x, y, hi_x, y});
            } else if (w <= MAX_THICKNESS && h >= MIN_LENGTH) {
                const double x = (lo_x + hi_x) / 2;
                filled_.emplace_back(rules_.size(), box);
                rules_.push_back(Rule{x, lo_y, x, hi_y});
            } else if (std::min(w, h) <= MAX_THICKNESS && pieces_.size() < MAX_PIECES) {
                pieces_.push_back(box);
            }
        }
    }

    // Thin filled rectangles side by side, touching along their length,
    // are the strips of a shading drawn band by band (a gradient), not
    // lines: a border is one rectangle across, however thick. All of them
    // go, or the bands would stand as the columns of a table.
    void drop_strips() {
        std::vector<bool> strip(rules_.size(), false);
        for (const bool vertical : {false, true}) {
            // The rectangles of one direction by where they start along it,
            // then across it.
            std::vector<const std::pair<std::size_t, Box>*> line;
            for (const auto& entry : filled_)
                if ((rules_[entry.first].x0 == rules_[entry.first].x1) == vertical) line.push_back(&entry);
            const std::size_t along = vertical ? 1 : 0, across = vertical ? 0 : 1;
            std::sort(line.begin(), line.end(), [&](const auto* a, const auto* b) {
                return std::tie(a->second[along], a->second[across]) < std::tie(b->second[along], b->second[across]);
            });
            for (std::size_t i = 0; i < line.size(); ++i) {
                const Box& a = line[i]->second;
                for (std::size_t j = i + 1; j < line.size() && close_to(line[j]->second[along], a[along]); ++j) {
                    const Box& b = line[j]->second;
                    if (b[across] > a[across + 2] + CORNER_TOLERANCE) break;
                    if (close_to(b[along + 2], a[along + 2]) && close_to(b[across], a[across + 2]))
                        strip[line[i]->first] = strip[line[j]->first] = true;
                }
            }
        }
        if (std::none_of(strip.begin(), strip.end(), [](bool s) { return s; })) return;
        std::vector<Rule> kept;
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (!strip[i]) kept.push_back(rules_[i]);
        rules_ = std::move(kept);
    }

    // A border drawn in pieces end to end, as office programs draw a
    // table's: a cell's side stops short of the thicker line under the
    // next row, and a piece shorter than a rule bridges the rest. Each
    // filled rule goes on over the short pieces that continue it, as wide
    // as it is across, so that it reaches the lines it meets on the page.
    void extend_by_pieces() {
        if (pieces_.empty()) return;
        // The pieces by one corner each, on a grid of the tolerance.
        using Key = std::pair<std::int64_t, std::int64_t>;
        // No key for a corner far off any page (or not a number): nothing
        // there is continued, and the grid's cells stay in range.
        constexpr double FAR = 1e12;
        const auto key = [](double x, double y) -> std::optional<Key> {
            if (!(std::abs(x) < FAR && std::abs(y) < FAR)) return std::nullopt;
            return Key{static_cast<std::int64_t>(std::llround(x / CORNER_TOLERANCE)),
                       static_cast<std::int64_t>(std::llround(y / CORNER_TOLERANCE))};
        };
        std::map<Key, std::vector<std::size_t>> lower_left, upper_left, lower_right;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const Box& p = pieces_[i];
            const auto ll = key(p[0], p[1]), ul = key(p[0], p[3]), lr = key(p[2], p[1]);
            if (!ll || !ul || !lr) continue;
            lower_left[*ll].push_back(i);
            upper_left[*ul].push_back(i);
            lower_right[*lr].push_back(i);
        }
        // A piece with a corner at (x, y) that `fits` the rule, if any.
        // Each piece continues at most one rule in each of the four
        // directions (bit 0 up, 1 right, 2 down, 3 left), which bounds the
        // work on a page of many pieces: a corner piece serves the line
        // across it and the line along it.
        std::vector<std::uint8_t> used(pieces_.size(), 0);
        const auto find = [&](const std::map<Key, std::vector<std::size_t>>& corners, double x, double y,
                              std::uint8_t direction, const auto& fits) -> const Box* {
            const auto at = key(x, y);
            if (!at) return nullptr;
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const auto it = corners.find(Key{at->first + dx, at->second + dy});
                    if (it == corners.end()) continue;
                    for (const std::size_t i : it->second)
                        if (!(used[i] & direction) && fits(pieces_[i])) {
                            used[i] |= direction;
                            return &pieces_[i];
                        }
                }
            return nullptr;
        };
        for (auto& [index, b] : filled_) {
            Rule& rule = rules_[index];
            const bool vertical = rule.x0 == rule.x1;
            // Along the rule (y for a vertical one) and across it.
            const std::size_t a = vertical ? 1 : 0, c = 1 - a;
            const auto point = [&](double along, double across) {
                return vertical ? std::pair{across, along} : std::pair{along, across};
            };
            // Its far end, then its near one: each step takes a piece that
            // starts where the rule ends, as wide as it, and moves the end
            // past it. A piece meets the far end with its lower left corner,
            // the near one with its upper left (vertical) or lower right.
            for (const bool forward : {true, false}) {
                const auto& corners = forward ? lower_left : vertical ? upper_left : lower_right;
                const auto direction = static_cast<std::uint8_t>((forward ? 1 : 4) << (vertical ? 0 : 1));
                for (std::size_t step = 0; step < pieces_.size(); ++step) {
                    const double at = forward ? b[a + 2] : b[a];
                    const auto [x, y] = point(at, b[c]);
                    const Box* piece = find(corners, x, y, direction, [&](const Box& p) {
                        return close_to(p[c], b[c]) && close_to(p[c + 2], b[c + 2]) &&
                               close_to(forward ? p[a] : p[a + 2], at);
                    });
                    if (!piece) break;
                    const double next = forward ? (*piece)[a + 2] : (*piece)[a];
                    if (!(forward ? next > at : next < at)) break;
                    (forward ? b[a + 2] : b[a]) = next;
                }
            }
            if (vertical)
                rule.y0 = b[1], rule.y1 = b[3];
            else
                rule.x0 = b[0], rule.x1 = b[2];
        }
    }

    Matrix ctm_{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> saved_;
    std::vector<Seg> path_;
    // Where each subpath's segments begin in `path_` (at its "m" or "re").
    std::vector<std::size_t> subpaths_;
    std::optional<Point> current_;
    std::optional<Point> start_;
    std::vector<Rule> rules_;
    // The rules of filled rectangles (their index in `rules_`) with the
    // rectangle each came from, and the filled pieces too short to be rules.
    std::vector<std::pair<std::size_t, Box>> filled_;
    std::vector<Box> pieces_;
    std::vector<double> numbers_;
};

}  // namespace

std::vector<Rule> operation_rules(std::span<const Operation> operations) {
    Interpreter interpreter;
    for (const Operation& op : operations)
        if (!interpreter.step(op)) return {};
    return interpreter.take();
}

std::vector<Rule> content_rules(std::span<const std::uint8_t> content) {
    auto decoded = folivane_objkit::content::Content::decode(content);
    if (!decoded) return {};
    return operation_rules(decoded->operations);
}

std::vector<Rule> page_rules(const folivane_objkit::document::Document& document,
                             folivane_objkit::object::ObjectId page_id) {
    const auto content = document.get_page_content(page_id);
    auto decoded = folivane_objkit::content::Content::decode(std::span(content.data(), content.size()));
    if (!decoded) return {};
    const auto resources =
        folivane_extract::text::get_page_resources(document, page_id).value_or(folivane_objkit::object::Dictionary());
    const std::vector<bool> hidden =
        folivane_extract::visibility::hidden_operations(document, resources, decoded->operations);
    Interpreter interpreter;
    for (std::size_t i = 0; i < decoded->operations.size(); ++i)
        if (!interpreter.step(decoded->operations[i], hidden[i])) return {};
    return interpreter.take();
}

}  // namespace pdf_docx::rules
