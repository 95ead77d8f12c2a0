#include "crypto/openssl_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <limits>

namespace pdf_syntax::crypto::detail {

namespace {

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // What the context was last set up for: re-keying a context that keeps its
    // cipher and direction reuses OpenSSL's state instead of allocating anew.
    const EVP_CIPHER* cipher = nullptr;
    int enc = -1;
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

CipherCtx& thread_cipher_ctx() {
    thread_local CipherCtx holder;
    if (holder.ctx == nullptr) fatal("cannot allocate a cipher context");
    return holder;
}

EVP_MD_CTX* thread_md_ctx() {
    thread_local MdCtx holder;
    if (holder.ctx == nullptr) fatal("cannot allocate a digest context");
    return holder.ctx;
}

const EVP_MD* fetch_md(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) fatal("digest not available");
    return md;
}

const EVP_CIPHER* fetch_cipher(const char* name) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr) fatal("cipher not available");
    return cipher;
}

const EVP_CIPHER* aes_cbc(std::size_t key_length) {
    // Fetched once and kept for the life of the process.
    static const EVP_CIPHER* aes128 = fetch_cipher("AES-128-CBC");
    static const EVP_CIPHER* aes256 = fetch_cipher("AES-256-CBC");
    if (key_length == 16) return aes128;
    if (key_length == 32) return aes256;
    fatal("unsupported AES key length");
}

int checked_int(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) fatal("cipher input too large");
    return static_cast<int>(size);
}

void cbc_blocks(int enc, std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                std::span<const std::uint8_t> in, std::uint8_t* out) {
    CipherCtx& holder = thread_cipher_ctx();
    EVP_CIPHER_CTX* ctx = holder.ctx;
    const EVP_CIPHER* cipher = aes_cbc(key.size());
    if (holder.cipher == cipher && holder.enc == enc) {
        if (EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.data(), enc, nullptr) != 1)
            fatal("AES initialisation failed");
    } else {
        holder.cipher = nullptr;
        if (EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), enc, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
            fatal("AES initialisation failed");
        holder.cipher = cipher;
        holder.enc = enc;
    }
    // EVP_CipherUpdate takes an int length; feed very large inputs in pieces
    // (the chaining state carries over between calls).
    constexpr std::size_t CHUNK = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t n = std::min(CHUNK, in.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out + done, &written, in.data() + done, checked_int(n)) != 1 ||
            static_cast<std::size_t>(written) != n)
            fatal("AES operation failed");
        done += n;
    }
}

}  // namespace

void fatal(const char* what) {
    folivane_support::log::error("pdf_syntax::crypto", "fatal cryptography failure: {}", what);
    std::abort();
}

void digest(const EVP_MD* md, std::span<const std::uint8_t> data, std::uint8_t* out) {
    EVP_MD_CTX* ctx = thread_md_ctx();
    unsigned int len = 0;
    if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx, out, &len) != 1)
        fatal("digest failed");
}

const EVP_MD* md5_md() {
    static const EVP_MD* md = fetch_md("MD5");
    return md;
}

const EVP_MD* sha256_md() {
    static const EVP_MD* md = fetch_md("SHA2-256");
    return md;
}

void cbc_encrypt_blocks(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> in, std::uint8_t* out) {
    cbc_blocks(1, key, iv, in, out);
}

void cbc_decrypt_blocks(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> in, std::uint8_t* out) {
    cbc_blocks(0, key, iv, in, out);
}

}  // namespace pdf_syntax::crypto::detail
