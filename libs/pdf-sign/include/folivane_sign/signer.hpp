// The signing identity: a private key and its certificate chain read from a
// PKCS#12 file, and the error type of the whole signing library.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_sign/types.hpp"

// OpenSSL's key type, kept opaque so that callers need not see OpenSSL.
struct evp_pkey_st;

namespace folivane_sign::signer {

class SignError {
public:
    enum class Kind : std::uint8_t {
        Pkcs12Load,          // "PKCS#12 load error: {}"
        UnsupportedKeyType,  // "unsupported key type: {}"
        SigningFailed,       // "signing failed: {}"
        CmsBuild,            // "CMS build error: {}"
        NoPrivateKey,        // "no private key in PKCS#12"
        NoCertificate,       // "no certificate in PKCS#12"
        // The file had to be mended on loading, and the caller did not ask
        // for the repaired copy: sign::DAMAGED_FILE_TEXT.
        DamagedFile,
    };

    static SignError pkcs12_load(std::string message) { return {Kind::Pkcs12Load, std::move(message)}; }
    static SignError unsupported_key_type(std::string message) {
        return {Kind::UnsupportedKeyType, std::move(message)};
    }
    static SignError signing_failed(std::string message) { return {Kind::SigningFailed, std::move(message)}; }
    static SignError cms_build(std::string message) { return {Kind::CmsBuild, std::move(message)}; }
    static SignError no_private_key() { return {Kind::NoPrivateKey, {}}; }
    static SignError no_certificate() { return {Kind::NoCertificate, {}}; }
    static SignError damaged_file() { return {Kind::DamagedFile, {}}; }

    Kind kind() const { return kind_; }
    // The message inside the display text (empty for the fixed texts).
    const std::string& message() const { return message_; }
    // The display text, the message put in its place.
    std::string to_string() const;

    friend bool operator==(const SignError&, const SignError&) = default;

private:
    SignError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// A private key of one of the supported kinds. It owns the OpenSSL key, which
// wipes its material when freed.
class PrivateKey {
public:
    enum class Kind : std::uint8_t { Rsa, P256, P384 };

    PrivateKey(Kind kind, evp_pkey_st* key);  // takes ownership
    PrivateKey(PrivateKey&&) noexcept = default;
    PrivateKey& operator=(PrivateKey&&) noexcept = default;
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;
    ~PrivateKey() = default;

    Kind kind() const { return kind_; }
    evp_pkey_st* get() const { return key_.get(); }

private:
    struct Free {
        void operator()(evp_pkey_st* key) const noexcept;
    };
    Kind kind_;
    std::unique_ptr<evp_pkey_st, Free> key_;
};

// Reads a PKCS#8 PrivateKeyInfo (DER): walks its headers to the algorithm
// and curve and decodes an RSA, P-256 or P-384 key.
std::expected<PrivateKey, SignError> detect_and_load_key(std::span<const std::uint8_t> pkcs8_der);

class Pkcs12Signer {
public:
    // The identity in a PKCS#12 file. The password is only used while loading.
    static std::expected<Pkcs12Signer, SignError> from_pkcs12(std::span<const std::uint8_t> bytes,
                                                              std::string_view password);

    // A signer from a key and its DER certificates, the signer's first.
    static Pkcs12Signer from_parts(std::vector<std::vector<std::uint8_t>> cert_chain, PrivateKey key) {
        return Pkcs12Signer(std::move(cert_chain), std::move(key));
    }

    // The signature over `message` (the scheme hashes it): RSASSA-PKCS1-v1_5
    // with SHA-256, or ECDSA over SHA-256 / SHA-384 as a DER SEQUENCE of r, s.
    std::expected<std::vector<std::uint8_t>, SignError> sign_raw(std::span<const std::uint8_t> message) const;

    // DER certificates: the signer's certificate first, then the other
    // certificates of the file in the order stored.
    const std::vector<std::vector<std::uint8_t>>& cert_chain() const { return cert_chain_; }
    // Content bytes of the signature algorithm OID the SignerInfo names.
    const std::vector<std::uint8_t>& signature_algorithm_oid() const { return signature_algorithm_oid_; }
    const PrivateKey& key() const { return key_; }
    DigestAlgorithm digest_algorithm() const { return digest_algorithm_; }

private:
    Pkcs12Signer(std::vector<std::vector<std::uint8_t>> chain, PrivateKey key);
    std::vector<std::vector<std::uint8_t>> cert_chain_;
    std::vector<std::uint8_t> signature_algorithm_oid_;
    PrivateKey key_;
    DigestAlgorithm digest_algorithm_;
};

}  // namespace folivane_sign::signer
