// Small groups of text lines for the table finder tests: one line per row,
// spans placed by hand, type size 10 and 5 units per character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/text/span.hpp"

namespace folivane_test::tables {

using pdf_engine::tables::Row;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

inline TextSpan span_at(double x, double y, std::string text, double size = 10.0) {
    TextSpan s;
    s.x = x;
    s.y = y;
    s.width = 0.5 * size * static_cast<double>(text.size());
    s.height = size;
    s.font_size = size;
    s.text = std::move(text);
    return s;
}

// Rows go downward from y = 700; each call adds one line and one row.
class Group {
public:
    Group() = default;
    // The lines are addressed by pointer: moving keeps them in place,
    // copying would not.
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    Group(Group&&) = default;
    Group& operator=(Group&&) = default;

    // `gap_above`: white space between the previous row's bottom and this
    // row's top (rows are 10 high).
    Group& row(std::vector<std::pair<double, std::string>> cells, double gap_above = 10.0, bool bold = false) {
        double y = next_y_;
        if (!lines_.empty()) y -= gap_above;
        TextBlock line;
        for (auto& [x, text] : cells) line.spans.push_back(span_at(x, y, std::move(text)));
        Row r;
        r.start = lines_.size();
        r.end = lines_.size() + 1;
        r.x0 = std::numeric_limits<double>::infinity();
        r.x1 = -std::numeric_limits<double>::infinity();
        for (const auto& s : line.spans) {
            r.x0 = std::min(r.x0, s.x);
            r.x1 = std::max(r.x1, s.x + s.width);
        }
        r.top = y + 8.0;
        r.bottom = y - 2.0;
        r.size = 10.0;
        r.bold = bold;
        rows_.push_back(r);
        lines_.push_back(std::move(line));
        ptrs_.push_back(&lines_.back());
        next_y_ = y - 10.0;
        return *this;
    }

    // A three-column body row.
    Group& body(double gap_above = 10.0) { return row({{100, "Alpha"}, {200, "Beta"}, {300, "Gamma"}}, gap_above); }

    [[nodiscard]] pdf_engine::tables::Lines lines() const { return ptrs_; }
    [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
    // The y of the middle of the white space above row i.
    [[nodiscard]] double gap_y(std::size_t i) const { return (rows_[i - 1].bottom + rows_[i].top) / 2.0; }

    [[nodiscard]] std::vector<std::vector<pdf_engine::tables::Segment>> segments() const {
        std::vector<std::vector<pdf_engine::tables::Segment>> out;
        for (const Row& r : rows_) out.push_back(pdf_engine::tables::segments(ptrs_, r));
        return out;
    }

private:
    std::deque<TextBlock> lines_;
    std::vector<const TextBlock*> ptrs_;
    std::vector<Row> rows_;
    double next_y_ = 700.0;
};

}  // namespace folivane_test::tables
