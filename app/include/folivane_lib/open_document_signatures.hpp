// The signatures of the open document as the front end lists them: one
// record per signature with its verdict and whether it is a usage-rights
// signature (named by the catalog's /Perms) rather than a document
// signature; and the listing of signature fields it names them by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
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

    // {"field_name":…,"signer":…,"timestamp":…,"status":…,"valid":…,"usage_rights":…}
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
// then the user's PEM file, $FOLIVANE_TRUST_BUNDLE when set, else
// "trust-anchors.pem" in the configuration folder.
folivane_sign::ValidationOptions application_trust_options();

}  // namespace folivane_lib::pdf_session
