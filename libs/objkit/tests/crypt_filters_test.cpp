// The crypt filters and the RC4 cipher under them.
#include "folivane_objkit/encryption/crypt_filters.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/encryption/rc4.hpp"

namespace crypt_filters_test {

namespace {

using namespace objkit_test;
using folivane_objkit::encryption::DecryptionError;
using folivane_objkit::encryption::SecretBytes;
using folivane_objkit::encryption::crypt_filters::Aes128CryptFilter;
using folivane_objkit::encryption::crypt_filters::Aes256CryptFilter;
using folivane_objkit::encryption::crypt_filters::CryptFilter;
using folivane_objkit::encryption::crypt_filters::IdentityCryptFilter;
using folivane_objkit::encryption::crypt_filters::Rc4CryptFilter;
using folivane_objkit::encryption::rc4::Rc4;
using Kind = DecryptionError::Kind;

// The pattern steps by 7 modulo 256, so bytes_n(5) is 1, 8, 15, 22, 29 and no value repeats within
// 256 bytes. The same arguments give the same bytes on each call, which lets a test rebuild a key
// or plaintext instead of storing it. A length of 0 gives an empty buffer.
Bytes bytes_n(std::size_t n, std::uint8_t seed = 1) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return out;
}

TEST(Rc4Test, KnownVectorsAndRepeatability) {
    // Published ARC4 test vectors.
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher_hex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        auto rc4 = Rc4::create(span_of(c.key));
        ASSERT_TRUE(rc4);
        // RC4 XORs its input with the key stream, so one operation serves both directions: here
        // decrypt turns plaintext into the published ciphertext, and further down it turns that
        // ciphertext back. The way back works only because the stream restarts on each call.
        const Bytes once = rc4->decrypt(span_of(c.plain));
        EXPECT_EQ(hex_of(once), c.cipher_hex) << c.key;
        // Every call starts the key stream afresh.
        EXPECT_EQ(rc4->decrypt(span_of(c.plain)), once);
        EXPECT_EQ(text_of(rc4->decrypt(once)), c.plain);
    }
    // The accepted key lengths end at 256 bytes, the size of RC4's state table. An empty key and
    // one of 257 bytes are refused when the cipher is created, so decrypt itself has no key error
    // to report.
    EXPECT_EQ(Rc4::create({}).error().kind, Kind::InvalidKeyLength);
    EXPECT_EQ(Rc4::create(Bytes(257, 1)).error().kind, Kind::InvalidKeyLength);
    EXPECT_TRUE(Rc4::create(Bytes(256, 1)));
}

TEST(CryptFilterTest, NamesAndMethods) {
    const std::pair<std::shared_ptr<const CryptFilter>, std::pair<const char*, const char*>> cases[] = {
        {std::make_shared<IdentityCryptFilter>(), {"IdentityCryptFilter", "Identity"}},
        {std::make_shared<Rc4CryptFilter>(), {"Rc4CryptFilter", "V2"}},
        {std::make_shared<Aes128CryptFilter>(), {"Aes128CryptFilter", "AESV2"}},
        {std::make_shared<Aes256CryptFilter>(), {"Aes256CryptFilter", "AESV3"}},
    };
    for (const auto& [filter, names] : cases) {
        EXPECT_EQ(filter->debug_name(), names.first);
        // These are the names a PDF crypt filter dictionary carries under /CFM, so they are part
        // of the file format and cannot be changed freely.
        EXPECT_EQ(filter->method(), names.second);
    }
}

TEST(CryptFilterTest, ObjectKeys) {
    const Bytes key40 = bytes_n(5);
    const Bytes key128 = bytes_n(16);
    Rc4CryptFilter rc4;
    Aes128CryptFilter aes128;
    // The object key is as long as the file key plus five bytes, capped at 16: 5 + 5 = 10, while
    // 16 + 5 = 21 is cut to 16.
    EXPECT_EQ(rc4.compute_key(key40, 12, 0)->size(), 10u);
    EXPECT_EQ(rc4.compute_key(key128, 12, 0)->size(), 16u);
    // The generation and the object number each go into the digest, so changing either one gives
    // another key.
    EXPECT_NE(*rc4.compute_key(key40, 12, 0), *rc4.compute_key(key40, 12, 1));
    EXPECT_NE(*rc4.compute_key(key40, 12, 0), *rc4.compute_key(key40, 13, 0));
    // AES-128 keys add "sAlT" to the digest input.
    EXPECT_NE(*rc4.compute_key(key128, 12, 0), *aes128.compute_key(key128, 12, 0));
    // Only the low three bytes of the number count.
    EXPECT_EQ(*rc4.compute_key(key128, 0x01000005, 0), *rc4.compute_key(key128, 5, 0));

    const Bytes key256 = bytes_n(32);
    // AES-256 uses the file key as it is. Object number 7 and generation 3 leave no trace in the
    // result, and the identity filter hands the key through in the same way.
    EXPECT_EQ(*Aes256CryptFilter().compute_key(key256, 7, 3), SecretBytes(key256));
    EXPECT_EQ(*IdentityCryptFilter().compute_key(key256, 7, 3), SecretBytes(key256));
}

TEST(CryptFilterTest, Rc4RoundTrip) {
    Rc4CryptFilter rc4;
    const auto key = rc4.compute_key(bytes_n(5), 12, 0);
    const Bytes plain = bytes_of("some string bytes");
    const Bytes cipher = *rc4.encrypt(key->span(), plain);
    EXPECT_NE(cipher, plain);
    // A stream cipher adds no vector and no padding, so the length stays the same, unlike with the
    // AES filters.
    EXPECT_EQ(cipher.size(), plain.size());
    EXPECT_EQ(*rc4.decrypt(key->span(), cipher), plain);
}

TEST(CryptFilterTest, AesSizesAndFreshVectors) {
    const Bytes key16 = bytes_n(16);
    const Bytes key32 = bytes_n(32);
    // The output is a 16-byte vector plus the padded data. Padding adds 1 to 16 bytes, a full
    // block when the input already fills its last one: 15 bytes give 16 + 16 = 32, 16 give 16 + 32
    // = 48, and 100 give 16 + 112 = 128.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 32}, {5, 32}, {15, 32}, {16, 48}, {17, 48}, {100, 128}};
    const Aes128CryptFilter aes128;
    const Aes256CryptFilter aes256;
    const std::pair<const CryptFilter*, const Bytes*> filters[] = {{&aes128, &key16}, {&aes256, &key32}};
    for (const auto& [in, out] : sizes) {
        const Bytes plain = bytes_n(in);
        for (const auto& [filter, key] : filters) {
            const Bytes a = *filter->encrypt(*key, plain);
            const Bytes b = *filter->encrypt(*key, plain);
            EXPECT_EQ(a.size(), out) << filter->debug_name() << " " << in;
            EXPECT_NE(a, b) << "a fresh vector for every call";
            EXPECT_EQ(*filter->decrypt(*key, a), plain);
            EXPECT_EQ(*filter->decrypt(*key, b), plain);
        }
    }
}

TEST(CryptFilterTest, AesFailures) {
    Aes128CryptFilter aes;
    const Bytes key = bytes_n(16);
    // Sixteen bytes are a vector with no data behind it. That and wholly empty input decrypt to
    // nothing instead of failing, while 20 bytes are refused because they do not fill whole
    // blocks.
    EXPECT_TRUE(aes.decrypt(key, bytes_n(16))->empty());
    EXPECT_TRUE(aes.decrypt(key, {})->empty());
    EXPECT_EQ(aes.decrypt(key, bytes_n(20)).error().kind, Kind::InvalidCipherTextLength);
    EXPECT_EQ(aes.encrypt(bytes_n(32), bytes_n(3)).error().kind, Kind::InvalidKeyLength);
    // The 32 bytes of input have a valid length, so the 16-byte key is the only thing left to
    // refuse.
    EXPECT_EQ(Aes256CryptFilter().decrypt(key, bytes_n(32)).error().kind, Kind::InvalidKeyLength);

    // A final block whose padding byte is 0 or 17, or whose run is broken.
    for (const Bytes& last : {Bytes(16, 0), Bytes(16, 17), [] {
                                  // The last byte announces four padding bytes, at indexes 12 to
                                  // 15, and the 3 at index 13 breaks that run.
                                  Bytes b(16, 4);
                                  b[13] = 3;
                                  return b;
                              }()}) {
        // The vector and the block's ciphertext, without the padding block
        // that encryption appends.
        const Bytes whole = *aes.encrypt(key, last);  // vector, block, padding block
        // Of the 48 bytes the first 32 stay. CBC decrypts a block from itself and the block before
        // it, so the cut leaves this block's plaintext intact, and its unsuitable end is now read
        // as padding.
        const Bytes cut(whole.begin(), whole.begin() + 32);
        const auto r = aes.decrypt(key, cut);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Kind::Padding);
        EXPECT_EQ(r.error().message(), "invalid padding encountered when decrypting, key might be incorrect");
    }

    // An AESV2 filter over a 40-bit file key gets a 10-byte key, which AES refuses.
    const auto short_key = aes.compute_key(bytes_n(5), 3, 0);
    EXPECT_EQ(short_key->size(), 10u);
    EXPECT_EQ(aes.encrypt(short_key->span(), bytes_n(4)).error().kind, Kind::InvalidKeyLength);
}

TEST(CryptFilterTest, IdentityCopies) {
    IdentityCryptFilter id;
    const Bytes data = bytes_of("plain");
    // The key is ignored: an empty one and one of 32 bytes are both accepted.
    EXPECT_EQ(*id.encrypt({}, data), data);
    EXPECT_EQ(*id.decrypt(bytes_n(32), data), data);
}

}  // namespace

}  // namespace crypt_filters_test
