// Password protection: a protected copy, removing the protection from the
// open document (undoable), and what removing it needs.
#include <string_view>

#include "commands/handler_support.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

constexpr std::string_view ENCRYPT_OVER_OPEN_FILE =
    "Failed to write encrypted PDF: the output is the open document's own file; choose another name for the "
    "protected copy";

void encrypt_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& user = p->args->get<std::string>("userPassword");
    const std::string& owner = p->args->get<std::string>("ownerPassword");
    const auto permissions = p->args->opt<std::vector<std::string>>("permissions");
    auto output =
        security::validate_dialog_output_path(p->args->get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());
    // The protected copy over the open document's own file would replace it
    // while the document stays unprotected, and its next save would write
    // the unprotected document back: the same path through a linked folder
    // or a second name of the file is the same file.
    auto own = is_open_document_file(*p->state, *output);
    if (!own) return call.reject(own.error());
    if (*own) return call.reject(std::string(ENCRYPT_OVER_OPEN_FILE));
    call.answer(p->state->with_document([&](const OpenDocument& doc) {
        return null_or_error(save_error::as_text(doc.encrypt(user, owner, *output, permissions)));
    }));
}

void decrypt_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string password = p->args->opt<std::string>("password").value_or(std::string());
    call.answer(p->state->with_document_edit("remove-password", [&](OpenDocument& doc) {
        return null_or_error(save_error::as_text(doc.decrypt(password)));
    }));
}

void password_removal_state(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document([](const OpenDocument& doc) -> Text {
        if (!doc.document().encryption_state) return std::string("\"not-protected\"");
        if (doc.access().encrypted && doc.access().owner) return std::string("\"ready\"");
        return std::string("\"needs-owner-password\"");
    }));
}

}  // namespace

void register_password_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("encrypt_pdf", encrypt_pdf);
    dispatcher.register_handler("decrypt_pdf", decrypt_pdf);
    dispatcher.register_handler("password_removal_state", password_removal_state);
}

}  // namespace folivane_lib::commands
