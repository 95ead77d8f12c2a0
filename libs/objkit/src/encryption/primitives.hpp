// The cipher facilities of the security handler: AES on OpenSSL, the secure
// random source, wiping and constant-time comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace folivane_objkit::encryption::detail {

using Bytes = std::vector<std::uint8_t>;

// Cryptographically secure random bytes. A generator that cannot deliver is
// an unusable process (like exhausted memory): it is reported and stops.
void random_bytes(std::span<std::uint8_t> out);

void cleanse(void* data, std::size_t size) noexcept;
template <class T>
void cleanse(T& value) noexcept {
    cleanse(value.data(), value.size() * sizeof(*value.data()));
}

// Equality of two byte strings in a time that depends on the length only.
bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// AES in CBC mode over whole blocks, without padding. `key` is 16 or 32
// bytes and `data` a multiple of 16 bytes.
Bytes aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                      std::span<const std::uint8_t> data);
Bytes aes_cbc_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                      std::span<const std::uint8_t> data);

// The same writing to `out`, which has room for data.size() bytes and may
// be data.data() itself.
void aes_cbc_encrypt_to(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                        std::span<const std::uint8_t> data, std::uint8_t* out);

// One AES-256 block without chaining (the /Perms value).
std::array<std::uint8_t, 16> aes256_ecb_encrypt_block(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t, 16> block);
std::array<std::uint8_t, 16> aes256_ecb_decrypt_block(std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t, 16> block);

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data);

}  // namespace folivane_objkit::encryption::detail
