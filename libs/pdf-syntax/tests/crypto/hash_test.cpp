/*
 * Compares the library's MD5, SHA-256, SHA-384 and SHA-512 digests with fixed hex strings. Both
 * tests go through one helper, which picks the hash, brings its result into a common hex form and
 * so lets a single table cover all four. The table sweeps the lengths where the padding changes
 * shape, and the second test adds the well-known "abc" vectors.
 */
#include <gtest/gtest.h>

#include <pdf_syntax/crypto/md5.hpp>
#include <pdf_syntax/crypto/sha256.hpp>
#include <pdf_syntax/crypto/sha512.hpp>

#include "crypto_test_util.hpp"

namespace hash_test {

namespace {

using namespace crypto_test;
namespace crypto = pdf_syntax::crypto;

// SHA-384 has its own value although it shares its code with SHA-512, because the start values and
// the digest length differ.
enum class Algo { Md5, Sha256, Sha384, Sha512 };

// The single way from input to text for all four hashes. MD5 and SHA-256 hand out bytes that only
// need to be written as hex, while the other two hand out 64-bit words that must be split first.
std::string digest_hex(Algo algo, std::span<const std::uint8_t> data) {
    switch (algo) {
        case Algo::Md5:
            return to_hex(crypto::md5::calculate(data));
        case Algo::Sha256:
            return to_hex(crypto::sha256::calculate(data));
        case Algo::Sha384:
        case Algo::Sha512: {
            // SHA-384 is the SHA-512 computation with other start values and a shorter result, so
            // this flag decides both. Mixing them would give a digest of the right length with
            // wrong content.
            const bool is384 = algo == Algo::Sha384;
            const auto words = crypto::sha512::calculate_with_initial_values(
                data, is384 ? crypto::sha512::SHA384_INITIAL_VALUES : crypto::sha512::SHA512_INITIAL_VALUES);
            Bytes out;
            // Takes six words for SHA-384, 48 bytes or 96 hex digits, and all eight for SHA-512,
            // 64 bytes or 128 digits. Within a word the shift runs from 56 down to 0, so the high
            // byte comes first, as the standard orders it. The other direction would reverse each
            // group of 16 digits.
            for (std::size_t w = 0; w < (is384 ? 6u : 8u); ++w)
                for (int b = 7; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(words[w] >> (8 * b)));
            return to_hex(out);
        }
    }
    // The cases above handle each enumerator and return, so this is reached only by a value
    // outside the enum. An empty string then matches no expected digest.
    return {};
}

// One row of the table. The input is not stored, only its length, so the digests hold for the
// bytes that pattern() gives; changing that function means making the whole table anew.
struct DigestCase {
    Algo algo;
    std::size_t length;  // of pattern(length)
    // Compared as text, so it has to be in lower case and without spaces. Long digests are split
    // into two literals that the language joins again.
    const char* hex;
};

// Lengths around the padding boundary: the length field no longer fits in the
// last block at 56 (MD5, SHA-256) and 112 (SHA-384, SHA-512) bytes, so a whole
// extra block is added.
constexpr DigestCase kBoundaryCases[] = {
    {Algo::Md5, 0, "d41d8cd98f00b204e9800998ecf8427e"},
    {Algo::Md5, 55, "52c0e574e1198de5fe3f8f11440dcb1b"},
    {Algo::Md5, 56, "46c9907fc908ee68b1e7b8e71286a518"},
    {Algo::Md5, 63, "a62f6d59e837867693f042f5b8f5a236"},
    {Algo::Md5, 64, "7160b8fb5e9e4023d549c3971fbaeead"},
    {Algo::Md5, 65, "70bd662e7aefbda85a0f7244167b7897"},
    {Algo::Sha256, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {Algo::Sha256, 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
    {Algo::Sha256, 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
    {Algo::Sha256, 63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
    {Algo::Sha256, 64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
    {Algo::Sha256, 65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
    {Algo::Sha384, 0,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {Algo::Sha384, 111,
     "341388a9dc2275074e90cf394323761919761c805fd9e370977c9966a0e8c81a52135f02577670b0071638a4a26dbc31"},
    {Algo::Sha384, 112,
     "619cc5d06138526d70659eccf602d197e63e1050e22039a7feb40a30a5b2b08fb03729e291df12f8c576e6f1cd8af22a"},
    {Algo::Sha384, 127,
     "f8234ab81f5f9641c656680825a9bbb3c2616bcc80b65d5e479a4d96742e1b8742330c9e8256ef5f03caa932487044ca"},
    {Algo::Sha384, 128,
     "e8480e9c4dd90f88104a79cbaccec48edbd798a142b4f241d726dc252f1502350e824c7d18dadd59d7d716919fb8f9bf"},
    {Algo::Sha384, 129,
     "430173387764874661acba1e914e50f6d0fbac534809e859b1da4396fad3d5f24c25c6a2d02486d8fbda3994713d981a"},
    {Algo::Sha384, 1000,
     "94c38db521ca733b8904c2d14b6e82d33dcfcc26e1318c579dbee1fc2f472019034e792263b9d46e90e700de2f6e7e91"},
    {Algo::Sha512, 0,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
     "81a538327af927da3e"},
    {Algo::Sha512, 111,
     "68cffa6d0d76f309c9ce0d35280939f8e25990c43b7b086ccdf709be35b07d4ddba599541ff2b1c19d34ea49aeafb9659adb7ac3c0b078"
     "bb30a22d57fc6687ef"},
    {Algo::Sha512, 112,
     "d0865c524d1dddf7c23b799c413f5adcd7caefd3f66a9b49750ec81066012c25a8bcf94ddea6dc525691673097ca40e0101e897fc97218"
     "cfdb0704084e2bef4b"},
    {Algo::Sha512, 127,
     "e0b6a20f1c0c88970a9340152cd5a1c1ecf3d3b8de55102741879438079473540133b812706e5dbec322c8c9523b6fc8c6d16ee626e87a"
     "d5fe3d2916afedc369"},
    {Algo::Sha512, 128,
     "99b16f17aa0b969a5b8f08f367719d516e330ccd2660b6f0688ec031dbc783de50a1cd185a2568dba75070a2403d17d4741d163578515d"
     "fd2ff756ddfe4d47b1"},
    {Algo::Sha512, 129,
     "a1556e29185778aa5991e34b8884c840d589f0fbb4b8ed590e51e9ac4eb03a008125000db2671f8fe7f485b59a77b518670078ecb41a54"
     "b4cd02a7f1d2ca4c6d"},
    {Algo::Sha512, 1000,
     "00e36fccf193e59697a92b5ab24666ce6326d7fa16bf10832d0991ddc591112e9dfa6a636950ed9c4d67344a760654c2ff7785e1d60094"
     "d651038735b5dccabd"},
};

// The padding is one marker byte and a length field of 8 bytes for MD5 and SHA-256, or 16 for the
// others. 55 + 1 + 8 = 64 still fills one block, while 56 needs a second; likewise 111 + 1 + 16 =
// 128, and 112 needs a second. The lengths next to 64 and 128 check the step from one full block
// to the next.
TEST(Digest, BoundaryLengthsMatchReferenceDigests) {
    for (const auto& c : kBoundaryCases) {
        // The rows have no names, so algorithm and length are put into the trace to find the
        // failing one.
        SCOPED_TRACE(testing::Message() << "algorithm " << static_cast<int>(c.algo) << ", length " << c.length);
        EXPECT_EQ(digest_hex(c.algo, pattern(c.length)), c.hex);
    }
}

// These vectors do not depend on pattern(), so if the table fails and this test passes, look at
// the input pattern or the padding first.
TEST(Digest, PublishedAbcVectors) {
    const auto abc = bytes("abc");
    EXPECT_EQ(digest_hex(Algo::Md5, abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digest_hex(Algo::Sha256, abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_hex(Algo::Sha384, abc),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(digest_hex(Algo::Sha512, abc),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
              "643ce80e2a9ac94fa54ca49f");
}

}  // namespace

}  // namespace hash_test
