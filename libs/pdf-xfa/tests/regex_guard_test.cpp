#include "pdf_xfa/js_runtime/regex_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace regex_guard_test {

using namespace pdf_xfa::js_runtime::regex_guard;

const std::string EM_DASH = "\xE2\x80\x94";

std::string nested(const std::string& body) {
    return "nested quantifier on group `(" + body + ")` " + EM_DASH + " W2-E REDOS-01 shape";
}
std::string overlap(const std::string& body) {
    return "overlapping alternation inside quantified group `(" + body + ")`";
}

TEST(RegexGuard, ScriptCases) {
    struct Case {
        std::string script;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"/(a+)+$/.test(s)", nested("a+")},
        {"new RegExp(\"(x{2,})*\")", "new RegExp: " + nested("x{2,}")},
        {"RegExp ( \"(a+)+\" )", "new RegExp: " + nested("a+")},
        {"RegExp('(a*)*')", "new RegExp: " + nested("a*")},
        {"/(a{1,3})+/", std::nullopt},
        {"/(a+)?/", std::nullopt},
        {"/(a{2})+/", std::nullopt},
        {"/(a+){2,5}/", std::nullopt},
        {"/(a+){3,}/", nested("a+")},
        {"/(a |)*/", std::nullopt},
        {"/(x{1, })+/", nested("x{1, }")},
        {"/(a|ab)*/", overlap("a|ab")},
        {"/(a|b)+/", std::nullopt},
        {"/(cat|dog)+/", std::nullopt},
        {"/(foo|bar|baz)+/", overlap("foo|bar|baz")},
        {"/(a|ab)/", std::nullopt},
        {"/(?:ab|ac)+/", std::nullopt},
        {"/(ab|ac)*/", overlap("ab|ac")},
        {"/(a.|ab)*/", std::nullopt},
        {"/(a\\|ab)*/", std::nullopt},
        {"/([a|b]|a)*/", std::nullopt},
        {"/(\\(a+)+/", nested("\\(a+")},
        {"/[(a+)+]/", std::nullopt},
        {"/(a+ )+/", nested("a+ ")},
        {"x = a / b / c", std::nullopt},
        {"(/(a+)+/)", nested("a+")},
        {"x = /(a+)+/", nested("a+")},
        {"(a) / 2 / 3", std::nullopt},
        {"return /(a+)+/", std::nullopt},
        {"\"/(a+)+/\"", std::nullopt},
        {"'/(a+)+/'", std::nullopt},
        {"`/(a+)+/`", std::nullopt},
        {"// /(a+)+/\nx", std::nullopt},
        {"/* /(a+)+/ */", std::nullopt},
        {"RegExp(pattern)", std::nullopt},
        {"myRegExp(\"(a+)+\")", std::nullopt},
        {"RegExps(\"(a+)+\")", std::nullopt},
        {"RegExp", std::nullopt},
        {"RegExp(\"(a+)+", std::nullopt},
        {"/a)(b+)+/", std::nullopt},
        {"x = /(a+)+\n/", std::nullopt},
        {"x = /[/](a+)+/", nested("a+")},
        {"x = /\\/(a+)+/g; y", nested("a+")},
        {"x = /ok/gi; y = /(b*)*/", nested("b*")},
        {"/(a|a)*/.test(s); /(b+)+/", overlap("a|a")},
        {"a++ / (b+)+ /c", nested("b+")},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_script_for_redos(c.script), c.reason) << c.script;
}

TEST(RegexGuard, LengthBound) {
    const std::string at_bound(4096, 'a');
    const std::string past_bound(4097, 'a');
    EXPECT_EQ(pattern_is_dangerous(at_bound), std::nullopt);
    EXPECT_EQ(scan_script_for_redos("/" + at_bound + "/"), std::nullopt);
    EXPECT_EQ(scan_script_for_redos("/" + past_bound + "/"), "regex pattern exceeds 4 KiB safety bound (4097 bytes)");
    EXPECT_EQ(scan_script_for_redos("RegExp('" + past_bound + "')"),
              "new RegExp: regex pattern exceeds 4 KiB safety bound (4097 bytes)");
}

TEST(RegexGuard, UnicodeWhiteSpaceInTrims) {
    // U+00A0 after the inner quantifier, U+3000 around an alternative.
    EXPECT_EQ(pattern_is_dangerous("(a+\xC2\xA0)+"), nested("a+\xC2\xA0"));
    const std::vector<std::string_view> alternatives = {"\xE3\x80\x80x", "xy"};
    EXPECT_TRUE(alternation_has_overlap(alternatives));
    const std::vector<std::string_view> long_one = {"abcdefghi", "a"};
    EXPECT_FALSE(alternation_has_overlap(long_one));
}

}  // namespace regex_guard_test
