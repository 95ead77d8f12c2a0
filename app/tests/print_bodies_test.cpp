// Printing and the PDF/A conversion body, with a print panel and a
// converter that are test doubles.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/printing.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "log_capture.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace print_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::Bytes;
using open_document_test::ScratchDir;
namespace fs = std::filesystem;

// Drives the print_document and convert_to_pdfa commands through a dispatcher and checks the
// answers, the files left on disk and the log text. A test puts a document into the shared
// AppState, sends a command by name and gets a string that starts with "ok:" or "err:", followed
// by JSON. The scripted handle plays the print panel and supplies the cache folder. Conversion
// tests first register their own handler around a converter lambda. Cleanup is checked by listing
// the cache's print folder, where a folder that does not exist counts as empty because the error
// code overload does not throw.
std::vector<std::string> print_folder(const fs::path& cache) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache / "print", ec)) out.push_back(e.path().filename().string());
    return out;
}

// Members are built in declaration order, so scratch must stay above log, which takes its path. It
// is also destroyed last, after everything that may still use files below it.
class PrintBodies : public ::testing::Test {
protected:
    // The clone test has two commands in flight at once: set_metadata has to finish while a
    // conversion is still blocked. A dispatcher that ran one command at a time would hang there.
    PrintBodies() : dispatcher(2, 2), log(scratch.path()) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        handle->set_cache(scratch.path() / "cache");
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        bodies::register_print_bodies(dispatcher);
    }
    // The ASSERT leaves only this helper: when opening fails, the test carries on with whatever
    // document was there before, and the later answers fail too.
    void open(Bytes bytes, std::optional<std::string> password = std::nullopt) {
        auto doc = OpenDocument::open_bytes_with_password(bytes, password);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            // The session gets no path, so the document has no file of its own. The test about the
            // document's own file therefore fills the session itself.
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    // Returns only once the answer is there, so checks after it see the finished state. A test
    // that must act during a command has to call this from another thread.
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }

    ScratchDir scratch;
    Dispatcher dispatcher;
    LogCapture log;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
};

// Two calls give equal bytes; the own-file test relies on this when it compares the file on disk
// with a fresh copy.
Bytes simple_pdf() {
    std::string text = folivane_test::simple_document(2);
    return Bytes(text.begin(), text.end());
}

TEST_F(PrintBodies, ThePrintCopyIsPrivateAndGoneOnceThePanelCloses) {
    // The permission value -4 has all bits set but the lowest two, so the print bit (value 4) is
    // on. RefusalsWriteNoCopy uses 0, where it is off.
    open(open_document_test::encrypted_document("", "owner", -4), std::string(""));
    struct Seen {
        std::uintmax_t size = 0;
        mode_t file_mode = 0, folder_mode = 0;
        std::string head;
    };
    // Shared, because the handle keeps the callback after the locals of this test body are gone.
    auto seen = std::make_shared<Seen>();
    // The copy exists only while the panel is open, so everything about it is recorded inside the
    // callback. The false is the panel's result: it shows up in the log as "printed: false", and
    // the command still answers ok.
    handle->set_print(false, [seen](const std::string& path) {
        // Zeroed, so a failed first stat gives mode 0 and misses 0600. If only the second failed,
        // the file's 0600 would remain and miss the folder's 0700.
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask drops the file type but keeps setuid, setgid and sticky, so an extra bit there
        // fails the comparison as well.
        seen->file_mode = st.st_mode & 07777;
        ::stat(fs::path(path).parent_path().c_str(), &st);
        seen->folder_mode = st.st_mode & 07777;
        seen->size = fs::file_size(path);
        Bytes bytes = open_document_test::read_file(path);
        seen->head = open_document_test::to_string(bytes).substr(0, 5);
        // The structure check runs only where qpdf is installed; elsewhere the "%PDF-" header is
        // the only check on the content.
        if (open_document_test::have_qpdf()) {
            auto check = open_document_test::run_qpdf({"--check", path});
            EXPECT_EQ(check.exit_code, 0) << check.output;
        }
    });
    EXPECT_EQ(call("print_document"), "ok:null");
    // An ASSERT, since the first path is indexed further down.
    ASSERT_EQ(handle->printed_paths().size(), 1u);
    // The page shown goes to the panel as its current page.
    EXPECT_EQ(call("print_document", R"({"currentPage":2})"), "ok:null");
    // The first call sent no currentPage and gives nullopt; the second passes 2 on as 2, with no
    // shift to a count from zero.
    EXPECT_EQ(handle->printed_current_pages(), (std::vector<std::optional<std::size_t>>{std::nullopt, 2}));
    EXPECT_EQ(seen->file_mode, 0600u);
    EXPECT_EQ(seen->folder_mode, 0700u);
    EXPECT_EQ(seen->head, "%PDF-");
    const std::string name = fs::path(handle->printed_paths()[0]).filename().string();
    EXPECT_TRUE(name.starts_with("print-" + std::to_string(::getpid()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    // Both calls are over by now, so this covers two copies made and two removed.
    EXPECT_TRUE(print_folder(scratch.path() / "cache").empty());
    const std::string text = log.text();
    // The callback ran twice and overwrote its record, so this size is that of the second copy.
    EXPECT_NE(text.find(fmt::format("print: handing a {} byte print copy to the system", seen->size)),
              std::string::npos);
    EXPECT_NE(text.find("print: panel closed (printed: false)"), std::string::npos) << text;
}

// The refusals come in stages: no document, no permission, a panel that fails, no cache folder.
// Each step removes the obstacle of the one before it.
TEST_F(PrintBodies, RefusalsWriteNoCopy) {
    EXPECT_EQ(call("print_document"), "err:\"No PDF file open\"");
    open(open_document_test::encrypted_document("", "owner", 0), std::string(""));
    EXPECT_EQ(call("print_document"), "err:\"print-not-permitted: this PDF's permissions do not allow printing.\"");
    EXPECT_TRUE(print_folder(scratch.path() / "cache").empty());
    open(simple_pdf());
    // Here the command gets as far as the panel. The empty folder afterwards shows that the copy
    // is removed on the failure path too, not just when the panel closes normally.
    handle->set_print(std::unexpected(std::string("the print dialog is not available")));
    EXPECT_EQ(call("print_document"), "err:\"Failed to open the print dialog: the print dialog is not available\"");
    EXPECT_TRUE(print_folder(scratch.path() / "cache").empty());
    handle->set_cache(std::nullopt);
    EXPECT_EQ(call("print_document"), "err:\"Failed to prepare printing: no cache folder: the host has none\"");
    // The handle records a path even when its panel fails, so the one entry is the dialog failure.
    // The other three refusals never reached the panel.
    EXPECT_EQ(handle->printed_paths().size(), 1u);
}

TEST_F(PrintBodies, EarlierCopiesAreSweptAndOthersKept) {
    const fs::path folder = scratch.path() / "cache" / "print";
    fs::create_directories(folder);
    // What counts is the prefix "print-", not the ending or the numbers: "print-notes.txt" and the
    // bare "print-" go, while "print.pdf" stays because a dot follows "print".
    for (const char* name : {"print-notes.txt", "print-1-2.pdf", "print.pdf", "print-"}) {
        std::ofstream(folder / name) << "x";
    }
    // Asking for a path does the sweep. The file it names is not created yet, or the listing below
    // would show it beside print.pdf.
    auto path = print_copy_path(*handle);
    ASSERT_TRUE(path.has_value()) << path.error();
    auto left = print_folder(scratch.path() / "cache");
    EXPECT_EQ(left, std::vector<std::string>{"print.pdf"});
    EXPECT_EQ(path->parent_path(), folder);
}

TEST(PlatformPrint, RefusedOnTheMainThreadAndWhenTheLoopDropsTheTask) {
    // Lets the test decide whether the caller seems to be on the main thread, and whether the loop
    // runs a task or loses it.
    class Handle : public ScriptedHandle {
    public:
        bool main = false;
        bool drop = false;
        bool on_main_thread() const override { return main; }
        void run_on_main_thread(std::function<void()> task) override {
            // A dropped task is destroyed unrun when the parameter goes away. The caller must then
            // get an error instead of waiting for a result that cannot come.
            if (!drop) task();
        }
    };
    Handle h;
    h.main = true;
    EXPECT_EQ(platform_print(h, "/x.pdf").error(),
              "Failed to open the print dialog: printing must not be started from the main thread");
    EXPECT_TRUE(h.printed_paths().empty());
    // Switched back, because the main-thread refusal has the same opening words and would satisfy
    // the prefix check below.
    h.main = false;
    h.drop = true;
    auto dropped = platform_print(h, "/x.pdf");
    ASSERT_FALSE(dropped.has_value());
    EXPECT_TRUE(dropped.error().starts_with("Failed to open the print dialog: ")) << dropped.error();
}

// ---- PDF/A conversion ----------------------------------------------------

TEST_F(PrintBodies, PdfaConversionWorksOnACloneWithoutHoldingTheLock) {
    open(simple_pdf());
    const fs::path out = scratch.path() / "out.pdf";
    // The two flags hold the converter at a known point: started says it has been entered, release
    // lets it go on. Release stays true, so the later call with level 5 does not block.
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    bodies::PdfAConverter convert = [&](folivane_objkit::document::Document doc, const std::string& level,
                                        const std::string& path) -> std::expected<PdfAConvertResult, std::string> {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (level == "5") {
            return std::unexpected(
                std::string("Unknown PDF/A level: '5'. Expected: 1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e"));
        }
        // Looked at only after the wait, when the title edit is complete. If the converter shared
        // the open document, the new Info entry would show and the warning would read "edited".
        const bool info = doc.trailer.find("Info") != nullptr;
        PdfAConvertResult r;
        r.output_path = path;
        // Sizes 3 and 4 give 4/3, which the log must print as 1.33x; the 17 ms is repeated there
        // as well.
        r.input_bytes = 3;
        r.output_bytes = 4;
        r.elapsed_ms = 17;
        r.report.warnings.push_back(info ? "edited" : "as opened");
        return r;
    };
    // The handler holds the converter by reference, so the command may be sent only while this
    // test body runs.
    dispatcher.register_handler("convert_to_pdfa", [&](Call& call) { bodies::convert_to_pdfa(call, convert); });

    // On its own thread, because the call does not return until the converter is released below.
    auto answer = std::async(std::launch::async, [&] {
        return call("convert_to_pdfa", nlohmann::json{{"level", "2b"}, {"outputPath", out.string()}}.dump());
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The lock is free while the conversion runs: an edit goes through now
    // and reaches the open document, not the converted clone.
    EXPECT_EQ(call("set_metadata", R"({"title":"During","author":null})"), "ok:null");
    // Must come before get(), which would otherwise wait for a converter that is itself waiting
    // for this flag.
    release = true;
    const std::string got = answer.get();
    EXPECT_NE(got.find("\"warnings\":[\"as opened\"]"), std::string::npos) << got;
    EXPECT_NE(got.find("\"size_ratio\":"), std::string::npos) << got;
    EXPECT_NE(log.text().find("export: PDF/A conversion started on worker thread"), std::string::npos);
    EXPECT_NE(log.text().find("export: PDF/A conversion finished in 17 ms at 1.33x the input size"), std::string::npos)
        << log.text();

    const std::string unknown = "Unknown PDF/A level: '5'. Expected: 1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e";
    // An error the converter returns reaches the caller word for word, with no prefix; dump() only
    // adds the JSON quotes.
    EXPECT_EQ(call("convert_to_pdfa", nlohmann::json{{"level", "5"}, {"outputPath", out.string()}}.dump()),
              "err:" + nlohmann::json(unknown).dump());
    EXPECT_NE(log.text().find("export: PDF/A conversion failed: " + unknown), std::string::npos);
}

TEST_F(PrintBodies, PdfaRefusalsAndJoinFailures) {
    std::atomic<int> conversions{0};
    bodies::PdfAConverter convert = [&](folivane_objkit::document::Document, const std::string& level,
                                        const std::string&) -> std::expected<PdfAConvertResult, std::string> {
        // Counts entries into the converter, so a refusal can be shown to happen before it.
        // Atomic, because the converter need not run on the test's thread.
        ++conversions;
        // A thrown exception, unlike a returned error, must come back under the "conversion task
        // failed" prefix with its text kept.
        if (level == "boom") throw std::runtime_error("converter crashed");
        return PdfAConvertResult{};
    };
    dispatcher.register_handler("convert_to_pdfa", [&](Call& call) { bodies::convert_to_pdfa(call, convert); });
    auto args = [&](std::string level, fs::path out) {
        return nlohmann::json{{"level", level}, {"outputPath", out.string()}}.dump();
    };
    EXPECT_EQ(call("convert_to_pdfa", args("2b", scratch.path() / "a.pdf")), "err:\"No PDF file open\"");
    open(simple_pdf());
    EXPECT_EQ(call("convert_to_pdfa", args("2b", scratch.path() / ".hidden.pdf")),
              "err:\"Hidden dot-files are not accepted for PDF workflows\"");
    EXPECT_EQ(call("convert_to_pdfa", args("2b", scratch.path() / "a.docx")),
              "err:\"Unsupported file extension '.docx'. Allowed: pdf\"");
    // Three refusals so far, for no document, a hidden file and a wrong extension, and none of
    // them got to the converter.
    EXPECT_EQ(conversions, 0);
    const std::string failed = call("convert_to_pdfa", args("boom", scratch.path() / "a.pdf"));
    EXPECT_TRUE(failed.starts_with("err:\"PDF/A conversion task failed: ")) << failed;
    EXPECT_NE(failed.find("converter crashed"), std::string::npos) << failed;
    // The "conversion failed" log line belongs to errors the converter returns; a throw does not
    // write it.
    EXPECT_EQ(log.text().find("export: PDF/A conversion failed"), std::string::npos);
}

// A copy of a protected document opens without a password: the report says so
// first, before the notes the conversion made, which the panel would show
// in its place.
TEST_F(PrintBodies, PdfaCopyOfAProtectedDocumentSaysFirstThatItsProtectionWent) {
    bodies::PdfAConverter convert = [](folivane_objkit::document::Document, const std::string&,
                                       const std::string&) -> std::expected<PdfAConvertResult, std::string> {
        PdfAConvertResult r;
        // Six notes plus the one about protection make the seven expected below, so nothing is cut
        // off, and "font F0" moves from index 0 to 1.
        for (int i = 0; i < 6; ++i) r.report.warnings.push_back(fmt::format("font F{} embedded", i));
        return r;
    };
    dispatcher.register_handler("convert_to_pdfa", [&](Call& call) { bodies::convert_to_pdfa(call, convert); });
    open(open_document_test::encrypted_document("user", "owner", -4), "user");
    const std::string got = call(
        "convert_to_pdfa", nlohmann::json{{"level", "2b"}, {"outputPath", (scratch.path() / "a.pdf").string()}}.dump());
    ASSERT_TRUE(got.starts_with("ok:")) << got;
    // Skips the three characters of "ok:" to leave plain JSON.
    const auto report = nlohmann::json::parse(got.substr(3))["report"];
    EXPECT_EQ(report["encryption_removed"], true);
    ASSERT_EQ(report["warnings"].size(), 7u);
    EXPECT_EQ(report["warnings"][0], "the document's password protection was removed: PDF/A does not allow encryption");
    EXPECT_EQ(report["warnings"][1], "font F0 embedded");
}

// The PDF/A copy is a new file that is not opened: over the open document's
// own file it would be undone, unseen, by the next save. Refused before any
// conversion, under any spelling of the path, the file left as it was.
TEST_F(PrintBodies, PdfaCopyIsNeverWrittenOverTheOpenDocumentsOwnFile) {
    std::atomic<int> conversions{0};
    bodies::PdfAConverter convert = [&](folivane_objkit::document::Document, const std::string&,
                                        const std::string&) -> std::expected<PdfAConvertResult, std::string> {
        ++conversions;
        return PdfAConvertResult{};
    };
    dispatcher.register_handler("convert_to_pdfa", [&](Call& call) { bodies::convert_to_pdfa(call, convert); });
    const fs::path own = scratch.write("own.pdf", simple_pdf());
    auto doc = OpenDocument::open_bytes_with_password(simple_pdf(), std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    // Opened here and not through open(), because the session must know the document's own path
    // for the refusal to apply.
    state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
        return book.open(slot, p, std::move(*doc), own.string());
    });
    const std::string refused = "err:" + nlohmann::json(std::string(bodies::PDFA_OVER_OPEN_FILE)).dump();
    // The second spelling has "/./" in the middle. Joining paths does not normalise them, so a
    // comparison of plain strings would miss that it is the same file.
    for (const fs::path& spelled : {own, own.parent_path() / "." / own.filename()}) {
        EXPECT_EQ(call("convert_to_pdfa", nlohmann::json{{"level", "2b"}, {"outputPath", spelled.string()}}.dump()),
                  refused);
    }
    EXPECT_EQ(conversions, 0);
    EXPECT_EQ(open_document_test::read_file(own), simple_pdf());
    // Another name in the same folder is accepted, so the refusal depends on the file and not on
    // its folder.
    EXPECT_TRUE(call("convert_to_pdfa",
                     nlohmann::json{{"level", "2b"}, {"outputPath", (scratch.path() / "copy.pdf").string()}}.dump())
                    .starts_with("ok:"));
    EXPECT_EQ(conversions, 1);
}

}  // namespace

}  // namespace print_bodies_test
