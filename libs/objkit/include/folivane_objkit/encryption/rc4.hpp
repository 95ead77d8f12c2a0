// The RC4 (ARC4) stream cipher of the password algorithms and the V2 crypt
// filter.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_objkit/encryption/decryption_error.hpp"

namespace folivane_objkit::encryption::rc4 {

// Holds the permutation made by the key schedule. Every decrypt() starts the
// key stream afresh, so the value can be reused and shared between threads;
// encryption and decryption are the same operation.
class Rc4 {
public:
    // Keys of 1 to 256 bytes; any other length is InvalidKeyLength.
    static std::expected<Rc4, DecryptionError> create(std::span<const std::uint8_t> key);

    Rc4(const Rc4&) = default;
    Rc4& operator=(const Rc4&) = default;
    ~Rc4();

    // The data XOR-ed with a fresh key stream; same length as the data.
    std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> data) const;
    // The same, in place.
    void apply(std::span<std::uint8_t> data) const;

private:
    Rc4() = default;
    std::array<std::uint8_t, 256> state_{};
};

}  // namespace folivane_objkit::encryption::rc4
