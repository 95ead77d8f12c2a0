// The simple-font encoding tables against independent mappings: glibc's
// iconv for code page 1252 and Mac OS Roman, fontTools for StandardEncoding
// and for the Adobe glyph list names of the WinAnsi characters.
#include "pdf_compliance/check/encoding_tables.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace encoding_tables_test {

namespace {

using namespace pdf_compliance::check;

// The character glibc's iconv gives for one byte of `charset`; none when
// it calls the byte illegal.
std::optional<char32_t> iconv_char(const char* charset, std::uint8_t code) {
    const iconv_t cd = iconv_open("UTF-32BE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(code)};
    unsigned char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || out_left != 4) return std::nullopt;
    return char32_t{out[0]} << 24 | char32_t{out[1]} << 16 | char32_t{out[2]} << 8 | out[3];
}

// 256 lines from a python3 program run with the system's interpreter, or
// none when it or fontTools is missing.
std::optional<std::vector<std::string>> python_lines(const std::string& program) {
    if (!folivane_test::have_tool("/usr/bin/python3")) return std::nullopt;
    const auto r = folivane_test::run_tool("/usr/bin/python3 -c '" + program + "'", folivane_test::Stderr::Discard);
    if (r.status != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() != 256) return std::nullopt;
    return lines;
}

TEST(EncodingTables, WinAnsiCharactersAreCodePage1252) {
    const int unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int code = 0; code < 256; ++code) {
        const auto ours = winansi_code_to_char(static_cast<std::uint8_t>(code));
        const auto theirs = iconv_char("CP1252", static_cast<std::uint8_t>(code));
        const bool is_unassigned =
            std::find(std::begin(unassigned), std::end(unassigned), code) != std::end(unassigned);
        EXPECT_EQ(!theirs.has_value(), is_unassigned) << "iconv at " << code;
        if (code < 0x20 || code == 0x7F) {
            EXPECT_EQ(ours, std::nullopt) << code;
        } else {
            EXPECT_EQ(ours, theirs) << code;
        }
    }
}

TEST(EncodingTables, MacRomanCharactersAreGlibcsButTheAppleLogo) {
    for (int code = 0; code < 256; ++code) {
        const auto ours = macroman_code_to_char(static_cast<std::uint8_t>(code));
        ASSERT_TRUE(ours) << code;
        if (code < 0x80) {
            EXPECT_EQ(*ours, char32_t(code));
        } else if (code == 0xF0) {
            // glibc puts the Apple logo at U+E01E; the Unicode mapping at U+F8FF.
            EXPECT_EQ(iconv_char("MACINTOSH", 0xF0), char32_t{0xE01E});
            EXPECT_EQ(*ours, char32_t{0xF8FF});
        } else if (code == 0xC6) {
            // glibc keeps the older U+0394 (Greek capital delta); the Unicode
            // mapping (and Python's mac_roman codec) gives U+2206 (increment).
            EXPECT_EQ(iconv_char("MACINTOSH", 0xC6), char32_t{0x0394});
            EXPECT_EQ(*ours, char32_t{0x2206});
        } else {
            EXPECT_EQ(ours, iconv_char("MACINTOSH", static_cast<std::uint8_t>(code))) << code;
        }
    }
}

TEST(EncodingTables, StandardEncodingNamesAreFontToolss) {
    const auto names = python_lines(
        "from fontTools.encodings.StandardEncoding import StandardEncoding as S\n"
        "for n in S: print(n)");
    if (!names) GTEST_SKIP() << "no python3-fonttools";
    for (int code = 0; code < 256; ++code) {
        const auto ours = t1_standard_encoding_name(static_cast<std::uint8_t>(code));
        if ((*names)[code] == ".notdef") {
            EXPECT_EQ(ours, std::nullopt) << code;
        } else {
            EXPECT_EQ(ours, std::optional<std::string_view>((*names)[code])) << code;
        }
    }
}

TEST(EncodingTables, WinAnsiNamesAreTheGlyphListsNamesOfTheCharacters) {
    // For each code, the names the Adobe glyph list gives the code page
    // 1252 character ("," between them, "-" for a code without one); the
    // standard Latin set names U+00A0 "space" and U+00AD "hyphen", the
    // glyph list's names of U+0020 and U+002D.
    const auto names = python_lines(
        "from fontTools import agl\n"
        "by = {}\n"
        "for n, uvs in agl.LEGACY_AGL2UV.items():\n"
        "    for uv in uvs: by.setdefault(uv, []).append(n)\n"
        "for c in range(256):\n"
        "    try: ch = ord(bytes([c]).decode(\"cp1252\"))\n"
        "    except Exception: ch = None\n"
        "    if ch in (0xA0, 0xAD): ch -= 0x80\n"
        "    ok = ch is not None and c >= 32 and c != 127\n"
        "    print(\",\" + \",\".join(by.get(ch, [])) + \",\" if ok else \"-\")");
    if (!names) GTEST_SKIP() << "no python3-fonttools";
    for (int code = 0; code < 256; ++code) {
        const auto ours = t1_winansi_glyph_name(static_cast<std::uint8_t>(code));
        const std::string& expected = (*names)[code];
        if (expected == "-") {
            EXPECT_EQ(ours, std::nullopt) << code;
        } else {
            ASSERT_TRUE(ours) << code;
            EXPECT_NE(expected.find("," + std::string(*ours) + ","), std::string::npos) << code << " " << *ours;
        }
    }
}

TEST(EncodingTables, EdgeCases) {
    EXPECT_EQ(winansi_code_to_char(0x41), U'A');
    EXPECT_EQ(winansi_code_to_char(0x80), char32_t{0x20AC});
    EXPECT_EQ(winansi_code_to_char(0x81), std::nullopt);
    EXPECT_EQ(winansi_code_to_char(0xE9), char32_t{0xE9});
    EXPECT_EQ(macroman_code_to_char(0x0A), char32_t{0x0A});
    EXPECT_EQ(macroman_code_to_char(0x8A), char32_t{0xE4});
    EXPECT_EQ(macroman_code_to_char(0x8B), char32_t{0xE3});
    EXPECT_EQ(macroman_code_to_char(0x8C), char32_t{0xE5});
    EXPECT_EQ(macroman_code_to_char(0xFE), char32_t{0x02DB});
    EXPECT_EQ(t1_winansi_glyph_name(0x27), "quotesingle");
    EXPECT_EQ(t1_winansi_glyph_name(0x92), "quoteright");
    EXPECT_EQ(t1_winansi_glyph_name(0x7F), std::nullopt);
    EXPECT_EQ(t1_winansi_glyph_name(0x9D), std::nullopt);
    EXPECT_EQ(t1_winansi_glyph_name(0), std::nullopt);
    EXPECT_EQ(t1_standard_encoding_name(0x27), "quoteright");
    EXPECT_EQ(t1_standard_encoding_name(0xA4), "fraction");
    EXPECT_EQ(t1_standard_encoding_name(0xFB), "germandbls");
    for (const std::uint8_t none : {0x00, 0xA0, 0xB0, 0xFC}) EXPECT_EQ(t1_standard_encoding_name(none), std::nullopt);
}

}  // namespace

}  // namespace encoding_tables_test
