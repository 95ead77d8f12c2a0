/*
 * Reads a default appearance string into font name, font size and colour. The text is cut into
 * tokens, then a walk over them looks back from each operator (Tf, g, rg, k) to the operands
 * before it. A later operator replaces what an earlier one set, and one with too few tokens before
 * it is passed over. No error is reported: an unreadable colour leaves the one found before, an
 * unreadable size becomes 0.
 */
#include "folivane_forms/appearance.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_support/text.hpp"

namespace folivane_forms::appearance {

namespace {

// Folds `a` alone, so `b` must be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// A decimal number (optional sign, digits with an optional point, an
// optional exponent) or inf, infinity, nan in any case, as a 32-bit float.
std::optional<float> read_number(std::string_view token) {
    bool negative = false;
    // One sign is taken off here because from_chars accepts no leading plus. A second sign, as in
    // "+-5", fails the first-character test below.
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    if (ascii_iequals(token, "inf") || ascii_iequals(token, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (ascii_iequals(token, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // Only the plain decimal grammar: from_chars would also take "inf" forms
    // and hexadecimal-looking prefixes in ways the rule does not.
    const char c0 = token[0];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be used up: "12pt" stops at the p and is no number.
    if (end != token.data() + token.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow to infinity and underflow to zero, as a float parse gives them.
        double wide = 0;
        // The float overload leaves `value` unset when out of range, so the token is read again as
        // a double: "1e-50" fits there and narrows to 0.
        const auto r = std::from_chars(token.data(), token.data() + token.size(), wide);
        if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
        value = static_cast<float>(wide);
        if (r.ec == std::errc::result_out_of_range)
            value = std::abs(wide) < 1 ? 0.0f : std::numeric_limits<float>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Tokens split at runs of Unicode white space.
std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Taken before next_utf8 shortens `rest`, so this is where the character begins, and where
        // a running token ends if it is a space.
        const std::size_t at = text.size() - rest.size();
        const auto c = folivane_support::text::next_utf8(rest);
        const bool space = c && folivane_support::text::is_white_space(*c);
        if (space) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

}  // namespace

DefaultAppearance parse_da(std::string_view text) {
    DefaultAppearance da;
    const auto tokens = split_tokens(text);
    const auto numbers = [&](std::size_t from, std::size_t count) -> std::optional<std::vector<float>> {
        std::vector<float> out;
        for (std::size_t k = from; k < from + count; ++k) {
            const auto n = read_number(tokens[k]);
            if (!n) return std::nullopt;
            out.push_back(*n);
        }
        return out;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view t = tokens[i];
        if (t == "Tf" && i >= 2) {
            std::string_view name = tokens[i - 2];
            if (name.starts_with('/')) name.remove_prefix(1);
            da.font_name = std::string(name);
            da.font_size = read_number(tokens[i - 1]).value_or(0.0f);
        } else if ((t == "g" && i >= 1) || (t == "rg" && i >= 3) || (t == "k" && i >= 4)) {
            const std::size_t count = t == "g" ? 1 : t == "rg" ? 3 : 4;
            // In "/Helv 12 Tf 0 0 1 rg" the rg is token 6, so tokens 3 to 5 give the colour 0 0 1.
            // One bad operand drops the whole colour; numbers and operator are set together so
            // that they match.
            if (auto c = numbers(i - count, count)) {
                da.color = std::move(*c);
                da.color_operator = std::string(t);
            }
        }
    }
    return da;
}

}  // namespace folivane_forms::appearance
