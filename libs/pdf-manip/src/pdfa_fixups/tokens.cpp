// Numbers of content streams within the level's limits and hexadecimal
// strings without stray bytes, by a lexer that copies comments, strings,
// names and inline-image data as they are; and the data length of an
// unfiltered inline image from its dictionary.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

namespace {

using scan::is_white;
using scan::starts_with;

using scan::is_digit;
bool is_hex_digit(std::uint8_t c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_number_byte(std::uint8_t c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A number token rewritten within the limits, or none when it stays.
std::optional<std::string> clamped(std::string_view token, double real_limit) {
    if (token.find_first_of(".eE") != std::string_view::npos) {
        const auto value = pdfa_rules::parse_f64(token);
        if (!value) return std::nullopt;
        if (*value != 0.0 && std::fabs(*value) < 1.175e-38) return "0";
        // Written in digits, PDF numbers having no exponent; no larger than
        // a 32-bit float holds, which readers store them in.
        if (std::fabs(*value) > real_limit)
            return fmt::format("{}{:.0f}", *value < 0 ? "-" : "",
                               std::min(real_limit, double{std::numeric_limits<float>::max()}));
        return std::nullopt;
    }
    constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
    if (const auto value = pdfa_rules::parse_i64(token.starts_with('-') ? token.substr(1) : token)) {
        const std::int64_t v = token.starts_with('-') ? -*value : *value;
        if (v >= -top - 1 && v <= top) return std::nullopt;
        return std::to_string(std::clamp(v, -top, top));
    }
    if (token.size() < 11) return std::nullopt;
    const std::size_t digits = token.find_first_not_of("+-");
    if (digits == std::string_view::npos ||
        token.substr(digits).find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return token.front() == '-' ? "-2147483647" : "2147483647";
}

// A TJ adjustment beyond the real limit written as several within it that
// add up to the same: the text after it keeps its place (a table of
// contents moves its page numbers by such amounts).
std::optional<std::string> split_adjustment(std::string_view token, double real_limit) {
    if (real_limit >= REAL_LIMIT_PART2) return std::nullopt;
    const auto value = pdfa_rules::parse_f64(token);
    if (!value || !std::isfinite(*value) || std::fabs(*value) <= real_limit || std::fabs(*value) > 1e9)
        return std::nullopt;
    const double sign = *value < 0 ? -1.0 : 1.0;
    double rest = std::fabs(*value);
    std::string out;
    while (rest > real_limit) {
        out += fmt::format("{}{} ", sign < 0 ? "-" : "", real_limit);
        rest -= real_limit;
    }
    std::string last = fmt::format("{:.6f}", rest);
    while (last.back() == '0') last.pop_back();
    if (last.back() == '.') last.pop_back();
    out += (sign < 0 && last != "0" ? "-" : "") + last;
    return out;
}

// Whether the array that starts at `at` is the operand of a TJ.
bool shows_text(const Bytes& b, std::size_t at, std::size_t& end) {
    end = scan::array_end(b, at);
    std::size_t op = end;
    while (op < b.size() && is_white(b[op])) ++op;
    return starts_with(b, op, "TJ") && (op + 2 == b.size() || scan::is_delimiter(b[op + 2]));
}

// A "cm" whose translation lies beyond the real limit, its matrix within
// it, written as translations within the limit followed by the matrix
// without its translation: the same transformation, every operand within
// the limit. `p` at the first operand; the bytes consumed, 0 when the
// operator there is no such cm.
std::size_t split_translation(const Bytes& b, std::size_t p, double real_limit, Bytes& out) {
    if (real_limit >= REAL_LIMIT_PART2) return 0;
    std::array<double, 6> m{};
    std::size_t i = p;
    for (double& value : m) {
        while (i < b.size() && is_white(b[i])) ++i;
        const std::size_t start = i;
        while (i < b.size() && is_number_byte(b[i])) ++i;
        const auto parsed =
            pdfa_rules::parse_f64(std::string_view(reinterpret_cast<const char*>(b.data()) + start, i - start));
        if (!parsed || !std::isfinite(*parsed)) return 0;
        value = *parsed;
    }
    while (i < b.size() && is_white(b[i])) ++i;
    if (!starts_with(b, i, "cm") || (i + 2 < b.size() && !scan::is_delimiter(b[i + 2]))) return 0;
    for (std::size_t k = 0; k < 4; ++k)
        if (std::fabs(m[k]) > real_limit) return 0;
    if (std::fabs(m[4]) <= real_limit && std::fabs(m[5]) <= real_limit) return 0;
    if (std::fabs(m[4]) > 1e9 || std::fabs(m[5]) > 1e9) return 0;
    const auto number = [](double v) {
        std::string text = fmt::format("{:.6f}", v);
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text == "-0" ? std::string("0") : text;
    };
    double e = m[4];
    double f = m[5];
    while (std::fabs(e) > real_limit || std::fabs(f) > real_limit) {
        const double de = std::clamp(e, -real_limit, real_limit);
        const double df = std::clamp(f, -real_limit, real_limit);
        scan::append(out, fmt::format("1 0 0 1 {} {} cm ", number(de), number(df)));
        e -= de;
        f -= df;
    }
    scan::append(out, fmt::format("1 0 0 1 {} {} cm {} {} {} {} 0 0 cm", number(e), number(f), number(m[0]),
                                  number(m[1]), number(m[2]), number(m[3])));
    return i + 2 - p;
}

}  // namespace

std::optional<std::uint64_t> inline_image_extract_int(std::string_view dict,
                                                      std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys)
        for (std::size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
            std::size_t i = at + key.size();
            while (i < dict.size() && is_white(static_cast<std::uint8_t>(dict[i]))) ++i;
            std::size_t end = i;
            while (end < dict.size() && is_digit(static_cast<std::uint8_t>(dict[end]))) ++end;
            if (end == i) continue;
            if (const auto value = pdfa_rules::parse_i64(dict.substr(i, end - i)); value && *value >= 0)
                return static_cast<std::uint64_t>(*value);
        }
    return std::nullopt;
}

std::optional<std::string> inline_image_extract_name(std::string_view dict) {
    for (const std::string_view key : {std::string_view("/CS "), std::string_view("/CS\n"), std::string_view("/CS\r"),
                                       std::string_view("/ColorSpace ")})
        for (std::size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
            std::size_t i = at + key.size();
            while (i < dict.size() && is_white(static_cast<std::uint8_t>(dict[i]))) ++i;
            if (i >= dict.size() || dict[i] != '/') continue;
            std::size_t end = ++i;
            while (end < dict.size() && !is_white(static_cast<std::uint8_t>(dict[end])) && dict[end] != '/') ++end;
            return std::string(dict.substr(i, end - i));
        }
    return std::nullopt;
}

std::uint64_t inline_image_data_length(std::string_view dict) {
    if (contains(dict, "/F ") || contains(dict, "/F\n") || contains(dict, "/F\r") || contains(dict, "/Filter"))
        return 0;
    const auto width = inline_image_extract_int(dict, {"/W ", "/W\n", "/W\r", "/Width "});
    if (!width || *width == 0) return 0;
    const std::uint64_t height = inline_image_extract_int(dict, {"/H ", "/H\n", "/H\r", "/Height "}).value_or(1);
    const bool mask = contains(dict, "/IM") && (contains(dict, "/IM true") || contains(dict, "/ImageMask"));
    const std::uint64_t bits =
        inline_image_extract_int(dict, {"/BPC ", "/BPC\n", "/BitsPerComponent "}).value_or(mask ? 1 : 8);
    std::uint64_t components = 1;
    if (!mask) {
        const auto space = inline_image_extract_name(dict);
        if (!space) return 0;
        if (*space == "G" || *space == "DeviceGray") {
            components = 1;
        } else if (*space == "RGB" || *space == "DeviceRGB") {
            components = 3;
        } else if (*space == "CMYK" || *space == "DeviceCMYK") {
            components = 4;
        } else {
            return 0;
        }
    }
    // Beyond any real image: a length that would overflow is unknown.
    if (*width > (1u << 20) || height > (1u << 20) || bits > 32) return 0;
    return height * ((*width * bits * components + 7) / 8);
}

std::uint64_t fix_content_stream_tokens(FixupContext& context) {
    const double real_limit = context.part() == 1 ? REAL_LIMIT_PART1 : REAL_LIMIT_PART2;
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr || bytes->empty()) continue;
        const Bytes& b = *bytes;
        Bytes out;
        out.reserve(b.size());
        std::uint64_t count = 0;
        std::size_t p = 0;
        std::size_t text_array_end = 0;  // the end of the TJ array p is in, if any
        const auto copy_to = [&](std::size_t end) {
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(p),
                       b.begin() + static_cast<std::ptrdiff_t>(end));
            p = end;
        };
        while (p < b.size()) {
            const std::uint8_t c = b[p];
            if (c == '%') {
                copy_to(scan::comment_end(b, p));
            } else if (c == '(') {
                copy_to(scan::literal_end(b, p));
            } else if (c == '/') {
                // A name is copied whole: digits in /F12345678901 are no number.
                copy_to(scan::name_end(b, p));
            } else if (c == '[') {
                std::size_t end = 0;
                if (shows_text(b, p, end)) text_array_end = end;
                out.push_back(c);
                ++p;
            } else if (c == '<' && p + 1 < b.size() && b[p + 1] == '<') {
                copy_to(p + 2);
            } else if (c == '<') {
                out.push_back('<');
                ++p;
                while (p < b.size() && b[p] != '>') {
                    if (is_hex_digit(b[p]) || is_white(b[p])) {
                        out.push_back(b[p]);
                    } else {
                        ++count;
                    }
                    ++p;
                }
                if (p < b.size()) copy_to(p + 1);
            } else if (c == 'I' && p + 2 < b.size() && scan::opens_image_data(b, p) &&
                       (p == 0 || scan::is_delimiter(b[p - 1]) || b[p - 1] == 0)) {
                // The data, by the one rule every scanner and the content
                // reader share: the size the dictionary gives where EI
                // follows it, else the search for EI. Copying the size alone
                // would lex the rest of an image that runs past it.
                copy_to(std::max(p + 2, scan::image_data_end(b, p)));
            } else if ((is_digit(c) || c == '+' || c == '-' || c == '.') &&
                       (p == 0 || (!is_number_byte(b[p - 1]) && (scan::is_delimiter(b[p - 1]) || b[p - 1] == 0)))) {
                // Only where a token starts: digits after a letter belong to
                // the word (an operator, to every reader) and stay as they are.
                if (const std::size_t used = split_translation(b, p, real_limit, out); used > 0) {
                    p += used;
                    ++count;
                    continue;
                }
                if ((c == '+' || c == '-') && !(p + 1 < b.size() && (is_digit(b[p + 1]) || b[p + 1] == '.'))) {
                    copy_to(p + 1);
                    continue;
                }
                std::size_t end = p + 1;
                while (end < b.size() && is_number_byte(b[end])) ++end;
                const std::string_view token(reinterpret_cast<const char*>(b.data()) + p, end - p);
                auto replacement = p < text_array_end ? split_adjustment(token, real_limit) : std::nullopt;
                if (!replacement) replacement = clamped(token, real_limit);
                if (replacement) {
                    scan::append(out, *replacement);
                    p = end;
                    ++count;
                } else {
                    copy_to(end);
                }
            } else {
                out.push_back(c);
                ++p;
            }
        }
        if (count == 0) continue;
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

}  // namespace pdf_manip::pdfa_fixups
