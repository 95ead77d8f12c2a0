/*
 * Checks the guard that reports regular expressions likely to backtrack badly, both as bare
 * patterns and as literals or RegExp calls inside a script. A second, slower implementation of the
 * rules is compared with the guard on random patterns, while fixed cases pin down results known in
 * advance. Whole optional strings are compared, so the exact wording of a reason counts as much as
 * the verdict. Both sides call the same alternation_has_overlap, so the random comparison tests
 * how alternatives are split, and the overlap decision itself rests on the fixed cases.
 */
#include "pdf_xfa/js_runtime/regex_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace regex_guard_test {

using namespace pdf_xfa::js_runtime::regex_guard;

// UTF-8 bytes of U+2014, spelled out so the expected text does not depend on the encoding assumed
// for the source.
const std::string EM_DASH = "\xE2\x80\x94";

std::string nested(const std::string& body) {
    return "nested quantifier on group `(" + body + ")` " + EM_DASH + " W2-E REDOS-01 shape";
}
std::string overlap(const std::string& body) {
    return "overlapping alternation inside quantified group `(" + body + ")`";
}

// The rules written the plain way, each group's body walked again from its
// start: the guard's indexed walk must answer exactly the same. (ASCII
// white space only: the random patterns below use nothing else.)
std::optional<std::string> plain_rules(std::string_view p) {
    const auto trim_end = [](std::string_view t) {
        while (!t.empty() && (t.back() == ' ' || (t.back() >= '\t' && t.back() <= '\r'))) t.remove_suffix(1);
        return t;
    };
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            // Skips the escaped character too, so `\(` opens no group. A trailing backslash moves
            // i past the end, which simply ends the loop.
            i += 2;
        } else if (c == '[') {
            // Parentheses and quantifiers in a class are literal, so `[(a+)+]` yields nothing. An
            // unclosed class swallows the rest of the pattern.
            ++i;
            while (i < p.size() && p[i] != ']') i += p[i] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '(') {
            // Only i moves past a prefix such as `?:`; the recorded start stays at the
            // parenthesis, so the body keeps the prefix. `(?:ab|ac)+` therefore splits into `?:ab`
            // and `ac`, and the script table expects no overlap there, unlike `(ab|ac)*`.
            open.push_back(i++);
            if (i < p.size() && p[i] == '?') {
                while (i < p.size() && std::string_view("!:=>").find(p[i]) == std::string_view::npos) ++i;
                ++i;
            }
        } else if (c == ')') {
            // A stray `)` ends the whole check, even when a nested quantifier follows, as in
            // `a)(b+)+`.
            if (open.empty()) return std::nullopt;
            const std::size_t start = open.back();
            open.pop_back();
            const std::string body(p.substr(start + 1, i - start - 1));
            const std::string_view q = p.substr(i + 1);
            // Starts at 1 to step over the `{`. For `{3,}` it stops at 2, where `,}` follows, so
            // the count is unbounded; `{2,5}` fails that comparison, and `{,}` fails because
            // digits is still 1.
            std::size_t digits = 1;
            while (digits < q.size() && q[digits] >= '0' && q[digits] <= '9') ++digits;
            const bool unbounded = !q.empty() && (q[0] == '*' || q[0] == '+' ||
                                                  (q[0] == '{' && digits > 1 && q.substr(digits, 2) == ",}"));
            if (unbounded) {
                const std::string_view t = trim_end(body);
                if (!t.empty() && (t.back() == '*' || t.back() == '+')) return nested(body);
                // An inner count is unbounded when only blanks follow its comma: `x{1, }` gives
                // inside = `1, ` and matches, while `{1,3}` leaves `3` and `{2}` has no comma.
                if (!t.empty() && t.back() == '}') {
                    const std::size_t b = t.rfind('{');
                    if (b != std::string_view::npos) {
                        const std::string_view inside = t.substr(b + 1, t.size() - b - 2);
                        const std::size_t comma = inside.find(',');
                        if (comma != std::string_view::npos && trim_end(inside.substr(comma + 1)).empty())
                            return nested(body);
                    }
                }
                // These views point into body, which must outlive them. Pipes in inner groups are
                // not split here, since a quantified inner group was already judged when it
                // closed.
                std::vector<std::string_view> alts;
                std::size_t depth = 0, from = 0;
                bool in_class = false;
                for (std::size_t k = 0; k < body.size(); ++k) {
                    const char d = body[k];
                    if (in_class) {
                        if (d == ']') in_class = false;
                    } else if (d == '[') {
                        in_class = true;
                    } else if (d == '(') {
                        ++depth;
                    } else if (d == ')') {
                        if (depth > 0) --depth;
                    } else if (d == '|' && depth == 0 && (k == 0 || body[k - 1] != '\\')) {
                        alts.push_back(std::string_view(body).substr(from, k - from));
                        from = k + 1;
                    }
                }
                alts.push_back(std::string_view(body).substr(from));
                if (alts.size() >= 2 && alternation_has_overlap(alts)) return overlap(body);
            }
            ++i;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

TEST(RegexGuard, AgreesWithThePlainRulesOnRandomPatterns) {
    // A fixed seed gives the same patterns on each run, so a mismatch can be reproduced.
    std::mt19937 rng(140);
    // Parentheses and pipes are repeated to make groups and alternations frequent. Adding
    // non-ASCII white space would break the comparison, because trim_end does not know it.
    const std::string alphabet = "((()))[]|||\\*+?{},12ab ?:=";
    for (int n = 0; n < 50000; ++n) {
        std::string pattern(rng() % 40, ' ');
        for (char& c : pattern) c = alphabet[rng() % alphabet.size()];
        ASSERT_EQ(pattern_is_dangerous(pattern), plain_rules(pattern)) << pattern;
    }
}

TEST(RegexGuard, ScriptCases) {
    struct Case {
        std::string script;
        std::optional<std::string> reason;
    };
    // The first finding in the script is the one reported, and RegExp calls get the `new RegExp: `
    // prefix even when written without `new`.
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
    // 4096 is the last accepted length; the reported count leaves out the slashes or quotes around
    // the pattern.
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
    // Trimming the first alternative leaves `x`, which begins `xy`, so the pair overlaps.
    const std::vector<std::string_view> alternatives = {"\xE3\x80\x80x", "xy"};
    EXPECT_TRUE(alternation_has_overlap(alternatives));
    const std::vector<std::string_view> long_one = {"abcdefghi", "a"};
    EXPECT_FALSE(alternation_has_overlap(long_one));
}

}  // namespace regex_guard_test
