/*
 * Computes the SHA-256 digest of a byte span through the shared OpenSSL helper and returns it by
 * value.
 */
#include "pdf_syntax/crypto/sha256.hpp"

#include "crypto/openssl_support.hpp"

namespace pdf_syntax::crypto::sha256 {

std::array<std::uint8_t, 32> calculate(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> out{};
    detail::digest(detail::sha256_md(), data, out.data());
    return out;
}

}  // namespace pdf_syntax::crypto::sha256
