/*
 * Checks how a font's /ToUnicode map is read into the codes it covers and the text each one maps
 * to, and what makes the reader refuse. Map texts go through one helper into the reader, which
 * gives either the codes or an error with the font's name and a reason. The tables compare reasons
 * word for word, so a changed wording breaks them. The hex string parser and the tokenizer are
 * also tried by themselves, and the tests share no state.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "pdf_redact/tounicode.hpp"

namespace {

namespace tu = pdf_redact::tounicode;

// The span borrows the map's bytes for the length of the call. F1 is the font name that refusals
// are expected to carry.
std::expected<tu::TounicodeCodes, pdf_redact::RedactError> read(const std::string& map) {
    return tu::read_tounicode_codes(std::span(reinterpret_cast<const std::uint8_t*>(map.data()), map.size()), "F1");
}

// With the default bounds each block covers the same 65536 codes. Repeats are counted anew and not
// merged, so 16 blocks give 16 * 65536 = 1,048,576 codes.
std::string ranges(int count, const char* lo = "<0000>", const char* hi = "<FFFF>") {
    std::string s = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    for (int i = 0; i < count; ++i) s += fmt::format("1 beginbfrange {} {} <0041> endbfrange\n", lo, hi);
    return s;
}

TEST(ToUnicodeReader, EdgeCases) {
    // The limits are tried from both sides. One range may span 65536 codes, 0000 to FFFF, while
    // 000000 to 010000 is one too many; in total 1,048,576 codes pass, and a single bfchar on top
    // is refused. The number before beginbfchar does not bind: the first map announces two entries
    // and gives three. Keywords match as whole tokens, so xbeginbfchar opens no block.
    const struct {
        std::string map;
        std::optional<std::string> refusal;  // none: accepted
        std::size_t codes;
    } cases[] = {
        {"%!PS\n1 begincodespacerange\n% a comment\n<00> <FF>\nendcodespacerange\n2 beginbfchar\n<41> <0041>\n"
         "% between\n<42> /space\n<43> [<0041> <0042>]\nendbfchar\n% last line without a line feed",
         std::nullopt, 3},
        {"1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0 0 4 1> <0041> endbfchar", std::nullopt,
         1},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <0000> <0002> <0041> endbfrange",
         "code byte-length does not match any codespacerange", 0},
        {ranges(1), std::nullopt, 65536},
        {ranges(1, "<0000>", "<10000>"), "bfrange src bounds with mismatched or out-of-bounds byte length", 0},
        {"1 begincodespacerange <000000> <FFFFFF> endcodespacerange 1 beginbfrange <000000> <010000> <0041> endbfrange",
         "bfrange span exceeds safety cap (refused as malformed/adversarial)", 0},
        {ranges(16), std::nullopt, 1'048'576},
        {ranges(16) + "1 beginbfchar <0041> <0041> endbfchar",
         "cumulative extracted-code count exceeds safety cap (refused as malformed/adversarial)", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <05> <04> <0041> endbfrange",
         "bfrange srcHi < srcLo", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange /Other usecmap", "no bfchar/bfrange entries extracted", 0},
        {"1 beginbfchar <41> <0041> endbfchar", "no codespacerange declared", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange xbeginbfchar <41> <0041> endbfchar",
         "no bfchar/bfrange entries extracted", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <4G> <0041> endbfchar", "non-hex char", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar 65 <0041> endbfchar", "expected hex string",
         0},
        {"1 begincodespacerange <00> <FFFF> endcodespacerange",
         "codespace range with mismatched or out-of-bounds byte length", 0},
        {"1 begincodespacerange <00>", "missing codespace hi value", 0},
        {"1 begincodespacerange <00> <FF>", "unterminated codespacerange block", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41>", "bfchar entry missing destination", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <> <41> endbfchar",
         "bfchar source has unsupported byte length", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar", "unterminated bfchar block", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <00>", "bfrange entry missing srcHi", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <00> <01>",
         "bfrange entry missing destination", 0},
        {"1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange", "unterminated bfrange block", 0},
    };
    for (const auto& c : cases) {
        auto got = read(c.map);
        // An accepted map is judged here by its number of codes alone; what they map to is left to
        // the next test.
        if (!c.refusal) {
            ASSERT_TRUE(got.has_value()) << c.map.substr(0, 80) << ": " << got.error().to_string();
            EXPECT_EQ(got->codes.size(), c.codes) << c.map.substr(0, 80);
            continue;
        }
        ASSERT_FALSE(got.has_value()) << c.map.substr(0, 80);
        const auto* e = got.error().get_if<pdf_redact::error::UnsupportedToUnicode>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->reason, *c.refusal) << c.map.substr(0, 80);
        EXPECT_EQ(e->font, "F1");
    }
    // Whitespace inside a hex string goes; an odd digit count gets a 0.
    EXPECT_EQ(*tu::parse_hex_string("<0 0 4 1>", "F1"), (tu::Code{0x00, 0x41}));
    // The missing digit is added at the end, as PDF has it for hex strings, so ABC becomes AB C0
    // and not 0A BC.
    EXPECT_EQ(*tu::parse_hex_string("<ABC>", "F1"), (tu::Code{0xAB, 0xC0}));
    // An empty string parses to a code of no bytes. Refusing that length is left to the reading of
    // the entry, as the bfchar case with an empty source shows.
    EXPECT_EQ(tu::parse_hex_string("<>", "F1")->size(), 0u);
    // The display text names the font.
    EXPECT_EQ(tu::unsupported("F7", "non-hex char").to_string(),
              "unsupported /ToUnicode CMap on redacted page (font F7): redaction strip refuses to silently drop "
              "/ToUnicode; CMap shape not understood by the conservative pdf-redact parser (non-hex char)");
}

TEST(ToUnicodeReader, EachCodeKeepsWhatItMapsTo) {
    const std::string one_byte = "1 begincodespacerange <00> <FF> endcodespacerange ";
    // Destinations run parallel to the codes, with an empty string where a code has no text. Hex
    // text comes back in upper case, whatever the map used.
    const struct {
        std::string map;
        std::vector<std::string> destinations;  // empty: refused
    } cases[] = {
        {one_byte + "2 beginbfchar <41> <0041> <42> /space endbfchar", {"<0041>", "/space"}},
        // The range's text is counted up as one number, its carry included.
        {one_byte + "1 beginbfrange <41> <43> <00FE> endbfrange", {"<00FE>", "<00FF>", "<0100>"}},
        {one_byte + "1 beginbfrange <41> <43> <d83dde00> endbfrange", {"<D83DDE00>", "<D83DDE01>", "<D83DDE02>"}},
        // An array too short leaves the last code without text.
        {one_byte + "1 beginbfrange <41> <43> [<0066006C> <0041>] endbfrange", {"<0066006C>", "<0041>", ""}},
        // Counting past the string's bytes gives the last codes no text.
        {one_byte + "1 beginbfrange <41> <42> <FFFF> endbfrange", {"<FFFF>", ""}},
        // A range's text that is not a string cannot be read with certainty.
        {one_byte + "1 beginbfrange <41> <42> /space endbfrange", {}},
    };
    for (const auto& c : cases) {
        auto got = read(c.map);
        if (c.destinations.empty()) {
            EXPECT_FALSE(got.has_value()) << c.map;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.map << ": " << got.error().to_string();
        EXPECT_EQ(got->destinations, c.destinations) << c.map;
        EXPECT_EQ(got->codes.size(), got->destinations.size());
    }
    // The loop settles only that this map is refused; here the reason is fixed as well.
    auto named = read(one_byte + "1 beginbfrange <41> <42> /space endbfrange");
    ASSERT_FALSE(named.has_value());
    EXPECT_EQ(named.error().get_if<pdf_redact::error::UnsupportedToUnicode>()->reason, "expected hex string");
}

TEST(ToUnicodeReader, Tokens) {
    // The scanner only borrows these bytes, so they need a named string that outlives it.
    const std::string data = "  <<>> [a [b] c] /Name%comment\r<41 42>(x)";
    tu::Scanner s{std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0};
    std::vector<std::string> tokens;
    while (auto t = s.next_token()) tokens.push_back(*t);
    // A token that opens with a less-than sign runs to the first greater-than sign, so the doubled
    // pair splits into three characters and one. Square brackets are matched by depth, which keeps
    // [b] inside its array. The percent sign ends the name, and the carriage return ends the
    // comment, which yields no token.
    EXPECT_EQ(tokens, (std::vector<std::string>{"<<>", ">", "[a [b] c]", "/Name", "<41 42>", "(x)"}));
}

}  // namespace
