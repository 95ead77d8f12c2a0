// Access to the platform's digests and AES block cipher (OpenSSL 3).
//
// Algorithm objects are fetched once per process and contexts are kept per
// thread, so hashing and encrypting in tight loops (the revision 6 password
// hash) neither fetches nor allocates per call.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::detail {

// OpenSSL failing on a supported algorithm means the process's crypto library
// is unusable (as with allocation failure): report and stop.
[[noreturn]] void fatal(const char* what);

// One-shot digest with a per-thread context; `out` must hold the digest size.
void digest(const EVP_MD* md, std::span<const std::uint8_t> data, std::uint8_t* out);

const EVP_MD* md5_md();
const EVP_MD* sha256_md();

// AES-CBC over whole blocks without padding: `in.size()` is a multiple of 16
// and `out` has room for it. `key` is 16 or 32 bytes.
void cbc_encrypt_blocks(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> in, std::uint8_t* out);
void cbc_decrypt_blocks(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> in, std::uint8_t* out);

}  // namespace pdf_syntax::crypto::detail
