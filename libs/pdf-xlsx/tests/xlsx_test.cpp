/*
 * Tests the PDF to xlsx export from its date helpers up to whole workbooks. Most tests build a
 * small PDF in memory with text_pdf, load it, export it and either check the returned summary or
 * pass the bytes to readback, which has openpyxl report the workbook as JSON. Where Python or
 * openpyxl is absent, the tests that need readback skip at that point, after their direct checks
 * have run. Two further concerns are tested on Workbook itself: the limits of a sheet, and the
 * scratch folder it uses while it is open.
 */
#include "pdf_xlsx/xlsx.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_xlsx/workbook.hpp"

namespace xlsx_test {

using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;
using pdf_xlsx::days_from_civil;
using pdf_xlsx::parse_pdf_date;
using pdf_xlsx::parse_pdf_tz_offset;

TEST(XlsxDates, CivilDaysAndZones) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // 1 March 2000 opens a new 400-year era in the calculation, the day after a leap day that a
    // century year has only when 400 divides it.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
    // 1900 is no leap year. This day count times 86,400 is the earliest creation time the export
    // accepts, -2,208,988,800.
    EXPECT_EQ(days_from_civil(1900, 1, 1), -25567);

    struct Zone {
        const char* text;
        // Empty when the zone must be refused, which differs from an offset of 0.
        std::optional<std::int64_t> offset;
    };
    // The refusals cover a non-zero offset after Z, one and three digits, a sign alone, hours past
    // 23, minutes past 59, a stray character after a good offset, and a first character that is no
    // sign.
    const Zone zones[] = {
        {"", 0},           {"Z", 0},        {"z", 0},         {"Z00'00'", 0},    {"Z'", 0},
        {"Z00:00", 0},     {"Z01'00'", {}}, {"Zx", {}},       {"+01'00'", 3600}, {"-05'30'", -19800},
        {"+05:30", 19800}, {"+01", 3600},   {"+1", {}},       {"+123", {}},      {"+", {}},
        {"+24'00'", {}},   {"+23'60'", {}}, {"+01'00'x", {}}, {"*01", {}},
    };
    for (const auto& z : zones) EXPECT_EQ(parse_pdf_tz_offset(z.text), z.offset) << z.text;

    struct Date {
        const char* text;
        std::optional<std::int64_t> time;
    };
    // "D:2024-03-15" is cut at its first '-', leaving the year 2024 and the zone "-03-15", which
    // its second '-' spoils. "D:2024031514300000" has 16 digits where 14 is the most, and "D:2O24"
    // holds a letter O.
    const Date dates[] = {
        {"D:20240315143000+01'00'", 1710509400},  // 2024-03-15T13:30:00Z
        {"D:2024", 1704067200},                   // 2024-01-01T00:00:00Z
        {"D:20240315143000Z00'00'", 1710513000},  // Ghostscript's zone
        {"D:20240315143000Z'", 1710513000},       // LibreOffice's
        {"  D:20240315143000Z  ", 1710513000},
        {"20240315", 1710460800},
        {"D:20240230", {}},  // 30 February
        {"D:20240229", 1709164800},
        {"D:19000229", {}},
        {"D:202403151", {}},  // odd length
        {"D:2024031514300000", {}},
        {"D:2024-03-15", {}},
        {"D:20241315", {}},
        {"D:20240315240000", {}},
        {"D:20240315235960", {}},
        {"D:20240315143000+01'00'junk", {}},
        {"D:2O24", {}},
    };
    for (const auto& d : dates) EXPECT_EQ(parse_pdf_date(d.text), d.time) << d.text;
}

// ---- documents --------------------------------------------------------------

struct Word {
    // In PDF units from the page's lower left corner, so a larger y is higher on the page.
    double x, y;
    // Goes into the content stream between parentheses without escaping: "(42)" works because
    // balanced parentheses are legal inside a PDF string, a lone one or a backslash would not be
    // read as written.
    std::string text;
    double size = 10;
};

// Pages of Helvetica words at their positions, with an /Info dictionary of
// the given entries (none when empty), direct or through a reference.
std::string text_pdf(const std::vector<std::vector<Word>>& pages, std::string info = "", bool info_direct = false) {
    PdfBuilder b;
    // Each page names its parent, and the parent lists its pages: the tree's number is reserved
    // now and its object filled in once all the pages are known.
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& words : pages) {
        std::string content;
        // Each word gets its own BT and ET, which resets the text matrix, so Td moves from the
        // page's origin and not from the word before.
        for (const auto& w : words)
            content += fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", w.size, w.x, w.y, w.text);
        const auto c = b.add_stream("", content);
        const auto p = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
            PdfBuilder::ref(tree), PdfBuilder::ref(c), PdfBuilder::ref(font)));
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
    std::string trailer = "/Root " + PdfBuilder::ref(catalog);
    if (!info.empty()) {
        // Direct puts the dictionary into the trailer itself, otherwise the trailer refers to an
        // object; the export has a separate path for each.
        if (info_direct) {
            trailer += " /Info << " + info + " >>";
        } else {
            trailer += " /Info " + PdfBuilder::ref(b.add("<< " + info + " >>"));
        }
    }
    b.trailer(trailer);
    return b.build();
}

// Records a failure and returns an empty document when loading fails: ASSERT macros need a
// function that returns void, so the test goes on and fails at its own checks.
Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

// Lines of two words at x = 72 and x = 300, the first at y0 and each next one 14 lower: three rows
// from 700 stand at 700, 686 and 672. Two or more such lines are what the detector takes for a
// table.
std::vector<Word> grid(double y0, std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<Word> words;
    double y = y0;
    for (const auto& [a, b] : rows) {
        words.push_back({72, y, a});
        words.push_back({300, y, b});
        y -= 14;
    }
    return words;
}

constexpr const char* PYTHON = "/usr/bin/python3";

// openpyxl's reading of workbooks, one object each (one interpreter for
// all: starting openpyxl takes a quarter of a second); none (the test
// skips) without it.
std::optional<std::vector<nlohmann::json>> readback(const std::vector<std::vector<std::uint8_t>>& workbooks,
                                                    const folivane_test::TempDir& dir) {
    std::string paths;
    // The files are numbered and passed in order, so the result at index i belongs to workbook i.
    for (std::size_t i = 0; i < workbooks.size(); ++i) {
        const auto path = dir.file(fmt::format("w{}.xlsx", i)).string();
        folivane_test::write_file(path, std::string(workbooks[i].begin(), workbooks[i].end()));
        paths += " " + path;
    }
    if (!std::filesystem::exists(PYTHON)) return std::nullopt;
    const auto script = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-xlsx/tests/xlsx_readback.py";
    const auto run =
        folivane_test::run_tool(fmt::format("{} {}{}", PYTHON, script, paths), folivane_test::Stderr::Merge);
    // The script's exit code 77, the customary code for a skipped test, is taken as "cannot run
    // here" and not as a failure. run.status is a raw wait status, so the code has to be extracted
    // first.
    if (WEXITSTATUS(run.status) == 77) return std::nullopt;
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<nlohmann::json> out;
    std::size_t at = 0;
    // The script prints one JSON object a line. After a failed run the output is an error message,
    // stderr being merged in, so it is not parsed.
    while (run.status == 0 && at < run.output.size()) {
        const auto end = run.output.find('\n', at);
        // For a last line without a newline, end is npos and the length runs past the text, which
        // substr cuts at its end.
        out.push_back(nlohmann::json::parse(run.output.substr(at, end - at)));
        at = end == std::string::npos ? run.output.size() : end + 1;
    }
    EXPECT_EQ(out.size(), workbooks.size());
    // Callers index by workbook: after a failed run they find empty objects instead of reading
    // past the end, and the failures recorded above still stand.
    out.resize(workbooks.size(), nlohmann::json::object());
    return out;
}

// Covers a page with one table, a page with none and a page with two, and with them the sheet
// names, cell types, column widths and creation time.
TEST(XlsxExport, SheetsCellsAndWidthsThroughOpenpyxl) {
    const auto pdf =
        text_pdf({grid(700, {{"Item", "Amount"}, {"Tea", "1,234.56"}, {"Cake", "(42)"}}),
                  {{72, 700, "A page of prose without any table"}},
                  [] {
                      auto w = grid(700, {{"a", "50%"}, {"b", "007"}});
                      // A line of one block at 672, between the first grid's last row at 686 and
                      // the second's first at 650, splits the two; without it they would be one
                      // run of lines.
                      w.push_back({72, 672, "Between the tables"});
                      for (auto& x : grid(650, {{"c", "1.234,56"}, {"d", "inf"}, {"e", "4111111111111111"}}))
                          w.push_back(x);
                      return w;
                  }()},
                 "/CreationDate (D:20240315143000+01'00')");
    const Document doc = load(pdf);
    auto exported = pdf_xlsx::export_xlsx(doc);
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->pages_converted, 3u);
    EXPECT_EQ(exported->pages_left_out, 0u);
    // The page of prose adds no sheet, so three pages give one sheet for page 1 and two for page
    // 3.
    ASSERT_EQ(exported->sheets.size(), 3u);
    EXPECT_EQ(exported->sheets[0].name, "Page 1");
    EXPECT_EQ(exported->sheets[0].rows, 3u);
    EXPECT_EQ(exported->sheets[0].columns, 2u);

    folivane_test::TempDir dir("xlsx-export");
    const auto read = readback({exported->bytes}, dir);
    if (!read) GTEST_SKIP() << "openpyxl is missing";
    const auto* got = &read->front();
    // The width of 15 reads back as 15.7109375: 15 digits of 7 pixels plus 5 of padding are 110
    // pixels, and 110 / 7 cut down to a 256th is 4022 / 256. The types matter as much as the
    // values: "007", "inf" and the 16-digit code must come back as strings, "(42)" as the number
    // -42.
    const auto expected = nlohmann::json::parse(R"({
      "created": "2024-03-15T13:30:00Z",
      "sheets": [
        {"name": "Page 1", "rows": [[["str", "Item"], ["str", "Amount"]], [["str", "Tea"], ["float", 1234.56]],
                                     [["str", "Cake"], ["float", -42.0]]], "widths": {"A": 15.7109375, "B": 15.7109375}},
        {"name": "Page 3 Table 1", "rows": [[["str", "a"], ["float", 0.5]], [["str", "b"], ["str", "007"]]],
         "widths": {"A": 15.7109375, "B": 15.7109375}},
        {"name": "Page 3 Table 2", "rows": [[["str", "c"], ["str", "1.234,56"]], [["str", "d"], ["str", "inf"]],
                                              [["str", "e"], ["str", "4111111111111111"]]],
         "widths": {"A": 15.7109375, "B": 15.7109375}}
      ]
    })");
    EXPECT_EQ(*got, expected) << got->dump(1);

    // The same document always gives the same bytes.
    auto again = pdf_xlsx::pdf_to_xlsx(doc);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, exported->bytes);
}

// Each date goes through a whole export. All the workbooks are gathered first and read in one run
// of the interpreter.
TEST(XlsxExport, CreationDates) {
    struct Case {
        std::string info;
        bool direct;
        const char* created;
    };
    // 1970-01-01T00:00:01Z marks the fallback. It is expected for impossible and odd-length dates,
    // for a name in place of a string, for 1899, which lies before the first year a workbook can
    // carry, and for 1970-01-01T00:00:00Z, which parses to 0 and is moved on by one second. The
    // last two cases have an /Info without a date and no /Info at all.
    const Case cases[] = {
        {"/CreationDate (D:20240315143000+01'00')", false, "2024-03-15T13:30:00Z"},
        {"/CreationDate (D:2024)", true, "2024-01-01T00:00:00Z"},
        {"/CreationDate (D:20240315143000Z00'00')", false, "2024-03-15T14:30:00Z"},
        {"/CreationDate (D:20240315143000Z')", false, "2024-03-15T14:30:00Z"},
        {"/CreationDate (D:20240230)", false, "1970-01-01T00:00:01Z"},
        {"/CreationDate (D:202403151)", false, "1970-01-01T00:00:01Z"},
        // UTF-16 with its byte-order mark is no UTF-8: the epoch, as specified.
        {"/CreationDate <FEFF0044003A0032003000320034>", false, "1970-01-01T00:00:01Z"},
        {"/CreationDate /D:2024", false, "1970-01-01T00:00:01Z"},
        {"/CreationDate (D:19700101000000Z)", false, "1970-01-01T00:00:01Z"},
        {"/CreationDate (D:18991231)", false, "1970-01-01T00:00:01Z"},
        {"/Title (no date)", false, "1970-01-01T00:00:01Z"},
        {"", false, "1970-01-01T00:00:01Z"},
    };
    std::vector<std::vector<std::uint8_t>> workbooks;
    for (const auto& c : cases) {
        // One word on one page makes no table, so each workbook holds just the default empty
        // sheet.
        const Document doc = load(text_pdf({{{72, 700, "prose"}}}, c.info, c.direct));
        auto bytes = pdf_xlsx::pdf_to_xlsx(doc);
        ASSERT_TRUE(bytes.has_value());
        // A document without a date gives equal bytes too.
        EXPECT_EQ(*pdf_xlsx::pdf_to_xlsx(doc), *bytes) << c.info;
        workbooks.push_back(std::move(*bytes));
    }
    folivane_test::TempDir dir("xlsx-dates");
    const auto read = readback(workbooks, dir);
    if (!read) GTEST_SKIP() << "openpyxl is missing";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& got = (*read)[i];
        EXPECT_EQ(got["created"], cases[i].created) << cases[i].info;
        // Stops the test here on a wrong count, before the lines below index the first sheet.
        ASSERT_EQ(got["sheets"].size(), 1u);
        EXPECT_EQ(got["sheets"][0]["name"], "Sheet1") << "no tables: one empty sheet";
        EXPECT_EQ(got["sheets"][0]["rows"], nlohmann::json::array());
    }
}

TEST(XlsxExport, FirstFiveHundredPagesOnly) {
    std::vector<std::vector<Word>> pages(600, std::vector<Word>{{72, 700, "prose"}});
    // Pages count from one, so index 499 is page 500, the last one converted, and index 500 is the
    // first one left out. Both hold a table, and only page 500 may give a sheet.
    pages[499] = grid(700, {{"p", "500"}, {"q", "1"}});
    pages[500] = grid(700, {{"p", "501"}, {"q", "1"}});
    const Document doc = load(text_pdf(pages));
    auto exported = pdf_xlsx::export_xlsx(doc);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->pages_converted, 500u);
    // 600 pages less the 500 converted.
    EXPECT_EQ(exported->pages_left_out, 100u);
    ASSERT_EQ(exported->sheets.size(), 1u);
    EXPECT_EQ(exported->sheets[0].name, "Page 500");
}

// First the writer's limits on a Workbook directly, then one of them reached through a PDF.
TEST(XlsxExport, WriterLimitsFailTheExport) {
    // A cell beyond the sheet, a text longer than a cell holds: the writer's
    // error, no workbook.
    auto workbook = pdf_xlsx::workbook::Workbook::create();
    ASSERT_TRUE(workbook.has_value()) << workbook.error();
    auto sheet = workbook->add_worksheet("S");
    ASSERT_TRUE(sheet.has_value());
    // Rows and columns count from zero: a sheet has 16,384 columns and 1,048,576 rows, so these
    // indexes are each one past the last.
    EXPECT_FALSE(workbook->write_number(*sheet, 0, 16384, 1.0).has_value());
    EXPECT_FALSE(workbook->write_number(*sheet, 1'048'576, 0, 1.0).has_value());
    // A cell holds at most 32,767 characters; the same call with exactly that many succeeds
    // further down, which pins the limit from both sides.
    EXPECT_FALSE(workbook->write_text(*sheet, 0, 0, std::string(32768, 'x')).has_value());
    EXPECT_FALSE(workbook->set_column_width(*sheet, 0, 16384, 15).has_value());
    EXPECT_FALSE(workbook->add_worksheet("S").has_value()) << "a name used twice";
    // Square brackets are among the characters a sheet name may not contain.
    EXPECT_FALSE(workbook->add_worksheet("a[b]").has_value());
    EXPECT_TRUE(workbook->write_text(*sheet, 0, 0, std::string(32767, 'x')).has_value());
    // The refused calls leave the workbook usable: it still saves.
    EXPECT_TRUE(workbook->save().has_value());

    // The long texts set small enough to end before the numbers beside them
    // (a text that ran off the page would be cut at its edge).
    std::vector<Word> wide;
    // A Helvetica w is 0.722 of the font size wide, so 20,000 of them at 0.009 take about 130
    // units and end near 202, short of the number at 300.
    for (int i = 0; i < 2; ++i) wide.push_back({72, 700.0 - 14 * i, std::string(40000 / 2, 'w'), 0.009});
    // Two lines whose first column holds the long text and a number beside it.
    wide.push_back({300, 700, "1"});
    wide.push_back({300, 686, "2"});
    auto failed = pdf_xlsx::pdf_to_xlsx(load(text_pdf({wide})));
    ASSERT_TRUE(failed.has_value()) << "20,000 characters fit";
    // 33,000 characters pass the cell's limit yet end near 286, still left of 300, so the line
    // keeps its two columns and the table is detected. The failure then comes from writing the
    // cell.
    std::vector<Word> too_long = {
        {72, 700, std::string(33000, 'w'), 0.009}, {300, 700, "1"}, {72, 686, "b"}, {300, 686, "2"}};
    auto refused = pdf_xlsx::pdf_to_xlsx(load(text_pdf({too_long})));
    ASSERT_FALSE(refused.has_value());
    // The writer's message reaches the caller as an error of this kind, and display() puts the
    // prefix in front of it.
    EXPECT_EQ(refused.error().kind, pdf_xlsx::XlsxError::Kind::Xlsx);
    EXPECT_TRUE(refused.error().display().starts_with("XLSX error: ")) << refused.error().display();
}

TEST(XlsxExport, ScratchFolderInTheRuntimeFolderOrTheTemporaryOne) {
    // The writer's files go to a private folder in the session's runtime
    // folder when there is one, else in the temporary folder; either way the
    // folder is gone once the workbook is saved.
    namespace fs = std::filesystem;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    // The process number keeps test runs at the same time out of each other's folder, which would
    // upset the counts.
    const fs::path runtime = fs::temp_directory_path() / fmt::format("xlsx-runtime-{}", ::getpid());
    fs::create_directories(runtime);
    const auto scratch_folders = [](const fs::path& in) {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(in))
            n += entry.path().filename().string().starts_with("folivane-xlsx-") ? 1 : 0;
        return n;
    };
    struct Case {
        std::string runtime;
        std::size_t in_runtime;
    };
    // A folder that exists is used. One that does not exist and a relative path are both passed
    // over: the workbook still opens, and nothing appears in the runtime folder.
    for (const Case& c : {Case{runtime.string(), 1}, Case{(runtime / "missing").string(), 0}, Case{"relative", 0}}) {
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        auto workbook = pdf_xlsx::workbook::Workbook::create();
        ASSERT_TRUE(workbook.has_value()) << c.runtime << ": " << workbook.error();
        // Counted while the workbook is open, since the folder exists only for that time.
        EXPECT_EQ(scratch_folders(runtime), c.in_runtime) << c.runtime;
        auto sheet = workbook->add_worksheet("S");
        ASSERT_TRUE(sheet.has_value());
        ASSERT_TRUE(workbook->write_number(*sheet, 0, 0, 1.0).has_value());
        auto bytes = workbook->save();
        ASSERT_TRUE(bytes.has_value()) << c.runtime << ": " << bytes.error();
        EXPECT_GT(bytes->size(), 2u);
        // An xlsx file is a zip archive, whose first two bytes are "PK".
        EXPECT_EQ((*bytes)[0], 'P') << c.runtime;
        // Assigning an error destroys the Workbook held until now, so the count after it covers
        // what saving and destruction remove together.
        workbook = std::unexpected(std::string());
        EXPECT_EQ(scratch_folders(runtime), 0u) << c.runtime;
    }
    // The environment belongs to the whole process: later tests must find the variable as it was,
    // or unset if it was unset.
    if (kept) {
        ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(runtime);
}

// A column of marks set in a symbolic Symbol or Wingdings, whose ToUnicode
// map reads each code as U+F000 + code (as Word embeds it): the sheet's face
// would draw that as a box, so the cell holds the character the code stands
// for in that font, and digits so set in Symbol are the number they show.
TEST(XlsxExport, SymbolFontCodesReadAsTheirCharactersThroughOpenpyxl) {
    struct Case {
        std::string_view font;
        std::string_view expected;
    };
    // Column A in Helvetica; column B's marks: the codes 0xB7, 0x61 with
    // 0x80, and "12". In Symbol the bullet, alpha with a code Symbol has no
    // glyph for, and a number; in Wingdings a clock face, the sign of Cancer
    // with a circled zero, and an open folder with a page.
    const Case cases[] = {
        {"SymbolMT", R"([
          [["str", "Item"], ["str", "Mark"]], [["str", "Tea"], ["str", "\u2022"]],
          [["str", "Cake"], ["str", "\u03b1\uf080"]], [["str", "Jam"], ["float", 12.0]]
        ])"},
        {"Wingdings", R"([
          [["str", "Item"], ["str", "Mark"]], [["str", "Tea"], ["str", "\ud83d\udd50"]],
          [["str", "Cake"], ["str", "\u264b\u24ea"]], [["str", "Jam"], ["str", "\ud83d\udcc2\ud83d\udcc4"]]
        ])"},
    };
    for (const Case& c : cases) {
        // F1 sets the plain words and F2 the marks in the font under test. The marks are hex
        // strings of raw codes: <3132> is 0x31 0x32, which Symbol shows as the digits 12, so the
        // cell is a number, while Wingdings shows two pictures and the cell is text.
        const std::string pdf = folivane_test::symbolic_symbol_document(
            "BT /F1 10 Tf 72 700 Td (Item) Tj ET BT /F1 10 Tf 300 700 Td (Mark) Tj ET\n"
            "BT /F1 10 Tf 72 686 Td (Tea) Tj ET BT /F2 10 Tf 300 686 Td <B7> Tj ET\n"
            "BT /F1 10 Tf 72 672 Td (Cake) Tj ET BT /F2 10 Tf 300 672 Td <6180> Tj ET\n"
            "BT /F1 10 Tf 72 658 Td (Jam) Tj ET BT /F2 10 Tf 300 658 Td <3132> Tj ET\n",
            c.font);
        auto bytes = pdf_xlsx::pdf_to_xlsx(load(pdf));
        ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
        folivane_test::TempDir dir("xlsx-symbol");
        const auto read = readback({*bytes}, dir);
        if (!read) GTEST_SKIP() << "openpyxl is missing";
        const auto& sheets = read->front()["sheets"];
        // One table on one page gives one sheet; the dump shows what came instead if detection
        // split it.
        ASSERT_EQ(sheets.size(), 1u) << sheets.dump(1);
        EXPECT_EQ(sheets[0]["rows"], nlohmann::json::parse(c.expected)) << c.font << sheets[0]["rows"].dump();
    }
}

}  // namespace xlsx_test
