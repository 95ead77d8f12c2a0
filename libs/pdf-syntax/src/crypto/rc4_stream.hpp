// The RC4 key schedule and output step, for the per-object decryption and the
// password checks of revisions 2 to 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace pdf_syntax::crypto::detail {

class Rc4Stream {
public:
    // Callers always pass a key of at least one byte; an empty one leaves the
    // permutation unmixed rather than dividing by zero.
    explicit Rc4Stream(std::span<const std::uint8_t> key) noexcept {
        for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
        if (key.empty()) return;
        std::uint8_t j = 0;
        for (std::size_t k = 0; k < 256; ++k) {
            j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
            std::swap(s_[k], s_[j]);
        }
    }

    // XORs `data` with the next bytes of the key stream.
    void apply(std::span<std::uint8_t> data) noexcept {
        for (auto& byte : data) {
            i_ = static_cast<std::uint8_t>(i_ + 1);
            j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
            std::swap(s_[i_], s_[j_]);
            byte ^= s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
        }
    }

private:
    std::array<std::uint8_t, 256> s_;
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace pdf_syntax::crypto::detail
