/*
 * Tests the CMS builder from the bottom up, then as a whole. The first tests compare lengths,
 * dates, integers and attributes with exact bytes, and small hand-made certificates exercise the
 * search for serial and issuer. The later ones sign real data with the test identities and let the
 * openssl command line verify and print the result, so the builder is not judged by its own
 * reading. Those tests need the identity files and call REQUIRE_IDENTITIES() before touching them.
 */
#include "folivane_sign/cms_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/sign_identities.hpp"

namespace {

namespace cms = folivane_sign::cms_builder;
using folivane_sign::SubFilter;
using folivane_sign::signer::Pkcs12Signer;
using folivane_test::run_tool;
using folivane_test::Stderr;
using sign_test::identities;
using sign_test::read_bytes;

// Up to 127 the length is its own single byte. Above that the first byte is 0x80 plus the number
// of length bytes: 300 is 0x012C, hence 82 01 2C. The rows sit on both sides of 127 and where
// another byte becomes necessary.
TEST(EncodeLength, UsesTheShortestDefiniteForm) {
    const std::pair<std::size_t, std::vector<std::uint8_t>> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {300, {0x82, 0x01, 0x2C}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {16777216, {0x84, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& [length, want] : cases) {
        cms::Bytes out;
        cms::encode_length(out, length);
        EXPECT_EQ(out, want) << length;
    }
}

// The rows straddle the end of February. In 2100 the month has 28 days, so 1 March comes 31 + 28 =
// 59 days after 1 January: 4102444800 + 59 * 86400 = 4107542400.
TEST(EpochToUtc, CountsLeapYearsAndMonths) {
    const std::pair<std::uint64_t, cms::UtcDateTime> cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0}},  // 2000 is a leap year (divisible by 400)
        {951868799, {2000, 2, 29, 23, 59, 59}},
        {951868800, {2000, 3, 1, 0, 0, 0}},
        {4102444800, {2100, 1, 1, 0, 0, 0}},
        {4107542400, {2100, 3, 1, 0, 0, 0}},  // 2100 is not
        {2524607999, {2049, 12, 31, 23, 59, 59}},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(cms::epoch_to_utc(seconds), want) << seconds;
}

// Two-digit years 50 to 99 read as 19xx and 00 to 49 as 20xx. UTCTime (0x17) therefore serves 1950
// to 2049 only; 1949 written with two digits would read back as 2049, so it takes GeneralizedTime
// (0x18).
TEST(SigningTime, IsUtcTimeOnlyWhereTwoDigitsReadBackRight) {
    // Skips the tag and a one-byte length, which is enough for 13 or 15 characters.
    auto text = [](const cms::Bytes& b) { return std::string(b.begin() + 2, b.end()); };
    const auto y2049 = cms::encode_signing_time({2049, 12, 31, 23, 59, 59});
    EXPECT_EQ(y2049[0], 0x17);
    EXPECT_EQ(text(y2049), "491231235959Z");
    const auto y2050 = cms::encode_signing_time({2050, 1, 1, 0, 0, 0});
    EXPECT_EQ(y2050[0], 0x18);
    EXPECT_EQ(text(y2050), "20500101000000Z");
    EXPECT_EQ(cms::encode_signing_time({1950, 1, 1, 0, 0, 0})[0], 0x17);
    EXPECT_EQ(cms::encode_signing_time({1949, 12, 31, 0, 0, 0})[0], 0x18);
}

TEST(DerWriters, WriteTheirTagsAndMinimalIntegers) {
    EXPECT_EQ(cms::der_integer(1), (cms::Bytes{0x02, 0x01, 0x01}));
    EXPECT_EQ(cms::der_integer(0), (cms::Bytes{0x02, 0x01, 0x00}));
    // DER integers are signed, so a value with its top bit set needs a leading zero byte; 80 alone
    // would read as -128.
    EXPECT_EQ(cms::der_integer(0x80), (cms::Bytes{0x02, 0x02, 0x00, 0x80}));
    EXPECT_EQ(cms::der_integer(0x12345678), (cms::Bytes{0x02, 0x04, 0x12, 0x34, 0x56, 0x78}));
    const std::uint8_t oid[] = {0x2A, 0x03};
    // The identifier ends in explicit NULL parameters (05 00).
    EXPECT_EQ(cms::build_algorithm_identifier(oid), (cms::Bytes{0x30, 0x06, 0x06, 0x02, 0x2A, 0x03, 0x05, 0x00}));
    const std::uint8_t value[] = {0x05, 0x00};
    // The value goes in already encoded and is wrapped in a SET (0x31), as attribute values are a
    // set even when there is just one.
    EXPECT_EQ(cms::build_attribute(oid, value),
              (cms::Bytes{0x30, 0x08, 0x06, 0x02, 0x2A, 0x03, 0x31, 0x02, 0x05, 0x00}));
}

// Certificate { TBSCertificate { [version] serial sigalg issuer ... } ... }.
cms::Bytes certificate(bool with_version) {
    cms::Bytes tbs;
    // An explicit [0] around INTEGER 2, which stands for version 3.
    if (with_version) tbs = {0xA0, 0x03, 0x02, 0x01, 0x02};
    const cms::Bytes rest = {0x02, 0x01, 0x2A,                    // serial 42
                             0x30, 0x03, 0x06, 0x01, 0x00,        // signature algorithm
                             0x30, 0x04, 0x31, 0x02, 0x05, 0x00,  // issuer
                             0x30, 0x00};                         // validity
    tbs.insert(tbs.end(), rest.begin(), rest.end());
    // The inner SEQUENCE is the TBS part, the outer one the certificate. No subject, key or
    // signature follows, so the lookup has to succeed with nothing beyond the validity.
    return cms::der_sequence(cms::der_sequence(tbs));
}

TEST(LeafIssuerSerial, FindsSerialAndIssuerWithOrWithoutVersion) {
    for (bool with_version : {true, false}) {
        const auto cert = certificate(with_version);
        auto ids = cms::leaf_issuer_serial(cert);
        ASSERT_TRUE(ids);
        // Serial and issuer come back with tag and length, ready to be placed in another structure
        // unchanged.
        EXPECT_EQ(cms::Bytes(ids->serial.begin(), ids->serial.end()), (cms::Bytes{0x02, 0x01, 0x2A}));
        EXPECT_EQ(cms::Bytes(ids->issuer.begin(), ids->issuer.end()), (cms::Bytes{0x30, 0x04, 0x31, 0x02, 0x05, 0x00}));
    }
    // Each entry breaks the walk at a different point, yet all must end in the same error. The
    // first has a small length, 5, but spends five bytes on it; the third is well formed and
    // simply ends after the serial.
    const std::vector<cms::Bytes> bad = {
        {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x05},        // five length bytes
        {0x30, 0x80, 0x30, 0x80, 0x00, 0x00, 0x00, 0x00},  // indefinite
        {0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01},        // issuer missing
        {0x30, 0x10, 0x30, 0x03},                          // length past the end
        {},
    };
    for (const auto& cert : bad) {
        auto ids = cms::leaf_issuer_serial(cert);
        ASSERT_FALSE(ids);
        EXPECT_EQ(ids.error().to_string(), "CMS build error: cannot parse leaf certificate");
    }
}

// Joins the real RSA key with whatever chain the test wants, so a broken or missing leaf can be
// tried without a matching PKCS #12 file. The key is read from the identities directory, which
// must exist by then.
Pkcs12Signer rsa_signer_with(std::vector<cms::Bytes> chain) {
    auto key = folivane_sign::signer::detect_and_load_key(read_bytes(identities() / "leaf.p8"));
    EXPECT_TRUE(key);
    return Pkcs12Signer::from_parts(std::move(chain), std::move(*key));
}

TEST(BuildCmsSignedData, NamesTheLeafOrFails) {
    REQUIRE_IDENTITIES();
    const std::uint8_t data[] = {1, 2, 3};
    auto empty = cms::build_cms_signed_data(rsa_signer_with({}), data, SubFilter::EtsiCadesDetached);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "CMS build error: no leaf certificate");
    auto five =
        cms::build_cms_signed_data(rsa_signer_with({{0x30, 0x85, 0, 0, 0, 0, 1}}), data, SubFilter::AdbePkcs7Detached);
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error().to_string(), "CMS build error: cannot parse leaf certificate");
    // A leaf without the version element still gives a SignerInfo.
    auto unversioned =
        cms::build_cms_signed_data(rsa_signer_with({certificate(false)}), data, SubFilter::AdbePkcs7Detached);
    // Building succeeds although this certificate holds no public key: the leaf is needed here for
    // its serial and issuer.
    ASSERT_TRUE(unversioned);
}

// What openssl says of a signature made over DATA.
struct PeerView {
    std::string verify;  // cms -verify
    std::string print;   // cms -cmsout -print
    std::string parse;   // asn1parse
};

// Signs generated data, writes data and signature to a temporary directory and collects three
// openssl outputs on them. The signature is detached, so the verify command gets the data through
// -content.
PeerView peer_view(const Pkcs12Signer& signer, SubFilter sub_filter, std::uint64_t when) {
    const folivane_test::TempDir dir("cms");
    std::string data(70000, '\0');
    // The cast keeps the low eight bits. Adding i / 251 shifts the pattern by one every 251 bytes,
    // so it does not simply repeat every 256; line ends and zeros occur too, which is why the
    // commands treat the data as binary.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    folivane_test::write_file(dir.file("data.bin"), data);
    auto built = cms::build_cms_signed_data(
        signer, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), sub_filter, when);
    EXPECT_TRUE(built) << built.error().to_string();
    // EXPECT_TRUE does not stop the function, so a failed build must leave before the result is
    // used. The empty view then fails the callers' searches as well.
    if (!built) return {};
    folivane_test::write_file(dir.file("sig.der"), std::string(built->begin(), built->end()));
    const std::string d = dir.path().string();
    const std::string ca = (identities() / "ca.pem").string();
    PeerView view;
    // The success message goes to standard error, so the streams are merged. With -purpose any the
    // test certificates need no particular usage for the chain to be accepted.
    view.verify = run_tool(fmt::format("openssl cms -verify -binary -inform DER -in '{0}/sig.der' -content "
                                       "'{0}/data.bin' -CAfile '{1}' -purpose any -out /dev/null",
                                       d, ca),
                           Stderr::Merge)
                      .output;
    view.print =
        run_tool(fmt::format("openssl cms -cmsout -print -inform DER -in '{}/sig.der'", d), Stderr::Merge).output;
    view.parse = run_tool(fmt::format("openssl asn1parse -inform DER -in '{}/sig.der'", d), Stderr::Merge).output;
    return view;
}

std::string serial_of(const char* pem) {
    // "serial=1A2B..." in upper-case hexadecimal.
    auto out =
        run_tool(fmt::format("openssl x509 -in '{}' -noout -serial", (identities() / pem).string()), Stderr::Discard)
            .output;
    // Drops everything up to the equals sign. Without one, npos + 1 wraps to 0 and the whole
    // output stays, which then matches no serial.
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The byte offsets of each attribute name in the printed signed attributes.
std::vector<std::size_t> positions(const std::string& print, std::initializer_list<const char*> names) {
    // Searching from the signed attributes onward keeps the same names earlier in the dump from
    // matching. A name that is not found gives npos, the largest value, so it compares as coming
    // last.
    const std::size_t from = print.find("signedAttrs:");
    std::vector<std::size_t> out;
    for (const char* name : names) out.push_back(print.find(name, from));
    return out;
}

TEST(BuildCmsSignedData, OpensslVerifiesItAndReadsTheLayout) {
    REQUIRE_IDENTITIES();
    struct Case {
        const char* p12;
        const char* leaf_pem;
        const char* digest;
        bool ecdsa;
    };
    // ca-first.p12 and legacy.p12 expect the same leaf as leaf.p12: the signer must be found by
    // its key, whatever the layout of the container. P-384 is the one row with SHA-384.
    const Case cases[] = {
        {"leaf.p12", "leaf.pem", "sha256", false},   {"p256.p12", "p256.pem", "sha256", true},
        {"p384.p12", "p384.pem", "sha384", true},    {"ca-first.p12", "leaf.pem", "sha256", false},
        {"legacy.p12", "leaf.pem", "sha256", false},
    };
    for (const Case& c : cases) {
        auto signer = Pkcs12Signer::from_pkcs12(read_bytes(identities() / c.p12), "pw");
        ASSERT_TRUE(signer) << c.p12;
        for (SubFilter sub : {SubFilter::EtsiCadesDetached, SubFilter::AdbePkcs7Detached}) {
            SCOPED_TRACE(fmt::format("{} {}", c.p12, static_cast<int>(sub)));
            const PeerView v = peer_view(*signer, sub, 1766880000);  // 28 Dec 2025
            EXPECT_NE(v.verify.find("CMS Verification successful"), std::string::npos) << v.verify;
            EXPECT_NE(v.print.find(fmt::format("algorithm: {} ", c.digest)), std::string::npos) << v.print;
            // The sid names the key's certificate, not the CA.
            const std::string serial = serial_of(c.leaf_pem);
            // The search starts at signerInfos because the certificates print serial numbers of
            // their own.
            const std::size_t sid = v.print.find("serialNumber:", v.print.find("signerInfos:"));
            ASSERT_NE(sid, std::string::npos);
            std::string printed = v.print.substr(sid, v.print.find('\n', sid) - sid);
            std::string digits;
            // Starting after 0x keeps its zero out of the digits. Other characters are dropped and
            // letters raised to match the form serial_of returns.
            for (char ch : printed.substr(printed.find("0x") + 2))
                if (std::isxdigit(static_cast<unsigned char>(ch))) digits += static_cast<char>(std::toupper(ch));
            // Printed as 0x and hexadecimal digits: the generated serials are 20 bytes long.
            EXPECT_EQ(digits, serial) << printed;
            // The leaf is the first certificate.
            const std::size_t first_cert = v.print.find("subject:", v.print.find("certificates:"));
            const std::string subject = v.print.substr(first_cert, v.print.find('\n', first_cert) - first_cert);
            EXPECT_EQ(subject.find("Test CA"), std::string::npos) << subject;
            // The signed attributes in DER order.
            if (sub == SubFilter::EtsiCadesDetached) {
                // DER sorts a SET by the encoded bytes, so here the length byte decides.
                // contentType has 0x18 content bytes and messageDigest 0x2F with SHA-256 but 0x3F
                // with SHA-384, which moves it behind signingCertificateV2.
                const auto at = positions(v.print, {"contentType", "messageDigest", "signingCertificateV2"});
                // This format must carry no signingTime attribute, even though a time was passed
                // to the builder.
                EXPECT_EQ(v.print.find("signingTime", v.print.find("signedAttrs:")), std::string::npos);
                if (std::string_view(c.digest) == "sha384")
                    EXPECT_TRUE(at[0] < at[2] && at[2] < at[1]) << v.print;
                else
                    EXPECT_TRUE(at[0] < at[1] && at[1] < at[2]) << v.print;
            } else {
                const auto at = positions(v.print, {"contentType", "signingTime", "messageDigest"});
                // The explicit npos check is needed because a missing messageDigest would
                // otherwise pass as the last one.
                EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos) << v.print;
            }
            // NULL parameters for RSA only.
            const char* alg =
                c.ecdsa ? (std::string_view(c.digest) == "sha384" ? ":ecdsa-with-SHA384" : ":ecdsa-with-SHA256")
                        : ":sha256WithRSAEncryption";
            const std::size_t line = v.parse.find(alg);
            ASSERT_NE(line, std::string::npos) << v.parse;
            // asn1parse prints one element per line, so parameters, if present, stand on the line
            // right after the algorithm's name.
            const std::size_t next = v.parse.find('\n', line) + 1;
            const std::string after = v.parse.substr(next, v.parse.find('\n', next) - next);
            EXPECT_EQ(after.find("NULL") != std::string::npos, !c.ecdsa) << after;
        }
    }
}

// The two times are one second apart, on either side of the end of 2049, so the type must switch
// exactly there.
TEST(BuildCmsSignedData, SigningTimesAroundTheUtcTimeLimit) {
    REQUIRE_IDENTITIES();
    auto signer = Pkcs12Signer::from_pkcs12(read_bytes(identities() / "leaf.p12"), "pw");
    ASSERT_TRUE(signer);
    const std::pair<std::uint64_t, const char*> cases[] = {
        {2524607999, "UTCTIME:Dec 31 23:59:59 2049 GMT"},
        {2524608000, "GENERALIZEDTIME:Jan  1 00:00:00 2050 GMT"},
    };
    for (const auto& [when, printed] : cases) {
        const PeerView v = peer_view(*signer, SubFilter::AdbePkcs7Detached, when);
        // Verification still succeeds with a signing time decades ahead, as openssl checks the
        // chain at the current time and not at the claimed one.
        EXPECT_NE(v.verify.find("CMS Verification successful"), std::string::npos) << v.verify;
        EXPECT_NE(v.print.find(printed), std::string::npos) << v.print;
    }
}

}  // namespace
