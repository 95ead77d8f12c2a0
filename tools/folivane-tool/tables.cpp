// "folivane-tool tables FILE [--password P] [--json] [--html] [--pages 1,4,9]
//  [--xlsx OUT.xlsx]": the tables of the document's structured blocks,
// extracted with the application's export settings. A table is a run of cells
// of one page in row-major order; a table whose first cell continues the
// previous page's table is joined to it, its repeated header rows left out.
// --json prints one JSON line per table, --html each table as the Markdown
// export writes it in HTML, and the default a text grid per table. --xlsx
// runs the application's count and then its workbook export (which takes
// the count's tables from the cache) and prints the number of tables.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/structured_export.hpp"
#include "folivane_objkit/document.hpp"
#include "library_stderr.hpp"
#include "open_document.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown.hpp"
#include "pdf_engine/tables/header_rows.hpp"
#include "stage_options.hpp"
#include "verbs.hpp"

#include "folivane_support/counted.hpp"

namespace folivane_tool {

namespace {

using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;

// Rows and columns count from 0. Within a fresh part they are relative to that part; append_part
// moves them to their place in the joined table.
struct Cell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t row_span = 1;
    std::uint32_t col_span = 1;
    bool header = false;
    std::string text;
};

// rows and cols are derived from cells by measure, so they are stale after a change to cells until
// it runs again. append_part relies on rows to know where the next part starts.
struct Table {
    std::size_t page = 0;  // of its first part
    std::vector<Cell> cells;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
};

// The file and password are kept twice: open_args holds the caller's own argument pointers for
// open_document, while the copies in file and password serve export_workbook, which loads the
// document itself.
struct TablesArgs {
    pdf_engine::blocks::ExtractOptions options;
    bool json = false;
    bool html = false;
    std::optional<std::string> xlsx;
    std::optional<std::string> password;
    std::optional<std::string> file;
    std::vector<char*> open_args;
};

std::expected<TablesArgs, std::string> parse_tables_args(std::span<char*> args) {
    TablesArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The shared options get the first look at each word. When one is taken, i already stands
        // on its value, so the rest of the chain is skipped.
        if (auto staged = take_stage_option(args, i, r.options); !staged) {
            return std::unexpected(staged.error());
        } else if (*staged) {
            continue;
        }
        if (arg == "--json") {
            r.json = true;
        } else if (arg == "--html") {
            r.html = true;
        } else if (arg == "--xlsx") {
            if (i + 1 >= args.size() || std::string_view(args[i + 1]).empty())
                return std::unexpected("--xlsx needs an output file");
            r.xlsx = std::string(args[++i]);
        } else if (arg == "--pages") {
            const char* usage = "--pages needs page numbers from 1, separated by commas";
            if (i + 1 >= args.size()) return std::unexpected(usage);
            std::string_view v = args[++i];
            auto pages = parse_page_list(v);
            if (!pages) return std::unexpected(usage);
            r.options.pages = std::move(*pages);
        } else if (arg == "--password") {
            r.open_args.push_back(args[i]);
            if (i + 1 < args.size()) {
                r.password = std::string(args[i + 1]);
                r.open_args.push_back(args[++i]);
            }
        } else if (arg.starts_with("--")) {
            // This has to follow every known option. A word with a single dash does not match and
            // goes on to be treated as a file.
            return std::unexpected(fmt::format("unknown option {}", arg));
        } else {
            // Only the first plain word becomes the file, but later ones are forwarded to
            // open_document too.
            if (!r.file) r.file = std::string(args[i]);
            r.open_args.push_back(args[i]);
        }
    }
    // Each output form counts as one, so --json with --html gives 2 and is refused; a sum of 0
    // selects the text grid.
    if (int(r.json) + int(r.html) + int(r.xlsx.has_value()) > 1)
        return std::unexpected("--json, --html and --xlsx exclude each other");
    if (r.xlsx && r.options.pages) return std::unexpected("--xlsx exports every page; leave out --pages");
    if (!r.file) return std::unexpected("tables needs a FILE");
    // Checked while parsing, before a document is loaded or an output written.
    if (r.xlsx)
        if (auto same = output_is_input(*r.file, *r.xlsx)) return std::unexpected(same->message);
    return r;
}

// Every block of the run must hold a TableCell, or std::get throws; the callers pass ranges from
// tables_in. A span of 0 is raised to 1 so that measure counts the cell's own row: row 2 with span
// 0 would otherwise give 2 rows instead of 3.
std::vector<Cell> cells_of(std::span<const Block> run) {
    std::vector<Cell> out;
    for (const auto& b : run) {
        const auto& c = std::get<TableCell>(b.kind);
        out.push_back({c.row, c.col, std::max<std::uint32_t>(c.row_span, 1), std::max<std::uint32_t>(c.col_span, 1),
                       c.header, b.text});
    }
    return out;
}

// The texts of the leading header rows, row by row.
std::vector<std::vector<std::string>> header_rows_of(const std::vector<Cell>& cells, std::uint32_t first_row = 0) {
    std::map<std::uint32_t, std::vector<std::string>> rows;
    for (const auto& c : cells)
        if (c.header && c.row >= first_row) rows[c.row - first_row].push_back(c.text);
    std::vector<std::vector<std::string>> out;
    // Stops at the first row without a header cell: header cells in rows 0, 1 and 4 give two rows,
    // and row 4 is not a leading one.
    for (std::uint32_t r = 0; rows.contains(r); ++r) out.push_back(rows[r]);
    return out;
}

// The size is the furthest reach of any cell, spans included: a cell in row 3 spanning 2 rows
// makes 5 rows. No cells give 0 by 0.
void measure(Table& t) {
    t.rows = t.cols = 0;
    for (const auto& c : t.cells) {
        t.rows = std::max(t.rows, c.row + c.row_span);
        t.cols = std::max(t.cols, c.col + c.col_span);
    }
}

// A continued part goes below the table; its header rows are left out when
// they repeat the table's own.
void append_part(Table& t, std::vector<Cell> part) {
    const auto head = header_rows_of(t.cells);
    const auto again = header_rows_of(part);
    std::uint32_t skip = 0;
    // The part may repeat fewer header rows than the table has, but they must match from the top,
    // text for text. The size test comes first to keep std::equal within head. A part without
    // header rows skips nothing.
    if (!again.empty() && again.size() <= head.size() && std::equal(again.begin(), again.end(), head.begin()))
        skip = static_cast<std::uint32_t>(again.size());
    for (auto& c : part) {
        if (c.row < skip) continue;
        // With 10 rows so far and one repeated header row, the part's row 1 becomes 1 - 1 + 10 =
        // 10, the first free row. t.rows must keep its old value until the whole part is moved,
        // hence measure after the loop.
        c.row = c.row - skip + t.rows;
        // Rows from a continued part count as body rows, so a third part is still compared with
        // the first part's header alone.
        c.header = false;
        t.cells.push_back(std::move(c));
    }
    measure(t);
}

std::vector<Table> tables_of(const std::vector<Block>& blocks) {
    std::vector<Table> out;
    for (const auto& [first, end] : pdf_engine::header_rows::tables_in(blocks)) {
        auto part = cells_of(std::span<const Block>(blocks).subspan(first, end - first));
        // A continuation with no earlier table, or one on the same page, starts a table of its
        // own. The page compared is that of the table's first part, so a table can grow over
        // several pages.
        if (blocks[first].continues_previous && !out.empty() && out.back().page < blocks[first].page) {
            append_part(out.back(), std::move(part));
            continue;
        }
        Table t;
        t.page = blocks[first].page;
        t.cells = std::move(part);
        measure(t);
        out.push_back(std::move(t));
    }
    return out;
}

// The runs of cell blocks the Markdown writer gathers into one table: a part
// on the next page whose first cell continues the table joins it.
std::vector<std::vector<Block>> table_runs(const std::vector<Block>& blocks) {
    std::vector<std::vector<Block>> runs;
    std::size_t last_end = 0;
    for (const auto& [first, end] : pdf_engine::header_rows::tables_in(blocks)) {
        // Stricter than tables_of: a block standing between the two parts keeps them apart here.
        // The earlier tests also make sure that a block precedes first before blocks[first - 1] is
        // read.
        const bool joins = !runs.empty() && first == last_end && blocks[first].continues_previous &&
                           blocks[first].page != blocks[first - 1].page;
        if (!joins) runs.emplace_back();
        runs.back().insert(runs.back().end(), blocks.begin() + static_cast<std::ptrdiff_t>(first),
                           blocks.begin() + static_cast<std::ptrdiff_t>(end));
        last_end = end;
    }
    return runs;
}

int export_workbook(const TablesArgs& a, const std::string& file) {
    auto bytes = load_file(file);
    if (!bytes) return report_failure(bytes.error());
    folivane_objkit::load_options::LoadOptions options;
    options.password = a.password;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(bytes->bytes(), std::move(options));
    if (!doc) {
        fmt::print(stderr, "folivane-tool tables: {}\n", doc.error().message());
        return EXIT_DOCUMENT_ERROR;
    }
    namespace se = folivane_lib::structured_export;
    se::TableCache cache;
    // One document state: the count's tables serve the export.
    const se::Fingerprint fingerprint{folivane_lib::pdf_session::next_view_id(), 0};
    // The count gets a clone because the document itself is moved into the export below. Its
    // number is not printed; only a failure matters here.
    auto count = se::count_doc_tables(cache, fingerprint, doc->clone());
    if (!count) {
        fmt::print(stderr, "folivane-tool tables: {}\n", count.error());
        return EXIT_DOCUMENT_ERROR;
    }
    // The export takes whole paths; a relative one is taken from here.
    std::error_code ec;
    const auto target = std::filesystem::absolute(*a.xlsx, ec);
    // without_writer_reports returns the text for with_writer_cause, so the export's own result
    // leaves the callback through this optional.
    std::optional<std::expected<std::size_t, std::string>> written;
    const std::string writer_said = without_writer_reports([&] {
        written.emplace(se::export_doc_tables_cached(cache, fingerprint, std::move(*doc),
                                                     ec ? std::filesystem::path(*a.xlsx) : target));
    });
    // One star unwraps the optional, so this tests whether the export succeeded; two stars give
    // the number of tables.
    if (!*written) {
        fmt::print(stderr, "folivane-tool tables: {}\n", with_writer_cause(written->error(), writer_said));
        return EXIT_DOCUMENT_ERROR;
    }
    fmt::print("{} written to {}\n", folivane_support::text::counted(**written, "table", "tables"), *a.xlsx);
    return 0;
}

void print_json(const Table& t) {
    nlohmann::json cells = nlohmann::json::array();
    for (const auto& c : t.cells)
        cells.push_back({{"row", c.row},
                         {"column", c.col},
                         {"row_span", c.row_span},
                         {"col_span", c.col_span},
                         {"header", c.header},
                         {"text", c.text}});
    const nlohmann::json j{{"page", t.page + 1}, {"rows", t.rows}, {"columns", t.cols}, {"cells", std::move(cells)}};
    // An indent of -1 keeps the object on one line. Text that is not valid UTF-8 gets replacement
    // characters, where the default handler would throw.
    fmt::print("{}\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void print_grid(const Table& t, std::size_t number) {
    fmt::print("table {} on page {}: {}, {}\n", number, t.page + 1,
               folivane_support::text::counted(t.rows, "row", "rows"),
               folivane_support::text::counted(t.cols, "column", "columns"));
    // Sparse, so that a table with far-apart row or column numbers costs no
    // more than its cells.
    std::map<std::uint32_t, std::map<std::uint32_t, std::string>> grid;
    std::map<std::uint32_t, std::size_t> widths;
    for (const auto& c : t.cells) {
        // When two cells share a position the later text stays, while the width still allows for
        // the longer one. Spans are not drawn: a cell's text stands in its first column only.
        grid[c.row][c.col] = c.text;
        widths[c.col] = std::max(widths[c.col], c.text.size());
    }
    for (const auto& [row, cells] : grid) {
        std::string line;
        // Goes through the columns of the whole table, not of this row, so that missing cells
        // become blanks and the bars line up. Cells in columns 0 and 7 alone print two columns.
        for (const auto& [col, width] : widths) {
            const auto it = cells.find(col);
            const std::string_view text = it == cells.end() ? std::string_view{} : std::string_view(it->second);
            line += "| ";
            line += text;
            // The width is the column's longest text, so the subtraction cannot wrap; "ab" in a
            // column of width 5 gets 4 spaces.
            line.append(width - text.size() + 1, ' ');
        }
        fmt::print("{}|\n", line);
    }
    fmt::print("\n");
}

}  // namespace

int run_tables(std::span<char*> args) {
    auto parsed = parse_tables_args(args);
    if (!parsed) {
        fmt::print(stderr, "folivane-tool tables: {}\n", parsed.error());
        return EXIT_USAGE_ERROR;
    }
    // Leaves before open_document, since the workbook export loads the file in its own way.
    if (parsed->xlsx) return export_workbook(*parsed, *parsed->file);
    auto pdf = open_document(parsed->open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});
    // Runs before the extraction so that a wrong --pages is answered with page numbers from 1 and
    // counts as a usage error. There is no --page here, hence the nullopt.
    if (auto past = pages_past_end(parsed->options, std::nullopt, doc.page_count())) {
        fmt::print(stderr, "folivane-tool tables: {}\n", *past);
        return EXIT_USAGE_ERROR;
    }
    auto blocks = doc.extract_blocks(parsed->options);
    if (!blocks) {
        fmt::print(stderr, "folivane-tool tables: {}\n", blocks.error().message());
        return EXIT_DOCUMENT_ERROR;
    }
    if (parsed->html) {
        // The Markdown writer takes blocks, not Table values, so this branch joins parts with
        // table_runs and leaves tables_of to the other two forms.
        for (const auto& run : table_runs(*blocks)) {
            const auto html = pdf_engine::markdown::table(run, pdf_engine::markdown::TableStyle::Html);
            if (!html.empty()) fmt::print("{}\n\n", html);
        }
        std::fflush(stdout);
        return 0;
    }
    const auto tables = tables_of(*blocks);
    // The numbers count tables after joining, so a table over three pages has one number. A
    // document without tables prints nothing and still returns 0.
    for (std::size_t k = 0; k < tables.size(); ++k) {
        if (parsed->json)
            print_json(tables[k]);
        else
            print_grid(tables[k], k + 1);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace folivane_tool
