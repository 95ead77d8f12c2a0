#include "folivane_sign/validate_signatures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <memory>

#include "folivane_sign/byte_range.hpp"
#include "folivane_sign/cms.hpp"
#include "folivane_sign/crypto.hpp"
#include "folivane_sign/later_changes.hpp"
#include "folivane_sign/signature_fields.hpp"
#include "openssl_free.hpp"
#include "pdf_syntax/object/date.hpp"

namespace folivane_sign {

namespace {

using StorePtr = ossl::Owned<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = ossl::Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509Ptr = ossl::Owned<X509, X509_free>;
void free_x509_stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using StackPtr = ossl::Owned<STACK_OF(X509), free_x509_stack>;

constexpr std::string_view CHANGED_AFTER_SIGNING =
    "valid, but the document was changed after signing (the later changes are not checked against what the "
    "signature allows)";
constexpr std::string_view REVOCATION_NOT_CHECKED = "revocation is not checked";

StorePtr load_store(const ValidationOptions& options) {
    StorePtr store(X509_STORE_new());
    if (!store) return store;
    if (!options.trust_anchor_dirs.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
        for (const auto& dir : options.trust_anchor_dirs)
            if (lookup) (void)X509_LOOKUP_add_dir(lookup, dir.c_str(), X509_FILETYPE_PEM);
    }
    for (const auto& file : options.trust_anchor_files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        (void)X509_STORE_load_file(store.get(), file.c_str());
    }
    ERR_clear_error();
    return store;
}

X509Ptr to_x509(const std::vector<std::uint8_t>& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The path of the signer certificate to an anchor at `when`: none when it
// validates, else OpenSSL's error code.
std::optional<int> path_error(X509_STORE* store, const cms::CmsSignedData& cms, std::int64_t when) {
    const auto* signer = cms.signer_certificate();
    X509Ptr leaf = signer ? to_x509(signer->der) : nullptr;
    if (!leaf) {
        ERR_clear_error();
        return X509_V_ERR_UNSPECIFIED;
    }
    StackPtr untrusted(sk_X509_new_null());
    for (std::size_t i = 0; i < cms.certificates.size(); ++i) {
        if (i == *cms.signer_index) continue;
        if (X509Ptr other = to_x509(cms.certificates[i].der); other && sk_X509_push(untrusted.get(), other.get()))
            (void)other.release();
    }
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, leaf.get(), untrusted.get()) != 1) {
        ERR_clear_error();
        return X509_V_ERR_UNSPECIFIED;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(when));
    // A certificate the user trusts stands as an anchor even when it is not
    // self-issued, as in the other validators.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    const int verified = X509_verify_cert(ctx.get());
    const int error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (verified == 1) return std::nullopt;
    return error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error;
}

// The certificate evaluation: at the checking time, and for an expired
// certificate once more at the claimed signing time, which is only a claim.
ValidationStatus evaluate_certificate(X509_STORE* store, const cms::CmsSignedData& cms, std::int64_t now,
                                      const std::optional<std::string>& signing_time) {
    const auto error = path_error(store, cms, now);
    if (!error) return ValidationStatus::valid();
    if (*error == X509_V_ERR_CERT_HAS_EXPIRED && signing_time) {
        if (const auto claimed = pdf_date_seconds(*signing_time); claimed && !path_error(store, cms, *claimed))
            return ValidationStatus::unknown(
                fmt::format("the signer's certificate has expired; the signing time is only claimed by the signer; {}",
                            REVOCATION_NOT_CHECKED));
    }
    return ValidationStatus::unknown(fmt::format("the signer's certificate could not be verified: {}; {}",
                                                 X509_verify_cert_error_string(*error), REVOCATION_NOT_CHECKED));
}

// The document's certification: the signature dictionary the catalog's
// /Perms /DocMDP names, where its covered bytes end and the level of its
// /TransformParams /P.
struct Certification {
    std::uint64_t end = 0;
    int level = 2;
};

// What a certification of `level` permits, in words.
std::string_view permitted_text(int level) {
    switch (level) {
        case 1:
            return "no changes";
        case 2:
            return "form filling and signing";
        default:
            return "form filling, signing and annotating";
    }
}

std::optional<Certification> certification_of(const pdf_syntax::pdf::Pdf& pdf) {
    using pdf_syntax::object::Array;
    using pdf_syntax::object::Dict;
    using pdf_syntax::object::Name;
    const auto root = pdf.xref().root_ref();
    const auto catalog = root ? pdf.xref().get<Dict>(*root) : std::nullopt;
    const auto perms = catalog ? catalog->get<Dict>("Perms") : std::nullopt;
    const auto sig = perms ? perms->get<Dict>("DocMDP") : std::nullopt;
    if (!sig) return std::nullopt;
    const auto range = SigDict(*sig).byte_range();
    const auto references = sig->get<Array>("Reference");
    if (!range || !references) return std::nullopt;
    auto items = references->iter<Dict>();
    while (auto reference = items.next()) {
        const auto method = reference->get<Name>("TransformMethod");
        if (!method || method->view() != "DocMDP") continue;
        Certification found;
        found.end = (*range)[2] + (*range)[3];
        // /P defaults to 2 when the parameters leave it out; a value outside
        // 1-3 is read as the strictest, as signing reads it.
        const auto params = reference->get<Dict>("TransformParams");
        if (params && params->contains_key("P")) {
            const auto p = params->get<std::int64_t>("P");
            found.level = p && *p >= 1 && *p <= 3 ? static_cast<int>(*p) : 1;
        }
        return found;
    }
    return std::nullopt;
}

ValidationStatus judge(const pdf_syntax::pdf::Pdf& pdf, const SignatureInfo& info, X509_STORE* store, std::int64_t now,
                       const std::optional<cms::CmsSignedData>& cms, bool signed_to_end,
                       const std::optional<Certification>& certification, ValidationResult& result) {
    const auto file = pdf.data().bytes();
    const std::optional<std::string>& signing_time = result.signing_time;
    const auto range = info.sig_dict.byte_range();
    const auto sub_filter = info.sig_dict.sub_filter();
    if (!sub_filter || *sub_filter == SubFilter::AdbeX509RsaSha1 || *sub_filter == SubFilter::EtsiRfc3161)
        return ValidationStatus::unknown("unsupported SubFilter");
    const auto outcome = byte_range::verify_byte_range_digest(file, *range, info.sig_dict);
    using Outcome = byte_range::ByteRangeOutcome::Kind;
    if (outcome.kind == Outcome::Mismatch)
        return ValidationStatus::invalid("byte range digest mismatch \u2014 document modified");
    if (outcome.kind == Outcome::Failed) return ValidationStatus::invalid(outcome.message);

    const bool over_content = outcome.kind == Outcome::Unsigned;
    if (!cms) return ValidationStatus::invalid("cannot parse CMS SignedData");
    if (cms->signature.empty() || cms->digest_algorithm == DigestAlgorithm::Unknown ||
        (!cms->message_digest && !cms->encap_content && !over_content))
        return ValidationStatus::invalid("CMS signature structurally invalid");
    if (cms->certificates.empty()) return ValidationStatus::invalid("no certificates in CMS");
    const auto* signer = cms->signer_certificate();
    if (!signer) return ValidationStatus::invalid("signer certificate not found in CMS");
    if (!cms->signed_attrs_der && !over_content)
        return ValidationStatus::unknown("no signed attributes for verification");
    // Without signed attributes the signature is over the covered bytes'
    // digest, so a changed byte shows only here.
    const auto verified = over_content
                              ? crypto::verify_digest_signature(outcome.digest, cms->signature, signer->spki_der,
                                                                cms->signature_algorithm_oid,
                                                                cms->signature_algorithm_params, cms->digest_algorithm)
                              : crypto::verify_cms_signature(*cms->signed_attrs_der, cms->signature, signer->spki_der,
                                                             cms->signature_algorithm_oid,
                                                             cms->signature_algorithm_params, cms->digest_algorithm);
    if (!verified) return ValidationStatus::unknown(fmt::format("crypto verification error: {}", verified.error()));
    if (!*verified) return ValidationStatus::invalid("cryptographic signature verification failed");
    result.intact = true;

    ValidationStatus status = evaluate_certificate(store, *cms, now, signing_time);
    result.trusted = status.kind() == ValidationStatus::Kind::Valid;
    // What follows the signed bytes is not covered by this signature; later
    // signatures alone change nothing it signed.
    const std::uint64_t end = (*range)[2] + (*range)[3];
    // The certification's permissions bind the changes after it, those
    // after a later approval signature too.
    const std::optional<int> level =
        certification && certification->end <= end ? std::optional<int>(certification->level) : std::nullopt;
    result.certification_level = level;
    if (end == file.size()) return status;
    auto changes = later_changes::changes_after(pdf, end);
    // Bytes after every signature that no revision of the file explains
    // (a comment, a section that redefines nothing) are nobody's: the
    // document may have changed, though nothing shows what changed.
    if (!signed_to_end && !changes.form_fill && !changes.annotating && !changes.metadata && !changes.validation &&
        !changes.other)
        changes.untold = true;
    result.later_change_kinds = changes.kinds();
    const auto unchecked = [&] {
        result.changed_after = true;
        result.later_changes = LaterChangesVerdict::Unchecked;
        if (status.kind() == ValidationStatus::Kind::Valid)
            return ValidationStatus::unknown(std::string(CHANGED_AFTER_SIGNING));
        return ValidationStatus::unknown(fmt::format("{}; the document was changed after signing", status.message()));
    };
    if (!level) {
        if (changes.only_signatures()) return status;
        return unchecked();
    }
    std::vector<std::string_view> forbidden;
    if (changes.signing && *level < 2) forbidden.emplace_back("a later signature");
    if (changes.form_fill && *level < 2) forbidden.emplace_back("form filling");
    if (changes.annotating && *level < 3) forbidden.emplace_back("annotations");
    // Metadata rewritten by a save shows nothing new, though at /P 1 it is
    // still a change.
    if (changes.metadata && *level < 2) forbidden.emplace_back("metadata updates");
    if (changes.other) forbidden.emplace_back("changes other than form filling, signing and annotating");
    if (!forbidden.empty()) {
        result.changed_after = true;
        result.later_changes = LaterChangesVerdict::Forbidden;
        return ValidationStatus::invalid(
            fmt::format("the document was changed after certification in a way the certification does not permit "
                        "({}; it permits {})",
                        fmt::join(forbidden, ", "), permitted_text(*level)));
    }
    // Changes that cannot be told apart are neither permitted nor shown to
    // be forbidden.
    if (changes.untold) return unchecked();
    if (changes.only_signatures()) return status;
    result.changed_after = true;
    result.later_changes = LaterChangesVerdict::Permitted;
    std::vector<std::string_view> made;
    if (changes.form_fill) made.emplace_back("form filling");
    if (changes.annotating) made.emplace_back("annotations");
    if (changes.metadata) made.emplace_back("metadata updates");
    if (changes.signing) made.emplace_back("later signatures");
    // Still valid: the certifier allowed these changes. Those who are not
    // trusted still learn what was changed.
    if (status.kind() == ValidationStatus::Kind::Valid) return status;
    return ValidationStatus::unknown(fmt::format("{}; the later changes ({}) are permitted by the certification",
                                                 status.message(), fmt::join(made, ", ")));
}

}  // namespace

std::string types::ValidationStatus::to_string() const {
    switch (kind_) {
        case Kind::Valid:
            return "valid";
        case Kind::Invalid:
            return fmt::format("invalid: {}", message_);
        default:
            return fmt::format("unknown: {}", message_);
    }
}

std::optional<std::int64_t> pdf_date_seconds(std::string_view text) {
    const auto date = pdf_syntax::object::date::DateTime::from_bytes(pdf_syntax::as_bytes(text));
    if (!date) return std::nullopt;
    std::tm tm{};
    tm.tm_year = date->year - 1900;
    tm.tm_mon = date->month - 1;
    tm.tm_mday = date->day;
    tm.tm_hour = date->hour;
    tm.tm_min = date->minute;
    tm.tm_sec = date->second;
    const std::int64_t local = timegm(&tm);
    // "-00'30'" has zero hours: the sign byte alone says it lies west of UTC.
    const std::int64_t sign = date->utc_offset_negative || date->utc_offset_hour < 0 ? -1 : 1;
    const std::int64_t offset = date->utc_offset_hour * 3600 + sign * date->utc_offset_minute * 60;
    return local - offset;
}

std::vector<ValidationResult> validate_signatures(const pdf_syntax::pdf::Pdf& pdf, const ValidationOptions& options) {
    std::vector<ValidationResult> out;
    const auto signatures = signature_fields(pdf);
    if (signatures.empty()) return out;
    const auto file = pdf.data().bytes();
    const StorePtr store = load_store(options);
    const std::int64_t now = options.now.value_or(static_cast<std::int64_t>(std::time(nullptr)));
    // Whether some signature covers the file to its end: the bytes after an
    // earlier one are then the later signers' and can be told apart from a
    // change of the document; bytes after every signature are nobody's.
    bool signed_to_end = false;
    for (const SignatureInfo& info : signatures)
        if (const auto range = info.sig_dict.byte_range(); range && (*range)[2] + (*range)[3] == file.size())
            signed_to_end = true;
    const auto certification = certification_of(pdf);
    for (const SignatureInfo& info : signatures) {
        ValidationResult result;
        result.field_name = info.field_name;
        if (info.value_id) result.value_id = std::pair(info.value_id->obj_number, info.value_id->gen_number);
        result.sub_filter = info.sig_dict.sub_filter();
        if (!info.sig_dict.byte_range()) {
            result.status = ValidationStatus::invalid("missing /ByteRange");
            out.push_back(std::move(result));
            continue;
        }
        const auto contents = info.sig_dict.contents(file);
        const auto cms = contents ? cms::CmsSignedData::from_der(*contents) : std::nullopt;
        if (cms) result.signer = cms->signer_common_name;
        if (const auto* leaf = cms ? cms->signer_certificate() : nullptr) {
            result.signer_der.assign(leaf->der.begin(), leaf->der.end());
            result.signer_sha256 = crypto::sha256_hex(leaf->der);
        }
        result.signing_time = info.sig_dict.signing_time();
        if (result.signing_time) result.signed_at = pdf_date_seconds(*result.signing_time);
        result.status = judge(pdf, info, store.get(), now, cms, signed_to_end, certification, result);
        out.push_back(std::move(result));
    }
    return out;
}

}  // namespace folivane_sign
