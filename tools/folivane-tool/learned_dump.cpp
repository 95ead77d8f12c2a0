// "folivane-tool learned-dump FILE --labels LABELS.jsonl --model NAME OUT
//  [--password P] [--document NAME] [--figures all|images]":
// the training table of one line model on one document. OUT.npy holds one
// row per scored text line, exactly the vector the stage scores (float64,
// C order); OUT.tsv one line per row: document, page (from 1), key
// ("BLOCK:LINE", both from 0 on the page), label and weight 1.
//
// The labels are those learned-labels wrote for the document's tagged twin:
// one JSON line per page word, in the page's word order. A page whose words
// differ from the labels' (count or text) is left out, as is a line with a
// word on a page the twin check listed ("twin_differs") and a line whose
// words carry no label at all. Each is counted on standard output.
//
// The models and the lines they score:
//   line_classes   the 105-value row of every line; label 0 other text,
//                  1 heading, 2 list item, 3 table text, by the majority of
//                  the line's glyphs (ties to the lower class);
//   heading_lines  the 105-value row of the lines of heading, paragraph and
//                  table-cell blocks; 1 when the line's class is heading;
//   caption_lines  the 109-value caption row of the lines of paragraph
//                  blocks; 1 when most of the line's glyphs are a caption's;
//   list_opens     the 23-value line vector of the lines of paragraph and
//                  list-item blocks; 1 when the line's first word lies in an
//                  item's marker or is the item's first word;
//   list_item      the 50-value list-item vector of every paragraph and
//                  list-item block (key "BLOCK"); 1 when most of the block's
//                  labelled glyphs lie inside one list item.
//
// Both files are written through temporary files and renamed, so a failed
// run leaves neither half-written. Usage errors exit 2, unreadable input 1.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "learned/decide.hpp"
#include "learned/support.hpp"
#include "learned_entry.hpp"
#include "learned_rows.hpp"
#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using nlohmann::json;

constexpr const char* DUMP = "folivane-tool learned-dump";

struct DumpWordLabel {
    std::string text;
    // The learned-labels label; empty when the word has none.
    std::string label;
    std::size_t glyphs = 0;
    std::optional<std::size_t> item;
    bool marker = false;
    bool twin_differs = false;
};

struct DumpLabels {
    // By page from 0, in the page's word order.
    std::map<std::size_t, std::vector<DumpWordLabel>> pages;
    // Each list item's first word: page from 0 and word index.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> item_first;
};

std::optional<DumpLabels> read_dump_labels(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("cannot read {}", path);
        return std::nullopt;
    }
    DumpLabels out;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("page") || !j["page"].is_number_unsigned() ||
            j["page"].get<std::size_t>() == 0 || !j.contains("word") || !j["word"].is_number_unsigned() ||
            !j.contains("text") || !j["text"].is_string()) {
            error = fmt::format("{} line {}: not a word label (page, word, text)", path, number);
            return std::nullopt;
        }
        const std::size_t page = j["page"].get<std::size_t>() - 1;
        auto& words = out.pages[page];
        const std::size_t index = j["word"].get<std::size_t>();
        if (index != words.size()) {
            error = fmt::format("{} line {}: word {} of page {} out of order", path, number, index, page + 1);
            return std::nullopt;
        }
        DumpWordLabel w;
        w.text = j["text"].get<std::string>();
        if (j.contains("label") && j["label"].is_string()) w.label = j["label"].get<std::string>();
        if (j.contains("glyphs") && j["glyphs"].is_number_unsigned()) w.glyphs = j["glyphs"].get<std::size_t>();
        if (j.contains("twin_differs") && j["twin_differs"].is_boolean())
            w.twin_differs = j["twin_differs"].get<bool>();
        if (j.contains("list") && j["list"].is_object()) {
            const auto& l = j["list"];
            if (l.contains("item") && l["item"].is_number_unsigned()) w.item = l["item"].get<std::size_t>();
            if (l.contains("marker") && l["marker"].is_boolean()) w.marker = l["marker"].get<bool>();
        }
        if (w.item && !out.item_first.contains(*w.item)) out.item_first[*w.item] = {page, index};
        words.push_back(std::move(w));
    }
    return out;
}

enum class DumpModel { line_classes, heading_lines, caption_lines, list_opens, list_item };

std::optional<DumpModel> dump_model(std::string_view name) {
    if (name == "line_classes") return DumpModel::line_classes;
    if (name == "heading_lines") return DumpModel::heading_lines;
    if (name == "caption_lines") return DumpModel::caption_lines;
    if (name == "list_opens") return DumpModel::list_opens;
    if (name == "list_item") return DumpModel::list_item;
    return std::nullopt;
}

std::size_t row_width(DumpModel m) {
    switch (m) {
        case DumpModel::line_classes:
        case DumpModel::heading_lines:
            return 105;
        case DumpModel::caption_lines:
            return 109;
        case DumpModel::list_opens:
            return 23;
        case DumpModel::list_item:
            return 50;
    }
    return 0;
}

bool scored(DumpModel m, std::string_view kind) {
    switch (m) {
        case DumpModel::line_classes:
            return true;
        case DumpModel::heading_lines:
            return kind == "heading" || kind == "paragraph" || kind == "table_cell";
        case DumpModel::caption_lines:
            return kind == "paragraph";
        case DumpModel::list_opens:
        case DumpModel::list_item:
            return kind == "paragraph" || kind == "list_item";
    }
    return false;
}

// 0 other text, 1 heading, 2 list item, 3 table text.
std::size_t line_class_of(std::string_view label) {
    if (label == "heading") return 1;
    if (label == "list_item") return 2;
    if (label == "table") return 3;
    return 0;
}

// The .npy format, version 1.0: magic, version, header length, then a
// Python dict literal padded with spaces to a multiple of 64 bytes and
// ended by a newline, then the values little-endian in row order.
bool write_npy(const std::filesystem::path& path, std::span<const double> values, std::size_t rows, std::size_t cols) {
    std::string header = fmt::format("{{'descr': '<f8', 'fortran_order': False, 'shape': ({}, {}), }}", rows, cols);
    const std::size_t unpadded = 10 + header.size() + 1;
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write("\x93NUMPY\x01\x00", 8);
    const auto len = static_cast<std::uint16_t>(header.size());
    const char len_bytes[2] = {static_cast<char>(len & 0xFF), static_cast<char>(len >> 8)};
    out.write(len_bytes, 2);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    static_assert(std::endian::native == std::endian::little, "the table is written in the machine's byte order");
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
    out.flush();
    return static_cast<bool>(out);
}

struct DumpCounts {
    std::size_t rows = 0;
    std::map<int, std::size_t> by_label;
    std::size_t unlabelled = 0;
    std::size_t twin_lines = 0;
    std::size_t pages_differ = 0;
    std::size_t pages_failed = 0;
};

}  // namespace

int run_learned_dump(std::span<char*> args) {
    std::optional<std::string> labels_path, model_name, document;
    bool images_only = false;
    std::vector<char*> open_args;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                fmt::print(stderr, "{}: {} needs {}\n", DUMP, arg, what);
                return std::nullopt;
            }
            return std::string(args[++i]);
        };
        if (arg == "--labels") {
            if (!(labels_path = value("a file"))) return EXIT_USAGE_ERROR;
        } else if (arg == "--model") {
            if (!(model_name = value("a model name"))) return EXIT_USAGE_ERROR;
        } else if (arg == "--document") {
            if (!(document = value("a name"))) return EXIT_USAGE_ERROR;
        } else if (arg == "--figures") {
            const auto v = value("all or images");
            if (!v || (*v != "all" && *v != "images")) {
                if (v) fmt::print(stderr, "{}: --figures takes all or images\n", DUMP);
                return EXIT_USAGE_ERROR;
            }
            images_only = *v == "images";
        } else if (arg == "--password") {
            open_args.push_back(args[i]);
            if (i + 1 < args.size()) open_args.push_back(args[++i]);
        } else if (arg.starts_with("--")) {
            fmt::print(stderr, "{}: unknown option {}\n", DUMP, arg);
            return EXIT_USAGE_ERROR;
        } else {
            positional.emplace_back(arg);
            if (positional.size() == 1) open_args.push_back(args[i]);
        }
    }
    if (positional.size() != 2 || !labels_path || !model_name) {
        fmt::print(stderr, "{}: needs FILE, --labels LABELS.jsonl, --model NAME and OUT\n", DUMP);
        return EXIT_USAGE_ERROR;
    }
    const auto model = dump_model(*model_name);
    if (!model) {
        fmt::print(stderr, "{}: unknown model {} (line_classes, heading_lines, caption_lines, list_opens, list_item)\n",
                   DUMP, *model_name);
        return EXIT_USAGE_ERROR;
    }
    if (!document) document = std::filesystem::path(positional[0]).stem().string();
    std::string error;
    const auto labels = read_dump_labels(*labels_path, error);
    if (!labels) {
        fmt::print(stderr, "{}: {}\n", DUMP, error);
        return EXIT_DOCUMENT_ERROR;
    }
    auto pdf = open_document(open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});
    auto entry = learned_entry_pages(doc, images_only);
    if (!entry) {
        fmt::print(stderr, "{}: {}\n", DUMP, entry.error());
        return EXIT_DOCUMENT_ERROR;
    }
    const auto facts = entry_facts(*entry, doc.page_count());

    const std::size_t width = row_width(*model);
    std::vector<double> values;
    std::string tsv = "document\tpage\tkey\tlabel\tweight\n";
    DumpCounts counts;
    for (const auto& [page, input] : *entry) {
        std::optional<PageRows> rows;
        try {
            rows.emplace(page_rows_of(input, facts));
        } catch (const pdf_engine::learned::PageFailure&) {
            // The stages leave such a page as it is: nothing of it is scored.
            ++counts.pages_failed;
            continue;
        }
        const auto& words = rows->prepared.features.words;
        const auto found = labels->pages.find(page);
        const bool match = found != labels->pages.end() && found->second.size() == words.size() &&
                           std::equal(words.begin(), words.end(), found->second.begin(),
                                      [](const auto& w, const auto& l) { return w.text == l.text; });
        if (!match) {
            if (!words.empty()) ++counts.pages_differ;
            continue;
        }
        const auto& page_labels = found->second;
        for (std::size_t b = 0; b < rows->prepared.vectors.size(); ++b) {
            const auto& bv = rows->prepared.vectors[b];
            if (!scored(*model, bv.kind)) continue;
            const auto& lines = rows->prepared.grouped[b];
            if (*model == DumpModel::list_item) {
                // The block's labelled glyphs, and those of each list item.
                std::map<std::size_t, std::size_t> by_item;
                std::size_t labelled = 0;
                bool twin = false;
                for (const auto& line : lines)
                    for (const auto* w : line) {
                        const auto& l = page_labels[static_cast<std::size_t>(w - words.data())];
                        twin = twin || l.twin_differs;
                        if (l.label.empty()) continue;
                        const std::size_t g = std::max<std::size_t>(l.glyphs, 1);
                        labelled += g;
                        if (l.item) by_item[*l.item] += g;
                    }
                if (twin) {
                    ++counts.twin_lines;
                    continue;
                }
                if (labelled == 0) {
                    ++counts.unlabelled;
                    continue;
                }
                std::size_t top = 0;
                for (const auto& [item, g] : by_item) top = std::max(top, g);
                const int label = 2 * top > labelled ? 1 : 0;
                // The classes the stage reads beside it: none while the
                // line-class model is not built in.
                const auto& models = pdf_engine::learned::built_in_models();
                std::vector<pdf_engine::learned::heading_lines::ClassProbabilities> classes;
                if (models.available(pdf_engine::learned::DecisionModel::line_classes))
                    for (std::size_t k = 0; k < rows->rows[b].size(); ++k)
                        classes.push_back(pdf_engine::learned::heading_lines::softmax(
                            models.line_classes(rows->rows[b][k], {page, b, k})));
                const auto row = pdf_engine::learned::list_item_vector(bv, classes);
                values.insert(values.end(), row.begin(), row.end());
                tsv += fmt::format("{}\t{}\t{}\t{}\t1\n", *document, page + 1, b, label);
                ++counts.rows;
                ++counts.by_label[label];
                continue;
            }
            for (std::size_t k = 0; k < lines.size(); ++k) {
                // The line's glyphs by class and by label.
                std::array<std::size_t, 4> classes{};
                std::map<std::string_view, std::size_t> by_label;
                std::size_t labelled = 0;
                bool twin = false;
                for (const auto* w : lines[k]) {
                    const auto& l = page_labels[static_cast<std::size_t>(w - words.data())];
                    twin = twin || l.twin_differs;
                    if (l.label.empty()) continue;
                    const std::size_t g = std::max<std::size_t>(l.glyphs, 1);
                    classes[line_class_of(l.label)] += g;
                    by_label[l.label] += g;
                    labelled += g;
                }
                if (twin) {
                    ++counts.twin_lines;
                    continue;
                }
                if (labelled == 0) {
                    ++counts.unlabelled;
                    continue;
                }
                const auto line_class =
                    static_cast<int>(std::max_element(classes.begin(), classes.end()) - classes.begin());
                int label = 0;
                std::span<const double> row;
                switch (*model) {
                    case DumpModel::line_classes:
                        label = line_class;
                        row = rows->rows[b][k];
                        break;
                    case DumpModel::heading_lines:
                        label = line_class == 1 ? 1 : 0;
                        row = rows->rows[b][k];
                        break;
                    case DumpModel::caption_lines: {
                        // The line's most common label, ties to the one first in name order.
                        const auto top =
                            std::max_element(by_label.begin(), by_label.end(),
                                             [](const auto& a, const auto& c) { return a.second < c.second; });
                        label = top->first == "caption" ? 1 : 0;
                        if (k >= rows->caption_rows[b].size()) continue;
                        row = rows->caption_rows[b][k];
                        break;
                    }
                    case DumpModel::list_opens: {
                        const std::size_t first = static_cast<std::size_t>(lines[k].front() - words.data());
                        const auto& l = page_labels[first];
                        const bool opens =
                            l.item && (l.marker || labels->item_first.at(*l.item) == std::pair{page, first});
                        label = opens ? 1 : 0;
                        row = bv.lines[k];
                        break;
                    }
                    case DumpModel::list_item:
                        continue;  // one row per block, above
                }
                values.insert(values.end(), row.begin(), row.end());
                tsv += fmt::format("{}\t{}\t{}:{}\t{}\t1\n", *document, page + 1, b, k, label);
                ++counts.rows;
                ++counts.by_label[label];
            }
        }
    }

    const std::filesystem::path out(positional[1]);
    const std::filesystem::path npy = out.string() + ".npy", npy_part = out.string() + ".npy.part";
    const std::filesystem::path tsv_path = out.string() + ".tsv", tsv_part = out.string() + ".tsv.part";
    bool ok = write_npy(npy_part, values, counts.rows, width);
    if (ok) {
        std::ofstream t(tsv_part, std::ios::binary | std::ios::trunc);
        t << tsv;
        t.flush();
        ok = static_cast<bool>(t);
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(npy_part, npy, ec);
    if (ok && !ec) std::filesystem::rename(tsv_part, tsv_path, ec);
    if (!ok || ec) {
        std::filesystem::remove(npy_part, ec);
        std::filesystem::remove(tsv_part, ec);
        fmt::print(stderr, "{}: cannot write {}\n", DUMP, out.string());
        return EXIT_DOCUMENT_ERROR;
    }
    const char* unit = *model == DumpModel::list_item ? "blocks" : "lines";
    std::string by_label;
    for (const auto& [label, n] : counts.by_label) by_label += fmt::format(", label {}: {}", label, n);
    fmt::print(
        "{}: {} rows of {} values{}; left out: {} {} without a label, {} {} on pages the twin check "
        "listed, {} pages whose words differ from the labels, {} pages over a limit\n",
        *model_name, counts.rows, width, by_label, counts.unlabelled, unit, counts.twin_lines, unit,
        counts.pages_differ, counts.pages_failed);
    return 0;
}

}  // namespace folivane_tool
