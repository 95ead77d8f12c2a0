// The table-cell repairs in the order block assembly runs them (split stacked
// rows, join run-on rows, span section rows, row-major order; figure guard
// on).
//
//   bench_tables --repair CELLS.json
//     CELLS.json: an array of cells (or {"cells": [...]}), each
//     {"row", "col", "row_span", "col_span", "header", "text",
//      "box": [x0, y0, x1, y1],
//      "spans": [{"text", "x", "y", "width", "height", "size"}]}.
//     Prints the repaired cells as JSON, then as a text grid.
//
//   bench_tables --repair-corpus [--password PW] FILE...
//     Every table the paragraph builder finds in each PDF (cell blocks as the
//     builder makes them) goes through the repairs. For each table it checks
//     that the multiset of non-white-space characters of its cells is
//     unchanged, that no two cells share a (row, column), that the cells
//     are in row-major order and that no row number wraps, and counts the
//     tables each repair changed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/learned/cell_merge.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace {

namespace cm = pdf_engine::learned::cell_merge;
using nlohmann::json;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::TextSpan;

// Returns null for a block of any other kind; the functions below use that to pass over blocks
// that are not cells. The pointer reaches into the block and lasts no longer than it.
const TableCell* cell_of(const Block& b) { return std::get_if<TableCell>(&b.kind); }

std::optional<std::vector<Block>> read_cells(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test turns into a message and an empty result.
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        std::fprintf(stderr, "%s is not JSON\n", path.c_str());
        return std::nullopt;
    }
    if (doc.is_object() && doc.contains("cells")) doc = doc["cells"];
    if (!doc.is_array()) {
        std::fprintf(stderr, "%s: expected an array of cells\n", path.c_str());
        return std::nullopt;
    }
    // Falls back when the key is absent and also when its value is not a number, so a text such as
    // "12" is not converted.
    auto number = [](const json& j, const char* key, double fallback) {
        return j.contains(key) && j[key].is_number() ? j[key].get<double>() : fallback;
    };
    auto index = [](const json& j, const char* key, std::uint16_t fallback) {
        if (!j.contains(key) || !j[key].is_number_integer()) return fallback;
        // Clamps before narrowing to 16 bits, so that an out-of-range value does not wrap: 70000
        // becomes 65535 rather than 4464, and -3 becomes 0.
        return static_cast<std::uint16_t>(std::clamp<std::int64_t>(j[key].get<std::int64_t>(), 0, 0xFFFF));
    };
    std::vector<Block> blocks;
    for (const auto& c : doc) {
        // Entries that are not objects are dropped without a message, so the result can hold fewer
        // blocks than the array has entries.
        if (!c.is_object()) continue;
        Block b;
        // A position that is left out is 0 and a span that is left out is 1; cells that name no
        // position therefore all land on (0, 0).
        b.kind = TableCell{c.value("header", false), index(c, "row", 0), index(c, "col", 0), index(c, "row_span", 1),
                           index(c, "col_span", 1)};
        b.text = c.contains("text") && c["text"].is_string() ? c["text"].get<std::string>() : "";
        // A box that does not have exactly four elements is ignored as a whole; within a box of
        // four, an element that is not a number becomes 0.
        if (c.contains("box") && c["box"].is_array() && c["box"].size() == 4) {
            for (std::size_t i = 0; i < 4; ++i) b.bbox[i] = c["box"][i].is_number() ? c["box"][i].get<double>() : 0.0;
        }
        if (c.contains("spans") && c["spans"].is_array()) {
            for (const auto& sj : c["spans"]) {
                if (!sj.is_object()) continue;
                TextSpan s;
                s.text = sj.contains("text") && sj["text"].is_string() ? sj["text"].get<std::string>() : "";
                s.x = number(sj, "x", 0);
                s.y = number(sj, "y", 0);
                s.width = number(sj, "width", 0);
                s.height = number(sj, "height", 0);
                // The height must be read before this line, since it stands in for a missing size.
                s.font_size = number(sj, "size", s.height);
                b.spans.push_back(std::move(s));
            }
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Works in place, and each step sees the result of the one before. `check_table` lists the same
// four calls with the same arguments; a change to the order or the guard here must be made there
// as well, or the corpus run checks something else.
void repair(std::vector<Block>& blocks) {
    cm::split_stacked_rows(blocks, true);
    cm::join_rows_that_run_on(blocks, true);
    cm::span_section_rows(blocks);
    cm::in_row_major_order(blocks);
}

// Uses the keys that `read_cells` reads, so printed cells can serve as input again. It is also the
// basis of `fingerprint`: a field that is not written here cannot make a table count as changed.
json to_json(const std::vector<Block>& blocks) {
    json out = json::array();
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) continue;
        json spans = json::array();
        for (const auto& s : b.spans)
            spans.push_back({{"text", s.text},
                             {"x", s.x},
                             {"y", s.y},
                             {"width", s.width},
                             {"height", s.height},
                             {"size", s.font_size}});
        out.push_back({{"row", c->row},
                       {"col", c->col},
                       {"row_span", c->row_span},
                       {"col_span", c->col_span},
                       {"header", c->header},
                       {"text", b.text},
                       {"box", {b.bbox[0], b.bbox[1], b.bbox[2], b.bbox[3]}},
                       {"spans", spans}});
    }
    return out;
}

// One line per row, cells at their first column; a spanning cell shows its
// span after its text.
void print_grid(const std::vector<Block>& blocks) {
    // The maps sort by row and column, so the grid looks the same whatever the order of the
    // blocks; the order itself is visible only in the JSON.
    std::map<std::uint16_t, std::map<std::uint16_t, std::string>> rows;
    std::uint32_t cols = 0;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) continue;
        std::string text = b.text;
        // A line break inside a cell would split its grid row over several output lines.
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (c->row_span > 1 || c->col_span > 1)
            text += " [" + std::to_string(c->row_span) + "x" + std::to_string(c->col_span) + "]";
        // When two cells share a position the later one replaces the earlier in the grid, while
        // the JSON still has both.
        rows[c->row][c->col] = text;
        // Widened to 32 bits before adding 1, since column 65535 would give 0 in 16 bits.
        cols = std::max<std::uint32_t>(cols, std::uint32_t{c->col} + 1);
    }
    for (const auto& [row, cells] : rows) {
        std::printf("%5u |", row);
        // Stops after 64 columns, so one cell with a huge column number cannot fill the output
        // with empty fields. Columns covered by a spanning cell print as empty.
        for (std::uint32_t col = 0; col < cols && col < 64; ++col) {
            auto it = cells.find(static_cast<std::uint16_t>(col));
            std::printf(" %s |", it == cells.end() ? "" : it->second.c_str());
        }
        std::printf("\n");
    }
}

int repair_file(const std::string& path) {
    auto blocks = read_cells(path);
    if (!blocks) return 1;
    repair(*blocks);
    std::printf("%s\n", to_json(*blocks).dump(2).c_str());
    print_grid(*blocks);
    return 0;
}

// ---- the corpus run

// The Unicode White_Space set.
bool is_white_space(char32_t c) {
    // The zero-width space U+200B lies just past the range that ends at U+200A, so it counts as
    // ink.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The non-white-space characters of the cells' texts, as a multiset.
std::multiset<char32_t> ink_of(const std::vector<Block>& blocks) {
    // A multiset ignores order but keeps counts: a repair may move text between cells or change
    // the white space, but a character lost or doubled makes the sets unequal.
    std::multiset<char32_t> out;
    for (const auto& b : blocks) {
        if (!cell_of(b)) continue;
        const std::string& t = b.text;
        for (std::size_t i = 0; i < t.size();) {
            const auto lead = static_cast<unsigned char>(t[i]);
            // The lead byte gives the length of the UTF-8 sequence, and the mask keeps its payload
            // bits. For C3 A9 the length is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9, the code
            // point of é.
            const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t c = len == 1 ? lead : lead & (0x7F >> len);
            // The second condition keeps a sequence cut off at the end of the text from being read
            // past it; `i` then steps beyond the size and ends the outer loop.
            for (std::size_t k = 1; k < len && i + k < t.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
            if (!is_white_space(c)) out.insert(c);
            i += len;
        }
    }
    return out;
}

// The four fault counters count tables, not cells: a table with five shared positions adds 1 to
// `shared_position`.
struct Checks {
    std::size_t tables = 0, cells = 0;
    std::size_t ink_changed = 0, shared_position = 0, out_of_order = 0, wrapped = 0;
    std::map<std::string, std::size_t> changed;  // tables each repair changed
};

std::string fingerprint(const std::vector<Block>& blocks) { return to_json(blocks).dump(); }

// Takes the blocks by value because the repairs alter them. The ink is recorded before the first
// step and compared after the last, so a fault is laid to the table and not to a single repair.
void check_table(std::vector<Block> blocks, Checks& checks, const std::string& where) {
    ++checks.tables;
    const auto before_ink = ink_of(blocks);
    std::size_t before_cells = 0;
    for (const auto& b : blocks) before_cells += cell_of(b) ? 1 : 0;
    checks.cells += before_cells;
    const std::pair<const char*, void (*)(std::vector<Block>&)> steps[] = {
        {"split_stacked_rows", [](std::vector<Block>& b) { cm::split_stacked_rows(b, true); }},
        {"join_rows_that_run_on", [](std::vector<Block>& b) { cm::join_rows_that_run_on(b, true); }},
        {"span_section_rows", [](std::vector<Block>& b) { cm::span_section_rows(b); }},
        {"in_row_major_order", [](std::vector<Block>& b) { cm::in_row_major_order(b); }},
    };
    for (const auto& [name, step] : steps) {
        const std::string before = fingerprint(blocks);
        step(blocks);
        // Compared after every step, so a change that a later repair undoes is still counted for
        // both. A repair that changed no table gets no entry in the map and no line in the final
        // report.
        if (fingerprint(blocks) != before) ++checks.changed[name];
    }
    bool bad = false;
    if (ink_of(blocks) != before_ink) {
        ++checks.ink_changed;
        bad = true;
    }
    std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
    const TableCell* previous = nullptr;
    bool shared = false, order = false, wrap = false;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) continue;
        // `emplace` reports false when the pair is already in the set. Only the first column and
        // row of a cell are compared, not the area that its spans cover.
        shared = shared || !seen.emplace(c->row, c->col).second;
        // Pairs compare by row and then by column, so (2, 1) followed by (1, 3) is out of order.
        // Equal positions are not; they fall under `shared`.
        order = order || (previous && std::pair(previous->row, previous->col) > std::pair(c->row, c->col));
        // Computed in 32 bits, with a span of 0 taken as one row. Row 65535 with span 1 gives
        // 65536 and passes; with span 2 it gives 65537, a row past the 16-bit range.
        wrap = wrap || std::uint32_t{c->row} + (c->row_span == 0 ? 1u : c->row_span) > 0x10000;
        previous = c;
    }
    checks.shared_position += shared;
    checks.out_of_order += order;
    checks.wrapped += wrap;
    if (bad || shared || order || wrap)
        std::printf("FAULT\t%s\tink %d shared %d order %d wrap %d\n", where.c_str(), bad, shared, order, wrap);
}

// Cells of one table stand together in the block list and share the
// measures of the table they came from.
std::vector<std::vector<Block>> tables_of(const std::vector<Block>& blocks) {
    // A cell joins the current table only when no other kind of block came between, the measures
    // are equal and it is not at (0, 0). The last condition parts two adjacent tables with equal
    // measures.
    std::vector<std::vector<Block>> tables;
    bool open = false;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c) {
            open = false;
            continue;
        }
        // `open` is true only after a table was added, so testing it first keeps `back()` from
        // being called on an empty list.
        const bool same = open && !tables.back().empty() && tables.back().back().table_measures == b.table_measures &&
                          !(c->row == 0 && c->col == 0);
        if (!same) tables.emplace_back();
        tables.back().push_back(b);
        open = true;
    }
    return tables;
}

int repair_corpus(int argc, char** argv) {
    std::string password;
    Checks checks;
    std::size_t docs = 0, refused = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // The password holds for the files named after it, until another one replaces it, so files
        // with different passwords fit in one run. As the very last argument, the flag is taken
        // for a file name.
        if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++docs;
        auto doc =
            pdf_engine::document::PdfDocument::open_with_password(pdf_syntax::SharedBytes::copy_of(bytes), password);
        if (!doc) {
            // A document that does not open gets no line of its own and appears only in the total.
            ++refused;
            continue;
        }
        const std::size_t tables_before = checks.tables;
        const auto& pages = doc->pdf().pages();
        std::size_t ordinal = 0;
        for (std::size_t p = 0; p < doc->page_count(); ++p) {
            // A fresh device for each page, because `into_paragraph_blocks` is called on an rvalue
            // and uses the device up.
            auto device = pdf_engine::text::TextExtractionDevice::with_mode(0);
            const auto [width, height] = pdf_engine::geometry::page_size(pages[p]);
            const auto m = pdf_syntax::page::initial_transform(pages[p], false);
            pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{m[0], m[1], m[2], m[3], m[4], m[5]},
                                                    pdf_interpret::geometry::Rect{0, 0, width, height},
                                                    pages[p].context().xref(), doc->text_extraction_settings());
            pdf_interpret::interpret::interpret_page(pages[p], context, device);
            const auto blocks = std::move(device).into_paragraph_blocks(p, ordinal);
            // Runs on across the pages of a document, so each page passes on the number of blocks
            // produced before it. `n` restarts on each page, which gives labels such as "a.pdf p3
            // t0".
            ordinal += blocks.size();
            std::size_t n = 0;
            for (auto& table : tables_of(blocks))
                check_table(std::move(table), checks, arg + " p" + std::to_string(p + 1) + " t" + std::to_string(n++));
        }
        std::printf("%s\ttables %zu\n", arg.c_str(), checks.tables - tables_before);
        // Flushed after each file so that the lines already earned are not lost if a later
        // document ends the process.
        std::fflush(stdout);
    }
    std::printf("TOTAL\tdocs %zu\trefused %zu\ttables %zu\tcells %zu\n", docs, refused, checks.tables, checks.cells);
    std::printf("invariants\tink changed %zu\tshared position %zu\tout of order %zu\twrapped %zu\n", checks.ink_changed,
                checks.shared_position, checks.out_of_order, checks.wrapped);
    for (const auto& [name, n] : checks.changed) std::printf("changed by %s\t%zu tables\n", name.c_str(), n);
    return 0;
}

}  // namespace

int repair_main(int argc, char** argv) {
    // Needs at least one argument; the `main` of this program calls it only after checking that.
    // Any mode other than --repair goes to the corpus run, which starts reading at the argument
    // after the mode.
    const std::string mode = argv[1];
    if (mode == "--repair") {
        if (argc != 3) {
            std::fprintf(stderr, "usage: bench_tables --repair CELLS.json\n");
            return 2;
        }
        return repair_file(argv[2]);
    }
    return repair_corpus(argc, argv);
}
