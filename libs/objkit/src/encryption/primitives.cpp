/*
 * Wraps OpenSSL for the rest of the encryption code and gives SecretBytes its wiping and
 * comparison. The AES functions all go through run_cipher, which works on whole blocks and leaves
 * the output as long as the input. Failures of the library do not come back as errors: they end in
 * fatal, which stops the process, so callers have nothing to check. MD5 is the exception to
 * OpenSSL and comes from pdf_syntax.
 */
#include "encryption/primitives.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <limits>
#include <memory>
#include <pdf_syntax/crypto/md5.hpp>

#include "folivane_objkit/encryption/secret_bytes.hpp"

namespace folivane_objkit::encryption {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    // Without this test, assigning an object to itself would wipe the very bytes it is about to
    // copy.
    if (this != &other) {
        // Must come before the assignment: the vector may free or overwrite its buffer, after
        // which the old bytes can no longer be reached.
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        // Leaves the source empty, whatever state the vector move left it in.
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

// Overwrites the bytes but keeps the size. OPENSSL_cleanse is used because a plain memset before a
// release may be optimised away.
void SecretBytes::wipe() noexcept {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

bool operator==(const SecretBytes& a, const SecretBytes& b) { return detail::equal_ct(a.span(), b.span()); }

}  // namespace folivane_objkit::encryption

namespace folivane_objkit::encryption::detail {

namespace {

// Callers go on without a return after this call, so it must never come back. The message goes to
// stderr as well as to the log before the abort.
[[noreturn]] void fatal(const char* what) {
    folivane_support::log::error("folivane_objkit::encryption", "cryptographic library failure: {}", what);
    std::fprintf(stderr, "folivane: cryptographic library failure: %s\n", what);
    std::abort();
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Any length other than 16 selects AES-256, which reads 32 key bytes, so the length must be
// settled before this point.
const EVP_CIPHER* cbc_cipher(std::size_t key_size) { return key_size == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(); }

// Runs one cipher pass without padding; input sizes are whole blocks.
void run_cipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key, const std::uint8_t* iv,
                std::span<const std::uint8_t> in, std::uint8_t* out) {
    // An empty span may have a null pointer, and there is nothing to do for it.
    if (in.empty()) return;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fatal("cannot allocate a cipher context");
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) fatal("cipher setup");
    // With padding on, encryption would add up to a whole block and write past an output sized
    // like the input.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // EVP counts in int; feed large inputs in whole-block pieces.
    constexpr std::size_t STEP = std::size_t{1} << 30;
    std::size_t done = 0;
    int written = 0;
    while (done < in.size()) {
        // The step is 2^30, a multiple of 16 that fits in an int. An input of 2.5 GiB goes through
        // as 1, 1 and 0.5 GiB, and the context carries the chaining from piece to piece.
        const std::size_t piece = std::min(STEP, in.size() - done);
        if (EVP_CipherUpdate(ctx.get(), out + done, &written, in.data() + done, static_cast<int>(piece)) != 1) {
            fatal("cipher update");
        }
        done += piece;
    }
    // Writes nothing when padding is off, but fails if a partial block is left: 20 bytes of input
    // would end here.
    if (EVP_CipherFinal_ex(ctx.get(), out + done, &written) != 1) fatal("cipher final");
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // RAND_bytes takes its count as an int.
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) fatal("random request too large");
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) fatal("secure random source unavailable");
}

void cleanse(void* data, std::size_t size) noexcept {
    if (size != 0) OPENSSL_cleanse(data, size);
}

bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    // Different lengths are told apart at once; only the contents are compared in constant time.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                      std::span<const std::uint8_t> data) {
    Bytes out(data.size());
    run_cipher(cbc_cipher(key.size()), true, key, iv.data(), data, out.data());
    return out;
}

void aes_cbc_encrypt_to(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> data, std::uint8_t* out) {
    // Encrypting in place works for exactly the same start address, not for buffers that overlap
    // in part.
    run_cipher(cbc_cipher(key.size()), true, key, iv.data(), data, out);
}

Bytes aes_cbc_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                      std::span<const std::uint8_t> data) {
    Bytes out(data.size());
    run_cipher(cbc_cipher(key.size()), false, key, iv.data(), data, out.data());
    return out;
}

std::array<std::uint8_t, 16> aes256_ecb_encrypt_block(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t, 16> block) {
    std::array<std::uint8_t, 16> out{};
    // ECB has no initialisation vector, hence the null pointer. The key must have 32 bytes.
    run_cipher(EVP_aes_256_ecb(), true, key, nullptr, block, out.data());
    return out;
}

std::array<std::uint8_t, 16> aes256_ecb_decrypt_block(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t, 16> block) {
    std::array<std::uint8_t, 16> out{};
    run_cipher(EVP_aes_256_ecb(), false, key, nullptr, block, out.data());
    return out;
}

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data) {
    return pdf_syntax::crypto::md5::calculate(data);
}

}  // namespace folivane_objkit::encryption::detail
