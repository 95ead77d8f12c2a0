// Which one-byte codes a content stream shows with a simple font, read from
// its tokens (`tokenize_pdf_content`) without the content interpreter: the
// string operands of Tj, TJ, ' and " while a Tf has selected the font's
// resource name. Only Tf selects: q/Q, BT/ET, forms and glyph procedures are
// not followed (the calling rule chooses which streams to scan).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// compared byte for byte) is selected; Q gives back the selection its q
// saved.
using ShownCodes = std::bitset<256>;
ShownCodes collect_rendered_codes_from_tokens(const ContentTokens& tokens, std::string_view font);

// The strings a token list shows, in the order the glyph coverage rules test
// them: the operand of Tj, ' and ", and the operands of TJ from the last
// back to its "[" (or to the start of the list). At each Tf with two tokens
// before it, `select(operand)` is handed the font operand as written and
// gives the font to test under (a pointer; null for none); Q gives back the
// selection its q saved (the font is part of the graphics state, and a
// string shown after Q under the font chosen inside would be read with the
// wrong font's codes); other operators leave the selection as it is.
// `test(font, token)` is called for each
// token of a stretch (strings and the numbers between them alike) and stops
// the walk by giving true. A TJ stretch that an earlier TJ tested under the
// same font held nothing to stop at, so only the tokens after it are tested
// again: content of many TJ and no "[" is read once, not once per operator.
template <class Font, class Select, class Test>
void walk_shown_strings(const ContentTokens& tokens, Select&& select, Test&& test) {
    const Font* current = nullptr;
    std::vector<const Font*> saved;
    std::optional<std::size_t> last_open;
    const Font* tested_font = nullptr;
    std::size_t tested_start = 0, tested_end = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == "[") last_open = i;
        if (token == "Tf") {
            if (i >= 2) current = select(tokens[i - 2]);
            continue;
        }
        if (token == "q") {
            saved.push_back(current);
            continue;
        }
        if (token == "Q") {
            // An unmatched Q restores nothing.
            if (!saved.empty()) {
                current = saved.back();
                saved.pop_back();
            }
            continue;
        }
        if (!current || i == 0) continue;
        if (token == "Tj" || token == "'" || token == "\"") {
            if (test(*current, tokens[i - 1])) return;
        } else if (token == "TJ") {
            const std::size_t start = last_open ? *last_open + 1 : 0;
            const std::size_t stop = tested_font == current && tested_start == start ? tested_end : start;
            for (std::size_t j = i; j-- > stop;) {
                if (test(*current, tokens[j])) return;
            }
            tested_font = current;
            tested_start = start;
            tested_end = i;
        }
    }
}

}  // namespace pdf_compliance::check
