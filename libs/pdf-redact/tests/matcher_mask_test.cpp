/*
 * Checks how a query is matched in text and how the matches are then masked in a PDF's strings and
 * names. build_matcher turns a query and two flags into a matcher or an error, and find_all gives
 * the ranges it matched. The masking tests wrap such a matcher in a Finder through literal(), so
 * they search the same way as the matcher tests. The masking functions change their argument in
 * place, so the assertions read back the object that was passed in.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf_redact/search_redact.hpp"
#include "pdf_redact/sidecar.hpp"

namespace {

namespace sr = pdf_redact::search_redact;
namespace sc = pdf_redact::sidecar;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::StringFormat;
using sr::MatchRange;

// The regex flag is false, so characters such as a dot match only themselves. The closure holds
// its own copy of the matcher and stays usable after the local one is gone.
sc::Finder literal(std::string_view query, bool case_sensitive = true) {
    auto matcher = sr::build_matcher(query, case_sensitive, false);
    EXPECT_TRUE(matcher.has_value());
    return [m = *matcher](std::string_view text) { return m.find_all(text); };
}

TEST(TextMatcher, PatternsAndTheirMatches) {
    struct Case {
        std::string query;
        bool case_sensitive;
        bool regex;
        std::string text;
        // Half-open byte offsets into the UTF-8 text, not character counts: six Arabic letters
        // after a five-byte prefix give {5, 17}.
        std::vector<MatchRange> matches;
    };
    // A space in a literal query matches any run of whitespace, none and a line feed included:
    // "QX7 SECRET" is found at {0, 9}, {10, 21} and {22, 32}. A pattern may match nothing: "a*" on
    // "baa" gives the empty {0, 0}, then {1, 3}, and no further empty match at the end.
    const std::vector<Case> cases = {
        {"secret", false, false, "a SeCrEt b", {{2, 8}}},
        {"a.b", true, false, "axb a.b", {{4, 7}}},
        {"a*", true, true, "baa", {{0, 0}, {1, 3}}},
        {"QX7 SECRET", true, false, "QX7SECRET QX7  SECRET QX7\nSECRET", {{0, 9}, {10, 21}, {22, 32}}},
        {"\xC3\xA9t\xC3\xA9", false, false, "\xC3\x89T\xC3\x89", {{0, 5}}},
        {"x", true, false, "", {}},
        // Right-to-left words typed in reading order are found where a page
        // holds their glyphs in visual order, and as typed: a literal query
        // by its visual form, a pattern by the text's reading order.
        {"تجريبي", true, false, "نص يبيرجت", {{5, 17}}},
        {"تجريبي", true, false, "تجريبي يبيرجت", {{0, 12}, {13, 25}}},
        {"שלום עולם", true, false, "םלוע םולש", {{0, 17}}},
        {"تجريبي", true, true, "يبيرجت", {{0, 12}}},
        {"تجريبي", true, true, "تجريبي يبيرجت", {{0, 12}, {13, 25}}},
        {"تجر\\S+", true, true, "نص يبيرجت", {{5, 17}}},
        {"שלום\\s+עולם", true, true, "םלוע   םולש", {{0, 19}}},
        {"\\binvoice \\d+", true, true, "invoice 17 שלום", {{0, 10}}},
        {"[0-9]+", true, true, "םולש 2024", {{9, 13}}},
    };
    for (const Case& c : cases) {
        auto matcher = sr::build_matcher(c.query, c.case_sensitive, c.regex);
        ASSERT_TRUE(matcher.has_value()) << c.query;
        EXPECT_EQ(matcher->find_all(c.text), c.matches) << c.query << " in " << c.text;
    }
    // Ignoring case becomes a (?i) prefix, and a literal query has its special characters escaped.
    EXPECT_EQ(sr::matcher_pattern("secret", false, false), "(?i)secret");
    EXPECT_EQ(sr::matcher_pattern("a.b", true, false), "a\\.b");
    auto refused = sr::build_matcher("(", true, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().to_string().starts_with("invalid pattern: ")) << refused.error().to_string();
}

// The text is a megabyte of "a" with no "b", so no pattern can match. A backtracking engine would
// try an exponential number of ways to split the run before giving up. No time is measured: such
// an engine would show as a test that does not finish.
TEST(TextMatcher, PathologicalPatternsRunInLinearTime) {
    const std::string text(1 << 20, 'a');
    for (const char* pattern : {"(a*)*b", "(a|aa)*b", "(a+)+b", "(.*a){20}b"}) {
        auto matcher = sr::build_matcher(pattern, true, true);
        ASSERT_TRUE(matcher.has_value()) << pattern;
        EXPECT_TRUE(matcher->find_all(text).empty()) << pattern;
    }
}

TEST(StringMasking, EachEncodingComesBackAsItWasStored) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string query;
        std::string masked;
    };
    // One asterisk replaces one character, not one byte: the en dash query is 12 bytes but leaves
    // 10 asterisks, and in UTF-16BE the asterisk takes two bytes, 00 2A. Byte order marks stay.
    // The UTF-16 strings pass their length because a zero byte would otherwise end them.
    const std::vector<Case> cases = {
        {"UTF-8 without mark", "Secret Plan", "Plan", "Secret ****"},
        {"UTF-16BE", std::string("\xFE\xFF\x00\x41\x00\x42", 6), "B", std::string("\xFE\xFF\x00\x41\x00\x2A", 6)},
        {"PDFDocEncoding", "\xE9t\xE9", "t", "\xE9*\xE9"},
        {"a two-byte character", "caf\xC3\xA9!", "\xC3\xA9", "caf*!"},
        {"UTF-8 with mark", "\xEF\xBB\xBFQX7SECRET x", "QX7SECRET", "\xEF\xBB\xBF********* x"},
        // The en dash is 0x85 in PDFDocEncoding; the bytes around the match stay.
        {"an en dash", "a \x9F QX7\x85SECRET \x18", "QX7\xE2\x80\x93SECRET", "a \x9F ********** \x18"},
        {"tab and line feed are text", "x\tQX7SECRET\n", "QX7SECRET", "x\t*********\n"},
    };
    for (const Case& c : cases) {
        // Stored as hexadecimal so that the Literal format checked below shows the string was
        // rewritten.
        Object value = Object::string(c.bytes, StringFormat::Hexadecimal);
        sc::scrub_object(value, literal(c.query), true);
        ASSERT_NE(value.if_string(), nullptr);
        EXPECT_EQ(value.if_string()->bytes, c.masked) << c.name;
        EXPECT_EQ(value.if_string()->format, StringFormat::Literal) << c.name;
    }
    // Raw data and strings under other keys stay, in their own form.
    Object raw = Object::string("\x01QX7SECRET", StringFormat::Hexadecimal);
    // The leading 0x01 makes the difference here, since tab and line feed still count as text
    // above.
    sc::scrub_object(raw, literal("QX7SECRET"), true);
    EXPECT_EQ(raw.if_string()->bytes, "\x01QX7SECRET");
    Object other = Object::string("QX7SECRET");
    // With the last argument false, even plain text that matches is left alone.
    sc::scrub_object(other, literal("QX7SECRET"), false);
    EXPECT_EQ(other.if_string()->bytes, "QX7SECRET");
}

TEST(StringMasking, DictionariesByTheirKeys) {
    // In a signature dictionary /Contents holds the signature itself, so masking it would destroy
    // the signature, while /Reason is ordinary text.
    Dictionary sig{{"Type", Object("Sig")},
                   {"ByteRange", Object(folivane_objkit::object::Array{Object(0), Object(1)})},
                   {"Contents", Object::string("QX7SECRET")},
                   {"Reason", Object::string("QX7SECRET")}};
    // The same word sits under keys that are masked and keys that are not, as a string, as a name
    // (/Dest), in nested arrays and in a nested dictionary, so one scrub_dict call must reach each
    // level.
    Dictionary annot{{"Contents", Object::string("QX7SECRET")},
                     {"NM", Object::string("QX7SECRET")},
                     {"Lang", Object::string("QX7SECRET")},
                     {"Dest", Object("QX7SECRET")},
                     {"Opt", Object(folivane_objkit::object::Array{
                                 Object::string("QX7SECRET"), Object(folivane_objkit::object::Array{
                                                                  Object::string("a"), Object::string("QX7SECRET")})})},
                     {"V", Object(sig)}};
    sc::scrub_dict(annot, literal("QX7SECRET"));
    EXPECT_EQ(annot.find("Contents")->if_string()->bytes, "*********");
    EXPECT_EQ(annot.find("NM")->if_string()->bytes, "QX7SECRET");
    EXPECT_EQ(annot.find("Lang")->if_string()->bytes, "QX7SECRET");
    EXPECT_EQ(*annot.find("Dest")->if_name(), "*********");
    const auto& opt = *annot.find("Opt")->if_array();
    EXPECT_EQ(opt[0].if_string()->bytes, "*********");
    EXPECT_EQ((*opt[1].if_array())[1].if_string()->bytes, "*********");
    const auto& inner = *annot.find("V")->if_dict();
    EXPECT_EQ(inner.find("Contents")->if_string()->bytes, "QX7SECRET");  // the signature value
    EXPECT_EQ(inner.find("Reason")->if_string()->bytes, "*********");
    // /Dest /Chapter3 with a match on "3".
    std::string chapter = "Chapter3";
    sc::mask_name(chapter, literal("3"));
    EXPECT_EQ(chapter, "Chapter*");
}

}  // namespace
