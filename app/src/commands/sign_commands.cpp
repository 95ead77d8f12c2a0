// "sign_pdf": signs the open document with a PKCS#12 identity into a new
// file, which becomes the open document and its current path. The password
// goes to the key loading as given and nowhere else. A damaged file is
// signed only as its repaired copy, with "repair" true: the user's consent. "verify_signatures":
// every signature of the open document with its verdict.
// "check_signing_certificate": whether a PKCS#12 file opens with the password.
// "trust_signer": a signer the user chose to trust joins the trust list.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_lib/records/json_or_null.hpp"
#include "folivane_lib/security.hpp"

#include <nlohmann/json.hpp>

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
    const bool overwrite_changed = p->args->opt<bool>("overwriteChanged").value_or(false);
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
    auto signed_doc = state.with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        // Signed over its own file, the document replaces it as a save does.
        if (auto asked = refuse_over_change(doc, **path_guard, *output, overwrite_changed); !asked) return asked;
        if (auto done = doc.sign(*cert_path, password, reason, *output, repair); !done) return done;
        // The signed file is the document's file from now on: a later change
        // of it by another program is told as one of the file opened.
        doc.set_disk_file(stamped(*output));
        return {};
    });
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

// The identity and its password, checked before the user is asked where the
// signed copy goes: {"signer": common name or null}.
void check_signing_certificate(Call& call) {
    auto args = call.args();
    if (!args) return;
    auto cert_path =
        security::validate_existing_file(args->get<std::string>("certPath"), security::CERTIFICATE_EXTENSIONS);
    if (!cert_path) return call.reject(cert_path.error());
    auto signer = pdf_session::load_signing_identity(*cert_path, args->get<std::string>("password"));
    if (!signer) return call.reject(signer.error());
    const auto name = pdf_session::signing_identity_name(*signer);
    nlohmann::ordered_json j;
    j["signer"] = json_or_null(name);
    call.resolve_json(j.dump());
}

// Adds the signer of one signature to the user's trust list, only when its
// certificate is the one the user was shown (by its SHA-256): {"file": …}.
void trust_signer(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& field = p->args->get<std::string>("fieldName");
    const std::string& fingerprint = p->args->get<std::string>("fingerprint");
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        auto file = doc.trust_signer(field, fingerprint);
        if (!file) return std::unexpected(file.error());
        return nlohmann::ordered_json{{"file", file->string()}}.dump();
    }));
}

}  // namespace

void register_sign_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("sign_pdf", sign_pdf);
    dispatcher.register_handler("verify_signatures", verify_signatures);
    dispatcher.register_handler("check_signing_certificate", check_signing_certificate);
    dispatcher.register_handler("trust_signer", trust_signer);
}

}  // namespace folivane_lib::commands
