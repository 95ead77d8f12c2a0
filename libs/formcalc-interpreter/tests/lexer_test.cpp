/*
 * Runs the lexer over short scripts and compares the whole result, flattened to one string, with
 * the expected text. Because kinds and positioned turn a failed tokenize into "error: " plus its
 * message, one table can hold accepted and rejected input side by side. Those strings are built
 * with to_string, so the table tests also depend on the text forms and number formatting that
 * TextForms checks directly. Equality of token kinds and the rounding of number literals are
 * tested on the values themselves, without going through text.
 */
#include "formcalc_interpreter/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using formcalc_interpreter::lexer::number_text;
using formcalc_interpreter::lexer::quoted_text;
using formcalc_interpreter::lexer::Token;
using formcalc_interpreter::lexer::tokenize;
using formcalc_interpreter::lexer::TokenKind;
using formcalc_interpreter::lexer::TokenTag;

// The kinds in text form, separated by spaces, or "error: " and the display text.
std::string kinds(std::string_view text) {
    // A failed tokenize yields just the error, with no trace of tokens read before it: "x 2e+"
    // gives the message for column 3 and no Ident("x").
    auto tokens = tokenize(text);
    if (!tokens) return "error: " + tokens.error().display();
    std::string out;
    for (const Token& t : *tokens) {
        if (!out.empty()) out += ' ';
        out += to_string(t.kind);
    }
    return out;
}

// Kinds with their positions: "Ident(\"x\")@1:1 ...".
std::string positioned(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) return "error: " + tokens.error().display();
    std::string out;
    for (const Token& t : *tokens) {
        if (!out.empty()) out += ' ';
        // Appends the place where the token starts, with line and column both counted from 1, so
        // empty input gives "Eof@1:1".
        out += to_string(t.kind) + "@" + std::to_string(t.line) + ":" + std::to_string(t.col);
    }
    return out;
}

// Both views point at string literals, which live for the whole program, so the rows own nothing.
// A view made from a plain literal ends at its first NUL byte, so a row written this way cannot
// test input containing one.
struct LexCase {
    std::string_view text;
    std::string_view expected;
};

// A number that starts with a digit takes in further dots and an exponent before it is converted,
// so "1..2" fails as a whole instead of giving DotDot, and "2ex" fails as '2e'. One that starts
// with a dot stops before the exponent: ".5e3" is 0.5 followed by the name e3. Values out of range
// are no error: 1e400 becomes inf and 1e-400 becomes 0.0.
TEST(Lexer, TokenKindsAndErrors) {
    // Inside a string a doubled quote stands for one quote, so six quotes in a row are the opening
    // one, two pairs and the closing one. Errors within a string report the column of its opening
    // quote, not of the bad escape. Some literals are split in two, as in "\xC2\xA0" "b", because
    // a hex escape would otherwise swallow a following letter that is also a hex digit.
    const LexCase cases[] = {
        {"", "Eof"},
        {"IF x THEN", "If Ident(\"x\") Then Eof"},
        {"Total",
         "Ident(\"Total\")"
         " Eof"},
        {"a<>b", "Ident(\"a\") Ne Ident(\"b\") Eof"},
        {"a ne b", "Ident(\"a\") Ne Ident(\"b\") Eof"},
        {"a != b", "Ident(\"a\") Ident(\"!\") Assign Ident(\"b\") Eof"},
        {"x = .5", "Ident(\"x\") Assign NumberLit(0.5) Eof"},
        {"1.e5", "NumberLit(100000.0) Eof"},
        {"1e", "error: Lexer error at line 1, col 1: invalid number: '1e'"},
        {"1.2.3", "error: Lexer error at line 1, col 1: invalid number: '1.2.3'"},
        {"2ex", "error: Lexer error at line 1, col 1: invalid number: '2e'"},
        {"x 2e+", "error: Lexer error at line 1, col 3: invalid number: '2e+'"},
        {"1..2", "error: Lexer error at line 1, col 1: invalid number: '1..2'"},
        {"a...b", "Ident(\"a\") DotDot Dot Ident(\"b\") Eof"},
        {"a.5", "Ident(\"a\") NumberLit(0.5) Eof"},
        {".5e3", "NumberLit(0.5) Ident(\"e3\") Eof"},
        {"12abc", "NumberLit(12.0) Ident(\"abc\") Eof"},
        {"-5", "Minus NumberLit(5.0) Eof"},
        {"1e400 1e-400 0.25 1e16 1e-5",
         "NumberLit(inf) NumberLit(0.0) NumberLit(0.25) NumberLit(1e16) NumberLit(1e-5) Eof"},
        {"\"\"\"\"\"\"", "StringLit(\"\\\"\\\"\") Eof"},
        {"\"\\u00e9\"", "StringLit(\"\xC3\xA9\") Eof"},
        {"\"\\U0001F600\"", "StringLit(\"\xF0\x9F\x98\x80\") Eof"},
        {"\"\\uD800\"", "error: Lexer error at line 1, col 1: invalid unicode codepoint U+D800"},
        {"x \"\\U00110000\"", "error: Lexer error at line 1, col 3: invalid unicode codepoint U+00110000"},
        {"\"\\x41\"", "error: Lexer error at line 1, col 1: unsupported escape sequence '\\x' in string literal"},
        {"\"\\n\"", "error: Lexer error at line 1, col 1: unsupported escape sequence '\\n' in string literal"},
        {"\"\\\\\"", "error: Lexer error at line 1, col 1: unsupported escape sequence '\\\\' in string literal"},
        {"\"\\u12", "error: Lexer error at line 1, col 1: unterminated unicode escape in string literal"},
        {"\"abc\\", "error: Lexer error at line 1, col 1: unterminated unicode escape in string literal"},
        {"\"\\u12g4\"", "error: Lexer error at line 1, col 1: invalid unicode escape digit 'g'"},
        {"\n  \"abc", "error: Lexer error at line 2, col 3: unterminated string literal"},
        {"x = 1 ; note\n", "Ident(\"x\") Assign NumberLit(1.0) Newline Eof"},
        {"x // note", "Ident(\"x\") Eof"},
        {"a / b", "Ident(\"a\") Slash Ident(\"b\") Eof"},
        {"a\r\nb\rc", "Ident(\"a\") Newline Ident(\"b\") Newline Ident(\"c\") Eof"},
        {"a <= b >= c < d > e == f = g",
         "Ident(\"a\") Le Ident(\"b\") Ge Ident(\"c\") Lt Ident(\"d\") Gt Ident(\"e\") Eq "
         "Ident(\"f\") Assign Ident(\"g\") Eof"},
        {"+-*()[],#&|", "Plus Minus Star LParen RParen LBracket RBracket Comma Hash Amp Or Eof"},
        {"a eq b lt c le d gt e ge f and g or h not i",
         "Ident(\"a\") Eq Ident(\"b\") Lt Ident(\"c\") Le Ident(\"d\") Gt Ident(\"e\") Ge Ident(\"f\") And "
         "Ident(\"g\") "
         "Or Ident(\"h\") Not Ident(\"i\") Eof"},
        {"break continue do downto else elseif end endfor endfunc endif endwhile for foreach func if in null return "
         "step then throw upto var while",
         "Break Continue Do Downto Else ElseIf End EndFor EndFunc EndIf EndWhile For Foreach Func If In Null Return "
         "Step Then Throw Upto Var While Eof"},
        {"ENDWHILE EndFunc fOrEaCh", "EndWhile EndFunc Foreach Eof"},
        {"$x _y !z a$b_1", "Ident(\"$x\") Ident(\"_y\") Ident(\"!z\") Ident(\"a$b_1\") Eof"},
        {"x\xC3\xA9 = 1", "Ident(\"x\xC3\xA9\") Assign NumberLit(1.0) Eof"},
        {"\xC3\xA9 = 1", "error: Lexer error at line 1, col 1: unexpected character: '\xC3\xA9'"},
        // A no-break space is no white space here.
        {"a\xC2\xA0"
         "b",
         "error: Lexer error at line 1, col 2: unexpected character: '\xC2\xA0'"},
        {"\xC4\xB0"
         "F",
         "error: Lexer error at line 1, col 1: unexpected character: '\xC4\xB0'"},
        // "endİf" lower-cases to "endi̇f" (with a combining dot), no keyword.
        {"end\xC4\xB0"
         "f",
         "Ident(\"end\xC4\xB0"
         "f\") Eof"},
        {"\xFF", "error: Lexer error at line 1, col 1: unexpected character: '\xEF\xBF\xBD'"},
    };
    for (const LexCase& c : cases) EXPECT_EQ(kinds(c.text), c.expected) << "text: " << c.text;
}

TEST(Lexer, PunctuationThatStartsNoToken) {
    // Each character is tokenized alone. '!' and '$' are not in the list because they can start a
    // name, and ';' is not because it starts a comment.
    for (const char c : std::string_view("'?:%@^~`{}\\")) {
        const std::string text(1, c);
        EXPECT_EQ(kinds(text), "error: Lexer error at line 1, col 1: unexpected character: '" + text + "'");
    }
}

TEST(Lexer, PositionsCountCharactersAndLines) {
    const LexCase cases[] = {
        {"", "Eof@1:1"},
        {"x\xC3\xA9 = 1", "Ident(\"x\xC3\xA9\")@1:1 Assign@1:4 NumberLit(1.0)@1:6 Eof@1:7"},
        {"\t\ta", "Ident(\"a\")@1:3 Eof@1:4"},
        {"a\nb", "Ident(\"a\")@1:1 Newline@1:2 Ident(\"b\")@2:1 Eof@2:2"},
        {"a\r\n\rb", "Ident(\"a\")@1:1 Newline@1:2 Newline@2:1 Ident(\"b\")@3:1 Eof@3:2"},
        // A string over two lines keeps its opening position; the column goes
        // on after the closing quote on the second line.
        {"x \"ab\ncd\" y", "Ident(\"x\")@1:1 StringLit(\"ab\\ncd\")@1:3 Ident(\"y\")@2:5 Eof@2:6"},
        // A carriage return inside a string is an ordinary character.
        {"\"a\rb\" c", "StringLit(\"a\\rb\")@1:1 Ident(\"c\")@1:7 Eof@1:8"},
        {"; \xC3\xA9\xC3\xA9", "Eof@1:5"},
        {"a <= b", "Ident(\"a\")@1:1 Le@1:3 Ident(\"b\")@1:6 Eof@1:7"},
        {"\"\xF0\x9F\x98\x80\" b", "StringLit(\"\xF0\x9F\x98\x80\")@1:1 Ident(\"b\")@1:5 Eof@1:6"},
    };
    for (const LexCase& c : cases) EXPECT_EQ(positioned(c.text), c.expected) << "text: " << c.text;
}

// The tag decides which payload counts. Two Then kinds are equal although their number and text
// differ, while Ident and StringLit with the same text are not. Names compare with case, although
// keywords are recognised without it.
TEST(Lexer, TokenKindEquality) {
    const TokenKind one{TokenTag::NumberLit, 1.0, {}};
    const TokenKind nan{TokenTag::NumberLit, std::numeric_limits<double>::quiet_NaN(), {}};
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(one, (TokenKind{TokenTag::NumberLit, 1.0, {}}));
    EXPECT_NE(one, (TokenKind{TokenTag::NumberLit, 2.0, {}}));
    // Numbers compare as doubles, so a NaN literal kind is unequal even to itself.
    EXPECT_NE(nan, nan);
    EXPECT_EQ((TokenKind{TokenTag::Ident, 0.0, "a"}), (TokenKind{TokenTag::Ident, 0.0, "a"}));
    EXPECT_NE((TokenKind{TokenTag::Ident, 0.0, "a"}), (TokenKind{TokenTag::Ident, 0.0, "A"}));
    EXPECT_NE((TokenKind{TokenTag::Ident, 0.0, "a"}), (TokenKind{TokenTag::StringLit, 0.0, "a"}));
    EXPECT_EQ((TokenKind{TokenTag::Then, 0.0, {}}), (TokenKind{TokenTag::Then, 5.0, "ignored"}));
}

TEST(Lexer, TextForms) {
    // Digits are the shortest that read back as the same double, so 0.1 + 0.2 needs all of
    // 0.30000000000000004. Plain notation carries at least one decimal and runs from 0.0001 up to
    // 9999999999999998.0, the last double below 1e16; the rows on either side, 1e-5 and 1e16, use
    // an exponent.
    const std::pair<double, std::string_view> numbers[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e-5, "1e-5"},
        {1.2345e-7, "1.2345e-7"},
        {0.0001, "0.0001"},
        {100000.0, "100000.0"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : numbers) EXPECT_EQ(number_text(value), text) << value;

    EXPECT_EQ(quoted_text("total"), "\"total\"");
    EXPECT_EQ(quoted_text("a\"b\\c\t\r\n"), "\"a\\\"b\\\\c\\t\\r\\n\"");
    // The explicit length is needed because the first byte is NUL, which would otherwise end the
    // view at once.
    EXPECT_EQ(quoted_text(std::string_view("\0\x1f", 2)), "\"\\0\\u{1f}\"");
    EXPECT_EQ(quoted_text("\xC3\xA9\xE2\x80\x8B\xC2\xA0"
                          "e\xCC\x81"),
              "\"\xC3\xA9\\u{200b}\\u{a0}e\\u{301}\"");
    EXPECT_EQ(to_string(TokenKind{TokenTag::Ident, 0.0, "total"}), "Ident(\"total\")");
    EXPECT_EQ(to_string(TokenKind{TokenTag::NumberLit, 1.0, {}}), "NumberLit(1.0)");
    EXPECT_EQ(to_string(TokenKind{TokenTag::StringLit, 0.0, "a\"b"}), "StringLit(\"a\\\"b\")");
    EXPECT_EQ(to_string(TokenKind{TokenTag::RParen, 0.0, {}}), "RParen");
    EXPECT_EQ(to_string(TokenKind{TokenTag::Semicolon, 0.0, {}}), "Semicolon");
}

TEST(Lexer, NumbersRoundToNearest) {
    // The last four sit at the edges of double. 4.9e-324 rounds to the smallest subnormal and
    // 2e-324, less than half of it, to zero. 1.7976931348623159e308 lies past the midpoint above
    // the largest finite double and becomes infinite; 1.797693134862315807e308 lies just short of
    // it and rounds down to that maximum.
    auto tokens = tokenize("0.1 2.2250738585072014e-308 4.9e-324 2e-324 17976931348623159e292 1797693134862315807e290");
    // Stops the test on a lexer error, since the lines below index the list without checking.
    ASSERT_TRUE(tokens);
    EXPECT_EQ((*tokens)[0].kind.number, 0.1);
    EXPECT_EQ((*tokens)[1].kind.number, 2.2250738585072014e-308);
    EXPECT_EQ((*tokens)[2].kind.number, 5e-324);
    EXPECT_EQ((*tokens)[3].kind.number, 0.0);
    EXPECT_TRUE(std::isinf((*tokens)[4].kind.number));
    EXPECT_EQ((*tokens)[5].kind.number, std::numeric_limits<double>::max());
}

}  // namespace
