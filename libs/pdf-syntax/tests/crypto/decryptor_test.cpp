/*
 * Checks the path from a password and an encryption dictionary to a file key, and from that key to
 * plain bytes. The tests get their dictionaries in two ways: fixed values of existing files for
 * revisions 5 and 6, and a small writer that computes "O" and "U" itself for revisions 2 to 4.
 * They hand them to crypto::get, read the key out of the resulting Decryptor with key_of, and
 * compare keys, plain text or the error. The later tests skip the password step and build a
 * Decryptor straight from a key and its methods. Each test makes its own data, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <pdf_syntax/crypto/aes.hpp>
#include <pdf_syntax/crypto/decryptor.hpp>
#include <pdf_syntax/crypto/md5.hpp>
#include <pdf_syntax/crypto/rc4.hpp>
#include <pdf_syntax/crypto/sha256.hpp>
#include <pdf_syntax/crypto/sha512.hpp>

#include "crypto_test_util.hpp"

namespace decryptor_test {

namespace {

using namespace crypto_test;
namespace crypto = pdf_syntax::crypto;
using crypto::CryptMethod;
using crypto::DecryptionError;
using crypto::Decryptor;
using crypto::EncryptionDict;

// The fixed 32 bytes that the PDF standard uses to fill up short passwords. They also serve as the
// known text behind "U", so a change here breaks both the keys and the password check.
const Bytes kPadding = from_hex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a");

// Brings a password to exactly 32 bytes. "user" has 4 bytes and takes the first 28 bytes of
// kPadding; a password of 40 bytes is cut to 32 and takes none. An empty password becomes the
// whole of kPadding.
Bytes pad(const Bytes& password) {
    Bytes out(password.begin(),
              password.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(password.size(), 32)));
    out.insert(out.end(), kPadding.begin(), kPadding.begin() + static_cast<std::ptrdiff_t>(32 - out.size()));
    return out;
}

// Returns a Bytes instead of the fixed array, so that a digest can be fed straight back in, as the
// 50 extra rounds in Rev234::dict do.
Bytes md5(const Bytes& data) {
    const auto h = crypto::md5::calculate(data);
    return Bytes(h.begin(), h.end());
}

// Gives the key for pass `i` of the repeated RC4 encryption. Pass 0 would leave the key as it is,
// which is why the loops that use this start at 1 after one pass with the plain key.
Bytes xor_key(const Bytes& key, std::uint8_t i) {
    Bytes out = key;
    for (auto& b : out) b ^= i;
    return out;
}

// Reads the key from whichever state the decryptor holds. An empty result means that it holds
// neither an RC4 key nor crypt filters, so callers that need a real key also check its size or
// open the file with it.
Bytes key_of(const Decryptor& d) {
    if (const auto* rc4 = std::get_if<Decryptor::Rc4>(&d.state())) return rc4->key;
    if (const auto* cf = std::get_if<Decryptor::CryptFilters>(&d.state())) return cf->key;
    return {};
}

// Encrypts like a writer of revisions 2 to 4 would, so the checks below have
// "O" and "U" made from known user and owner passwords.
struct Rev234 {
    // With these defaults and no length, the writer makes a 40-bit RC4 file: version 2, revision
    // 3, a key of 5 bytes.
    std::uint8_t v = 2;
    std::uint8_t r = 3;
    // In bits, as in the dictionary. Without a value the entry is left out and key_length() falls
    // back to the default for the version.
    std::optional<std::uint16_t> length;
    Bytes user = bytes("user");
    Bytes owner = bytes("owner");
    Bytes id = from_hex("0123456789abcdef0123456789abcdef");
    bool encrypt_metadata = true;
    // Used from version 4 on; the earlier versions have no crypt filters and ignore it.
    std::string cfm = "V2";

    // The key length in bytes before the cap at 16. Version 2 without a length gives 40 / 8 = 5,
    // version 4 gives 128 / 8 = 16. The division drops the rest, so a length of 7 bits gives 0,
    // which dict() has to treat apart.
    std::size_t key_length() const {
        if (v == 1) return 5;
        return length.value_or(v == 2 ? 40 : 128) / 8;
    }

    // Builds the entries in the order in which they depend on each other: "O" from the two
    // passwords, then the file key from the user password, "O", "P" and the identifier, and last
    // "U" from the file key.
    EncryptionDict dict() const {
        // An MD5 digest has 16 bytes, so a longer slice would run past its end. A length of 256
        // bits gives 32 and is cut to 16 here.
        const std::size_t n = std::min<std::size_t>(key_length(), 16);
        if (n == 0) {
            // Refused before any key is derived; the values do not matter.
            EncryptionDict d;
            d.filter = "Standard", d.v = v, d.r = r, d.length = length;
            d.o = Bytes(32), d.u = Bytes(32), d.p = -4;
            if (v >= 4) d.cf.push_back({"StdCF", cfm}), d.stm_f = "StdCF", d.str_f = "StdCF";
            return d;
        }
        // The owner key starts as the MD5 of the padded owner password. From revision 3 on the
        // digest is hashed 50 more times, 51 in all.
        Bytes h = md5(pad(owner));
        if (r >= 3)
            for (int i = 0; i < 50; ++i) h = md5(h);
        // Revision 2 takes 5 bytes whatever the length says.
        const Bytes owner_key(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(r == 2 ? 5 : n));
        // "O" is the padded user password under the owner key. A reader that is given the owner
        // password decrypts it to get the user password and goes on from there.
        Bytes o = reference_rc4(owner_key, pad(user));
        // Nineteen more passes, each with its own key. RC4 only XORs a key stream onto the data,
        // so running the same twenty passes again undoes them.
        if (r >= 3)
            for (std::uint8_t i = 1; i <= 19; ++i) o = reference_rc4(xor_key(owner_key, i), o);

        EncryptionDict d;
        d.filter = "Standard";
        d.v = v;
        d.r = r;
        d.length = length;
        // Written only when false, so that in the other cases the field keeps its default, as in a
        // file without the entry.
        if (!encrypt_metadata) d.encrypt_metadata = false;
        d.o = o;
        // Must be set before the key is derived, because "P" goes into the key. The reader takes
        // it from the dictionary, so both sides see the same number.
        d.p = -3904;
        // The length goes in without the cap, 32 for a length of 256 bits, so this call relies on
        // the function to stay within the 16 bytes of a digest.
        const Bytes key = crypto::decryption_key_rev1234(user, encrypt_metadata, r, key_length(), o, *d.p, id);
        // In revision 2, "U" is the padding encrypted once, and all its 32 bytes carry meaning.
        if (r == 2) {
            d.u = reference_rc4(key, kPadding);
        } else {
            // From revision 3 on, "U" starts as the MD5 of the padding and the identifier,
            // encrypted in twenty passes like "O" but with the file key.
            Bytes input = kPadding;
            input.insert(input.end(), id.begin(), id.end());
            Bytes x = reference_rc4(key, md5(input));
            for (std::uint8_t i = 1; i <= 19; ++i) x = reference_rc4(xor_key(key, i), x);
            // The digest fills only 16 bytes. With the rest set to 0xAA, a reader that compared
            // all 32 bytes would refuse the right password.
            x.resize(32, 0xAA);  // the second half of "U" is arbitrary
            d.u = x;
        }
        // From version 4 on the method is named through a crypt filter. Streams and strings share
        // one here; the CryptFilters test covers the mixed cases.
        if (v >= 4) {
            d.cf.push_back({"StdCF", cfm});
            d.stm_f = "StdCF";
            d.str_f = "StdCF";
        }
        return d;
    }
};

// Values of a revision 6 file written by qpdf 11 ("qpdf --encrypt user owner
// 256"), with the encrypted /Title of its object 2 0, which reads "Secret title".
struct KnownFile {
    // Shown in the trace, to tell which file a failure belongs to.
    const char* name;
    // Chooses the password hash: revision 5 hashes once with SHA-256, revision 6 goes through the
    // long loop that reference_hash_rev6 spells out.
    std::uint8_t r;
    const char* id;
    // "O" and "U" have 48 bytes each: a hash of 32 bytes, then two salts of 8 bytes, one for
    // checking the password and one for the key that opens "OE" or "UE".
    const char* o;
    const char* u;
    // "OE" and "UE" both hold the same 32-byte file key, encrypted once for the owner password and
    // once for the user password.
    const char* oe;
    const char* ue;
    const char* perms;
    // The stored string is 32 bytes long: an IV of 16 and one block, which holds the 12 bytes of
    // the title and 4 bytes of padding.
    const char* title;
};

// The revision 6 file has to stay first, as the test of the refusals takes entry 0 and relies on
// its values.
constexpr KnownFile kKnownFiles[] = {
    {"R6", 6, "350455681635d3888a89a5160f464d40",
     "1458bc8d173df316158cb438cce7062e4e5e9a580f1b62cec50752c794f14c89ec8d9927bbc7cc92a95c337695a9adef",
     "b1be3069043dfb2b963f4912c7d2eb6e9f64478974f6d4ed9d58f7a6c4686708ed8d19dc1c67f5cec03f1897d83d448c",
     "02152a0f5ecc7955094ef2a4d98e8158c66eae1dd0afa6e86417019373057ea2",
     "6127b3b2bec6762fba914b831f0ce557cd3248f0ebdaf1e7b3900ebfd0e85838", "1d6834753e3c14f2e5112dde124eafae",
     "68050dda95e77ebc7df67f36b68f3fdbfae8a7724e80a897ee3f8117faba558b"},
    {"R5", 5, "abf96e90304b90ade9c233fcdad0cb7c",
     "cf0668154574cbde0ed5bd1b014327882ffc274e098479b38c86f8d0b1d50f8d9540aef27add2d7ffc907e7a4440a13c",
     "2ac7452346aba5178e8362a95124b5fe5fafe62cb4e71a2ebbad421cd8365601121a62b3c12ff4c84096d71b7db1413b",
     "e788c86a454b37536456f7baeb564839f0301940ba3bc18f667a9f471b94c274",
     "eafd441dd09d4667ba7fb98b2057f671e8b7f282c41b09f7f1a98b62459e1ea6", "e4eee6aa558b91c92673e06d15c08941",
     "26736df5ce3a2b3931b2e66a266152db3ae4deddb43938b8fef3c590a0a8736b"},
};

// Turns the hex values into a dictionary that should open without errors; tests then damage a
// copy. Both revisions use version 5 and AESV3, so only "R" tells them apart. "Perms" is left out,
// because the test decrypts it on its own.
EncryptionDict known_dict(const KnownFile& f) {
    EncryptionDict d;
    d.filter = "Standard";
    d.v = 5;
    d.r = f.r;
    d.length = 256;
    d.o = from_hex(f.o);
    d.u = from_hex(f.u);
    d.oe = from_hex(f.oe);
    d.ue = from_hex(f.ue);
    d.p = -4;
    d.cf.push_back({"StdCF", "AESV3"});
    d.stm_f = "StdCF";
    d.str_f = "StdCF";
    return d;
}

// Opens each file both ways and checks the key from three sides: both passwords must agree on it,
// it must decrypt "Perms", and it must decrypt the title.
TEST(StandardSecurity, Revision56FilesOpenWithUserAndOwnerPassword) {
    for (const auto& f : kKnownFiles) {
        SCOPED_TRACE(f.name);
        const auto dict = known_dict(f);
        const auto id = from_hex(f.id);
        const auto by_user = crypto::get(dict, id, bytes("user"));
        const auto by_owner = crypto::get(dict, id, bytes("owner"));
        ASSERT_TRUE(by_user.has_value());
        ASSERT_TRUE(by_owner.has_value());
        const auto key = key_of(*by_user);
        // Has to stop the test on failure, because the span below takes 32 bytes from the key
        // without looking at its size.
        ASSERT_EQ(key.size(), 32u);
        // The owner password reaches the key through "OE" and the user password through "UE", so
        // equal keys show that both ways work.
        EXPECT_EQ(key_of(*by_owner), key);

        // "Perms" is the file key's own check value: one AES-256 block whose
        // bytes 9 to 11 read "adb" under the right key.
        const crypto::aes::AESCipher<32> aes(std::span<const std::uint8_t, 32>(key.data(), 32));
        // With an IV of zeros, CBC decryption of a single block is the same as decrypting the bare
        // block, which is how "Perms" is stored.
        const std::array<std::uint8_t, 16> zero_iv{};
        const auto perms = aes.decrypt_cbc(from_hex(f.perms), zero_iv, false);
        EXPECT_EQ(std::string(perms.begin() + 9, perms.begin() + 12), "adb");

        // The last argument is false for a string and true for a stream. The object number has no
        // influence on the key with AESV3, which uses the file key as it is.
        const auto title = by_user->decrypt(2, 0, from_hex(f.title), false);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(std::string(title->begin(), title->end()), "Secret title");

        EXPECT_EQ(crypto::get(dict, id, bytes("wrong")).error(), DecryptionError::PasswordProtected);
        // The empty password is what a reader tries first on a file that may open without one;
        // this file has a user password, so it must be refused too.
        EXPECT_EQ(crypto::get(dict, id, {}).error(), DecryptionError::PasswordProtected);
    }
}

TEST(StandardSecurity, Revision6PasswordIsCutAt127Bytes) {
    // A user password of 127 bytes followed by more bytes still matches.
    const Bytes user = pattern(127);
    Bytes longer = user;
    longer.insert(longer.end(), {1, 2, 3});
    const std::array<std::uint8_t, 8> salt{1, 2, 3, 4, 5, 6, 7, 8};
    // The 130 bytes must hash like their first 127. The check after it keeps a hash that ignored
    // the password from passing.
    EXPECT_EQ(crypto::compute_hash_rev56(longer, salt, {}, 6), crypto::compute_hash_rev56(user, salt, {}, 6));
    EXPECT_NE(crypto::compute_hash_rev56(pattern(126), salt, {}, 6), crypto::compute_hash_rev56(user, salt, {}, 6));
}

// The revision 6 hash written plainly, one round at a time, with the number of
// rounds it took: at least 64, then on until the last byte of the round's
// encryption is at most the round count minus 32.
std::pair<std::array<std::uint8_t, 32>, unsigned> reference_hash_rev6(const Bytes& password,
                                                                      std::span<const std::uint8_t, 8> salt,
                                                                      const Bytes& extra) {
    // The first digest takes password, salt and extra data in this order. The salt is used only
    // here; the rounds below mix in password, digest and extra data.
    Bytes input = password;
    input.insert(input.end(), salt.begin(), salt.end());
    input.insert(input.end(), extra.begin(), extra.end());
    const auto first = crypto::sha256::calculate(input);
    Bytes k(first.begin(), first.end());
    Bytes e;
    unsigned rounds = 0;
    // The order of the two tests matters: `e` is empty before the first round, and `rounds - 32`
    // would wrap around below 32. After 64 rounds the loop ends if the last byte is 32 or less. A
    // byte is at most 255, so it ends at round 287 at the latest.
    while (rounds < 64 || e.back() > rounds - 32) {
        // The digest in the middle has 32, 48 or 64 bytes, depending on the hash that the round
        // before chose, so the length of this unit changes from round to round.
        Bytes unit = password;
        unit.insert(unit.end(), k.begin(), k.end());
        unit.insert(unit.end(), extra.begin(), extra.end());
        Bytes k1;
        // Sixty-four copies make the length a multiple of 64, so it is always whole AES blocks. A
        // password of 1 byte and a digest of 32 without extra data give 33 * 64 = 2112 bytes, or
        // 132 blocks.
        for (int i = 0; i < 64; ++i) k1.insert(k1.end(), unit.begin(), unit.end());
        // The first 16 bytes of the digest are the key and the next 16 the IV. The shortest digest
        // has 32 bytes, so both are there in every round.
        const crypto::aes::AESCipher<16> cipher(std::span<const std::uint8_t, 16>(k.data(), 16));
        e = cipher.encrypt_cbc(k1, std::span<const std::uint8_t, 16>(k.data() + 16, 16));
        e.resize(k1.size());  // the padding block is not part of the round
        unsigned remainder = 0;
        // Takes the first 16 bytes as one big-endian number modulo 3, byte by byte, so that no
        // 128-bit integer is needed. For bytes 5, 4 and then zeros: 5 % 3 = 2, (2 * 256 + 4) % 3 =
        // 0, and it stays 0.
        for (int i = 0; i < 16; ++i) remainder = (remainder * 256 + e[static_cast<std::size_t>(i)]) % 3;
        // The remainder picks the next hash: 0 for SHA-256, 1 for SHA-384, 2 for SHA-512.
        if (remainder == 0) {
            const auto d = crypto::sha256::calculate(e);
            k.assign(d.begin(), d.end());
        } else {
            const auto words = crypto::sha512::calculate_with_initial_values(
                e, remainder == 1 ? crypto::sha512::SHA384_INITIAL_VALUES : crypto::sha512::SHA512_INITIAL_VALUES);
            k.clear();
            // SHA-384 is the first six of the eight words, 48 bytes. Each word is written with its
            // high byte first.
            for (std::size_t w = 0; w < (remainder == 1 ? 6u : 8u); ++w)
                for (int b = 56; b >= 0; b -= 8) k.push_back(static_cast<std::uint8_t>(words[w] >> b));
        }
        ++rounds;
    }
    // The result is the first 32 bytes, even when the last round left a digest of 48 or 64.
    std::array<std::uint8_t, 32> out;
    std::copy_n(k.begin(), 32, out.begin());
    return {out, rounds};
}

// Compares the library with the plain version above and watches how many rounds the inputs take,
// so that the stop rule is really put to use.
TEST(StandardSecurity, Revision6HashRoundCounts) {
    const std::array<std::uint8_t, 8> salt{9, 8, 7, 6, 5, 4, 3, 2};
    // Above the highest possible count of 287, so the first input replaces it.
    unsigned fewest = 1000;
    unsigned most = 0;
    // The lengths lie around the AES block and digest sizes, from the empty password up to the
    // limit of 127 bytes.
    for (const std::size_t length : {0u, 1u, 4u, 16u, 31u, 32u, 33u, 64u, 127u}) {
        for (const bool with_extra : {false, true}) {
            const Bytes password = pattern(length);
            // 48 bytes is the size of "U", which goes into the hash of the owner password; the
            // user password is hashed without extra data.
            const Bytes extra = with_extra ? pattern(48) : Bytes{};
            const auto [expected, rounds] = reference_hash_rev6(password, salt, extra);
            EXPECT_EQ(crypto::compute_hash_rev56(password, salt, extra, 6), expected)
                << length << " bytes, extra " << with_extra;
            fewest = std::min(fewest, rounds);
            most = std::max(most, rounds);
        }
    }
    EXPECT_GE(fewest, 64u);
    // One more than the loop can reach, so a failure here means that the stop rule in the
    // reference was changed.
    EXPECT_LE(most, 288u);
    EXPECT_GT(most, 64u) << "some input must run past the 64 fixed rounds, or the stop rule goes untested";
}

struct ErrorCase {
    const char* name;
    // Damages a dictionary that opens as it stands, so the error that comes back can only stem
    // from this change or from the password of the case.
    std::function<void(EncryptionDict&)> change;
    const char* password;
    DecryptionError expected;
};

// When a file has two defects, the error shows which check came first. These cases fix that order,
// so moving a check in the library can fail here even if each check still works alone.
TEST(StandardSecurity, RefusalsFollowTheOrderOfTheChecks) {
    // Two cases carry a double defect. Version 3 alone is unsupported, but without "R" it is
    // invalid, so missing entries are found before the version is judged. A short "UE" with a
    // wrong password reports the password, so the password is matched before "UE" is looked at.
    const ErrorCase cases[] = {
        {"no Filter", [](EncryptionDict& d) { d.filter.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"other handler", [](EncryptionDict& d) { d.filter = "Adobe.PubSec"; }, "user",
         DecryptionError::UnsupportedAlgorithm},
        {"no V", [](EncryptionDict& d) { d.v.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no R", [](EncryptionDict& d) { d.r.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"V 3 without R",
         [](EncryptionDict& d) {
             d.v = 3;
             d.r.reset();
         },
         "user", DecryptionError::InvalidEncryption},
        {"V 3", [](EncryptionDict& d) { d.v = 3; }, "user", DecryptionError::UnsupportedAlgorithm},
        {"V 0", [](EncryptionDict& d) { d.v = 0; }, "user", DecryptionError::UnsupportedAlgorithm},
        {"V 6", [](EncryptionDict& d) { d.v = 6; }, "user", DecryptionError::UnsupportedAlgorithm},
        {"no StmF", [](EncryptionDict& d) { d.stm_f.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no StrF", [](EncryptionDict& d) { d.str_f.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no O", [](EncryptionDict& d) { d.o.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no U", [](EncryptionDict& d) { d.u.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no P", [](EncryptionDict& d) { d.p.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"O of 32 bytes", [](EncryptionDict& d) { d.o->resize(32); }, "user", DecryptionError::InvalidEncryption},
        {"U of 47 bytes", [](EncryptionDict& d) { d.u->resize(47); }, "user", DecryptionError::InvalidEncryption},
        {"UE of 31 bytes", [](EncryptionDict& d) { d.ue->resize(31); }, "user", DecryptionError::InvalidEncryption},
        {"no UE", [](EncryptionDict& d) { d.ue.reset(); }, "user", DecryptionError::InvalidEncryption},
        {"no OE, owner", [](EncryptionDict& d) { d.oe.reset(); }, "owner", DecryptionError::InvalidEncryption},
        {"UE of 31 bytes, wrong password", [](EncryptionDict& d) { d.ue->resize(31); }, "nope",
         DecryptionError::PasswordProtected},
    };
    const auto& f = kKnownFiles[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, or the changes would pile up and later cases would report the
        // error of an earlier one.
        auto dict = known_dict(f);
        c.change(dict);
        const auto result = crypto::get(dict, from_hex(f.id), bytes(c.password));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }

    // Only the entry the matched password needs is checked.
    auto dict = known_dict(f);
    // "UE" is broken, but the owner password takes the key from "OE", so the file must still open.
    dict.ue->resize(31);
    EXPECT_TRUE(crypto::get(dict, from_hex(f.id), bytes("owner")).has_value());
}

// The dictionary is made with revision 3 and changed afterwards, so the revision is the one thing
// wrong with it.
TEST(StandardSecurity, RevisionBelowTwoIsInvalid) {
    Rev234 w;
    auto dict = w.dict();
    dict.r = 1;
    EXPECT_EQ(crypto::get(dict, w.id, w.user).error(), DecryptionError::InvalidEncryption);
}

TEST(StandardSecurity, ErrorDebugTexts) {
    EXPECT_EQ(fmt::format("{}", DecryptionError::MissingIDEntry), "MissingIDEntry");
    EXPECT_EQ(fmt::format("{}", DecryptionError::PasswordProtected), "PasswordProtected");
    EXPECT_EQ(fmt::format("{}", DecryptionError::InvalidEncryption), "InvalidEncryption");
    EXPECT_EQ(fmt::format("{}", DecryptionError::UnsupportedAlgorithm), "UnsupportedAlgorithm");
    // The numeric order counts as well: swapping the enumerators of either pair fails the test.
    EXPECT_LT(static_cast<int>(DecryptionError::MissingIDEntry), static_cast<int>(DecryptionError::PasswordProtected));
    EXPECT_LT(static_cast<int>(DecryptionError::InvalidEncryption),
              static_cast<int>(DecryptionError::UnsupportedAlgorithm));
}

// Runs each version and method through the same checks: both passwords open the file with the same
// key, and others are refused.
TEST(StandardSecurity, Revision234UserAndOwnerPasswords) {
    struct Case {
        const char* name;
        Rev234 writer;
    };
    // Sets the fields that differ between the cases and leaves passwords, identifier and the
    // metadata flag at their defaults.
    const auto with = [](std::uint8_t v, std::uint8_t r, std::optional<std::uint16_t> length, std::string cfm = "V2") {
        Rev234 w;
        w.v = v;
        w.r = r;
        w.length = length;
        w.cfm = std::move(cfm);
        return w;
    };
    const Case cases[] = {
        {"V1 R2", with(1, 2, std::nullopt)},
        {"V2 R3 40-bit", with(2, 3, 40)},
        {"V2 R3 128-bit", with(2, 3, 128)},
        {"V4 R4 RC4", with(4, 4, 128)},
        {"V4 R4 AESV2", with(4, 4, 128, "AESV2")},
        {"empty user password",
         [] {
             // A file that opens without a password: the user password is then all padding.
             Rev234 w;
             w.user = {};
             return w;
         }()},
        {"no identifier",
         [] {
             // An empty identifier adds no bytes to the hashes. The file must open all the same,
             // and not end in a missing identifier error.
             Rev234 w;
             w.id = {};
             return w;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dict = c.writer.dict();
        const auto by_user = crypto::get(dict, c.writer.id, c.writer.user);
        ASSERT_TRUE(by_user.has_value());
        const auto by_owner = crypto::get(dict, c.writer.id, c.writer.owner);
        ASSERT_TRUE(by_owner.has_value());
        // The owner password first has to turn "O" back into the padded user password, so an equal
        // key shows that this detour brought back the right bytes.
        EXPECT_EQ(key_of(*by_owner), key_of(*by_user));
        EXPECT_EQ(crypto::get(dict, c.writer.id, bytes("wrong")).error(), DecryptionError::PasswordProtected);
        // In the case with an empty user password, {} is the right password and would open the
        // file.
        if (!c.writer.user.empty()) {
            EXPECT_EQ(crypto::get(dict, c.writer.id, {}).error(), DecryptionError::PasswordProtected);
        }
    }
}

TEST(StandardSecurity, Revision234KeyLengths) {
    struct Case {
        const char* name;
        std::uint8_t v;
        std::optional<std::uint16_t> length;
        std::size_t key_length;
    };
    // The length is in bits and the expected size in bytes: 56 / 8 = 7. A length of 256 would give
    // 32 but stops at the 16 bytes of an MD5 digest, and version 1 has 5 bytes whatever its length
    // says.
    const Case cases[] = {
        {"V2 without Length", 2, std::nullopt, 5},
        {"V2 Length 56", 2, 56, 7},
        {"V2 Length 256", 2, 256, 16},
        {"V1 ignores Length", 1, 128, 5},
        {"V4 Length 40 keeps its 5 bytes", 4, 40, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rev234 w;
        w.v = c.v;
        w.length = c.length;
        const auto d = crypto::get(w.dict(), w.id, w.user);
        ASSERT_TRUE(d.has_value());
        const auto key = key_of(*d);
        EXPECT_EQ(key.size(), c.key_length);
        if (c.v == 4) {
            const auto dict = w.dict();
            // The revision is 3 although the version is 4, because the writer keeps its default.
            // Comparing the bytes shows that the short key was derived as 5 bytes and not cut or
            // filled later.
            const auto derived = crypto::decryption_key_rev1234(w.user, true, 3, 5, *dict.o, *dict.p, w.id);
            EXPECT_EQ(key, derived);
        }
    }

    Rev234 w;
    // Seven bits make zero whole bytes. dict() then returns placeholder values, and get() must
    // refuse the length under version 2 and, below, under version 4.
    w.length = 7;
    auto dict = w.dict();
    EXPECT_EQ(crypto::get(dict, w.id, w.user).error(), DecryptionError::InvalidEncryption);
    w.v = 4;
    dict = w.dict();
    EXPECT_EQ(crypto::get(dict, w.id, w.user).error(), DecryptionError::InvalidEncryption);
}

TEST(StandardSecurity, Revision234PasswordIsCutAt32Bytes) {
    Rev234 w;
    // Exactly 32 bytes, so no padding is added and byte 33 is the first that must not count.
    w.user = pattern(32);
    const auto dict = w.dict();
    Bytes longer = w.user;
    longer.push_back(0x42);
    EXPECT_TRUE(crypto::get(dict, w.id, longer).has_value());
    // With 31 bytes, the last place is taken by a padding byte instead of the password's own, so
    // the key must differ.
    Bytes shorter(w.user.begin(), w.user.end() - 1);
    EXPECT_EQ(crypto::get(dict, w.id, shorter).error(), DecryptionError::PasswordProtected);
}

// The flag goes into the key only from revision 4 on. Under revisions 2 and 3 it must be ignored,
// or files that carry it would get a wrong key.
TEST(StandardSecurity, EncryptMetadataFalseChangesTheKeyFromRevision4) {
    const Bytes o = pattern(32);
    const Bytes id = pattern(16);
    for (std::uint8_t r : {2, 3, 4}) {
        SCOPED_TRACE(static_cast<int>(r));
        const auto with = crypto::decryption_key_rev1234(bytes("pw"), true, r, 16, o, -4, id);
        const auto without = crypto::decryption_key_rev1234(bytes("pw"), false, r, 16, o, -4, id);
        if (r < 4) {
            EXPECT_EQ(with, without);
        } else {
            EXPECT_NE(with, without);
        }
    }
    // The same rule through the whole path: the writer derives its key with the flag off, so the
    // file opens only if get() reads the flag from the dictionary.
    Rev234 w;
    w.v = 4;
    w.r = 4;
    w.encrypt_metadata = false;
    EXPECT_TRUE(crypto::get(w.dict(), w.id, w.user).has_value());
}

TEST(StandardSecurity, Version5WithRevision4CannotDecryptAesV3) {
    Rev234 w;
    w.v = 4;
    w.r = 4;
    w.cfm = "AESV3";
    auto dict = w.dict();
    // Changed after dict() has run, so "O" and "U" still fit the password and only the version is
    // at odds with the revision.
    dict.v = 5;  // the key is still derived by revision 4: 16 bytes
    const auto d = crypto::get(dict, w.id, w.user);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(key_of(*d).size(), 16u);
    // Opening succeeds, but AES-256 needs a key of 32 bytes and this one has 16. The input is an
    // IV and one full block, so its length is not what makes it fail.
    EXPECT_FALSE(d->decrypt(1, 0, pattern(32), true).has_value());
    EXPECT_FALSE(d->decrypt(1, 0, pattern(32), false).has_value());
}

// Covers how the names for streams and strings lead to a method: a name that is not declared, or
// whose method is missing or unknown, means no encryption and is not an error.
TEST(CryptFilters, NamesResolveThroughCf) {
    struct Case {
        const char* name;
        // The order matters, as a later entry with a known method replaces an earlier one of the
        // same name.
        std::vector<EncryptionDict::CryptFilterEntry> cf;
        const char* stm_f;
        const char* str_f;
        CryptMethod stream;
        CryptMethod string;
    };
    // "Identity" normally means no encryption, but an entry of that name in the list wins over
    // this. An entry with an unknown method is passed over, so "V2" followed by "Bad" stays RC4.
    const Case cases[] = {
        {"AESV2 streams, Identity strings",
         {{"StdCF", "AESV2"}},
         "StdCF",
         "Identity",
         CryptMethod::Aes128,
         CryptMethod::None},
        {"undeclared name", {{"StdCF", "AESV3"}}, "Other", "StdCF", CryptMethod::None, CryptMethod::Aes256},
        {"unknown CFM counts as none", {{"StdCF", "Magic"}}, "StdCF", "StdCF", CryptMethod::None, CryptMethod::None},
        {"missing CFM counts as none",
         {{"StdCF", std::nullopt}},
         "StdCF",
         "StdCF",
         CryptMethod::None,
         CryptMethod::None},
        {"later entry replaces earlier",
         {{"A", "V2"}, {"A", "AESV2"}},
         "A",
         "A",
         CryptMethod::Aes128,
         CryptMethod::Aes128},
        {"unregistered later entry does not",
         {{"A", "V2"}, {"A", "Bad"}},
         "A",
         "A",
         CryptMethod::Rc4,
         CryptMethod::Rc4},
        {"CF may define Identity", {{"Identity", "V2"}}, "Identity", "Identity", CryptMethod::Rc4, CryptMethod::Rc4},
        {"None and Identity methods",
         {{"N", "None"}, {"I", "Identity"}},
         "N",
         "I",
         CryptMethod::None,
         CryptMethod::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptionDict d;
        d.cf = c.cf;
        d.stm_f = c.stm_f;
        d.str_f = c.str_f;
        // Version, revision and passwords stay unset: resolving the names must work without them.
        const auto data = crypto::DecryptorData::from_dict(d);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->stream_method, c.stream);
        EXPECT_EQ(data->string_method, c.string);
    }
}

// Stores `plain` as an AESV2 writer would for object `obj` 0: a random-looking
// IV in front, the data encrypted with the object key (MD5 with "sAlT").
// Without `padded`, `plain` must be whole blocks and gets no padding block.
Bytes aes128_stored(const Bytes& file_key, std::uint8_t obj, const Bytes& plain, bool padded = true) {
    // The object key is the MD5 of the file key, three bytes of object number and two of
    // generation, low byte first, and the salt. Object 12 gives 12, 0, 0, 0, 0. The whole digest
    // is used as the key, which is right for file keys of 11 bytes or more; the tests pass 16.
    Bytes input = file_key;
    input.insert(input.end(), {obj, 0, 0, 0, 0, 's', 'A', 'l', 'T'});
    const auto object_key = md5(input);
    const crypto::aes::AESCipher<16> aes(std::span<const std::uint8_t, 16>(object_key.data(), 16));
    const auto iv = pattern(16);
    auto enc = aes.encrypt_cbc(plain, std::span<const std::uint8_t, 16>(iv.data(), 16));
    // Cutting to the plain length drops exactly the padding block, provided that the plain data
    // was whole blocks.
    if (!padded) enc.resize(plain.size());
    Bytes stored(iv.size() + enc.size());
    std::copy(iv.begin(), iv.end(), stored.begin());
    std::copy(enc.begin(), enc.end(), stored.begin() + 16);
    return stored;
}

TEST(Decrypt, StreamsAndStringsFollowTheirOwnMethod) {
    const Bytes key = pattern(16);
    // The methods are given as streams first, then strings: here streams are encrypted and strings
    // are not.
    const Decryptor d(Decryptor::CryptFilters{key, {CryptMethod::Aes128, CryptMethod::None}});
    const auto plain = bytes("BT (hello) Tj ET");
    const auto stored = aes128_stored(key, 12, plain);
    EXPECT_EQ(d.decrypt(12, 0, stored, true), plain);
    // The same bytes read as a string must come back untouched, IV included.
    EXPECT_EQ(d.decrypt(12, 0, stored, false), stored);
    // Another object number gives another object key, so the text must not come out.
    EXPECT_NE(d.decrypt(13, 0, stored, true), plain);
}

TEST(Decrypt, AesEdgeCases) {
    const Bytes key = pattern(16);
    const Decryptor aes128(Decryptor::CryptFilters{key, {CryptMethod::Aes128, CryptMethod::Aes128}});
    // Fifteen bytes cannot hold the IV, which is an error. Sixteen hold the IV and no data, which
    // gives an empty result.
    EXPECT_FALSE(aes128.decrypt(1, 0, pattern(15), false).has_value());
    EXPECT_EQ(aes128.decrypt(1, 0, pattern(16), false), Bytes{});
    // A last byte that is not valid padding stays in place.
    Bytes unpadded = pattern(31);
    // Padding bytes count from 1 to 16, so a last byte of 0 cannot be padding and all 32 bytes
    // must be returned.
    unpadded.push_back(0);
    EXPECT_EQ(aes128.decrypt(1, 0, aes128_stored(key, 1, unpadded, false), true), unpadded);
    // A partial block after the whole ones is ignored.
    auto with_tail = aes128_stored(key, 1, bytes("abc"));
    // 16 bytes of IV and one block make 32, so this is byte 33, which starts a block that never
    // gets full.
    with_tail.push_back(0x77);
    EXPECT_EQ(aes128.decrypt(1, 0, with_tail, true), bytes("abc"));

    // The data is long enough here, so the key of 16 bytes must be what makes AES-256 fail. The
    // key of 32 bytes below then shows the same length limits as AES-128.
    const Decryptor short_key(Decryptor::CryptFilters{pattern(16), {CryptMethod::Aes256, CryptMethod::Aes256}});
    EXPECT_FALSE(short_key.decrypt(1, 0, pattern(48), true).has_value());
    const Decryptor aes256(Decryptor::CryptFilters{pattern(32), {CryptMethod::Aes256, CryptMethod::Aes256}});
    EXPECT_FALSE(aes256.decrypt(1, 0, pattern(15), true).has_value());
    EXPECT_EQ(aes256.decrypt(1, 0, pattern(16), true), Bytes{});
}

TEST(Decrypt, NoEncryptionAndRc4) {
    const Decryptor none;
    EXPECT_TRUE(none.is_none());
    EXPECT_EQ(none.decrypt(5, 0, pattern(40), true), pattern(40));

    const Decryptor rc4(Decryptor::Rc4{pattern(5)});
    EXPECT_FALSE(rc4.is_none());
    // RC4 decrypts and encrypts with the same operation, so decrypting plain bytes makes the
    // encrypted ones. The first call reads them as a string and the second as a stream, which must
    // not matter in this state.
    const auto enc = rc4.decrypt(5, 1, pattern(40), false);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(rc4.decrypt(5, 1, *enc, true), pattern(40));
    // Ties the result to the object: number 5 and generation 1 both go into the key.
    EXPECT_EQ(*enc, crypto::decrypt_rc4(pattern(5), pattern(40), 5, 1));
}

}  // namespace

}  // namespace decryptor_test
