/*
 * Reads an X.509 certificate into plain fields by walking its nested elements with a Reader; it
 * verifies no signature and compares no dates. from_der takes the outer SEQUENCE apart, then the
 * TBS fields in their fixed order, and passes names to parse_name and the 0xA3 wrapper to
 * read_extensions. A missing mandatory element ends the parse with nullopt, while trouble inside a
 * name, the validity or an extension does not reject the certificate. Byte fields are copied, so
 * the result does not depend on the input buffer.
 */
#include "folivane_sign/x509.hpp"

#include <algorithm>
#include <string_view>

#include "der_read.hpp"
#include "folivane_support/text.hpp"

namespace folivane_sign::x509 {

namespace {

using der::Element;
using der::Reader;
namespace text = folivane_support::text;

Bytes copy(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The view borrows the bytes, so it must not outlive the buffer behind the span.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The tag picks the decoding, and the result is UTF-8 in each case. Units that are no valid code
// point become U+FFFD, so a damaged value still yields text.
std::string decode_value(const Element& value) {
    const auto bytes = value.content;
    std::string out;
    switch (value.tag) {
        case 0x1E:  // BMPString: UTF-16BE, without surrogates in principle
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const char32_t unit = (char32_t{bytes[i]} << 8) | bytes[i + 1];
                // A high surrogate counts only when a whole low one follows: D83D DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Otherwise the high one is replaced
                // alone and the next unit is read afresh.
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
                    const char32_t low = (char32_t{bytes[i + 2]} << 8) | bytes[i + 3];
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        // Together with the loop's own step this moves past all four bytes of the
                        // pair.
                        i += 2;
                        continue;
                    }
                }
                text::append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
            }
            if (bytes.size() % 2 != 0) text::append_utf8(out, U'\uFFFD');
            return out;
        case 0x1C:  // UniversalString: UTF-32BE
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
                const char32_t c = (char32_t{bytes[i]} << 24) | (char32_t{bytes[i + 1]} << 16) |
                                   (char32_t{bytes[i + 2]} << 8) | bytes[i + 3];
                text::append_utf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
            }
            if (bytes.size() % 4 != 0) text::append_utf8(out, U'\uFFFD');
            return out;
        case 0x14:  // TeletexString, taken as Latin-1 as most writers mean it
            // Latin-1 codes equal their code points, so 0xE9 goes out as the two bytes C3 A9.
            for (std::uint8_t b : bytes) text::append_utf8(out, b);
            return out;
        default:
            return text::lossy_utf8(as_text(bytes));
    }
}

// Keeps a validity time as its raw text, such as 491231235959Z. The tag is dropped, so a reader
// must tell UTCTime from GeneralizedTime by the length.
std::optional<std::string> utf8_text(const Element& element) {
    const auto view = as_text(element.content);
    if (!text::is_valid_utf8(view)) return std::nullopt;
    return std::string(view);
}

// The extensions wrapper (0xA3): key usage, basic constraints and the
// subject key identifier.
void read_extensions(const Element& wrapper, X509Certificate& cert) {
    Reader outer(wrapper.content);
    const auto sequence = outer.next();
    if (!sequence) return;
    Reader list(sequence->content);
    while (!list.empty()) {
        const auto extension = list.next();
        // Without a readable element there is no place to resume, so the list ends here; what
        // earlier extensions set stays.
        if (!extension) return;
        Reader parts(extension->content);
        const auto id = parts.next();
        if (!id) continue;
        auto value = parts.next();
        // The flag defaults to FALSE and DER then leaves it out, so the value is either the second
        // or the third element.
        if (value && value->tag == 0x01) value = parts.next();  // critical
        if (!value || id->content.size() != 3) continue;
        const auto oid = id->content;
        // 2.5.29.x is encoded as 55 1D x, since the first two arcs merge into 2 * 40 + 5 = 0x55.
        // The last byte alone then picks the extension.
        if (oid[0] != 0x55 || oid[1] != 0x1D) continue;
        // The value is an OCTET STRING that wraps another DER element; the branches below work on
        // that inner one.
        Reader inside(value->content);
        const auto first = inside.next();
        if (!first) continue;
        if (oid[2] == 0x13) {  // basicConstraints
            Reader constraints(first->content);
            if (const auto ca = constraints.next(); ca && !ca->content.empty() && ca->content[0] != 0)
                cert.is_ca = true;
        } else if (oid[2] == 0x0F) {  // keyUsage
            // Byte 0 of a BIT STRING counts the unused bits, so the flags start at byte 1 and fill
            // the high half first: content 01 06 (keyCertSign, cRLSign) gives 0x0600.
            if (first->content.size() >= 2) {
                const std::uint16_t low = first->content.size() > 2 ? first->content[2] : 0;
                cert.key_usage = static_cast<std::uint16_t>((first->content[1] << 8) | low);
            }
        } else if (oid[2] == 0x0E) {  // subjectKeyIdentifier
            cert.subject_key_id = copy(first->content);
        }
    }
}

}  // namespace

// Expects the inside of the Name SEQUENCE, without its tag and length. Each RDN gives at most one
// entry, the first attribute of its SET, and an unreadable RDN ends the list with what was read so
// far.
std::vector<RdnAttribute> parse_name(std::span<const std::uint8_t> content) {
    std::vector<RdnAttribute> out;
    Reader rdns(content);
    while (!rdns.empty()) {
        const auto rdn = rdns.next();
        if (!rdn) break;
        if (rdn->content.empty()) continue;
        Reader in_rdn(rdn->content);
        const auto pair = in_rdn.next();
        if (!pair) continue;
        Reader parts(pair->content);
        const auto oid = parts.next();
        if (!oid) continue;
        const auto value = parts.next();
        if (!value) continue;
        out.push_back({copy(oid->content), decode_value(*value)});
    }
    return out;
}

std::optional<X509Certificate> X509Certificate::from_der(std::span<const std::uint8_t> bytes) {
    const auto outer = der::read_ber(bytes);
    if (!outer || outer->content.empty()) return std::nullopt;
    X509Certificate cert;
    Reader top(outer->content);
    const auto tbs = top.next();
    if (!tbs || top.empty()) return std::nullopt;
    // Tag and length are kept, because the issuer's signature covers the whole encoded element.
    cert.tbs_der = copy(tbs->whole);
    const auto algorithm = top.next();
    if (!algorithm || top.empty()) return std::nullopt;
    if (const auto oid = der::read_ber(algorithm->content)) cert.signature_algorithm_oid = copy(oid->content);
    const auto value = top.next();
    if (!value) return std::nullopt;
    // The first content byte is the BIT STRING's count of unused bits and no part of the
    // signature.
    if (!value->content.empty()) cert.signature = copy(value->content.subspan(1));

    if (tbs->content.empty()) return std::nullopt;
    Reader fields(tbs->content);
    auto next = fields.next();
    // The version is optional, so the serial is either the first or the second element.
    if (next && next->tag == 0xA0) next = fields.next();  // version
    if (!next || fields.empty()) return std::nullopt;
    cert.serial = copy(next->content);
    if (!fields.next() || fields.empty()) return std::nullopt;  // signature
    const auto issuer = fields.next();
    if (!issuer || fields.empty()) return std::nullopt;
    cert.issuer = parse_name(issuer->content);
    cert.issuer_der = copy(issuer->whole);
    const auto validity = fields.next();
    if (!validity || fields.empty()) return std::nullopt;
    Reader times(validity->content);
    // A time that is missing or not valid UTF-8 does not fail the parse.
    if (const auto t = times.next()) {
        cert.not_before = utf8_text(*t);
        if (const auto u = times.next()) cert.not_after = utf8_text(*u);
    }
    const auto subject = fields.next();
    if (!subject || fields.empty()) return std::nullopt;
    cert.subject = parse_name(subject->content);
    const auto spki = fields.next();
    if (!spki) return std::nullopt;
    cert.spki_der = copy(spki->whole);
    while (!fields.empty()) {
        const auto optional = fields.next();
        if (!optional) break;
        const std::uint8_t tag = optional->tag;
        if (tag == 0x81 || tag == 0xA1 || tag == 0x82 || tag == 0xA2) continue;  // unique identifiers
        if (tag == 0xA3) read_extensions(*optional, cert);
        break;
    }
    // Judged by names alone: subject and issuer must hold the same attributes in the same order.
    // The signature plays no part.
    cert.self_signed = cert.subject.size() == cert.issuer.size() &&
                       std::ranges::equal(cert.subject, cert.issuer, [](const auto& a, const auto& b) {
                           return a.oid == b.oid && a.value == b.value;
                       });
    cert.der = copy(bytes);
    return cert;
}

// With several common names the first in subject order wins.
std::optional<std::string> X509Certificate::common_name() const {
    for (const RdnAttribute& attribute : subject)
        if (std::ranges::equal(attribute.oid, COMMON_NAME_OID)) return attribute.value;
    return std::nullopt;
}

}  // namespace folivane_sign::x509
