#include "pdf_docx/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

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

struct Point {
    double x = 0, y = 0;
};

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

    std::vector<Rule> take() { return std::move(rules_); }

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

    // Thin filled rectangles; a path with any other segment is a shape.
    void fill() {
        if (!std::all_of(path_.begin(), path_.end(), [](const Seg& s) { return s.from_rect; })) return;
        for (std::size_t g = 0; g + 4 <= path_.size(); g += 4) {
            double lo_x = path_[g].x0, hi_x = lo_x, lo_y = path_[g].y0, hi_y = lo_y;
            for (std::size_t k = g + 1; k < g + 4; ++k) {
                lo_x = std::min(lo_x, path_[k].x0), hi_x = std::max(hi_x, path_[k].x0);
                lo_y = std::min(lo_y, path_[k].y0), hi_y = std::max(hi_y, path_[k].y0);
            }
            const double w = hi_x - lo_x, h = hi_y - lo_y;
            if (w >= MIN_LENGTH && h <= MAX_THICKNESS) {
                const double y = (lo_y + hi_y) / 2;
                rules_.push_back(Rule{lo_x, y, hi_x, y});
            } else if (w <= MAX_THICKNESS && h >= MIN_LENGTH) {
                const double x = (lo_x + hi_x) / 2;
                rules_.push_back(Rule{x, lo_y, x, hi_y});
            }
        }
    }

    Matrix ctm_{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> saved_;
    std::vector<Seg> path_;
    std::optional<Point> current_;
    std::optional<Point> start_;
    std::vector<Rule> rules_;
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
