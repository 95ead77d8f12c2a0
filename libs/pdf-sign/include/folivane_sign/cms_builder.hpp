// The detached CMS SignedData of a document signature, written by hand in
// DER: the signer's certificates and one SignerInfo whose signed attributes
// carry the digest of the covered bytes. Only the digest and the key
// operation come from OpenSSL.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_sign/signer.hpp"
#include "folivane_sign/types.hpp"

namespace folivane_sign::cms_builder {

using Bytes = std::vector<std::uint8_t>;

struct UtcDateTime {
    std::uint32_t year = 1970;
    std::uint32_t month = 1;  // 1..12
    std::uint32_t day = 1;    // 1..31
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
};

// Seconds since 1970-01-01 00:00:00 UTC as a calendar date and time.
UtcDateTime epoch_to_utc(std::uint64_t seconds);

// The system clock in seconds since 1970; a clock set before 1970 gives 0.
std::uint64_t now_unix_seconds();

// Appends a definite DER length.
void encode_length(Bytes& out, std::size_t length);

Bytes der_sequence(std::span<const std::uint8_t> content);
Bytes der_set(std::span<const std::uint8_t> content);
Bytes der_oid(std::span<const std::uint8_t> oid_content);
Bytes der_octet_string(std::span<const std::uint8_t> content);
Bytes der_integer(std::uint32_t value);
// SEQUENCE { OID, NULL }.
Bytes build_algorithm_identifier(std::span<const std::uint8_t> oid_content);
// SEQUENCE { OID, SET { value } }.
Bytes build_attribute(std::span<const std::uint8_t> oid_content, std::span<const std::uint8_t> value);

// The signing time as the CMS writes it: UTCTime for 1950 to 2049,
// GeneralizedTime with a four-digit year otherwise (a two-digit year would
// read back a century off).
Bytes encode_signing_time(const UtcDateTime& time);

// The detached SignedData over `content`. For ETSI.CAdES.detached the signed
// attributes are contentType, messageDigest and signing-certificate-v2 (the
// claimed time is the dictionary's /M); for the other sub-filters
// contentType, signingTime and messageDigest. `unix_seconds` is the signing
// time.
std::expected<Bytes, signer::SignError> build_cms_signed_data(const signer::Pkcs12Signer& signer,
                                                              std::span<const std::uint8_t> content,
                                                              SubFilter sub_filter, std::uint64_t unix_seconds);
// The same at the time of the system clock.
std::expected<Bytes, signer::SignError> build_cms_signed_data(const signer::Pkcs12Signer& signer,
                                                              std::span<const std::uint8_t> content,
                                                              SubFilter sub_filter);

// The parts of a leaf certificate the SignerInfo names, each with its own tag
// and length; fails with "cannot parse leaf certificate".
struct IssuerSerial {
    std::span<const std::uint8_t> serial;
    std::span<const std::uint8_t> issuer;
};
std::expected<IssuerSerial, signer::SignError> leaf_issuer_serial(std::span<const std::uint8_t> certificate);

}  // namespace folivane_sign::cms_builder
