/*
 * Loads a PKCS#12 container through OpenSSL, finds a private key and the certificate that belongs
 * to it, and signs messages with that key. Pkcs12Signer::from_pkcs12 checks the MAC, lets
 * walk_bags gather DER copies into one Bags shared by all safes, and has detect_and_load_key turn
 * the key's DER into a PrivateKey. The constructor then derives the digest and the signature OID
 * from the kind of key, and sign_raw works from that finished object. Failures come back as
 * SignError values, many with text from OpenSSL's error queue, so the order in which that queue is
 * read and emptied matters.
 */
#include "folivane_sign/signer.hpp"

#include "folivane_sign/sign.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "der_read.hpp"
#include "folivane_objkit/encryption/secret_bytes.hpp"

namespace folivane_sign::signer {

using folivane_objkit::encryption::SecretBytes;

std::string SignError::to_string() const {
    switch (kind_) {
        case Kind::Pkcs12Load:
            return fmt::format("PKCS#12 load error: {}", message_);
        case Kind::UnsupportedKeyType:
            return fmt::format("unsupported key type: {}", message_);
        case Kind::SigningFailed:
            return fmt::format("signing failed: {}", message_);
        case Kind::CmsBuild:
            return fmt::format("CMS build error: {}", message_);
        case Kind::NoPrivateKey:
            return "no private key in PKCS#12";
        case Kind::NoCertificate:
            return "no certificate in PKCS#12";
        case Kind::DamagedFile:
            return std::string(sign::DAMAGED_FILE_TEXT);
    }
    // Reached only when kind_ matches none of the cases, since each of them returns.
    return message_;
}

void PrivateKey::Free::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

// Takes over the caller's reference to key, which the caller must not free afterwards. Nothing
// here compares kind with the key; decode does that before it calls this.
PrivateKey::PrivateKey(Kind kind, evp_pkey_st* key) : kind_(kind), key_(key) {}

namespace {

// Content bytes of the OIDs the key walk compares.
constexpr std::uint8_t RSA_ENCRYPTION[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
// Names EC keys in general. The curve stands in the parameters after it, so a match here still
// needs one of the two curve OIDs below to settle the kind.
constexpr std::uint8_t EC_PUBLIC_KEY[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::uint8_t SECP384R1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::uint8_t PRIME256V1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
// This and the next two are not compared with a key: the Pkcs12Signer constructor copies one of
// them into signature_algorithm_oid_.
constexpr std::uint8_t SHA256_WITH_RSA[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
constexpr std::uint8_t ECDSA_WITH_SHA256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
constexpr std::uint8_t ECDSA_WITH_SHA384[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03};

// Lengths must agree as well, so an OID that merely begins with the wanted bytes does not match.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return std::ranges::equal(a, b); }

// "[2b, 65, 70]": the OID bytes as the unsupported-key texts show them.
std::string bracketed_hex(std::span<const std::uint8_t> bytes) {
    // The 02x applies to each joined byte, which keeps leading zeros: 0x2B, 0x06 gives "[2b, 06]".
    return fmt::format("[{:02x}]", fmt::join(bytes, ", "));
}

// The newest OpenSSL error as one line, and the queue emptied.
std::string openssl_error(std::string_view fallback) {
    // Peeking leaves the queue as it is, so it has to be emptied below. A code of 0 means OpenSSL
    // recorded no reason, and the caller's fallback is used.
    const unsigned long code = ERR_peek_last_error();
    std::string text;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text = buf;
    } else {
        text = fallback;
    }
    ERR_clear_error();
    return text;
}

// RC2-40 and 3DES exports need the legacy provider; loading it stops
// OpenSSL from loading the default one on its own, so both are loaded.
// When the legacy provider is missing such files fail with the container
// error, and everything else still works.
void load_providers_once() {
    // The handles stay loaded for the life of the process.
    static OSSL_PROVIDER* const providers[] = {OSSL_PROVIDER_load(nullptr, "legacy"),
                                               OSSL_PROVIDER_load(nullptr, "default")};
    (void)providers;
}

struct Pkcs12Free {
    void operator()(PKCS12* p) const noexcept { PKCS12_free(p); }
};
// Frees the elements along with the stack, so a PKCS7 taken from it by index is borrowed and must
// not outlive it.
struct Pkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * s) const noexcept { sk_PKCS7_pop_free(s, PKCS7_free); }
};
// The bags go with their list, which is why walk_bags keeps DER copies and not pointers into the
// bags.
struct BagStackFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const noexcept { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const noexcept { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct X509Free {
    void operator()(X509* x) const noexcept { X509_free(x); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

// The DER of a PrivateKeyInfo, in a buffer wiped when dropped.
std::optional<SecretBytes> p8_der(const PKCS8_PRIV_KEY_INFO* p8) {
    // With a null output the encoder just reports the length; the second call does the writing.
    const int len = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
    if (len <= 0) return std::nullopt;
    SecretBytes out(static_cast<std::size_t>(len));
    // The encoder moves the pointer it is given past the bytes written, so it gets a copy and out
    // keeps its start.
    unsigned char* p = out.mutable_span().data();
    if (i2d_PKCS8_PRIV_KEY_INFO(p8, &p) != len) return std::nullopt;
    return out;
}

// What the bag walk collects: the first key bag's PKCS#8 DER and every
// certificate bag's DER in stored order.
struct Bags {
    // Set before the key is extracted. A failed extraction ends the load, so after a successful
    // walk have_key means that key_der holds a value.
    bool have_key = false;
    std::optional<SecretBytes> key_der;
    std::vector<std::vector<std::uint8_t>> certs;
};

// The top list has depth 0, so lists at depths 0 to 8 are read, and a nested list inside one at
// depth 8 is an error. This bounds a recursion whose depth the file decides.
constexpr int MAX_BAG_DEPTH = 8;

// Adds to out without resetting it, so the first key counts across all safes and nested lists. The
// first unreadable bag ends the walk with an error, and out may then be partly filled. A null pass
// with length 0 stands for no password.
std::expected<void, SignError> walk_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, int pass_len,
                                         Bags& out, int depth) {
    // OpenSSL reports -1 for the size of a null stack, so a null list is walked as an empty one.
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                if (out.have_key) break;  // later key bags are ignored
                out.have_key = true;
                out.key_der = p8_der(PKCS12_SAFEBAG_get0_p8inf(bag));
                if (!out.key_der)
                    return std::unexpected(
                        SignError::pkcs12_load(fmt::format("key extraction: {}", openssl_error("unreadable key bag"))));
                break;
            case NID_pkcs8ShroudedKeyBag: {
                // A later shrouded key is not even decrypted, so one under a different password
                // cannot fail the load.
                if (out.have_key) break;
                out.have_key = true;
                std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
                    PKCS8_decrypt(PKCS12_SAFEBAG_get0_pkcs8(bag), pass, pass_len));
                // A failed decryption and a failed encoding both leave key_der empty and share the
                // error below.
                if (p8) out.key_der = p8_der(p8.get());
                if (!out.key_der)
                    return std::unexpected(SignError::pkcs12_load(
                        fmt::format("key extraction: {}", openssl_error("cannot decrypt the key bag"))));
                break;
            }
            case NID_certBag: {
                // Certificate bags of another type are skipped without an error.
                if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
                std::unique_ptr<X509, X509Free> cert(PKCS12_SAFEBAG_get1_cert(bag));
                // The -1 lets a certificate that could not be read fall into the same length check
                // as one that cannot be encoded.
                const int len = cert ? i2d_X509(cert.get(), nullptr) : -1;
                if (len <= 0)
                    return std::unexpected(SignError::pkcs12_load(
                        fmt::format("cert extraction: {}", openssl_error("unreadable certificate bag"))));
                std::vector<std::uint8_t> der(static_cast<std::size_t>(len));
                unsigned char* p = der.data();
                i2d_X509(cert.get(), &p);
                out.certs.push_back(std::move(der));
                break;
            }
            case NID_safeContentsBag:
                if (depth >= MAX_BAG_DEPTH)
                    return std::unexpected(SignError::pkcs12_load("key extraction: safe contents nested too deeply"));
                // Passing the same out makes a key found in the nested list count as the first key
                // for the bags that follow this one.
                if (auto nested = walk_bags(PKCS12_SAFEBAG_get0_safes(bag), pass, pass_len, out, depth + 1); !nested)
                    return nested;
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace

// Reads just enough of the PrivateKeyInfo header to choose a kind: the outer element holds the
// version, then the algorithm identifier, which starts with the algorithm OID. A header that
// cannot be read is a load error; a readable one with an unknown algorithm or curve is an
// unsupported key type.
std::expected<PrivateKey, SignError> detect_and_load_key(std::span<const std::uint8_t> pkcs8_der) {
    const auto outer = der::read_element(pkcs8_der);
    if (!outer) return std::unexpected(SignError::pkcs12_load("invalid PKCS#8 DER"));
    const auto version = der::read_element(outer->content);
    if (!version) return std::unexpected(SignError::pkcs12_load("missing PKCS#8 version"));
    // Skips the version by its whole size, tag and length included: the version 02 01 00 has one
    // content byte but takes three, so the algorithm starts at offset 3.
    const auto algorithm = der::read_element(outer->content.subspan(version->whole.size()));
    if (!algorithm) return std::unexpected(SignError::pkcs12_load("missing algorithm identifier"));
    const auto oid = der::read_element(algorithm->content);
    if (!oid) return std::unexpected(SignError::pkcs12_load("missing algorithm OID"));

    // The key itself is decoded by OpenSSL from the whole PrivateKeyInfo;
    // the kind it reports must agree with what the header walk found.
    auto decode = [&](PrivateKey::Kind kind, int want_type,
                      std::string_view label) -> std::expected<PrivateKey, SignError> {
        const unsigned char* p = pkcs8_der.data();
        // The key is a raw pointer until PrivateKey takes it over, so each error return between
        // here and there has to free it.
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8_der.size()));
        if (key == nullptr)
            return std::unexpected(
                SignError::pkcs12_load(fmt::format("{} key parse: {}", label, openssl_error("undecodable key"))));
        if (EVP_PKEY_get_base_id(key) != want_type) {
            EVP_PKEY_free(key);
            return std::unexpected(SignError::pkcs12_load(fmt::format("{} key parse: key of another type", label)));
        }
        // The type check cannot tell P-256 from P-384, as both are EC keys, so the curve OpenSSL
        // decoded is compared by its name too.
        if (kind != PrivateKey::Kind::Rsa) {
            char group[64] = {};
            std::size_t len = 0;
            const std::string_view want = kind == PrivateKey::Kind::P256 ? "prime256v1" : "secp384r1";
            if (EVP_PKEY_get_group_name(key, group, sizeof group, &len) != 1 || std::string_view(group, len) != want) {
                EVP_PKEY_free(key);
                ERR_clear_error();
                return std::unexpected(
                    SignError::pkcs12_load(fmt::format("{} key parse: key on another curve", label)));
            }
        }
        return PrivateKey(kind, key);
    };

    if (same(oid->content, RSA_ENCRYPTION)) return decode(PrivateKey::Kind::Rsa, EVP_PKEY_RSA, "RSA");
    if (same(oid->content, EC_PUBLIC_KEY)) {
        // The curve is the element after the algorithm OID. That OID has 7 content bytes and 2 of
        // tag and length, so the curve is read from offset 9.
        const auto curve = der::read_element(algorithm->content.subspan(oid->whole.size()));
        if (!curve) return std::unexpected(SignError::pkcs12_load("missing EC curve OID"));
        if (same(curve->content, SECP384R1)) return decode(PrivateKey::Kind::P384, EVP_PKEY_EC, "P-384");
        if (same(curve->content, PRIME256V1)) return decode(PrivateKey::Kind::P256, EVP_PKEY_EC, "P-256");
        return std::unexpected(
            SignError::unsupported_key_type(fmt::format("EC curve OID: {}", bracketed_hex(curve->content))));
    }
    return std::unexpected(
        SignError::unsupported_key_type(fmt::format("algorithm OID: {}", bracketed_hex(oid->content))));
}

Pkcs12Signer::Pkcs12Signer(std::vector<std::vector<std::uint8_t>> chain, PrivateKey key)
    : cert_chain_(std::move(chain)), key_(std::move(key)) {
    // Reads key_, because the key parameter has already been moved from. Each case sets the OID
    // and the digest as a pair: sign_raw hashes with digest_algorithm_, and the OID must name that
    // same hash or verifiers would check with the wrong one.
    switch (key_.kind()) {
        case PrivateKey::Kind::Rsa:
            signature_algorithm_oid_.assign(std::begin(SHA256_WITH_RSA), std::end(SHA256_WITH_RSA));
            digest_algorithm_ = DigestAlgorithm::Sha256;
            break;
        case PrivateKey::Kind::P256:
            signature_algorithm_oid_.assign(std::begin(ECDSA_WITH_SHA256), std::end(ECDSA_WITH_SHA256));
            digest_algorithm_ = DigestAlgorithm::Sha256;
            break;
        case PrivateKey::Kind::P384:
            signature_algorithm_oid_.assign(std::begin(ECDSA_WITH_SHA384), std::end(ECDSA_WITH_SHA384));
            digest_algorithm_ = DigestAlgorithm::Sha384;
            break;
    }
}

std::expected<Pkcs12Signer, SignError> Pkcs12Signer::from_pkcs12(std::span<const std::uint8_t> bytes,
                                                                 std::string_view password) {
    load_providers_once();
    // Has to follow the provider load: a missing legacy provider leaves an error in the queue,
    // which openssl_error could otherwise report for an unrelated failure.
    ERR_clear_error();
    // The decoder takes its length as a long, which has 32 bits on some platforms, so a larger
    // size would not survive the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        return std::unexpected(SignError::pkcs12_load("file too large"));
    const unsigned char* p = bytes.data();
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12) return std::unexpected(SignError::pkcs12_load(openssl_error("not a PKCS#12 file")));

    // OpenSSL wants a NUL-terminated password; the copy is wiped on return.
    SecretBytes pass_copy(password.size() + 1);
    std::ranges::copy(password, pass_copy.mutable_span().begin());
    const char* pass = reinterpret_cast<const char*>(pass_copy.data());
    // Counts the password without its terminator, as OpenSSL expects here.
    int pass_len = static_cast<int>(password.size());

    // The MAC is checked before any bag is read. An empty password may have
    // been encoded as no password at all, which is tried as well.
    if (PKCS12_mac_present(p12.get()) == 1) {
        // A container without a MAC skips this check, and a wrong password then first shows when a
        // safe or a key bag fails to decrypt.
        if (PKCS12_verify_mac(p12.get(), pass, pass_len) != 1) {
            if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
                ERR_clear_error();
                return std::unexpected(SignError::pkcs12_load("MAC verification failed (wrong password?)"));
            }
            // Reached only with an empty password, so pass_len is already 0. The safes and key
            // bags below are then decrypted with the same form of "no password" that the MAC
            // accepted.
            pass = nullptr;
        }
    }

    Bags bags;
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree> safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes)
        return std::unexpected(
            SignError::pkcs12_load(fmt::format("key extraction: {}", openssl_error("unreadable contents"))));
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        // Made anew for each safe, so its bags are freed before the next safe is opened.
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackFree> list;
        switch (OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data:
                list.reset(PKCS12_unpack_p7data(safe));
                break;
            case NID_pkcs7_encrypted:
                list.reset(PKCS12_unpack_p7encdata(safe, pass, pass_len));
                break;
            // The continue goes on to the next safe. A break would reach the null check below and
            // fail the whole load over a content type that is merely skipped.
            default:
                continue;
        }
        if (!list)
            return std::unexpected(
                SignError::pkcs12_load(fmt::format("key extraction: {}", openssl_error("cannot read a safe"))));
        if (auto walked = walk_bags(list.get(), pass, pass_len, bags, 0); !walked)
            return std::unexpected(walked.error());
    }
    ERR_clear_error();
    // This check also guards the dereference of key_der below. A container with neither key nor
    // certificate is reported as having no key.
    if (!bags.have_key) return std::unexpected(SignError::no_private_key());
    if (bags.certs.empty()) return std::unexpected(SignError::no_certificate());

    auto key = detect_and_load_key(bags.key_der->span());
    if (!key) return std::unexpected(key.error());

    // The signer's certificate is the one whose public key belongs to the
    // private key, wherever it is stored: naming another certificate (a CA
    // exported first) would make a signature that no verifier accepts.
    std::optional<std::size_t> leaf;
    // Stops at the first match, so a certificate stored twice gives the earlier copy as leaf and
    // the other stays in the chain.
    for (std::size_t i = 0; i < bags.certs.size() && !leaf; ++i) {
        const unsigned char* c = bags.certs[i].data();
        std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &c, static_cast<long>(bags.certs[i].size())));
        // A certificate that does not decode is passed over. Each mismatch can leave an OpenSSL
        // error behind, hence the clearing after the loop.
        if (cert && X509_check_private_key(cert.get(), key->get()) == 1) leaf = i;
    }
    ERR_clear_error();
    // Certificates are present at this point, but none fits the key; the caller gets the same
    // error as for a container without any.
    if (!leaf) return std::unexpected(SignError::no_certificate());
    // The leaf goes first and the rest keep their stored order: with CA, leaf, root stored, leaf
    // is index 1 and the chain becomes leaf, CA, root. The second loop must skip that index, as
    // its entry has been moved from.
    std::vector<std::vector<std::uint8_t>> chain;
    chain.reserve(bags.certs.size());
    chain.push_back(std::move(bags.certs[*leaf]));
    for (std::size_t i = 0; i < bags.certs.size(); ++i)
        if (i != *leaf) chain.push_back(std::move(bags.certs[i]));
    return Pkcs12Signer(std::move(chain), std::move(*key));
}

// Hashes the message itself, so callers pass the full bytes and not a digest. Each call makes its
// own context and leaves the signer unchanged.
std::expected<std::vector<std::uint8_t>, SignError> Pkcs12Signer::sign_raw(
    std::span<const std::uint8_t> message) const {
    const EVP_MD* md = digest_algorithm_ == DigestAlgorithm::Sha384 ? EVP_sha384() : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t len = 0;
    // Drops OpenSSL's detail and empties the queue, so all signing failures carry the same text.
    auto failed = [] {
        ERR_clear_error();
        return std::unexpected(SignError::signing_failed("signature error"));
    };
    // RSA keys sign with PKCS#1 v1.5 padding, OpenSSL's default for them.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()) != 1)
        return failed();
    // The call with a null output asked only for the largest possible size, which becomes the
    // buffer's capacity for the real call.
    std::vector<std::uint8_t> signature(len);
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1) return failed();
    // The second call sets len to the bytes written. An ECDSA signature is DER and varies in
    // length: for P-256 the buffer can be 72 bytes and the signature 70, and the spare bytes must
    // not stay at its end.
    signature.resize(len);
    return signature;
}

}  // namespace folivane_sign::signer
