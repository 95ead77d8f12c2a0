#include "learned/judge.hpp"

#include <cmath>
#include <limits>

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

std::vector<std::optional<std::uint32_t>> builder_tables(std::span<const blocks::Block* const> blocks) {
    std::vector<std::optional<std::uint32_t>> out(blocks.size());
    std::uint32_t counter = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> previous;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* cell = std::get_if<blocks::TableCell>(&blocks[i]->kind);
        if (!cell) {
            previous.reset();
            continue;
        }
        const std::pair at{cell->row, cell->col};
        if (!previous || !(*previous < at)) ++counter;
        out[i] = counter - 1;
        previous = at;
    }
    return out;
}

std::vector<Line> lines_of_grouped(std::span<const blocks::Block* const> blocks,
                                   std::span<const lines::BlockLines> grouped, std::span<const float> signals) {
    const auto tables = builder_tables(blocks);
    std::vector<Line> out;
    const std::size_t n = std::min(blocks.size(), grouped.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& b = *blocks[i];
        const bool cell = std::holds_alternative<blocks::TableCell>(b.kind);
        for (const auto& line : grouped[i]) {
            if (line.empty()) continue;
            Line j;
            j.bbox = {INF, INF, -INF, -INF};
            for (const auto* w : line) {
                if (!j.text.empty()) j.text += ' ';
                j.text += w->text;
                j.bbox[0] = nan_min(j.bbox[0], w->bbox[0]);
                j.bbox[1] = nan_min(j.bbox[1], w->bbox[1]);
                j.bbox[2] = nan_max(j.bbox[2], w->bbox[2]);
                j.bbox[3] = nan_max(j.bbox[3], w->bbox[3]);
                if (has_ascii_digit(w->text)) ++j.digit_words;
            }
            j.words = line.size();
            j.table = tables[i];
            j.kind = blocks::kind_label(b.kind);
            j.weakness_measure = cell && b.table_measures ? (*b.table_measures)[1] : NaN;
            j.weakness_count = cell && b.table_measures ? (*b.table_measures)[3] : NaN;
            j.block = i;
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

}  // namespace pdf_engine::learned::judge
