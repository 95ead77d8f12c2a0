// MD5 digest (RFC 1321) of a whole byte string.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::md5 {

std::array<std::uint8_t, 16> calculate(std::span<const std::uint8_t> data);

}  // namespace pdf_syntax::crypto::md5
