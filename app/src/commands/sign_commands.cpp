// "sign_pdf": signs the open document with a PKCS#12 identity into a new
// file, which becomes the open document and its current path. The password
// goes to the key loading as given and nowhere else. A damaged file is
// signed only as its repaired copy, with "repair" true: the user's consent. "verify_signatures":
// every signature of the open document with its verdict.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void sign_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    AppState& state = *p->state;
    const std::string& password = p->args->get<std::string>("password");
    const std::string& reason = p->args->get<std::string>("reason");
    const bool repair = p->args->opt<bool>("repair").value_or(false);
    // Both paths are checked before any lock is taken.
    auto cert_path =
        security::validate_existing_file(p->args->get<std::string>("certPath"), security::CERTIFICATE_EXTENSIONS);
    if (!cert_path) return call.reject(cert_path.error());
    auto output =
        security::validate_dialog_output_path(p->args->get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());

    // Current path first, then the document: the path the signed file takes
    // is the one the document belongs to afterwards.
    auto path_guard = state.current_path.lock();
    if (!path_guard) return call.reject(POISONED_LOCK_TEXT);
    auto signed_doc = state.with_document_mut(
        [&](OpenDocument& doc) { return doc.sign(*cert_path, password, reason, *output, repair); });
    if (!signed_doc) return call.reject(signed_doc.error());
    state.announce_current_history();
    **path_guard = *output;
    path_guard->release();
    call.resolve_json("null");
}

void verify_signatures(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return pdf_session::signature_results_json(doc.verify_signatures()); }));
}

}  // namespace

void register_sign_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("sign_pdf", sign_pdf);
    dispatcher.register_handler("verify_signatures", verify_signatures);
}

}  // namespace folivane_lib::commands
