/*
 * Splits the bytes of a Type 1 font program into PostScript tokens and reads the charstring
 * dictionary and numbers from them. Stream keeps one cursor, `offset_`, over bytes it does not
 * own, and the tokens and byte runs it returns are views into them, usable only while those bytes
 * live. `parse_charstrings` alternates between two ways of reading: tokens up to RD, then a
 * counted run of raw bytes that must not be tokenized. The number parsers work on a single token
 * and give nullopt when it is malformed.
 */
#include "pdf_font/font/type1/stream.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "cff_parser/utf8.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/font/type1.hpp"

namespace pdf_font::font::type1::stream {

namespace log = folivane_support::log;

namespace {

constexpr std::string_view TARGET = "pdf_font::font::type1";
// Returned for `<>`. It is a constant and not a view of the input, so its address says nothing
// about the position in the data.
constexpr std::string_view EMPTY_STRING_TOKEN = "( )";

// Fonts use either name for the procedure that reads the binary bytes of an entry.
bool is_rd(std::string_view t) { return t == "RD" || t == "-|"; }

}  // namespace

std::optional<std::string_view> Stream::next_token() {
    // Runs on a local cursor over the class table: the binary eexec part is
    // tokenized too (the clear-text keys are looked for to the end), so this
    // loop sees every byte of the program.
    const std::uint8_t* const bytes = data_.data();
    const std::size_t n = data_.size();
    std::size_t i = offset_;
    // Stores the local cursor before the token is returned. The paths that return without this
    // helper must set `offset_` themselves, or the next call would read the same bytes again.
    auto text = [&](std::size_t from, std::size_t to) {
        offset_ = i;
        return std::string_view(reinterpret_cast<const char*>(bytes) + from, to - from);
    };
    while (true) {
        while (i < n && is_whitespace(bytes[i])) ++i;
        if (i >= n) {
            offset_ = i;
            return std::nullopt;
        }
        const std::uint8_t b = bytes[i];
        const std::size_t start = i;
        // An ordinary token; `)` starts one too, and runs on to the next
        // white space or delimiter.
        if (is_regular(b) || b == ')') {
            ++i;
            while (i < n && is_regular(bytes[i])) ++i;
            return text(start, i);
        }
        switch (b) {
            case '%':
                while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
                // Takes one line-end byte; the second byte of a CR LF pair is then skipped as
                // white space.
                if (i < n) ++i;
                continue;
            case '(':
            case '[':
            case ']':
            case '{':
            case '}':
                // Strings are not read as a unit: `(ab)` comes out as the three tokens `(`, `ab`
                // and `)`.
                ++i;
                return text(start, i);
            default:
                break;
        }
        // `/`, `<` or `>`. Alone at the very end these bytes are skipped.
        if (i + 1 >= n) {
            ++i;
            continue;
        }
        const std::uint8_t next = bytes[i + 1];
        if (b == '/') {
            if (is_regular(next)) {
                // The slash stays in the token, which lets callers tell a name from a plain word.
                // `/A/B` gives `/A` and then `/B`.
                i += 2;
                while (i < n && is_regular(bytes[i])) ++i;
                return text(start, i);
            }
            // A lone slash; white space after it is consumed, a delimiter is not.
            i += is_whitespace(next) ? 2 : 1;
            return text(start, start + 1);
        }
        // Only `<<` and `>>` get here, as a slash has been dealt with above.
        if (next == b) {
            i += 2;
            return text(start, i);
        }
        if (b == '<' && next == '>') {
            i += 2;
            offset_ = i;
            return EMPTY_STRING_TOKEN;
        }
        i += 1;
        return text(start, i);
    }
}

// Gives the token that repeated `next_token` calls would reach first with a leading slash, but
// finds it with `memchr`. It relies on the token rules of `next_token`, so a change there must be
// checked here as well.
std::optional<std::string_view> Stream::next_slash_token() {
    const auto* const bytes = reinterpret_cast<const char*>(data_.data());
    const std::size_t n = data_.size();
    // `offset_` is always at a token boundary. No token but a comment or one
    // that starts with `/` can hold a `/` or `%`, so the first of those two
    // bytes from here starts a token.
    const char* slash = nullptr;  // the next `/` at or after `offset_`, once searched for
    const char* percent = nullptr;
    while (offset_ < n) {
        const char* const from = bytes + offset_;
        const std::size_t left = n - offset_;
        // A hit that still lies at or after the cursor is reused, so a long run of comments does
        // not search for the same distant slash again. The end pointer stands for "none left".
        if (slash == nullptr || slash < from) {
            slash = static_cast<const char*>(std::memchr(from, '/', left));
            if (slash == nullptr) slash = bytes + n;
        }
        if (percent == nullptr || percent < from) {
            percent = static_cast<const char*>(std::memchr(from, '%', left));
            if (percent == nullptr) percent = bytes + n;
        }
        if (slash == bytes + n && percent == bytes + n) {
            offset_ = n;
            return std::nullopt;
        }
        // A slash inside a comment must not count. In `% a /X`, a new line and `/Y`, the percent
        // comes first, the line is skipped, and the search goes on to `/Y`.
        if (percent < slash) {
            // A comment, to the end of its line.
            std::size_t i = static_cast<std::size_t>(percent - bytes);
            while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
            offset_ = i < n ? i + 1 : i;
            continue;
        }
        offset_ = static_cast<std::size_t>(slash - bytes);
        return next_token();
    }
    return std::nullopt;
}

std::optional<std::string_view> Stream::peek_token() {
    const std::size_t saved = offset_;
    const auto token = next_token();
    offset_ = saved;
    return token;
}

std::optional<std::span<const std::uint8_t>> Stream::read_bytes(std::uint64_t n) {
    // The first test keeps the subtraction from wrapping, and subtracting instead of adding `n` to
    // the offset keeps a huge `n` from overflowing. On failure the cursor does not move.
    if (offset_ > data_.size() || data_.size() - offset_ < n) return std::nullopt;
    auto bytes = data_.subspan(offset_, static_cast<std::size_t>(n));
    offset_ += static_cast<std::size_t>(n);
    return bytes;
}

std::optional<CharStrings> Stream::parse_charstrings(std::size_t len_iv, bool encrypted) {
    CharStrings out;
    auto read_entry = [&](std::string_view name, std::int64_t count) -> bool {
        // The cursor must stand right after RD. The separator is not part of the counted bytes;
        // including it would shift the data and spoil the decryption.
        skip_separator();
        if (count < 0) return false;
        const auto bytes = read_bytes(static_cast<std::uint64_t>(count));
        if (!bytes) return false;
        auto plain = decrypt_charstring(*bytes, len_iv, encrypted);
        if (!plain) return false;
        if (!cff_parser::utf8::is_valid(name)) return false;
        std::string key(name);
        // Names keep the order of the file. For a repeated name the map keeps the last charstring,
        // while the list holds the name twice.
        out.names.push_back(key);
        out.charstrings.insert_or_assign(std::move(key), std::move(*plain));
        return true;
    };

    // Up to the first entry, everything but a name, a count and RD is passed over.
    std::optional<std::string_view> pending_name;
    // Later values replace earlier ones. In `/CharStrings 100 dict dup begin /.notdef 9 RD` the
    // name and count in force at RD are `.notdef` and 9.
    std::optional<std::int64_t> pending_count;
    while (true) {
        const auto token = next_token();
        if (!token) return std::nullopt;
        // An empty dictionary is a valid result, but input that runs out before the first entry is
        // not.
        if (*token == "end") return out;
        if (token->starts_with('/')) {
            pending_name = token->substr(1);
        } else if (token->find_first_not_of("0123456789#") == std::string_view::npos) {
            pending_count = parse_int(*token);
        } else if (is_rd(*token)) {
            if (!pending_name || !pending_count) return std::nullopt;
            if (!read_entry(*pending_name, *pending_count)) return std::nullopt;
            break;
        }
    }

    while (true) {
        // After an entry: ND or |- goes on, a name is put back for the next entry.
        const std::size_t before = offset_;
        const auto end = next_token();
        // Once an entry has been read, input that stops here or an unexpected word ends the list
        // and keeps what was collected.
        if (!end) return out;
        if (end->starts_with('/')) {
            offset_ = before;
        } else if (*end != "ND" && *end != "|-") {
            log::error(TARGET, "invalid charstring in end, expected ND, found {}", *end);
            if (out.names.empty()) return std::nullopt;
            return out;
        }

        auto name = next_token();
        if (!name) return std::nullopt;
        if (*name == "end") return out;
        // The slash is optional here, so a bare word in this place is taken as a glyph name too.
        if (name->starts_with('/')) name = name->substr(1);
        const auto count_token = next_token();
        const auto count = count_token ? parse_int(*count_token) : std::nullopt;
        // A missing or malformed count also ends the list without an error, whereas a wrong word
        // in the place of RD fails the whole parse.
        if (!count) return out;
        const auto rd = next_token();
        if (!rd) return std::nullopt;
        if (!is_rd(*rd)) {
            log::error(TARGET, "invalid charstring in start, expected RD");
            return std::nullopt;
        }
        if (!read_entry(*name, *count)) return std::nullopt;
    }
}

std::optional<std::int64_t> parse_int(std::string_view token) {
    auto parse_in_base = [](std::string_view digits, int base) -> std::optional<std::int64_t> {
        // An optional sign, then at least one digit of the base.
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty()) return std::nullopt;
        std::int64_t value = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'z') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'Z') {
                d = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            // Letters continue after 9, in either case, so F is 15: `16#FF` gives 255, and `8#9`
            // is refused.
            if (d >= base) return std::nullopt;
            // Accumulate toward the sign so the most negative value fits.
            const auto scaled = folivane_support::num::checked_mul<std::int64_t>(value, base);
            if (!scaled) return std::nullopt;
            const auto next = negative ? folivane_support::num::checked_sub<std::int64_t>(*scaled, d)
                                       : folivane_support::num::checked_add<std::int64_t>(*scaled, d);
            if (!next) return std::nullopt;
            value = *next;
        }
        return value;
    };

    const std::size_t hash = token.find('#');
    // A base has one or two characters, so the hash must be at index 1 or 2. At any other place
    // the token goes to the decimal parser, which refuses the hash.
    if (hash == 1 || hash == 2) {
        const std::string_view base_text = token.substr(0, hash);
        const bool two_digits = hash == 2 && base_text[0] >= '0' && base_text[0] <= '9';
        // A plus sign may take the place of the first digit: `+8#17` is 15.
        const bool plus_digit = hash == 2 && base_text[0] == '+';
        if (hash == 2 && !two_digits && !plus_digit) return std::nullopt;
        int base = 0;
        for (char c : base_text) {
            if (c == '+') continue;
            if (c < '0' || c > '9') return std::nullopt;
            base = base * 10 + (c - '0');
        }
        if (base < 2 || base > 36) return std::nullopt;
        return parse_in_base(token.substr(hash + 1), base);
    }
    return parse_in_base(token, 10);
}

std::optional<float> parse_f32(std::string_view token) {
    std::string_view body = token;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        // The sign is removed by hand because `std::from_chars` does not accept a leading plus.
        body.remove_prefix(1);
    }
    // Only `a` is lowered, so `b` must be given in lower case.
    auto iequals = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (c != b[i]) return false;
        }
        return true;
    };
    float value = 0;
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        value = std::numeric_limits<float>::infinity();
    } else if (iequals(body, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
    } else {
        // Digits with an optional fraction and exponent, and at least one digit.
        std::size_t i = 0, digits = 0;
        const std::size_t n = body.size();
        while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
        if (i < n && body[i] == '.') {
            ++i;
            while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
        }
        // Accepts `5.` and `.5` but not a lone `.`.
        if (digits == 0) return std::nullopt;
        bool exponent_negative = false;
        if (i < n && (body[i] == 'e' || body[i] == 'E')) {
            ++i;
            if (i < n && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
            std::size_t exp_digits = 0;
            while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
            if (exp_digits == 0) return std::nullopt;
        }
        if (i != n) return std::nullopt;
        const auto [ptr, ec] = std::from_chars(body.data(), body.data() + n, value, std::chars_format::general);
        // `std::from_chars` leaves `value` unchanged when the number is out of range, so the
        // result is chosen here by the exponent's sign: `1e99` becomes infinity and `1e-99`
        // becomes 0.
        if (ec == std::errc::result_out_of_range) {
            value = exponent_negative ? 0.0f : std::numeric_limits<float>::infinity();
        } else if (ec != std::errc{} || ptr != body.data() + n) {
            return std::nullopt;
        }
    }
    // Applied last, so it also covers infinity and zero: `-inf` is negative infinity and `-0` is
    // negative zero.
    return negative ? -value : value;
}

}  // namespace pdf_font::font::type1::stream
