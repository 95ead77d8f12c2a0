#include "formcalc_interpreter/lexer.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <folivane_support/num.hpp>
#include <folivane_support/text.hpp>
#include <utility>

#include "decimal.hpp"

namespace formcalc_interpreter::lexer {

using error::FormCalcError;
using folivane_support::num::saturating_add;

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

constexpr std::array<std::string_view, 53> TAG_NAMES = {
    "NumberLit", "StringLit", "Ident",    "Break",    "Continue", "Do",        "Downto",  "Else",    "ElseIf",
    "End",       "EndFor",    "EndFunc",  "EndIf",    "EndWhile", "For",       "Foreach", "Func",    "If",
    "In",        "Null",      "Return",   "Step",     "Then",     "Throw",     "Upto",    "Var",     "While",
    "Plus",      "Minus",     "Star",     "Slash",    "Eq",       "Ne",        "Lt",      "Le",      "Gt",
    "Ge",        "And",       "Or",       "Not",      "Amp",      "Assign",    "Dot",     "DotDot",  "Hash",
    "LParen",    "RParen",    "LBracket", "RBracket", "Comma",    "Semicolon", "Eof",     "Newline",
};

struct Keyword {
    std::string_view spelling;
    TokenTag tag;
};

// The keyword spellings after lower-casing; the six comparison words give
// the same kinds as their symbols.
constexpr Keyword KEYWORDS[] = {
    {"do", TokenTag::Do},
    {"if", TokenTag::If},
    {"in", TokenTag::In},
    {"or", TokenTag::Or},
    {"eq", TokenTag::Eq},
    {"ne", TokenTag::Ne},
    {"lt", TokenTag::Lt},
    {"le", TokenTag::Le},
    {"gt", TokenTag::Gt},
    {"ge", TokenTag::Ge},
    {"end", TokenTag::End},
    {"for", TokenTag::For},
    {"var", TokenTag::Var},
    {"and", TokenTag::And},
    {"not", TokenTag::Not},
    {"else", TokenTag::Else},
    {"func", TokenTag::Func},
    {"null", TokenTag::Null},
    {"step", TokenTag::Step},
    {"then", TokenTag::Then},
    {"upto", TokenTag::Upto},
    {"break", TokenTag::Break},
    {"endif", TokenTag::EndIf},
    {"throw", TokenTag::Throw},
    {"while", TokenTag::While},
    {"downto", TokenTag::Downto},
    {"elseif", TokenTag::ElseIf},
    {"endfor", TokenTag::EndFor},
    {"return", TokenTag::Return},
    {"endfunc", TokenTag::EndFunc},
    {"foreach", TokenTag::Foreach},
    {"continue", TokenTag::Continue},
    {"endwhile", TokenTag::EndWhile},
};
constexpr std::size_t LONGEST_KEYWORD = 8;

// A spelling of at most eight bytes as one number, first byte lowest, so
// that a name is compared with a keyword in one step. No keyword byte is
// zero, so spellings of different lengths never pack alike.
constexpr std::uint64_t packed_spelling(std::string_view s) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < s.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    return key;
}

// The keywords by packed spelling in an open-addressed table: a name is
// looked up with one multiplication and, nearly always, one comparison.
struct LexerKeywordSlot {
    std::uint64_t key = 0;
    TokenTag tag = TokenTag::Eof;
};
constexpr std::size_t LEXER_KEYWORD_SLOTS = 128;
constexpr std::size_t lexer_keyword_slot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 57);
}
constexpr auto LEXER_KEYWORD_TABLE = [] {
    std::array<LexerKeywordSlot, LEXER_KEYWORD_SLOTS> table{};
    for (const Keyword& k : KEYWORDS) {
        const std::uint64_t key = packed_spelling(k.spelling);
        std::size_t i = lexer_keyword_slot(key);
        while (table[i].key != 0) i = (i + 1) % LEXER_KEYWORD_SLOTS;
        table[i] = {key, k.tag};
    }
    return table;
}();

// The keyword of a lower-cased spelling of two to eight bytes packed as above.
std::optional<TokenTag> packed_keyword(std::uint64_t key) {
    for (std::size_t i = lexer_keyword_slot(key);; i = (i + 1) % LEXER_KEYWORD_SLOTS) {
        const LexerKeywordSlot& slot = LEXER_KEYWORD_TABLE[i];
        if (slot.key == key) return slot.tag;
        if (slot.key == 0) return std::nullopt;
    }
}

std::optional<TokenTag> keyword(std::string_view lower) {
    if (lower.size() < 2 || lower.size() > LONGEST_KEYWORD) return std::nullopt;
    return packed_keyword(packed_spelling(lower));
}

constexpr bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool lexer_ident_start(char32_t c) { return ascii_letter(c) || c == '_' || c == '$' || c == '!'; }
bool hex_digit(char32_t c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hex_value(char32_t c) {
    if (ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A byte that continues a name by itself: ASCII letters, digits, '_' and '$'
// (the table is zero for every byte of a multibyte character).
constexpr auto ASCII_IDENT_CONTINUE = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c)
        table[static_cast<std::size_t>(c)] =
            ascii_letter(static_cast<char32_t>(c)) || ascii_digit(static_cast<char32_t>(c)) || c == '_' || c == '$';
    return table;
}();
bool ascii_ident_continue(char c) { return ASCII_IDENT_CONTINUE[static_cast<unsigned char>(c)]; }

std::string utf8(char32_t c) {
    std::string s;
    folivane_support::text::append_utf8(s, c);
    return s;
}

// Characters a quoted text writes as \u{...}: what does not print, and the
// combining extenders that would otherwise attach to the quote before them.
bool escaped_in_quotes(char32_t c) {
    if (c == ' ') return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

}  // namespace

bool TokenKind::operator==(const TokenKind& other) const {
    if (tag != other.tag) return false;
    switch (tag) {
        case TokenTag::NumberLit:
            return number == other.number;
        case TokenTag::StringLit:
        case TokenTag::Ident:
            return text == other.text;
        default:
            return true;
    }
}

std::string_view tag_name(TokenTag tag) { return TAG_NAMES[static_cast<std::size_t>(tag)]; }

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    // The shortest round-trip digits and their decimal exponent, laid out by hand.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    const bool exp_negative = exp_text.front() == '-';
    exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exp_negative) exponent = -exponent;

    const double magnitude = std::fabs(value);
    if (magnitude >= 1e16 || magnitude < 1e-4) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out += fmt::format("e{}", exponent);
        return out;
    }
    if (exponent >= 0) {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    // ASCII escapes are the shared debug form's; the rest is decided here.
    const std::string ascii = folivane_support::text::debug_quoted(text);
    std::string out;
    out.reserve(ascii.size());
    std::string_view rest = ascii;
    while (!rest.empty()) {
        if (static_cast<unsigned char>(rest.front()) < 0x80) {
            out.push_back(rest.front());
            rest.remove_prefix(1);
            continue;
        }
        const std::string_view before = rest;
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c || escaped_in_quotes(*c)) {
            out += fmt::format("\\u{{{:x}}}", c ? static_cast<std::uint32_t>(*c) : 0xFFFDu);
        } else {
            out.append(before.substr(0, before.size() - rest.size()));
        }
    }
    return out;
}

std::string detail::token_text(TokenTag tag, double number, std::string_view text) {
    switch (tag) {
        case TokenTag::NumberLit:
            return fmt::format("NumberLit({})", number_text(number));
        case TokenTag::StringLit:
            return fmt::format("StringLit({})", quoted_text(text));
        case TokenTag::Ident:
            return fmt::format("Ident({})", quoted_text(text));
        default:
            return std::string(tag_name(tag));
    }
}

std::string to_string(const TokenKind& kind) { return detail::token_text(kind.tag, kind.number, kind.text); }

bool is_ident_start(char32_t c) { return lexer_ident_start(c); }

bool is_ident_continue(char32_t c) {
    if (c < 0x80) return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
    if (c > 0x10FFFF) return false;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

Lexer::Char Lexer::peek_multibyte(std::size_t at) const {
    std::string_view rest = text_.substr(at);
    const auto c = folivane_support::text::next_utf8(rest);
    return {c ? *c : REPLACEMENT, static_cast<std::uint8_t>(text_.size() - at - rest.size())};
}

namespace {
std::optional<FormCalcError> set_token(detail::TokenView& out, TokenTag tag, std::size_t line, std::size_t col) {
    out.tag = tag;
    out.number = 0.0;
    out.text = {};
    out.line = line;
    out.col = col;
    return std::nullopt;
}
}  // namespace

std::string& Lexer::decode_buffer() {
    if (store_) return store_->emplace_front();
    decoded_.clear();
    return decoded_;
}

void Lexer::skip_comment() {
    for (;;) {
        // ASCII bytes other than line ends go by in a tight loop; any other
        // character is decoded, so columns stay counted in characters.
        std::size_t end = pos_;
        while (end < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[end]);
            if (b >= 0x80 || b == '\n' || b == '\r') break;
            ++end;
        }
        col_ = saturating_add<std::size_t>(col_, end - pos_);
        pos_ = end;
        const Char ch = peek(pos_);
        if (ch.len == 0 || ch.c == '\n' || ch.c == '\r') return;
        advance(ch);
    }
}

std::expected<Token, FormCalcError> Lexer::next() {
    Token token;
    if (auto failed = next_into(token)) return std::unexpected(std::move(*failed));
    return token;
}

std::optional<FormCalcError> Lexer::next_into(Token& out) {
    detail::TokenView view;
    if (auto failed = next_view(view)) return failed;
    out.kind.tag = view.tag;
    out.kind.number = view.number;
    out.kind.text.assign(view.text);
    out.line = view.line;
    out.col = view.col;
    return std::nullopt;
}

namespace {

// What the first byte of a token makes of it (bytes beyond ASCII start no
// token: names start with an ASCII letter, '_', '$' or '!').
enum class LexStart : std::uint8_t {
    Other,
    Blank,
    LineEnd,
    Comment,
    Slash,
    Single,
    Lt,
    Gt,
    Eq,
    Dot,
    Quote,
    Digit,
    Name,
};
struct LexStartTable {
    std::array<LexStart, 128> kind{};
    std::array<TokenTag, 128> single{};  // the kind of a Single byte's token
};
constexpr LexStartTable LEX_START = [] {
    LexStartTable t{};
    const auto mark = [&](char c, LexStart kind) { t.kind[static_cast<unsigned char>(c)] = kind; };
    const auto single = [&](char c, TokenTag tag) {
        mark(c, LexStart::Single);
        t.single[static_cast<unsigned char>(c)] = tag;
    };
    for (const char c : {'\t', '\v', '\f', ' '}) mark(c, LexStart::Blank);
    mark('\n', LexStart::LineEnd);
    mark('\r', LexStart::LineEnd);
    mark(';', LexStart::Comment);
    mark('/', LexStart::Slash);
    single('+', TokenTag::Plus);
    single('-', TokenTag::Minus);
    single('*', TokenTag::Star);
    single('(', TokenTag::LParen);
    single(')', TokenTag::RParen);
    single('[', TokenTag::LBracket);
    single(']', TokenTag::RBracket);
    single(',', TokenTag::Comma);
    single('#', TokenTag::Hash);
    single('&', TokenTag::Amp);
    single('|', TokenTag::Or);
    mark('<', LexStart::Lt);
    mark('>', LexStart::Gt);
    mark('=', LexStart::Eq);
    mark('.', LexStart::Dot);
    mark('"', LexStart::Quote);
    for (char32_t c = 0; c < 128; ++c) {
        if (ascii_digit(c)) t.kind[c] = LexStart::Digit;
        if (lexer_ident_start(c)) t.kind[c] = LexStart::Name;
    }
    return t;
}();

// Out of the token loop, which then needs no room for building a message.
[[gnu::noinline, gnu::cold]] FormCalcError unexpected_character(char32_t c, std::size_t line, std::size_t col) {
    return FormCalcError::lexer(fmt::format("unexpected character: '{}'", utf8(c)), line, col);
}

}  // namespace

std::optional<FormCalcError> Lexer::next_view(detail::TokenView& out) {
    // The byte at `i`, -1 past the end.
    const auto byte_at = [&](std::size_t i) -> int {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1;
    };
    for (;;) {
        const std::size_t line = line_;
        const std::size_t col = col_;
        if (pos_ >= text_.size()) return set_token(out, TokenTag::Eof, line, col);
        const auto b = static_cast<unsigned char>(text_[pos_]);
        // A token of one byte, or of two when the second is `second`.
        const auto one_or_two = [&](int second, TokenTag both, TokenTag single) {
            const bool pair = byte_at(pos_ + 1) == second;
            pos_ += pair ? 2 : 1;
            col_ = saturating_add<std::size_t>(col_, pair ? 2 : 1);
            return set_token(out, pair ? both : single, line, col);
        };
        switch (b < 0x80 ? LEX_START.kind[b] : LexStart::Other) {
            case LexStart::Blank: {
                // A run of blanks at once: each is one byte and one column.
                std::size_t end = pos_ + 1;
                while (end < text_.size() &&
                       (text_[end] == ' ' || text_[end] == '\t' || text_[end] == '\v' || text_[end] == '\f'))
                    ++end;
                col_ = saturating_add<std::size_t>(col_, end - pos_);
                pos_ = end;
                continue;
            }
            case LexStart::LineEnd:
                pos_ += 1;
                if (b == '\r' && byte_at(pos_) == '\n') pos_ += 1;
                line_ = saturating_add<std::size_t>(line_, 1);
                col_ = 1;
                return set_token(out, TokenTag::Newline, line, col);
            case LexStart::Comment:
                skip_comment();
                continue;
            case LexStart::Slash:
                if (byte_at(pos_ + 1) == '/') {
                    skip_comment();
                    continue;
                }
                pos_ += 1;
                col_ = saturating_add<std::size_t>(col_, 1);
                return set_token(out, TokenTag::Slash, line, col);
            case LexStart::Single:
                pos_ += 1;
                col_ = saturating_add<std::size_t>(col_, 1);
                return set_token(out, LEX_START.single[b], line, col);
            case LexStart::Lt:
                if (byte_at(pos_ + 1) == '>') return one_or_two('>', TokenTag::Ne, TokenTag::Lt);
                return one_or_two('=', TokenTag::Le, TokenTag::Lt);
            case LexStart::Gt:
                return one_or_two('=', TokenTag::Ge, TokenTag::Gt);
            case LexStart::Eq:
                return one_or_two('=', TokenTag::Eq, TokenTag::Assign);
            case LexStart::Dot: {
                const int next = byte_at(pos_ + 1);
                if (next >= '0' && next <= '9') return read_number(out, line, col);
                return one_or_two('.', TokenTag::DotDot, TokenTag::Dot);
            }
            case LexStart::Quote:
                return read_string(out, line, col);
            case LexStart::Digit:
                return read_number(out, line, col);
            case LexStart::Name:
                read_ident(out, line, col);
                return std::nullopt;
            case LexStart::Other:
                break;
        }
        return unexpected_character(peek(pos_).c, line, col);
    }
}

std::optional<FormCalcError> Lexer::read_number(detail::TokenView& out, std::size_t line, std::size_t col) {
    // Every character of a number is ASCII, one byte and one column each.
    const auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t start = pos_;
    std::size_t end = pos_;
    std::string with_zero;
    std::string_view text;
    bool digits_only = false;
    if (at(end) == '.') {
        // ".5" reads as "0.5"; no second point and no exponent follow.
        ++end;
        while (digit(at(end))) ++end;
        with_zero = "0";
        with_zero.append(text_.substr(start, end - start));
        text = with_zero;
    } else {
        digits_only = true;
        while (digit(at(end)) || at(end) == '.') {
            if (at(end) == '.') digits_only = false;
            ++end;
        }
        if (at(end) == 'e' || at(end) == 'E') {
            digits_only = false;
            ++end;
            if (at(end) == '+' || at(end) == '-') ++end;
            while (digit(at(end))) ++end;
        }
        text = text_.substr(start, end - start);
    }
    col_ = saturating_add<std::size_t>(col_, end - start);
    pos_ = end;
    // Up to 15 digits are a whole number below 2^53, exact as it is summed.
    std::optional<double> value;
    if (digits_only && text.size() <= 15) {
        std::uint64_t whole = 0;
        for (const char c : text) whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
        value = static_cast<double>(whole);
    } else {
        value = formcalc_interpreter::detail::parse_float(text);
    }
    if (!value) return FormCalcError::lexer(fmt::format("invalid number: '{}'", text), line, col);
    set_token(out, TokenTag::NumberLit, line, col);
    out.number = *value;
    return std::nullopt;
}

std::optional<FormCalcError> Lexer::read_string(detail::TokenView& out, std::size_t line, std::size_t col) {
    const auto fail = [&](std::string message) { return FormCalcError::lexer(std::move(message), line, col); };
    advance(peek(pos_));  // the opening quote
    const std::size_t start = pos_;
    // Until the literal differs from its bytes (a doubled quote, an escape, a
    // byte that is not UTF-8) its text is a view of them; from there on it is
    // built in `value`.
    std::string* value = nullptr;
    const auto decoding = [&]() -> std::string& {
        if (value == nullptr) {
            value = &decode_buffer();
            value->assign(text_.substr(start, pos_ - start));
        }
        return *value;
    };
    std::size_t end = 0;
    for (;;) {
        // Plain ASCII goes by in a tight loop, one byte and one column each.
        std::size_t plain = pos_;
        while (plain < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[plain]);
            if (b >= 0x80 || b == '"' || b == '\\' || b == '\n') break;
            ++plain;
        }
        if (value != nullptr) value->append(text_.substr(pos_, plain - pos_));
        col_ = saturating_add<std::size_t>(col_, plain - pos_);
        pos_ = plain;
        const Char ch = peek(pos_);
        if (ch.len == 0) return fail("unterminated string literal");
        if (ch.c == '"') {
            const Char after = peek(pos_ + 1);
            if (after.c == '"') {
                if (keep_values_) decoding().push_back('"');
                advance(ch);
                advance(after);
                continue;
            }
            end = pos_;
            advance(ch);
            break;
        }
        if (ch.c == '\n') {
            pos_ += 1;
            line_ = saturating_add<std::size_t>(line_, 1);
            col_ = 1;
            if (value != nullptr) value->push_back('\n');
            continue;
        }
        if (ch.c == '\\') {
            if (keep_values_) decoding();
            advance(ch);
            const Char kind = peek(pos_);
            if (kind.len == 0) return fail("unterminated unicode escape in string literal");
            if (kind.c != 'u' && kind.c != 'U')
                return fail(fmt::format("unsupported escape sequence '\\{}' in string literal", utf8(kind.c)));
            advance(kind);
            const int count = kind.c == 'u' ? 4 : 8;
            std::uint32_t code = 0;
            std::string digits;
            for (int i = 0; i < count; ++i) {
                const Char d = peek(pos_);
                if (d.len == 0) return fail("unterminated unicode escape in string literal");
                if (!hex_digit(d.c)) return fail(fmt::format("invalid unicode escape digit '{}'", utf8(d.c)));
                advance(d);
                code = (code << 4) | hex_value(d.c);
                digits.push_back(static_cast<char>(d.c));
            }
            if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                return fail(fmt::format("invalid unicode codepoint U+{}", digits));
            if (keep_values_) folivane_support::text::append_utf8(*value, static_cast<char32_t>(code));
            continue;
        }
        if (keep_values_) {
            if (ch.c == REPLACEMENT)
                folivane_support::text::append_utf8(decoding(), REPLACEMENT);
            else if (value != nullptr)
                value->append(text_.substr(pos_, ch.len));
        }
        advance(ch);
    }
    set_token(out, TokenTag::StringLit, line, col);
    if (keep_values_) out.text = value != nullptr ? std::string_view(*value) : text_.substr(start, end - start);
    return std::nullopt;
}

void Lexer::read_ident(detail::TokenView& out, std::size_t line, std::size_t col) {
    const std::size_t start = pos_;
    // The usual name is all ASCII: its bytes are read in one tight loop,
    // one column each, before the general loop takes any other character.
    std::size_t end = pos_ + 1;
    while (end < text_.size() && ascii_ident_continue(text_[end])) ++end;
    const std::size_t ascii_run = end - pos_;
    pos_ = end;
    col_ = saturating_add<std::size_t>(col_, ascii_run);
    bool ascii = true;
    std::size_t chars = ascii_run;
    // Only a character beyond ASCII can continue the name past the run.
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) {
        for (;;) {
            const Char ch = peek(pos_);
            if (ch.len == 0 || !is_ident_continue(ch.c)) break;
            if (ch.len > 1) ascii = false;
            advance(ch);
            ++chars;
        }
    }
    const std::string_view spelling = text_.substr(start, pos_ - start);
    std::optional<TokenTag> tag;
    if (ascii) {
        if (spelling.size() >= 2 && spelling.size() <= LONGEST_KEYWORD) {
            // Setting bit 5 lower-cases a capital, keeps digits and '$' and
            // turns '_' into DEL, which is in no keyword: the packed
            // spelling then matches exactly where the lowered name would.
            std::uint64_t key = 0;
            if (text_.size() - start >= 8 && std::endian::native == std::endian::little) {
                // Eight bytes at once, the ones past the name masked off.
                std::memcpy(&key, text_.data() + start, 8);
                key |= 0x2020202020202020ULL;
                if (spelling.size() < 8) key &= (std::uint64_t{1} << (8 * spelling.size())) - 1;
            } else {
                for (std::size_t i = 0; i < spelling.size(); ++i)
                    key |= std::uint64_t{static_cast<unsigned char>(spelling[i]) | 0x20U} << (8 * i);
            }
            tag = packed_keyword(key);
        }
    } else if (chars <= LONGEST_KEYWORD) {
        // Full case mapping, as the keywords are defined: not per character.
        // Lower-casing never maps a character to nothing, so a longer name
        // cannot become a keyword.
        icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(spelling.data(), static_cast<std::int32_t>(spelling.size())));
        u.toLower(icu::Locale::getRoot());
        std::string lower;
        u.toUTF8String(lower);
        tag = keyword(lower);
    }
    if (tag) {
        set_token(out, *tag, line, col);
        return;
    }
    set_token(out, TokenTag::Ident, line, col);
    out.text = spelling;
}

std::optional<FormCalcError> detail::tokenize_views(std::string_view text, std::vector<TokenView>& out,
                                                    std::forward_list<std::string>& store) {
    Lexer lexer(text, store);
    // Scripts run to about one token per four bytes.
    out.reserve(out.size() + text.size() / 4 + 8);
    for (;;) {
        TokenView& token = out.emplace_back();
        if (auto failed = lexer.next_view(token)) return failed;
        if (token.tag == TokenTag::Eof) return std::nullopt;
    }
}

std::expected<std::vector<Token>, FormCalcError> tokenize(std::string_view text) {
    Lexer lexer(text);
    std::vector<Token> tokens;
    // Scripts run to about one token per four bytes; reserving that spares
    // the list most of its regrowth (each move of a token moves its text).
    tokens.reserve(text.size() / 4 + 8);
    for (;;) {
        // Each token is made in its place in the list, never moved there.
        Token& token = tokens.emplace_back();
        if (auto failed = lexer.next_into(token)) return std::unexpected(std::move(*failed));
        if (token.kind.tag == TokenTag::Eof) return tokens;
    }
}

}  // namespace formcalc_interpreter::lexer
