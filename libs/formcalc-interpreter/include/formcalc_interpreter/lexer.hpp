// The FormCalc lexer: script text to positioned tokens.
//
// Lines and columns count from 1; a column counts characters (Unicode scalar
// values), not bytes. Keywords and the word operators are matched after full
// Unicode lower-casing; everything else keeps its spelling. Bytes that are
// not well-formed UTF-8 read as U+FFFD, one per byte.
//
// Threads: see budget.hpp (at least 2 MiB of stack for FormCalc threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formcalc_interpreter/error.hpp"

namespace formcalc_interpreter::lexer {

// The 53 kinds of token, in their declaration order.
enum class TokenTag : std::uint8_t {
    NumberLit,
    StringLit,
    Ident,
    Break,
    Continue,
    Do,
    Downto,
    Else,
    ElseIf,
    End,
    EndFor,
    EndFunc,
    EndIf,
    EndWhile,
    For,
    Foreach,
    Func,
    If,
    In,
    Null,
    Return,
    Step,
    Then,
    Throw,
    Upto,
    Var,
    While,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    And,
    Or,
    Not,
    Amp,
    Assign,
    Dot,
    DotDot,
    Hash,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semicolon,  // never produced: ';' opens a comment
    Eof,
    Newline,
};

// A kind with its payload: the number of a NumberLit, the text of a
// StringLit (after escapes) or of an Ident (as written).
struct TokenKind {
    TokenTag tag = TokenTag::Eof;
    double number = 0.0;
    std::string text;

    // Same tag and, for literals and names, the same payload (numbers compare
    // as floats, so NaN equals nothing; texts byte for byte).
    bool operator==(const TokenKind& other) const;
    bool operator==(TokenTag t) const { return tag == t; }
};

struct Token {
    TokenKind kind;
    std::size_t line = 1;
    std::size_t col = 1;
};

// The tag's name as declared ("Then", "RParen", "Eof").
std::string_view tag_name(TokenTag tag);

// The text form parser messages use: the name, and for the payload kinds the
// payload in parentheses: NumberLit(1.0), Ident("total"), StringLit("a\"b").
std::string to_string(const TokenKind& kind);

// A number as the token text writes it: shortest round-trip digits, always
// with a fraction in plain notation ("1.0", "0.25"), exponent notation at
// 1e16 and above or below 1e-4 ("1e16", "1.5e-7"), "inf", "-inf", "NaN".
std::string number_text(double value);

// A text in double quotes with quotes, backslashes and control characters
// escaped, and other characters that do not print (format characters,
// separators other than the space, unassigned and private-use code points,
// combining extenders) as \u{hex}.
std::string quoted_text(std::string_view text);

// Identifier characters. Only an ASCII letter, '_', '$' or '!' starts one;
// an ASCII letter or digit, '_', '$' or any Alphabetic character or one of
// the categories Nd, Nl, No continues one.
bool is_ident_start(char32_t c);
bool is_ident_continue(char32_t c);

namespace detail {

// A token whose text is not its own: a name's text and a string literal's
// that needs no decoding are views into the script, a decoded literal's a
// view into the store the lexer was given. The parser reads these, so that
// no token copies its text.
struct TokenView {
    TokenTag tag = TokenTag::Eof;
    double number = 0.0;
    std::string_view text;
    std::size_t line = 1;
    std::size_t col = 1;
};

// to_string(TokenKind) for the parts of a kind.
std::string token_text(TokenTag tag, double number, std::string_view text);

}  // namespace detail

// One pass over the text, one token at a time; after Eof it keeps answering
// Eof. `keep_values` false skips building the texts of string literals (for
// a pass that only looks for the first error).
class Lexer {
public:
    explicit Lexer(std::string_view text, bool keep_values = true) : text_(text), keep_values_(keep_values) {}
    // Decoded string literals are kept in `store` (its elements never move), so
    // that the views next_view gives stay valid as long as the text and the
    // store.
    Lexer(std::string_view text, std::forward_list<std::string>& store)
        : text_(text), store_(&store), keep_values_(true) {}

    std::expected<Token, error::FormCalcError> next();
    // The same, written over `out`; the error, if any, is returned.
    std::optional<error::FormCalcError> next_into(Token& out);
    // The same as a view; without a store, a decoded literal's view is valid
    // until the next call.
    std::optional<error::FormCalcError> next_view(detail::TokenView& out);

private:
    struct Char {
        char32_t c;
        std::uint8_t len;  // bytes; 0 at the end of the text
    };
    // The character at byte `at`; ASCII is decoded here, the rest out of line.
    [[gnu::always_inline]] Char peek(std::size_t at) const {
        if (at >= text_.size()) return {0xFFFFFFFF, 0};
        const auto b = static_cast<unsigned char>(text_[at]);
        if (b < 0x80) return {b, 1};
        return peek_multibyte(at);
    }
    Char peek_multibyte(std::size_t at) const;
    [[gnu::always_inline]] void advance(const Char& ch) {
        pos_ += ch.len;
        col_ = col_ + 1 != 0 ? col_ + 1 : col_;  // saturates
    }
    void skip_comment();
    std::optional<error::FormCalcError> read_number(detail::TokenView& out, std::size_t line, std::size_t col);
    std::optional<error::FormCalcError> read_string(detail::TokenView& out, std::size_t line, std::size_t col);
    void read_ident(detail::TokenView& out, std::size_t line, std::size_t col);
    // Where a literal that needs decoding is built.
    std::string& decode_buffer();

    std::string_view text_;
    std::forward_list<std::string>* store_ = nullptr;
    std::string decoded_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t col_ = 1;
    bool keep_values_;
};

// The whole token list, ending in Eof, or the first lexical error.
std::expected<std::vector<Token>, error::FormCalcError> tokenize(std::string_view text);

namespace detail {
// The same as views into the text and `store`, appended to `out`.
std::optional<error::FormCalcError> tokenize_views(std::string_view text, std::vector<TokenView>& out,
                                                   std::forward_list<std::string>& store);
}  // namespace detail

}  // namespace formcalc_interpreter::lexer
