// Picture clauses: num{...}, date{...} and text{...} bodies rendered by
// Format. Any other picture leaves the value's text as it is.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <folivane_support/num.hpp>
#include <folivane_support/text.hpp>
#include <limits>
#include <string>
#include <vector>

#include "../decimal.hpp"
#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// The largest double below one half: rounding half up without lifting a
// value just below one half over it.
constexpr double H = 0.49999999999999994;

bool is_digit_placeholder(char c) { return c == '9' || c == 'Z' || c == 'z'; }
bool is_zero_suppressor(char c) { return c == 'Z' || c == 'z'; }
// In a text body these five are interchangeable: each takes the next character of the value,
// whatever its kind.
bool is_text_placeholder(char c) { return c == '0' || c == '9' || c == 'A' || c == 'O' || c == 'X'; }

std::size_t count_placeholders(std::string_view picture) {
    return static_cast<std::size_t>(std::ranges::count_if(picture, is_digit_placeholder));
}

// NaN needs its own test because it fails every comparison. It arises in format_num when a * scale
// overflows, since r - whole is then infinity minus infinity.
std::uint64_t to_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    return folivane_support::num::saturating_cast<std::uint64_t>(x);
}

// `from` must not be empty, or the search would hit the same place forever. Inserted text is not
// searched again within the call.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    // Any hit moves `at` past zero, so zero here means no match and the text stays untouched.
    if (at == 0) return;
    out.append(text, at);
    text = std::move(out);
}

std::string format_date_body(std::string_view body, std::string_view value) {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    // A numeric value is a day count with its fraction cut toward zero, so 1.9 counts as day 1.
    // Only other texts are tried as year-month-day.
    if (const auto n = detail::parse_float(value)) {
        const CivilDate date = civil_from_days(folivane_support::num::saturating_cast<std::int64_t>(std::trunc(*n)));
        year = date.year, month = date.month, day = date.day;
    } else if (value.size() > 9 && value[4] == '-') {
        std::string_view pieces[3];
        std::size_t count = 0;
        std::size_t start = 0;
        // Runs one step past the last byte so that the final piece is closed as well: "2024-03-05"
        // gives "2024", "03" and "05".
        for (std::size_t i = 0; i <= value.size() && count < 3; ++i) {
            if (i == value.size() || value[i] == '-') {
                pieces[count++] = value.substr(start, i - start);
                start = i + 1;
            }
        }
        // "2024-March" is long enough but has two pieces, so it is returned unchanged.
        if (count < 3) return std::string(value);
        year = read_signed32(pieces[0]).value_or(2000);
        month = read_unsigned32(pieces[1]).value_or(1);
        day = read_unsigned32(pieces[2]).value_or(1);
    } else {
        return std::string(value);
    }
    std::string out(body);
    // The longer run goes first, otherwise YYYY would be replaced as two YY. For 2024 the short
    // form is 24.
    replace_all(out, "YYYY", fmt::format("{:04}", year));
    replace_all(out, "YY", fmt::format("{:02}", year % 100));
    // Again the longest form wins, and only one month form is replaced in a body.
    if (out.find("MMMM") != std::string::npos)
        replace_all(out, "MMMM", full_month_name(month));
    else if (out.find("MMM") != std::string::npos)
        replace_all(out, "MMM", short_month_name(month));
    else
        replace_all(out, "MM", fmt::format("{:02}", month));
    replace_all(out, "DD", fmt::format("{:02}", day));
    return out;
}

// Literals are copied even after the value runs out, while placeholders left over then produce
// nothing. Body "XXX-XX" turns "abcd" into "abc-d" and "ab" into "ab-"; characters beyond the last
// placeholder are dropped.
std::string format_text_body(std::string_view body, std::string_view value) {
    std::string out;
    out.reserve(body.size());
    for (const char c : body) {
        if (!is_text_placeholder(c)) {
            out += c;
            continue;
        }
        if (value.empty()) continue;
        // One character of the value, whole; a byte that starts no
        // well-formed sequence stands for itself.
        std::string_view rest = value;
        (void)folivane_support::text::next_utf8(rest);
        const std::size_t taken = value.size() - rest.size();
        out.append(value.substr(0, taken));
        value.remove_prefix(taken);
    }
    return out;
}

}  // namespace

// Only the picture's letters are folded, so `category` must be given in lower case. "NUM{z9}" with
// "num" yields "z9", and "num{}" yields an empty body. The result is a view into `picture` and
// must not outlive it.
std::optional<std::string_view> extract_picture_body(std::string_view picture, std::string_view category) {
    if (picture.size() < category.size() + 2 || picture.back() != '}') return std::nullopt;
    for (std::size_t i = 0; i < category.size(); ++i) {
        const char c = picture[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != category[i]) return std::nullopt;
    }
    if (picture[category.size()] != '{') return std::nullopt;
    return picture.substr(category.size() + 1, picture.size() - category.size() - 2);
}

// Rounds the magnitude, lays its digits into the picture and adds the sign last. With "zz9.99",
// 3.14159 rounds to 3.14, the integer digits "003" become two blanks and "3", and the result is "
// 3.14"; for -3.14159 it is "-3.14".
std::string format_num(std::string_view body, std::string_view value_text) {
    // Text that is no number is formatted as zero, unlike in a date picture, which returns it
    // unchanged.
    const double v = detail::parse_float(value_text).value_or(0.0);
    const double a = std::fabs(v);
    // Only the first dot divides the picture; later ones are literals of the fraction.
    const std::size_t dot = body.find('.');
    const std::string_view int_picture = body.substr(0, dot);
    const bool has_fraction = dot != std::string_view::npos;
    const std::string_view frac_picture = has_fraction ? body.substr(dot + 1) : std::string_view{};
    const std::size_t n = count_placeholders(frac_picture);

    double r;
    double scale = 1.0;
    if (has_fraction && n > 0) {
        scale = std::pow(10.0, static_cast<double>(n));
        // Rounding precedes the split so that a carry reaches the integer part: 9.996 with two
        // places becomes 1000 / 100, so whole is 10 and the fraction 0.
        r = std::trunc(a * scale + H) / scale;
    } else {
        r = std::trunc(a + H);
    }
    const double whole = std::trunc(r);
    const std::uint64_t ip = to_u64(whole);
    // The subtraction leaves a small binary error, so the scaled fraction is rounded again rather
    // than just cut.
    const std::uint64_t fd = has_fraction && n > 0 ? to_u64(std::trunc((r - whole) * scale + H)) : 0;

    // Padding is capped: a picture of more placeholders than that gets its
    // digits and the literals, no more zeros.
    const std::size_t k = count_placeholders(int_picture);
    std::string digits = std::to_string(ip);
    const std::size_t w = std::min(std::max(k, digits.size()), PADDING_LIMIT);
    if (digits.size() < w) digits.insert(0, w - digits.size(), '0');

    // The first placeholder decides: "z99" may blank leading zeros, "9zz" never does.
    if (const auto first = std::ranges::find_if(int_picture, is_digit_placeholder);
        first != int_picture.end() && is_zero_suppressor(*first)) {
        // Digit i pairs with placeholder i - (w - k) counted from the left
        // of the integer picture; leading surplus digits pair with none.
        std::vector<char> kinds;
        kinds.reserve(k);
        for (const char c : int_picture)
            if (is_digit_placeholder(c)) kinds.push_back(c);
        // Stops at the first digit that is not zero or whose placeholder is 9. Zero therefore
        // shows as "  0" in "zz9" but as three blanks in "zzz".
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const std::size_t from_right = digits.size() - i;
            const bool suppressible = from_right <= k && is_zero_suppressor(kinds[k - from_right]);
            if (digits[i] == '0' && suppressible)
                digits[i] = ' ';
            else
                break;
        }
    }

    std::string out;
    out.reserve(body.size() + digits.size() + 2);
    std::size_t next = 0;
    for (const char c : int_picture) {
        if (!is_digit_placeholder(c)) {
            out += c;
        } else if (next < digits.size()) {
            out += digits[next++];
        }
    }
    // Digits beyond the placeholders are kept, so 1234 in "99" still gives "1234".
    out.append(digits, next);

    if (has_fraction) {
        out += '.';
        std::string fraction = std::to_string(fd);
        const std::size_t width = std::min(n, PADDING_LIMIT);
        // to_string drops leading zeros that matter in a fraction: 3.05 with two places has fd 5,
        // which must become "05".
        if (fraction.size() < width) fraction.insert(0, width - fraction.size(), '0');
        std::size_t f = 0;
        for (const char c : frac_picture) {
            if (!is_digit_placeholder(c)) {
                out += c;
            } else if (f < fraction.size()) {
                out += fraction[f++];
            }
        }
    }

    if (v < 0) {
        // Blanks left by suppressed zeros are removed so that the sign stands directly before the
        // number.
        const std::string_view trimmed = value::trim_white_space_start(out);
        return "-" + std::string(trimmed);
    }
    return out;
}

// A picture with an unknown category or without its closing brace falls through to the last line.
std::string format_picture(std::string_view picture, std::string_view value_text) {
    if (const auto body = extract_picture_body(picture, "num")) return format_num(*body, value_text);
    if (const auto body = extract_picture_body(picture, "date")) return format_date_body(*body, value_text);
    if (const auto body = extract_picture_body(picture, "text")) return format_text_body(*body, value_text);
    return std::string(value_text);
}

// Needs two arguments, the picture first. Only a null picture gives null here; the value is not
// tested for it.
Result builtin_format(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value::null();
    // The storage strings are declared before their views because a view may point into them and
    // is used until the result is built.
    std::string picture_storage;
    const std::string_view picture = view_of(args[0], picture_storage);
    std::string value_storage;
    const std::string_view value_text = view_of(args[1], value_storage);
    if (auto refused = charge_text_work(budget, picture.size() + value_text.size())) return std::unexpected(*refused);
    std::string out = format_picture(picture, value_text);
    // The result can be longer than the inputs already charged for, so its own size is checked
    // before it becomes a value.
    if (auto refused = check_new_text(budget, out.size())) return std::unexpected(*refused);
    return text_value(budget, std::move(out));
}

}  // namespace formcalc_interpreter::builtins
