// A lenient reader of the CMS SignedData (RFC 5652) a signature dictionary
// carries in /Contents: the certificates, the first SignerInfo's digest,
// signed attributes, algorithm and signature value, and which certificate
// signed. DER and the BER indefinite lengths NSS writes are both read.
// Nothing is verified here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_sign/types.hpp"
#include "folivane_sign/x509.hpp"

namespace folivane_sign::cms {

using Bytes = std::vector<std::uint8_t>;

// The digest an OID's content octets name; Unknown for any other, SHA-224
// included.
DigestAlgorithm digest_from_oid(std::span<const std::uint8_t> oid);

struct CmsSignedData {
    std::vector<x509::X509Certificate> certificates;  // those that read, in set order
    // The SignerInfo's digestAlgorithm: the digest its messageDigest is of.
    DigestAlgorithm digest_algorithm = DigestAlgorithm::Unknown;
    std::optional<Bytes> encap_content;
    // The signed attributes as the signature covers them: 0x31, a DER
    // length and the attributes' bytes as received.
    std::optional<Bytes> signed_attrs_der;
    std::optional<Bytes> message_digest;
    std::optional<std::string> signing_time;
    Bytes signature_algorithm_oid;     // content octets; may be empty
    Bytes signature_algorithm_params;  // what follows the OID element, headers included
    Bytes signature;
    // The certificate the SignerInfo's sid names (issuer and serial number,
    // or subject key identifier); none when no certificate matches.
    std::optional<std::size_t> signer_index;
    std::optional<std::string> signer_common_name;

    // None when a required element does not read. Bytes after the outer
    // element (the zero padding of /Contents) are ignored.
    static std::optional<CmsSignedData> from_der(std::span<const std::uint8_t> bytes);

    const x509::X509Certificate* signer_certificate() const {
        return signer_index && *signer_index < certificates.size() ? &certificates[*signer_index] : nullptr;
    }
};

}  // namespace folivane_sign::cms
