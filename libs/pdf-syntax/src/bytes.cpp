/*
 * Puts bytes in a shared, immutable vector and pairs it with a view of them.
 */
#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax {

SharedBytes SharedBytes::copy_of(Bytes data) {
    return from_vector(std::vector<std::uint8_t>(data.begin(), data.end()));
}

SharedBytes SharedBytes::from_vector(std::vector<std::uint8_t> data) {
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    // Taken before the move below, which leaves owner null.
    Bytes view(owner->data(), owner->size());
    return SharedBytes(std::move(owner), view);
}

}  // namespace pdf_syntax
