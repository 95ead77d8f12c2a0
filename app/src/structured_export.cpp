/*
 * Exports a document's tables to an Excel workbook and its text to Markdown, and reduces text
 * blocks to small records. A document is first saved to memory and reopened through the PDF
 * facade, whose extraction yields blocks or Markdown. Table cells are grouped into tables, joined
 * across pages, and written one sheet per table. Counting tables leaves the result in a TableCache
 * under the document's fingerprint, so an export that follows can skip recognition; that export
 * takes the entry out. Failures come back as message strings.
 */
#include "folivane_lib/structured_export.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_xlsx/workbook.hpp"

namespace folivane_lib::structured_export {

namespace fs = std::filesystem;
using folivane_objkit::document::Document;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;

namespace {

constexpr std::string_view NO_TABLES = "no-tables-found: no tables were recognised in this document.";
constexpr std::string_view NO_TEXT = "Markdown export found no text. The document may be scanned; run OCR first.";

// Relaxed ordering is enough, as the number guards no other data.
std::atomic<std::size_t> recognition_count{0};

// Strips ASCII white space only and returns a view into the caller's text.
std::string_view trim(std::string_view s) {
    const auto not_space = [](unsigned char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
    };
    while (!s.empty() && !not_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && !not_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// True while cells advance in reading order on one page: (0,1) to (1,0) rises. A repeated position
// or a step back, such as (2,3) to (0,0), ends the run and so starts another table.
bool rising_cell(const Block& before, const Block& after) {
    const auto* a = std::get_if<TableCell>(&before.kind);
    const auto* b = std::get_if<TableCell>(&after.kind);
    return a && b && before.page == after.page && std::pair(b->row, b->col) > std::pair(a->row, a->col);
}

}  // namespace

// Shared by table recognition and the Markdown export, so both read the document with the same
// settings.
pdf_engine::blocks::ExtractOptions export_options() {
    pdf_engine::blocks::ExtractOptions o;
    o.learned = true;
    o.table_strategy = 2;
    o.ocr_language = "eng";
    o.ocr_dpi = 150;
    o.first_page = 0;
    o.markdown_styles = true;
    return o;
}

std::expected<folivane::document::PdfDocument, std::string> facade_document(Document document) {
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    if (auto saved = document.save_internal(sink); !saved)
        return std::unexpected(fmt::format("Failed to serialize document: {}", saved.error().message));
    auto opened = folivane::document::PdfDocument::from_bytes_with(bytes, {});
    if (!opened) return std::unexpected(fmt::format("Failed to read document: {}", opened.error().message()));
    return std::move(*opened);
}

// Takes one run of rising cells at a time. A run becomes a new table or, if it continues the one
// before, is added to that table's cells. Blocks that are not cells are skipped and break a run.
std::vector<ExtractedTable> tables_from_blocks(std::span<const Block> blocks) {
    std::vector<ExtractedTable> tables;
    for (std::size_t i = 0; i < blocks.size();) {
        if (!std::holds_alternative<TableCell>(blocks[i].kind)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < blocks.size() && rising_cell(blocks[end - 1], blocks[end])) ++end;
        const Block& first = blocks[i];
        // The flag alone is not enough: the block directly before must be a cell on another page,
        // so text in between or a second table on the same page starts a new table.
        const bool continues = first.continues_previous && i > 0 && blocks[i - 1].page != first.page &&
                               std::holds_alternative<TableCell>(blocks[i - 1].kind) && !tables.empty();
        if (!continues) {
            ExtractedTable t;
            t.page = first.page;
            for (std::size_t k = i; k < end; ++k) {
                const auto& c = std::get<TableCell>(blocks[k].kind);
                t.cells.push_back({std::string(trim(blocks[k].text)), c.row, c.col});
            }
            tables.push_back(std::move(t));
            i = end;
            continue;
        }
        ExtractedTable& t = tables.back();
        const std::size_t first_row = std::get<TableCell>(first.kind).row;
        // `head` points into the table's own strings, so the comparison must be done before the
        // cells are appended below, which can move them.
        std::vector<std::string_view> again, head;
        for (std::size_t k = i; k < end; ++k)
            if (std::get<TableCell>(blocks[k].kind).row == first_row) again.push_back(trim(blocks[k].text));
        for (const auto& c : t.cells)
            if (c.row == 0) head.push_back(c.text);
        // A header printed again on the next page must match row 0 cell for cell, in order and
        // trimmed; otherwise the row is kept as data.
        const bool repeated = !head.empty() && head == again;
        std::size_t rows_so_far = 0;
        for (const auto& c : t.cells) rows_so_far = std::max(rows_so_far, c.row + 1);
        // Moves the run's first row to just after the last one present. With rows 0 to 2 present
        // and a run starting at row 0, the offset is 3 and row 0 becomes 3. A run already numbered
        // past the table keeps its rows.
        const std::size_t offset = rows_so_far > first_row ? rows_so_far - first_row : 0;
        for (std::size_t k = i; k < end; ++k) {
            const auto& c = std::get<TableCell>(blocks[k].kind);
            std::size_t row = c.row;
            if (repeated) {
                // Dropping the repeated header would leave a gap, so later rows move up by one:
                // with offset 3, row 1 becomes 0 + 3 = 3.
                if (row == first_row) continue;
                if (row > first_row) --row;
            }
            t.cells.push_back({std::string(trim(blocks[k].text)), row + offset, c.col});
        }
        i = end;
    }
    return tables;
}

std::expected<std::vector<ExtractedTable>, std::string> recognised_tables(Document document) {
    auto facade = facade_document(std::move(document));
    if (!facade) return std::unexpected(std::move(facade.error()));
    // Counted before the extraction, so a failed extraction counts too, but a document that could
    // not be reopened does not.
    recognition_count.fetch_add(1, std::memory_order_relaxed);
    auto blocks = facade->extract_blocks(export_options());
    if (!blocks) return std::unexpected(fmt::format("Table extraction failed: {}", blocks.error().message()));
    return tables_from_blocks(*blocks);
}

// Runs a full recognition each time and never reads the cache. With no tables found the cache
// keeps what it held, and if the lock cannot be had the count is still returned.
std::expected<std::size_t, std::string> count_doc_tables(TableCache& cache, Fingerprint fingerprint,
                                                         Document document) {
    auto tables = recognised_tables(std::move(document));
    if (!tables) return std::unexpected(std::move(tables.error()));
    // Read before the tables are moved into the cache.
    const std::size_t n = tables->size();
    if (n == 0) return n;
    // The lock is held only to put the entry in place.
    if (auto guard = cache.entry.lock()) **guard = TableCache::Entry{fingerprint, std::move(*tables)};
    return n;
}

// Decides whether a cell is stored as a number. Only digits, points and one leading minus pass, so
// "1,000", "+5" and "1e5" stay text.
std::optional<double> excel_number(std::string_view text) {
    // Excel keeps 15 significant digits, so longer codes would lose their last ones as numbers.
    // The limit counts the sign and the point as well.
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '-') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    if (!std::all_of(body.begin(), body.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return std::nullopt;
    // "007" and "0123" are codes, not numbers; "0.5" is one.
    if (body.size() >= 2 && body[0] == '0' && body[1] != '.') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.2.3" passes the character test, but parsing stops after
    // "1.2".
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::expected<std::vector<std::uint8_t>, std::string> workbook_bytes(std::span<const ExtractedTable> tables) {
    auto workbook = pdf_xlsx::workbook::Workbook::create();
    if (!workbook) return std::unexpected(fmt::format("Failed to build workbook: {}", workbook.error()));
    for (std::size_t n = 0; n < tables.size(); ++n) {
        const ExtractedTable& t = tables[n];
        // The running number keeps names distinct when a page holds several tables. Pages are
        // stored from 0, so the first table on page 0 becomes "Table 1 (p1)".
        const std::string name = fmt::format("Table {} (p{})", n + 1, t.page + 1);
        auto sheet = workbook->add_worksheet(name);
        if (!sheet) return std::unexpected(fmt::format("Failed to name sheet: {}", sheet.error()));
        for (const auto& c : t.cells) {
            // Both bounds are tested before the casts below, which would otherwise wrap: column
            // 65536 would become 0 and overwrite another cell.
            if (c.row > std::numeric_limits<std::uint32_t>::max()) return std::unexpected("Table too large for Excel");
            if (c.col > 65535) return std::unexpected("Table too wide for Excel");
            if (c.text.empty()) continue;
            const auto row = static_cast<std::uint32_t>(c.row);
            const auto col = static_cast<std::uint16_t>(c.col);
            const auto number = excel_number(c.text);
            auto written = number ? workbook->write_number(*sheet, row, col, *number)
                                  : workbook->write_text(*sheet, row, col, c.text);
            if (!written) return std::unexpected(fmt::format("Failed to write cell: {}", written.error()));
        }
    }
    auto bytes = workbook->save();
    if (!bytes) return std::unexpected(fmt::format("Failed to build workbook: {}", bytes.error()));
    return std::move(*bytes);
}

// Uses the tables left by count_doc_tables if the fingerprint matches, and otherwise recognises
// them again. Returns the number of tables, which is also the number of sheets.
std::expected<std::size_t, std::string> export_doc_tables_cached(TableCache& cache, Fingerprint fingerprint,
                                                                 Document document, const fs::path& path) {
    std::optional<TableCache::Entry> entry;
    // The entry is emptied whether or not it matches, so each one serves a single export. Moving
    // it out ends the need for the lock before the slow work starts.
    if (auto guard = cache.entry.lock()) entry = std::exchange(**guard, std::nullopt);
    std::vector<ExtractedTable> tables;
    if (entry && entry->fingerprint == fingerprint) {
        tables = std::move(entry->tables);
    } else {
        auto fresh = recognised_tables(std::move(document));
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        tables = std::move(*fresh);
    }
    // Stops before the file is touched, so an existing file at the path survives.
    if (tables.empty()) return std::unexpected(std::string(NO_TABLES));
    auto bytes = workbook_bytes(tables);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto written = atomic_file::replace(path, *bytes); !written)
        return std::unexpected(fmt::format("Failed to save Excel file: {}", written.error().message));
    return tables.size();
}

std::expected<void, std::string> export_doc_as_markdown(Document document, const fs::path& path) {
    auto facade = facade_document(std::move(document));
    if (!facade) return std::unexpected(std::move(facade.error()));
    auto markdown = facade->extract_markdown(export_options());
    if (!markdown) return std::unexpected(fmt::format("Markdown extraction failed: {}", markdown.error().message()));
    // Trimming serves the emptiness test only; the text is written as extracted.
    if (trim(*markdown).empty()) return std::unexpected(std::string(NO_TEXT));
    const auto* data = reinterpret_cast<const std::uint8_t*>(markdown->data());
    if (auto written = atomic_file::replace(path, {data, markdown->size()}); !written)
        return std::unexpected(fmt::format("Failed to save Markdown file: {}", written.error().message));
    return {};
}

// Gives one record per block in the same order, so indexes match the input. Kinds other than
// paragraph and heading, table cells among them, become "other", and the box is narrowed to float.
std::vector<commands::TextBlockDto> text_block_dtos(std::span<const Block> blocks) {
    std::vector<commands::TextBlockDto> out;
    out.reserve(blocks.size());
    for (const auto& block : blocks) {
        commands::TextBlockDto dto;
        if (std::holds_alternative<pdf_engine::blocks::Paragraph>(block.kind))
            dto.kind = "paragraph";
        else if (std::holds_alternative<pdf_engine::blocks::Heading>(block.kind))
            dto.kind = "heading";
        else
            dto.kind = "other";
        for (int k = 0; k < 4; ++k) dto.bbox[k] = static_cast<float>(block.bbox[k]);
        out.push_back(std::move(dto));
    }
    return out;
}

namespace testing {
std::size_t recognitions() { return recognition_count.load(std::memory_order_relaxed); }
}  // namespace testing

}  // namespace folivane_lib::structured_export
