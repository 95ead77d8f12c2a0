// The content-stream scanners: the tokenizer, the numeric tokens, the real
// range scan, the undefined-operator scan and the /ActualText scan, each
// over a table of contents; the inline image data that all of them end at
// the same "EI".
#include "pdf_compliance/check/content_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace content_tokens_test {

namespace {

using pdf_compliance::check::content_operators;
using pdf_compliance::check::content_stream_numeric_tokens;
using pdf_compliance::check::inline_image_data_end;
using pdf_compliance::check::scan_bdc_actualtext_pua;
using pdf_compliance::check::scan_content_stream_reals;
using pdf_compliance::check::scan_for_undefined_ops;
using pdf_compliance::check::tokenize_pdf_content;
using Tokens = std::vector<std::string>;

pdf_syntax::Bytes bytes(std::string_view text) { return pdf_syntax::as_bytes(text); }

Tokens numeric(std::string_view text) {
    Tokens out;
    for (const std::string_view token : content_stream_numeric_tokens(bytes(text))) out.emplace_back(token);
    return out;
}

TEST(Tokenize, SplitsAsContentSyntaxDoes) {
    struct Case {
        std::string_view content;
        Tokens tokens;
    };
    const Case cases[] = {
        {"<< /A 1 >>", {"<<", "/A", "1", ">>"}},
        {"(a(b)c)", {"(a(b)c)"}},
        {"(a\\)b)", {"(a\\)b)"}},
        {"[1 2]TJ", {"[", "1", "2", "]", "TJ"}},
        {"% a comment (with a string\n1", {"1"}},
        {"(abc", {"(abc"}},
        {std::string_view("ab\0cd", 5), {std::string("ab\0cd", 5)}},
        // Names end at any delimiter; a lone slash is a token of its own.
        {"/F1 12 Tf/A/B(x)", {"/F1", "12", "Tf", "/A", "/B", "(x)"}},
        {"/ ", {"/"}},
        {"<FE FF 00 41>Tj", {"<FE FF 00 41>", "Tj"}},
        {"<abc", {"<abc"}},
        {"<", {"<"}},
        {"(", {"("}},
        {"a>b>>c{d}", {"a", ">", "b", ">>", "c", "{", "d", "}"}},
        {"1 0 0 1 0 0 cm\r\n\fq\tQ", {"1", "0", "0", "1", "0", "0", "cm", "q", "Q"}},
        {"% unterminated comment", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(tokenize_pdf_content(bytes(c.content)).to_vector(), c.tokens);
    }
}

TEST(Tokenize, ReadsAsByteStringsThatOutliveTheInput) {
    pdf_compliance::check::ContentTokens tokens;
    {
        std::string content = "BT /F1 12 Tf (Hello) Tj ET";
        tokens = tokenize_pdf_content(bytes(content));
        content.assign(content.size(), 'x');
    }
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens.front(), "BT");
    EXPECT_EQ(tokens[4], "(Hello)");
    EXPECT_EQ(tokens.back(), "ET");
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "Tj"), 1);
    EXPECT_EQ(tokens.end() - tokens.begin(), 7);
}

// Inline image data: binary samples that look like strings, comments or
// operators, and a false "EI" glued to other bytes, are skipped up to the
// "EI" that stands between white space; its "EI" is the next token.
TEST(InlineImageData, EndsAtTheFirstFreeStandingEI) {
    const std::string image =
        std::string("q BI /W 2 /H 1 /BPC 8 /CS /G ID ") + "(%\xFF" + "EIx foo EI" + std::string("\0", 1) + " EI Q";
    EXPECT_EQ(tokenize_pdf_content(bytes(image)).to_vector(),
              (Tokens{"q", "BI", "/W", "2", "/H", "1", "/BPC", "8", "/CS", "/G", "ID", "EI", "Q"}));
    EXPECT_TRUE(numeric(image) == (Tokens{"2", "1", "8"}));
    EXPECT_FALSE(scan_for_undefined_ops(bytes(image), content_operators()));
    // The operator scan ends the data at that same "EI": a parenthesis in
    // the samples opens no string, and an "EI" after a tab ends nothing.
    EXPECT_TRUE(scan_for_undefined_ops(bytes("BI /W 1 ID \x01(\x02 EI Q foo"), content_operators()));
    EXPECT_FALSE(scan_for_undefined_ops(bytes("BI /W 1 ID \x01\tEI abc EI Q"), content_operators()));
    // "EI/" ends the data too; without any "EI" scanning resumes two bytes
    // before the end.
    EXPECT_EQ(tokenize_pdf_content(bytes("BI ID xy\nEI/Q")).to_vector(), (Tokens{"BI", "ID", "EI", "/Q"}));
    const auto none = inline_image_data_end(bytes("ID abcdef"), 2);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.resume, 7u);
    EXPECT_EQ(tokenize_pdf_content(bytes("BI ID abcdef")).to_vector(), (Tokens{"BI", "ID", "ef"}));
    // Fewer than three bytes after "ID": the second byte after it.
    const auto short_tail = inline_image_data_end(bytes("ID a"), 2);
    EXPECT_FALSE(short_tail.found);
    EXPECT_EQ(short_tail.resume, 3u);
    EXPECT_TRUE(inline_image_data_end(bytes("ID x EI"), 2).found);
}

TEST(NumericTokens, KeepsWhatLooksLikeANumber) {
    struct Case {
        std::string_view content;
        Tokens tokens;
    };
    const Case cases[] = {
        {"1 0 0 1 72.5 -3 cm", {"1", "0", "0", "1", "72.5", "-3"}},
        {"/F1 12 Tf", {"12"}},
        {".5 + - x", {".5", "+", "-"}},
        {"12%x 3", {"12%x", "3"}},
        {") 4 > 5 >> 6", {"4", "5", "6"}},
        {"(7 8) <9A> [10]{11}", {"10", "11"}},
        {"/N%1 2", {"2"}},
        {"<< /A 1 >>", {"1"}},
        {"BI /W 1 ID 12 34 EI 5", {"1", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(numeric(c.content), c.tokens);
    }
}

TEST(Reals, TripOutsideTheRangePdfaAllows) {
    struct Case {
        std::string_view content;
        bool trips;
    };
    const Case cases[] = {
        {"32767.0 0 m", false}, {"0.0 0 m", false},        {"32767.5 0 m", true}, {"-40000.0 0 m", true},
        {"1e5 0 m", true},      {"1e-39 0 m", true},       {"40000 0 m", false},  {"1.2.3 0 m", false},
        {"-32767.0 w", false},  {"1.175494e-38 w", false}, {"1e-400 w", false},   {"1e400 w", true},
        {"(1e5) Tj", false},    {"/N1e5 gs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(scan_content_stream_reals(bytes(c.content)), c.trips);
    }
}

TEST(Reals, LaterPartsAllowTheRangeOfAFloat) {
    struct Case {
        std::string_view content;
        bool trips;
    };
    const Case cases[] = {
        {"40000.5 0 m", false}, {"-2283211.0 0 m", false}, {"3.4e38 w", false},
        {"3.5e38 w", true},     {"1e-39 0 m", true},       {"0.0 0 m", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(scan_content_stream_reals(bytes(c.content), pdf_compliance::check::REAL_LIMIT_LATER_PARTS), c.trips);
    }
}

TEST(UndefinedOperators, OutsideTheSetAndOutsideStringsOnly) {
    struct Case {
        std::string_view content;
        bool undefined;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf (Hello) Tj ET", false},
        {"q 1 0 0 1 0 0 cm foo Q", true},
        {"(foo bar) Tj", false},
        {"% words that are not operators\n0 0 m", false},
        {"<FE FF 00 41> Tj", false},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 foo EI Q", false},
        {"0 0 1 1 re W n d0 d1", false},
        {"1 2 d0 xyz1", false},
        {"true false null", false},
        {"'(a) \"", false},
        {"/P <</MCID 0>>BDC EMC", false},
        // A string glued to an operator hides it; one glued after it too.
        {"(a)foo", false},
        {"foo(a)", false},
        {"(a)\nfoo", true},
        {"<>foo", false},
        {"<<>>foo", false},
        {"[(a)]TJ", false},
        {"(a (nested) \\) b) Tj foo", true},
        {"(unterminated foo", false},
        {"<unterminated foo", false},
        {"BX foo EX", true},
        {"f**", true},
        {"BDC2", false},
        {"", false},
        // Strings longer than a word, runs of openings and escapes on
        // either side of a word's end.
        {"(abcdefghijklmnopqrstuvwxyz) Tj foo", true},
        {"(abcdefg\\)ijklmnop) Tj foo", true},
        {"(abcdefg\\)ijklmnop foo", false},
        {"((((((((((((((((x)))))))))))))))) Tj foo", true},
        {"((((((((((((((((x))))))))))))))) Tj foo", false},
        {"(((((((((\\)((((((((x))))))))))))))))) foo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(scan_for_undefined_ops(bytes(c.content), content_operators()), c.undefined);
    }
    // The 71 named operators and the two quote operators: every operator
    // of the content syntax.
    EXPECT_EQ(content_operators().size(), 73u);
    const pdf_compliance::check::OperatorSet only_q{"q", "Q", "cmyk"};
    EXPECT_TRUE(scan_for_undefined_ops(bytes("q cm Q"), only_q));
    EXPECT_FALSE(scan_for_undefined_ops(bytes("q cmyk Q"), only_q));
}

TEST(ActualText, PrivateUseCharactersInHexadecimalValues) {
    struct Case {
        std::string_view content;
        bool private_use;
    };
    const Case cases[] = {
        {"/Span <</ActualText <FEFFE000>>> BDC", true},
        {"/Span <</ActualText <FEFF0041>>> BDC", false},
        {"/ActualText <FEFFDB80DC00>", true},
        {"/ActualText <FEFFD800DC00>", false},
        {"/ActualText <feffe000>", true},
        {"/ActualText (\xEE\x80\x80)", false},
        {"/ActualText <</A 1>>", false},
        {"/ActualText <FEFF F8FF>", false},
        {"/ActualText <FEFFE0>", false},
        {"/ActualText <E000>", false},
        {"/ActualText <FEFFE000", false},
        {"/ActualText <FEFF0041> /ActualText <FEFFF8FF>", true},
        {"/ActualText", false},
        {"short", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        EXPECT_EQ(scan_bdc_actualtext_pua(bytes(c.content)), c.private_use);
    }
}

}  // namespace

}  // namespace content_tokens_test
