/*
 * Runs text recognition over the open document and puts the result back as one edit. The inputs
 * are taken from the document first, the long recognition then works on them on another thread,
 * and a second, short step applies the outcome. A fingerprint taken with the inputs links the two
 * steps, because the document can change between them. The engine comes from a factory, so the
 * same run works with any engine the caller supplies.
 */
#include "folivane_lib/bodies/ocr_body.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/ocr.hpp"
#include "folivane_lib/ocr_component.hpp"
#include "folivane_lib/open_document_ocr.hpp"

namespace folivane_lib::bodies {

namespace {

// The page number of an index: one more, held at the largest number.
std::uint32_t page_number(std::uint32_t index) {
    // Index 0 gives page 1. Index 4294967295 stays as it is, since adding one would wrap it to 0.
    return index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
}

// The code of a failure text: what comes before its first colon.
std::string_view failure_code(std::string_view text) { return text.substr(0, text.find(':')); }

// What the worker hands back: the report for the answer, and the processed document that is
// applied only if pages were recognised.
struct Recognised {
    commands::OcrTextLayerReport report;
    folivane_objkit::document::Document document;
};

}  // namespace

// Builds the engine in steps that each depend on the one before: manifest, folder, installed
// component, engine. The first failure ends the chain and its text is returned unchanged.
std::expected<OcrEngineChoice, std::string> component_engine(const AppHandle* app,
                                                             std::span<const std::string> languages) {
    const auto& manifest = ocr_component::built_in_manifest();
    if (!manifest) return std::unexpected(manifest.error());
    auto folder = ocr_bundle_dir(app);
    if (!folder) return std::unexpected(folder.error());
    auto installed = ocr_component::resolve(*folder, **manifest, ocr_component::platform_key());
    if (!installed) return std::unexpected(installed.error());
    auto engine = ocr::ComponentTesseract::create(*installed, languages);
    if (!engine) return std::unexpected(engine.error());
    // Read before the return statement moves the engine away.
    std::string language = engine->languages();
    return OcrEngineChoice{std::make_shared<const ocr::ComponentTesseract>(std::move(*engine)), std::move(language)};
}

void run_ocr(Call& call, const OcrEngineFactory& make_engine) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    // The worker captures this shared pointer, so the handle outlives the run's progress events.
    std::shared_ptr<AppHandle> app = call.invocation().app;
    const auto& languages = begun->args.get<std::vector<std::string>>("languages");
    const auto indices = begun->args.opt<std::vector<std::uint32_t>>("pageIndices");

    auto choice = make_engine(app.get(), languages);
    if (!choice) return call.reject(choice.error());
    // Stays empty when no pageIndices were sent, just as for an empty list; the log then reports 0
    // pages requested.
    std::vector<std::uint32_t> pages;
    if (indices) {
        pages.reserve(indices->size());
        for (std::uint32_t index : *indices) pages.push_back(page_number(index));
    }
    auto inputs = state->with_document([](const OpenDocument& doc) { return pdf_session::ocr_inputs(doc); });
    if (!inputs) return call.reject(inputs.error());
    applog(fmt::format("ocr: run started ({} page(s) requested)", pages.size()));

    // Copied out before the inputs are moved into the worker, because the edit after the run still
    // needs it.
    const pdf_session::OcrFingerprint fingerprint = inputs->fingerprint;
    auto finished = off_thread(call,
                               [inputs = std::move(*inputs), engine = choice->engine, pages,
                                language = choice->language, app]() mutable -> std::expected<Recognised, std::string> {
                                   // Each page handed to the engine is announced at once; the host
                                   // hands events to the pages on its main thread.
                                   const ocr::Progress progress = [&app](std::uint32_t done, std::uint32_t total) {
                                       // Without an application handle the run goes on and simply
                                       // sends no progress.
                                       if (!app) return;
                                       Json payload{{"done", done}, {"total", total}};
                                       if (auto sent = app->emit("ocr-progress", payload.dump()); !sent) {
                                           applog("ocr: run progress not delivered: " + sent.error());
                                       }
                                   };
                                   auto report = ocr::add_text_layer(inputs.document, *inputs.engine, *engine, pages,
                                                                     language, progress);
                                   if (!report) return std::unexpected(std::move(report.error()));
                                   return Recognised{std::move(*report), std::move(inputs.document)};
                               });
    // Two layers of failure: this one is the task itself breaking down, and gets a code put in
    // front. The inner one below is a recognition error that already carries its own text.
    if (!finished) return call.reject("OCR_ENGINE_FAILED: " + finished.error().message);
    auto& recognised = *finished;
    if (!recognised) {
        // Only the code is logged, while the caller gets the full text.
        applog(fmt::format("ocr: run failed: {}", failure_code(recognised.error())));
        return call.reject(recognised.error());
    }
    commands::OcrTextLayerReport report = std::move(recognised->report);
    // With no page recognised no edit is started, so the document stays as it was and the caller
    // still gets the report.
    if (report.pages_recognised > 0) {
        auto applied = state->with_document_edit("ocr", [&](OpenDocument& doc) {
            return pdf_session::apply_ocr_result(doc, std::move(recognised->document), fingerprint);
        });
        if (!applied) return call.reject(applied.error());
    }
    applog(fmt::format("ocr: run finished ({} page(s) recognised, {} word(s))", report.pages_recognised, report.words));
    answer_json(call, report.to_json());
}

void register_ocr_body(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("run_ocr", [](Call& call) { run_ocr(call, component_engine); });
}

}  // namespace folivane_lib::bodies
