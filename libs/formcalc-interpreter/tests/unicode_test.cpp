// The lexer's Unicode rules against an independent table computed by Python
// from the Unicode data files (unicode_reference.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "formcalc_interpreter/lexer.hpp"
#include "test_helpers.hpp"

namespace {

namespace fc = formcalc_interpreter;

// An empty result means the reference could not run, which both tests below turn into a skip
// instead of a failure.
std::string run_reference(const std::string& mode) {
    return formcalc_test::python_output("unicode_reference.py", mode);
}

TEST(Unicode, IdentifierCharactersAgreeWithTheUnicodeData) {
    const std::string table = run_reference("identifiers");
    if (table.empty() || table.starts_with("SKIP")) GTEST_SKIP() << "python3 or the unicode-data files are missing";
    std::istringstream lines(table);
    std::string first_hex, last_hex;
    int start = 0, cont = 0;
    // Each range has to start right after the previous one ended, the first at 0. With the closing
    // check on 0x20000 this proves the table covers every code point below that with no gap or
    // overlap.
    char32_t expected_next = 0;
    std::size_t mismatches = 0;
    while (lines >> first_hex >> last_hex >> start >> cont) {
        const auto first = static_cast<char32_t>(std::stoul(first_hex, nullptr, 16));
        const auto last = static_cast<char32_t>(std::stoul(last_hex, nullptr, 16));
        ASSERT_EQ(first, expected_next);
        for (char32_t c = first; c <= last; ++c) {
            if (fc::lexer::is_ident_start(c) != (start != 0) || fc::lexer::is_ident_continue(c) != (cont != 0)) {
                // Every mismatch is counted, but only the first 20 are printed, so a broad
                // disagreement doesn't flood the log.
                if (++mismatches <= 20) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            }
        }
        expected_next = last + 1;
    }
    EXPECT_EQ(expected_next, 0x20000u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(Unicode, KeywordsFoldLikePythonLower) {
    const std::string table = run_reference("keywords");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream lines(table);
    std::string line;
    std::size_t checked = 0;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string text = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        auto tokens = fc::lexer::tokenize(text);
        std::string got;
        // Errors and wrong token counts become text too, so they fail the comparison below with a
        // readable result. A lone word has to give exactly two tokens, and the tag of the first is
        // compared.
        if (!tokens)
            got = "error";
        else if (tokens->size() != 2)
            got = "several tokens";
        else
            got = std::string(fc::lexer::tag_name(tokens->front().kind.tag));
        EXPECT_EQ(got, expected) << text;
        ++checked;
    }
    // Guards against a truncated table, which would otherwise pass after checking only a few
    // lines.
    EXPECT_GT(checked, 1000u);
}

}  // namespace
