/*
 * Builds a detached CMS SignedData for a PDF signature, working from the inside out because every
 * DER header needs the length of its finished content. The small encoders each return a complete
 * element, which the next level joins and wraps. build_cms_signed_data hashes the content, builds
 * and sorts the signed attributes, has the signer sign them as a SET, and then assembles the
 * SignerInfo, the certificates and the outer wrapper. Failures come back as SignError values.
 */
#include "folivane_sign/cms_builder.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "der_read.hpp"

namespace folivane_sign::cms_builder {

using signer::SignError;

namespace {

// These are OID content octets only; der_oid adds the tag and length.
constexpr std::uint8_t OID_SIGNED_DATA[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::uint8_t OID_DATA[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t OID_SHA256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::uint8_t OID_SHA384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr std::uint8_t OID_CONTENT_TYPE[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr std::uint8_t OID_SIGNING_TIME[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
constexpr std::uint8_t OID_MESSAGE_DIGEST[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
// id-aa-signingCertificateV2, 1.2.840.113549.1.9.16.2.47.
constexpr std::uint8_t OID_SIGNING_CERTIFICATE_V2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                       0x01, 0x09, 0x10, 0x02, 0x2F};
constexpr std::uint8_t DER_NULL[] = {0x05, 0x00};
constexpr std::uint8_t ECDSA_ARC[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D};

Bytes tagged(std::uint8_t tag, std::span<const std::uint8_t> content) {
    Bytes out;
    // Six octets are the most a header can take here: one for the tag and up to five from
    // encode_length.
    out.reserve(content.size() + 6);
    out.push_back(tag);
    encode_length(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

void append(Bytes& out, std::span<const std::uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

// Concatenates the parts in argument order, so the order at the call site is the field order in
// the encoding.
template <class... Parts>
Bytes join(const Parts&... parts) {
    Bytes out;
    (append(out, parts), ...);
    return out;
}

bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// An empty result means the hash failed; callers test for that before they use it.
Bytes digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) return {};
    out.resize(len);
    return out;
}

// X.690 11.6: a SET OF in DER holds its elements in ascending order of their
// encodings, the shorter one padded with zero bytes at the end.
bool der_less(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t x = i < a.size() ? a[i] : 0;
        const std::uint8_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    // Encodings that differ only in trailing zero octets count as equal. Returning false for them
    // in both directions keeps this a valid ordering for the sort.
    return false;
}

}  // namespace

UtcDateTime epoch_to_utc(std::uint64_t seconds) {
    // Whole years and then whole months are taken off the day count, and what is left is the
    // zero-based day of the month. For 951782400 there are 11016 days; the years to 2000 use
    // 10957, leaving 59; January takes 31, and 28 is less than the 29 days of that leap February,
    // giving 29 February 2000.
    std::uint64_t days = seconds / 86400;
    const std::uint64_t of_day = seconds % 86400;
    std::uint64_t year = 1970;
    while (true) {
        const std::uint64_t length = is_leap(year) ? 366 : 365;
        if (days < length) break;
        days -= length;
        ++year;
    }
    static constexpr std::uint8_t MONTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::uint32_t month = 0;
    // The loop stops at index 11 without testing it, so days that pass November fall in December.
    for (; month < 11; ++month) {
        const std::uint64_t length = MONTHS[month] + (month == 1 && is_leap(year) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    return UtcDateTime{static_cast<std::uint32_t>(year),
                       month + 1,
                       static_cast<std::uint32_t>(days + 1),
                       static_cast<std::uint32_t>(of_day / 3600),
                       static_cast<std::uint32_t>(of_day % 3600 / 60),
                       static_cast<std::uint32_t>(of_day % 60)};
}

std::uint64_t now_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0, because the unsigned cast would turn a negative count into
    // a huge one.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void encode_length(Bytes& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    // From 128 up, the first octet gives the number of length octets, and the length follows with
    // the highest octet first: 200 becomes 81 C8 and 300 becomes 82 01 2C. Lengths below 0x80 were
    // written as a single octet above, as DER wants the shortest form.
    int count = length < 0x100 ? 1 : length < 0x10000 ? 2 : length < 0x1000000 ? 3 : 4;
    out.push_back(static_cast<std::uint8_t>(0x80 + count));
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

Bytes der_sequence(std::span<const std::uint8_t> content) { return tagged(0x30, content); }
Bytes der_set(std::span<const std::uint8_t> content) { return tagged(0x31, content); }
Bytes der_oid(std::span<const std::uint8_t> oid_content) { return tagged(0x06, oid_content); }
Bytes der_octet_string(std::span<const std::uint8_t> content) { return tagged(0x04, content); }

Bytes der_integer(std::uint32_t value) {
    // DER integers are signed and as short as possible. Leading zero octets are removed, but the
    // last one stays so that 0 becomes 02 01 00; a zero is put back when the top bit is set, so
    // 128 becomes 02 02 00 80 and does not read as negative.
    Bytes digits;
    for (int i = 3; i >= 0; --i) digits.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    while (digits.size() > 1 && digits.front() == 0) digits.erase(digits.begin());
    if (digits.front() & 0x80) digits.insert(digits.begin(), 0x00);
    return tagged(0x02, digits);
}

// Writes an explicit NULL as the parameters, so it does not suit algorithms whose parameters must
// be absent, such as ECDSA.
Bytes build_algorithm_identifier(std::span<const std::uint8_t> oid_content) {
    return der_sequence(join(der_oid(oid_content), DER_NULL));
}

// The value must already be a complete encoded element; it becomes the only member of the
// attribute's SET.
Bytes build_attribute(std::span<const std::uint8_t> oid_content, std::span<const std::uint8_t> value) {
    return der_sequence(join(der_oid(oid_content), der_set(value)));
}

Bytes encode_signing_time(const UtcDateTime& t) {
    // CMS requires UTCTime with a two-digit year from 1950 through 2049, and GeneralizedTime with
    // four digits outside that span. 7 March 2025, 09:05:02 is written as 250307090502Z, while a
    // date in 2050 starts with 2050.
    if (t.year >= 1950 && t.year <= 2049) {
        const std::string text =
            fmt::format("{:02}{:02}{:02}{:02}{:02}{:02}Z", t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
        return tagged(0x17, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    const std::string text =
        fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return tagged(0x18, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<IssuerSerial, SignError> leaf_issuer_serial(std::span<const std::uint8_t> certificate) {
    auto fail = [] { return std::unexpected(SignError::cms_build("cannot parse leaf certificate")); };
    const auto cert = der::read_element(certificate);
    if (!cert) return fail();
    const auto tbs = der::read_element(cert->content);
    if (!tbs) return fail();
    std::span<const std::uint8_t> rest = tbs->content;
    auto next = der::read_element(rest);
    if (!next) return fail();
    // Version 1 certificates leave this field out, and then the element already read is the serial
    // number.
    if (next->tag == 0xA0) {  // the optional version
        rest = rest.subspan(next->whole.size());
        next = der::read_element(rest);
        if (!next) return fail();
    }
    // Serial and issuer are taken as whole elements, header included, so they can go into the
    // signer identifier unchanged. Verifiers such as find_signer compare the issuer's encoding,
    // which re-encoding could alter.
    const auto serial = next->whole;
    rest = rest.subspan(serial.size());
    const auto algorithm = der::read_element(rest);
    if (!algorithm) return fail();
    rest = rest.subspan(algorithm->whole.size());
    const auto issuer = der::read_element(rest);
    if (!issuer) return fail();
    return IssuerSerial{serial, issuer->whole};
}

std::expected<Bytes, SignError> build_cms_signed_data(const signer::Pkcs12Signer& signer,
                                                      std::span<const std::uint8_t> content, SubFilter sub_filter,
                                                      std::uint64_t unix_seconds) {
    // Any signer digest other than SHA-384 is handled as SHA-256, and this choice sets both the
    // hash and the OID written below.
    const bool sha384 = signer.digest_algorithm() == DigestAlgorithm::Sha384;
    const std::span<const std::uint8_t> digest_oid = sha384 ? std::span(OID_SHA384) : std::span(OID_SHA256);
    const Bytes content_digest = digest(sha384 ? EVP_sha384() : EVP_sha256(), content);
    if (content_digest.empty()) return std::unexpected(SignError::cms_build("digest failed"));

    if (signer.cert_chain().empty()) return std::unexpected(SignError::cms_build("no leaf certificate"));
    // The first entry of the chain is taken as the signing certificate; its issuer and serial
    // identify the signer.
    const auto& leaf = signer.cert_chain().front();
    const auto ids = leaf_issuer_serial(leaf);
    if (!ids) return std::unexpected(ids.error());

    std::vector<Bytes> attributes;
    // This attribute has to name the same type as the encapsulated content info further down,
    // which is OID_DATA in both places.
    attributes.push_back(build_attribute(OID_CONTENT_TYPE, der_oid(OID_DATA)));
    attributes.push_back(build_attribute(OID_MESSAGE_DIGEST, der_octet_string(content_digest)));
    if (sub_filter == SubFilter::EtsiCadesDetached) {
        // SigningCertificateV2 { certs { ESSCertIDv2 { certHash } } }: the
        // hash algorithm is SHA-256, the default, and so left out in DER.
        const Bytes cert_hash = digest(EVP_sha256(), leaf);
        if (cert_hash.empty()) return std::unexpected(SignError::cms_build("digest failed"));
        attributes.push_back(build_attribute(OID_SIGNING_CERTIFICATE_V2,
                                             der_sequence(der_sequence(der_sequence(der_octet_string(cert_hash))))));
    } else {
        // unix_seconds matters only on this branch; the CAdES form carries no signing time
        // attribute.
        attributes.push_back(build_attribute(OID_SIGNING_TIME, encode_signing_time(epoch_to_utc(unix_seconds))));
    }
    // Verifiers re-encode the SET to check the signature, so it is sorted
    // here and the same bytes serve the [0] element and the signed SET.
    std::ranges::sort(attributes, der_less);
    Bytes joined;
    for (const Bytes& a : attributes) append(joined, a);

    // The signature covers the attributes under the SET tag, while the SignerInfo stores the same
    // bytes under [0]. On reading, set_of in cms.cpp turns one form back into the other.
    const auto signature = signer.sign_raw(der_set(joined));
    if (!signature)
        return std::unexpected(SignError::cms_build(fmt::format("signing: {}", signature.error().to_string())));

    const auto& sig_oid = signer.signature_algorithm_oid();
    // The size test must stay ahead of first(5), which needs at least five octets. ECDSA
    // identifiers carry no parameters, so they bypass the helper that adds NULL.
    const bool ecdsa = sig_oid.size() > 4 && std::ranges::equal(std::span(sig_oid).first(5), ECDSA_ARC);
    const Bytes signature_algorithm = ecdsa ? der_sequence(der_oid(sig_oid)) : build_algorithm_identifier(sig_oid);

    // Version 1 goes with a signer identified by issuer and serial number; a key identifier would
    // call for version 3.
    const Bytes signer_info = der_sequence(join(der_integer(1), der_sequence(join(ids->issuer, ids->serial)),
                                                build_algorithm_identifier(digest_oid), tagged(0xA0, joined),
                                                signature_algorithm, der_octet_string(*signature)));
    Bytes certificates;
    for (const auto& cert : signer.cert_chain()) append(certificates, cert);
    // The encapsulated content info holds just its type, which is what makes the signature
    // detached: the content itself has to be supplied again for verification.
    const Bytes signed_data =
        der_sequence(join(der_integer(1), der_set(build_algorithm_identifier(digest_oid)),
                          der_sequence(der_oid(OID_DATA)), tagged(0xA0, certificates), der_set(signer_info)));
    return der_sequence(join(der_oid(OID_SIGNED_DATA), tagged(0xA0, signed_data)));
}

std::expected<Bytes, SignError> build_cms_signed_data(const signer::Pkcs12Signer& signer,
                                                      std::span<const std::uint8_t> content, SubFilter sub_filter) {
    // Reads the clock at the time of the call. Pass the seconds to the other overload when the
    // signing time has to be fixed.
    return build_cms_signed_data(signer, content, sub_filter, now_unix_seconds());
}

}  // namespace folivane_sign::cms_builder
