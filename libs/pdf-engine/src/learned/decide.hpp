// The per-page decision step of learned refinement: the page's vectors and
// rows, the models' scores through one seam, and a Decision per block. It
// changes no block; the page pipeline applies the decisions.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "learned/captions.hpp"
#include "learned/heading_lines.hpp"
#include "learned/line_gnn.hpp"
#include "learned/vectors.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "pdf_engine/learned/tables.hpp"

namespace pdf_engine::learned {

using ListItemRow = std::array<double, 50>;

// Which line (or, with `line` absent, which whole block) a row belongs to:
// the block's position on its page and the line's within the block.
struct RowPlace {
    std::size_t page = 0;
    std::size_t block = 0;
    std::optional<std::size_t> line;
};

enum class DecisionModel { list_item, list_opens, line_classes, heading_lines, caption_lines };

// The models the decision step scores with. Each answers the raw margin (or
// the four class margins) of its vector; the step takes the sigmoid or the
// softmax. A model that is not available switches its stage off. The rows
// come with their place so that a test double can answer from labels.
class DecisionModels {
public:
    virtual ~DecisionModels() = default;
    [[nodiscard]] virtual bool available(DecisionModel model) const = 0;
    [[nodiscard]] virtual double list_item(const ListItemRow& row, const RowPlace& at) const = 0;
    [[nodiscard]] virtual double list_opens(const lines::LineVector& row, const RowPlace& at) const = 0;
    [[nodiscard]] virtual std::array<double, 4> line_classes(const heading_lines::LineRow& row,
                                                             const RowPlace& at) const = 0;
    [[nodiscard]] virtual double heading_lines(const heading_lines::LineRow& row, const RowPlace& at) const = 0;
    [[nodiscard]] virtual double caption_lines(const captions::CaptionRow& row, const RowPlace& at) const = 0;
    // The line network of that version; null when it does not ship, which
    // switches the network off.
    [[nodiscard]] virtual const line_gnn::LineNetwork* line_network(line_gnn::Version version) const {
        (void)version;
        return nullptr;
    }
    // The network's verdicts on a page's lines (it reads the whole page at
    // once), none without a network; a double may answer them itself, with
    // the class names of the version's network.
    [[nodiscard]] virtual std::optional<line_gnn::LineVerdicts> line_verdicts(std::span<const BlockVectors> vectors,
                                                                              std::span<const text::Box> figures,
                                                                              line_gnn::Version version,
                                                                              double page_width,
                                                                              double page_height) const {
        const auto* network = line_network(version);
        if (!network) return std::nullopt;
        return line_gnn::verdicts(vectors, figures, *network, page_width, page_height);
    }
};

// The compiled models of this build; a model without its file is not
// available.
[[nodiscard]] const DecisionModels& built_in_models();

[[nodiscard]] double sigmoid(double s);

// The 50 values the list-item model reads for one block: 24 block values,
// the first line's vector and three line-class summaries (NaN where there is
// nothing to read).
[[nodiscard]] ListItemRow list_item_vector(const BlockVectors& block,
                                           std::span<const heading_lines::ClassProbabilities> classes);
[[nodiscard]] double list_item_probability(const BlockVectors& block,
                                           std::span<const heading_lines::ClassProbabilities> classes,
                                           const DecisionModels& models, const RowPlace& at);

// The thresholds, one place each.
[[nodiscard]] inline bool is_item(double p) { return p >= 0.4; }
[[nodiscard]] inline bool is_caption_line(double p) { return p >= 0.4; }
[[nodiscard]] inline bool opens_an_item(double p) { return p >= 0.3; }
[[nodiscard]] inline bool is_heading_line(double p) { return p >= 0.45; }

// Per line of blocks 0 .. min(n, class lists) − 1: for paragraph and list
// item blocks the larger of the block's list-item probability and the
// running largest list-opening probability; NaN for other blocks. The
// table judge's lines carry it.
[[nodiscard]] std::vector<float> list_signal(std::span<const BlockVectors> vectors,
                                             std::span<const std::vector<heading_lines::ClassProbabilities>> classes,
                                             const DecisionModels& models);

// What decide_from_parts reads beyond the block vectors.
struct PageRowsOf {
    std::span<const std::vector<heading_lines::LineRow>> rows{};
    // Empty when the line classes were not computed.
    std::span<const std::vector<heading_lines::ClassProbabilities>> classes{};
    // When set, the lists `classes` views, which the caller reads no more:
    // a decision then takes its block's list instead of a copy.
    std::vector<std::vector<heading_lines::ClassProbabilities>>* spent_classes = nullptr;
    // Empty without the caption stage.
    std::span<const std::vector<captions::CaptionRow>> caption_rows{};
    // The line network's verdicts on the page's lines; null when it did not
    // run. `network_classes` names its classes.
    const line_gnn::LineVerdicts* network = nullptr;
    line_gnn::Version version = line_gnn::Version::v1;
    std::span<const std::string_view> network_classes{};
};

// The heading thresholds with the network: 0.5 for a heading, for other
// blocks 0.5 under the second network and 0.6 under the first.
[[nodiscard]] inline double network_heading_threshold(std::string_view kind, line_gnn::Version version) {
    return kind == "heading" || version == line_gnn::Version::v2 ? 0.5 : 0.6;
}

// One Decision per block from the models' scores and the line network's
// verdicts.
[[nodiscard]] std::vector<Decision> decide_from_parts(std::span<const BlockVectors> vectors, const PageRowsOf& rows,
                                                      const StageSwitches& switches, const DecisionModels& models);

// Runs of list-item blocks that neither their scores nor their numbering
// confirm lose their yes.
void demote_confirmed_runs(std::span<const blocks::Block* const> blocks, std::span<const BlockVectors> vectors,
                           std::span<Decision> decisions);

struct SharedDecisions {
    // Present when the table path (flag 3) is on.
    std::optional<tables::JudgedRegions> judged;
    std::vector<Decision> decisions;
    // The page's records the decisions were made from; absent when no stage
    // decides. Applying the decisions reads its text lines.
    std::optional<PreparedPage> page;
};

// Whether any of the stages that make per-block decisions is on (flags 0,
// 5, 6, 7 and 8).
[[nodiscard]] bool decides(const StageSwitches& switches);

[[nodiscard]] SharedDecisions judge_and_decide_shared(std::span<const blocks::Block* const> blocks,
                                                      const features::DocumentFacts& facts,
                                                      const StageSwitches& switches,
                                                      std::span<const text::HorizontalRule> rules, double page_width,
                                                      double page_height, std::span<const text::Box> figure_regions,
                                                      const DecisionModels& models);

}  // namespace pdf_engine::learned
