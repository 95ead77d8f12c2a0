// "run_ocr": the real Tesseract component on a generated image-only
// document, and engine doubles for the selection, failure and race cases.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/ocr_body.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "log_capture.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_engine/document.hpp"
#include "scripted_handle.hpp"

namespace ocr_body_test {

namespace {

using namespace bodies_test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::vector<std::string>> PAGE_WORDS = {
    {"Quarterly", "report", "for", "the", "garden", "society"},
    {"Members", "planted", "seven", "hundred", "tulips", "today"},
    {"Next", "meeting", "brings", "coffee", "and", "cake"},
};

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Three pages of text, then the same pages as pictures only.
std::string text_pdf() {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const auto& words : PAGE_WORDS) {
        const auto content = b.add_stream("", "BT /F1 26 Tf 30 90 Td (" + join(words) + ") Tj ET");
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 560 200] /Contents " +
                                b.ref(content) + " /Resources << /Font << /F1 " + b.ref(font) + " >> >> >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

std::string scanned_pdf() {
    const std::string text = text_pdf();
    auto view = pdf_engine::document::PdfDocument::open(Bytes(text.begin(), text.end())).value();
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    std::string kids;
    for (std::uint32_t i = 0; i < PAGE_WORDS.size(); ++i) {
        pdf_engine::document::RenderOptions options;
        options.dpi = 200;
        auto image = view.render_page(i, options).value();
        std::string rgb;
        rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
        for (std::size_t p = 0; p < image.pixels.size(); p += 4)
            rgb.append(reinterpret_cast<const char*>(&image.pixels[p]), 3);
        const auto xobject = b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                                      "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                                      image.width, image.height),
                                          folivane_test::flate(rgb));
        const auto content = b.add_stream("", "q 560 0 0 200 0 0 cm /Im0 Do Q");
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 560 200] /Contents " +
                                b.ref(content) + " /Resources << /XObject << /Im0 " + b.ref(xobject) + " >> >> >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

const std::string& scanned() {
    static const std::string bytes = scanned_pdf();
    return bytes;
}

// One word per page, after an optional wait; or a throw.
class FakeEngine : public pdf_ocr::engine::OcrEngine {
public:
    std::atomic<bool>* gate = nullptr;
    std::atomic<int>* entered = nullptr;
    bool throws = false;
    std::expected<pdf_ocr::engine::OcrPageResult, std::string> recognize(std::span<const std::uint8_t>,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         std::uint32_t) const override {
        if (entered) ++*entered;
        if (throws) throw std::runtime_error("engine exploded");
        while (gate && !*gate) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pdf_ocr::engine::OcrPageResult r;
        r.words.push_back({"HELLO", width / 10, height / 3, width / 3, height / 2, 0.9F});
        r.mean_confidence = 0.9F;
        r.width = width;
        r.height = height;
        return r;
    }
};

class OcrBody : public ::testing::Test {
protected:
    OcrBody() : dispatcher(2, 2), scratch("ocr-body"), log(scratch.path()) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        dispatcher.register_handler("run_ocr", [this](Call& call) {
            bodies::run_ocr(
                call,
                [this](const AppHandle* app,
                       std::span<const std::string> languages) -> std::expected<bodies::OcrEngineChoice, std::string> {
                    if (!fake) return bodies::component_engine(app, languages);
                    if (languages.empty())
                        return std::unexpected(std::string("OCR_LANGUAGE_MISSING: no language chosen"));
                    return bodies::OcrEngineChoice{fake, "eng"};
                });
        });
    }
    void open(const std::string& bytes) {
        auto doc = OpenDocument::open_bytes_with_password(Bytes(bytes.begin(), bytes.end()), std::nullopt);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    // The "ocr-progress" payloads sent so far (and forgets them).
    std::vector<std::string> progress() {
        std::vector<std::string> out;
        for (auto& [event, payload] : handle->take_events())
            if (event == "ocr-progress") out.push_back(payload);
        return out;
    }
    std::optional<std::string> undo_label() {
        auto label =
            state->with_document([](const OpenDocument& doc) -> std::expected<std::optional<std::string>, std::string> {
                return doc.history_state().undo_label;
            });
        return *label;
    }

    Dispatcher dispatcher;
    folivane_test::TempDir scratch;
    LogCapture log;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
    std::shared_ptr<FakeEngine> fake;
};

TEST_F(OcrBody, TesseractMakesTheScanSearchableAsOneUndoableStep) {
    for (const char* tool : {"pdftotext", "tesseract"})
        if (!folivane_test::have_tool(tool)) GTEST_SKIP() << tool << " is missing";
    handle->set_resource_dir(fs::path(FOLIVANE_BUILD_DIR) / "share/folivane");
    open(scanned());
    auto render = [&](std::uint32_t page) {
        auto view = state->render_snapshot().value();
        return pdf_session::render_page_raw_bytes(*view, page, 1.0F).value();
    };
    std::vector<Bytes> before;
    for (std::uint32_t i = 0; i < 3; ++i) before.push_back(render(i));
    handle->take_events();

    const std::string got = call("run_ocr", R"({"languages":["eng"]})");
    ASSERT_TRUE(got.starts_with("ok:{\"pages_considered\":3,\"pages_recognised\":3")) << got;
    EXPECT_EQ(progress(), (std::vector<std::string>{R"({"done":1,"total":3})", R"({"done":2,"total":3})",
                                                    R"({"done":3,"total":3})"}));
    EXPECT_EQ(undo_label(), "ocr");
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(render(i), before[i]) << "page " << i;

    const fs::path out = scratch.file("ocr.pdf");
    ASSERT_TRUE(
        state->with_document_mut([&](OpenDocument& doc) { return folivane_lib::save_error::as_text(doc.save_to(out)); })
            .has_value());
    const std::string text =
        folivane_test::run_tool("pdftotext '" + out.string() + "' -", folivane_test::Stderr::Discard).output;
    std::size_t found = 0, total = 0;
    for (const auto& words : PAGE_WORDS) {
        for (const auto& w : words) {
            ++total;
            if (text.find(w) != std::string::npos) ++found;
        }
    }
    EXPECT_GE(found * 10, total * 9) << found << " of " << total << " words in:\n" << text;
    EXPECT_NE(log.text().find("ocr: run started (0 page(s) requested)"), std::string::npos);
    EXPECT_NE(log.text().find("ocr: run finished (3 page(s) recognised, "), std::string::npos) << log.text();

    EXPECT_TRUE(call("undo_document").starts_with("ok:{\"applied\":true"));
    auto hits = state->with_document([](const OpenDocument& doc) -> std::expected<std::size_t, std::string> {
        return doc.search_text("tulips").size();
    });
    EXPECT_EQ(*hits, 0u);
}

TEST_F(OcrBody, PageSelectionProgressAndRefusals) {
    fake = std::make_shared<FakeEngine>();
    // Languages are checked before the document is looked at.
    EXPECT_EQ(call("run_ocr", R"({"languages":[]})"), "err:\"OCR_LANGUAGE_MISSING: no language chosen\"");
    EXPECT_EQ(call("run_ocr", R"({"languages":["eng"]})"), "err:\"No PDF file open\"");
    open(scanned());
    handle->take_events();

    EXPECT_EQ(call("run_ocr", R"({"languages":["eng"],"pageIndices":[5]})"), "err:\"OCR_PAGE_OUT_OF_RANGE:6\"");
    EXPECT_TRUE(progress().empty());
    EXPECT_NE(log.text().find("ocr: run failed: OCR_PAGE_OUT_OF_RANGE\n"), std::string::npos) << log.text();
    EXPECT_EQ(undo_label(), std::nullopt);

    const std::string two = call("run_ocr", R"({"languages":["eng"],"pageIndices":[2,0]})");
    EXPECT_NE(two.find("\"pages\":[{\"page\":3,"), std::string::npos) << two;
    EXPECT_NE(two.find("},{\"page\":1,"), std::string::npos) << two;
    EXPECT_EQ(progress(), (std::vector<std::string>{R"({"done":1,"total":2})", R"({"done":2,"total":2})"}));
    EXPECT_NE(log.text().find("ocr: run started (2 page(s) requested)"), std::string::npos);

    EXPECT_TRUE(call("run_ocr", R"({"languages":["eng"],"pageIndices":[]})").starts_with("ok:"));
    EXPECT_NE(log.text().find("ocr: run started (0 page(s) requested)"), std::string::npos);
}

TEST_F(OcrBody, AnEditDuringTheRunWinsOverTheResult) {
    std::atomic<bool> gate{false};
    std::atomic<int> entered{0};
    fake = std::make_shared<FakeEngine>();
    fake->gate = &gate;
    fake->entered = &entered;
    open(scanned());
    auto answer = std::async(std::launch::async, [&] { return call("run_ocr", R"({"languages":["eng"]})"); });
    while (entered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(call("set_metadata", R"({"title":"Edited meanwhile","author":null})"), "ok:null");
    gate = true;
    EXPECT_EQ(answer.get(), "err:\"OCR_DOCUMENT_CHANGED\"");
    auto title =
        state->with_document([](const OpenDocument& doc) -> std::expected<std::optional<std::string>, std::string> {
            return doc.document_info().title;
        });
    EXPECT_EQ(*title, "Edited meanwhile");
    EXPECT_EQ(undo_label(), "edit-properties");
}

TEST_F(OcrBody, NothingToRecogniseSignedDocumentsAndEngineFailures) {
    fake = std::make_shared<FakeEngine>();
    const std::string text = text_pdf();
    open(text);
    handle->take_events();
    const std::string answered = call("run_ocr", R"({"languages":["eng"]})");
    EXPECT_TRUE(answered.starts_with("ok:{\"pages_considered\":3,\"pages_recognised\":0,\"pages_with_text_already\":3"))
        << answered;
    EXPECT_TRUE(handle->take_events().empty());
    EXPECT_EQ(undo_label(), std::nullopt);
    auto modified = state->with_document(
        [](const OpenDocument& doc) -> std::expected<bool, std::string> { return doc.modified(); });
    EXPECT_FALSE(*modified);

    open(scanned());
    fake->throws = true;
    const std::string thrown = call("run_ocr", R"({"languages":["eng"]})");
    EXPECT_TRUE(thrown.starts_with("err:\"OCR_ENGINE_FAILED: ")) << thrown;
    EXPECT_NE(thrown.find("engine exploded"), std::string::npos) << thrown;

    const std::string before = log.text();
    open(open_document_test::to_string(open_document_test::signed_document().bytes));
    EXPECT_EQ(call("run_ocr", R"({"languages":["eng"]})"), "err:\"OCR_SIGNED_DOCUMENT\"");
    EXPECT_EQ(log.text(), before);
}

}  // namespace

}  // namespace ocr_body_test
