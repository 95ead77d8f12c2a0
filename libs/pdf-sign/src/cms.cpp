/*
 * Parses a DER or BER CMS SignedData into the pieces needed to check a signature: signed
 * attributes, expected digest, certificates, algorithms and signature octets. from_der walks the
 * structure strictly in order, since each optional element is recognised only by its tag at the
 * current position. The certificates come before the SignerInfo, so the list is complete when
 * find_signer looks up the signer in it. A missing mandatory element ends the parse with no
 * result, while an unreadable certificate or attribute value is passed over.
 */
#include "folivane_sign/cms.hpp"

#include <algorithm>
#include <string_view>

#include "der_read.hpp"
#include "folivane_support/text.hpp"

namespace folivane_sign::cms {

namespace {

using der::Element;
using der::Reader;

Bytes copy(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Accepts both the primitive and the constructed form of context tag [n]: for n = 0 that is 0x80
// or 0xA0.
bool context_tag(const Element& element, std::uint8_t n) { return element.tag == 0x80 + n || element.tag == 0xA0 + n; }

constexpr std::uint8_t MESSAGE_DIGEST_OID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
constexpr std::uint8_t SIGNING_TIME_OID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};

// The DER of the SET OF attributes over the [0] IMPLICIT element's content.
Bytes set_of(std::span<const std::uint8_t> content) {
    // The message stores the attributes under a [0] tag, but the signature is computed over them
    // as a SET OF, so the header is rebuilt with tag 0x31 and the content is kept byte for byte.
    Bytes out{0x31};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        // Long form: the digits are collected lowest first and written out in reverse. For n = 300
        // (0x12C) they are 2C, 01, and the header becomes 31 82 01 2C.
        std::uint8_t digits[8];
        std::size_t count = 0;
        for (std::size_t v = n; v != 0; v >>= 8) digits[count++] = static_cast<std::uint8_t>(v & 0xFF);
        out.push_back(static_cast<std::uint8_t>(0x80 | count));
        while (count > 0) out.push_back(digits[--count]);
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The whole attribute block is stored before any attribute is parsed, so the signature input is
// there even when the loop stops early. An attribute that repeats a type replaces the value read
// before it.
void read_signed_attributes(const Element& attrs, CmsSignedData& out) {
    out.signed_attrs_der = set_of(attrs.content);
    Reader list(attrs.content);
    while (!list.empty()) {
        const auto attribute = list.next();
        if (!attribute) return;
        Reader parts(attribute->content);
        const auto type = parts.next();
        // Both types looked for below have nine-octet OIDs, so other lengths can be skipped at
        // once. A new attribute with a longer OID needs this test changed.
        if (!type || type->content.size() != 9) continue;
        const auto values = parts.next();
        if (!values) continue;
        const auto value = Reader(values->content).next();
        if (!value) continue;
        if (std::ranges::equal(type->content, MESSAGE_DIGEST_OID)) {
            out.message_digest = copy(value->content);
        } else if (std::ranges::equal(type->content, SIGNING_TIME_OID)) {
            const std::string_view text(reinterpret_cast<const char*>(value->content.data()), value->content.size());
            // The time is kept as the text found in the attribute, without parsing it as a date;
            // text that is not UTF-8 leaves signing_time as it was.
            if (folivane_support::text::is_valid_utf8(text)) out.signing_time = std::string(text);
        }
    }
}

// The certificate a sid names: an IssuerAndSerialNumber compared by the
// issuer's encoding and the serial's octets, or a [0] subjectKeyIdentifier.
std::optional<std::size_t> find_signer(const Element& sid, const std::vector<x509::X509Certificate>& certificates) {
    auto pick = [&](auto&& matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < certificates.size(); ++i)
            if (matches(certificates[i])) return i;
        return std::nullopt;
    };
    // With an implicit [0] tag the content is the key identifier itself, with no inner OCTET
    // STRING to unwrap. Certificates that carry no identifier cannot match.
    if (context_tag(sid, 0)) {
        return pick([&](const x509::X509Certificate& cert) {
            return cert.subject_key_id && std::ranges::equal(*cert.subject_key_id, sid.content);
        });
    }
    Reader parts(sid.content);
    const auto issuer = parts.next();
    const auto serial = issuer ? parts.next() : std::nullopt;
    if (!serial) return std::nullopt;
    // The issuer is compared as a whole element, tag and length included, so the same name in a
    // different encoding does not match.
    return pick([&](const x509::X509Certificate& cert) {
        return std::ranges::equal(cert.serial, serial->content) && std::ranges::equal(cert.issuer_der, issuer->whole);
    });
}

}  // namespace

DigestAlgorithm digest_from_oid(std::span<const std::uint8_t> oid) {
    static constexpr std::uint8_t SHA1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
    static constexpr std::uint8_t SHA2[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};
    if (std::ranges::equal(oid, SHA1)) return DigestAlgorithm::Sha1;
    // The SHA-2 OIDs handled here share eight octets and differ in the ninth, so the length test
    // must come first: it guards both first(8) and oid[8].
    if (oid.size() != 9 || !std::ranges::equal(oid.first(8), SHA2)) return DigestAlgorithm::Unknown;
    switch (oid[8]) {
        case 1:
            return DigestAlgorithm::Sha256;
        case 2:
            return DigestAlgorithm::Sha384;
        case 3:
            return DigestAlgorithm::Sha512;
        default:
            return DigestAlgorithm::Unknown;
    }
}

std::optional<CmsSignedData> CmsSignedData::from_der(std::span<const std::uint8_t> bytes) {
    const auto content_info = der::read_ber(bytes);
    if (!content_info || content_info->content.empty()) return std::nullopt;
    Reader info(content_info->content);
    if (!info.next()) return std::nullopt;  // contentType, not compared
    const auto wrapper = info.next();
    if (!wrapper || wrapper->tag != 0xA0 || wrapper->content.empty()) return std::nullopt;
    const auto signed_data = der::read_ber(wrapper->content);
    if (!signed_data || signed_data->content.empty()) return std::nullopt;

    CmsSignedData out;
    Reader sd(signed_data->content);
    if (!sd.next() || sd.empty()) return std::nullopt;  // version
    if (!sd.next() || sd.empty()) return std::nullopt;  // digestAlgorithms: the SignerInfo's counts
    const auto encap = sd.next();
    if (!encap) return std::nullopt;
    {
        // A detached signature has only the content type here, and encap_content then stays empty.
        // That is no error.
        Reader parts(encap->content);
        if (parts.next()) {
            if (const auto explicit_content = parts.next(); explicit_content && explicit_content->tag == 0xA0) {
                if (const auto octets = Reader(explicit_content->content).next())
                    out.encap_content = copy(octets->content);
            }
        }
    }
    auto next = sd.next();
    if (next && context_tag(*next, 0)) {
        // Certificates that fail to parse are dropped, so signer_index counts positions in
        // out.certificates and not in the encoded set.
        Reader set(next->content);
        while (!set.empty()) {
            const auto element = set.next();
            if (!element) break;
            if (auto cert = x509::X509Certificate::from_der(element->whole))
                out.certificates.push_back(std::move(*cert));
        }
        next = sd.next();
    }
    if (next && context_tag(*next, 1)) next = sd.next();  // crls
    if (!next || next->content.empty()) return std::nullopt;
    // Only the first SignerInfo is read, even if the set holds more.
    const auto signer_info = Reader(next->content).next();
    if (!signer_info || signer_info->content.empty()) return std::nullopt;

    Reader si(signer_info->content);
    if (!si.next() || si.empty()) return std::nullopt;  // version
    const auto sid = si.next();
    if (!sid || si.empty()) return std::nullopt;
    // A signer without a matching certificate does not end the parse; the index is merely left
    // empty.
    out.signer_index = find_signer(*sid, out.certificates);
    const auto digest = si.next();
    if (!digest || si.empty()) return std::nullopt;
    if (const auto oid = Reader(digest->content).next()) out.digest_algorithm = digest_from_oid(oid->content);
    auto element = si.next();
    if (element && context_tag(*element, 0)) {
        read_signed_attributes(*element, out);
        element = si.next();
    }
    if (!element) return std::nullopt;  // signatureAlgorithm
    {
        Reader algorithm(element->content);
        if (const auto oid = algorithm.next()) {
            out.signature_algorithm_oid = copy(oid->content);
            // Whatever follows the OID is kept in its encoded form, since its meaning depends on
            // the algorithm; pss_params_from reads it for RSA-PSS.
            out.signature_algorithm_params = copy(algorithm.rest());
        }
    }
    const auto signature = si.next();
    if (!signature) return std::nullopt;
    out.signature = copy(signature->content);
    if (const auto* cert = out.signer_certificate()) out.signer_common_name = cert->common_name();
    return out;
}

}  // namespace folivane_sign::cms
