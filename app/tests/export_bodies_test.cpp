// The export bodies: the output-path check before anything else, the
// document copy an edit made meanwhile does not reach, the table count and
// the export after it sharing one recognition, a cache key that another
// document can never match, and failures reported as they are.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/export_bodies.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/office_export.hpp"
#include "folivane_lib/structured_export.hpp"
#include "folivane_test/peer_tools.hpp"
#include "log_capture.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace export_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::Bytes;
using open_document_test::ScratchDir;
using open_document_test::to_bytes;
namespace fs = std::filesystem;
namespace se = folivane_lib::structured_export;
using folivane_objkit::document::Document;

// Reads in binary mode so that two exports can be compared byte for byte. A file that cannot be
// opened reads as an empty string, so two missing files would compare equal; check the export's
// own answer before relying on the comparison.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A ruled table whose words differ from the shared fixture's.
std::string other_table_document() {
    using open_document_test::text_line;
    // "Quince" occurs in this table and "Mass" does not, so a search for the two words in a
    // workbook tells which document its tables came from.
    const std::vector<std::vector<std::string>> rows = {
        {"Fruit", "Count", "Shelf"}, {"Apple", "12", "A1"}, {"Pear", "7", "B2"}, {"Quince", "3", "C3"}};
    std::string c = text_line(50, 720, "The fruit in stock at the end of the week is listed in the table below.");
    // Lays the cells out on a grid: columns at x 50, 200 and 350, rows at y 680, 665, 650 and 635.
    // Row 2, column 1 ("7") lands at (200, 650). The casts keep the arithmetic in int.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k)
            c += text_line(50 + 150 * static_cast<int>(k), 680 - 15 * static_cast<int>(r), rows[r][k]);
    // The rule of the table: a filled rectangle 400 wide and half a unit high at y 600, below the
    // last row at 635.
    c += "50 600 400 0.5 re f\n";
    return open_document_test::pages_document({c});
}

// The shared strings of a workbook (its text cells), read with Python's own
// zip reader.
std::string workbook_strings(const fs::path& xlsx) {
    // Merging stderr puts a Python traceback into the returned string, so a missing or damaged
    // workbook shows its cause in the assertion message. The path is wrapped in single quotes for
    // the shell and therefore must not contain one.
    return folivane_test::run_tool(
               "python3 -c 'import sys,zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
               ".read(\"xl/sharedStrings.xml\").decode())' '" +
                   xlsx.string() + "'",
               folivane_test::Stderr::Merge)
        .output;
}

// A long document with a line of text on every page.
std::string long_document(int pages) {
    // Pages are numbered from 1, so the text "Page 300" stands on the last page of a 300-page
    // document and proves that an export got to the end.
    std::vector<std::string> contents;
    for (int i = 1; i <= pages; ++i)
        contents.push_back(open_document_test::text_line(72, 700, "Page " + std::to_string(i) + " of the long report"));
    return open_document_test::pages_document(contents);
}

// Building the arguments through the JSON library escapes quotes and backslashes in the path.
// /tmp/a.md becomes {"outputPath":"/tmp/a.md"}.
std::string path_args(const fs::path& path) { return nlohmann::json{{"outputPath", path.string()}}.dump(); }

// Wires a dispatcher to an application state and a scripted handle, but registers no export
// command. Tests that put their own work behind an export derive from this class directly and
// register the handler themselves; RegisteredExports adds the real ones. The member order matters:
// log is built from the path of scratch, so scratch has to be declared before it.
class ExportBodies : public ::testing::Test {
protected:
    // The handle gets its cache directory and goes into the state before the dispatcher takes the
    // state over. The other command groups are registered because tests mix exports with edits and
    // a heartbeat, such as set_metadata and add_watermark.
    ExportBodies() : dispatcher(2, 2), log(scratch.path()) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        handle->set_cache(scratch.path() / "cache");
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        register_markup_commands(dispatcher);
        register_session_info_commands(dispatcher);
    }
    // Opens without a password, so a document that needs one has to be opened by the test itself.
    // A failed assertion here leaves only this helper: the test goes on, and its later calls then
    // fail for want of the document.
    void open(const std::string& pdf) {
        auto doc = OpenDocument::open_bytes_with_password(to_bytes(pdf), std::nullopt);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    // Closes the active document, as closing its tab does.
    void close() {
        // Book, document slot and path slot are changed in one with_sessions call. The slot is
        // emptied even if the book has no active document, so closing twice does no harm to the
        // next test step.
        state->with_sessions([](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            if (auto id = book.active_id()) book.close(slot, p, *id);
            slot.reset();
        });
    }
    // Blocks until the command has answered and gives the answer as text: "ok:" or "err:" followed
    // by JSON, as in ok:1 or err:"No PDF file open". A test that has to act while a command is
    // running must make this call on another thread.
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    // Needs an open document, since the result is dereferenced unchecked. The key is returned by
    // value and can still be compared after its document is closed.
    std::pair<std::uint64_t, std::uint64_t> fingerprint() {
        return *state->with_document(
            [](const OpenDocument& doc) -> std::expected<se::Fingerprint, std::string> { return doc.fingerprint(); });
    }
    // Gives the address for comparison only. Once the document is closed the view may be gone, so
    // the pointer must not be followed. Like fingerprint, it needs an open document.
    const void* view_address() {
        return *state->with_document(
            [](const OpenDocument& doc) -> std::expected<const void*, std::string> { return doc.engine().get(); });
    }
    // Tells that some entry is present, not which document it belongs to. A lock that cannot be
    // taken counts as no entry.
    bool cache_holds_entry() {
        auto entry = state->table_cache->entry.lock();
        return entry && (*entry)->has_value();
    }

    ScratchDir scratch;
    Dispatcher dispatcher;
    LogCapture log;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
};

class RegisteredExports : public ExportBodies {
protected:
    // Runs after the base constructor, when the dispatcher already holds the state.
    RegisteredExports() { bodies::register_export_bodies(dispatcher); }
};

TEST_F(RegisteredExports, OnlyTheConversionsWithAWorkAreRegistered) {
    EXPECT_TRUE(dispatcher.is_registered("count_document_tables"));
    EXPECT_TRUE(dispatcher.is_registered("export_tables_to_xlsx"));
    for (const char* conversion : {"convert_to_docx", "convert_to_xlsx", "convert_to_pptx", "export_as_markdown"})
        EXPECT_TRUE(dispatcher.is_registered(conversion)) << conversion;
    std::vector<std::string> extensions;
    for (const auto& row : bodies::conversion_rows()) extensions.emplace_back(row.extension);
    // The order counts as well as the set: AnEditDuringTheExportIsKeptButNotExported takes the
    // Markdown row by its index, 3.
    EXPECT_EQ(extensions, (std::vector<std::string>{"docx", "xlsx", "pptx", "md"}));
}

TEST_F(RegisteredExports, MarkdownPathIsCheckedFirstAndTheFileIsTheExportItself) {
    // The path is acceptable here, so the refusal can only come from the missing document.
    EXPECT_EQ(call("export_as_markdown", path_args(scratch.path() / "a.md")), "err:\"No PDF file open\"");
    open(open_document_test::table_document());
    struct Refused {
        std::string path, message;
    };
    // A document is open by now, so each refusal is due to the path alone. Each entry breaks a
    // rule of its own: relative.md, for one, has the right extension and fails only because it is
    // not absolute.
    for (const Refused& r : std::initializer_list<Refused>{
             {(scratch.path() / "x.pdf").string(), "Unsupported file extension '.pdf'. Allowed: md"},
             {"relative.md", "Only absolute filesystem paths are accepted"},
             {(scratch.path() / ".hidden.md").string(), "Hidden dot-files are not accepted for PDF workflows"},
             {"", "Path is empty"},
         })
        EXPECT_EQ(call("export_as_markdown", nlohmann::json{{"outputPath", r.path}}.dump()),
                  "err:" + nlohmann::json(r.message).dump())
            << r.path;
    // The start, finish and failure lines all begin with this text, so its absence shows that no
    // refused call got as far as the work.
    EXPECT_FALSE(log.has("export: ")) << log.text();

    // An upper-case extension is accepted: .MD passes where md is allowed.
    const fs::path upper = scratch.path() / "X.MD";
    EXPECT_EQ(call("export_as_markdown", path_args(upper)), "ok:null");
    EXPECT_TRUE(log.has("export: Markdown extraction started on worker thread"));
    EXPECT_TRUE(log.has("export: Markdown extraction finished"));
    const fs::path direct = scratch.path() / "direct.md";
    // The exporter takes its document by move, so it is given a clone and the open document stays
    // whole.
    auto copy = *state->with_document(
        [](const OpenDocument& doc) -> std::expected<Document, std::string> { return doc.document().clone(); });
    ASSERT_TRUE(se::export_doc_as_markdown(std::move(copy), direct));
    EXPECT_EQ(read_text(upper), read_text(direct));
    // The cell after a pipe shows that the table came out as a Markdown table and not as loose
    // lines of text.
    EXPECT_NE(read_text(upper).find("| Mass"), std::string::npos) << read_text(upper);
}

// The office commands check the path before anything else, log their two
// lines, and write exactly what the converter called directly writes.
TEST_F(RegisteredExports, OfficePathsAreCheckedFirstAndTheFileIsTheDirectExport) {
    struct Office {
        const char* command;
        const char* extension;
        const char* upper;
        bodies::ConversionWork direct;
    };
    // Each row pairs a command with the converter function it should end up calling, so the
    // command's file can be compared with a direct call.
    const Office rows[] = {
        {"convert_to_docx", "docx", "X.DOCX", pdf_session::convert_doc_to_docx},
        {"convert_to_xlsx", "xlsx", "X.XLSX", pdf_session::convert_doc_to_xlsx},
        {"convert_to_pptx", "pptx", "X.PPTX", pdf_session::convert_doc_to_pptx},
    };
    for (const Office& row : rows)
        EXPECT_EQ(call(row.command, path_args(scratch.path() / fmt::format("a.{}", row.extension))),
                  "err:\"No PDF file open\"")
            << row.command;
    open(open_document_test::table_document());
    for (const Office& row : rows) {
        SCOPED_TRACE(row.command);
        const fs::path refused = scratch.path() / "x.pdf";
        // The path is refused although a document is open, and the message names the one extension
        // that this command takes.
        EXPECT_EQ(call(row.command, path_args(refused)),
                  fmt::format("err:\"Unsupported file extension '.pdf'. Allowed: {}\"", row.extension));
        EXPECT_FALSE(fs::exists(refused));
        // Holds only while no conversion has run, because the log is shared by all three commands.
        // That is why the successful exports have a loop of their own after this one.
        EXPECT_FALSE(log.has("export: ")) << log.text();
    }
    for (const Office& row : rows) {
        SCOPED_TRACE(row.command);
        // The log lines name the format in capitals. The shift works for lower-case ASCII letters
        // only: 'd' - 'a' + 'A' is 'D', so docx gives DOCX.
        const std::string kind = [&] {
            std::string k = row.extension;
            for (char& c : k) c = static_cast<char>(c - 'a' + 'A');
            return k;
        }();
        const fs::path upper = scratch.path() / row.upper;
        EXPECT_EQ(call(row.command, path_args(upper)), "ok:null");
        EXPECT_TRUE(log.has(fmt::format("export: {} conversion started on worker thread", kind))) << log.text();
        EXPECT_TRUE(log.has(fmt::format("export: {} conversion finished", kind))) << log.text();
        const fs::path direct = scratch.path() / fmt::format("direct.{}", row.extension);
        auto copy = *state->with_document(
            [](const OpenDocument& doc) -> std::expected<Document, std::string> { return doc.document().clone(); });
        ASSERT_TRUE(row.direct(std::move(copy), direct));
        const std::string written = read_text(upper);
        // The Office formats are ZIP packages, and a ZIP file with entries begins with the letters
        // PK. This keeps two equally wrong files from passing the comparison below.
        EXPECT_EQ(written.substr(0, 2), "PK");
        // Equality of the bytes requires that a converter gives the same package for the same
        // document each time; a time of writing stored in it would break this line.
        EXPECT_EQ(written, read_text(direct));
    }
}

// A converter that fails leaves the file at the target as it was: 501 pages
// are more than a presentation takes.
TEST_F(RegisteredExports, AFailedConversionKeepsTheExistingFile) {
    // One page over the limit of 500, so the converter refuses the document after the path has
    // been accepted.
    open(long_document(501));
    const fs::path out = scratch.path() / "x.pptx";
    { std::ofstream(out, std::ios::binary) << "the earlier presentation"; }
    const std::string message =
        "Failed to convert to PPTX: Document too large for PPTX conversion: 501 pages (limit: 500)";
    EXPECT_EQ(call("convert_to_pptx", path_args(out)), "err:" + nlohmann::json(message).dump());
    // The log carries the same message as the answer, behind a prefix of its own, and the failure
    // line takes the place of the finished line.
    EXPECT_TRUE(log.has("export: PPTX conversion failed: " + message)) << log.text();
    EXPECT_FALSE(log.has("export: PPTX conversion finished")) << log.text();
    EXPECT_EQ(read_text(out), "the earlier presentation");
}

// What the writer says of an empty package, and a converter's error, seen
// through a stand-in converter: no real PDF gives an empty workbook (one
// without tables still has its empty sheet).
TEST(OfficeExport, AnEmptyPackageOrAConverterErrorWritesNothing) {
    ScratchDir scratch;
    const Document document;
    const fs::path out = scratch.path() / "t.xlsx";
    // Reports success with no bytes. The writer must turn that into an error before it creates the
    // file, which the check for existence below confirms.
    const auto empty = [](const Document&) -> std::expected<std::vector<std::uint8_t>, std::string> {
        return std::vector<std::uint8_t>{};
    };
    EXPECT_EQ(pdf_session::convert_doc_with(document, out, pdf_session::XLSX_FORMAT, empty),
              std::unexpected<std::string>(
                  "Conversion produced an empty XLSX file. The document may not contain structured tables."));
    EXPECT_FALSE(fs::exists(out));

    { std::ofstream(out, std::ios::binary) << "kept"; }
    const auto broken = [](const Document&) -> std::expected<std::vector<std::uint8_t>, std::string> {
        return std::unexpected<std::string>("page 3 cannot be read");
    };
    // The target is still named t.xlsx while the message says DOCX: the name in the error comes
    // from the format passed in, not from the path.
    EXPECT_EQ(pdf_session::convert_doc_with(document, out, pdf_session::DOCX_FORMAT, broken),
              std::unexpected<std::string>("Failed to convert to DOCX: page 3 cannot be read"));
    EXPECT_EQ(read_text(out), "kept");
    // Word and PowerPoint share their hint; only the workbook speaks of tables.
    EXPECT_EQ(pdf_session::DOCX_FORMAT.hint, pdf_session::PPTX_FORMAT.hint);
    EXPECT_NE(pdf_session::DOCX_FORMAT.hint, pdf_session::XLSX_FORMAT.hint);
}

TEST_F(RegisteredExports, ScannedDocumentRejectsAndLogsTheFailure) {
    open(open_document_test::scanned_document());
    const std::string message = "Markdown export found no text. The document may be scanned; run OCR first.";
    EXPECT_EQ(call("export_as_markdown", path_args(scratch.path() / "s.md")), "err:" + nlohmann::json(message).dump());
    // An error returned by the work is logged as a failed export, unlike an exception thrown from
    // it, which FailedTasksAnswerThePrefixAndLogNothing covers.
    EXPECT_TRUE(log.has("export: Markdown extraction failed: " + message)) << log.text();
    EXPECT_FALSE(fs::exists(scratch.path() / "s.md"));
}

TEST_F(RegisteredExports, CountThenExportRecognisesOnceAndAnEditInBetweenTwice) {
    open(open_document_test::table_document());
    const fs::path out = scratch.path() / "t.xlsx";
    // The counter is read before and after, and only the difference is tested, so recognitions
    // made earlier in the same process do not matter.
    auto before = se::testing::recognitions();
    EXPECT_EQ(call("count_document_tables"), "ok:1");
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
    // The count recognises the tables and stores them; the export finds them under the same key
    // and adds nothing, which makes one in total.
    EXPECT_EQ(se::testing::recognitions() - before, 1u);
    EXPECT_TRUE(log.has("export: table count started on worker thread"));
    EXPECT_TRUE(log.has("export: table count finished (1 tables, ")) << log.text();
    EXPECT_TRUE(log.has("export: table extraction finished (1 tables)")) << log.text();
    EXPECT_NE(workbook_strings(out).find("Mass"), std::string::npos);

    before = se::testing::recognitions();
    EXPECT_EQ(call("count_document_tables"), "ok:1");
    EXPECT_EQ(call("set_metadata", R"({"title":"Changed","author":null})"), "ok:null");
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
    // The count has to recognise again because the export above emptied the cache, and the
    // metadata edit gives the document a new key, so the export cannot use the counted tables
    // either: 1 + 1 = 2.
    EXPECT_EQ(se::testing::recognitions() - before, 2u);

    // The export took the entry: a second export reads the document again.
    before = se::testing::recognitions();
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
    EXPECT_EQ(se::testing::recognitions() - before, 1u);
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(scratch.path() / "t.csv")),
              "err:\"Unsupported file extension '.csv'. Allowed: xlsx\"");
}

// Right after a count of the same state the export needs only the counted
// tables: it gets them in a cache of its own, taken from the shared one
// under the document lock, and no copy of the document. After an edit it
// gets the document again.
TEST_F(ExportBodies, AnExportRightAfterACountTakesTheTablesAndNoCopy) {
    dispatcher.register_handler("count_document_tables", [](Call& c) { bodies::count_document_tables(c); });
    struct Seen {
        std::size_t objects = 0;
        bool own_cache_holds_tables = false;
        bool shared_cache = false;
    };
    std::vector<Seen> seen;
    // Wraps the real export to note what it is given. The captured references hold because call
    // waits for the answer: seen is read only after the work has finished writing to it.
    dispatcher.register_handler("export_tables_to_xlsx", [&](Call& c) {
        bodies::export_tables_to_xlsx(
            c, [&](se::TableCache& cache, se::Fingerprint key, Document document, const fs::path& path) {
                Seen s;
                // Has to be read before the document is moved into the export below.
                s.objects = document.objects.size();
                s.shared_cache = &cache == state->table_cache.get();
                // The guard lives only as long as this if statement, so the entry is unlocked
                // again before the cache is passed on to the export.
                if (auto entry = cache.entry.lock()) s.own_cache_holds_tables = (*entry)->has_value();
                seen.push_back(s);
                return se::export_doc_tables_cached(cache, key, std::move(document), path);
            });
    });
    open(open_document_test::table_document());
    const fs::path out = scratch.path() / "t.xlsx";
    EXPECT_EQ(call("count_document_tables"), "ok:1");
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
    // The shared cache is empty now, since the counted tables were moved out of it for the export.
    EXPECT_FALSE(cache_holds_entry());
    EXPECT_NE(workbook_strings(out).find("Mass"), std::string::npos);
    EXPECT_EQ(call("count_document_tables"), "ok:1");
    EXPECT_EQ(call("set_metadata", R"({"title":"Changed","author":null})"), "ok:null");
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
    ASSERT_EQ(seen.size(), 2u);
    // The first export followed a count directly: an empty document with 0 objects, and a separate
    // cache already filled. The second came after the edit, so it was given the full document and
    // the shared cache.
    EXPECT_EQ(seen[0].objects, 0u);
    EXPECT_FALSE(seen[0].shared_cache);
    EXPECT_TRUE(seen[0].own_cache_holds_tables);
    EXPECT_GT(seen[1].objects, 0u);
    EXPECT_TRUE(seen[1].shared_cache);
}

TEST_F(RegisteredExports, ACountWithoutTablesKeepsTheEntryAndAnExportWithoutTablesFails) {
    open(open_document_test::table_document());
    EXPECT_EQ(call("count_document_tables"), "ok:1");
    open(open_document_test::scanned_document());
    EXPECT_EQ(call("count_document_tables"), "ok:0");
    // A result of zero tables is cached like any other, so a document without tables is not
    // searched again just because it has none.
    EXPECT_TRUE(cache_holds_entry());
    const std::string message = "no-tables-found: no tables were recognised in this document.";
    // For the count, no tables is an ordinary answer, ok:0; for the export it is an error, and no
    // workbook is left behind.
    EXPECT_EQ(call("export_tables_to_xlsx", path_args(scratch.path() / "none.xlsx")),
              "err:" + nlohmann::json(message).dump());
    EXPECT_TRUE(log.has("export: table extraction failed: " + message)) << log.text();
    EXPECT_FALSE(fs::exists(scratch.path() / "none.xlsx"));
}

// A count on one document, that document closed, another opened: the
// other's export must read its own tables, also when its engine view sits
// at the address the first one had (the old key, an address and a
// generation of 0, then matched). Opening and closing repeats until the
// allocator hands the same address back, so the case is really met.
TEST_F(RegisteredExports, ACountOnAClosedDocumentIsNeverUsedForTheNextOne) {
    const fs::path out = scratch.path() / "b.xlsx";
    bool address_reused = false;
    for (int attempt = 0; attempt < 40 && !address_reused; ++attempt) {
        open(open_document_test::table_document());
        // Key and address are taken while the first document is open, because both helpers need
        // one; afterwards they serve only for comparison.
        const auto a_key = fingerprint();
        const void* a_view = view_address();
        EXPECT_EQ(call("count_document_tables"), "ok:1");
        close();
        open(other_table_document());
        address_reused = view_address() == a_view;
        // Must hold on every attempt, also on the one where both views have the same address; the
        // key therefore cannot rest on the address alone.
        EXPECT_NE(fingerprint(), a_key);
        const auto before = se::testing::recognitions();
        EXPECT_EQ(call("export_tables_to_xlsx", path_args(out)), "ok:1");
        // One recognition shows that the export read the open document itself; had it used the
        // entry left by the count, the difference would be 0.
        EXPECT_EQ(se::testing::recognitions() - before, 1u) << "attempt " << attempt;
        const std::string strings = workbook_strings(out);
        EXPECT_NE(strings.find("Quince"), std::string::npos) << strings;
        EXPECT_EQ(strings.find("Mass"), std::string::npos) << strings;
        close();
    }
    // Without this check the test could pass after 40 attempts without having met the case it is
    // about.
    EXPECT_TRUE(address_reused) << "the allocator never gave the second view the first one's address";
}

// An edit sent while an export runs reaches the open document and not the
// export, and the core answers meanwhile: the export's work is held until
// the watermark and a heartbeat have been answered.
TEST_F(ExportBodies, AnEditDuringTheExportIsKeptButNotExported) {
    // Both flags are shared between the test's thread and the one that runs the work, hence
    // atomic. started says that the work has its document; release lets it go on.
    std::atomic<bool> started{false}, release{false};
    // A copy of the row, so that replacing its work leaves the table of conversions alone. The
    // handler refers to this copy, which must outlive every call made through it.
    bodies::ConversionRow row = bodies::conversion_rows()[3];
    row.work = [&](Document document, const fs::path& path) {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return se::export_doc_as_markdown(std::move(document), path);
    };
    dispatcher.register_handler("export_as_markdown", [&](Call& c) { bodies::convert_document(c, row); });
    open(long_document(300));
    const fs::path out = scratch.path() / "long.md";
    // call blocks until the export is answered, so it runs on a thread of its own while this one
    // sends the heartbeat and the edit.
    auto exported = std::async(std::launch::async, [&] { return call("export_as_markdown", path_args(out)); });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call("frontend_heartbeat"), "ok:null");
    const auto heartbeat_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_TRUE(call("add_watermark", R"({"text":"ZZMARK","opacity":0.5})").starts_with("ok:"));
    // Set only after the heartbeat and the watermark have been answered. If either had to wait for
    // the export, the test would hang here instead of failing.
    release = true;
    EXPECT_EQ(exported.get(), "ok:null");
    fmt::print("heartbeat answered in {:.1f} ms during the export\n", heartbeat_ms);
    // The export works on the document as it was when it started: the mark is missing, yet the
    // last page is there, so the text was not cut short.
    EXPECT_EQ(read_text(out).find("ZZMARK"), std::string::npos);
    EXPECT_NE(read_text(out).find("Page 300"), std::string::npos);

    const fs::path saved = scratch.path() / "saved.pdf";
    // Saving the open document shows the other half, that the edit was kept. The answer has two
    // layers, access to the document and the save itself, and the assertion below checks both.
    auto saving = state->with_document_mut(
        [&](OpenDocument& doc) -> std::expected<bool, std::string> { return doc.save_to(saved).has_value(); });
    ASSERT_TRUE(saving && *saving);
    // The text of the saved file is checked only where pdftotext is installed; elsewhere the test
    // ends with the save.
    if (folivane_test::have_tool("pdftotext")) {
        // The watermark runs at 45 degrees, which pdftotext reads a glyph or
        // two a line: read it without the line breaks.
        auto text =
            folivane_test::run_tool("pdftotext -raw '" + saved.string() + "' -", folivane_test::Stderr::Discard);
        std::erase_if(text.output, [](char c) { return c == '\n' || c == ' '; });
        EXPECT_NE(text.output.find("ZZMARK"), std::string::npos);
    }
}

// A blocking task that fails is answered with the command's prefix, and not
// logged as a failed export.
TEST_F(ExportBodies, FailedTasksAnswerThePrefixAndLogNothing) {
    // The handlers below keep references to elements of this vector, so it must neither grow nor
    // go out of scope while they can be called.
    std::vector<bodies::ConversionRow> rows(bodies::conversion_rows().begin(), bodies::conversion_rows().end());
    for (auto& row : rows) {
        // Throws instead of returning an error, which is what separates a lost task from a
        // conversion that reports its own failure.
        row.work = [](Document, const fs::path&) -> std::expected<void, std::string> {
            throw std::runtime_error("worker lost");
        };
        dispatcher.register_handler(std::string(row.command), [&row](Call& c) { bodies::convert_document(c, row); });
    }
    dispatcher.register_handler("count_document_tables", [](Call& c) {
        bodies::count_document_tables(
            c, [](se::TableCache&, se::Fingerprint, Document) -> std::expected<std::size_t, std::string> {
                throw std::runtime_error("worker lost");
            });
    });
    dispatcher.register_handler("export_tables_to_xlsx", [](Call& c) {
        bodies::export_tables_to_xlsx(
            c,
            [](se::TableCache&, se::Fingerprint, Document, const fs::path&) -> std::expected<std::size_t, std::string> {
                throw std::runtime_error("worker lost");
            });
    });
    open(open_document_test::table_document());
    struct Case {
        const char* command;
        std::string args;
        std::string prefix;
    };
    // The paths are valid and a document is open, so every command gets past its checks and
    // reaches the work that throws.
    for (const Case& c : std::initializer_list<Case>{
             {"convert_to_docx", path_args(scratch.path() / "a.docx"), "DOCX export task failed: "},
             {"convert_to_xlsx", path_args(scratch.path() / "a.xlsx"), "XLSX export task failed: "},
             {"convert_to_pptx", path_args(scratch.path() / "a.pptx"), "PPTX export task failed: "},
             {"export_as_markdown", path_args(scratch.path() / "a.md"), "Markdown export task failed: "},
             {"count_document_tables", "{}", "Table count task failed: "},
             {"export_tables_to_xlsx", path_args(scratch.path() / "a.xlsx"), "Table export task failed: "},
         }) {
        const std::string got = call(c.command, c.args);
        EXPECT_TRUE(got.starts_with("err:\"" + c.prefix)) << got;
        EXPECT_NE(got.find("worker lost"), std::string::npos) << got;
    }
    // The prefixes above also contain "failed: ", so this would catch them in the log as well as
    // the usual failure line.
    EXPECT_FALSE(log.has("failed: ")) << log.text();
    EXPECT_FALSE(log.has("finished")) << log.text();
}

// A document whose permissions forbid copying, opened without its owner
// password, is exported by none of the commands: the file written would keep
// none of its protection. The owner password, or a document that only
// forbids changes, exports as usual.
TEST_F(ExportBodies, ExportsRefuseADocumentWhoseContentMayNotBeCopied) {
    std::atomic<int> works{0};
    std::vector<bodies::ConversionRow> rows(bodies::conversion_rows().begin(), bodies::conversion_rows().end());
    for (auto& row : rows) {
        row.work = [&works](Document, const fs::path&) -> std::expected<void, std::string> {
            ++works;
            return {};
        };
        dispatcher.register_handler(std::string(row.command), [&row](Call& c) { bodies::convert_document(c, row); });
    }
    dispatcher.register_handler("export_tables_to_xlsx", [&works](Call& c) {
        // The count doubles as the number of tables reported, which is at least 1 and so cannot be
        // taken for an export without tables.
        bodies::export_tables_to_xlsx(
            c,
            [&works](se::TableCache&, se::Fingerprint, Document,
                     const fs::path&) -> std::expected<std::size_t, std::string> { return ++works; });
    });
    constexpr std::int64_t ALL = -4;
    // Each permission is one bit, and clearing it forbids the action: -4 without the bit of value
    // 16 is -20, and without the bit of value 8 it is -12. The 64-bit operand keeps the upper bits
    // set.
    constexpr std::int64_t NO_COPY = ALL & ~std::int64_t{16};
    constexpr std::int64_t NO_CHANGE = ALL & ~std::int64_t{8};
    struct Opened {
        std::int64_t permissions;
        const char* password;
        bool refused;
    };
    const std::string refusal = "err:" + nlohmann::json(std::string(bodies::EXPORT_NOT_PERMITTED)).dump();
    // The first two cases differ only in the password, the first and third only in the permission
    // removed, so each pair isolates one condition of the refusal.
    for (const Opened& o : std::initializer_list<Opened>{
             {NO_COPY, "user", true}, {NO_COPY, "owner", false}, {NO_CHANGE, "user", false}}) {
        SCOPED_TRACE(fmt::format("permissions {} opened with the {} password", o.permissions, o.password));
        auto doc = OpenDocument::open_bytes_with_password(
            open_document_test::encrypted_document("user", "owner", o.permissions), std::string(o.password));
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
        works = 0;
        for (const char* command :
             {"convert_to_docx", "convert_to_xlsx", "convert_to_pptx", "export_as_markdown", "export_tables_to_xlsx"}) {
            // Picks an extension the command accepts, so that a wrong path cannot be the reason
            // for a refusal. export_as_markdown matches none of the endings and falls through to
            // md.
            const std::string extension = std::string(command).ends_with("docx")   ? "docx"
                                          : std::string(command).ends_with("pptx") ? "pptx"
                                          : std::string(command).ends_with("xlsx") ? "xlsx"
                                                                                   : "md";
            const std::string got = call(command, path_args(scratch.path() / ("out." + extension)));
            if (o.refused) {
                EXPECT_EQ(got, refusal) << command;
            } else {
                EXPECT_TRUE(got.starts_with("ok:")) << command << ": " << got;
            }
        }
        // Zero shows that the refusal comes before any work starts; five is the four conversions
        // plus the table export, each run once.
        EXPECT_EQ(works, o.refused ? 0 : 5);
        close();
    }
}

}  // namespace

}  // namespace export_bodies_test
