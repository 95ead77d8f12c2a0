// "folivane-tool learned-labels TAGGED.pdf [--password P] [--gt NAME.json] OUT.jsonl":
// the right answer of every page word the learned stages read, taken from
// the document's own structure tree. The words are those of the learned
// entry (the blocks read without --tagged, as on the untagged twin); each
// word gets the element owning most of its glyphs (the innermost element
// that claims the marked content) and what its ancestors say: heading
// level, list item with its nesting level, marker and ordinal, table cell
// with row, column, spans and header flag, caption, note, figure. Words
// drawn in artifacts are running heads, feet or other furniture, by the
// truth's furniture when --gt is given, else by where they stand.
//
// One JSON line per word; a document without a structure tree gives its
// words with no element (the sheets are labelled from their CSV truth).
// OUT is written through a temporary file and renamed, so a failed run
// leaves no half-written label file. Usage errors exit 2.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_support/counted.hpp"
#include "learned/features.hpp"
#include "learned/support.hpp"
#include "learned_entry.hpp"
#include "open_document.hpp"
#include "pdf_compliance/tagged.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "pdf_engine/tagged_evidence.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace te = pdf_engine::tagged_evidence;
namespace features = pdf_engine::learned::features;
using nlohmann::json;

constexpr double SLACK = 1.0;

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Letters and digits only, lower case: the texts of the tree and of the
// truth meet whatever spacing and punctuation the page drew.
std::string normalized(std::string_view s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c) || c >= 0x80) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

struct Furniture {
    std::string header;
    std::string footer;
};

struct Truth {
    std::map<std::size_t, Furniture> furniture;  // by page from 0
    // The list items in document order: normalized text and ordinal.
    std::vector<std::pair<std::string, std::optional<long>>> items;
};

std::optional<Truth> read_truth(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("cannot read {}", path);
        return std::nullopt;
    }
    const json gt = json::parse(in, nullptr, false);
    if (gt.is_discarded() || !gt.is_object()) {
        error = fmt::format("{} is not a JSON object", path);
        return std::nullopt;
    }
    Truth t;
    if (gt.contains("furniture") && gt["furniture"].is_array()) {
        for (const auto& f : gt["furniture"]) {
            if (!f.is_object() || !f.contains("page") || !f["page"].is_number_unsigned()) continue;
            const auto page = f["page"].get<std::size_t>();
            if (page == 0) continue;
            auto& entry = t.furniture[page - 1];
            if (f.contains("header") && f["header"].is_string())
                entry.header = normalized(f["header"].get<std::string>());
            if (f.contains("footer") && f["footer"].is_string())
                entry.footer = normalized(f["footer"].get<std::string>());
        }
    }
    if (gt.contains("elements") && gt["elements"].is_array()) {
        for (const auto& e : gt["elements"]) {
            if (!e.is_object() || e.value("type", "") != "list_item") continue;
            std::optional<long> ordinal;
            if (e.contains("ordinal") && e["ordinal"].is_number_integer()) ordinal = e["ordinal"].get<long>();
            t.items.emplace_back(normalized(e.value("text", "")), ordinal);
        }
    }
    return t;
}

struct WordLabel {
    std::size_t page = 0;
    features::PageWord word;
    std::optional<te::ContentLabel> label;
    // Most of the word's glyphs drawn inside an artifact, and none in an
    // element of the tree.
    bool artifact = false;
    std::size_t glyphs = 0;
};

// Glyph origins of one page sorted by x, so a word looks only at the glyphs
// under its own horizontal extent.
struct PageGlyphs {
    std::vector<const te::PlacedGlyph*> by_x;
    explicit PageGlyphs(const std::vector<te::PlacedGlyph>& glyphs) {
        by_x.reserve(glyphs.size());
        for (const auto& g : glyphs) by_x.push_back(&g);
        std::stable_sort(by_x.begin(), by_x.end(), [](const auto* a, const auto* b) { return a->x < b->x; });
    }
};

std::string_view furniture_kind(const WordLabel& w, const Truth* truth, double page_height) {
    const std::string text = normalized(w.word.text);
    const double mid = (w.word.bbox[1] + w.word.bbox[3]) / 2.0;
    // Page space runs up from the bottom edge: the upper half holds the head.
    const bool upper = page_height > 0 ? mid > page_height / 2.0 : true;
    if (truth) {
        const auto it = truth->furniture.find(w.page);
        if (it != truth->furniture.end() && !text.empty()) {
            const bool in_head = it->second.header.find(text) != std::string::npos;
            const bool in_foot = it->second.footer.find(text) != std::string::npos;
            if (in_head && (upper || !in_foot)) return "header";
            if (in_foot) return "footer";
        }
        return "other";
    }
    if (page_height > 0 && mid > page_height * 0.88) return "header";
    if (page_height > 0 && mid < page_height * 0.12) return "footer";
    return "other";
}

}  // namespace

int run_learned_labels(std::span<char*> args) {
    std::optional<std::string> gt_path;
    std::vector<char*> open_args;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--gt") {
            if (i + 1 >= args.size()) {
                fmt::print(stderr, "folivane-tool learned-labels: --gt needs a file\n");
                return EXIT_USAGE_ERROR;
            }
            gt_path = args[++i];
        } else if (arg == "--password") {
            open_args.push_back(args[i]);
            if (i + 1 < args.size()) open_args.push_back(args[++i]);
        } else if (arg.starts_with("--")) {
            fmt::print(stderr, "folivane-tool learned-labels: unknown option {}\n", arg);
            return EXIT_USAGE_ERROR;
        } else {
            positional.emplace_back(arg);
            if (positional.size() == 1) open_args.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        fmt::print(stderr, "folivane-tool learned-labels: needs TAGGED.pdf and OUT.jsonl\n");
        return EXIT_USAGE_ERROR;
    }
    const std::string out_path = positional[1];
    if (auto same = output_is_input(positional[0], out_path)) {
        fmt::print(stderr, "folivane-tool learned-labels: {}\n", same->message);
        return EXIT_USAGE_ERROR;
    }
    std::optional<Truth> truth;
    if (gt_path) {
        std::string error;
        truth = read_truth(*gt_path, error);
        if (!truth) {
            fmt::print(stderr, "folivane-tool learned-labels: {}\n", error);
            return EXIT_DOCUMENT_ERROR;
        }
    }
    auto pdf = open_document(open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});
    const auto sizes = doc.block_page_sizes();

    // The blocks as the learned entry receives them, so that the words are
    // the very words the stages will read.
    auto entry = learned_entry_blocks(doc, [](std::size_t) { return true; });
    if (!entry) {
        fmt::print(stderr, "folivane-tool learned-labels: {}\n", entry.error());
        return EXIT_DOCUMENT_ERROR;
    }
    const auto& pages = *entry;

    // The tree: every element for the types, the role visit for the cells'
    // rows and columns (the same numbering as --tagged).
    std::vector<te::LabelNode> nodes;
    std::map<std::size_t, te::TaggedElement> roles;
    std::vector<std::vector<te::PlacedGlyph>> glyphs;
    if (auto parsed = pdf_compliance::tagged::parse_with_details(doc.pdf())) {
        nodes = te::label_nodes(parsed->first, parsed->second);
        for (auto& e : te::visit_tree(parsed->first, parsed->second).elements) roles.emplace(e.preorder, std::move(e));
        if (!nodes.empty()) glyphs = te::collect_glyphs(doc.pdf(), doc.text_extraction_settings());
    }
    const auto owners = te::label_owners(nodes);

    std::vector<WordLabel> words;
    for (const auto& [page, list] : pages) {
        std::vector<const pdf_engine::blocks::Block*> refs;
        for (const auto& b : list) refs.push_back(&b);
        const auto size = page < sizes.size() ? sizes[page] : std::pair{0.0, 0.0};
        auto pf = features::page_features(refs, size.first, size.second);
        std::optional<PageGlyphs> index;
        if (page < glyphs.size()) index.emplace(glyphs[page]);
        for (auto& w : pf.words) {
            WordLabel out;
            out.page = page;
            out.word = std::move(w);
            if (index) {
                const auto& b = out.word.bbox;
                const double y0 = std::min(b[1], b[3]) - SLACK, y1 = std::max(b[1], b[3]) + SLACK;
                auto it = std::lower_bound(index->by_x.begin(), index->by_x.end(), b[0] - SLACK,
                                           [](const auto* g, double x) { return g->x < x; });
                std::map<std::size_t, std::size_t> count;
                std::size_t artifacts = 0;
                for (; it != index->by_x.end() && (*it)->x < b[2] - 0.01; ++it) {
                    const auto& g = **it;
                    if (g.y < y0 || g.y > y1) continue;
                    ++out.glyphs;
                    if (g.artifact) ++artifacts;
                    if (!g.mcid) continue;
                    const auto owner = owners.find(te::ContentRef{page, *g.mcid});
                    if (owner != owners.end()) ++count[owner->second];
                }
                // Leader dots are drawn as artifacts: a contents entry's or a
                // cell's word glued to its dots holds more artifact glyphs than
                // its own, and still belongs to the element its own glyphs are in.
                out.artifact = out.glyphs > 0 && artifacts * 2 > out.glyphs && count.empty();
                if (!out.artifact && !count.empty()) {
                    const auto best = std::max_element(
                        count.begin(), count.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
                    out.label = te::content_label(nodes, best->first);
                }
            }
            words.push_back(std::move(out));
        }
    }

    // Ordinals from the truth: list items in the tree's order met with the
    // truth's items in document order by the start of their text, a few
    // items of look-ahead for an item the tree lost. The truth's text leaves
    // the marker out; a tree without Lbl elements (LibreOffice writes none)
    // draws the marker inside the item's body, so the words before the
    // truth's text starts are the item's marker.
    std::map<std::size_t, std::optional<long>> ordinals;
    if (truth && !truth->items.empty()) {
        std::map<std::size_t, std::vector<std::size_t>> item_words;
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i].label && words[i].label->list_item) item_words[*words[i].label->list_item].push_back(i);
        std::size_t next = 0;
        for (const auto& [item, list] : item_words) {
            // The item's text with each word's end in it, markers from Lbl
            // elements left out.
            std::string text;
            std::vector<std::size_t> ends;
            for (const std::size_t w : list) {
                if (!words[w].label->marker) text += normalized(words[w].word.text);
                ends.push_back(text.size());
            }
            for (std::size_t k = next; k < truth->items.size() && k < next + 6; ++k) {
                const std::string head = truth->items[k].first.substr(0, 24);
                if (head.empty()) continue;
                // A marker glued to the first word ("(iv)By") or standing
                // alone comes before the truth's text, a few characters long.
                const std::size_t at = text.find(head);
                if (at == std::string::npos || at > 8) continue;
                ordinals[item] = truth->items[k].second;
                for (std::size_t m = 0; m < list.size() && ends[m] <= at; ++m) words[list[m]].label->marker = true;
                next = k + 1;
                break;
            }
        }
    }

    const std::filesystem::path target(out_path);
    const std::filesystem::path temp = target.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            fmt::print(stderr, "folivane-tool learned-labels: cannot write {}\n", temp.string());
            return EXIT_DOCUMENT_ERROR;
        }
        std::map<std::size_t, std::size_t> word_on_page;
        for (const auto& w : words) {
            const auto& b = w.word.bbox;
            json j{{"page", w.page + 1},
                   {"word", word_on_page[w.page]++},
                   {"block", w.word.block},
                   {"text", w.word.text},
                   {"bbox", json::array({round3(b[0]), round3(b[1]), round3(b[2]), round3(b[3])})},
                   {"glyphs", w.glyphs}};
            if (w.artifact) {
                const double height = w.page < sizes.size() ? sizes[w.page].second : 0.0;
                j["label"] = "artifact";
                j["artifact"] = std::string(furniture_kind(w, truth ? &*truth : nullptr, height));
            } else if (w.label) {
                const auto& l = *w.label;
                j["label"] = std::string(l.label);
                j["element"] = l.element;
                j["type"] = l.type;
                if (l.heading_level) j["level"] = *l.heading_level;
                if (l.list_item) {
                    json item{{"item", *l.list_item}, {"level", l.list_level}, {"marker", l.marker}};
                    const auto o = ordinals.find(*l.list_item);
                    item["ordinal"] = o != ordinals.end() && o->second ? json(*o->second) : json(nullptr);
                    j["list"] = item;
                }
                if (l.table) {
                    json table{{"element", *l.table}};
                    const auto role = roles.find(l.element);
                    if (role != roles.end()) {
                        const te::Cell* cell = nullptr;
                        bool header = false;
                        if (const auto* d = std::get_if<te::DataCell>(&role->second.role)) cell = d;
                        if (const auto* h = std::get_if<te::HeaderCell>(&role->second.role)) {
                            cell = h;
                            header = true;
                        }
                        if (cell) {
                            table["row"] = cell->row;
                            table["col"] = cell->col;
                            table["row_span"] = cell->row_span;
                            table["col_span"] = cell->col_span;
                            table["header"] = header;
                        }
                    }
                    if (l.cell) table["cell"] = *l.cell;
                    j["table"] = table;
                }
            } else {
                j["label"] = nullptr;
            }
            out << j.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        }
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            fmt::print(stderr, "folivane-tool learned-labels: cannot write {}\n", temp.string());
            return EXIT_DOCUMENT_ERROR;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        fmt::print(stderr, "folivane-tool learned-labels: cannot write {}\n", out_path);
        return EXIT_DOCUMENT_ERROR;
    }
    fmt::print("{} on {}\n", folivane_support::text::counted(words.size(), "word", "words"),
               folivane_support::text::counted(pages.size(), "page", "pages"));
    return 0;
}

}  // namespace folivane_tool
