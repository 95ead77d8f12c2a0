// "folivane-tool learned-features FILE [--password P] [--pages A-B] [--json]":
// what the learned stages read on each page, from the blocks as they reach
// the learned entry: the body size, every block's feature record and block
// vector, every page word and every text line with its line vector, style
// record, line row and caption row. --json prints one JSON line
// per record with doubles as hexadecimal floats (as strings), so that two
// dumps compare bit for bit. Usage errors exit 2.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "learned/features.hpp"
#include "learned/lines.hpp"
#include "learned/support.hpp"
#include "learned_entry.hpp"
#include "learned_rows.hpp"
#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace features = pdf_engine::learned::features;
namespace lines = pdf_engine::learned::lines;
using nlohmann::json;

// The hexadecimal form is exact, so two doubles give the same string only when their values are
// the same: 0.5 becomes 0x1p-1, with no decimal rounding. As strings, infinities and NaN also
// survive, which JSON numbers cannot hold.
std::string hex(double v) { return fmt::format("{:a}", v); }
json hex_box(const pdf_engine::blocks::Box& b) { return json::array({hex(b[0]), hex(b[1]), hex(b[2]), hex(b[3])}); }
// An absent value becomes JSON null, so the key is still there in the record. The choice is made
// at compile time because hex is only for doubles; other types go through the json constructor as
// they are.
template <class T>
json opt(const std::optional<T>& v) {
    if (!v) return nullptr;
    if constexpr (std::is_same_v<T, double>)
        return hex(*v);
    else
        return json(*v);
}

// The text and box come from b and the rest from f, so both must describe the same block; the
// callers pair them by index. The page is written from 1, while the block index stays from 0.
json block_record(std::size_t page, std::size_t index, const features::BlockFeatures& f,
                  const pdf_engine::blocks::Block& b) {
    json vector = json::array();
    for (const double v : features::block_vector(f)) vector.push_back(hex(v));
    // The json type keeps object keys sorted by name, so the order of the fields here does not
    // affect the output.
    return json{{"record", "block"},
                {"page", page + 1},
                {"block", index},
                {"text", b.text},
                {"bbox", hex_box(b.bbox)},
                {"kind", std::string(f.kind)},
                {"level", opt(f.level)},
                {"font", opt(f.font)},
                {"repeats", opt(f.repeats)},
                {"common_font", opt(f.common_font)},
                {"chars", f.chars},
                {"words", f.words},
                {"lines", f.lines},
                {"size", hex(f.size)},
                {"marker", f.marker ? json(std::string(*f.marker)) : json(nullptr)},
                {"caption", f.caption ? json(std::string(*f.caption)) : json(nullptr)},
                {"prev_kind", f.prev_kind ? json(std::string(*f.prev_kind)) : json(nullptr)},
                {"next_kind", f.next_kind ? json(std::string(*f.next_kind)) : json(nullptr)},
                {"numbering", f.numbering},
                {"numbering_depth", f.numbering_depth},
                {"vector", vector}};
}

json word_record(std::size_t page, std::size_t index, const features::PageWord& w) {
    // Stays null for a word without a colour, which keeps it apart from a word whose three
    // components are all zero.
    json color = nullptr;
    if (w.color) color = json::array({(*w.color)[0], (*w.color)[1], (*w.color)[2]});
    return json{{"record", "word"},    {"page", page + 1},        {"word", index},    {"text", w.text},
                {"font", opt(w.font)}, {"bbox", hex_box(w.bbox)}, {"block", w.block}, {"span", w.span},
                {"size", hex(w.size)}, {"color", color},          {"bold", w.bold},   {"italic", w.italic}};
}

// Keeps the order of the values, so a position in the array is the position in the scored vector.
// An empty input gives an empty array, not null.
template <class Values>
json hex_values(const Values& values) {
    json out = json::array();
    for (const double v : values) out.push_back(hex(v));
    return out;
}

// One page's records, in order: the page, its blocks, its words, its lines
// with every vector the line models score.
std::vector<json> page_records(std::size_t page, const EntryPage& input, const features::DocumentFacts& facts) {
    // Filled in the try block and filled afresh in the handler, so a page yields either its full
    // records or the reduced set, never a mix.
    std::vector<json> out;
    try {
        const auto r = page_rows_of(input, facts);
        const auto& pf = r.prepared.features;
        json figures = json::array();
        for (const auto& f : input.figures) figures.push_back(hex_box(f));
        out.push_back(
            json{{"record", "page"}, {"page", page + 1}, {"body_size", hex(pf.body_size)}, {"figures", figures}});
        // The feature records and the input blocks run in parallel: entry i of both is the same
        // block.
        for (std::size_t i = 0; i < pf.blocks.size(); ++i)
            out.push_back(block_record(page, i, pf.blocks[i], input.blocks[i]));
        for (std::size_t i = 0; i < pf.words.size(); ++i) out.push_back(word_record(page, i, pf.words[i]));
        // The grouped lines, vectors and rows share the block index b, and within a block the line
        // index l.
        for (std::size_t b = 0; b < r.prepared.grouped.size(); ++b) {
            const auto& grouped = r.prepared.grouped[b];
            const auto& v = r.prepared.vectors[b];
            for (std::size_t l = 0; l < grouped.size(); ++l) {
                json words = json::array();
                // Each grouped line holds pointers into the storage of pf.words, so the distance
                // from its start is the word's index: a pointer to the fourth word gives 3. That
                // is the number its word record carries. The words must not be copied or moved
                // before this.
                for (const auto* w : grouped[l]) words.push_back(static_cast<std::size_t>(w - pf.words.data()));
                // Boxes, line vectors and rows are read without a bounds check, so each needs an
                // entry for every grouped line. Styles may run short, and a line without one gets
                // null.
                json line{{"record", "line"},
                          {"page", page + 1},
                          {"block", b},
                          {"line", l},
                          {"words", words},
                          {"bbox", hex_box(v.boxes[l].first)},
                          {"size", hex(v.boxes[l].second)},
                          {"vector", hex_values(v.lines[l])},
                          {"style", l < v.styles.size() ? hex_values(v.styles[l]) : json(nullptr)},
                          {"row", hex_values(r.rows[b][l])}};
                // Both levels are checked because a block or line may have no caption row. The key
                // is then left out altogether, unlike the style, which is null.
                if (b < r.caption_rows.size() && l < r.caption_rows[b].size())
                    line["caption_row"] = hex_values(r.caption_rows[b][l]);
                out.push_back(std::move(line));
            }
        }
    } catch (const pdf_engine::learned::PageFailure& e) {
        // A page beyond a limit of the text lines still shows its words.
        out.clear();
        // Pointers into input.blocks, which is const here, so they hold for the whole handler.
        std::vector<const pdf_engine::blocks::Block*> refs;
        for (const auto& b : input.blocks) refs.push_back(&b);
        // Computes the page features directly, without the line step, so this path has no line
        // records to give.
        auto pf = features::page_features(refs, input.size.first, input.size.second);
        std::vector<std::string> texts;
        for (const auto& b : input.blocks) texts.push_back(b.text);
        // Has to run before the block records are built from pf.blocks. The texts are in block
        // order, matching the feature records.
        facts.fill(pf.blocks, texts);
        // This page record has no figures key, so a reader of the dump must not count on it.
        out.push_back(json{{"record", "page"}, {"page", page + 1}, {"body_size", hex(pf.body_size)}});
        for (std::size_t i = 0; i < pf.blocks.size(); ++i)
            out.push_back(block_record(page, i, pf.blocks[i], input.blocks[i]));
        for (std::size_t i = 0; i < pf.words.size(); ++i) out.push_back(word_record(page, i, pf.words[i]));
        // Comes last and tells a reader why the page has no line records.
        out.push_back(json{{"record", "page_failure"}, {"page", page + 1}, {"reason", e.what()}});
    }
    return out;
}

// Pages, blocks and words get a short form; line and page_failure records fall through to the last
// branch and print as whole JSON. Sizes are read as strings because the records already hold them
// in hexadecimal.
void print_plain(const json& r) {
    const std::string kind = r["record"];
    if (kind == "page") {
        fmt::print("page {} body size {}\n", r["page"].get<std::size_t>(), r["body_size"].get<std::string>());
    } else if (kind == "block") {
        fmt::print("  block {} {} chars {} words {} lines {} size {}\n", r["block"].get<std::size_t>(),
                   r["kind"].get<std::string>(), r["chars"].get<std::size_t>(), r["words"].get<std::size_t>(),
                   r["lines"].get<std::size_t>(), r["size"].get<std::string>());
    } else if (kind == "word") {
        fmt::print("  word {} block {} span {} {}\n", r["word"].get<std::size_t>(), r["block"].get<std::size_t>(),
                   r["span"].get<std::size_t>(), r["text"].get<std::string>());
    } else {
        // Text that is not valid UTF-8 gets replacement characters; the default handler would
        // throw.
        fmt::print("  {}\n", r.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

}  // namespace

int run_learned_features(std::span<char*> args) {
    bool as_json = false;
    // Page indices from 0, both ends included; unset means every page.
    std::optional<std::pair<std::size_t, std::size_t>> range;
    std::vector<char*> open_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            as_json = true;
        } else if (arg == "--pages") {
            // A missing value leaves the view empty, so no dash is found and the usage error below
            // follows.
            const std::string_view v = i + 1 < args.size() ? std::string_view(args[++i]) : std::string_view{};
            const auto dash = v.find('-');
            std::size_t a = 0, b = 0;
            // Both numbers must use up all their characters, so "2x-5" fails. The error code need
            // not be read: an empty or overflowing number leaves a or b at 0, which the last two
            // conditions reject, as with "-5" or "3-".
            const bool ok = dash != std::string_view::npos &&
                            std::from_chars(v.data(), v.data() + dash, a).ptr == v.data() + dash &&
                            std::from_chars(v.data() + dash + 1, v.data() + v.size(), b).ptr == v.data() + v.size() &&
                            a >= 1 && b >= a;
            if (!ok) {
                fmt::print(stderr, "folivane-tool learned-features: --pages needs A-B, pages from 1\n");
                return 2;
            }
            // "2-5" becomes the pair 1 and 4.
            range = std::pair{a - 1, b - 1};
        } else if (arg == "--password") {
            open_args.push_back(args[i]);
            // The value is taken by position, so a password that begins with two dashes is not
            // read as an option.
            if (i + 1 < args.size()) open_args.push_back(args[++i]);
        } else if (arg.starts_with("--")) {
            fmt::print(stderr, "folivane-tool learned-features: unknown option {}\n", arg);
            return 2;
        } else {
            open_args.push_back(args[i]);
        }
    }
    if (open_args.empty()) {
        fmt::print(stderr, "folivane-tool learned-features: needs a FILE\n");
        return 2;
    }
    auto pdf = open_document(open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});

    // The facts are those of the whole document.
    auto entry = learned_entry_pages(doc);
    if (!entry) {
        fmt::print(stderr, "folivane-tool learned-features: {}\n", entry.error());
        return 1;
    }
    const auto facts = entry_facts(*entry, doc.page_count());
    for (const auto& [page, input] : *entry) {
        // Pages are skipped only after the facts were gathered from all of them, so a page prints
        // the same records with --pages as without.
        if (range && (page < range->first || page > range->second)) continue;
        for (const auto& r : page_records(page, input, facts)) {
            if (as_json)
                fmt::print("{}\n", r.dump(-1, ' ', false, json::error_handler_t::replace));
            else
                print_plain(r);
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace folivane_tool
