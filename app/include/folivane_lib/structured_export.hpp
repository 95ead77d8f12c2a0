// The structured exports of the open document: the number of its tables,
// its tables as an Excel workbook (one worksheet a table) and the document
// as Markdown, all through the library facade's block extraction. A count
// leaves the tables it recognised in a cache that the export right after it
// takes instead of reading the document again.
//
// Every function consumes a copy of the writable model and reports a failure
// as one line of text; nothing is written before the whole file exists, and
// files are replaced atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane/document.hpp"
#include "folivane_lib/poisonable_mutex.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_engine/blocks.hpp"

namespace folivane_lib::commands {
struct TextBlockDto;
}

namespace folivane_lib::structured_export {

struct ExtractedCell {
    std::string text;  // trimmed
    // Counted from the table's first row, over all the pages it runs across.
    std::size_t row = 0;
    std::size_t col = 0;
    bool operator==(const ExtractedCell&) const = default;
};

struct ExtractedTable {
    std::vector<ExtractedCell> cells;  // in block order
    std::size_t page = 0;              // of the table's first part, from 0
    bool operator==(const ExtractedTable&) const = default;
};

// What the document looked like when its tables were recognised: the id of
// the open document's engine view (never the same for two views of the
// process, unlike its address) and its views generation.
using Fingerprint = std::pair<std::uint64_t, std::uint64_t>;

// The tables of the last count, kept for the export that follows it.
struct TableCache {
    struct Entry {
        Fingerprint fingerprint;
        std::vector<ExtractedTable> tables;
    };
    PoisonableMutex<std::optional<Entry>> entry;
};

// The extraction settings of both exports: learned refinement on, table
// strategy 2, every page, code and style detection on, all else off.
[[nodiscard]] pdf_engine::blocks::ExtractOptions export_options();

// The writable model serialised and opened through the library facade.
std::expected<folivane::document::PdfDocument, std::string> facade_document(
    folivane_objkit::document::Document document);

// The tables of a block list: runs of cells of one page in rising (row, col)
// order; a run that continues the previous page's table joins it, its first
// row left out when it repeats the table's first row.
[[nodiscard]] std::vector<ExtractedTable> tables_from_blocks(std::span<const pdf_engine::blocks::Block> blocks);

std::expected<std::vector<ExtractedTable>, std::string> recognised_tables(folivane_objkit::document::Document document);

// The number of tables; a non-zero count is kept in the cache.
std::expected<std::size_t, std::string> count_doc_tables(TableCache& cache, Fingerprint fingerprint,
                                                         folivane_objkit::document::Document document);

// The tables written to `path` as a workbook; the cached tables of a count
// of the same document state are used once, else the document is read.
std::expected<std::size_t, std::string> export_doc_tables_cached(TableCache& cache, Fingerprint fingerprint,
                                                                 folivane_objkit::document::Document document,
                                                                 const std::filesystem::path& path);

// The document written to `path` as Markdown.
std::expected<void, std::string> export_doc_as_markdown(folivane_objkit::document::Document document,
                                                        const std::filesystem::path& path);

// The workbook of the tables: worksheet "Table N (pP)" per table, figures
// as numbers and every other text as a string.
std::expected<std::vector<std::uint8_t>, std::string> workbook_bytes(std::span<const ExtractedTable> tables);

// The number a cell text is written as, when it is one: up to 15 bytes of
// an optional "-", ASCII digits and dots, no leading zero before a digit,
// a finite decimal value.
[[nodiscard]] std::optional<double> excel_number(std::string_view text);

// The editor's page blocks: "paragraph", "heading" or "other" with the box.
[[nodiscard]] std::vector<commands::TextBlockDto> text_block_dtos(std::span<const pdf_engine::blocks::Block> blocks);

namespace testing {
// How many times the tables were recognised from a document so far.
std::size_t recognitions();
}  // namespace testing

}  // namespace folivane_lib::structured_export
