/*
 * Checks the open document against PDF/A and registers the commands for checking and converting.
 * The check takes only the shared engine handle from the document and does its work on another
 * thread, so the document is not held meanwhile.
 */
#include "folivane_lib/bodies/pdfa_bodies.hpp"

#include <expected>
#include <string>

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/pdfa_conversion.hpp"
#include "folivane_lib/pdfa_results.hpp"

namespace folivane_lib::bodies {

void validate_pdfa(Call& call) {
    auto begun = start(call);
    if (!begun) return;
    auto engine = begun->state->with_document(
        [](const OpenDocument& doc) -> std::expected<pdf_session::SharedEngine, std::string> { return doc.engine(); });
    if (!engine) return call.reject(engine.error());
    auto finished = off_thread(call, [engine = std::move(*engine)] {
        // A document in which no level is detected is checked as A2b.
        const auto level = pdf_compliance::detect_pdfa_level(engine->pdf()).value_or(pdf_compliance::PdfALevel::A2b);
        return pdfa_validation_result(*engine, level);
    });
    // Reached when the task itself fails; what the check finds is part of the normal answer.
    if (!finished) return call.reject("PDF/A validation task failed: " + finished.error().message);
    answer_json(call, finished->to_json());
}

void register_pdfa_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("validate_pdfa", validate_pdfa);
    // Binds the real converter here; convert_to_pdfa takes it as a parameter and can run with
    // another.
    dispatcher.register_handler("convert_to_pdfa", [](Call& call) {
        convert_to_pdfa(
            call, [](folivane_objkit::document::Document document, const std::string& level,
                     const std::string& output_path) { return convert_doc_to_pdfa(document, level, output_path); });
    });
}

}  // namespace folivane_lib::bodies
