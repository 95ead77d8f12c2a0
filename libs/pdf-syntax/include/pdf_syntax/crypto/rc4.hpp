// RC4 with the per-object key of the standard security handler.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pdf_syntax::crypto {

// Derives the object key from the file key and the object's numbers (MD5 of
// key, low three bytes of obj_number and low two bytes of gen_number, least
// significant first, cut to min(key length + 5, 16) bytes) and returns `data`
// XOR-ed with that key's RC4 key stream. Applying it twice gives the input back.
std::vector<std::uint8_t> decrypt_rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                                      std::uint32_t obj_number, std::uint32_t gen_number);

}  // namespace pdf_syntax::crypto
