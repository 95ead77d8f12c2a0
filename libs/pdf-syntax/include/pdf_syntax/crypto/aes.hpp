// AES in cipher-block-chaining mode for 128-bit and 256-bit keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pdf_syntax::crypto::aes {

// A prepared AES key: AESCipher<16> is AES-128, AESCipher<32> is AES-256.
template <std::size_t N>
requires(N == 16 || N == 32) class AESCipher {
public:
    static constexpr std::size_t KEY_LENGTH = N;

    explicit AESCipher(std::span<const std::uint8_t, N> key) noexcept;

    // Decrypts the whole 16-byte blocks of `data` (a trailing partial block is
    // ignored). With remove_padding, a final run of p bytes of value p
    // (1 <= p <= 16) is cut off; padding that does not check out stays in place.
    std::vector<std::uint8_t> decrypt_cbc(std::span<const std::uint8_t> data, std::span<const std::uint8_t, 16> iv,
                                          bool remove_padding) const;

    // Encrypts `data` after PKCS #7 padding (1 to 16 bytes, always added), so
    // the output is one block longer than the input when that is block-aligned.
    std::vector<std::uint8_t> encrypt_cbc(std::span<const std::uint8_t> data,
                                          std::span<const std::uint8_t, 16> iv) const;

private:
    std::array<std::uint8_t, N> key_;
};

extern template class AESCipher<16>;
extern template class AESCipher<32>;

}  // namespace pdf_syntax::crypto::aes
