// The signatures of the open document as the front end lists them: one
// record per signature with its verdict and whether it is a usage-rights
// signature (named by the catalog's /Perms) rather than a document
// signature; and the listing of signature fields it names them by.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_sign/signer.hpp"
#include "folivane_sign/validate_signatures.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_lib::pdf_session {

struct SignatureVerifyResult {
    std::string field_name;
    std::optional<std::string> signer;
    std::optional<std::string> timestamp;
    std::string status;  // "valid", "invalid: …" or "unknown: …"
    bool valid = false;
    bool usage_rights = false;
    // What the list shows in words: the signed bytes are intact, the signer
    // is trusted, something other than later signatures followed them.
    bool intact = false;
    bool trusted = false;
    bool changed_after = false;
    // "none", "permitted" (by the document's certification), "forbidden"
    // (by it) or "unchecked" (no certification says what is allowed).
    std::string later_changes = "none";
    // What followed the signed bytes: "signing", "validation", "form_fill",
    // "annotating", "metadata", "other", "untold".
    std::vector<std::string> later_change_kinds;
    // The certification's /P (1 to 3) that binds the later changes.
    std::optional<int> certification;
    // /M as an instant, "2026-03-01T09:30:00Z", for the user's own calendar
    // and time zone; none when /M does not read as a date.
    std::optional<std::string> signed_at;
    // The signer certificate's SHA-256, shown before the user trusts it.
    std::optional<std::string> signer_sha256;

    // {"field_name":…,"signer":…,"timestamp":…,"status":…,"valid":…,"usage_rights":…,
    // "intact":…,"trusted":…,"changed_after":…,"later_changes":…,"later_change_kinds":[…],
    // "certification":…,"signed_at":…,"signer_sha256":…}
    std::string to_json() const;
    friend bool operator==(const SignatureVerifyResult&, const SignatureVerifyResult&) = default;
};

// The JSON array of the "verify_signatures" answer.
std::string signature_results_json(const std::vector<SignatureVerifyResult>& results);

using SignatureFieldEntry = std::pair<std::string, folivane_objkit::object::ObjectId>;

// Appends (fully qualified name, id of /V) for each field under `fields`
// whose own /FT is /Sig and whose /V is a reference, depth first. An empty
// parent name adds nothing to the names below it; a field reached twice is
// listed once and the walk stops 100 levels down.
void collect_signature_fields(const folivane_objkit::document::Document& document,
                              const folivane_objkit::object::Array& fields, const std::optional<std::string>& parent,
                              std::vector<SignatureFieldEntry>& out);

// The "verify_signatures" answer for a document read from its bytes alone,
// as an unedited open document gives it, without the editing model: its
// field tree and /Perms are read from the same read-side model.
std::vector<SignatureVerifyResult> verify_pdf_signatures(const pdf_syntax::pdf::Pdf& pdf,
                                                         const folivane_sign::ValidationOptions& options);

// The trust anchors of the application's verification: the system's store,
// then the user's PEM file (user_trust_file).
folivane_sign::ValidationOptions application_trust_options();

// The user's PEM file of trusted signers: $FOLIVANE_TRUST_BUNDLE when set,
// else "trust-anchors.pem" in the configuration folder; none without either.
std::optional<std::filesystem::path> user_trust_file();

// Adds the DER certificate to the PEM file (made 0600 when missing, replaced
// atomically); a certificate the file holds already is not added again.
// Failures name the file ("Could not add the signer to {path}: {reason}").
std::expected<void, std::string> add_trusted_certificate(const std::filesystem::path& file,
                                                         std::span<const std::uint8_t> der);

// The signing identity in a PKCS#12 file ("Failed to read certificate file:
// {}", "Failed to load PKCS#12 certificate: {}").
std::expected<folivane_sign::signer::Pkcs12Signer, std::string> load_signing_identity(
    const std::filesystem::path& cert_path, std::string_view password);
// The common name of the identity's certificate.
std::optional<std::string> signing_identity_name(const folivane_sign::signer::Pkcs12Signer& signer);

}  // namespace folivane_lib::pdf_session
