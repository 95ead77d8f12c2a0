/*
 * Trims Unicode white space off UTF-8 text, one decoded character at a time; the results point
 * into the caller's bytes, which must outlive them.
 */
#include "pdf_xfa/text.hpp"

#include "folivane_support/text.hpp"

namespace pdf_xfa::text {

using folivane_support::text::is_white_space;
using folivane_support::text::next_utf8;

std::string_view trim_start_unicode_ws(std::string_view text) {
    while (!text.empty()) {
        std::string_view rest = text;
        const auto c = next_utf8(rest);
        if (!c || !is_white_space(*c)) break;
        text = rest;
    }
    return text;
}

std::string_view trim_end_unicode_ws(std::string_view text) {
    while (!text.empty()) {
        // The last character starts at the last byte that is not a continuation byte.
        std::size_t start = text.size() - 1;
        // Goes back three bytes at most, the longest UTF-8 character being four.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::string_view last = text.substr(start);
        const auto c = next_utf8(last);
        // Leftover bytes mean a malformed tail: in 20 80 (hex) the space decodes but 80 remains,
        // so both stay.
        if (!c || !last.empty() || !is_white_space(*c)) break;
        text = text.substr(0, start);
    }
    return text;
}

std::string_view trim_unicode_ws(std::string_view text) { return trim_end_unicode_ws(trim_start_unicode_ws(text)); }

}  // namespace pdf_xfa::text
