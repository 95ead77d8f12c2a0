/*
 * Checks the library's RC4 and AES-CBC code against known vectors, a separate RC4 implementation
 * and round trips. The RC4 tests rebuild the per-object key by hand with the library's MD5 and
 * compare whole outputs. The AES tests share one initialisation vector and pass a flag to
 * decrypt_cbc that selects whether padding is stripped. Plaintexts with chosen endings go through
 * encrypt_blocks, so that the padding check sees exactly those bytes.
 */
#include <gtest/gtest.h>

#include <pdf_syntax/crypto/aes.hpp>
#include <pdf_syntax/crypto/md5.hpp>
#include <pdf_syntax/crypto/rc4.hpp>

#include "crypto_test_util.hpp"

namespace cipher_test {

namespace {

using namespace crypto_test;
namespace crypto = pdf_syntax::crypto;
using crypto::aes::AESCipher;

// The next test takes its expected output from reference_rc4, so a failure here makes that test's
// result meaningless too.
TEST(Rc4, ReferenceMatchesPublishedVectors) {
    EXPECT_EQ(to_hex(reference_rc4(bytes("Key"), bytes("Plaintext"))), "bbf316e8d940af0ad3");
    EXPECT_EQ(to_hex(reference_rc4(bytes("Secret"), bytes("Attack at dawn"))), "4543cb48deea40ac797757fb1333");
}

TEST(Rc4, ObjectKeyLengthIsFileKeyPlusFiveUpToSixteen) {
    struct Case {
        std::size_t file_key_length;
        std::size_t rc4_key_length;
    };
    // The RC4 key length is min(file key + 5, 16): 10 gives 15, while 11 and 32 both give 16.
    const Case cases[] = {{0, 5}, {1, 6}, {5, 10}, {10, 15}, {11, 16}, {16, 16}, {32, 16}};
    const auto data = bytes("some string data of an object");
    const std::uint32_t obj = 0x12345678;  // only the low three bytes count
    const std::uint32_t gen = 0xABCDEF;    // only the low two bytes count
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_key_length);
        const auto file_key = pattern(c.file_key_length);
        Bytes input = file_key;
        // The numbers are appended low byte first: 0x12345678 adds 78 56 34 and 0xABCDEF adds EF
        // CD. Another order would change the digest and so the key.
        input.insert(input.end(), {0x78, 0x56, 0x34, 0xEF, 0xCD});
        const auto h = crypto::md5::calculate(input);
        const auto expected = reference_rc4(std::span<const std::uint8_t>(h.data(), c.rc4_key_length), data);
        EXPECT_EQ(crypto::decrypt_rc4(file_key, data, obj, gen), expected);
    }
}

TEST(Rc4, IsAnInvolution) {
    const auto key = pattern(16);
    for (std::size_t n : {0u, 1u, 100u, 4096u}) {
        // Adding 3 keeps the data non-empty even for n = 0, since empty input would equal its own
        // output and fail the EXPECT_NE below.
        const auto data = pattern(n + 3);
        const auto once = crypto::decrypt_rc4(key, data, 7, 0);
        ASSERT_EQ(once.size(), data.size());
        EXPECT_NE(once, data);
        // RC4 XORs the data with a key stream, so a second pass restores it, provided the object
        // and generation numbers are the same, as they enter the key.
        EXPECT_EQ(crypto::decrypt_rc4(key, once, 7, 0), data);
    }
}

// NIST SP 800-38A, F.2.1 and F.2.5 (CBC-AES128 and CBC-AES256).
const auto kIv = from_hex("000102030405060708090a0b0c0d0e0f");
const auto kPlain = from_hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad"
    "2b417be66c3710");

// The span only points into the vector, which must hold at least 16 bytes and outlive it.
std::span<const std::uint8_t, 16> iv16(const Bytes& iv) { return std::span<const std::uint8_t, 16>(iv.data(), 16); }

TEST(Aes, CbcMatchesNistVectors) {
    const auto key128 = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto cipher128 = from_hex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac"
        "09120eca307586e1a7");
    const AESCipher<16> aes128(std::span<const std::uint8_t, 16>(key128.data(), 16));
    // The plaintext is four full blocks without padding, so removal is off and all 64 bytes must
    // come back.
    EXPECT_EQ(aes128.decrypt_cbc(cipher128, iv16(kIv), false), kPlain);
    // Encryption always adds a padding block; the blocks before it are the vector.
    auto enc128 = aes128.encrypt_cbc(kPlain, iv16(kIv));
    ASSERT_EQ(enc128.size(), 80u);
    enc128.resize(64);
    EXPECT_EQ(enc128, cipher128);

    const auto key256 = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto cipher256 = from_hex(
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9"
        "fcda6c19078c6a9d1b");
    const AESCipher<32> aes256(std::span<const std::uint8_t, 32>(key256.data(), 32));
    EXPECT_EQ(aes256.decrypt_cbc(cipher256, iv16(kIv), false), kPlain);
}

TEST(Aes, DecryptUsesWholeBlocksOnly) {
    const auto key = pattern(16);
    const AESCipher<16> aes(std::span<const std::uint8_t, 16>(key.data(), 16));
    // 20 bytes are padded with twelve bytes of value 12.
    const auto enc = aes.encrypt_cbc(pattern(20), iv16(kIv));  // 32 bytes
    auto with_tail = enc;
    with_tail.push_back(0x55);  // 33 bytes: the last one is ignored
    EXPECT_EQ(aes.decrypt_cbc(with_tail, iv16(kIv), true), pattern(20));
    // With removal off the twelve padding bytes stay in the result.
    EXPECT_EQ(aes.decrypt_cbc(with_tail, iv16(kIv), false).size(), 32u);
    EXPECT_TRUE(aes.decrypt_cbc(pattern(15), iv16(kIv), true).empty());
    EXPECT_TRUE(aes.decrypt_cbc({}, iv16(kIv), true).empty());
}

// Encrypts `plain` (a whole number of blocks) without letting encrypt_cbc's own
// padding matter: its extra block is dropped.
Bytes encrypt_blocks(const AESCipher<16>& aes, const Bytes& plain) {
    auto enc = aes.encrypt_cbc(plain, iv16(kIv));
    // In CBC a cipher block depends only on its own and earlier plaintext, so cutting the tail
    // leaves the rest decryptable.
    enc.resize(plain.size());
    return enc;
}

TEST(Aes, PaddingIsRemovedOnlyWhenItChecksOut) {
    const auto key = pattern(16);
    const AESCipher<16> aes(std::span<const std::uint8_t, 16>(key.data(), 16));
    struct Case {
        const char* name;
        Bytes plain;
        std::size_t kept;  // length after decrypt_cbc with remove_padding
    };
    auto block_ending = [](std::initializer_list<std::uint8_t> tail, std::size_t blocks = 1) {
        Bytes b = pattern(16 * blocks - tail.size());
        b.insert(b.end(), tail);
        return b;
    };
    // The last byte gives the run length, which must be 1 to 16, and that many final bytes must
    // all equal it. 3, 2, 3 fails on the middle byte and keeps all 16; 32 bytes of 16 lose just
    // one block.
    const Case cases[] = {
        {"last byte 0", block_ending({0}), 16},     {"last byte 17", block_ending({17}), 16},
        {"last byte 255", block_ending({255}), 16}, {"uneven run", block_ending({3, 2, 3}), 16},
        {"valid 1", block_ending({1}), 15},         {"valid 3", block_ending({3, 3, 3}), 13},
        {"whole block of 16", Bytes(32, 16), 16},   {"single block of 16", Bytes(16, 16), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto enc = encrypt_blocks(aes, c.plain);
        const auto out = aes.decrypt_cbc(enc, iv16(kIv), true);
        ASSERT_EQ(out.size(), c.kept);
        // Only the kept prefix is compared; the size assertion above keeps the read within the
        // plaintext.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), c.plain.begin()));
        EXPECT_EQ(aes.decrypt_cbc(enc, iv16(kIv), false), c.plain);
    }
}

TEST(Aes, EncryptThenDecryptRoundTripsEveryLength) {
    const auto key = pattern(32);
    const AESCipher<32> aes(std::span<const std::uint8_t, 32>(key.data(), 32));
    for (std::size_t n = 0; n <= 48; ++n) {
        SCOPED_TRACE(n);
        const auto plain = pattern(n);
        const auto enc = aes.encrypt_cbc(plain, iv16(kIv));
        // A full extra block is added at multiples of 16: n = 15 gives 16 bytes, n = 16 gives 32.
        EXPECT_EQ(enc.size(), (n / 16 + 1) * 16);
        EXPECT_EQ(aes.decrypt_cbc(enc, iv16(kIv), true), plain);
    }
}

}  // namespace

}  // namespace cipher_test
