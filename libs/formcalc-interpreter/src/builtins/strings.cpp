#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <folivane_support/text.hpp>
#include <memory>

#include "family.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// Positions count characters as next_utf8 splits a text: a well-formed
// sequence is one character, and so is each byte that starts none, so cuts
// never split a character and ill-formed bytes pass through unchanged.
std::size_t char_end(std::string_view text, std::size_t byte) {
    std::string_view rest = text.substr(byte);
    (void)folivane_support::text::next_utf8(rest);
    return text.size() - rest.size();
}

// The bytes from `byte` on that are ASCII, eight at a time: each is one
// character, so long ASCII runs need no decoding.
std::size_t ascii_run(std::string_view text, std::size_t byte, std::uint64_t limit) {
    const std::size_t start = byte;
    while (text.size() - byte >= 8 && byte - start + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + byte, 8);
        if (word & 0x8080808080808080ULL) break;
        byte += 8;
    }
    while (byte < text.size() && byte - start < limit && static_cast<unsigned char>(text[byte]) < 0x80) ++byte;
    return byte - start;
}

// The byte offset after `n` characters from `byte`, or the end.
std::size_t skip_chars(std::string_view text, std::size_t byte, std::uint64_t n) {
    while (n > 0 && byte < text.size()) {
        if (const std::size_t run = ascii_run(text, byte, n); run > 0) {
            byte += run;
            n -= run;
            continue;
        }
        byte = char_end(text, byte);
        --n;
    }
    return byte;
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t byte = 0; byte < text.size();) {
        if (const std::size_t run = ascii_run(text, byte, text.size()); run > 0) {
            byte += run;
            n += run;
            continue;
        }
        byte = char_end(text, byte);
        ++n;
    }
    return n;
}

// Occurrences Replace may handle for one step: each is work of its own.
constexpr std::size_t OCCURRENCES_PER_STEP = 1;

// Needles up to this length are searched plainly.
constexpr std::size_t SHORT_NEEDLE = 16;

// Walks a text forwards to the occurrences of a needle (not empty), keeping
// the character count at a boundary.
class Cursor {
public:
    Cursor(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    std::size_t byte() const { return byte_; }
    std::size_t chars() const { return chars_; }

    void advance_to(std::size_t target) {
        while (byte_ < target) {
            if (const std::size_t run = ascii_run(text_, byte_, target - byte_); run > 0) {
                byte_ += run;
                chars_ += run;
                continue;
            }
            byte_ = char_end(text_, byte_);
            ++chars_;
        }
    }
    // The next occurrence that begins on a character boundary at or after
    // the cursor, which moves to it; npos when none.
    std::size_t find() {
        for (;;) {
            const std::size_t at = raw_find(byte_);
            if (at == std::string_view::npos) return at;
            advance_to(at);
            if (byte_ == at) return at;
        }
    }

private:
    // A plain search compares the whole needle at every candidate, which a
    // long needle over a long text of its first character makes quadratic;
    // glibc's memmem is linear for any needle (the two-way algorithm). Short
    // needles, the usual ones, keep the plain search, which stops reading at
    // the match.
    std::size_t raw_find(std::size_t from) const {
        if (needle_.size() > text_.size() - from) return std::string_view::npos;
        if (needle_.size() <= SHORT_NEEDLE) return text_.find(needle_, from);
        const void* at = memmem(text_.data() + from, text_.size() - from, needle_.data(), needle_.size());
        return at == nullptr ? std::string_view::npos
                             : static_cast<std::size_t>(static_cast<const char*>(at) - text_.data());
    }

    std::string_view text_;
    std::string_view needle_;
    std::size_t byte_ = 0;
    std::size_t chars_ = 0;
};

// A new text of the given parts, checked and paid for before it is built.
Result joined_text(budget::Budget& budget, std::initializer_list<std::string_view> parts) {
    std::size_t bytes = 0;
    for (std::string_view p : parts) bytes += p.size();
    if (auto refused = check_new_text(budget, bytes)) return std::unexpected(std::move(*refused));
    std::string out;
    out.reserve(bytes);
    for (std::string_view p : parts) out.append(p);
    return text_value(budget, std::move(out));
}

// Index of Stuff and Substr: 0 for an empty text or a start below 2, else
// the smaller of the last character and start - 1.
std::size_t start_index(const Value& start, std::size_t n) {
    const std::int64_t s = truncating(start);
    if (n == 0 || s < 2) return 0;
    return std::min<std::uint64_t>(n - 1, static_cast<std::uint64_t>(s - 1));
}

std::uint64_t non_negative(const Value& v) {
    const std::int64_t n = truncating(v);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// Eight ASCII bytes with every letter from `from` ('a' or 'A') to the 25th
// after it changed to the other case: bytes at or above `from` and those
// above the last letter are told apart in the high bit of each byte.
std::uint64_t ascii_case_flipped(std::uint64_t word, unsigned char from) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    const std::uint64_t at_or_above_first = word + ONES * (0x80 - from);
    const std::uint64_t above_last = word + ONES * (0x80 - (from + 26));
    const std::uint64_t letters = (at_or_above_first ^ above_last) & HIGH;
    return word ^ (letters >> 2);
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The root locale's case mapper of this thread. ICU maps UTF-8 in place of
// a round trip through UTF-16, and copies ill-formed bytes unchanged.
UCaseMap* root_case_map() {
    thread_local const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(U_SUCCESS(status) ? m : nullptr, ucasemap_close);
    }();
    return map.get();
}

// Upper case of the root locale is the same for a character wherever it
// stands (only Lithuanian, Turkish and Greek tailorings look at the
// neighbours), so the BMP's mappings are looked up in tables made once from
// ICU: one character, or (marked by the high bit) the index of a longer
// mapping such as "ß" to "SS". ICU maps the other planes one character at a
// time.
constexpr char32_t SEVERAL = 0x80000000;

struct UpperTables {
    std::array<char32_t, 0x10000> one;
    std::vector<std::string> several;
};

// The upper case of one character through ICU, appended as UTF-8.
void append_upper_of(std::string& out, char32_t c) {
    UChar one[2];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(one, length, c);
    UChar mapped[16];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = u_strToUpper(mapped, 16, one, length, "", &status);
    if (U_FAILURE(status)) {
        folivane_support::text::append_utf8(out, c);
        return;
    }
    for (std::int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(mapped, i, n, m);
        folivane_support::text::append_utf8(out, static_cast<char32_t>(m));
    }
}

const UpperTables& upper_tables() {
    static const auto tables = [] {
        auto t = std::make_unique<UpperTables>();
        for (char32_t c = 0; c < 0x10000; ++c) {
            t->one[c] = c;
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            std::string mapped;
            append_upper_of(mapped, c);
            std::string_view rest = mapped;
            const auto first = folivane_support::text::next_utf8(rest);
            if (first && rest.empty()) {
                t->one[c] = *first;
            } else {
                t->one[c] = SEVERAL | static_cast<char32_t>(t->several.size());
                t->several.push_back(std::move(mapped));
            }
        }
        return t;
    }();
    return *tables;
}

// The text in upper case; ill-formed bytes are copied as they are.
std::string upper_cased(std::string_view text) {
    const UpperTables& tables = upper_tables();
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    for (std::size_t byte = 0; byte < text.size();) {
        if (const std::size_t run = ascii_run(text, byte, text.size()); run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            std::size_t i = 0;
            for (; i + 8 <= run; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + byte + i, 8);
                word = ascii_case_flipped(word, 'a');
                std::memcpy(out.data() + at + i, &word, 8);
            }
            for (; i < run; ++i) {
                const char c = text[byte + i];
                out[at + i] = c >= 'a' && c <= 'z' ? static_cast<char>(c ^ 0x20) : c;
            }
            byte += run;
            continue;
        }
        std::string_view rest = text.substr(byte);
        const auto c = folivane_support::text::next_utf8(rest);
        const std::size_t end = text.size() - rest.size();
        if (!c)
            out.append(text.substr(byte, end - byte));
        else if (*c >= 0x10000)
            append_upper_of(out, *c);
        else if (const char32_t m = tables.one[*c]; (m & SEVERAL) == 0)
            folivane_support::text::append_utf8(out, m);
        else
            out += tables.several[m & ~SEVERAL];
        byte = end;
    }
    return out;
}

// Unicode's default full case mapping without locale tailoring ("ß" to
// "SS", final sigma in lower case); ASCII texts need no tables.
Result case_mapped(Args args, budget::Budget& budget, bool upper) {
    if (args[0].is_null()) return Value();
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    // ICU lengths are 32-bit; a longer text is past the text budget anyway.
    if (auto refused = budget.check_text(text.size())) return std::unexpected(std::move(*refused));
    std::string out;
    if (is_ascii(text)) {
        out.resize(text.size());
        const char from = upper ? 'a' : 'A';
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            word = ascii_case_flipped(word, static_cast<unsigned char>(from));
            std::memcpy(out.data() + i, &word, 8);
        }
        for (; i < text.size(); ++i) {
            const char c = text[i];
            out[i] = c >= from && c <= from + 25 ? static_cast<char>(c ^ 0x20) : c;
        }
        return text_value(budget, std::move(out));
    }
    if (upper) return text_value(budget, upper_cased(text));
    UCaseMap* map = root_case_map();
    if (map == nullptr) return std::unexpected(FormCalcError::runtime("case mapping is not available"));
    const auto mapping = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    const auto length = static_cast<std::int32_t>(text.size());
    // Most texts keep their length; the few that grow are mapped again into
    // a buffer of the size ICU asks for.
    out.resize(text.size() + text.size() / 8 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t needed =
            mapping(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            if (auto refused = budget.check_text(static_cast<std::size_t>(needed)))
                return std::unexpected(std::move(*refused));
            out.resize(static_cast<std::size_t>(needed));
            continue;
        }
        if (U_FAILURE(status)) return std::unexpected(FormCalcError::runtime("case mapping failed"));
        out.resize(static_cast<std::size_t>(needed));
        break;
    }
    return text_value(budget, std::move(out));
}

}  // namespace

Result builtin_at(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null()) return Value();
    std::string s0;
    std::string s1;
    const std::string_view text = view_of(args[0], s0);
    const std::string_view searched = view_of(args[1], s1);
    if (searched.empty()) return Value::number(1);
    if (auto refused = charge_text_work(budget, text.size() + searched.size()))
        return std::unexpected(std::move(*refused));
    Cursor cursor(text, searched);
    if (cursor.find() == std::string_view::npos) return Value::number(0);
    return Value::number(static_cast<double>(cursor.chars() + 1));
}

Result builtin_concat(Args args, budget::Budget& budget) {
    if (std::ranges::all_of(args, [](const Value& v) { return v.is_null(); })) return Value();
    std::vector<std::string> numbers;
    std::vector<std::string_view> parts;
    parts.reserve(args.size());
    std::size_t bytes = 0;
    for (const Value& v : args) {
        if (v.is_number()) {
            numbers.push_back(value::number_to_text(v.as_number()));
            continue;
        }
        bytes += v.is_string() ? v.text().size() : 0;
    }
    for (const std::string& n : numbers) bytes += n.size();
    if (auto refused = check_new_text(budget, bytes)) return std::unexpected(std::move(*refused));
    std::string out;
    out.reserve(bytes);
    std::size_t next_number = 0;
    for (const Value& v : args) {
        if (v.is_string())
            out += v.text();
        else if (v.is_number())
            out += numbers[next_number++];
    }
    return text_value(budget, std::move(out));
}

Result builtin_left(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null()) return Value();
    const std::int64_t n = truncating(args[1]);
    if (n <= 0) return Value::string({});
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    return joined_text(budget, {text.substr(0, skip_chars(text, 0, static_cast<std::uint64_t>(n)))});
}

Result builtin_right(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null()) return Value();
    const std::int64_t n = truncating(args[1]);
    if (n <= 0) return Value::string({});
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    const std::size_t total = count_chars(text);
    const std::uint64_t keep = std::min<std::uint64_t>(total, static_cast<std::uint64_t>(n));
    return joined_text(budget, {text.substr(skip_chars(text, 0, total - keep))});
}

Result builtin_len(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value();
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    return Value::number(static_cast<double>(count_chars(text)));
}

Result builtin_lower(Args args, budget::Budget& budget) { return case_mapped(args, budget, false); }

Result builtin_upper(Args args, budget::Budget& budget) { return case_mapped(args, budget, true); }

Result builtin_ltrim(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value();
    std::string storage;
    return joined_text(budget, {value::trim_white_space_start(view_of(args[0], storage))});
}

Result builtin_rtrim(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value();
    std::string storage;
    return joined_text(budget, {value::trim_white_space_end(view_of(args[0], storage))});
}

Result builtin_replace(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null()) return Value();
    std::string s0;
    std::string s1;
    std::string s2;
    const std::string_view text = view_of(args[0], s0);
    const std::string_view searched = view_of(args[1], s1);
    const std::string_view replacement = args.size() > 2 ? view_of(args[2], s2) : std::string_view();
    if (auto refused = charge_text_work(budget, text.size() + searched.size()))
        return std::unexpected(std::move(*refused));

    // The size of the result first, so that a text past the budget is refused
    // before any of it is built.
    if (searched.empty()) {
        const std::size_t slots = count_chars(text) + 1;
        if (replacement.size() > 0 && slots > budget::TEXT_BUDGET / replacement.size())
            return std::unexpected(text_too_large());
        if (auto refused = check_new_text(budget, text.size() + slots * replacement.size()))
            return std::unexpected(std::move(*refused));
        // The empty text matches before every character: each is a match.
        if (auto refused = budget.charge(slots / OCCURRENCES_PER_STEP)) return std::unexpected(std::move(*refused));
        std::string out;
        out.reserve(text.size() + slots * replacement.size());
        for (std::size_t byte = 0; byte < text.size();) {
            const std::size_t end = char_end(text, byte);
            out.append(replacement).append(text.substr(byte, end - byte));
            byte = end;
        }
        out.append(replacement);
        return text_value(budget, std::move(out));
    }
    // A replacement no longer than the searched text never grows the text,
    // so only a growing one needs the occurrences counted first.
    std::size_t bytes = text.size();
    if (replacement.size() > searched.size()) {
        std::size_t occurrences = 0;
        for (Cursor cursor(text, searched); cursor.find() != std::string_view::npos;
             cursor.advance_to(cursor.byte() + searched.size()))
            if (++occurrences % OCCURRENCES_PER_STEP == 0)
                if (auto refused = budget.tick()) return std::unexpected(std::move(*refused));
        if (occurrences > budget::TEXT_BUDGET / replacement.size()) return std::unexpected(text_too_large());
        bytes = text.size() - occurrences * searched.size() + occurrences * replacement.size();
    }
    if (auto refused = check_new_text(budget, bytes)) return std::unexpected(std::move(*refused));
    std::string out;
    out.reserve(bytes);
    Cursor cursor(text, searched);
    std::size_t copied = 0;
    std::size_t occurrences = 0;
    while (cursor.find() != std::string_view::npos) {
        out.append(text.substr(copied, cursor.byte() - copied)).append(replacement);
        copied = cursor.byte() + searched.size();
        cursor.advance_to(copied);
        // Each occurrence is work of its own beyond the bytes, paid for as it
        // is done, so a text of a million matches stops at the step budget.
        if (++occurrences % OCCURRENCES_PER_STEP == 0)
            if (auto refused = budget.tick()) return std::unexpected(std::move(*refused));
    }
    out.append(text.substr(copied));
    return text_value(budget, std::move(out));
}

Result builtin_space(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value();
    const std::int64_t n = truncating(args[0]);
    if (n <= 0) return Value::string({});
    if (static_cast<std::uint64_t>(n) > budget::TEXT_BUDGET) return std::unexpected(text_too_large());
    const auto bytes = static_cast<std::size_t>(n);
    if (auto refused = check_new_text(budget, bytes)) return std::unexpected(std::move(*refused));
    return text_value(budget, std::string(bytes, ' '));
}

Result builtin_str(Args args, budget::Budget& budget) {
    if (args[0].is_null()) return Value();
    const std::uint64_t width = args.size() > 1 ? non_negative(args[1]) : 10;
    const int places = args.size() > 2 ? precision(args[2]) : 0;
    const double rounded = round_half_away(value::to_number(args[0]), places);
    std::string digits;
    if (std::isnan(rounded)) {
        digits = "NaN";
    } else if (std::isinf(rounded)) {
        digits = rounded < 0 ? "-inf" : "inf";
    } else {
        // The largest double has 309 digits before the point.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, places);
        digits.assign(buf, r.ptr);
    }
    if (width > budget::TEXT_BUDGET) return std::unexpected(text_too_large());
    const auto w = static_cast<std::size_t>(width);
    if (auto refused = check_new_text(budget, w)) return std::unexpected(std::move(*refused));
    if (digits.size() > w) return text_value(budget, std::string(w, '*'));
    return text_value(budget, std::string(w - digits.size(), ' ') + digits);
}

Result builtin_stuff(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null() || args[2].is_null()) return Value();
    std::string s0;
    std::string s3;
    const std::string_view text = view_of(args[0], s0);
    const std::string_view insertion = args.size() > 3 ? view_of(args[3], s3) : std::string_view();
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    const std::size_t n = count_chars(text);
    const std::size_t index = start_index(args[1], n);
    const std::uint64_t end = std::min<std::uint64_t>(index + std::min<std::uint64_t>(non_negative(args[2]), n), n);
    const std::size_t from = skip_chars(text, 0, index);
    const std::size_t to = skip_chars(text, from, end - index);
    return joined_text(budget, {text.substr(0, from), insertion, text.substr(to)});
}

Result builtin_substr(Args args, budget::Budget& budget) {
    if (args[0].is_null() || args[1].is_null() || args[2].is_null()) return Value();
    std::string storage;
    const std::string_view text = view_of(args[0], storage);
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    const std::size_t n = count_chars(text);
    const std::size_t from = skip_chars(text, 0, start_index(args[1], n));
    const std::size_t to = skip_chars(text, from, non_negative(args[2]));
    return joined_text(budget, {text.substr(from, to - from)});
}

}  // namespace formcalc_interpreter::builtins
