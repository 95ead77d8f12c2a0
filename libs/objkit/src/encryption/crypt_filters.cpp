#include "folivane_objkit/encryption/crypt_filters.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "encryption/primitives.hpp"
#include "folivane_objkit/encryption/rc4.hpp"

namespace folivane_objkit::encryption::crypt_filters {

namespace {

using Kind = DecryptionError::Kind;

// MD5 of the file key, the low three bytes of the object number and the two
// bytes of the generation (least significant first), optionally "sAlT"; the
// key is the first min(n + 5, 16) bytes.
SecretBytes object_key(std::span<const std::uint8_t> file_key, std::uint32_t number, std::uint16_t generation,
                       bool aes) {
    SecretBytes input(file_key.size() + 5 + (aes ? 4 : 0));
    std::span<std::uint8_t> in = input.mutable_span();
    std::copy(file_key.begin(), file_key.end(), in.begin());
    std::size_t at = file_key.size();
    in[at++] = static_cast<std::uint8_t>(number);
    in[at++] = static_cast<std::uint8_t>(number >> 8);
    in[at++] = static_cast<std::uint8_t>(number >> 16);
    in[at++] = static_cast<std::uint8_t>(generation);
    in[at++] = static_cast<std::uint8_t>(generation >> 8);
    if (aes) {
        for (const char c : {'s', 'A', 'l', 'T'}) in[at++] = static_cast<std::uint8_t>(c);
    }
    std::array<std::uint8_t, 16> digest = detail::md5(input.span());
    SecretBytes key(std::span<const std::uint8_t>(digest.data(), std::min<std::size_t>(file_key.size() + 5, 16)));
    detail::cleanse(digest);
    return key;
}

std::expected<Bytes, DecryptionError> rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    auto cipher = rc4::Rc4::create(key);
    if (!cipher) return std::unexpected(cipher.error());
    return cipher->decrypt(data);
}

// Random vector, PKCS #7 padding, CBC: the vector followed by the ciphertext.
std::expected<Bytes, DecryptionError> aes_encrypt(std::size_t key_size, std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) {
    if (key.size() != key_size) return std::unexpected(Kind::InvalidKeyLength);
    // Laid out in place: vector, data, padding; then the data and padding
    // are encrypted where they lie.
    const std::size_t fill = 16 - data.size() % 16;
    Bytes out(16 + data.size() + fill, static_cast<std::uint8_t>(fill));
    detail::random_bytes(std::span<std::uint8_t>(out.data(), 16));
    if (!data.empty()) std::memcpy(out.data() + 16, data.data(), data.size());
    const std::span<const std::uint8_t, 16> iv(out.data(), 16);
    detail::aes_cbc_encrypt_to(key, iv, std::span<const std::uint8_t>(out).subspan(16), out.data() + 16);
    return out;
}

std::expected<Bytes, DecryptionError> aes_decrypt(std::size_t key_size, std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) {
    if (key.size() != key_size) return std::unexpected(Kind::InvalidKeyLength);
    if (data.size() % 16 != 0) return std::unexpected(Kind::InvalidCipherTextLength);
    if (data.size() <= 16) return Bytes{};
    const std::span<const std::uint8_t, 16> iv = data.first<16>();
    Bytes plain = detail::aes_cbc_decrypt(key, iv, data.subspan(16));
    const std::uint8_t p = plain.back();
    if (p < 1 || p > 16) return std::unexpected(Kind::Padding);
    for (std::size_t k = plain.size() - p; k < plain.size(); ++k) {
        if (plain[k] != p) return std::unexpected(Kind::Padding);
    }
    plain.resize(plain.size() - p);
    return plain;
}

}  // namespace

std::expected<SecretBytes, DecryptionError> IdentityCryptFilter::compute_key(std::span<const std::uint8_t> file_key,
                                                                             std::uint32_t, std::uint16_t) const {
    return SecretBytes(file_key);
}

std::expected<Bytes, DecryptionError> IdentityCryptFilter::encrypt(std::span<const std::uint8_t>,
                                                                   std::span<const std::uint8_t> data) const {
    return Bytes(data.begin(), data.end());
}

std::expected<Bytes, DecryptionError> IdentityCryptFilter::decrypt(std::span<const std::uint8_t>,
                                                                   std::span<const std::uint8_t> data) const {
    return Bytes(data.begin(), data.end());
}

std::expected<SecretBytes, DecryptionError> Rc4CryptFilter::compute_key(std::span<const std::uint8_t> file_key,
                                                                        std::uint32_t number,
                                                                        std::uint16_t generation) const {
    return object_key(file_key, number, generation, false);
}

std::expected<Bytes, DecryptionError> Rc4CryptFilter::encrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) const {
    return rc4(key, data);
}

std::expected<Bytes, DecryptionError> Rc4CryptFilter::decrypt(std::span<const std::uint8_t> key,
                                                              std::span<const std::uint8_t> data) const {
    return rc4(key, data);
}

std::expected<SecretBytes, DecryptionError> Aes128CryptFilter::compute_key(std::span<const std::uint8_t> file_key,
                                                                           std::uint32_t number,
                                                                           std::uint16_t generation) const {
    return object_key(file_key, number, generation, true);
}

std::expected<Bytes, DecryptionError> Aes128CryptFilter::encrypt(std::span<const std::uint8_t> key,
                                                                 std::span<const std::uint8_t> data) const {
    return aes_encrypt(16, key, data);
}

std::expected<Bytes, DecryptionError> Aes128CryptFilter::decrypt(std::span<const std::uint8_t> key,
                                                                 std::span<const std::uint8_t> data) const {
    return aes_decrypt(16, key, data);
}

std::expected<SecretBytes, DecryptionError> Aes256CryptFilter::compute_key(std::span<const std::uint8_t> file_key,
                                                                           std::uint32_t, std::uint16_t) const {
    return SecretBytes(file_key);
}

std::expected<Bytes, DecryptionError> Aes256CryptFilter::encrypt(std::span<const std::uint8_t> key,
                                                                 std::span<const std::uint8_t> data) const {
    return aes_encrypt(32, key, data);
}

std::expected<Bytes, DecryptionError> Aes256CryptFilter::decrypt(std::span<const std::uint8_t> key,
                                                                 std::span<const std::uint8_t> data) const {
    return aes_decrypt(32, key, data);
}

}  // namespace folivane_objkit::encryption::crypt_filters
