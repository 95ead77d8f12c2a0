// Whether a line of a table cell is a figure, and whether a parenthesised
// value under a figure is its spread rather than a negative amount.
#include "cell_chars.hpp"
#include "pdf_engine/learned/cell_merge.hpp"

namespace pdf_engine::learned::cell_merge {

using namespace detail;

namespace {

// Three bytes in UTF-8, so code that steps past it uses its size, not 1.
constexpr std::string_view EN_DASH = "\u2013";

// Trim, drop leading currency symbols, trim, drop trailing percent marks,
// trim. Not idempotent: each caller applies it exactly once.
std::string_view strip_amount_affixes(std::string_view text) {
    // The trims between the steps bring "$ 12.5 %" down to "12.5". One pass over "$ $5" leaves
    // "$5", and a second would leave "5", which is why the number of passes matters.
    std::string_view t = chars::trim(text);
    t = drop_leading(t, is_currency);
    t = chars::trim(t);
    t = drop_trailing(t, is_percent);
    return chars::trim(t);
}

// Takes off one sign at most, so "--5" keeps a "-" and fails the digit tests that follow. The
// decoded length is needed because U+2212 is longer than one byte.
std::string_view drop_one_sign(std::string_view s) {
    if (!s.empty() && is_sign(first_char(s))) s.remove_prefix(chars::decode_at(s, 0).len);
    return s;
}

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// not advance.
std::size_t count_of(std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

// Digits with at most one point, in any position: "12.50", ".5" and "5." pass, while a sign, comma
// or exponent fails.
bool is_decimal_base(std::string_view text) {
    if (!has_digit(text)) return false;
    if (count_of(text, ".") > 1) return false;
    return std::all_of(text.begin(), text.end(), [](char b) { return (b >= '0' && b <= '9') || b == '.'; });
}

// Accepts an optional sign, a decimal base and an optional exponent. "-1.5E-3" loses its sign,
// splits at E into "1.5" and "-3", and passes once the exponent's sign is dropped. "E5" fails for
// its empty mantissa and "5e" because nothing follows the e.
bool is_plain_number_core(std::string_view text) {
    std::string_view t = chars::trim(text);
    if (t.empty()) return false;
    if (has_any_byte(t, " (),")) return false;
    if (!has_digit(t)) return false;
    if (!all_chars(t, [](char32_t c) {
            return is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.' || c == U'E' || c == U'e' || c == U'\u2212';
        }))
        return false;
    t = drop_one_sign(t);
    if (t.empty()) return false;
    const auto e = t.find_first_of("Ee");
    if (e == std::string_view::npos) return is_decimal_base(t);
    const std::string_view mantissa = t.substr(0, e);
    if (mantissa.empty() || !is_decimal_base(mantissa) || e + 1 >= t.size()) return false;
    const std::string_view exponent = drop_one_sign(t.substr(e + 1));
    return !exponent.empty() &&
           std::all_of(exponent.begin(), exponent.end(), [](char b) { return b >= '0' && b <= '9'; });
}

bool is_single_paren_amount(std::string_view text) {
    const std::string_view t = strip_amount_affixes(text);
    if (t.empty()) return false;
    // The argument is a set of bytes, not a sequence: one blank or one parenthesis is enough to
    // refuse.
    if (has_any_byte(t, ") (")) return false;
    if (has_non_exponent_letter(t)) return false;
    if (!has_digit(t)) return false;
    if (!has_byte(t, ',')) return is_plain_number_core(t);
    if (t.front() == ',' || t.back() == ',' || t.find(",,") != std::string_view::npos) return false;
    if (!all_chars(t, [](char32_t c) {
            return is_ascii_digit(c) || c == U'+' || c == U',' || c == U'-' || c == U'.' || c == U'E' || c == U'e' ||
                   c == U'\u2212';
        }))
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto comma = t.find(',', start);
        const std::string_view piece =
            chars::trim(t.substr(start, comma == std::string_view::npos ? t.npos : comma - start));
        // The pieces between commas need a digit, but their length is not checked, so "12,34"
        // passes as one amount just as "1,234" does.
        if (piece.empty() || !has_digit(piece)) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    std::string without;
    without.reserve(t.size());
    for (char b : t)
        if (b != ',') without.push_back(b);
    // "1,234.5" is tested as "1234.5". "1.2,3.4" becomes "1.23.4" and fails on its second point,
    // which leaves it for is_paren_pair.
    return is_plain_number_core(without);
}

// Strips affixes again for this part alone, because the caller's pass reached just the outer ends:
// in "$5–$10" the second "$" is still there.
bool is_range_part(std::string_view text) {
    const std::string_view t = strip_amount_affixes(text);
    if (t.empty()) return false;
    if (has_any_byte(t, ") (")) return false;
    if (has_byte(t, ',')) return is_single_paren_amount(t);
    if (has_non_exponent_letter(t)) return false;
    return is_plain_number_core(t);
}

bool is_paren_range(std::string_view text) {
    const std::string_view t = strip_amount_affixes(text);
    if (has_paren(t)) return false;
    // An en dash settles the split before hyphens are looked at, so in "-5–-2" both hyphens are
    // read as signs.
    if (const auto dash = t.find(EN_DASH); dash != std::string_view::npos) {
        if (count_of(t, EN_DASH) > 1) return false;
        return is_range_part(t.substr(0, dash)) && is_range_part(t.substr(dash + EN_DASH.size()));
    }
    std::size_t hyphen = std::string_view::npos;
    std::size_t hyphens = 0;
    // Starts at 1 so that a leading minus is not a separator, and skips a hyphen after E or e as
    // an exponent sign. "-1.5-2.5" splits into "-1.5" and "2.5"; "1e-3" has no separator, and
    // "-5--2" has two and is refused.
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i] != '-' || t[i - 1] == 'E' || t[i - 1] == 'e') continue;
        hyphen = i;
        ++hyphens;
    }
    if (hyphens != 1) return false;
    const std::string_view before = t.substr(0, hyphen);
    const std::string_view after = t.substr(hyphen + 1);
    if (chars::trim(before).empty() || chars::trim(after).empty()) return false;
    return is_range_part(before) && is_range_part(after);
}

bool is_paren_pair(std::string_view text) {
    const std::string_view t = strip_amount_affixes(text);
    if (has_paren(t) || t.empty()) return false;
    if (count_of(t, ",") != 1) return false;
    const auto comma = t.find(',');
    // The sides are stripped separately, so "$1, $2" yields "1" and "2".
    const std::string_view sides[] = {strip_amount_affixes(t.substr(0, comma)),
                                      strip_amount_affixes(t.substr(comma + 1))};
    for (const auto side : sides) {
        if (side.empty()) return false;
        if (has_any_byte(side, "(, )")) return false;
        if (has_non_exponent_letter(side)) return false;
    }
    return is_plain_number_core(sides[0]) && is_plain_number_core(sides[1]);
}

// Expects the text from inside the parentheses, without them. A comma form that reads as one
// amount, such as "1,5", is accepted before the pair test sees it; "1.2, 3.4" fails as an amount
// because of its blank and passes as a pair.
bool is_paren_inner_figure(std::string_view text) {
    const std::string_view t = chars::trim(text);
    if (t.empty()) return false;
    if (has_paren(t)) return false;
    if (has_non_exponent_letter(t)) return false;
    // A lone digit is refused, so "(3)" is no figure, while "(12)" and "(3%)" are.
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return false;
    if (is_single_paren_amount(t)) return true;
    if (has_byte(t, ',') && is_paren_pair(t)) return true;
    return is_paren_range(t);
}

bool is_parenthesised_figure_token(std::string_view text) {
    const auto inside = parenthesised_inside(chars::trim(text));
    // "(1.2) (3.4)" also begins and ends with a parenthesis; the inner ones show that it is not a
    // single token.
    if (!inside || has_paren(*inside)) return false;
    return is_paren_inner_figure(*inside);
}

bool has_separator_or_currency(std::string_view text) {
    return has_byte(text, ',') || !all_chars(text, [](char32_t c) { return !is_currency(c); });
}

namespace {

bool is_figure_word(std::string_view word) {
    // Refuses even the exponent letter, so "(1E5)" fails as a word among others. Alone on its line
    // it passes, since is_complete_figure_line tests it whole.
    if (has_ascii_letter(word)) return false;
    if (const auto inside = parenthesised_inside(word)) {
        if (has_paren(*inside)) return false;
        return is_paren_inner_figure(*inside);
    }
    std::string_view w = drop_leading(word, is_currency);
    // A currency symbol alone passes because "$ 12" splits into two words; the same holds for a
    // lone percent mark below.
    if (w.empty()) return true;
    w = drop_trailing(w, is_percent);
    if (w.empty()) return true;
    // Must come before the sign is dropped: a lone "-" would otherwise be stripped to nothing and
    // refused.
    if (all_chars(w, [](char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; })) return true;
    w = drop_leading(w, is_sign);
    if (w.empty()) return false;
    if (!has_digit(w)) return false;
    return std::all_of(w.begin(), w.end(), [](char b) { return (b >= '0' && b <= '9') || b == ',' || b == '.'; });
}

}  // namespace

bool is_complete_figure_line(std::string_view text) {
    const std::string_view t = chars::trim(text);
    if (t.empty() || t.back() == ',') return false;
    // Tried before splitting into words, since "(1.2, 3.4)" would break into "(1.2," and "3.4)",
    // and neither is a figure word.
    if (const auto inside = parenthesised_inside(t); inside && !has_paren(*inside)) {
        return is_paren_inner_figure(*inside);
    }
    for (const auto word : chars::words(t))
        if (!is_figure_word(word)) return false;
    return true;
}

// Pairs and ranges are spreads whatever stands above. A single amount depends on its shape and on
// the figure above it.
bool is_spread_token(std::string_view token, std::string_view above) {
    const auto inside = parenthesised_inside(chars::trim(token));
    if (!inside || inside->empty() || has_paren(*inside)) return false;
    if (!is_single_paren_amount(*inside)) {
        if (has_byte(*inside, ',') && is_paren_pair(*inside)) return true;
        return is_paren_range(*inside);
    }
    // "(1,234)" and "($5)" are taken as amounts, not spreads.
    if (has_separator_or_currency(*inside)) return false;
    // "(12)" or "(0.125)" is a spread under "1.25" but not under "$40". "(125)", with three digits
    // and no point, is not one under either.
    if (digit_count(*inside) < 3 || has_byte(*inside, '.')) return !has_separator_or_currency(above);
    return false;
}

// Gives one flag per word of the lower line, or a single flag when that line is one parenthesised
// figure. In that single case the upper text need not be a figure, so "Total" over "(1.2)" yields
// true; callers that care must check it first. No value means the lines cannot be compared.
std::optional<std::vector<bool>> lower_spread_flags(std::string_view upper, std::string_view lower) {
    const std::string_view up = chars::trim(upper);
    const std::string_view low = chars::trim(lower);
    if (up.empty() || low.empty()) return std::nullopt;
    if (const auto inside = parenthesised_inside(low);
        inside && !has_paren(*inside) && is_paren_inner_figure(*inside)) {
        bool flag = false;
        if (!is_single_paren_amount(*inside)) {
            flag = true;
        } else if (has_separator_or_currency(*inside)) {
            flag = false;
        } else if (digit_count(*inside) < 3 || has_byte(*inside, '.')) {
            flag = !has_separator_or_currency(up);
        }
        return std::vector<bool>{flag};
    }
    if (!is_complete_figure_line(up) || !is_complete_figure_line(low)) return std::nullopt;
    const auto upper_words = chars::words(up);
    const auto lower_words = chars::words(low);
    // With equal word counts a word is judged against the one above it: "1.5 $2.0" over "(0.1)
    // (0.2)" gives true, false. Otherwise the whole upper line is used, and one comma or currency
    // symbol in it affects the single amounts below.
    const bool aligned = upper_words.size() == lower_words.size();
    std::vector<bool> flags;
    flags.reserve(lower_words.size());
    for (std::size_t i = 0; i < lower_words.size(); ++i) {
        const auto word = lower_words[i];
        // Both tests are needed: is_spread_token lacks the lone-digit rule and could accept "(5)".
        flags.push_back(is_parenthesised_figure_token(word) && is_spread_token(word, aligned ? upper_words[i] : up));
    }
    return flags;
}

// Compares neighbouring lines within a stack and pools the flags of all stacks, so one plain
// figure under another figure spoils the result: "1.5", "(0.2)", "2.5" gives true, then false, and
// the answer is false.
bool is_statistics_stack(std::span<const std::vector<std::string>> stacks) {
    std::vector<bool> flags;
    for (const auto& stack : stacks) {
        for (std::size_t i = 1; i < stack.size(); ++i) {
            // Pairs with a text line add no flag, so labels neither help nor hurt.
            if (!is_complete_figure_line(stack[i - 1]) || !is_complete_figure_line(stack[i])) continue;
            if (auto more = lower_spread_flags(stack[i - 1], stack[i]))
                flags.insert(flags.end(), more->begin(), more->end());
        }
    }
    // The empty check matters because all_of is true for an empty range, which would make stacks
    // without figures count as statistics.
    return !flags.empty() && std::all_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

}  // namespace pdf_engine::learned::cell_merge
