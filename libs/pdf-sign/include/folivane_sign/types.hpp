// Enumerations shared by signing and signature validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folivane_sign::types {

// The digest a CMS signature names; `Unknown` for any OID not listed.
enum class DigestAlgorithm : std::uint8_t { Sha1, Sha256, Sha384, Sha512, Unknown };

// The /SubFilter of a signature dictionary.
enum class SubFilter : std::uint8_t {
    AdbePkcs7Detached,
    AdbePkcs7Sha1,
    AdbeX509RsaSha1,
    EtsiCadesDetached,
    EtsiRfc3161,
};

// The verdict on one signature.
class ValidationStatus {
public:
    enum class Kind : std::uint8_t { Valid, Invalid, Unknown };

    static ValidationStatus valid() { return {Kind::Valid, {}}; }
    // A check failed.
    static ValidationStatus invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
    // The signature could not be judged.
    static ValidationStatus unknown(std::string message) { return {Kind::Unknown, std::move(message)}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // "valid", "invalid: {message}" or "unknown: {message}".
    std::string to_string() const;

    friend bool operator==(const ValidationStatus&, const ValidationStatus&) = default;

private:
    ValidationStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// What the changes after a signature's covered bytes come to: none that
// matter (nothing, or later signatures its certification allows); changes
// the document's certification permits; changes it does not permit; or, in
// a document without certification, changes nothing says are allowed.
enum class LaterChangesVerdict : std::uint8_t { None, Permitted, Forbidden, Unchecked };

struct ValidationResult {
    std::string field_name;
    // The signature dictionary's object and generation numbers, when its
    // field names it by reference.
    std::optional<std::pair<std::int32_t, std::int32_t>> value_id;
    ValidationStatus status = ValidationStatus::valid();
    std::optional<std::string> signer;        // the signer certificate's common name
    std::optional<std::string> signing_time;  // /M as written
    std::optional<SubFilter> sub_filter;
    // The covered bytes are the ones signed and the signature over them
    // verifies with the signer's certificate.
    bool intact = false;
    // The signer's certificate has a path to a trust anchor.
    bool trusted = false;
    // Something follows the covered bytes that changes the document: more
    // than later signatures, or a later signature its certification forbids.
    bool changed_after = false;
    LaterChangesVerdict later_changes = LaterChangesVerdict::None;
    // The kinds of what follows the covered bytes ("signing", "validation",
    // "form_fill", "annotating", "metadata", "other", "untold"); empty when
    // nothing does.
    std::vector<std::string> later_change_kinds;
    // The /P of the certification that binds the later changes (1 to 3).
    std::optional<int> certification_level;
    // /M in seconds since 1970, when it reads as a date.
    std::optional<std::int64_t> signed_at;
    // The SHA-256 of the signer certificate (lower-case hexadecimal): what
    // the user compares before trusting the signer.
    std::optional<std::string> signer_sha256;
    // The signer certificate's DER bytes, for adding it to the trust anchors.
    std::vector<std::uint8_t> signer_der;
};

}  // namespace folivane_sign::types

namespace folivane_sign {
using types::DigestAlgorithm;
using types::LaterChangesVerdict;
using types::SubFilter;
using types::ValidationResult;
using types::ValidationStatus;
}  // namespace folivane_sign
