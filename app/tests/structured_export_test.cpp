// The structured exports: tables gathered over pages, workbook cells, the
// count's cache, scanned documents, and failures that leave the user's file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/structured_export.hpp"
#include "folivane_objkit/document.hpp"
#include "open_document_fixtures.hpp"

namespace structured_export_test {

namespace {

using namespace open_document_test;
namespace se = folivane_lib::structured_export;
using folivane_objkit::document::Document;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::TableCell;

Document load(const std::string& pdf) {
    auto doc = Document::load_mem(to_bytes(pdf));
    EXPECT_TRUE(doc);
    return std::move(*doc);
}

Block cell(std::string text, std::uint16_t row, std::uint16_t col, std::size_t page, bool continues = false) {
    Block b;
    b.kind = TableCell{false, row, col, 1, 1};
    b.text = std::move(text);
    b.page = page;
    b.continues_previous = continues;
    return b;
}

// Flattens a table into one string per row, with | between the cells. The list grows to the
// highest row met, so a row without cells shows as an empty string. Cells are joined in the order
// they are stored, not sorted by column, so a wrong cell order changes the string.
std::vector<std::string> rows_of(const se::ExtractedTable& t) {
    std::vector<std::string> out;
    for (const auto& c : t.cells) {
        if (out.size() <= c.row) out.resize(c.row + 1);
        out[c.row] += (out[c.row].empty() ? "" : "|") + c.text;
    }
    return out;
}

TEST(StructuredExport, TablesFromBlocks) {
    // Page 0: a header and a row; page 1 repeats the header and goes on.
    std::vector<Block> repeated = {cell("Name", 0, 0, 0), cell("Value", 0, 1, 0),      cell(" a ", 1, 0, 0),
                                   cell("1", 1, 1, 0),    cell("Name", 0, 0, 1, true), cell("Value", 0, 1, 1),
                                   cell("b", 1, 0, 1),    cell("2", 1, 1, 1)};
    // Row 0 of page 1 equals the header and is dropped, so row 1 of that page becomes row 2 of the
    // joined table. The cell " a " comes back without its blanks.
    auto tables = se::tables_from_blocks(repeated);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].page, 0u);
    EXPECT_EQ(rows_of(tables[0]), (std::vector<std::string>{"Name|Value", "a|1", "b|2"}));

    // Another first row on the next page stays as data.
    std::vector<Block> other = repeated;
    // Blocks 4 and 5 are the first row of page 1. As c and 3 they no longer match the header, so
    // the row is kept as row 2 and b|2 moves to row 3.
    other[4].text = "c";
    other[5].text = "3";
    tables = se::tables_from_blocks(other);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(rows_of(tables[0]), (std::vector<std::string>{"Name|Value", "a|1", "c|3", "b|2"}));

    // Without the continuation mark, two tables; a restart of the cell
    // order on one page, two tables as well.
    std::vector<Block> separate = repeated;
    // Block 4 is the one block that carries the mark, so clearing it cuts the link between the
    // pages.
    separate[4].continues_previous = false;
    EXPECT_EQ(se::tables_from_blocks(separate).size(), 2u);
    // The rows run 0, 3, 0, 1 on one page: the fall from 3 to 0 starts the second table, while the
    // gap from 0 to 3 does not.
    std::vector<Block> restart = {cell("a", 0, 0, 0), cell("b", 3, 0, 0), cell("c", 0, 0, 0), cell("d", 1, 0, 0)};
    tables = se::tables_from_blocks(restart);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(rows_of(tables[1]), (std::vector<std::string>{"c", "d"}));
    // A continuation mark with nothing before it opens a table of its own.
    EXPECT_EQ(se::tables_from_blocks(std::vector<Block>{cell("x", 0, 0, 1, true)}).size(), 1u);
}

TEST(StructuredExport, WhichCellTextsAreNumbers) {
    // An empty expectation means the cell stays text. A leading zero keeps 007 as text, since a
    // number would lose the zeros, but 0 and 0.5 pass. Fifteen digits pass and sixteen do not, as
    // Excel keeps 15 significant digits. A comma, an exponent or a leading blank also makes it
    // text.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"0.5", 0.5},
        {"-12.75", -12.75},
        {"0", 0.0},
        {"12", 12.0},
        {"1.", 1.0},
        {"007", {}},
        {"0123", {}},
        {"1.2.3", {}},
        {"1234567890123456", {}},
        {"123456789012345", 123456789012345.0},
        {"-", {}},
        {".", {}},
        {"-0.25", -0.25},
        {"-012", {}},
        {"1,234", {}},
        {"1e3", {}},
        {" 5", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(se::excel_number(text), expected) << text;
}

TEST(StructuredExport, CountThenExportReadsTheDocumentOnce) {
    ScratchDir dir;
    se::TableCache cache;
    const Document doc = load(table_document());
    const se::Fingerprint state{41, 7};
    // The counter runs on through the whole process, so each check is relative to this starting
    // value.
    const std::size_t before = se::testing::recognitions();
    const auto count = se::count_doc_tables(cache, state, doc.clone());
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(se::testing::recognitions(), before + 1);

    const auto first = se::export_doc_tables_cached(cache, state, doc.clone(), dir.path() / "t.xlsx");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(se::testing::recognitions(), before + 1) << "the export read the document again";
    EXPECT_TRUE(fs::exists(dir.path() / "t.xlsx"));

    // The entry serves one export; the next one reads the document.
    ASSERT_TRUE(se::export_doc_tables_cached(cache, state, doc.clone(), dir.path() / "t.xlsx"));
    EXPECT_EQ(se::testing::recognitions(), before + 2);

    // Another document state does not take the cached tables.
    ASSERT_TRUE(se::count_doc_tables(cache, state, doc.clone()));
    // The state differs in its second number alone. The count above read the document once and
    // this export reads it again, which takes the counter from before + 2 to before + 4.
    ASSERT_TRUE(se::export_doc_tables_cached(cache, {41, 8}, doc.clone(), dir.path() / "t.xlsx"));
    EXPECT_EQ(se::testing::recognitions(), before + 4);
    // and the mismatch emptied the cache.
    ASSERT_TRUE(se::export_doc_tables_cached(cache, state, doc.clone(), dir.path() / "t.xlsx"));
    EXPECT_EQ(se::testing::recognitions(), before + 5);
}

TEST(StructuredExport, ScannedDocumentWritesNothing) {
    ScratchDir dir;
    se::TableCache cache;
    const Document doc = load(scanned_document());
    const auto count = se::count_doc_tables(cache, {42, 1}, doc.clone());
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0u);
    // Zero tables is a valid count but an error for the export, which has nothing to write.
    const auto tables = se::export_doc_tables_cached(cache, {42, 1}, doc.clone(), dir.path() / "t.xlsx");
    ASSERT_FALSE(tables);
    EXPECT_EQ(tables.error(), "no-tables-found: no tables were recognised in this document.");
    const auto markdown = se::export_doc_as_markdown(doc.clone(), dir.path() / "d.md");
    ASSERT_FALSE(markdown);
    EXPECT_EQ(markdown.error(), "Markdown export found no text. The document may be scanned; run OCR first.");
    // The folder is checked as a whole, so a leftover temporary file would fail the test just as a
    // target file would.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StructuredExport, MarkdownExportWritesTheDocument) {
    ScratchDir dir;
    const auto written = se::export_doc_as_markdown(load(table_document()), dir.path() / "d.md");
    ASSERT_TRUE(written) << written.error();
    // The whole file is compared. Codes such as 007 and 0123 keep their leading zeros.
    EXPECT_EQ(to_string(read_file(dir.path() / "d.md")),
              "The sample was measured twice and the means are given in the table below.\n\n"
              "| Item | Amount | Code |\n| --- | --- | --- |\n| Mass | 0.5 | 007 |\n| Length | -12.75 | 0123 |\n"
              "| Width | 1.2.3 | 1234567890123456 |\n");
}

// A folder made read-only: the temporary file beside the target and the
// in-place overwrite are both refused (the hooks stand in for the
// permissions, which do not stop a test running as root).
TEST(StructuredExport, FailedWriteLeavesTheOldFile) {
    namespace hooks = folivane_lib::atomic_file::testing;
    using Step = hooks::Step;
    ScratchDir dir;
    const fs::path md = dir.write("old.md", to_bytes("old markdown"));
    const fs::path xlsx = dir.write("old.xlsx", to_bytes("old workbook"));
    ::chmod(dir.path().c_str(), 0555);
    // The hook answers with an errno for a step that is to fail and with 0 for one that may go on.
    hooks::set_fault_hook([](Step s) { return s == Step::CreateTemp || s == Step::WriteInPlace ? EACCES : 0; });
    const std::string denied = folivane_objkit::error::IoError::from_errno(EACCES).message;
    const auto markdown = se::export_doc_as_markdown(load(table_document()), md);
    se::TableCache cache;
    const auto tables = se::export_doc_tables_cached(cache, {0, 0}, load(table_document()), xlsx);
    // Hook and folder mode are put back before the first ASSERT, because a failed ASSERT returns
    // from the test at once and would leave both in force for what runs next.
    hooks::set_fault_hook(nullptr);
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_FALSE(markdown);
    EXPECT_TRUE(markdown.error().starts_with("Failed to save Markdown file: ")) << markdown.error();
    ASSERT_FALSE(tables);
    EXPECT_TRUE(tables.error().starts_with("Failed to save Excel file: ")) << tables.error();
    EXPECT_EQ(to_string(read_file(md)), "old markdown");
    EXPECT_EQ(to_string(read_file(xlsx)), "old workbook");
}

TEST(StructuredExport, PageTextBlockKinds) {
    Block heading;
    heading.kind = pdf_engine::blocks::Heading{2};
    heading.bbox = {1, 2, 3, 4};
    Block item;
    item.kind = pdf_engine::blocks::ListItem{0, 1};
    // A block with its default kind counts as a paragraph. List items and table cells have no name
    // of their own here and both come out as other.
    const auto dtos = se::text_block_dtos(std::vector<Block>{Block{}, heading, item, cell("x", 0, 0, 0)});
    ASSERT_EQ(dtos.size(), 4u);
    EXPECT_EQ(dtos[0].kind, "paragraph");
    EXPECT_EQ(dtos[1].kind, "heading");
    EXPECT_EQ(dtos[1].bbox, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(dtos[2].kind, "other");
    EXPECT_EQ(dtos[3].kind, "other");
}

}  // namespace

}  // namespace structured_export_test
