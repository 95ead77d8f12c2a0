#include "pdf_compliance/check/content_tokens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "check/content_lexer.hpp"
#include "folivane_support/text.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using namespace content_lexer;

std::string_view view(pdf_syntax::Bytes content, std::size_t start, std::size_t end) {
    return std::string_view(reinterpret_cast<const char*>(content.data()) + start, end - start);
}

}  // namespace

std::vector<std::string> ContentTokens::to_vector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const std::string_view token : *this) out.emplace_back(token);
    return out;
}

InlineImageEnd inline_image_data_end(pdf_syntax::Bytes s, std::size_t after_id) {
    const std::size_t n = s.size();
    if (after_id >= n || n - after_id < 3) return {std::min(after_id + 1, n), false};
    // p runs from the second byte after "ID"; the white space before "EI"
    // is one of LF, CR and SPACE, the byte after it white space or "/".
    for (std::size_t p = after_id + 1; p + 2 < n; ++p) {
        const void* e = std::memchr(s.data() + p + 1, 'E', n - p - 1);
        if (!e) break;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(e) - s.data()) - 1;
        if (p + 2 >= n) break;
        const std::uint8_t before = s[p];
        if ((before != '\n' && before != '\r' && before != ' ') || s[p + 2] != 'I') continue;
        if (p + 3 >= n || is_ws(s[p + 3]) || s[p + 3] == '/') return {p + 3, true};
    }
    return {n - 2, false};
}

ContentTokens tokenize_pdf_content(pdf_syntax::Bytes content) {
    ContentTokens out;
    const pdf_syntax::Bytes s = content.first(std::min<std::size_t>(content.size(), UINT32_MAX));
    out.bytes_.assign(reinterpret_cast<const char*>(s.data()), s.size());
    // Real content holds a token in every two to four bytes; a denser input
    // grows the list.
    out.spans_.reserve(s.size() / 2 + 16);
    lex_content(s, [&](std::size_t start, std::size_t end) {
        out.spans_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
    });
    return out;
}

namespace {

// What the numeric scan does at a byte: step over it, or over a comment, a
// literal string, a name, a "<" or a ">"; anything else starts a token.
enum NumericStep : std::uint8_t { TOKEN, ONE, COMMENT, STRING, NAME, LESS, GREATER };

constexpr std::array<std::uint8_t, 256> NUMERIC_STEPS = [] {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' ', '[', ']', '{', '}', ')'}) table[c] = ONE;
    table[static_cast<unsigned char>('%')] = COMMENT;
    table[static_cast<unsigned char>('(')] = STRING;
    table[static_cast<unsigned char>('/')] = NAME;
    table[static_cast<unsigned char>('<')] = LESS;
    table[static_cast<unsigned char>('>')] = GREATER;
    return table;
}();

// The first bytes of a number token: digits and signs.
constexpr std::array<bool, 256> NUMBER_STARTS = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (const unsigned char c : {'+', '-', '.'}) table[c] = true;
    return table;
}();

// The end of the token that starts at `i`: the next numeric delimiter.
std::size_t numeric_token_end(pdf_syntax::Bytes s, std::size_t i) {
    const std::size_t n = s.size();
    std::size_t j = i + 1;
    while (j < n && !is_numeric_delim(s[j])) ++j;
    return j;
}

// Hands each numeric token of `s` to `sink(token)`, in order; a true
// answer ends the scan.
template <class Sink>
bool each_numeric_token(pdf_syntax::Bytes s, Sink&& sink) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        switch (NUMERIC_STEPS[c]) {
            case ONE:
                ++i;
                break;
            case COMMENT:
                i = line_end(s, i);
                break;
            case STRING:
                i = skip_literal_string(s, i);
                break;
            case NAME:
                i = numeric_token_end(s, i);
                break;
            case LESS:
                i = (i + 1 < n && s[i + 1] == '<') ? i + 2 : past_gt(s, i + 1);
                break;
            case GREATER:
                i = (i + 1 < n && s[i + 1] == '>') ? i + 2 : i + 1;
                break;
            default: {
                const std::size_t j = numeric_token_end(s, i);
                if (is_id(s, i, j)) {
                    i = inline_image_data_end(s, j).resume;
                    break;
                }
                if (NUMBER_STARTS[c] && sink(view(s, i, j))) return true;
                i = j;
            }
        }
    }
    return false;
}

// Bytes that make a number token a real one for the range scan.
constexpr std::array<bool, 256> REAL_MARKS = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'.', 'e', 'E'}) table[c] = true;
    return table;
}();

}  // namespace

std::vector<std::string_view> content_stream_numeric_tokens(pdf_syntax::Bytes s) {
    std::vector<std::string_view> out;
    // Room for as many tokens as the content can hold (one in two bytes),
    // up to 16 million: only the pages the list fills are touched, and it
    // is never copied as it grows.
    out.reserve(std::min<std::size_t>(s.size() / 2 + 1, std::size_t{1} << 24));
    each_numeric_token(s, [&](std::string_view token) {
        out.push_back(token);
        return false;
    });
    return out;
}

bool scan_content_stream_reals(pdf_syntax::Bytes content, double limit) {
    return each_numeric_token(content, [limit](std::string_view token) {
        if (std::none_of(token.begin(), token.end(), [](char c) { return REAL_MARKS[static_cast<unsigned char>(c)]; }))
            return false;
        if (!folivane_support::text::is_valid_utf8(token)) return false;
        const auto value = text_rules::parse_pdf_real(token);
        if (!value) return false;
        const double magnitude = std::fabs(*value);
        // NaN fails both comparisons.
        if (magnitude > limit) return true;
        return *value != 0.0 && magnitude < 1.175494e-38;
    });
}

namespace {

// A name of up to four bytes as one number: the bytes, and the length in
// bits 32 and up, so that no packed name is 0 (the empty slot).
std::uint64_t pack(std::string_view name) {
    std::uint64_t key = std::uint64_t{name.size()} << 32;
    for (std::size_t i = 0; i < name.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

std::size_t slot_of(std::uint64_t key, std::size_t slots) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (slots - 1);
}

}  // namespace

OperatorSet::OperatorSet(std::initializer_list<std::string_view> names)
    : OperatorSet(std::span<const std::string_view>(names.begin(), names.size())) {}

OperatorSet::OperatorSet(std::span<const std::string_view> names) : packed_(SLOTS, 0) {
    for (const std::string_view name : names) add(name);
}

void OperatorSet::add(std::string_view name) {
    if (contains(name)) return;
    ++size_;
    if (name.size() > 4 || name.empty()) {
        long_names_.emplace_back(name);
        return;
    }
    const std::uint64_t key = pack(name);
    for (std::size_t slot = slot_of(key, SLOTS);; slot = (slot + 1) & (SLOTS - 1)) {
        if (packed_[slot] == 0) {
            packed_[slot] = key;
            return;
        }
    }
}

bool OperatorSet::contains(std::string_view name) const {
    if (name.size() > 4 || name.empty()) {
        return std::find(long_names_.begin(), long_names_.end(), name) != long_names_.end();
    }
    const std::uint64_t key = pack(name);
    for (std::size_t slot = slot_of(key, SLOTS);; slot = (slot + 1) & (SLOTS - 1)) {
        const std::uint64_t here = packed_[slot];
        if (here == key) return true;
        if (here == 0) return false;
    }
}

const OperatorSet& content_operators() {
    static const OperatorSet OPERATORS{
        "w",  "J",  "j",  "M",  "d",  "ri",  "i",   "gs",  "q",   "Q",  "cm", "m",  "l",  "c",  "v",
        "y",  "h",  "re", "S",  "s",  "f",   "F",   "f*",  "B",   "B*", "b",  "b*", "n",  "W",  "W*",
        "BT", "ET", "Tc", "Tw", "Tz", "TL",  "Tf",  "Tr",  "Ts",  "Td", "TD", "Tm", "T*", "Tj", "TJ",
        "d0", "d1", "CS", "cs", "SC", "SCN", "sc",  "scn", "G",   "g",  "RG", "rg", "K",  "k",  "sh",
        "BI", "ID", "EI", "Do", "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX", "'",  "\"",
    };
    return OPERATORS;
}

namespace {

enum class TokenKind { Passed, OperatorLike };

// What the undefined-operator scan does at a byte: keep it in the token,
// blank it (white space, a comment), or open a string ("(", "<").
enum UndefinedScanStep : std::uint8_t { KEPT, BLANK, STRING_OPEN, LESS_THAN };

constexpr std::array<std::uint8_t, 256> UNDEFINED_SCAN_STEPS = [] {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' ', '%'}) table[c] = BLANK;
    table[static_cast<unsigned char>('(')] = STRING_OPEN;
    table[static_cast<unsigned char>('<')] = LESS_THAN;
    return table;
}();

constexpr std::array<std::uint8_t, 256> OPERATOR_BYTES = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
    table[static_cast<unsigned char>('\'')] = 1;
    table[static_cast<unsigned char>('"')] = 1;
    table[static_cast<unsigned char>('*')] = 1;
    for (int c = '0'; c <= '9'; ++c) table[c] = 2;
    table[static_cast<unsigned char>('+')] = 2;
    table[static_cast<unsigned char>('-')] = 2;
    table[static_cast<unsigned char>('.')] = 2;
    return table;
}();

TokenKind classify(std::string_view token) {
    const unsigned char first = static_cast<unsigned char>(token[0]);
    if (first == '(' || first == ')' || first == '/' || first == '<' || first == '[') return TokenKind::Passed;
    std::uint8_t seen = 0;
    for (const char ch : token) {
        const std::uint8_t cls = OPERATOR_BYTES[static_cast<unsigned char>(ch)];
        if (cls == 0) return TokenKind::Passed;
        seen |= cls;
    }
    // Digits and signs alone are numbers; letters mixed with digits ("d0",
    // "d1") are passed over like any other mixed token.
    if (seen != 1) return TokenKind::Passed;
    if (token == "true" || token == "false" || token == "null") return TokenKind::Passed;
    return TokenKind::OperatorLike;
}

}  // namespace

bool scan_for_undefined_ops(pdf_syntax::Bytes s, const OperatorSet& operators) {
    // The content with strings, comments and hexadecimal strings blanked,
    // read in one pass: a kept byte that is not white space extends the
    // current token, a blanked byte or white space ends it. Kept bytes stand
    // where they stood, so a token is a slice of the input.
    const std::size_t n = s.size();
    bool in_image = false;
    bool in_token = false;
    std::size_t token_start = 0;
    std::size_t i = 0;
    // Ends the current token before position `at`; true when it is an
    // undefined operator. After "ID" it moves `i` past the image data.
    const auto end_token = [&](std::size_t at) -> bool {
        if (!in_token) return false;
        in_token = false;
        const std::string_view token = view(s, token_start, at);
        if (in_image) {
            if (token == "EI") in_image = false;
            return false;
        }
        if (token == "ID") {
            const InlineImageEnd end = inline_image_data_end(s, at);
            i = end.resume;
            in_image = !end.found;
            return false;
        }
        if (token == "EI") return false;
        return classify(token) == TokenKind::OperatorLike && !operators.contains(token);
    };
    const auto keep = [&](std::size_t at) {
        if (!in_token) {
            in_token = true;
            token_start = at;
        }
    };
    while (i < n) {
        const std::uint8_t c = s[i];
        const std::uint8_t step = UNDEFINED_SCAN_STEPS[c];
        if (step == KEPT) {
            // A run of kept bytes extends the token.
            keep(i);
            ++i;
            while (i < n && UNDEFINED_SCAN_STEPS[s[i]] == KEPT) ++i;
        } else if (step == BLANK) {
            const std::size_t at = i;
            if (end_token(at)) return true;
            if (i != at) continue;  // past inline image data
            i = c == '%' ? line_end(s, i) : i + 1;
        } else if (step == STRING_OPEN) {
            // A literal string: its parentheses stay, everything inside is
            // blanked (nested parentheses counted, a backslash blanking the
            // byte after it), so a string that holds anything ends the
            // token at its first inner byte.
            keep(i);
            const std::size_t close = literal_string_close(s, i);
            if (close != i + 1 && end_token(i + 1)) return true;
            if (close < n) {
                keep(close);
                i = close + 1;
            } else {
                i = n;
            }
        } else if (!(i + 1 < n && s[i + 1] == '<')) {
            // A hexadecimal string: "<" and ">" stay, its contents are
            // blanked; without ">" the blanking runs to the end.
            keep(i);
            const std::size_t close = past_gt(s, i + 1);
            const bool closed = close > i + 1 && s[close - 1] == '>';
            if (close - 1 > i + 1 || !closed) {
                if (end_token(i + 1)) return true;
            }
            if (closed) keep(close - 1);
            i = close;
        } else {
            // "<<" is kept whole.
            keep(i);
            i += 2;
        }
    }
    return end_token(n);
}

namespace {

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether hexadecimal text, after a FE FF mark, holds a private-use
// character. Pairs of hexadecimal digits give bytes; any other pair is
// dropped, and an odd last byte is ignored.
bool utf16_text_has_private_use(std::string_view text) {
    std::vector<std::uint8_t> decoded;
    decoded.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hex_digit(static_cast<std::uint8_t>(text[i]));
        const int low = hex_digit(static_cast<std::uint8_t>(text[i + 1]));
        if (high >= 0 && low >= 0) decoded.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (decoded.size() < 2 || decoded[0] != 0xFE || decoded[1] != 0xFF) return false;
    for (std::size_t i = 2; i + 1 < decoded.size(); i += 2) {
        const std::uint8_t high = decoded[i];
        if (high >= 0xE0 && high <= 0xF8) return true;
        if (high >= 0xD8 && high <= 0xDB && i + 3 < decoded.size() && decoded[i + 2] >= 0xDC &&
            decoded[i + 2] <= 0xDF) {
            const std::uint32_t hi = (std::uint32_t{high} << 8 | decoded[i + 1]) - 0xD800;
            const std::uint32_t lo = (std::uint32_t{decoded[i + 2]} << 8 | decoded[i + 3]) - 0xDC00;
            if (0x10000 + (hi << 10) + lo >= 0xF0000) return true;
            i += 2;
        }
    }
    return false;
}

}  // namespace

bool scan_bdc_actualtext_pua(pdf_syntax::Bytes s) {
    constexpr std::string_view KEY = "/ActualText";
    const std::string_view text = pdf_syntax::as_text(s);
    const std::size_t n = text.size();
    if (n < KEY.size()) return false;
    std::size_t from = 0;
    // The next ">" is sought again only when the last one found lies behind
    // the search, so values without ">" cost one pass in all.
    std::size_t next_gt = 0;
    bool gt_known = false;
    while (true) {
        const std::size_t at = text.find(KEY, from);
        if (at == std::string_view::npos) return false;
        std::size_t i = at + KEY.size();
        while (i < n && is_ws(static_cast<std::uint8_t>(text[i]))) ++i;
        if (i >= n) return false;
        if (text[i] != '<' || i + 1 >= n || text[i + 1] == '<') {
            from = i + 1;
            continue;
        }
        if (!gt_known || (next_gt != std::string_view::npos && next_gt < i + 1)) {
            next_gt = text.find('>', i + 1);
            gt_known = true;
        }
        const std::size_t close = next_gt;
        if (close == std::string_view::npos) {
            from = i + 1;
            continue;
        }
        const std::string_view hex = text.substr(i + 1, close - i - 1);
        if (hex.size() >= 4 && utf16_text_has_private_use(hex)) return true;
        from = close + 1;
    }
}

}  // namespace pdf_compliance::check
