/*
 * Verifies RSA and ECDSA signatures with OpenSSL, and computes the digests that go with them. The
 * algorithm OID, its parameters and the signer's digest are first turned into a
 * SignatureAlgorithm, whose kind then selects the RSA or ECDSA check. Both checks parse the public
 * key, test the signature's form and finish in verify_with, which takes either the message or a
 * digest already made from it. An unusable key, algorithm or signature encoding is returned as an
 * error text, whereas a signature that simply does not verify is returned as false. OpenSSL's
 * error queue is shared by all calls on a thread, so failure paths clear it.
 */
#include "folivane_sign/crypto.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "der_read.hpp"
#include "folivane_sign/cms.hpp"
#include "openssl_free.hpp"

namespace folivane_sign::crypto {

namespace {

using der::Reader;
using Kind = SignatureAlgorithm::Kind;

// Both arrays are OID prefixes; the one octet that follows selects the scheme in
// from_sig_algorithm.
constexpr std::uint8_t PKCS1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01};
constexpr std::uint8_t ECDSA_SHA2[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03};

using PkeyPtr = ossl::Owned<EVP_PKEY, EVP_PKEY_free>;
using MdCtxPtr = ossl::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using EcdsaSigPtr = ossl::Owned<ECDSA_SIG, ECDSA_SIG_free>;

// OpenSSL's reason for the last failure, and its queue emptied.
std::string openssl_reason() {
    // The code has to be read before the queue is cleared. With no code, or one without a known
    // reason, the text falls back to "unreadable".
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unreadable";
}

// Gives null for an algorithm without an OpenSSL hash here, which digest_two tests for.
const EVP_MD* md_of(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Sha1:
            return EVP_sha1();
        case DigestAlgorithm::Sha256:
            return EVP_sha256();
        case DigestAlgorithm::Sha384:
            return EVP_sha384();
        case DigestAlgorithm::Sha512:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

// The hash inside an AlgorithmIdentifier's content (its OID first).
std::optional<DigestAlgorithm> hash_of(std::span<const std::uint8_t> algorithm_content) {
    const auto oid = Reader(algorithm_content).next();
    // The tag is checked so that another element whose octets happen to match is not taken for an
    // OID. An unknown hash gives no result, which makes pss_params_from reject the parameters.
    if (!oid || oid->tag != 0x06) return std::nullopt;
    const DigestAlgorithm digest = cms::digest_from_oid(oid->content);
    if (digest == DigestAlgorithm::Unknown) return std::nullopt;
    return digest;
}

PkeyPtr read_public_key(std::span<const std::uint8_t> spki_der) {
    // d2i_PUBKEY moves the pointer it is given, so it works on a local one. An unreadable key
    // comes back as a null pointer, which both callers check.
    const unsigned char* p = spki_der.data();
    return PkeyPtr(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki_der.size())));
}

// `message` is the data itself, or its digest when `prehashed`.
bool verify_with(EVP_PKEY* key, const EVP_MD* md, std::span<const std::uint8_t> message,
                 std::span<const std::uint8_t> signature, const PssParameters* pss, bool prehashed) {
    // Without PSS parameters this does nothing and reports success, so the same chain of calls
    // serves PKCS #1 v1.5 and ECDSA. The padding comes first because OpenSSL accepts the MGF1 hash
    // and salt length only for a suitable padding mode.
    auto set_pss = [&](EVP_PKEY_CTX* pctx) {
        return !pss || (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md_of(pss->mgf1_hash)) == 1 &&
                        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, static_cast<int>(pss->salt_length)) == 1);
    };
    // A failed set-up step and a wrong signature both end as false; errors with a text are raised
    // by the callers before they get here.
    bool ok = false;
    // EVP_PKEY_verify does no hashing, so it has to be told which hash produced the digest: PKCS
    // #1 v1.5 padding names that hash inside the signed block.
    if (prehashed) {
        ossl::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> pctx(EVP_PKEY_CTX_new(key, nullptr));
        ok = pctx && EVP_PKEY_verify_init(pctx.get()) == 1 && EVP_PKEY_CTX_set_signature_md(pctx.get(), md) == 1 &&
             set_pss(pctx.get()) &&
             EVP_PKEY_verify(pctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    } else {
        MdCtxPtr ctx(EVP_MD_CTX_new());
        // This context belongs to ctx and is released with it, so it must not be freed here. It
        // exists only after EVP_DigestVerifyInit, and the PSS settings have to be in place before
        // EVP_DigestVerify runs.
        EVP_PKEY_CTX* pctx = nullptr;
        ok = ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) == 1 && set_pss(pctx) &&
             EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    }
    // A signature that does not verify may leave entries in the queue, and a later openssl_reason
    // call would report them as its own failure.
    ERR_clear_error();
    return ok;
}

std::expected<bool, std::string> verify_rsa(const SignatureAlgorithm& algorithm, std::span<const std::uint8_t> message,
                                            std::span<const std::uint8_t> signature,
                                            std::span<const std::uint8_t> spki_der, bool prehashed) {
    const PkeyPtr key = read_public_key(spki_der);
    if (!key) return std::unexpected(fmt::format("RSA key parse: {}", openssl_reason()));
    const int type = EVP_PKEY_get_base_id(key.get());
    // OpenSSL gives keys restricted to PSS a type of their own, so both types are accepted as RSA.
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_RSA_PSS)
        return std::unexpected(std::string("RSA key parse: not an RSA key"));
    const bool pss = algorithm.kind() == Kind::RsaPss;
    // A signature is exactly as long as the modulus (RFC 8017 8.2.2 and 8.1.2).
    const auto modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    // A 2048-bit key needs 256 octets. A 255-octet signature is therefore an error and not a plain
    // false, even if only a leading zero was dropped.
    if (signature.size() != modulus)
        return std::unexpected(fmt::format("{} signature parse: {} octets for a {}-octet modulus", pss ? "PSS" : "RSA",
                                           signature.size(), modulus));
    // For PSS the message hash comes from the parsed parameters, and verify_with also receives the
    // MGF1 hash and the salt length from there.
    if (pss)
        return verify_with(key.get(), md_of(algorithm.pss().hash), message, signature, &algorithm.pss(), prehashed);
    return verify_with(key.get(), md_of(algorithm.digest()), message, signature, nullptr, prehashed);
}

std::expected<bool, std::string> verify_ecdsa(bool p384, std::span<const std::uint8_t> message,
                                              std::span<const std::uint8_t> signature,
                                              std::span<const std::uint8_t> spki_der, bool prehashed) {
    const char* curve = p384 ? "P-384" : "P-256";
    const PkeyPtr key = read_public_key(spki_der);
    if (!key) return std::unexpected(fmt::format("{} key parse: {}", curve, openssl_reason()));
    char group[64] = {};
    std::size_t group_len = 0;
    // The type is tested first because only a key with a named group can answer the second query.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
        EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &group_len) != 1) {
        ERR_clear_error();
        return std::unexpected(fmt::format("{} key parse: not an EC key", curve));
    }
    // These are OpenSSL's names for P-384 and P-256. The algorithm kind fixes curve and hash
    // together, so a P-384 key with the SHA-256 kind is rejected here.
    const std::string_view want = p384 ? "secp384r1" : "prime256v1";
    if (std::string_view(group, group_len) != want)
        return std::unexpected(
            fmt::format("{} key parse: the key is on {}", curve, std::string_view(group, group_len)));

    const unsigned char* p = signature.data();
    EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
    // Parsing moves p past what it read. If p stops short of the end, octets follow the signature
    // value and the encoding is refused.
    if (!sig || p != signature.data() + signature.size()) {
        ERR_clear_error();
        return std::unexpected(std::string("ECDSA signature parse: not a DER ECDSA-Sig-Value"));
    }
    const int max_bytes = p384 ? 48 : 32;
    // r and s remain the property of sig, and order that of ec_group, so none of the three is
    // freed here.
    const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
    ossl::Owned<EC_GROUP, EC_GROUP_free> ec_group(
        EC_GROUP_new_by_curve_name(p384 ? NID_secp384r1 : NID_X9_62_prime256v1));
    const BIGNUM* order = ec_group ? EC_GROUP_get0_order(ec_group.get()) : nullptr;
    // ECDSA requires r and s to lie from 1 to the group order minus 1, so a value equal to the
    // order is refused too. A group that could not be created leaves order null and ends with the
    // same error.
    if (!order || BN_is_zero(r) || BN_is_zero(s) || BN_is_negative(r) || BN_is_negative(s) ||
        BN_num_bytes(r) > max_bytes || BN_num_bytes(s) > max_bytes || BN_cmp(r, order) >= 0 || BN_cmp(s, order) >= 0)
        return std::unexpected(std::string("ECDSA signature parse: r or s out of range"));
    // The parsed r and s served only for the checks above; OpenSSL receives the signature in its
    // encoded form.
    return verify_with(key.get(), p384 ? EVP_sha384() : EVP_sha256(), message, signature, nullptr, prehashed);
}

}  // namespace

// Reads RSASSA-PSS parameters, where each field is optional and an omitted one keeps its default
// from PssParameters. Non-empty input that cannot be read, an unknown field or an unsupported hash
// gives no result, so the caller does not fall back to defaults the signer did not choose.
std::optional<PssParameters> pss_params_from(std::span<const std::uint8_t> params) {
    PssParameters out;
    const auto sequence = der::read_ber(params);
    // Absent or NULL parameters leave every default in force.
    if (!sequence || sequence->tag == 0x05) return params.empty() || sequence ? std::optional(out) : std::nullopt;
    if (sequence->tag != 0x30) return std::nullopt;
    Reader fields(sequence->content);
    while (!fields.empty()) {
        const auto field = fields.next();
        if (!field) return std::nullopt;
        // Each field is an explicit context tag around one inner element, so the value is one
        // level further down.
        Reader inside(field->content);
        const auto value = inside.next();
        if (!value) return std::nullopt;
        switch (field->tag) {
            case 0xA0: {  // hashAlgorithm
                const auto hash = hash_of(value->content);
                if (!hash) return std::nullopt;
                out.hash = *hash;
                break;
            }
            case 0xA1: {  // maskGenAlgorithm: id-mgf1 with its hash
                static constexpr std::uint8_t MGF1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
                // The mask algorithm's parameter is itself an AlgorithmIdentifier, so the hash is
                // nested one level deeper than in hashAlgorithm. MGF1 without a stated hash is
                // rejected.
                Reader mask(value->content);
                const auto oid = mask.next();
                const auto hash_algorithm = oid ? mask.next() : std::nullopt;
                if (!oid || !std::ranges::equal(oid->content, MGF1) || !hash_algorithm) return std::nullopt;
                const auto hash = hash_of(hash_algorithm->content);
                if (!hash) return std::nullopt;
                out.mgf1_hash = *hash;
                break;
            }
            case 0xA2: {  // saltLength
                // At most four octets with the top bit clear keeps the salt between 0 and 2^31-1,
                // which fits both the 32-bit accumulator and the int that OpenSSL takes.
                if (value->content.empty() || value->content.size() > 4 || (value->content[0] & 0x80))
                    return std::nullopt;
                std::uint32_t salt = 0;
                // Octets are added highest first: a salt of 200 is encoded as 00 C8 and gives 0,
                // then 0 * 256 + 200 = 200.
                for (std::uint8_t b : value->content) salt = (salt << 8) | b;
                out.salt_length = salt;
                break;
            }
            case 0xA3:  // trailerField: only 1 (0xBC) is defined
                if (value->content.size() != 1 || value->content[0] != 1) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Maps the OID to a scheme and the hash that belongs to it. Whatever is not recognised, including
// PSS with unreadable parameters, falls through to Unsupported at the end, so callers have a
// single case to refuse.
SignatureAlgorithm SignatureAlgorithm::from_sig_algorithm(std::span<const std::uint8_t> oid,
                                                          std::span<const std::uint8_t> params,
                                                          DigestAlgorithm signer_digest) {
    if (oid.size() == 9 && std::ranges::equal(oid.first(8), PKCS1)) {
        switch (oid[8]) {
            case 0x01:  // rsaEncryption: the SignerInfo's digest decides
                // This OID names no hash. With a SHA-384 signer digest the result is
                // RsaPkcs1Sha384; an unknown digest leaves the switch and ends as Unsupported.
                switch (signer_digest) {
                    case DigestAlgorithm::Sha1:
                        return {Kind::RsaPkcs1Sha1, signer_digest};
                    case DigestAlgorithm::Sha256:
                        return {Kind::RsaPkcs1Sha256, signer_digest};
                    case DigestAlgorithm::Sha384:
                        return {Kind::RsaPkcs1Sha384, signer_digest};
                    case DigestAlgorithm::Sha512:
                        return {Kind::RsaPkcs1Sha512, signer_digest};
                    default:
                        break;
                }
                break;
            // From here on the OID or its parameters fix the hash, and signer_digest is ignored.
            // verify_digest_signature compares the two for that reason.
            case 0x05:
                return {Kind::RsaPkcs1Sha1, DigestAlgorithm::Sha1};
            case 0x0A:
                if (const auto pss = pss_params_from(params)) return {Kind::RsaPss, pss->hash, *pss};
                break;
            case 0x0B:
                return {Kind::RsaPkcs1Sha256, DigestAlgorithm::Sha256};
            case 0x0C:
                return {Kind::RsaPkcs1Sha384, DigestAlgorithm::Sha384};
            case 0x0D:
                return {Kind::RsaPkcs1Sha512, DigestAlgorithm::Sha512};
            default:
                break;
        }
    } else if (oid.size() == 8 && std::ranges::equal(oid.first(7), ECDSA_SHA2)) {
        // The hash also decides the curve: SHA-256 goes with P-256 and SHA-384 with P-384. Other
        // ECDSA hashes are Unsupported.
        if (oid[7] == 0x02) return {Kind::EcdsaP256Sha256, DigestAlgorithm::Sha256};
        if (oid[7] == 0x03) return {Kind::EcdsaP384Sha384, DigestAlgorithm::Sha384};
    }
    return {Kind::Unsupported, DigestAlgorithm::Unknown};
}

namespace {

std::expected<bool, std::string> verify_any(std::span<const std::uint8_t> message,
                                            std::span<const std::uint8_t> signature,
                                            std::span<const std::uint8_t> spki_der,
                                            std::span<const std::uint8_t> algorithm_oid,
                                            std::span<const std::uint8_t> algorithm_params,
                                            DigestAlgorithm signer_digest, bool prehashed) {
    const auto algorithm = SignatureAlgorithm::from_sig_algorithm(algorithm_oid, algorithm_params, signer_digest);
    switch (algorithm.kind()) {
        case Kind::Unsupported:
            return std::unexpected(std::string("unknown signature algorithm OID"));
        case Kind::EcdsaP256Sha256:
        case Kind::EcdsaP384Sha384:
            return verify_ecdsa(algorithm.kind() == Kind::EcdsaP384Sha384, message, signature, spki_der, prehashed);
        // Unsupported and both ECDSA kinds are handled above, so the kinds left here are the RSA
        // ones. A new kind that is not RSA needs its own case.
        default:
            return verify_rsa(algorithm, message, signature, spki_der, prehashed);
    }
}

}  // namespace

// Takes the attributes in their SET OF encoding, as set_of in cms.cpp produces it, and hashes them
// during the check; a digest passed here would be hashed a second time.
std::expected<bool, std::string> verify_cms_signature(std::span<const std::uint8_t> signed_attrs,
                                                      std::span<const std::uint8_t> signature,
                                                      std::span<const std::uint8_t> spki_der,
                                                      std::span<const std::uint8_t> algorithm_oid,
                                                      std::span<const std::uint8_t> algorithm_params,
                                                      DigestAlgorithm signer_digest) {
    return verify_any(signed_attrs, signature, spki_der, algorithm_oid, algorithm_params, signer_digest, false);
}

std::expected<bool, std::string> verify_digest_signature(std::span<const std::uint8_t> digest,
                                                         std::span<const std::uint8_t> signature,
                                                         std::span<const std::uint8_t> spki_der,
                                                         std::span<const std::uint8_t> algorithm_oid,
                                                         std::span<const std::uint8_t> algorithm_params,
                                                         DigestAlgorithm signer_digest) {
    // The scheme's own hash must be the digest's, or the check means nothing.
    const auto algorithm = SignatureAlgorithm::from_sig_algorithm(algorithm_oid, algorithm_params, signer_digest);
    // A SHA-256 digest with an OID that names SHA-384 with RSA is refused here. An unsupported
    // algorithm is let through so that verify_any reports it with its own message.
    if (algorithm.kind() != Kind::Unsupported && algorithm.digest() != signer_digest)
        return std::unexpected(std::string("the signature algorithm's hash is not the content digest's"));
    return verify_any(digest, signature, spki_der, algorithm_oid, algorithm_params, signer_digest, true);
}

// Feeds both spans into one hash, which gives the digest of their concatenation without copying
// them together. That suits a PDF byte range with its gap in the middle.
std::optional<std::vector<std::uint8_t>> digest_two(DigestAlgorithm algorithm, std::span<const std::uint8_t> first,
                                                    std::span<const std::uint8_t> second) {
    const EVP_MD* md = md_of(algorithm);
    if (!md) return std::nullopt;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // The buffer starts at the largest digest size OpenSSL has and is cut to the real one at the
    // end, 32 octets for SHA-256.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), first.data(), first.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), second.data(), second.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &size) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// Gives 64 lower-case hex digits, or an empty string if hashing failed. Each octet yields its high
// half first, so 0xAF becomes "af".
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    const auto digest = digest_two(DigestAlgorithm::Sha256, bytes, {});
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    if (!digest) return out;
    for (const std::uint8_t b : *digest) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

}  // namespace folivane_sign::crypto
