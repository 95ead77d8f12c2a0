// Signing the open document. The signature always goes on as an incremental
// update of the bytes a save would write now, so an earlier signature (or a
// certification) stays valid and an encrypted document stays encrypted.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_sign/signer.hpp"
#include "folivane_sign/x509.hpp"

namespace folivane_lib::pdf_session {

namespace {

std::expected<Bytes, std::string> read_certificate(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(folivane_objkit::error::IoError::from_errno(errno).message);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(folivane_objkit::error::IoError::from_errno(errno).message);
    return bytes;
}

}  // namespace

std::expected<folivane_sign::signer::Pkcs12Signer, std::string> load_signing_identity(
    const std::filesystem::path& cert_path, std::string_view password) {
    auto p12 = read_certificate(cert_path);
    if (!p12) return std::unexpected(fmt::format("Failed to read certificate file: {}", p12.error()));
    auto signer = folivane_sign::signer::Pkcs12Signer::from_pkcs12(*p12, password);
    if (!signer)
        return std::unexpected(fmt::format("Failed to load PKCS#12 certificate: {}", signer.error().to_string()));
    return std::move(*signer);
}

std::optional<std::string> signing_identity_name(const folivane_sign::signer::Pkcs12Signer& signer) {
    if (signer.cert_chain().empty()) return std::nullopt;
    const auto certificate = folivane_sign::x509::X509Certificate::from_der(signer.cert_chain().front());
    return certificate ? certificate->common_name() : std::nullopt;
}

std::expected<void, std::string> OpenDocument::sign(const std::filesystem::path& cert_path, std::string_view password,
                                                    std::string_view reason, const std::filesystem::path& output_path,
                                                    bool repair) {
    auto signer = load_signing_identity(cert_path, password);
    if (!signer) return std::unexpected(signer.error());

    auto refuse = [](std::string_view why) { return std::unexpected(fmt::format("Failed to sign PDF: {}", why)); };
    if (folivane_sign::sign::certified_without_changes(model()))
        return refuse(folivane_sign::sign::CERTIFIED_NO_CHANGES_TEXT);

    // What a save would write now: a signed file with its update appended,
    // the file as opened while nothing changed, else the full rewrite (which
    // keeps the document's encryption). A damaged file is not signed as it
    // lies in the file: the signature would build on the damage its load
    // mended, which every reader of the signed file would have to mend
    // again. Its repaired copy, the full rewrite, is signed instead, once
    // the user agreed to it.
    const bool from_file = base_bytes_ || (!modified_ && views_generation_ == 0);
    const bool damaged = from_file && folivane_sign::sign::needs_repaired_copy(model());
    if (damaged && !repair) return std::unexpected(std::string(folivane_sign::sign::DAMAGED_FILE_TEXT));
    Bytes to_sign;
    if (damaged) {
        // The whole rewrite no longer matches the usage rights' signature,
        // which readers would then report as broken: they go, as on a save.
        drop_usage_rights(model());
        auto full = serialize_full();
        if (!full) return refuse(full.error().message());
        to_sign = std::move(*full);
    } else if (base_bytes_) {
        if (needs_full_rewrite_)
            return refuse(save_error::SaveError{save_error::SaveErrorKind::SignedNeedsFullRewrite, {}}.message());
        if (modified_) {
            auto update = update_on_base();
            if (!update) return refuse(update.error().message());
            to_sign = std::move(*update);
        } else {
            to_sign = *base_bytes_;
        }
    } else if (!modified_ && views_generation_ == 0) {
        to_sign = view_bytes_.bytes();
    } else {
        auto full = serialize_full();
        if (!full) return refuse(full.error().message());
        to_sign = std::move(*full);
    }

    // The key the bytes to sign are encrypted with: the signed revision's for
    // an update on it, else the model's own, which the full rewrite keeps and
    // the file as opened was decoded with. The file is read and its signature
    // encrypted with it, and the signed file read back with it, so a document
    // that opens only with its user password is signed without the password.
    std::shared_ptr<const folivane_objkit::encryption::EncryptionState> key;
    if (base_bytes_ && !damaged) {
        key = base_key_;
    } else if (model().encryption_state) {
        key = std::make_shared<const folivane_objkit::encryption::EncryptionState>(model().encryption_state->clone());
    }

    folivane_sign::sign::SignOptions options;
    options.encryption_state = key;
    if (!reason.empty()) options.reason = std::string(reason);
    options.contents_size = 8192;
    options.docmdp_permissions = 0;
    options.sub_filter = folivane_sign::SubFilter::EtsiCadesDetached;
    auto signed_bytes = folivane_sign::sign::sign_pdf(to_sign, *signer, options);
    if (!signed_bytes) return refuse(signed_bytes.error().to_string());

    if (auto written = atomic_file::replace(output_path, *signed_bytes); !written)
        return std::unexpected(fmt::format("Failed to write signed PDF: {}", written.error().message));

    folivane_objkit::load_options::LoadOptions load;
    load.max_document_size = EDIT_LOAD_LIMIT;
    load.max_decompressed_size = EDIT_LOAD_LIMIT;
    load.encryption_state = key;
    auto reloaded = folivane_objkit::document::Document::load_mem_with_options(*signed_bytes, std::move(load));
    if (!reloaded) return std::unexpected(fmt::format("Failed to reload signed PDF: {}", reloaded.error().message()));
    model_ = std::move(*reloaded);

    auto shared = pdf_syntax::SharedBytes::copy_of(*signed_bytes);
    auto engine = pdf_engine::document::PdfDocument::open(shared);
    // A file that needs its user password reads with the key instead.
    if (!engine && key) {
        if (auto keyed = read_with_key(shared, *key))
            engine = pdf_engine::document::PdfDocument::from_pdf(std::move(*keyed), {});
    }
    if (!engine) return std::unexpected(fmt::format("Failed to re-parse signed PDF: {}", engine.error().message()));
    engine_ = std::make_shared<const pdf_engine::document::PdfDocument>(std::move(*engine));
    render_doc_ = make_render_doc(engine_);

    base_bytes_ = *signed_bytes;
    base_key_ =
        model_->encryption_state
            ? std::make_shared<const folivane_objkit::encryption::EncryptionState>(model_->encryption_state->clone())
            : nullptr;
    start_base_record();
    needs_full_rewrite_ = false;
    view_bytes_ = std::move(*signed_bytes);
    view_patch_limit_ = MAX_VIEW_PATCHES;
    invalidate_page_caches();
    history_.clear();
    ++revision_counter_;
    revision_ = revision_counter_;
    saved_revision_ = revision_;
    modified_ = false;
    ++views_generation_;
    return {};
}

}  // namespace folivane_lib::pdf_session
