// The per-object key: MD5 over the file key, the low three bytes of the object
// number and the low two bytes of the generation (least significant first),
// and for AES the four bytes "sAlT"; cut to min(file key length + 5, 16).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::detail {

struct ObjectKey {
    std::array<std::uint8_t, 16> digest;
    std::size_t length;

    std::span<const std::uint8_t> bytes() const noexcept { return {digest.data(), length}; }
};

ObjectKey object_key(std::span<const std::uint8_t> file_key, std::uint32_t obj_number, std::uint32_t gen_number,
                     bool aes);

}  // namespace pdf_syntax::crypto::detail
