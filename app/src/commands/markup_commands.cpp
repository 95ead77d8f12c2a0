// Marks over the open document's pages; for now the tiled text watermark.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_watermark.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void add_watermark(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& text = p->args->get<std::string>("text");
    const float opacity = p->args->get<float>("opacity");
    call.answer(p->state->with_document_edit("add-watermark", [&](OpenDocument& doc) -> Text {
        if (auto done = pdf_session::add_watermark(doc, text, opacity); !done) return std::unexpected(done.error());
        return dump(doc.document_info().to_json());
    }));
}

}  // namespace

void register_markup_commands(Dispatcher& dispatcher) { dispatcher.register_handler("add_watermark", add_watermark); }

void register_document_commands(Dispatcher& dispatcher) {
    register_page_commands(dispatcher);
    register_compress_commands(dispatcher);
    register_password_commands(dispatcher);
    register_redaction_commands(dispatcher);
    register_attachment_commands(dispatcher);
    register_image_export_commands(dispatcher);
    register_form_commands(dispatcher);
    register_page_reading_commands(dispatcher);
    register_markup_commands(dispatcher);
    register_sign_commands(dispatcher);
}

}  // namespace folivane_lib::commands
