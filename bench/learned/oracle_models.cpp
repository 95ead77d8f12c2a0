/*
 * Answers the decision step's questions from a file of word labels. read_labels turns the file
 * into word lists by page, and install_oracle registers one OracleModels together with a page
 * hook. For a page, the hook rebuilds the words and lines and passes them with that page's labels
 * to set_page, which boils them down to one record per line and per block. The answering methods
 * then look those records up by block and line position. The records describe just the page last
 * set, so the hook must run before that page's questions are asked.
 */
#include "oracle_models.hpp"

#include "learned/pipeline.hpp"
#include "learned/support.hpp"
#include "pdf_engine/learned/refine.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

namespace learned_bench {

namespace learned = pdf_engine::learned;

namespace {

constexpr double YES = 20.0;
constexpr double NO = -20.0;

// The result is both a slot in set_page's class counts and an index into the line_classes margins,
// so a new class needs both arrays widened. A label not named here, "caption" among them, falls
// into 0.
int line_class_of(const std::string& label) {
    if (label == "heading") return 1;
    if (label == "list_item") return 2;
    if (label == "table") return 3;
    return 0;
}

}  // namespace

// One malformed line rejects the whole file, while an optional field of the wrong type is ignored
// and keeps its default.
std::optional<DocumentLabels> read_labels(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    DocumentLabels out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto j = nlohmann::json::parse(line, nullptr, false);
        // Page 0 is refused because the number is lowered by one below and would wrap round to a
        // huge key.
        if (j.is_discarded() || !j.is_object() || !j.contains("page") || !j["page"].is_number_unsigned() ||
            j["page"].get<std::size_t>() == 0 || !j.contains("text") || !j["text"].is_string())
            return std::nullopt;
        WordLabel w;
        w.text = j["text"].get<std::string>();
        if (j.contains("label") && j["label"].is_string()) w.label = j["label"].get<std::string>();
        // A weight of at least 1 lets a labelled word count in the votes even if the file gives it
        // 0 glyphs.
        if (j.contains("glyphs") && j["glyphs"].is_number_unsigned())
            w.glyphs = std::max<std::size_t>(1, j["glyphs"].get<std::size_t>());
        if (j.contains("level") && j["level"].is_number_unsigned()) w.level = j["level"].get<std::size_t>();
        if (j.contains("element") && j["element"].is_number_unsigned()) w.element = j["element"].get<std::size_t>();
        if (j.contains("list") && j["list"].is_object()) {
            const auto& l = j["list"];
            if (l.contains("item") && l["item"].is_number_unsigned()) w.item = l["item"].get<std::size_t>();
            if (l.contains("marker") && l["marker"].is_boolean()) w.marker = l["marker"].get<bool>();
        }
        // Pages count from 1 in the file and from 0 in the map: page 3 goes under key 2. File
        // order is kept, since set_page pairs labels with words by position.
        out[j["page"].get<std::size_t>() - 1].push_back(std::move(w));
    }
    return out;
}

// The pointers in the grouped lines must point into words. A mismatch returns after the clear, so
// the oracle is then unavailable for the page.
bool OracleModels::set_page(std::span<const learned::features::PageWord> words,
                            std::span<const learned::lines::BlockLines> grouped, const std::vector<WordLabel>* labels) {
    clear();
    if (!labels || labels->size() != words.size() ||
        !std::equal(words.begin(), words.end(), labels->begin(),
                    [](const auto& w, const auto& l) { return w.text == l.text; }))
        return false;
    // Each list item's first word on the page.
    std::map<std::size_t, std::size_t> item_first;
    // try_emplace keeps the first index seen, so later words of the same item do not move its
    // start.
    for (std::size_t i = 0; i < labels->size(); ++i)
        if (const auto& it = (*labels)[i].item) item_first.try_emplace(*it, i);
    blocks_.resize(grouped.size());
    for (std::size_t b = 0; b < grouped.size(); ++b) {
        std::map<std::size_t, std::size_t> by_item;
        std::size_t labelled = 0;
        for (const auto& line : grouped[b]) {
            std::array<std::size_t, 4> classes{};
            std::map<std::string, std::size_t> by_label;
            std::size_t here = 0;
            for (const auto* w : line) {
                // The pointer's distance from the start of words is the word's index, and so its
                // label's index too.
                const auto& l = (*labels)[static_cast<std::size_t>(w - words.data())];
                if (l.label.empty()) continue;
                classes[static_cast<std::size_t>(line_class_of(l.label))] += l.glyphs;
                by_label[l.label] += l.glyphs;
                here += l.glyphs;
                if (l.item) by_item[*l.item] += l.glyphs;
            }
            labelled += here;
            Line truth;
            if (here > 0) {
                // The class with the most glyphs wins, not the most words: one heading word of 8
                // glyphs beats two list words of 3 each. A tie goes to the lower class.
                truth.cls = static_cast<int>(std::max_element(classes.begin(), classes.end()) - classes.begin());
                // Captions share class 0 with other text, so they need a count by label name.
                const auto top = std::max_element(by_label.begin(), by_label.end(),
                                                  [](const auto& a, const auto& c) { return a.second < c.second; });
                truth.caption = top->first == "caption";
                // A line opens an item if its first word is a marker or the item's first word on
                // this page. An item carried over from the page before therefore opens again here.
                const std::size_t first = static_cast<std::size_t>(line.front() - words.data());
                const auto& l = (*labels)[first];
                truth.opens = l.item && (l.marker || item_first.at(*l.item) == first);
            }
            // Unlabelled lines are stored too, to keep positions equal to those the questions use.
            blocks_[b].lines.push_back(truth);
        }
        std::size_t top = 0;
        for (const auto& [item, g] : by_item) top = std::max(top, g);
        // One item must hold more than half of the labelled glyphs: 11 of 20 is enough, 10 of 20
        // is not.
        blocks_[b].item = labelled > 0 && 2 * top > labelled;
    }
    matched_ = true;
    return true;
}

const OracleModels::Line* OracleModels::line_at(const learned::RowPlace& at) const {
    if (at.block >= blocks_.size() || !at.line || *at.line >= blocks_[at.block].lines.size()) return nullptr;
    return &blocks_[at.block].lines[*at.line];
}

double OracleModels::list_item(const learned::ListItemRow&, const learned::RowPlace& at) const {
    return at.block < blocks_.size() && blocks_[at.block].item ? YES : NO;
}
double OracleModels::list_opens(const learned::lines::LineVector&, const learned::RowPlace& at) const {
    const auto* l = line_at(at);
    return l && l->opens ? YES : NO;
}
std::array<double, 4> OracleModels::line_classes(const learned::heading_lines::LineRow&,
                                                 const learned::RowPlace& at) const {
    std::array<double, 4> m{NO, NO, NO, NO};
    const auto* l = line_at(at);
    // A line without a record or without labels (-1) is answered as class 0, so exactly one margin
    // is YES.
    m[l && l->cls >= 0 ? static_cast<std::size_t>(l->cls) : 0] = YES;
    return m;
}
double OracleModels::heading_lines(const learned::heading_lines::LineRow&, const learned::RowPlace& at) const {
    const auto* l = line_at(at);
    return l && l->cls == 1 ? YES : NO;
}
double OracleModels::caption_lines(const learned::captions::CaptionRow&, const learned::RowPlace& at) const {
    const auto* l = line_at(at);
    return l && l->caption ? YES : NO;
}

bool install_oracle(const std::string& labels_path) {
    auto labels = read_labels(labels_path);
    if (!labels) return false;
    struct Installed {
        DocumentLabels labels;
        std::shared_ptr<OracleModels> oracle = std::make_shared<OracleModels>();
    };
    // Static, because the hook has no captures and runs after this function has returned. A second
    // successful call replaces the labels and keeps the same oracle.
    static Installed installed;
    installed.labels = std::move(*labels);
    learned::testing::set_decision_models(installed.oracle);
    // Each page's words and lines as the decision step makes them; they do
    // not depend on the document facts or the page size.
    learned::testing::set_page_hook([](std::size_t page, std::vector<pdf_engine::blocks::Block>& blocks)
                                        -> std::optional<std::vector<std::size_t>> {
        std::vector<const pdf_engine::blocks::Block*> refs;
        refs.reserve(blocks.size());
        for (const auto& b : blocks) refs.push_back(&b);
        // Cleared ahead of the try, so that a page whose features fail is not answered with the
        // records of the page before.
        installed.oracle->clear();
        try {
            const auto pf = learned::features::page_features(refs, 0.0, 0.0);
            const auto grouped = learned::lines::grouped_lines(pf.words, blocks.size());
            const auto found = installed.labels.find(page);
            installed.oracle->set_page(pf.words, grouped, found == installed.labels.end() ? nullptr : &found->second);
        } catch (const learned::PageFailure&) {
            // The page's own step fails the same way and keeps the page.
        }
        return std::nullopt;
    });
    return true;
}

}  // namespace learned_bench
