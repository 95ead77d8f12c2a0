#include "crypto/object_key.hpp"

#include <algorithm>
#include <vector>

#include "pdf_syntax/crypto/md5.hpp"

namespace pdf_syntax::crypto::detail {

ObjectKey object_key(std::span<const std::uint8_t> file_key, std::uint32_t obj_number, std::uint32_t gen_number,
                     bool aes) {
    std::vector<std::uint8_t> input;
    input.reserve(file_key.size() + 9);
    input.insert(input.end(), file_key.begin(), file_key.end());
    input.push_back(static_cast<std::uint8_t>(obj_number));
    input.push_back(static_cast<std::uint8_t>(obj_number >> 8));
    input.push_back(static_cast<std::uint8_t>(obj_number >> 16));
    input.push_back(static_cast<std::uint8_t>(gen_number));
    input.push_back(static_cast<std::uint8_t>(gen_number >> 8));
    if (aes) input.insert(input.end(), {0x73, 0x41, 0x6c, 0x54});  // "sAlT"
    return ObjectKey{md5::calculate(input), std::min<std::size_t>(file_key.size() + 5, 16)};
}

}  // namespace pdf_syntax::crypto::detail
