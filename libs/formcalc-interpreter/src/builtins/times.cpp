// Time texts and time numbers (milliseconds since midnight GMT plus one):
// zones and meridiem are applied when reading; output is always GMT.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string>

#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// 24 * 60 * 60 * 1000, the modulus that wraps a time shifted by its zone back into one day.
constexpr std::int64_t DAY_MS = 86'400'000;

// Indexed by the style number of builtin_timefmt; entry 0 also serves every style outside 1 to 4.
constexpr std::array<std::string_view, 5> TIME_STYLES = {"h:MM:SS A", "h:MM A", "HH:MM:SS", "HH:MM:SS Z",
                                                         "H.MM' Uhr 'Z"};
constexpr std::string_view DEFAULT_TIME_PICTURE = "h:MM:SS A";

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional '+', then digits only, within 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // Just one plus is dropped, so "+5" reads as 5 while "++5" fails the digit test below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (!is_digit(c)) return std::nullopt;
    std::uint64_t out = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // A value past 64 bits sets an error code here, so a long run of digits is refused instead of
    // wrapping.
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return out;
}

// The time part of a combined date and time: after the last capital "T"
// that is not the one of a " GMT" designator.
std::string_view after_date_part(std::string_view text) {
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'T') continue;
        // The letters before the T are compared in either case, but the T itself must be a
        // capital. In "2024-01-01T10:00 GMT" the first T cuts and the last one does not, leaving
        // "10:00 GMT".
        const bool designator =
            i >= 3 && text[i - 3] == ' ' && (text[i - 2] | 0x20) == 'g' && (text[i - 1] | 0x20) == 'm';
        if (!designator) cut = i;
    }
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

}  // namespace

// Gives signed minutes to the east of GMT. Empty text is zero; otherwise a sign must come first,
// followed by two digits (hours) or four (hours and minutes). Other characters between the digits
// are skipped, so "+05:30" and "+0530" both give 330, and "-08" gives -480.
std::optional<std::int64_t> parse_timezone_offset(std::string_view text) {
    text = trim_ascii(text);
    if (text.empty()) return 0;
    std::int64_t sign = 0;
    if (text.front() == '+')
        sign = 1;
    else if (text.front() == '-')
        sign = -1;
    else
        return std::nullopt;
    std::int64_t digits[4];
    std::size_t count = 0;
    for (const char c : text.substr(1)) {
        if (!is_digit(c)) continue;
        if (count == 4) return std::nullopt;
        digits[count++] = c - '0';
    }
    if (count == 2) return sign * (digits[0] * 10 + digits[1]) * 60;
    if (count == 4) return sign * ((digits[0] * 10 + digits[1]) * 60 + digits[2] * 10 + digits[3]);
    return std::nullopt;
}

// Keeps only digits and dots, then reads the part before the first dot in pairs: "143005.25" gives
// 14, 30, 5 and the fraction "25". Two, four or six digits are required; ranges are left for
// parse_time_string to check.
std::optional<ClockReading> parse_compact_time(std::string_view time) {
    std::string kept;
    for (const char c : time)
        if (is_digit(c) || c == '.') kept += c;
    const std::size_t dot = kept.find('.');
    const std::string_view whole = std::string_view(kept).substr(0, dot);
    ClockReading out;
    if (dot != std::string::npos) out.fraction = kept.substr(dot + 1);
    if (whole.size() != 2 && whole.size() != 4 && whole.size() != 6) return std::nullopt;
    const auto pair = [&](std::size_t at) {
        return static_cast<std::uint64_t>((whole[at] - '0') * 10 + (whole[at + 1] - '0'));
    };
    out.hours = pair(0);
    if (whole.size() >= 4) out.minutes = pair(2);
    if (whole.size() == 6) out.seconds = pair(4);
    return out;
}

// Returns milliseconds since midnight GMT, from 0 to DAY_MS - 1, without the plus one that
// builtin_time2num adds. The text is taken apart from the outside in: date, zone, meridiem, then
// the clock itself.
std::optional<std::int64_t> parse_time_string(std::string_view input) {
    // The date is cut before the letters are raised to capitals, so a small "t" in the input never
    // counts as the date separator.
    std::string text(after_date_part(value::trim_white_space(input)));
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string_view rest = text;

    std::int64_t offset = 0;
    std::string_view time;
    if (rest.ends_with('Z')) {
        rest.remove_suffix(1);
        while (!rest.empty() && is_ascii_space(rest.back())) rest.remove_suffix(1);
        time = rest;
    } else if (const std::size_t gmt = rest.find(" GMT"); gmt != std::string_view::npos) {
        time = trim_ascii(rest.substr(0, gmt));
        offset = parse_timezone_offset(trim_ascii(rest.substr(gmt + 4))).value_or(0);
    } else {
        time = rest;
        // Walks back over a possible offset until it meets a sign. "14:30:00-05:00" splits at the
        // minus into "14:30:00" and -300 minutes; any other character ends the walk and the offset
        // stays zero.
        for (std::size_t i = rest.size(); i-- > 0;) {
            const char c = rest[i];
            if (is_digit(c) || c == ':' || c == '.') continue;
            if (c == '+' || c == '-') {
                time = rest.substr(0, i);
                offset = parse_timezone_offset(rest.substr(i)).value_or(0);
            }
            break;
        }
    }

    enum class Meridiem { None, Am, Pm } meridiem = Meridiem::None;
    // The zone is already gone here, so the meridiem is at the end even in "2:30 PM GMT".
    if (time.size() >= 3 && (time.ends_with(" AM") || time.ends_with(" PM"))) {
        meridiem = time.ends_with(" AM") ? Meridiem::Am : Meridiem::Pm;
        time.remove_suffix(3);
        while (!time.empty() && is_ascii_space(time.back())) time.remove_suffix(1);
    }

    ClockReading clock;
    if (time.find(':') != std::string_view::npos) {
        // The third piece starts as "0" so that "9:05" reads with zero seconds.
        std::string_view pieces[3] = {{}, {}, "0"};
        std::size_t count = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= time.size() && count < 3; ++i) {
            // The end of the text closes a piece just as a colon does, which is why the loop runs
            // one step past the last character.
            if (i == time.size() || time[i] == ':') {
                pieces[count++] = time.substr(start, i - start);
                start = i + 1;
            }
        }
        std::string_view seconds = pieces[2];
        if (const std::size_t dot = seconds.find('.'); dot != std::string_view::npos) {
            clock.fraction = seconds.substr(dot + 1);
            seconds = seconds.substr(0, dot);
        }
        const auto h = read_unsigned(pieces[0]);
        const auto m = read_unsigned(pieces[1]);
        const auto s = read_unsigned(seconds);
        if (!h || !m || !s) return std::nullopt;
        clock.hours = *h, clock.minutes = *m, clock.seconds = *s;
    } else {
        auto compact = parse_compact_time(time);
        if (!compact) return std::nullopt;
        clock = std::move(*compact);
    }

    std::uint64_t millis = 0;
    if (!clock.fraction.empty()) {
        // Three digits make milliseconds: "5" is padded to "500", and "1239" is cut to "123"
        // without rounding.
        std::string f = clock.fraction.substr(0, 3);
        f.resize(3, '0');
        const auto ms = read_unsigned(f);
        if (!ms) return std::nullopt;
        millis = *ms;
    }
    // 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
    if (meridiem == Meridiem::Am && clock.hours == 12) clock.hours = 0;
    if (meridiem == Meridiem::Pm && clock.hours < 12) clock.hours += 12;
    // Must follow the meridiem step and come before the multiplication, which these limits keep
    // far from overflow. 24:00 and a 60th second are refused.
    if (clock.hours > 23 || clock.minutes > 59 || clock.seconds > 59) return std::nullopt;
    const auto in_day =
        static_cast<std::int64_t>(millis + 1000 * (clock.seconds + 60 * clock.minutes + 3600 * clock.hours));
    // A zone ahead of GMT is subtracted. 01:00 at +02:00 gives -3,600,000; the remainder keeps
    // that sign, so a day is added and the result is 82,800,000, or 23:00 GMT.
    std::int64_t r = (in_day - 60'000 * offset) % DAY_MS;
    if (r < 0) r += DAY_MS;
    return r;
}

// Expects n of at least 1, where 1 is midnight. The picture is not followed letter by letter: the
// presence of "A", "Z" and "SS" picks one of five fixed layouts. With "h:MM:SS A", 45,000,001
// gives "12:30:00 PM".
std::string format_time_number(std::int64_t n, std::string_view picture) {
    const std::int64_t secs = ((n - 1) / 1000) % 86'400;
    const std::int64_t hours = secs / 3600;
    const std::int64_t minutes = secs % 3600 / 60;
    const std::int64_t seconds = secs % 60;
    const bool a = picture.find('A') != std::string_view::npos;
    const bool z = picture.find('Z') != std::string_view::npos;
    const bool ss = picture.find("SS") != std::string_view::npos;
    // Hours 0 and 12 both show as 12 on the twelve-hour clock.
    const std::int64_t twelve = hours % 12 == 0 ? 12 : hours % 12;
    const std::string_view meridiem = secs < 43'200 ? "AM" : "PM";
    // The tests run from the most specific to the least; an earlier plain "A" test would lose the
    // zone or the seconds.
    if (a && z) return fmt::format("{}:{:02}:{:02} {} GMT", twelve, minutes, seconds, meridiem);
    if (a && ss) return fmt::format("{}:{:02}:{:02} {}", twelve, minutes, seconds, meridiem);
    if (a) return fmt::format("{}:{:02} {}", twelve, minutes, meridiem);
    if (z) return fmt::format("{:02}:{:02}:{:02} GMT", hours, minutes, seconds);
    return fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
}

// Unreadable text gives 0. Midnight gives 1, because of the added one, so the two results stay
// distinct.
Result builtin_time2num(Args args, budget::Budget& budget) {
    if (any_null(args)) return Value::null();
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    // The budget is charged for the length before the text is parsed, and a refusal ends the call
    // with its error.
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(*refused);
    const auto ms = parse_time_string(text);
    return Value::number(ms ? static_cast<double>(*ms + 1) : 0.0);
}

Result builtin_isotime2num(Args args, budget::Budget& budget) { return builtin_time2num(args, budget); }

Result builtin_num2time(Args args, budget::Budget& budget) {
    if (any_null(args)) return Value::null();
    const std::int64_t n = truncating(args[0]);
    // Zero is what builtin_time2num gives for unreadable text, so it turns into an empty string
    // here. The test also keeps n - 1 from going negative in format_time_number.
    if (n < 1) return Value::string({});
    std::string storage;
    const std::string_view picture = args.size() > 1 ? view_of(args[1], storage) : DEFAULT_TIME_PICTURE;
    if (auto refused = charge_text_work(budget, picture.size())) return std::unexpected(*refused);
    return Value::string(format_time_number(n, picture));
}

Result builtin_timefmt(Args args, budget::Budget&) {
    const std::int64_t style = args.empty() ? 0 : truncating(args[0]);
    const std::string_view picture =
        style >= 1 && style <= 4 ? TIME_STYLES[static_cast<std::size_t>(style)] : TIME_STYLES[0];
    return Value::string(std::string(picture));
}

}  // namespace formcalc_interpreter::builtins
