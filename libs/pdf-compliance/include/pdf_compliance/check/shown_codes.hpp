// Which one-byte codes a content stream shows with a simple font, read from
// its tokens (`tokenize_pdf_content`) without the content interpreter: the
// string operands of Tj, TJ, ' and " while a Tf has selected the font's
// resource name. Only Tf selects: q/Q, BT/ET, forms and glyph procedures are
// not followed (the calling rule chooses which streams to scan).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/content_tokens.hpp"

namespace pdf_compliance::check {

// The ASCII hexadecimal digits of `bytes`, in order; every other byte,
// white space included, dropped.
std::string hex_digits(std::string_view bytes);

// The codes one string token shows, one per byte: a literal string with its
// escapes decoded (octal escapes of up to three digits, modulo 256; a
// backslash before an end-of-line gives nothing), or a hexadecimal string
// (digits paired, a last lone digit as if followed by 0). Any other token
// gives none.
std::vector<std::uint8_t> extract_simple_codes(std::string_view token);

// The set of codes shown while the resource name `font` (without its "/",
// compared byte for byte) is selected.
using ShownCodes = std::bitset<256>;
ShownCodes collect_rendered_codes_from_tokens(const ContentTokens& tokens, std::string_view font);

}  // namespace pdf_compliance::check
