// Content operators written without white space between them ("Qq",
// "DoQ", "cmBI", "BDCBT", "ref") separated, so that a reader sees two
// known operators instead of one unknown word.
#include <array>
#include <string_view>

#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

namespace {

using scan::is_delimiter;
using scan::starts_with;

struct Glued {
    std::string_view pattern;
    std::string_view replacement;
};
// Longest first where one pattern begins another: "DoQq" before "DoQ".
constexpr std::array<Glued, 5> GLUED = {{
    {"cmBI", "cm BI"},
    {"BDCBT", "BDC BT"},
    {"DoQq", "Do Q q"},
    {"DoQ", "Do Q"},
    {"Qq", "Q q"},
}};

// The end of what starts at `i` and is copied whole: a comment, a literal
// string, a name, a dictionary, a hexadecimal string or an array. `i` when
// none starts there.
std::size_t skip_whole(const Bytes& b, std::size_t i) {
    switch (b[i]) {
        case '%':
            return scan::comment_end(b, i);
        case '(':
            return scan::literal_end(b, i);
        case '/':
            return scan::name_end(b, i);
        case '<':
            return starts_with(b, i, "<<") ? scan::dictionary_end(b, i) : scan::hex_string_end(b, i);
        case '[':
            return scan::array_end(b, i);
        default:
            return i;
    }
}

bool ends_token(const Bytes& b, std::size_t at) { return at == b.size() || is_delimiter(b[at]); }

bool is_operand_number_byte(std::uint8_t c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Whether an operator comes after `at` to take the operands found on the
// way (numbers and whole strings, names, arrays, dictionaries). A number
// split off "ref0" with none after it would be an operand left over at the
// end of the stream, which no reader reads.
bool operator_follows(const Bytes& b, std::size_t at) {
    while (at < b.size()) {
        if (scan::is_white(b[at])) {
            ++at;
        } else if (const std::size_t end = skip_whole(b, at); end != at) {
            at = end;
        } else if (is_delimiter(b[at])) {
            return true;
        } else {
            bool number = true;
            while (at < b.size() && !is_delimiter(b[at])) number = is_operand_number_byte(b[at++]) && number;
            if (!number) return true;
        }
    }
    return false;
}

}  // namespace

std::uint64_t fix_concatenated_operators(FixupContext& context) {
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr) continue;
        const Bytes& b = *bytes;
        bool candidate = scan::contains(b, "ref");
        for (const Glued& g : GLUED) candidate = candidate || scan::contains(b, g.pattern);
        if (!candidate) continue;
        Bytes out;
        out.reserve(b.size() + 64);
        std::uint64_t count = 0;
        std::size_t i = 0;
        while (i < b.size()) {
            if (const std::size_t end = skip_whole(b, i); end != i) {
                out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
                continue;
            }
            const bool token_start = i == 0 || is_delimiter(b[i - 1]);
            // Inline-image data is copied as it is: binary bytes that read
            // "Qq" or "ref" there are no operators.
            if (token_start && scan::opens_image_data(b, i)) {
                const std::size_t end = scan::image_data_end(b, i);
                out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
                continue;
            }
            bool matched = false;
            if (token_start) {
                for (const Glued& g : GLUED)
                    if (starts_with(b, i, g.pattern) && ends_token(b, i + g.pattern.size())) {
                        scan::append(out, g.replacement);
                        i += g.pattern.size();
                        ++count;
                        matched = true;
                        break;
                    }
                if (!matched && starts_with(b, i, "ref")) {
                    const std::size_t after = i + 3;
                    bool number_follows = after < b.size() && is_operand_number_byte(b[after]);
                    if (number_follows) {
                        std::size_t end = after;
                        bool number = true;
                        while (end < b.size() && !is_delimiter(b[end]))
                            number = is_operand_number_byte(b[end++]) && number;
                        number_follows = !number || operator_follows(b, end);
                    }
                    if (ends_token(b, after) || number_follows) {
                        scan::append(out, "re f ");
                        i = after;
                        ++count;
                        matched = true;
                    }
                }
            }
            if (matched) continue;
            // A regular token is copied whole, so that a pattern inside it
            // ("QqQq" after its first half) is not taken for one.
            const std::size_t start = i++;
            if (!is_delimiter(b[start]))
                while (i < b.size() && !is_delimiter(b[i])) ++i;
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(start),
                       b.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (count == 0) continue;
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

}  // namespace pdf_manip::pdfa_fixups
