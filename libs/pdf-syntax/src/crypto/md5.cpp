#include "pdf_syntax/crypto/md5.hpp"

#include "crypto/openssl_support.hpp"

namespace pdf_syntax::crypto::md5 {

std::array<std::uint8_t, 16> calculate(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 16> out{};
    detail::digest(detail::md5_md(), data, out.data());
    return out;
}

}  // namespace pdf_syntax::crypto::md5
