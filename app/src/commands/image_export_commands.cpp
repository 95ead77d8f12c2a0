// Images of the open document written to files: every embedded image into a
// folder, or one page rendered as PNG or JPEG.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_lib/security.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void extract_images(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    // Two layers: failing to read the path rejects the call, while having no path is a valid
    // result that goes into the folder check as none.
    auto open_path = current_path_for_policy(*p->state);
    if (!open_path) return call.reject(open_path.error());
    auto folder = security::validate_output_dir(p->args->get<std::string>("outputDir"), policy_view(*open_path));
    if (!folder) return call.reject(folder.error());
    // Runs only once the folder has passed its check, and writes to the checked `folder`, not to
    // the raw argument. The document stays available to the extraction until the list is built.
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        auto written = pdf_session::extract_images(doc, *folder);
        if (!written) return std::unexpected(std::move(written.error()));
        // Starts as an array so that a document without images answers `[]` and not null.
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (const auto& info : *written) j.push_back(info.to_json());
        return dump(j);
    }));
}

void export_page_as_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t index = p->args->get<std::uint32_t>("pageIndex");
    const std::string& format = p->args->get<std::string>("format");
    // This check gets the allowed image extensions and not the open document's path, unlike the
    // folder check above.
    auto output = security::validate_dialog_output_path(p->args->get<std::string>("outputPath"),
                                                        security::IMAGE_EXPORT_EXTENSIONS);
    if (!output) return call.reject(output.error());
    call.answer(p->state->with_document([&](const OpenDocument& doc) {
        // The engine is reached through the document, so the rendering stays inside the callback.
        // Success answers null: the file is the result.
        return null_or_error(pdf_session::export_page_as_image(*doc.engine(), index, format, *output));
    }));
}

}  // namespace

void register_image_export_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("extract_images", extract_images);
    dispatcher.register_handler("export_page_as_image", export_page_as_image);
}

}  // namespace folivane_lib::commands
