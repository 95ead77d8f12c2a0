// "validate_pdfa" over the command core on the committed LibreOffice PDF/A
// exports and documents without metadata, and the result record it
// answers beside a direct call of pdfa_validation_result.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/pdfa_bodies.hpp"
#include "folivane_lib/pdfa_results.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace pdfa_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::Bytes;
namespace fs = std::filesystem;

// Built on the source folder given at compile time, so the fixtures are found from whatever
// working directory the tests run in.
fs::path peer(std::string_view name) { return fs::path(FOLIVANE_SOURCE_DIR) / "tests/fixtures/pdfa/peer" / name; }

// Each test gets a fresh state with no document open. The dispatcher and the test share the state,
// so a document placed in it by open() is the one that the command then checks.
class PdfaBodies : public ::testing::Test {
protected:
    PdfaBodies() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        bodies::register_pdfa_bodies(dispatcher);
    }
    void open(const Bytes& bytes) {
        auto doc = OpenDocument::open_bytes_with_password(bytes, std::nullopt);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with whatever document was open before.
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    // The whole reply comes back as one string, "ok:" or "err:" followed by JSON, so tests can
    // compare exact text, key order included.
    std::string validate() { return call_and_wait(dispatcher, handle, "validate_pdfa", "{}"); }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(PdfaBodies, AnswersTheClaimedLevelOrTwoB) {
    // Must come before the first open(), while the session is still empty. The error is itself a
    // JSON string, hence the inner quotes.
    EXPECT_EQ(validate(), "err:\"No PDF file open\"");
    open(open_document_test::read_file(peer("PDF_A-1a/latin-pass-lo74.pdf")));
    EXPECT_EQ(validate(),
              R"(ok:{"compliant":true,"conformance_level":"PDF/A-1A","error_count":0,"warning_count":0,"issues":[]})");
    open(open_document_test::read_file(peer("PDF_A-2b/latin-lo74.pdf")));
    EXPECT_EQ(validate(),
              R"(ok:{"compliant":true,"conformance_level":"PDF/A-2B","error_count":0,"warning_count":0,"issues":[]})");
    // No XMP metadata: checked as PDF/A-2b, and the gate ends the run there.
    open(open_document_test::to_bytes(folivane_test::simple_document(1)));
    const std::string answer = validate();
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    const auto json = nlohmann::json::parse(answer.substr(3));
    EXPECT_EQ(json["conformance_level"], "PDF/A-2B");
    EXPECT_EQ(json["compliant"], false);
    EXPECT_GE(json["error_count"].get<int>(), 1);
    const auto& first = json["issues"][0];
    // The parsed object sorts its keys, so this dump starts with "code", whatever order the reply
    // was written in.
    EXPECT_EQ(first.dump(),
              R"({"code":"no-xmp-metadata","location":null,"message":"No XMP metadata stream in catalog",)"
              R"("params":{},"rule":"6.6.2.1","severity":"error"})");
}

TEST_F(PdfaBodies, AWarningAloneKeepsTheDocumentCompliant) {
    if (!open_document_test::have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    open_document_test::ScratchDir dir;
    const fs::path out = dir.path() / "linearized.pdf";
    // qpdf writes an end-of-line before every "endstream" only when told
    // to; without one its rewrite breaks the stream rules on its own.
    const auto made = open_document_test::run_qpdf(
        {"--linearize", "--newline-before-endstream", peer("PDF_A-1a/latin-pass-lo74.pdf").string(), out.string()});
    // qpdf exits with 3 when it succeeded with warnings; the output file is usable then too.
    ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.output;
    std::string bytes = open_document_test::to_string(open_document_test::read_file(out));
    // The linearization dictionary stands at the front of the file, so the first match is its /L.
    // The trailing space keeps /Linearized and /Length from matching.
    const auto at = bytes.find("/L ");
    ASSERT_NE(at, std::string::npos);
    // Three bytes replace three, so every offset in the file stays right and the missing key is
    // the only change.
    bytes.replace(at, 3, "/X ");
    open(open_document_test::to_bytes(bytes));
    EXPECT_EQ(validate(),
              R"(ok:{"compliant":true,"conformance_level":"PDF/A-1A","error_count":0,"warning_count":1,"issues":[)"
              R"({"rule":"6.1.5","severity":"warning","message":"Linearization dict missing /L","location":null}]})");
}

TEST_F(PdfaBodies, TheCommandAnswersWhatTheResultRecordSays) {
    for (const char* name : {"PDF_A-1a/latin-pass-lo74.pdf", "PDF_A-3b/form-lo74.pdf"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = open_document_test::read_file(peer(name));
        open(bytes);
        // The session took its document by move, so the direct call needs a second one opened from
        // the same bytes.
        auto doc = OpenDocument::open_bytes_with_password(bytes, std::nullopt);
        ASSERT_TRUE(doc.has_value());
        const auto& engine = *doc->engine();
        const auto level = pdf_compliance::detect_pdfa_level(engine.pdf());
        ASSERT_TRUE(level);
        // Compared as text, which also holds the command to the record's key order.
        EXPECT_EQ(validate(), "ok:" + pdfa_validation_result(engine, *level).to_json().dump());
    }
    // The level texts of every level.
    const auto level_texts = [] {
        std::string out;
        // Each text is followed by a blank, so the expected string ends in one as well. Plain
        // PDF/A-4 has no conformance letter.
        for (const auto level : pdf_compliance::PdfALevel::all()) out += pdfa_level_text(level) + " ";
        return out;
    }();
    EXPECT_EQ(level_texts,
              "PDF/A-1A PDF/A-1B PDF/A-2A PDF/A-2B PDF/A-2U PDF/A-3A PDF/A-3B PDF/A-3U PDF/A-4 PDF/A-4F PDF/A-4E ");
}

}  // namespace

}  // namespace pdfa_bodies_test
