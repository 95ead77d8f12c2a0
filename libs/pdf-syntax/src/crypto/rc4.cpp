/*
 * Decrypts the data of one PDF object with RC4: a key is derived from the given key and the
 * object's two numbers, and its key stream is XORed over a copy.
 */
#include "pdf_syntax/crypto/rc4.hpp"

#include <algorithm>

#include "crypto/object_key.hpp"
#include "crypto/rc4_stream.hpp"

namespace pdf_syntax::crypto {

std::vector<std::uint8_t> decrypt_rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                                      std::uint32_t obj_number, std::uint32_t gen_number) {
    const auto object_key = detail::object_key(key, obj_number, gen_number, false);
    std::vector<std::uint8_t> out(data.begin(), data.end());
    detail::Rc4Stream(object_key.bytes()).apply(out);
    return out;
}

}  // namespace pdf_syntax::crypto
