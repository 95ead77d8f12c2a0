/*
 * Turns arbitrary bytes into valid UTF-8, copying valid input unchanged and replacing what cannot
 * be decoded.
 */
#include "util.hpp"

#include "folivane_support/text.hpp"

namespace folivane_extract::detail {

std::string lossy_utf8(std::string_view bytes) {
    if (folivane_support::text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    // Ends because next_utf8 shortens the view as it reads.
    while (!bytes.empty()) {
        const auto c = folivane_support::text::next_utf8(bytes);
        folivane_support::text::append_utf8(out, c ? *c : U'\uFFFD');
    }
    return out;
}

}  // namespace folivane_extract::detail
