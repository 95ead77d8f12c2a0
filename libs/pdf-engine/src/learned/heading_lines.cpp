/*
 * Lays out one fixed-width row per text line and turns each row's model margins into
 * probabilities. page_rows strings the lines of all blocks into one page-wide list, so that
 * neighbours are found across block borders, then files each row under its own block. The
 * probability functions keep that nesting and order, so a result belongs to the row at the same
 * position.
 */
#include "learned/heading_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf_engine/learned/models.hpp"

namespace pdf_engine::learned::heading_lines {

std::vector<std::vector<LineRow>> page_rows(std::span<const BlockVectors> vectors) {
    struct PageLine {
        std::size_t block;
        const lines::LineVector* vector;
    };
    // Holds pointers into `vectors`, which must stay unchanged while the rows are made. A block
    // without lines adds nothing here, so the lines around it become direct neighbours; it still
    // keeps an empty list in the result.
    std::vector<PageLine> flat;
    std::vector<std::vector<LineRow>> out(vectors.size());
    std::size_t line_count = 0;
    for (const auto& v : vectors) line_count += v.lines.size();
    flat.reserve(line_count);
    for (std::size_t b = 0; b < vectors.size(); ++b) {
        out[b].reserve(vectors[b].lines.size());
        for (const auto& v : vectors[b].lines) flat.push_back({b, &v});
    }
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const auto slice = [&](LineRow& row, std::size_t at, const PageLine& of, std::size_t block) {
        for (std::size_t j = 0; j < NEIGHBOUR_ELEMENTS.size(); ++j) row[at + j] = (*of.vector)[NEIGHBOUR_ELEMENTS[j]];
        // The flag closes the slice: one that starts at 53 fills 53 to 64 and puts its flag at 65,
        // right before the next slice at 66.
        row[at + 12] = of.block == block ? 1.0 : 0.0;
    };
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const auto& [b, v] = flat[i];
        // Made where it is kept, not copied there.
        LineRow& row = out[b].emplace_back();
        // Every element is written once: the line's and the block's vectors,
        // then each neighbour's slice, NaN where there is no such neighbour.
        static_assert(std::tuple_size_v<lines::LineVector> == 23 && std::tuple_size_v<features::BlockVector> == 30 &&
                      std::tuple_size_v<LineRow> == 53 + 4 * (NEIGHBOUR_ELEMENTS.size() + 1));
        std::copy(v->begin(), v->end(), row.begin());
        std::copy(vectors[b].block_vector.begin(), vectors[b].block_vector.end(), row.begin() + 23);
        const auto none = [&](std::size_t at) {
            for (std::size_t j = 0; j <= NEIGHBOUR_ELEMENTS.size(); ++j) row[at + j] = NaN;
        };
        // Test before subtracting: i − 2 wraps for i < 2.
        if (i >= 2)
            slice(row, 53, flat[i - 2], b);
        else
            none(53);
        if (i >= 1)
            slice(row, 66, flat[i - 1], b);
        else
            none(66);
        if (i + 1 < flat.size())
            slice(row, 79, flat[i + 1], b);
        else
            none(79);
        if (i + 2 < flat.size())
            slice(row, 92, flat[i + 2], b);
        else
            none(92);
    }
    return out;
}

ClassProbabilities softmax(const std::array<double, 4>& a) {
    double m = -std::numeric_limits<double>::infinity();
    // The comparison is false for NaN, so a NaN never becomes m, though it still reaches the sum
    // and makes all four results NaN.
    for (const double x : a)
        if (x > m) m = x;
    ClassProbabilities e{};
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        // With m taken off, the largest exponent is 0 and the sum is at least 1: margins 1000 and
        // 998 give exp(0) and exp(-2), not infinities.
        e[k] = std::exp(a[k] - m);
        sum += e[k];
    }
    for (auto& x : e) x /= sum;
    return e;
}

std::vector<ClassProbabilities> class_probabilities(std::span<const LineRow> rows) {
    std::vector<ClassProbabilities> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(softmax(models::line_classes::predict_margins(r)));
    return out;
}

std::vector<std::vector<ClassProbabilities>> class_probabilities_of_rows(std::span<const std::vector<LineRow>> rows) {
    std::vector<std::vector<ClassProbabilities>> out;
    out.reserve(rows.size());
    for (const auto& block : rows) out.push_back(class_probabilities(block));
    return out;
}

}  // namespace pdf_engine::learned::heading_lines
