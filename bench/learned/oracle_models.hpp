// Models that answer from the labels of a document's tagged twin: margin +20
// where the label says yes, −20 where it says no. What the decision rules
// make of them is the most the trained models can add through those rules.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "learned/decide.hpp"

namespace learned_bench {

// One page word's label, as learned-labels writes it.
struct WordLabel {
    std::string text;
    // Empty when the word has none.
    std::string label;
    std::size_t glyphs = 1;
    std::optional<std::size_t> level;
    std::optional<std::size_t> item;
    // The element of the tagged twin the word stands in.
    std::optional<std::size_t> element;
    bool marker = false;
};

// By page from 0, in the page's word order.
using DocumentLabels = std::map<std::size_t, std::vector<WordLabel>>;

// None when the file cannot be read or a line is not a word label.
[[nodiscard]] std::optional<DocumentLabels> read_labels(const std::string& path);

// The extracting verbs of folivane-tool with --decision-labels: every page's
// line decisions answered by the oracle from these labels. False when the
// file cannot be read.
bool install_oracle(const std::string& labels_path);

class OracleModels final : public pdf_engine::learned::DecisionModels {
public:
    // The answers for one page prepared as the decision step prepares it;
    // false when the page's words are not the labels' (the page is then
    // left out).
    bool set_page(const pdf_engine::learned::PreparedPage& page, const std::vector<WordLabel>* labels) {
        return set_page(page.features.words, page.grouped, labels);
    }
    // The same from the page's words and their lines.
    bool set_page(std::span<const pdf_engine::learned::features::PageWord> words,
                  std::span<const pdf_engine::learned::lines::BlockLines> grouped,
                  const std::vector<WordLabel>* labels);
    // Every answer no, until the next page is set.
    void clear() {
        blocks_.clear();
        matched_ = false;
    }

    // Only on a page whose words are the labels': elsewhere nothing is
    // decided.
    bool available(pdf_engine::learned::DecisionModel) const override { return matched_; }
    double list_item(const pdf_engine::learned::ListItemRow&, const pdf_engine::learned::RowPlace& at) const override;
    double list_opens(const pdf_engine::learned::lines::LineVector&,
                      const pdf_engine::learned::RowPlace& at) const override;
    std::array<double, 4> line_classes(const pdf_engine::learned::heading_lines::LineRow&,
                                       const pdf_engine::learned::RowPlace& at) const override;
    double heading_lines(const pdf_engine::learned::heading_lines::LineRow&,
                         const pdf_engine::learned::RowPlace& at) const override;
    double caption_lines(const pdf_engine::learned::captions::CaptionRow&,
                         const pdf_engine::learned::RowPlace& at) const override;

private:
    struct Line {
        // 0 other text, 1 heading, 2 list item, 3 table text; -1 unlabelled.
        int cls = -1;
        bool caption = false;
        bool opens = false;
    };
    struct Block {
        std::vector<Line> lines;
        bool item = false;
    };
    const Line* line_at(const pdf_engine::learned::RowPlace& at) const;
    std::vector<Block> blocks_;
    bool matched_ = false;
};

}  // namespace learned_bench
