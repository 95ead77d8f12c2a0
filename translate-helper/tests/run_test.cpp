// The flow of one run against fake sessions: what is asked of the service,
// in which order, and the exact line that comes out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

#include "folivane_support/text.hpp"
#include "folivane_translate/run.hpp"

namespace run_test {

namespace {

using namespace folivane_translate;

// Answers "<" + text + ">", and fails with "service down" on the call
// numbered `fail_at` (1 for the first); answers `answer` instead when set.
struct Script {
    // The text is recorded before the outcome is chosen, so a call that fails is in this list too.
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> opened;
    // Zero never matches, because the list already holds at least one text when its size is
    // compared with this.
    int fail_at = 0;
    // Returned byte for byte, so a test can put bytes here that are not UTF-8. A failure due on
    // the same call wins over it.
    std::optional<std::string> answer;
};

// Keeps no state of its own: calls are written to the Script the test holds, so they can still be
// read once run() has returned and the session is gone. The Script must outlive the session.
class FakeSession : public TranslationSession {
public:
    explicit FakeSession(Script& script) : script_(script) {}
    std::expected<std::string, std::string> translate(std::string_view text) override {
        script_.asked.emplace_back(text);
        // The size after the append is the number of this call counted from 1: with fail_at 3, the
        // calls of size 1 and 2 answer and the third fails.
        if (static_cast<int>(script_.asked.size()) == script_.fail_at) return std::unexpected("service down");
        if (script_.answer) return *script_.answer;
        return "<" + std::string(text) + ">";
    }

private:
    Script& script_;
};

// Sessions it opens share one Script, so call numbers would run on across sessions instead of
// starting again with each.
class FakeFactory : public SessionFactory {
public:
    explicit FakeFactory(Script& script) : script_(script) {}
    std::unique_ptr<TranslationSession> open(std::string_view source, std::string_view target) override {
        // Both identifiers are copied into strings, since the views need not outlive the call.
        script_.opened.emplace_back(source, target);
        return std::make_unique<FakeSession>(script_);
    }

private:
    Script& script_;
};

struct Case {
    const char* name;
    std::string input;
    std::string line;                // the exact output, without its line feed
    std::vector<std::string> asked;  // what reached the session, in order
};

// Builds a request by plain insertion. `texts` goes in as raw JSON, which lets a test pass null, a
// bare string or broken bytes. The identifiers are put between quotes without escaping, so they
// must not contain a quote or a backslash. The doubled braces are how fmt writes a single one.
std::string request(std::string_view texts, std::string_view source = "en", std::string_view target = "es") {
    return fmt::format(R"({{"sourceLanguage":"{}","targetLanguage":"{}","texts":{}}})", source, target, texts);
}

TEST(TranslateRun, LinesAndCalls) {
    const std::vector<Case> cases = {
        {"empty batch",
         request("[]"),
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":[]})",
         {}},
        {"blank texts echoed unchanged",
         request(R"(["", "  ", "\t", "\n\r\n", " \u00a0\u3000\u2028 "])"),
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["","  ","\t","\n\r\n",)"
         "\" \u00a0\u3000\u2028 \"]}",
         {}},
        {"surrounding white space sent whole",
         request(R"(["  Hello. \n"])"),
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["<  Hello. \n>"]})",
         {"  Hello. \n"}},
        {"blank and non-blank keep their places",
         request(R"(["a", " ", "b", "", "c"])"),
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["<a>"," ","<b>","","<c>"]})",
         {"a", "b", "c"}},
        {"duplicates asked again",
         request(R"(["a", "a"])"),
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["<a>","<a>"]})",
         {"a", "a"}},
        // Neither is white space: a text of only these is translated.
        {"zero width space is content",
         request(R"(["\u200b"])"),
         "{\"success\":true,\"sourceLanguage\":\"en\",\"targetLanguage\":\"es\",\"translations\":[\"<\u200b>\"]}",
         {"\u200b"}},
        {"byte order mark is content",
         request(R"(["\ufeff"])"),
         "{\"success\":true,\"sourceLanguage\":\"en\",\"targetLanguage\":\"es\",\"translations\":[\"<\ufeff>\"]}",
         {"\ufeff"}},
        {"identifiers echoed as sent",
         request("[]", "EN-us", " x_Klingon/1 "),
         R"({"success":true,"sourceLanguage":"EN-us","targetLanguage":" x_Klingon/1 ","translations":[]})",
         {}},
        {"extra key ignored",
         R"({"texts":["x"],"extra":{"a":[1]},"targetLanguage":"es","sourceLanguage":"en"})",
         R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["<x>"]})",
         {"x"}},
        {"slash and non-ASCII written as they are",
         request(R"(["10/12 Gr\u00fc\u00dfe \u201cq\u201d"])"),
         "{\"success\":true,\"sourceLanguage\":\"en\",\"targetLanguage\":\"es\",\"translations\":[\"<10/12 "
         "Grüße “q”>\"]}",
         {"10/12 Grüße “q”"}},
    };
    for (const auto& c : cases) {
        // A fresh script for each case, or the calls of earlier cases would be counted again.
        Script script;
        FakeFactory factory(script);
        // Compared as text and not as parsed JSON, so key order, spacing and escaping are fixed as
        // well.
        EXPECT_EQ(run(c.input, factory), c.line + "\n") << c.name;
        EXPECT_EQ(script.asked, c.asked) << c.name;
        // One session per request, opened even for an empty batch.
        ASSERT_EQ(script.opened.size(), 1u) << c.name;
    }
}

TEST(TranslateRun, ReaderFailuresGiveTheReadersTextAndOpenNoSession) {
    // Two kinds of input: bytes that do not parse at all, and sound JSON with a key missing or of
    // the wrong type. Both must end in the same shape of answer.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty input", ""},
        {"not JSON", "hello"},
        {"not an object", "[1,2]"},
        {"trailing bytes", request("[]") + "x"},
        {"missing texts", R"({"sourceLanguage":"en","targetLanguage":"es"})"},
        {"null texts", request("null")},
        {"missing source", R"({"targetLanguage":"es","texts":[]})"},
        {"null target", R"({"sourceLanguage":"en","targetLanguage":null,"texts":[]})"},
        {"number among the texts", request(R"(["a", 3])")},
        {"texts not an array", request(R"("a")")},
        {"invalid UTF-8 in a text", request("[\"\xff\"]")},
        {"invalid UTF-8 outside strings", "\xc3\xa9\xff"},
    };
    for (const auto& [name, input] : cases) {
        Script script;
        FakeFactory factory(script);
        const std::string line = run(input, factory);
        // Throws, and so fails the test, if the line is not JSON itself. The closing line feed is
        // white space to the parser.
        const auto answer = Json::parse(line);
        // The first line feed is also the last byte, so the reader's message cannot split the
        // answer into two lines.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << name;
        // Just success, translations and error: the languages are left out even where the request
        // named them.
        EXPECT_EQ(answer.size(), 3u) << name;
        EXPECT_EQ(answer.at("success"), false) << name;
        EXPECT_EQ(answer.at("translations"), Json::array()) << name;
        // Only the library's common prefix is checked, which leaves the kind of exception and its
        // wording open.
        EXPECT_TRUE(answer.at("error").get<std::string>().starts_with("[json.exception.")) << name << ": " << line;
        EXPECT_TRUE(line.starts_with(R"({"success":false,"translations":[],"error":)")) << name;
        EXPECT_TRUE(script.opened.empty()) << name;
    }
}

// The reader quotes what it stopped at; a byte there that is not UTF-8
// must not turn its message into the encoding fallback.
TEST(TranslateRun, ReaderTextStaysWritableWhenItQuotesBadBytes) {
    Script script;
    FakeFactory factory(script);
    // The byte E9 announces a sequence of three bytes, but the closing quote follows it, so the
    // reader stops inside the second text.
    const std::string error =
        Json::parse(run(request("[\"ok\", \"caf\xe9\"]"), factory)).at("error").get<std::string>();
    // The first search shows that the reader's own message came through; the second, that the bad
    // byte in its quotation was replaced by U+FFFD.
    EXPECT_NE(error.find("ill-formed UTF-8 byte"), std::string::npos) << error;
    EXPECT_NE(error.find("caf\ufffd"), std::string::npos) << error;
}

TEST(TranslateRun, StopsAtTheFirstFailureAndDropsEarlierResults) {
    Script script;
    // Blank texts do not count as calls, so the third call is "three", although it is the fourth
    // entry of the request.
    script.fail_at = 3;
    FakeFactory factory(script);
    const std::string line = run(request(R"(["one", " ", "two", "three", "four", "five"])"), factory);
    EXPECT_EQ(line, "{\"success\":false,\"translations\":[],\"error\":\"service down\"}\n");
    // Asked once per non-blank text, in order; the fourth and fifth never.
    EXPECT_EQ(script.asked, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(TranslateRun, AnAnswerThatIsNotUtf8GivesTheFixedLine) {
    Script script;
    // The session reports success here; the trouble arises only when the answer has to be written
    // as JSON.
    script.answer = "caf\xe9";
    FakeFactory factory(script);
    const std::string line = run(request(R"(["cafe"])"), factory);
    EXPECT_EQ(line, "{\"success\":false,\"translations\":[],\"error\":\"json-encode-failed\"}\n");
    EXPECT_EQ(line.size(), 65u);  // 64 characters and the line feed
    // Checked against the literal as well as the constant, so changing the constant alone fails
    // the test. The constant includes the line feed.
    EXPECT_EQ(line, FALLBACK_LINE);
}

TEST(TranslateRun, RequestsOverTheCapAreRefusedUnread) {
    Script script;
    FakeFactory factory(script);
    std::string input = request("[]");
    // Trailing spaces are allowed after a JSON value, so this is still a sound request and its
    // size, one byte over the cap, is the only ground for refusal.
    input.resize(MAX_REQUEST_BYTES + 1, ' ');
    EXPECT_EQ(run(input, factory),
              "{\"success\":false,\"translations\":[],\"error\":\"request larger than 64 MiB\"}\n");
    // One of exactly the cap is read (and here fails on its first byte).
    input.assign(MAX_REQUEST_BYTES, ' ');
    // No JSON value starts with x, so a parse error shows that the size check let the input
    // through to the reader.
    input.front() = 'x';
    const std::string line = run(input, factory);
    EXPECT_TRUE(line.starts_with("{\"success\":false,\"translations\":[],\"error\":\"[json.exception.parse_error"))
        << line;
    EXPECT_TRUE(script.opened.empty());
}

TEST(TranslateRun, ResponsesLeaveAbsentKeysOutAndReadBack) {
    // The fields in order are success, source language, target language, translations and error.
    const TranslationResponse failed{false, std::nullopt, std::nullopt, {}, "x"};
    EXPECT_EQ(Json(failed).dump(), R"({"success":false,"translations":[],"error":"x"})");
    const TranslationResponse done{true, "en", "es", {"a"}, std::nullopt};
    EXPECT_EQ(Json(done).dump(),
              R"({"success":true,"sourceLanguage":"en","targetLanguage":"es","translations":["a"]})");
    EXPECT_EQ(Json(done).get<TranslationResponse>(), done);
    EXPECT_EQ(Json(failed).get<TranslationResponse>(), failed);
    // Optional keys may be null or missing; the two required ones may not.
    EXPECT_EQ(Json::parse(R"({"error":null,"translations":[],"sourceLanguage":null,"success":true})")
                  .get<TranslationResponse>(),
              (TranslationResponse{true, std::nullopt, std::nullopt, {}, std::nullopt}));
    // Each of the two required keys is tried once missing and once null.
    for (const char* bad : {R"({"translations":[]})", R"({"success":true})", R"({"success":null,"translations":[]})",
                            R"({"success":true,"translations":null})"}) {
        EXPECT_THROW(Json::parse(bad).get<TranslationResponse>(), Json::exception) << bad;
    }
    // The blank text survives the round trip: blanks are dealt with during the run, not while
    // reading the request.
    const TranslationRequest asked{"en", "es", {"a", ""}};
    EXPECT_EQ(Json(asked).dump(), R"({"sourceLanguage":"en","targetLanguage":"es","texts":["a",""]})");
    EXPECT_EQ(Json(asked).get<TranslationRequest>(), asked);
}

std::string utf8_of(char32_t c) {
    std::string s;
    folivane_support::text::append_utf8(s, c);
    return s;
}

TEST(TranslateBlank, TrimmingSetIsUnicodeWhiteSpace) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no well-formed UTF-8, so there is nothing to test
        // for them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string one = utf8_of(c);
        // ASSERT stops at the first mismatch; EXPECT could print one for each of more than a
        // million characters. The cast is there because a char32_t cannot be streamed as a number.
        ASSERT_EQ(is_blank(one), folivane_support::text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

// General category Z from the Unicode data file, with U+0009 to U+000D and
// U+0085: the set the blank test trims.
TEST(TranslateBlank, TrimmingSetIsCategoryZWithTheControls) {
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!data) GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt (unicode-data)";
    // These are controls, category Cc in the data file, so the search for Z below would not add
    // them.
    std::set<char32_t> expected{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x85};
    std::string line;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string code, name, category;
        // Fields are separated by semicolons and must be read in this order; the name is read only
        // to get past it. A line starting "00A0;NO-BREAK SPACE;Zs;" gives code 00A0 and category
        // Zs, so 0xA0 joins the set.
        std::getline(fields, code, ';');
        std::getline(fields, name, ';');
        std::getline(fields, category, ';');
        // The first letter covers the space, line and paragraph separators (Zs, Zl, Zp). The code
        // is hexadecimal without a prefix, hence the explicit base 16.
        if (category.starts_with("Z")) expected.insert(static_cast<char32_t>(std::stoul(code, nullptr, 16)));
    }
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(is_blank(utf8_of(c)), expected.contains(c)) << std::hex << static_cast<unsigned>(c);
    }
}

// Covers what the loops over single characters cannot: the empty text, runs of white space,
// content between blanks, and a byte that is not UTF-8.
TEST(TranslateBlank, Cases) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {" \t\n\v\f\r", true},
        {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", true},
        {" a ", false},
        {"\u200b", false},  // zero width space: format, not white space
        {"\ufeff", false},  // byte order mark
        {"  \u200b  ", false},
        {"\xff", false},  // not UTF-8 is never white space
    };
    for (const auto& [text, blank] : cases) EXPECT_EQ(is_blank(text), blank) << text;
}

}  // namespace

}  // namespace run_test
