/*
 * Turns a page's blocks into text lines and gathers the sets of lines that may form a table. The
 * sets come from the numbered cell tables, from region boxes matched against the lines, and from
 * unions of overlapping sets. They are lists of indices into one line list, so region_entries and
 * proposals must be given the same lines in the same order. The lists are kept ascending, which
 * the overlap test and the union rely on.
 */
#include "learned/judge.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "learned/support.hpp"

namespace pdf_engine::learned::judge {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

bool has_ascii_digit(std::string_view text) {
    for (const char c : text)
        if (c >= '0' && c <= '9') return true;
    return false;
}

}  // namespace

// Numbers the tables from 0 by watching cell positions, and leaves other blocks without a number.
// A new table starts after a block that is no cell, or when the position does not advance in
// row-then-column order: cells (0,0), (0,1), (1,0), (0,0) give 0, 0, 0, 1. A repeated position
// therefore starts a new table as well.
std::vector<std::optional<std::uint32_t>> builder_tables(std::span<const blocks::Block* const> blocks) {
    std::vector<std::optional<std::uint32_t>> out(blocks.size());
    std::uint32_t counter = 0;
    // The row and column of the block before, when it is a cell.
    bool after_cell = false;
    std::pair<std::uint16_t, std::uint16_t> previous{};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* cell = std::get_if<blocks::TableCell>(&blocks[i]->kind);
        if (!cell) {
            after_cell = false;
            continue;
        }
        const std::pair at{cell->row, cell->col};
        if (!after_cell || !(previous < at)) ++counter;
        out[i] = counter - 1;
        previous = at;
        after_cell = true;
    }
    return out;
}

std::vector<Line> lines_of_grouped(std::span<const blocks::Block* const> blocks,
                                   std::span<const lines::BlockLines> grouped, std::span<const float> signals) {
    const auto tables = builder_tables(blocks);
    std::vector<Line> out;
    // Blocks and groups are paired by index; a surplus in either list is ignored.
    const std::size_t n = std::min(blocks.size(), grouped.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& b = *blocks[i];
        const bool cell = std::holds_alternative<blocks::TableCell>(b.kind);
        for (const auto& line : grouped[i]) {
            if (line.empty()) continue;
            Line j;
            // The box starts inside out, so that the first word's edges replace the infinities.
            j.bbox = {INF, INF, -INF, -INF};
            for (const auto* w : line) {
                if (!j.text.empty()) j.text += ' ';
                j.text += w->text;
                j.bbox[0] = nan_min(j.bbox[0], w->bbox[0]);
                j.bbox[1] = nan_min(j.bbox[1], w->bbox[1]);
                j.bbox[2] = nan_max(j.bbox[2], w->bbox[2]);
                j.bbox[3] = nan_max(j.bbox[3], w->bbox[3]);
                // Counts words holding a digit, not digits: "12 3a x" adds 2.
                if (has_ascii_digit(w->text)) ++j.digit_words;
            }
            j.words = line.size();
            j.table = tables[i];
            j.kind = blocks::kind_label(b.kind);
            j.weakness_measure = cell && b.table_measures ? (*b.table_measures)[1] : NaN;
            j.weakness_count = cell && b.table_measures ? (*b.table_measures)[3] : NaN;
            j.block = i;
            // The number of lines made so far is the index into `signals`, so it needs one value
            // per non-empty line, in this same order. Counting empty lines too would shift all
            // later values. Lines past its end get NaN.
            j.list_signal = out.size() < signals.size() ? static_cast<double>(signals[out.size()]) : NaN;
            out.push_back(std::move(j));
        }
    }
    return out;
}

std::vector<Line> lines_of_page(std::span<const blocks::Block* const> blocks,
                                std::span<const features::PageWord> words) {
    const auto grouped = lines::grouped_lines(words, blocks.size());
    return lines_of_grouped(blocks, grouped, {});
}

// Takes a line whose centre lies in the box, with half the line's height allowed above and below.
// A line from y 90 to 100 has its centre at 95 and is still held by a box that starts at 100.
// Sideways there is no such allowance. The indices come out ascending.
std::vector<std::size_t> held_by(std::span<const Line> lines, const blocks::Box& box) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto& b = lines[k].bbox;
        const double cx = (b[0] + b[2]) / 2.0;
        const double cy = (b[1] + b[3]) / 2.0;
        const double h = (b[3] - b[1]) / 2.0;
        if (cx >= box[0] && cx <= box[2] && cy >= box[1] - h && cy <= box[3] + h) out.push_back(k);
    }
    return out;
}

namespace {

constexpr std::array<std::string_view, 8> KINDS{"pair",    "split",   "union",    "leader",
                                                "builder", "aligned", "booktabs", "alignment_lines"};

// The kind's own name when it is one the judge knows, else "aligned".
std::string_view known_kind(std::string_view kind) {
    for (const auto k : KINDS)
        if (k == kind) return k;
    return "aligned";
}

// Walks both lists once, always advancing the smaller index; this finds a shared line only if both
// are ascending.
bool share_a_line(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) return true;
        if (a[i] < b[j])
            ++i;
        else
            ++j;
    }
    return false;
}

std::vector<std::size_t> union_of(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    std::vector<std::size_t> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

}  // namespace

std::vector<Entry> region_entries(std::span<const Line> lines, std::span<const text::TableProposal> regions) {
    std::vector<Entry> out;
    out.reserve(regions.size());
    for (const auto& r : regions)
        out.push_back(Entry{
            .kind = std::string(r.kind), .lines = held_by(lines, {r.x0, r.y0, r.x1, r.y1}), .flag = r.enough_rows});
    return out;
}

std::vector<Proposal> proposals(std::span<const Line> lines, std::span<const Entry> entries) {
    // Builder tables, ordered by the decimal text of their numbers.
    std::vector<std::uint32_t> numbers;
    for (const auto& l : lines)
        if (l.kind == "table_cell" && l.table) numbers.push_back(*l.table);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Text order puts table 10 before table 2. It settles the order of the builder proposals, and
    // so of the unions made from them.
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](std::uint32_t a, std::uint32_t b) { return std::to_string(a) < std::to_string(b); });
    std::vector<std::vector<std::size_t>> builders;
    builders.reserve(numbers.size());
    for (const auto n : numbers) {
        std::vector<std::size_t> held;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k].kind == "table_cell" && lines[k].table == n) held.push_back(k);
        builders.push_back(std::move(held));
    }

    // The entries with their lines in range, sorted and distinct; empty ones
    // go.
    struct Clean {
        std::string_view kind;
        std::vector<std::size_t> lines;
        bool flag;
    };
    std::vector<Clean> cleaned;
    for (const auto& e : entries) {
        std::vector<std::size_t> held;
        for (const auto k : e.lines)
            if (k < lines.size()) held.push_back(k);
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        if (!held.empty()) cleaned.push_back(Clean{known_kind(e.kind), std::move(held), e.flag});
    }

    // These are pointers into `builders` and `cleaned`, so neither may grow or give up its lists
    // until the unions are made. A "split" entry joins no union but is still proposed on its own
    // below.
    std::vector<const std::vector<std::size_t>*> a, b;
    for (const auto& l : builders) a.push_back(&l);
    for (const auto& c : cleaned) {
        if (c.kind == "alignment_lines")
            b.push_back(&c.lines);
        else if (c.kind != "split")
            a.push_back(&c.lines);
    }
    std::vector<std::vector<std::size_t>> unions;
    for (const auto* x : a)
        for (const auto* y : b)
            if (share_a_line(*x, *y)) unions.push_back(union_of(*x, *y));
    // An alignment entry may bridge several builder tables. With tables {0,1} and {4,5} and the
    // entry {1,2,4}, the pairs above give {0,1,2,4} and {1,2,4,5}, and this adds {0,1,2,4,5}. With
    // a single table the result would only repeat the pair's union.
    for (const auto* y : b) {
        std::vector<std::size_t> joined;
        std::size_t count = 0;
        for (const auto& l : builders)
            if (share_a_line(l, *y)) {
                joined = union_of(joined, l);
                ++count;
            }
        if (count >= 2) unions.push_back(union_of(joined, *y));
    }

    std::vector<Proposal> out;
    std::set<std::vector<std::size_t>> seen;
    // The first proposal with a given set of lines wins, so the order of the loops below is a
    // ranking: an entry equal to a builder table is dropped, and the set stays "builder" with its
    // flag true. `held` is copied into `seen` before it is moved into the result.
    const auto add = [&](std::vector<std::size_t> held, std::string_view kind, bool flag) {
        if (!seen.insert(held).second) return;
        out.push_back(Proposal{.lines = std::move(held), .kind = kind, .flag = flag});
    };
    for (auto& l : builders) add(l, "builder", true);
    for (auto& c : cleaned) add(c.lines, c.kind, c.flag);
    for (auto& u : unions) add(std::move(u), "union", true);
    return out;
}

}  // namespace pdf_engine::learned::judge
