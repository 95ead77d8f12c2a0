/*
 * Implements the RC4 stream cipher: create mixes the key into a table of 256 bytes, and apply XORs
 * data with the key stream drawn from it. Encrypting and decrypting are the same operation.
 */
#include "folivane_objkit/encryption/rc4.hpp"

#include <utility>

#include "encryption/primitives.hpp"

namespace folivane_objkit::encryption::rc4 {

std::expected<Rc4, DecryptionError> Rc4::create(std::span<const std::uint8_t> key) {
    // An empty key would also make the modulo below divide by zero.
    if (key.empty() || key.size() > 256) return std::unexpected(DecryptionError::Kind::InvalidKeyLength);
    Rc4 rc4;
    for (std::size_t i = 0; i < 256; ++i) rc4.state_[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // Short keys repeat: with 5 bytes, step 7 uses key[2]. The sum wraps at 256.
        j = static_cast<std::uint8_t>(j + rc4.state_[i] + key[i % key.size()]);
        std::swap(rc4.state_[i], rc4.state_[j]);
    }
    return rc4;
}

Rc4::~Rc4() { detail::cleanse(state_); }

void Rc4::apply(std::span<std::uint8_t> data) const {
    // Works on a copy, so every call starts the key stream from its beginning.
    std::array<std::uint8_t, 256> s = state_;
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    for (std::uint8_t& byte : data) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        byte ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
    detail::cleanse(s);
}

std::vector<std::uint8_t> Rc4::decrypt(std::span<const std::uint8_t> data) const {
    std::vector<std::uint8_t> out(data.begin(), data.end());
    apply(out);
    return out;
}

}  // namespace folivane_objkit::encryption::rc4
