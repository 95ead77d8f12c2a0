/*
 * Judges, converts and compares metadata dates and values as text, without building a calendar
 * value. Dates are read at fixed byte offsets or reduced to their digits: xmp_date_to_comparable
 * makes the digit strings that dates_match can then compare over their common length. Unreadable
 * input shows up as false or an empty optional. No function keeps state between calls.
 */
#include "pdf_compliance/xmp/dates.hpp"

#include "pdf_compliance/check/xmp_text.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::xmp {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The two digits at `at` as a number; none when either is not a digit.
std::optional<int> two_digits(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1])) return std::nullopt;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

// The length decides how many fields are checked: "2024" ends after the year, "2024-03-09" after
// the day.
bool is_valid_iso8601(std::string_view raw) {
    const std::string_view text = text_rules::trim_unicode_ws(raw);
    const std::size_t n = text.size();
    if (n < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_digit(text[i])) return false;
    }
    if (n == 4) return true;
    if (text[4] != '-') return false;
    if (n <= 6) return true;
    const auto month = two_digits(text, 5);
    // YYYY-MM, YYYY-MM- and YYYY-MM-D (7 to 9 bytes) stop here.
    if (!month || *month < 1 || *month > 12) return false;
    if (n <= 9) return true;
    if (text[7] != '-') return false;
    const auto day = two_digits(text, 8);
    if (!day || *day < 1 || *day > 31) return false;
    if (n == 10) return true;
    // Past the day a time needs the T and two hour digits, 13 bytes in all, so 11 or 12 bytes
    // fail.
    if (n <= 12) return false;
    if (text[10] != 'T' || !two_digits(text, 11)) return false;
    const std::string_view rest = text.substr(13);
    return rest.find("Z+") == std::string_view::npos && rest.find("Z-") == std::string_view::npos;
}

std::optional<std::int64_t> parse_xmp_tz_offset_minutes(std::string_view raw) {
    const std::string_view text = text_rules::trim_unicode_ws(raw);
    if (text.ends_with('Z')) return 0;
    if (text.size() < 17) return std::nullopt;
    std::size_t sign_at = std::string_view::npos;
    // Searches backwards and stops at index 16, so the hyphens of the date are not read as a sign.
    // In "2024-01-15T10:30+02:00" the plus stands exactly at 16.
    for (std::size_t i = text.size(); i-- > 16;) {
        if (text[i] == '+' || text[i] == '-') {
            sign_at = i;
            break;
        }
    }
    if (sign_at == std::string_view::npos) return std::nullopt;
    const std::string_view offset = text.substr(sign_at + 1);
    const std::size_t colon = offset.find(':');
    const std::string_view hours_text = offset.substr(0, colon);
    std::string_view minutes_text;
    if (colon != std::string_view::npos) {
        minutes_text = offset.substr(colon + 1);
        minutes_text = minutes_text.substr(0, minutes_text.find(':'));
    }
    // A piece that does not parse counts as 0. "-05:30" gives 5 * 60 + 30 = 330, then -330 with
    // the sign.
    const std::int64_t hours = text_rules::parse_plus_decimal<std::int64_t>(hours_text).value_or(0);
    const std::int64_t minutes = text_rules::parse_plus_decimal<std::int64_t>(minutes_text).value_or(0);
    const std::int64_t sign = text[sign_at] == '+' ? 1 : -1;
    // Saturating: the pieces are file text and may be any 18-digit number.
    const std::int64_t total =
        folivane_support::num::saturating_add(folivane_support::num::saturating_mul<std::int64_t>(hours, 60), minutes);
    return folivane_support::num::saturating_mul<std::int64_t>(sign, total);
}

bool xmp_has_nonzero_fractional_seconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot < 18) return false;
    for (std::size_t i = dot + 1; i < text.size() && is_digit(text[i]); ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

std::optional<std::string> xmp_date_to_comparable(std::string_view raw) {
    const std::string_view text = text_rules::trim_unicode_ws(raw);
    std::string digits;
    for (const char c : text) {
        if (!is_digit(c)) continue;
        digits.push_back(c);
        // Fourteen digits reach the seconds: "2024-01-15T10:30:45+02:00" becomes "20240115103045",
        // without the digits of the zone.
        if (digits.size() == 14) break;
    }
    if (digits.size() < 8) return std::nullopt;
    return digits;
}

bool dates_match(std::string_view a, std::string_view b) {
    // The shorter string sets the precision: "20240115" matches "20240115103045". An empty string
    // would match everything; xmp_date_to_comparable prevents that by returning at least eight
    // digits or none.
    const std::size_t n = std::min(a.size(), b.size());
    return a.substr(0, n) == b.substr(0, n);
}

bool values_match(std::string_view info, std::string_view xmp) {
    const std::string_view info_text = folivane_support::text::trim_end_unicode_ws(info);
    const std::string_view xmp_text = text_rules::trim_unicode_ws(xmp);
    // The undecoded text is tried first, so an info value that itself contains an entity spelling
    // still matches the same bytes in the packet.
    if (info_text == xmp_text) return true;
    return check::decode_xml_entities(xmp_text) == info_text;
}

}  // namespace pdf_compliance::xmp
