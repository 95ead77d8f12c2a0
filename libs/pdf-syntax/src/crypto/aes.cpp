#include "pdf_syntax/crypto/aes.hpp"

#include <cstring>

#include "crypto/openssl_support.hpp"

namespace pdf_syntax::crypto::aes {

template <std::size_t N>
requires(N == 16 || N == 32) AESCipher<N>::AESCipher(std::span<const std::uint8_t, N> key)
noexcept { std::memcpy(key_.data(), key.data(), N); }

template <std::size_t N>
requires(N == 16 || N == 32) std::vector<std::uint8_t> AESCipher<N>::decrypt_cbc(std::span<const std::uint8_t> data,
                                                                                 std::span<const std::uint8_t, 16> iv,
                                                                                 bool remove_padding)
const {
    // Only whole blocks take part; a trailing partial block is ignored.
    const std::size_t whole = data.size() / 16 * 16;
    std::vector<std::uint8_t> out(whole);
    if (whole == 0) return out;
    detail::cbc_decrypt_blocks(key_, iv, data.first(whole), out.data());

    if (remove_padding) {
        // Padding is removed only when it checks out; anything else is left in
        // place, as damaged files are read as far as they go.
        const std::size_t p = out.back();
        if (p >= 1 && p <= 16 && p <= out.size()) {
            bool valid = true;
            for (std::size_t k = out.size() - p; k < out.size(); ++k) valid = valid && out[k] == p;
            if (valid) out.resize(out.size() - p);
        }
    }
    return out;
}

template <std::size_t N>
requires(N == 16 || N == 32) std::vector<std::uint8_t> AESCipher<N>::encrypt_cbc(std::span<const std::uint8_t> data,
                                                                                 std::span<const std::uint8_t, 16> iv)
const {
    const std::size_t fill = 16 - data.size() % 16;
    std::vector<std::uint8_t> out(data.size() + fill);
    if (!data.empty()) std::memcpy(out.data(), data.data(), data.size());
    std::memset(out.data() + data.size(), static_cast<int>(fill), fill);
    detail::cbc_encrypt_blocks(key_, iv, out, out.data());
    return out;
}

template class AESCipher<16>;
template class AESCipher<32>;

}  // namespace pdf_syntax::crypto::aes
