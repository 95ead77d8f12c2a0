// The signature schemes a CMS SignerInfo may use, and the check of its
// signature over the signed attributes with the signer's public key
// (OpenSSL does the key reading and the arithmetic).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_sign/types.hpp"

namespace folivane_sign::crypto {

// RSASSA-PSS-params (RFC 4055): SHA-1, MGF1 with SHA-1 and 20 octets of salt
// where the parameters leave them out.
struct PssParameters {
    DigestAlgorithm hash = DigestAlgorithm::Sha1;
    DigestAlgorithm mgf1_hash = DigestAlgorithm::Sha1;
    std::uint32_t salt_length = 20;
    friend bool operator==(const PssParameters&, const PssParameters&) = default;
};

// The parameters that follow the RSASSA-PSS OID; none when they do not
// read, name a hash other than SHA-1/256/384/512, a mask other than MGF1 or
// a trailer field other than 1.
std::optional<PssParameters> pss_params_from(std::span<const std::uint8_t> params);

class SignatureAlgorithm {
public:
    enum class Kind : std::uint8_t {
        RsaPkcs1Sha1,
        RsaPkcs1Sha256,
        RsaPkcs1Sha384,
        RsaPkcs1Sha512,
        RsaPss,
        EcdsaP256Sha256,
        EcdsaP384Sha384,
        Unsupported,
    };

    // By the OID's content octets: the RSA PKCS#1 v1.5 OIDs with their hash,
    // RSASSA-PSS with its parameters, ECDSA with SHA-256 and SHA-384, and
    // rsaEncryption (which RFC 3370 allows in a SignerInfo) as PKCS#1 v1.5
    // with the SignerInfo's digest. Anything else is Unsupported.
    static SignatureAlgorithm from_sig_algorithm(std::span<const std::uint8_t> oid,
                                                 std::span<const std::uint8_t> params, DigestAlgorithm signer_digest);

    Kind kind() const { return kind_; }
    // The hash of the RSA and ECDSA kinds; PSS's is in its parameters.
    DigestAlgorithm digest() const { return digest_; }
    const PssParameters& pss() const { return pss_; }

private:
    SignatureAlgorithm(Kind kind, DigestAlgorithm digest, PssParameters pss = {})
        : kind_(kind), digest_(digest), pss_(pss) {}
    Kind kind_;
    DigestAlgorithm digest_;
    PssParameters pss_;
};

// True when `signature` verifies over `signed_attrs` with the key of
// `spki_der`, false when it does not; an error text when it cannot be tried
// ("unknown signature algorithm OID", "RSA key parse: {}", "RSA signature
// parse: {}", "PSS signature parse: {}", "P-256 key parse: {}", "P-384 key
// parse: {}", "ECDSA signature parse: {}").
std::expected<bool, std::string> verify_cms_signature(std::span<const std::uint8_t> signed_attrs,
                                                      std::span<const std::uint8_t> signature,
                                                      std::span<const std::uint8_t> spki_der,
                                                      std::span<const std::uint8_t> algorithm_oid,
                                                      std::span<const std::uint8_t> algorithm_params,
                                                      DigestAlgorithm signer_digest);

// As `verify_cms_signature` for a SignerInfo without signed attributes,
// whose signature is over the content's digest itself (RFC 5652 5.4): the
// digest made with `signer_digest`, which the scheme's hash must be.
std::expected<bool, std::string> verify_digest_signature(std::span<const std::uint8_t> digest,
                                                         std::span<const std::uint8_t> signature,
                                                         std::span<const std::uint8_t> spki_der,
                                                         std::span<const std::uint8_t> algorithm_oid,
                                                         std::span<const std::uint8_t> algorithm_params,
                                                         DigestAlgorithm signer_digest);

// The digest of two slices, one after the other, hashed in place.
std::optional<std::vector<std::uint8_t>> digest_two(DigestAlgorithm algorithm, std::span<const std::uint8_t> first,
                                                    std::span<const std::uint8_t> second);

// The SHA-256 of the bytes in lower-case hexadecimal.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace folivane_sign::crypto
