// A lenient reader of X.509 certificates: the parts signature validation
// and signing need (names, validity, public key, key usage, basic
// constraints), read in one forward pass without an ASN.1 library. Nothing
// is verified here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folivane_sign::x509 {

using Bytes = std::vector<std::uint8_t>;

struct RdnAttribute {
    Bytes oid;          // the attribute type's OID content octets (55 04 03: commonName)
    std::string value;  // the value as UTF-8 text
    friend bool operator==(const RdnAttribute&, const RdnAttribute&) = default;
};

// The OID content octets of commonName.
inline constexpr std::uint8_t COMMON_NAME_OID[] = {0x55, 0x04, 0x03};

struct X509Certificate {
    Bytes der;      // every input byte
    Bytes tbs_der;  // the tbsCertificate element, header included
    std::vector<RdnAttribute> subject;
    std::vector<RdnAttribute> issuer;
    std::optional<std::string> not_before;  // as written, e.g. 240101120000Z
    std::optional<std::string> not_after;
    Bytes spki_der;                          // subjectPublicKeyInfo, header included
    Bytes signature_algorithm_oid;           // the outer signature algorithm's OID content octets
    Bytes signature;                         // signatureValue without its unused-bits octet
    std::optional<std::uint16_t> key_usage;  // the first octet of the bits is the high byte
    bool is_ca = false;
    bool self_signed = false;
    // What a CMS SignerInfo names its signer by: the serialNumber's content
    // octets, the issuer Name element (header included) and the
    // subjectKeyIdentifier extension's key identifier.
    Bytes serial;
    Bytes issuer_der;
    std::optional<Bytes> subject_key_id;

    // None when a required part does not read.
    static std::optional<X509Certificate> from_der(std::span<const std::uint8_t> bytes);

    // The first commonName of the subject.
    std::optional<std::string> common_name() const;
};

// The attributes of a Name's content octets, the first attribute of each
// RDN; stops at the first RDN whose header does not read. BMPString values
// are read as UTF-16BE, UniversalString as UTF-32BE, TeletexString as
// Latin-1 and every other string type as UTF-8 (ill-formed pieces as U+FFFD).
std::vector<RdnAttribute> parse_name(std::span<const std::uint8_t> content);

}  // namespace folivane_sign::x509
