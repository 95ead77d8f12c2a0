// Validation of every signature of a read-side document: the byte range and
// its digest, the CMS structure, the signature over the signed attributes
// and the signer certificate's path to a trust anchor. Revocation is not
// consulted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "folivane_sign/types.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_sign {

// The system's trust store: the certificates of Debian's ca-certificates
// (the ones /etc/ssl/certs/ca-certificates.crt bundles) in their folder of
// subject-hash links, from which a path check reads only the issuers it
// looks for instead of parsing the whole bundle each time.
inline constexpr const char* SYSTEM_TRUST_DIR = "/etc/ssl/certs";

struct ValidationOptions {
    // Folders of trust anchors named by their subject hash (c_rehash).
    std::vector<std::filesystem::path> trust_anchor_dirs{SYSTEM_TRUST_DIR};
    // PEM files of trust anchors; a file that is missing or unreadable adds
    // nothing.
    std::vector<std::filesystem::path> trust_anchor_files;
    // The time certificate paths are checked at, in seconds since 1970; the
    // system clock when none.
    std::optional<std::int64_t> now;
};

// One result per signature that `signature_fields` finds, in its order.
std::vector<ValidationResult> validate_signatures(const pdf_syntax::pdf::Pdf& pdf,
                                                  const ValidationOptions& options = {});

// The /M date ("D:YYYYMMDDHHmmSS" and an offset) in seconds since 1970.
std::optional<std::int64_t> pdf_date_seconds(std::string_view text);

}  // namespace folivane_sign
