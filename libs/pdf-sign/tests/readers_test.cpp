// The CMS, certificate and name readers on hand-made DER, and the PDF
// text-string rule of the signature readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "folivane_sign/cms.hpp"
#include "folivane_sign/crypto.hpp"
#include "folivane_sign/string_util.hpp"
#include "folivane_sign/x509.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using folivane_sign::DigestAlgorithm;
using folivane_sign::cms::CmsSignedData;
using folivane_sign::x509::X509Certificate;

// Wraps content in a tag and the shortest definite length: one byte below 128, 0x81 and one byte
// up to 255, 0x82 and two big-endian bytes above that. 300 bytes of content get the header 82 01
// 2C after the tag. Content must stay within 65,535 bytes, the most that two length bytes can
// state.
Bytes der(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// The same element with an indefinite length and end-of-contents octets.
Bytes der_open(std::uint8_t tag, const Bytes& content) {
    // The length byte 0x80 states no size, so a reader finds the end by walking the elements
    // inside until it meets 00 00. The content must therefore be a run of whole elements and not
    // loose bytes.
    Bytes out{tag, 0x80};
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), {0, 0});
    return out;
}
// Puts encoded elements one after another without a wrapper, so the caller chooses the enclosing
// tag. An empty part adds nothing, which is how a certificate without extensions leaves them out.
Bytes join_der(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The identifier holds the OID alone, with no NULL for its parameters. The SHA-384 identifier in
// the PSS test carries the NULL, so between them the tests read digests in both spellings.
const Bytes SHA256 = der(0x30, der(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
// Differs from SHA256 in the last OID byte only. It serves as the digest the readers do not
// support: the CMS reader reports it as Unknown and the PSS reader returns nothing.
const Bytes SHA224 = der(0x30, der(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04}));
const Bytes RSA_SHA256 =
    der(0x30, join_der({der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), {0x05, 0x00}}));
const Bytes CN_OID = der(0x06, {0x55, 0x04, 0x03});
const Bytes O_OID = der(0x06, {0x55, 0x04, 0x0A});

// Gives a whole Name: a SEQUENCE of one RDN set with one common-name attribute. Certificates and
// the sid of CmsParts both take their issuer from here, so the same text gives the same bytes on
// both sides of a signer match.
Bytes der_name(std::string_view cn, std::uint8_t string_tag = 0x0C) {
    return der(0x30, der(0x31, der(0x30, join_der({CN_OID, der(string_tag, ascii(cn))}))));
}

// Builds a certificate that has the X.509 layout but filler for the key and the signature, which
// is enough for readers that only parse. `extensions` must be a complete [3] element or empty. The
// default issuer is the one that the default sid of CmsParts names, so serial 2 with that issuer
// is the signer's certificate.
Bytes fake_certificate(std::uint8_t serial, std::string_view cn, const Bytes& extensions = {},
                       std::string_view issuer = "Test CA") {
    // Both dates are UTCTime, tag 0x17. The reader hands them back as the text written here, so a
    // test compares strings and not points in time.
    const Bytes validity = der(0x30, join_der({der(0x17, ascii("240101120000Z")), der(0x17, ascii("340101120000Z"))}));
    const Bytes spki = der(0x30, join_der({der(0x30, der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01})),
                                           der(0x03, {0x00, 0x01})}));
    // X.509 fixes this order, and the fields are told apart mostly by position. The leading [0]
    // holds the version number 2, which means v3, the version that allows extensions.
    const Bytes tbs = der(0x30, join_der({der(0xA0, der(0x02, {0x02})), der(0x02, {serial}), RSA_SHA256,
                                          der_name(issuer), validity, der_name(cn), spki, extensions}));
    return der(0x30, join_der({tbs, RSA_SHA256, der(0x03, {0x00, 0xAB, 0xCD})}));
}

// One signed attribute: an OID that differs only in its last byte, then a SET with the value. 0x04
// makes it the message digest and 0x05 the signing time. `value` must be an encoded element
// already.
Bytes der_attribute(std::uint8_t last_oid_byte, const Bytes& value) {
    return der(
        0x30, join_der({der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, last_oid_byte}), der(0x31, value)}));
}

// The pieces of a CMS message that a test may swap before make_cms puts them together. As they
// stand they describe one signer, serial 2 of "Test CA", with no certificate enclosed; a test that
// expects the signer to be found adds one.
struct CmsParts {
    Bytes digest_algorithms = der(0x31, SHA256);
    Bytes certificates;  // the [0] element's content
    // The issuer-and-serial form of the signer identifier, a plain SEQUENCE. The key-identifier
    // test replaces it with a [0] element.
    Bytes sid = der(0x30, join_der({der_name("Test CA"), der(0x02, {0x02})}));
    Bytes signer_digest = SHA256;
    // The digest is 32 bytes of 0x11 and not the hash of anything: the reader only has to return
    // it, not to check it.
    Bytes attributes = join_der(
        {der_attribute(0x04, der(0x04, Bytes(32, 0x11))), der_attribute(0x05, der(0x17, ascii("240101120000Z")))});
    int signer_infos = 1;
};

// Assembles the message from the inside out, because each length depends on the content below it:
// SignerInfo, then SignedData, then the outer ContentInfo. The inner content info names its type
// and carries no data, which makes the signature a detached one, as PDF uses it.
Bytes make_cms(const CmsParts& p) {
    // The signed attributes stand under [0], which replaces the tag of their SET. The reader has
    // to undo this when it returns them.
    const Bytes signer_info = der(0x30, join_der({der(0x02, {0x01}), p.sid, p.signer_digest, der(0xA0, p.attributes),
                                                  RSA_SHA256, der(0x04, {0x01, 0x02, 0x03})}));
    Bytes infos;
    // Repeats the same SignerInfo, so a count above one changes how many there are and not what
    // they say. A count of 0 would leave an empty SET.
    for (int i = 0; i < p.signer_infos; ++i) infos = join_der({infos, signer_info});
    const Bytes signed_data =
        der(0x30, join_der({der(0x02, {0x01}), p.digest_algorithms,
                            der(0x30, der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01})),
                            der(0xA0, p.certificates), der(0x31, infos)}));
    return der(0x30,
               join_der({der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}), der(0xA0, signed_data)}));
}

// /Contents has a fixed size and the message rarely fills it, so from_der must take the end from
// the outer element's own length and not from the size of the buffer, which here runs 5,000 bytes
// further.
TEST(CmsReader, ReadsTheSignerInfoAndIgnoresPadding) {
    CmsParts parts;
    parts.certificates = fake_certificate(0x02, "José Signer");
    Bytes der = make_cms(parts);
    der.resize(der.size() + 5000, 0);  // the zero padding of /Contents
    const auto read = CmsSignedData::from_der(der);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->digest_algorithm, DigestAlgorithm::Sha256);
    EXPECT_EQ(read->message_digest, Bytes(32, 0x11));
    EXPECT_EQ(read->signing_time, "240101120000Z");
    EXPECT_EQ(read->signature, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(read->signer_index, 0u);
    EXPECT_EQ(read->signer_common_name, "José Signer");
    ASSERT_TRUE(read->signed_attrs_der);
    // A CMS signature over signed attributes is computed with the SET tag 0x31 in front. Returned
    // with the [0] tag 0xA0 the bytes would hash to another value and no signature would verify.
    EXPECT_EQ(read->signed_attrs_der->front(), 0x31);  // the SET's tag, not the [0] of the SignerInfo
}

TEST(CmsReader, SignerIsMatchedByIssuerAndSerialWhateverTheCount) {
    struct Case {
        std::vector<std::pair<std::uint8_t, std::string>> certs;  // serial, issuer
        // The position among the enclosed certificates, or nothing when none of them is the
        // signer's. In the second case the message still reads, since only the match failed.
        std::optional<std::size_t> signer;
    };
    const Case cases[] = {
        {{{0x01, "Test CA"}, {0x02, "Test CA"}, {0x03, "Test CA"}}, 1},
        {{{0x02, "Other CA"}, {0x02, "Test CA"}}, 1},  // the serial alone does not decide
        {{{0x05, "Test CA"}}, std::nullopt},           // one certificate, but not the sid's
        {{{0x01, "Test CA"}, {0x03, "Test CA"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        CmsParts parts;
        // Appending keeps the certificates in the order of the case, so the index that the reader
        // reports can be compared with the index in `certs`.
        for (const auto& [serial, issuer] : c.certs)
            parts.certificates = join_der({parts.certificates, fake_certificate(serial, "Signer", {}, issuer)});
        const auto read = CmsSignedData::from_der(make_cms(parts));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->signer_index, c.signer) << c.certs.size() << " certificates";
        // The common name is taken from the matched certificate: without a match there must be no
        // name either, not that of some other certificate.
        EXPECT_EQ(read->signer_common_name.has_value(), c.signer.has_value());
    }
}

TEST(CmsReader, SubjectKeyIdentifierNamesTheSigner) {
    // An extension value is an OCTET STRING whose content is itself encoded, and for a key
    // identifier that is again an OCTET STRING. Hence the two nested 0x04 elements around 9, 8, 7.
    const Bytes ski =
        der(0xA3, der(0x30, der(0x30, join_der({der(0x06, {0x55, 0x1D, 0x0E}), der(0x04, der(0x04, {9, 8, 7}))}))));
    CmsParts parts;
    parts.certificates = join_der({fake_certificate(0x01, "First"), fake_certificate(0x02, "Keyed", ski)});
    // Under [0] the sid holds the bare identifier bytes, with no inner element. Only the second
    // certificate has an extension with these bytes, so index 1 shows that the match went by the
    // key identifier.
    parts.sid = der(0x80, {9, 8, 7});
    const auto read = CmsSignedData::from_der(make_cms(parts));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->signer_index, 1u);
    EXPECT_EQ(read->signer_common_name, "Keyed");
}

TEST(CmsReader, DigestComesFromTheSignerInfo) {
    CmsParts parts;
    // SHA-224 comes first in the message's list, so a reader that took the first listed digest
    // would report Unknown here instead of Sha256.
    parts.digest_algorithms = der(0x31, join_der({SHA224, SHA256}));
    EXPECT_EQ(CmsSignedData::from_der(make_cms(parts))->digest_algorithm, DigestAlgorithm::Sha256);
    // The reverse: SHA-256 is still listed, but the signer uses SHA-224. The result must be
    // Unknown and must not fall back on a supported digest from the list.
    parts.signer_digest = SHA224;
    EXPECT_EQ(CmsSignedData::from_der(make_cms(parts))->digest_algorithm, DigestAlgorithm::Unknown);
}

TEST(CmsReader, TwoSignerInfosReadTheFirstAndALaterAttributeWins) {
    CmsParts parts;
    parts.signer_infos = 2;
    // Two message-digest attributes, one byte each. The value {2} is expected because it stands
    // later. The two SignerInfos are equal, so their part of the test is that a second one does
    // not stop the read.
    parts.attributes = join_der({der_attribute(0x04, der(0x04, {1})), der_attribute(0x04, der(0x04, {2}))});
    const auto read = CmsSignedData::from_der(make_cms(parts));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message_digest, Bytes{2});
}

TEST(CmsReader, IndefiniteLengthsAsNssWritesThem) {
    CmsParts parts;
    parts.certificates = fake_certificate(0x02, "Signer");
    const Bytes definite = make_cms(parts);
    // Rebuild the outer layers with open lengths, and the attributes too.
    const Bytes signer_info = der(0x30, join_der({der(0x02, {0x01}), parts.sid, parts.signer_digest,
                                                  der_open(0xA0, parts.attributes), RSA_SHA256, der(0x04, {1, 2, 3})}));
    // The list of digest algorithms and the encapsulated content info keep definite lengths, so
    // both kinds of length occur side by side within one message.
    const Bytes signed_data =
        der_open(0x30, join_der({der(0x02, {0x01}), parts.digest_algorithms,
                                 der(0x30, der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01})),
                                 der_open(0xA0, parts.certificates), der_open(0x31, signer_info)}));
    const Bytes ber = der_open(0x30, join_der({der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}),
                                               der_open(0xA0, signed_data)}));
    const auto a = CmsSignedData::from_der(definite);
    const auto b = CmsSignedData::from_der(ber);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->signed_attrs_der, a->signed_attrs_der);  // re-wrapped with a definite length
    EXPECT_EQ(b->signer_index, 0u);
    EXPECT_EQ(b->message_digest, a->message_digest);

    // Truncated before its end-of-contents, or nested without end: nothing.
    EXPECT_FALSE(CmsSignedData::from_der(Bytes(ber.begin(), ber.end() - 2)));
    Bytes deep;
    // Each turn opens one more SEQUENCE inside the last, so 400 bytes hold 200 levels and not one
    // end mark. The reader must return nothing here, however it descends.
    for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x30, 0x80});
    EXPECT_FALSE(CmsSignedData::from_der(deep));
    // An indefinite length on a primitive element is refused.
    EXPECT_FALSE(CmsSignedData::from_der(Bytes{0x04, 0x80, 0x01, 0x00, 0x00}));
}

TEST(X509Reader, ExtensionsAndNames) {
    // Wraps one extension as a certificate carries it; `id` is the last byte of an OID under
    // 2.5.29. The bytes 01 01 FF are the optional critical flag, which the reader must step over
    // to reach the value. `tag` is a parameter so that a test can spoil it.
    const auto ext = [](std::uint8_t tag, std::uint8_t id, const Bytes& value) {
        return der(tag,
                   der(0x30, der(0x30, join_der({der(0x06, {0x55, 0x1D, id}), {0x01, 0x01, 0xFF}, der(0x04, value)}))));
    };
    const auto key_usage =
        X509Certificate::from_der(fake_certificate(1, "A", ext(0xA3, 0x0F, der(0x03, {0x07, 0x80}))));
    ASSERT_TRUE(key_usage);
    // In the BIT STRING 07 80 the first byte counts the unused bits, 7, and leaves one used bit.
    // The data byte 0x80 lands in the high half of the 16-bit value, so the first usage bit reads
    // as 0x8000.
    EXPECT_EQ(key_usage->key_usage, 0x8000);
    const auto ca = X509Certificate::from_der(fake_certificate(1, "A", ext(0xA3, 0x13, der(0x30, {0x01, 0x01, 0xFF}))));
    EXPECT_TRUE(ca->is_ca);
    // 0x83 has the same number as 0xA3 but marks a primitive element. The certificate must still
    // read, only without its extensions.
    const auto wrong_tag =
        X509Certificate::from_der(fake_certificate(1, "A", ext(0x83, 0x0F, der(0x03, {0x07, 0x80}))));
    ASSERT_TRUE(wrong_tag);
    EXPECT_FALSE(wrong_tag->key_usage);
    EXPECT_FALSE(wrong_tag->is_ca);
    EXPECT_EQ(key_usage->not_before, "240101120000Z");
    // The subject "A" and the issuer "Test CA" differ here, while the next certificate has "Test
    // CA" as both. As the signature is filler in either one, the flag cannot depend on a signature
    // that verifies.
    EXPECT_FALSE(key_usage->self_signed);
    EXPECT_TRUE(X509Certificate::from_der(fake_certificate(1, "Test CA"))->self_signed);
}

TEST(X509Reader, StringTypesOfNames) {
    struct Case {
        std::uint8_t tag;
        Bytes value;
        std::string expected;
    };
    // In the surrogate case D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four
    // bytes in UTF-8. In the last case the byte 0xFF is not valid for its type and becomes U+FFFD,
    // while the letter before it is kept.
    const Case cases[] = {
        {0x0C, ascii("Jos\xC3\xA9"), "José"},                           // UTF8String
        {0x1E, {0x00, 'J', 0x00, 'o', 0x00, 's', 0x00, 0xE9}, "José"},  // BMPString, UTF-16BE
        {0x1E, {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},           // a surrogate pair
        {0x1C, {0, 0, 0, 'J', 0, 0, 0, 0xE9}, "Jé"},                    // UniversalString, UTF-32BE
        {0x14, {'J', 'o', 's', 0xE9}, "José"},                          // TeletexString as Latin-1
        {0x13, {'A', 0xFF}, "A\xEF\xBF\xBD"},                           // PrintableString, ill-formed
    };
    for (const Case& c : cases) {
        // parse_name takes the RDN sets themselves, without the SEQUENCE that encloses them in a
        // Name. That is why der_name does not serve here.
        const Bytes rdn = der(0x31, der(0x30, join_der({CN_OID, der(c.tag, c.value)})));
        const auto attrs = folivane_sign::x509::parse_name(rdn);
        ASSERT_EQ(attrs.size(), 1u);
        EXPECT_EQ(attrs[0].value, c.expected) << int(c.tag);
    }
    // A multi-valued RDN gives its first attribute only.
    const Bytes multi = der(0x31, join_der({der(0x30, join_der({CN_OID, der(0x0C, ascii("Name"))})),
                                            der(0x30, join_der({O_OID, der(0x0C, ascii("Org"))}))}));
    const auto attrs = folivane_sign::x509::parse_name(multi);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].value, "Name");
}

TEST(X509Reader, CertificateWithoutPublicKeyIsNothing) {
    // The fields end after the subject, where the public key would follow. The version is left out
    // too, which X.509 allows, so its absence is no reason to fail.
    const Bytes tbs = der(0x30, join_der({der(0x02, {1}), RSA_SHA256, der_name("A"), der(0x30, {}), der_name("B")}));
    EXPECT_FALSE(X509Certificate::from_der(der(0x30, join_der({tbs, RSA_SHA256, der(0x03, {0})}))));
}

TEST(PssParameters, ReadAsWritten) {
    using folivane_sign::crypto::pss_params_from;
    const Bytes sha384 =
        der(0x30, join_der({der(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}), {0x05, 0x00}}));
    // MGF1 takes its own hash as a parameter, so SHA-384 is named twice in a full set: once for
    // the message and once inside the mask function. The reader reports the two separately.
    const Bytes mgf1 = der(0x30, join_der({der(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08}), sha384}));
    // Each field has its own context tag, [0] to [2], around an encoded element. With the tags a
    // writer may leave out a field and the reader still knows which ones are there.
    const auto full =
        pss_params_from(der(0x30, join_der({der(0xA0, sha384), der(0xA1, mgf1), der(0xA2, der(0x02, {20}))})));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->hash, DigestAlgorithm::Sha384);
    EXPECT_EQ(full->mgf1_hash, DigestAlgorithm::Sha384);
    EXPECT_EQ(full->salt_length, 20u);
    // All the fields have defaults, so an empty SEQUENCE is valid and must equal a PssParameters
    // nobody has touched. That differs from the refusals below, where a field is present but
    // cannot be honoured.
    const auto defaults = pss_params_from(der(0x30, {}));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, folivane_sign::crypto::PssParameters{});
    EXPECT_FALSE(pss_params_from(der(0x30, der(0xA0, SHA224))));          // an unknown hash
    EXPECT_FALSE(pss_params_from(der(0x30, der(0xA3, der(0x02, {2})))));  // trailer field 2
}

TEST(PdfTextString, SignatureReadersRule) {
    using folivane_sign::string_util::pdf_string_to_string;
    struct Case {
        // A case with a zero byte in it is built with an explicit length, because a plain literal
        // would end at the first zero.
        std::string bytes;
        std::string expected;
    };
    // The first bytes choose the encoding: FE FF for UTF-16BE, EF BB BF for UTF-8, and otherwise
    // one character per byte. A lone surrogate costs one U+FFFD and the "A" after it survives.
    // That literal is split in two because "\xBDA" would be read as a single escape.
    const Case cases[] = {
        {"", ""},
        {std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB"},
        {std::string("\xFE\xFF\xD8\x00\x00\x41", 6),
         "\xEF\xBF\xBD"
         "A"},
        {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},  // an odd last byte is dropped
        {"\xEF\xBB\xBFJos\xC3\xA9", "José"},
        {"\x9F", "\xEF\xBF\xBD"},
        {"\x80", "\xE2\x80\xA2"},
        {"\xAD", "\xC2\xAD"},
        {"\x18\x7F", "\x18\x7F"},  // below 0x80 as themselves, not the table's accents
        {"\xA0", "\xE2\x82\xAC"},
        {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},  // no UTF-16LE mark
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_string_to_string(c.bytes), c.expected);
}

}  // namespace
