// Date texts and day numbers: the proleptic Gregorian calendar in integer
// arithmetic (no C library time functions, no locale, no zone), English
// month and weekday names, and the date built-ins over them.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <folivane_support/num.hpp>
#include <limits>
#include <string>
#include <vector>

#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// The marker keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Int128 = __int128;

// The Julian Day Number of 31 December 1899, day 0.
constexpr std::int64_t JDN_OF_DAY_ZERO = 2'415'020;

constexpr std::array<std::string_view, 12> SHORT_MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> FULL_MONTHS = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
// Starts with Monday because weekday_index returns 0 for Monday; the two must change together.
constexpr std::array<std::string_view, 7> WEEKDAYS = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

// Entry 0 is the fallback for a missing or unknown style, and entries 1 to 4 are the styles a
// formula can ask for.
constexpr std::array<std::string_view, 5> DATE_STYLES = {"MMM D, YYYY", "M/D/YY", "MMM D, YYYY", "MMMM D, YYYY",
                                                         "EEEE, MMMM D, YYYY"};
constexpr std::string_view DEFAULT_DATE_PICTURE = "MMM D, YYYY";

// Splits at runs of ASCII white space; no empty pieces.
std::vector<std::string_view> split_white(std::string_view text) {
    // The pieces are views into the text passed in, so that text must outlive them.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        // Trailing white space leaves start at the end of the text; without this test it would add
        // an empty piece.
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

// Takes decimal digits with at most one leading plus: "+7" reads as 7, while "-7", " 7", an empty
// text and 4294967296 give nothing.
std::optional<std::uint32_t> read_unsigned32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t out = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<std::int32_t> read_signed32(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        magnitude = magnitude * 10 + (c - '0');
        // The bound lets 2^31 through so that -2147483648 can be read; the positive 2147483648 is
        // refused after the loop. Checking at every digit also keeps a long run of digits from
        // overflowing the 64-bit magnitude.
        if (magnitude > std::int64_t{1} << 31) return std::nullopt;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Converts a date to days since 31 December 1899 by way of its Julian Day Number. Nothing checks
// the ranges of month and day: 30 February 2023 yields the number of 2 March, and month 13 that of
// January of the next year.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // 128 bits: parsed months and days run up to 2^32 and years to 2^31,
    // whose products stay far inside; the answer saturates to 64 bits.
    const Int128 a = (14 - Int128{month}) / 12;
    // The year is counted from March (a is 1 for January and February), which puts the leap day at
    // its end. Adding 4800, twelve whole 400-year cycles, keeps y from going negative for years
    // from -4799 on, which matters because the divisions truncate towards zero.
    const Int128 y = Int128{year} + 4800 - a;
    const Int128 m = Int128{month} + 12 * a - 3;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92.
    // For 1 January 1900, y is 6699 and m is 10, so jdn is 2415021 and the result is 1.
    const Int128 jdn = Int128{day} + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    const Int128 n = jdn - JDN_OF_DAY_ZERO;
    if (n > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (n < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(n);
}

// Inverse of days_from_civil for real dates, peeling off centuries, years and months in turn,
// again with years that start in March.
CivilDate civil_from_days(std::int64_t n) {
    // 4a + 3 leaves the 64-bit range for day numbers above 2^61; in 128 bits
    // every day number has its date, and the year is saturated to 32 bits.
    const Int128 a = Int128{n} + JDN_OF_DAY_ZERO + 32'044;
    // b is the century, c the day within it, d the year of the century, e the day of that year and
    // m the month from March. Day 1 gives b = 66, c = 36465, d = 99, e = 306 and m = 10.
    const Int128 b = (4 * a + 3) / 146'097;
    const Int128 c = a - 146'097 * b / 4;
    const Int128 d = (4 * c + 3) / 1461;
    const Int128 e = c - 1461 * d / 4;
    const Int128 m = (5 * e + 2) / 153;
    CivilDate out;
    out.day = static_cast<std::int32_t>(e - (153 * m + 2) / 5 + 1);
    // m / 10 is 1 only for January and February, which moves them into the next calendar year: m =
    // 10 becomes month 1, and 6600 + 99 - 4800 + 1 gives 1900.
    out.month = static_cast<std::int32_t>(m + 3 - 12 * (m / 10));
    const Int128 year = 100 * b + d - 4800 + m / 10;
    if (year > std::numeric_limits<std::int32_t>::max())
        out.year = std::numeric_limits<std::int32_t>::max();
    else if (year < std::numeric_limits<std::int32_t>::min())
        out.year = std::numeric_limits<std::int32_t>::min();
    else
        out.year = static_cast<std::int32_t>(year);
    return out;
}

int weekday_index(std::int64_t n) {
    // Day 1, 1 January 1900, was a Monday and gives 0. The remainder takes the sign of the
    // dividend, so day 0 gives -1 and is lifted to 6, Sunday.
    const Int128 r = (Int128{n} - 1) % 7;
    return static_cast<int>(r < 0 ? r + 7 : r);
}

std::string_view short_month_name(std::int64_t month) {
    // A month outside 1 to 12 gives an empty name instead of reading past the table.
    return month >= 1 && month <= 12 ? SHORT_MONTHS[static_cast<std::size_t>(month - 1)] : std::string_view{};
}
std::string_view full_month_name(std::int64_t month) {
    return month >= 1 && month <= 12 ? FULL_MONTHS[static_cast<std::size_t>(month - 1)] : std::string_view{};
}

std::optional<int> lookup_month(std::string_view text) {
    // No listed word is shorter than three or longer than nine letters; the upper limit also keeps
    // the copy inside folded.
    if (text.size() < 3 || text.size() > 9) return std::nullopt;
    char folded[9];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(folded, text.size());
    // The whole word must match, so "Sept" is found but "Septem" is not.
    static constexpr std::pair<std::string_view, int> WORDS[] = {
        {"jan", 1},     {"feb", 2},      {"mar", 3},      {"apr", 4},       {"may", 5},       {"jun", 6},
        {"jul", 7},     {"aug", 8},      {"sep", 9},      {"oct", 10},      {"nov", 11},      {"dec", 12},
        {"june", 6},    {"july", 7},     {"sept", 9},     {"march", 3},     {"april", 4},     {"august", 8},
        {"january", 1}, {"october", 10}, {"february", 2}, {"november", 11}, {"december", 12}, {"september", 9}};
    for (const auto& [word, month] : WORDS)
        if (word == key) return month;
    return std::nullopt;
}

std::optional<std::int64_t> parse_iso_date_string(std::string_view text) {
    text = value::trim_white_space(text);
    // Drops the time part, whose digits would otherwise be counted with the date.
    if (const std::size_t t = text.find('T'); t != std::string_view::npos) text = text.substr(0, t);
    char digits[8];
    std::size_t count = 0;
    for (const char c : text) {
        // Separators are skipped, so "2024-03-05T10:00" and "20240305" both leave the same eight
        // digits.
        if (c < '0' || c > '9') continue;
        if (count == 8) return std::nullopt;  // more than eight digits
        digits[count++] = c;
    }
    const auto number = [&](std::size_t from, std::size_t len) {
        std::int64_t v = 0;
        for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (digits[i] - '0');
        return v;
    };
    // The digit count picks the form, and missing parts default to 1: "2024-03" leaves six digits
    // and means 1 March 2024.
    switch (count) {
        case 8:
            return days_from_civil(number(0, 4), number(4, 2), number(6, 2));
        case 6:
            return days_from_civil(number(0, 4), number(4, 2), 1);
        case 4:
            return days_from_civil(number(0, 4), 1, 1);
        default:
            return std::nullopt;
    }
}

// Replaces runs of E, M, Y and D in the picture and copies every other character as it stands. Day
// 1 with "MMM D, YYYY" gives "Jan 1, 1900".
std::string format_day_number(std::int64_t n, std::string_view picture) {
    const CivilDate date = civil_from_days(n);
    const int weekday = weekday_index(n);
    std::string out;
    out.reserve(picture.size() + 16);
    // Measures a run up to the longest symbol for its letter; what is left starts a new symbol, so
    // "DDD" on the 5th gives "055".
    const auto run_of = [&](std::size_t at, char c, std::size_t most) {
        std::size_t len = 0;
        while (at + len < picture.size() && len < most && picture[at + len] == c) ++len;
        return len;
    };
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        std::size_t used = 1;
        // Fewer than four E's are no symbol and are copied as letters, as is a lone Y.
        if (c == 'E' && run_of(i, 'E', 4) == 4) {
            out += WEEKDAYS[static_cast<std::size_t>(weekday)];
            used = 4;
        } else if (c == 'M') {
            used = run_of(i, 'M', 4);
            if (used == 4)
                out += full_month_name(date.month);
            else if (used == 3)
                out += short_month_name(date.month);
            else if (used == 2)
                fmt::format_to(std::back_inserter(out), "{:02}", date.month);
            else
                fmt::format_to(std::back_inserter(out), "{}", date.month);
        } else if (c == 'Y' && run_of(i, 'Y', 4) == 4) {
            fmt::format_to(std::back_inserter(out), "{:04}", date.year);
            used = 4;
        } else if (c == 'Y' && run_of(i, 'Y', 2) == 2) {
            const int yy = date.year % 100;
            // The remainder of a negative year is negative: -1 gives -1, which is written as 99.
            fmt::format_to(std::back_inserter(out), "{:02}", yy < 0 ? yy + 100 : yy);
            used = 2;
        } else if (c == 'D') {
            used = run_of(i, 'D', 2);
            if (used == 2)
                fmt::format_to(std::back_inserter(out), "{:02}", date.day);
            else
                fmt::format_to(std::back_inserter(out), "{}", date.day);
        } else {
            out += c;
        }
        i += used;
    }
    return out;
}

// Reads a date by one of two routes, depending on whether the picture spells the month as a name.
// The picture only settles the order of the parts; its separators are not compared with those in
// the text.
std::optional<std::int64_t> parse_date_text(std::string_view date, std::string_view picture) {
    if (date.empty()) return std::nullopt;
    // Also true for "MMMM", and lookup_month takes short and full names alike, so either picture
    // reads both.
    if (picture.find("MMM") != std::string_view::npos) {
        // A copy, so that commas can become spaces; the pieces are views into it and are used only
        // inside this block.
        std::string spaced(date);
        std::ranges::replace(spaced, ',', ' ');
        const auto pieces = split_white(spaced);
        if (pieces.size() < 3) return std::nullopt;
        std::optional<int> month = lookup_month(pieces[0]);
        std::string_view day_text = pieces[1];
        // The name may stand first or second: "Mar 5, 2024" and "5 Mar 2024" give the same day.
        if (!month) {
            month = lookup_month(pieces[1]);
            day_text = pieces[0];
        }
        if (!month) return std::nullopt;
        const auto day = read_unsigned32(day_text);
        auto year = read_signed32(pieces[2]);
        if (!day || !year) return std::nullopt;
        std::int64_t y = *year;
        // The value is tested, not the number of digits, so 24 and 0024 both become 1924.
        if (y >= 0 && y <= 99) y += 1900;
        return days_from_civil(y, *month, *day);
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is stored as well.
    for (std::size_t i = 0; i <= date.size(); ++i) {
        if (i == date.size() || date[i] == '-' || date[i] == '/' || date[i] == '.') {
            pieces.push_back(date.substr(start, i - start));
            start = i + 1;
            // Four pieces already rule out a three-part date, so the rest of the text need not be
            // split.
            if (pieces.size() > 3) break;
        }
    }
    // Covers compact and partial dates such as "20240305" or "2024-03", which split into one and
    // two pieces.
    if (pieces.size() != 3) return parse_iso_date_string(date);
    std::string_view year_text;
    std::string_view month_text;
    std::string_view day_text;
    bool two_digit_century = true;
    // A first piece of four characters is taken as the year whatever the picture says, so
    // "2024-03-05" also reads under "M/D/YY".
    if (picture.starts_with('Y') || pieces[0].size() == 4) {
        year_text = pieces[0], month_text = pieces[1], day_text = pieces[2];
        // Years written first are taken literally: under "YY-MM-DD", "24-03-05" means the year 24,
        // while "3/5/24" under "M/D/YY" means 1924.
        two_digit_century = false;
    } else if (picture.starts_with('D')) {
        day_text = pieces[0], month_text = pieces[1], year_text = pieces[2];
    } else {
        month_text = pieces[0], day_text = pieces[1], year_text = pieces[2];
    }
    const auto year = read_signed32(year_text);
    const auto month = read_unsigned32(month_text);
    const auto day = read_unsigned32(day_text);
    if (!year || !month || !day) return std::nullopt;
    std::int64_t y = *year;
    if (two_digit_century && y >= 0 && y <= 99) y += 1900;
    return days_from_civil(y, *month, *day);
}

Result builtin_date2num(Args args, budget::Budget& budget) {
    // Comes before any argument is viewed as text, so a Null date or picture gives Null and not
    // the 0 of an unreadable date.
    if (any_null(args)) return Value::null();
    std::string storage;
    const std::string_view date = value::trim_white_space(view_of(args[0], storage));
    std::string picture_storage;
    // The default picture spells the month, so without a second argument "2024-03-05" takes the
    // month-name route, makes a single piece and ends as 0.
    const std::string_view picture = args.size() > 1 ? view_of(args[1], picture_storage) : DEFAULT_DATE_PICTURE;
    // The work is charged before the parsing, so a spent budget stops the call before the text is
    // scanned.
    if (auto refused = charge_text_work(budget, date.size() + picture.size())) return std::unexpected(*refused);
    const auto n = parse_date_text(date, picture);
    // Unreadable text gives 0, a number that builtin_num2date turns into the empty string.
    return Value::number(n ? static_cast<double>(*n) : 0.0);
}

Result builtin_num2date(Args args, budget::Budget& budget) {
    if (any_null(args)) return Value::null();
    const std::int64_t n = truncating(args[0]);
    std::string storage;
    const std::string_view picture = args.size() > 1 ? view_of(args[1], storage) : DEFAULT_DATE_PICTURE;
    // Day numbers start at 1, so 0 and negatives have no text even though format_day_number could
    // render them.
    if (n < 1) return Value::string({});
    // No symbol grows to more than three times its letters (a saturated
    // year of eleven bytes for "YYYY"), so the text made is bounded by the
    // picture; it is checked against the budget once made.
    if (auto refused = charge_text_work(budget, picture.size())) return std::unexpected(*refused);
    std::string out = format_day_number(n, picture);
    if (auto refused = check_new_text(budget, out.size())) return std::unexpected(*refused);
    return text_value(budget, std::move(out));
}

Result builtin_datefmt(Args args, budget::Budget&) {
    // A missing style counts as 0; that and anything outside 1 to 4 selects entry 0, so the index
    // stays inside the table. The result is a picture, not a formatted date.
    const std::int64_t style = args.empty() ? 0 : truncating(args[0]);
    const std::string_view picture =
        style >= 1 && style <= 4 ? DATE_STYLES[static_cast<std::size_t>(style)] : DATE_STYLES[0];
    return Value::string(std::string(picture));
}

Result builtin_isodate2num(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value::null();
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(*refused);
    // No trimming is needed here, since parse_iso_date_string trims the text itself.
    const auto n = parse_iso_date_string(text);
    return Value::number(n ? static_cast<double>(*n) : 0.0);
}

}  // namespace formcalc_interpreter::builtins
