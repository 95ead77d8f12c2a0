/*
 * Turns the text blocks of one page into one Decision each: models give raw margins, a sigmoid or
 * softmax makes them probabilities, and fixed thresholds make them flags. judge_and_decide_shared
 * runs the whole path: it prepares the page, builds the rows the switched-on stages need, has
 * decide_from_parts score block by block, and lets demote_confirmed_runs overrule whole runs of
 * list items. The parts are tied together by position alone, so vectors, rows, classes and
 * decisions must keep the same block order, and the network's verdicts are indexed by line across
 * the page. A missing input becomes NaN, which fails the threshold tests instead of stopping the
 * page.
 */
#include "learned/decide.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "learned/support.hpp"
#include "pdf_engine/learned/models.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Holds no state, so one shared instance serves all callers. It leaves line_network and
// line_verdicts at their base versions, so with these models the line network gives no verdicts.
class BuiltInModels final : public DecisionModels {
public:
    bool available(DecisionModel model) const override {
        switch (model) {
            case DecisionModel::list_item:
                return models::list_item::available();
            case DecisionModel::list_opens:
                return models::list_opens::available();
            case DecisionModel::line_classes:
                return models::line_classes::available();
            case DecisionModel::heading_lines:
                return models::heading_lines::available();
            case DecisionModel::caption_lines:
                return models::caption_lines::available();
        }
        return false;
    }
    double list_item(const ListItemRow& row, const RowPlace&) const override {
        namespace m = models::list_item;
        // Runs from the inside out: part_00 starts at 0.0 and each later part receives the result
        // so far, so every part must appear exactly once.
        return m::part_03::add(row, m::part_02::add(row, m::part_01::add(row, m::part_00::add(row, 0.0))));
    }
    double list_opens(const lines::LineVector& row, const RowPlace&) const override {
        namespace m = models::list_opens;
        return m::part_02::add(row, m::part_01::add(row, m::part_00::add(row, 0.0)));
    }
    std::array<double, 4> line_classes(const heading_lines::LineRow& row, const RowPlace&) const override {
        return models::line_classes::predict_margins(row);
    }
    double heading_lines(const heading_lines::LineRow& row, const RowPlace&) const override {
        namespace m = models::heading_lines;
        return m::part_01::add(row, m::part_00::add(row));
    }
    double caption_lines(const captions::CaptionRow& row, const RowPlace&) const override {
        namespace m = models::caption_lines;
        return m::part_01::add(row, m::part_00::add(row, 0.0));
    }
};

// Paragraphs count too, so that the list stages can find items among blocks not yet marked as
// such.
bool item_kind(std::string_view kind) { return kind == "paragraph" || kind == "list_item"; }

// Some word has more than two alphabetic characters (ASCII letters, and from
// U+00AA on whatever Unicode calls alphabetic).
bool wordy(std::string_view text) {
    for (const auto word : text::chars::words(text)) {
        // The count restarts with each word: "12) to" has words of 0 and 2 letters and fails,
        // while "the" has 3 and passes.
        std::size_t letters = 0;
        for (const char32_t c : text::chars::decode(word)) {
            const bool ascii = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
            if (ascii || (c >= 0xAA && text::chars::is_alphabetic(c))) ++letters;
        }
        if (letters > 2) return true;
    }
    return false;
}

// Empty both for a block that is no list item and for an item without a number; either one ends
// the counting check in demote_confirmed_runs.
std::optional<std::uint32_t> ordinal(const blocks::Block& b) {
    const auto* item = std::get_if<blocks::ListItem>(&b.kind);
    return item ? item->number : std::nullopt;
}

}  // namespace

const DecisionModels& built_in_models() {
    static const BuiltInModels models;
    return models;
}

// A margin of 0 gives 0.5, and the 0.4 threshold corresponds to a margin of about -0.405. A very
// negative margin makes the exponential infinite and the result 0; NaN stays NaN.
double sigmoid(double s) { return 1.0 / (1.0 + std::exp(-s)); }

// The slots are fixed by position: block values from 0, the first line from 24, class summaries at
// 47 to 49. Moving one changes what the model reads without any compile error.
ListItemRow list_item_vector(const BlockVectors& block, std::span<const heading_lines::ClassProbabilities> classes) {
    ListItemRow row;
    // Filled first, so that a block without lines or classes leaves NaN in those slots rather than
    // a zero that would pass for a measured value.
    row.fill(NaN);
    std::copy(block.block_vector.begin(), block.block_vector.begin() + 24, row.begin());
    if (!block.lines.empty()) std::copy(block.lines.front().begin(), block.lines.front().end(), row.begin() + 24);
    // The guard also prevents a division by zero and a front() on an empty list, and keeps the
    // starting minus infinity out of the row.
    if (!classes.empty()) {
        double sum = 0.0;
        double top = -std::numeric_limits<double>::infinity();
        for (const auto& c : classes) {
            sum += c[2];
            top = nan_max(top, c[2]);
        }
        // Mean, largest and first value of class 2 over the lines: 0.2 and 0.7 give 0.45, 0.7 and
        // 0.2.
        row[47] = sum / static_cast<double>(classes.size());
        row[48] = top;
        row[49] = classes.front()[2];
    }
    return row;
}

double list_item_probability(const BlockVectors& block, std::span<const heading_lines::ClassProbabilities> classes,
                             const DecisionModels& models, const RowPlace& at) {
    return sigmoid(models.list_item(list_item_vector(block, classes), at));
}

std::vector<float> list_signal(std::span<const BlockVectors> vectors,
                               std::span<const std::vector<heading_lines::ClassProbabilities>> classes,
                               const DecisionModels& models) {
    std::vector<float> out;
    // Both models are needed, since each value combines the two; with either missing, every line
    // gets NaN.
    const bool scored = models.available(DecisionModel::list_item) && models.available(DecisionModel::list_opens);
    // Taken from the first block for all rows, so the vectors must belong to a single page.
    const std::size_t page = vectors.empty() ? 0 : vectors.front().page;
    const std::size_t n = std::min(vectors.size(), classes.size());
    for (std::size_t b = 0; b < n; ++b) {
        const auto& v = vectors[b];
        if (!item_kind(v.kind) || !scored) {
            // One NaN per line rather than none, so that the output stays in step with the lines
            // of the blocks laid end to end.
            out.insert(out.end(), v.lines.size(), std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        const double item = list_item_probability(v, classes[b], models, {page, b, std::nullopt});
        double running = 0.0;
        for (std::size_t k = 0; k < v.lines.size(); ++k) {
            // An opening carries on to the lines after it: with an item probability of 0.3 and
            // openings 0.1, 0.6 and 0.2, the lines get 0.3, 0.6 and 0.6.
            running = nan_max(running, sigmoid(models.list_opens(v.lines[k], {page, b, k})));
            out.push_back(static_cast<float>(nan_max(item, running)));
        }
    }
    return out;
}

// Each stage fills its own fields of the block's Decision and leaves the defaults when it is off.
// Only the list-item stage depends on an earlier one, through the line classes.
std::vector<Decision> decide_from_parts(std::span<const BlockVectors> vectors, const PageRowsOf& rows,
                                        const StageSwitches& switches, const DecisionModels& models) {
    const std::size_t n = vectors.size();
    std::vector<Decision> out(n);
    const std::size_t page = vectors.empty() ? 0 : vectors.front().page;
    const bool captions_on = switches[7] != 0 && models.available(DecisionModel::caption_lines);
    // Flag 8 takes precedence over flag 6 even when no verdicts came back; in that case neither
    // heading branch runs.
    const bool headings_alone = switches[6] != 0 && switches[8] == 0;
    const bool network_on = switches[8] != 0 && rows.network != nullptr;
    const bool heading_model = models.available(DecisionModel::heading_lines);
    const bool openings_on = switches[5] != 0 && models.available(DecisionModel::list_opens);
    const bool items_on = switches[0] != 0 && models.available(DecisionModel::list_item);
    // The network's heading class; the second when the names lack it.
    std::size_t heading_class = 1;
    if (const auto it = std::find(rows.network_classes.begin(), rows.network_classes.end(), "heading");
        it != rows.network_classes.end())
        heading_class = static_cast<std::size_t>(it - rows.network_classes.begin());
    std::size_t first = 0;
    // `first` is the page-wide index of the block's first line. It advances by the current block's
    // lines before b moves on, so the order in the loop header matters: blocks of 3 and 2 lines
    // start at 0 and 3.
    for (std::size_t b = 0; b < n; first += vectors[b].lines.size(), ++b) {
        const auto& v = vectors[b];
        auto& d = out[b];
        const std::string_view kind = v.kind;
        // Whether the block's line classes moved into the decision.
        bool classes_taken = false;
        if (captions_on && b < rows.caption_rows.size() && kind == "paragraph") {
            d.caption_probabilities.reserve(rows.caption_rows[b].size());
            d.caption_flags.reserve(rows.caption_rows[b].size());
            for (std::size_t k = 0; k < rows.caption_rows[b].size(); ++k) {
                const double p = sigmoid(models.caption_lines(rows.caption_rows[b][k], {page, b, k}));
                d.caption_probabilities.push_back(p);
                d.caption_flags.push_back(is_caption_line(p));
            }
        }
        // Without lines, the index of the last line would fall on the block before, or wrap below
        // zero on the first block.
        if (network_on && !v.lines.empty()) {
            const auto& net = *rows.network;
            const std::size_t last = first + v.lines.size() - 1;
            // The verdict on the block's last line tells whether the text runs on past the block.
            if (last < net.next.size()) d.continues = static_cast<double>(net.next[last]);
            if (kind == "heading" || kind == "paragraph" || kind == "table_cell") {
                if (heading_model && b < rows.rows.size()) {
                    const double threshold = network_heading_threshold(kind, rows.version);
                    // The shorter count keeps k inside this block; beyond it, first + k would read
                    // the network's verdict for a line of the next block.
                    const std::size_t lines = std::min(rows.rows[b].size(), v.lines.size());
                    for (std::size_t k = 0; k < lines; ++k) {
                        const std::size_t at = first + k;
                        const double q = at < net.classes.size() && heading_class < net.classes[at].size()
                                             ? static_cast<double>(net.classes[at][heading_class])
                                             : NaN;
                        // Equal weight for both: 0.7 from the model and 0.4 from the network give
                        // 0.55, enough for a heading (0.5) but not for a paragraph under the first
                        // network (0.6). A missing network value makes p NaN, which is recorded
                        // but not flagged.
                        const double p = (sigmoid(models.heading_lines(rows.rows[b][k], {page, b, k})) + q) * 0.5;
                        d.heading_probabilities.push_back(p);
                        d.heading_flags.push_back(p >= threshold);
                    }
                }
                // A break before line k: the network does not run line k − 1
                // on, and line k lies wholly below it.
                if (kind != "table_cell")
                    for (std::size_t k = 1; k < v.lines.size() && k < v.boxes.size(); ++k) {
                        const std::size_t before = first + k - 1;
                        // Needs both signs. With the upper line's bottom at 700, a lower line
                        // topping out at 695 can break, while one reaching 703 overlaps and
                        // cannot.
                        if (before < net.next.size() && net.next[before] < 0.5f &&
                            v.boxes[k - 1].first[1] >= v.boxes[k].first[3])
                            d.break_lines.push_back(k);
                    }
            }
        }
        if (headings_alone && b < rows.rows.size()) {
            if (b < rows.classes.size()) {
                if (rows.spent_classes && b < rows.spent_classes->size()) {
                    // Empties the list that rows.classes[b] still views, so from here on the
                    // classes must be read from the decision; classes_taken records that for the
                    // list-item stage.
                    d.line_classes = std::move((*rows.spent_classes)[b]);
                    classes_taken = true;
                } else {
                    d.line_classes = rows.classes[b];
                }
            }
            if (heading_model && (kind == "heading" || kind == "paragraph" || kind == "table_cell")) {
                d.heading_probabilities.reserve(rows.rows[b].size());
                d.heading_flags.reserve(rows.rows[b].size());
                for (std::size_t k = 0; k < rows.rows[b].size(); ++k) {
                    const double p = sigmoid(models.heading_lines(rows.rows[b][k], {page, b, k}));
                    d.heading_probabilities.push_back(p);
                    d.heading_flags.push_back(is_heading_line(p));
                }
            }
        }
        // The check for lines also protects the size() - 1 below, which would wrap to a huge
        // reservation for an empty block.
        if (openings_on && item_kind(kind) && !v.lines.empty()) {
            // Sized once: one probability for each line after the first, and
            // room for the openings from the first one found.
            d.later_opening_probabilities.reserve(v.lines.size() - 1);
            for (std::size_t k = 0; k < v.lines.size(); ++k) {
                const double o = sigmoid(models.list_opens(v.lines[k], {page, b, k}));
                if (k == 0) {
                    d.opening_probability = o;
                    d.opens_list = opens_an_item(o);
                } else {
                    d.later_opening_probabilities.push_back(o);
                    if (opens_an_item(o)) {
                        if (d.opening_lines.empty()) d.opening_lines.reserve(v.lines.size() - k);
                        d.opening_lines.push_back(k);
                    }
                }
            }
        }
        if (items_on && item_kind(kind)) {
            // Reads the classes from wherever they now live, or an empty span when none were
            // computed, which leaves the three summaries NaN.
            const std::span<const heading_lines::ClassProbabilities> classes =
                classes_taken             ? std::span<const heading_lines::ClassProbabilities>(d.line_classes)
                : b < rows.classes.size() ? std::span<const heading_lines::ClassProbabilities>(rows.classes[b])
                                          : std::span<const heading_lines::ClassProbabilities>();
            const double p = list_item_probability(v, classes, models, {page, b, std::nullopt});
            d.item_probability = p;
            // A low probability leaves the verdict at its default; an explicit no comes only from
            // demote_confirmed_runs.
            if (is_item(p)) d.item_verdict = ItemVerdict::yes;
        }
    }
    return out;
}

// Judges neighbouring list-item blocks together, so that one odd score does not decide alone. The
// three spans must describe the same blocks in the same order.
void demote_confirmed_runs(std::span<const blocks::Block* const> blocks, std::span<const BlockVectors> vectors,
                           std::span<Decision> decisions) {
    const std::size_t n = std::min({blocks.size(), vectors.size(), decisions.size()});
    std::size_t i = 0;
    while (i < n) {
        if (vectors[i].kind != "list_item") {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && vectors[j].kind == "list_item") ++j;
        // Blocks without a score are left out of the mean, and a run with no scores at all is
        // kept.
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = i; k < j; ++k)
            if (decisions[k].item_probability) {
                sum += *decisions[k].item_probability;
                ++count;
            }
        // A NaN mean keeps the run.
        const bool keep = count == 0 || !(sum / static_cast<double>(count) < 0.15);
        bool confirmed = keep;
        // A single block has no pair to compare and would pass as counting up, hence the minimum
        // of two. Numbers 4, 5, 6 confirm the run; 4, 6 or a missing number do not.
        if (j - i >= 2) {
            bool counts_up = true;
            for (std::size_t k = i; k + 1 < j && counts_up; ++k) {
                const auto a = ordinal(*blocks[k]);
                const auto c = ordinal(*blocks[k + 1]);
                counts_up = a && c && *c == *a + 1;
            }
            if (counts_up) confirmed = true;
        }
        bool demote = !confirmed;
        for (std::size_t k = i; k < j; ++k)
            if (!wordy(blocks[k]->text)) {
                // One block without a real word takes away the rescue by numbering, so the scores
                // alone decide: a column of bare figures 1, 2, 3 with a mean of 0.1 is demoted
                // although it counts up.
                demote = !keep;
                break;
            }
        // This can overturn a yes: scores of 0.42, 0 and 0 average 0.14, so all three become no.
        // Unscored blocks keep their verdict.
        if (demote)
            for (std::size_t k = i; k < j; ++k)
                if (decisions[k].item_probability) decisions[k].item_verdict = ItemVerdict::no;
        i = j;
    }
}

// Flags 3 and 10 are left out: with only those set, no page is prepared and the decisions stay at
// their defaults.
bool decides(const StageSwitches& switches) {
    return switches[0] != 0 || switches[5] != 0 || switches[6] != 0 || switches[7] != 0 || switches[8] != 0;
}

SharedDecisions judge_and_decide_shared(std::span<const blocks::Block* const> blocks,
                                        const features::DocumentFacts& facts, const StageSwitches& switches,
                                        std::span<const text::HorizontalRule> rules, double page_width,
                                        double page_height, std::span<const text::Box> figure_regions,
                                        const DecisionModels& models) {
    // The rules feed the table proposals, which come with the table path.
    (void)rules;
    const std::size_t n = blocks.size();
    SharedDecisions out;
    if (switches[3] != 0) {
        out.judged.emplace();
        out.judged->judged.resize(n);
    }
    // The table path makes its judge lines (judge::lines_of_grouped, with
    // list_signal) only for the proposals, the judge and the stitching that
    // the table stages bring; until then it judges nothing, and its record
    // is the one of a page without judge lines.
    if (!decides(switches)) {
        // Still one default decision per block, so a caller can index the list by block whether or
        // not a stage ran.
        out.decisions.resize(n);
        return out;
    }
    auto page = prepare_page(blocks, facts, page_width, page_height);
    const auto rows = heading_lines::page_rows(page.vectors);
    // The line network, when its stage is on and the network ships.
    const auto version = switches[10] != 0 ? line_gnn::Version::v2 : line_gnn::Version::v1;
    std::optional<line_gnn::LineVerdicts> verdicts;
    if (switches[8] != 0)
        verdicts = models.line_verdicts(page.vectors, figure_regions, version, page_width, page_height);
    // The class names of the network that answered, else its version's.
    const line_gnn::LineNetwork* network = verdicts ? models.line_network(version) : nullptr;
    const auto class_names =
        network ? std::span<const std::string_view>(network->class_names) : line_gnn::class_names(version);
    std::vector<std::vector<heading_lines::ClassProbabilities>> classes;
    // Scoring the classes costs a model call per line, so it is done only when a flag asks for
    // them. Otherwise the lists stay empty and the steps after it cope without them.
    const bool want_classes = switches[0] != 0 || switches[3] != 0 || (switches[6] != 0 && switches[8] == 0);
    if (want_classes && models.available(DecisionModel::line_classes)) {
        const std::size_t page_index = page.vectors.empty() ? 0 : page.vectors.front().page;
        classes.resize(rows.size());
        for (std::size_t b = 0; b < rows.size(); ++b) {
            classes[b].reserve(rows[b].size());
            for (std::size_t k = 0; k < rows[b].size(); ++k)
                classes[b].push_back(heading_lines::softmax(models.line_classes(rows[b][k], {page_index, b, k})));
        }
    }
    std::vector<std::vector<captions::CaptionRow>> caption_rows;
    if (switches[7] != 0) caption_rows = captions::page_caption_rows_on_rows(rows, page.vectors, figure_regions);
    // The classes go in both as a view and as lists to be emptied, so they must not be read after
    // this call. The other inputs are views too and have to outlive it.
    out.decisions = decide_from_parts(page.vectors,
                                      PageRowsOf{.rows = rows,
                                                 .classes = classes,
                                                 .spent_classes = &classes,
                                                 .caption_rows = caption_rows,
                                                 .network = verdicts ? &*verdicts : nullptr,
                                                 .version = version,
                                                 .network_classes = class_names},
                                      switches, models);
    // Has to follow the scoring of the whole page, since a run's mean needs all its blocks, and to
    // precede the move of the page, whose vectors it reads.
    demote_confirmed_runs(blocks, page.vectors, out.decisions);
    // Moved whole, so that its lines still point into its words.
    out.page = std::move(page);
    return out;
}

}  // namespace pdf_engine::learned
