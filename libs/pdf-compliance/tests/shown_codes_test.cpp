// The shown-code scanners: string escapes, hexadecimal strings, and the
// codes shown under one selected font, the TJ walk held against the walk
// back to the start that it replaces.
#include "pdf_compliance/check/shown_codes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace shown_codes_test {

namespace {

using namespace pdf_compliance::check;
using Codes = std::vector<std::uint8_t>;

ContentTokens tokens_of(std::string_view content) { return tokenize_pdf_content(pdf_syntax::as_bytes(content)); }

std::string set_text(const ShownCodes& set) {
    std::string out;
    for (int c = 0; c < 256; ++c) {
        if (set.test(c)) out.push_back(static_cast<char>(c));
    }
    return out;
}

// The TJ walk as first written: back from the operator to the nearest "["
// or to the start of the list, for every TJ.
ShownCodes walk_back_every_time(const ContentTokens& tokens, std::string_view font) {
    ShownCodes set;
    bool selected = false;
    std::vector<bool> saved;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view t = tokens[i];
        if (t == "Tf") {
            if (i >= 2)
                selected = tokens[i - 2].size() > 1 && tokens[i - 2].substr(1) == font && tokens[i - 2][0] == '/';
            continue;
        }
        if (t == "q") saved.push_back(selected);
        if (t == "Q" && !saved.empty()) {
            selected = saved.back();
            saved.pop_back();
        }
        if (!selected || i == 0) continue;
        if (t == "Tj" || t == "'" || t == "\"") {
            for (const auto c : extract_simple_codes(tokens[i - 1])) set.set(c);
        } else if (t == "TJ") {
            for (std::size_t j = i; j-- > 0;) {
                if (tokens[j] == "[") break;
                for (const auto c : extract_simple_codes(tokens[j])) set.set(c);
            }
        }
    }
    return set;
}

TEST(ShownCodes, HexDigitsAndStringTokens) {
    EXPECT_EQ(hex_digits("4 1\n<zz>aF9"), "41aF9");
    EXPECT_EQ(hex_digits("xyz"), "");
    struct Case {
        std::string token;
        Codes codes;
    };
    const Case cases[] = {
        {"(A\\101)", {0x41, 0x41}},
        {"(\\b)", {0x08}},
        {"(\\x)", {0x78}},
        {"(\\\r\n)", {}},
        {"(a\\\nb)", {0x61, 0x62}},
        {"(\\1234)", {0x53, 0x34}},
        {"(\\777\\400)", {0xFF, 0x00}},
        {"(\\7a)", {0x07, 0x61}},
        {"(ab\\)", {0x61, 0x62}},
        {"(a(b)c)", {0x61, 0x28, 0x62, 0x29, 0x63}},
        {"(\\n\\r\\t\\f\\\\\\(\\))", {0x0A, 0x0D, 0x09, 0x0C, 0x5C, 0x28, 0x29}},
        {"<41 42>", {0x41, 0x42}},
        {"<7>", {0x70}},
        {"<>", {}},
        {"<4G1>", {0x41}},
        {"/Name", {}},
        {"12", {}},
        {"(", {}},
        {"<<", {}},
        {"(unclosed", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_simple_codes(c.token), c.codes) << c.token;
}

TEST(ShownCodes, CodesUnderTheSelectedFont) {
    struct Case {
        const char* content;
        const char* font;
        const char* codes;
    };
    const Case cases[] = {
        {"/F1 12 Tf (AB) Tj", "F1", "AB"},
        {"/F1 12 Tf (AB) Tj", "F2", ""},
        {"/F1 12 Tf (AB) Tj", "/F1", ""},
        // Selection lasts across ET, BT, q and Q until the next Tf.
        {"BT /F1 12 Tf (A) Tj ET q BT (B) ' Q 1 2 (C) \" /F2 9 Tf (D) Tj ET", "F1", "ABC"},
        // The font is graphics state: Q gives back the font of its q, so a
        // font chosen inside is no longer the one showing after it.
        {"/F2 9 Tf q BT /F1 12 Tf (A) Tj ET Q BT (B) Tj ET", "F1", "A"},
        {"/F1 9 Tf q /F2 12 Tf (A) Tj Q (B) Tj", "F1", "B"},
        {"q q /F1 1 Tf Q (A) Tj Q Q (B) Tj", "F1", ""},  // unmatched Q restores nothing
        {"BT /F1 1 Tf [(A) -250 (B)] TJ ET", "F1", "AB"},
        // Without "[" the walk reaches back to the start of the list.
        {"(Z) pop /F1 1 Tf (A) -250 (B) TJ", "F1", "ABZ"},
        {"Tf (A) Tj", "F1", ""},
        {"/F1 Tf (A) Tj", "F1", ""},
        {"/F1 1 Tf /Fm Do", "F1", ""},
        {"/F1 1 Tf <4142> Tj 5 Tf (C) Tj", "F1", "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set_text(collect_rendered_codes_from_tokens(tokens_of(c.content), c.font)), c.codes) << c.content;
    }
}

TEST(ShownCodes, TjWalkCollectsWhatTheWalkBackToTheStartCollects) {
    // Random content of the tokens that matter, many TJ with and without
    // "[": the one-pass walk gives the sets of the walk from each operator.
    const char* pieces[] = {"[",        "]",        "TJ", "TJ", "(a)", "(b)", "<63>", "(d)", "-250",
                            "/F1 1 Tf", "/F2 1 Tf", "Tj", "'",  "BT",  "ET",  "q",    "Q",   "(\\145)"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int n = 1 + static_cast<int>(random() % 60);
        for (int k = 0; k < n; ++k) {
            content += pieces[random() % std::size(pieces)];
            content += ' ';
        }
        const ContentTokens tokens = tokens_of(content);
        for (const char* font : {"F1", "F2"}) {
            EXPECT_EQ(collect_rendered_codes_from_tokens(tokens, font), walk_back_every_time(tokens, font))
                << content << " " << font;
        }
    }
}

// The walk the glyph coverage rules use: a string shown after Q is tested
// under the font the matching q saved, not under one chosen between them.
TEST(ShownCodes, WalkGivesBackTheFontOfTheMatchingQ) {
    const int simple = 1, composite = 2;
    const auto tokens = tokens_of("/F1 9 Tf q /F5 12 Tf <0041> Tj Q (A) Tj Q (B) Tj");
    std::vector<std::pair<int, std::string>> seen;
    walk_shown_strings<int>(
        tokens, [&](std::string_view name) { return name == "/F5" ? &composite : &simple; },
        [&](const int& font, std::string_view token) {
            seen.emplace_back(font, std::string(token));
            return false;
        });
    const std::vector<std::pair<int, std::string>> expected = {{2, "<0041>"}, {1, "(A)"}, {1, "(B)"}};
    EXPECT_EQ(seen, expected);
}

}  // namespace

}  // namespace shown_codes_test
