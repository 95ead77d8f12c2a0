/*
 * Tests how a signer is loaded from PKCS#12 bytes, the error texts of failed loads, and the raw
 * signatures it makes. Tests that use a prepared identity file as it stands go through load() and
 * look at either the value or the error of the std::expected it returns. The damage test passes
 * altered bytes to from_pkcs12 itself, and the key header test passes bytes written in place to
 * detect_and_load_key. The openssl command line is the outside judge of which certificate comes
 * first and of whether a signature verifies.
 */
#include "folivane_sign/signer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/sign_identities.hpp"

namespace {

using folivane_sign::DigestAlgorithm;
using folivane_sign::signer::Pkcs12Signer;
using folivane_sign::signer::PrivateKey;
using sign_test::identities;
using sign_test::read_bytes;

// Hands the result back unchecked, so that a test can look at the signer or at the error.
std::expected<Pkcs12Signer, folivane_sign::signer::SignError> load(const char* file, const char* password = "pw") {
    return Pkcs12Signer::from_pkcs12(read_bytes(identities() / file), password);
}

TEST(Pkcs12Signer, LoadsEachSupportedKeyWithTheMatchingCertificateFirst) {
    REQUIRE_IDENTITIES();
    struct Case {
        const char* file;
        const char* leaf;
        PrivateKey::Kind kind;
        DigestAlgorithm digest;
        std::vector<std::uint8_t> oid;
    };
    const std::vector<std::uint8_t> rsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    const Case cases[] = {
        {"leaf.p12", "leaf", PrivateKey::Kind::Rsa, DigestAlgorithm::Sha256, rsa},
        {"legacy.p12", "leaf", PrivateKey::Kind::Rsa, DigestAlgorithm::Sha256, rsa},  // RC2-40 and 3DES
        {"ca-first.p12", "leaf", PrivateKey::Kind::Rsa, DigestAlgorithm::Sha256, rsa},
        {"p256.p12",
         "p256",
         PrivateKey::Kind::P256,
         DigestAlgorithm::Sha256,
         {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}},
        {"p384.p12",
         "p384",
         PrivateKey::Kind::P384,
         DigestAlgorithm::Sha384,
         {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto signer = load(c.file);
        // The text after << is built only when the assertion fails, so error() is not called on a
        // result that holds a value. A failure also ends the test before signer is dereferenced.
        ASSERT_TRUE(signer) << signer.error().to_string();
        EXPECT_EQ(signer->key().kind(), c.kind);
        EXPECT_EQ(signer->digest_algorithm(), c.digest);
        EXPECT_EQ(signer->signature_algorithm_oid(), c.oid);
        // The signer's own certificate leads, the CA follows, whatever the stored order.
        ASSERT_EQ(signer->cert_chain().size(), 2u);
        // od -v writes repeated lines out instead of a star, and tr drops blanks and line ends,
        // which leaves one run of lower-case hex digits.
        const auto der =
            folivane_test::run_tool(fmt::format("openssl x509 -in '{}' -outform DER | od -An -tx1 -v | tr -d ' \\n'",
                                                (identities() / (std::string(c.leaf) + ".pem")).string()),
                                    folivane_test::Stderr::Discard);
        std::string ours;
        // Padded to two lower-case digits as od prints them: 0x0a gives "0a", not "a".
        for (std::uint8_t b : signer->cert_chain()[0]) ours += fmt::format("{:02x}", b);
        EXPECT_EQ(ours, der.output);
    }
}

TEST(Pkcs12Signer, RefusesWithTheTextOfEachFailure) {
    REQUIRE_IDENTITIES();
    struct Case {
        const char* file;
        const char* password;
        const char* text;
    };
    // leaf.p12 loads with "pw" in the test above, so in the first two rows the password alone
    // causes the refusal. An empty password gets the same text as a wrong one.
    const Case cases[] = {
        {"leaf.p12", "wrong", "PKCS#12 load error: MAC verification failed (wrong password?)"},
        {"leaf.p12", "", "PKCS#12 load error: MAC verification failed (wrong password?)"},
        {"ed.p12", "pw", "unsupported key type: algorithm OID: [2b, 65, 70]"},
        {"p521.p12", "pw", "unsupported key type: EC curve OID: [2b, 81, 04, 00, 23]"},
        {"certs-only.p12", "pw", "no private key in PKCS#12"},
        {"key-only.p12", "pw", "no certificate in PKCS#12"},
        // The file holds certificates, but none for this key.
        {"cert-missing.p12", "pw", "no certificate in PKCS#12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto signer = load(c.file, c.password);
        ASSERT_FALSE(signer);
        EXPECT_EQ(signer.error().to_string(), c.text);
    }
}

TEST(Pkcs12Signer, DamagedContainersAreLoadErrors) {
    REQUIRE_IDENTITIES();
    const auto whole = read_bytes(identities() / "leaf.p12");
    // No bytes at all, four bytes that hold no container, and the first half of a file that loads
    // when whole.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {0x30, 0x80, 0x00, 0x00},
        std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
    };
    for (const auto& bytes : inputs) {
        auto signer = Pkcs12Signer::from_pkcs12(bytes, "pw");
        ASSERT_FALSE(signer);
        EXPECT_TRUE(signer.error().to_string().starts_with("PKCS#12 load error: ")) << signer.error().to_string();
    }
}

// Needs no identity files. Though no container is involved, the errors carry the PKCS#12 prefix,
// and each names the part of the key header at which the walk stopped.
TEST(DetectAndLoadKey, WalksThePkcs8Headers) {
    struct Case {
        std::vector<std::uint8_t> der;
        const char* text;
    };
    const Case cases[] = {
        {{}, "PKCS#12 load error: invalid PKCS#8 DER"},
        {{0x30, 0x85, 0, 0, 0, 0, 1}, "PKCS#12 load error: invalid PKCS#8 DER"},
        {{0x30, 0x80, 0x00, 0x00}, "PKCS#12 load error: invalid PKCS#8 DER"},
        {{0x30, 0x00}, "PKCS#12 load error: missing PKCS#8 version"},
        {{0x30, 0x03, 0x02, 0x01, 0x00}, "PKCS#12 load error: missing algorithm identifier"},
        {{0x30, 0x05, 0x02, 0x01, 0x00, 0x30, 0x00}, "PKCS#12 load error: missing algorithm OID"},
        {{0x30, 0x0E, 0x02, 0x01, 0x00, 0x30, 0x09, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01},
         "PKCS#12 load error: missing EC curve OID"},
        // An RSA header over no key at all.
        {{0x30, 0x10, 0x02, 0x01, 0x00, 0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01},
         "PKCS#12 load error: RSA key parse: "},
    };
    for (const Case& c : cases) {
        auto key = folivane_sign::signer::detect_and_load_key(c.der);
        ASSERT_FALSE(key);
        // A prefix check, because the RSA row's text stops where the parser's own detail begins.
        EXPECT_TRUE(key.error().to_string().starts_with(c.text)) << key.error().to_string();
    }
}

TEST(Pkcs12Signer, SignRawMakesSignaturesOpensslVerifies) {
    REQUIRE_IDENTITIES();
    const folivane_test::TempDir dir("sign-raw");
    const std::string message = "attributes to sign";
    folivane_test::write_file(dir.file("msg"), message);
    // The rounds share one directory: msg stays, while sig and pub.pem are overwritten for each
    // key.
    for (const char* name : {"leaf", "p256", "p384"}) {
        SCOPED_TRACE(name);
        auto signer = load(fmt::format("{}.p12", name).c_str());
        ASSERT_TRUE(signer);
        auto signature =
            signer->sign_raw(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
        ASSERT_TRUE(signature);
        folivane_test::write_file(dir.file("sig"), std::string(signature->begin(), signature->end()));
        // openssl hashes msg itself, so the digest must be the one the signer picks for the key,
        // SHA-384 for p384 and SHA-256 for the others. The string_view makes == compare text
        // instead of pointers.
        const char* digest = std::string_view(name) == "p384" ? "-sha384" : "-sha256";
        // The cd lets pub.pem, sig and msg be plain names in the temporary directory. For the EC
        // keys openssl expects a DER-encoded signature, so this also pins the form in which
        // sign_raw returns it.
        const auto verified = folivane_test::run_tool(
            fmt::format("cd '{}' && openssl x509 -in '{}' -pubkey -noout > pub.pem && openssl dgst {} -verify pub.pem "
                        "-signature sig msg",
                        dir.path().string(), (identities() / fmt::format("{}.pem", name)).string(), digest),
            folivane_test::Stderr::Merge);
        EXPECT_NE(verified.output.find("Verified OK"), std::string::npos) << verified.output;
    }
}

}  // namespace
