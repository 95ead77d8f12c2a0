// The built-in tables against independent data: Python's cp1252 and
// mac_roman codecs and fontTools' copy of the Adobe Glyph List.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "folivane_extract/text.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace tables_test {

namespace {

using namespace folivane_extract::text;

constexpr const char* PYTHON = "/usr/bin/python3";

bool have_python_module(const char* module) {
    return folivane_test::run_tool(fmt::format("{} -c 'import {}'", PYTHON, module), folivane_test::Stderr::Discard)
               .status == 0;
}

// "code<TAB>codepoint" lines of a Python codec over the single bytes, -1
// where the codec has no character.
std::map<int, long> codec_table(const char* codec) {
    const auto r = folivane_test::run_tool(
        fmt::format("{} -c \"\nfor c in range(256):\n  try: print(c, ord(bytes([c]).decode('{}')))\n  except "
                    "UnicodeDecodeError: print(c, -1)\"",
                    PYTHON, codec),
        folivane_test::Stderr::Merge);
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<int, long> table;
    std::istringstream in(r.output);
    int code = 0;
    long cp = 0;
    while (in >> code >> cp) table[code] = cp;
    return table;
}

// `unused`: what the codes the codec leaves out above the space read as
// (WinAnsiEncoding's are the bullet), none when they stay unread.
void compare_codec(const Encoding& ours, const char* codec, std::optional<char32_t> unused = std::nullopt) {
    const auto theirs = codec_table(codec);
    ASSERT_EQ(theirs.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        if (unused && c == 0x7F) {
            EXPECT_EQ(ours[c], unused) << codec << " code " << c;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            // Only tab, line feed and carriage return below the printable range.
            const bool kept = c == 0x09 || c == 0x0A || c == 0x0D;
            EXPECT_EQ(ours[c], kept ? std::optional<char32_t>(static_cast<char32_t>(c)) : std::nullopt) << c;
            continue;
        }
        const long cp = theirs.at(c);
        if (cp < 0)
            EXPECT_EQ(ours[c], unused) << codec << " code " << c;
        else
            EXPECT_EQ(ours[c], std::optional<char32_t>(static_cast<char32_t>(cp))) << codec << " code " << c;
    }
}

TEST(BuiltInTables, WinAnsiIsCp1252) {
    if (!folivane_test::have_tool(PYTHON)) GTEST_SKIP() << "no python3";
    compare_codec(winansi_encoding(), "cp1252", U'\u2022');
}

TEST(BuiltInTables, MacRomanIsPythonsMacRoman) {
    if (!folivane_test::have_tool(PYTHON)) GTEST_SKIP() << "no python3";
    compare_codec(mac_roman_encoding(), "mac_roman");
}

TEST(BuiltInTables, GlyphNamesAgreeWithFontTools) {
    if (!have_python_module("fontTools")) GTEST_SKIP() << "no python3-fonttools";
    // Names where our reading differs from fontTools on purpose: the Greek
    // letters rather than the mathematical signs, and a common misspelling
    // that the glyph list does not carry.
    const std::map<std::string, char32_t> differ = {
        {"Delta", U'\u0394'}, {"Omega", U'\u03A9'}, {"quotesinglebase", U'\u201A'}};
    folivane_test::TempDir dir("agl");
    // Every name of the glyph list, and the misspelling it lacks.
    std::string names = "quotesinglebase\n";
    namespace glyph_names = pdf_standard_fonts::generated::glyph_names;
    for (std::size_t i = 0; i < glyph_names::size(); ++i) names += std::string(glyph_names::entry(i).name()) + "\n";
    folivane_test::write_file(dir.file("names"), names);
    const auto r = folivane_test::run_tool(
        fmt::format("{} -c \"\nimport sys\nfrom fontTools import agl\nfor n in open(sys.argv[1]).read().split():\n  u "
                    "= agl.toUnicode(n)\n  print(n, ord(u) if len(u) == 1 else -1)\" '{}'",
                    PYTHON, dir.file("names").string()),
        folivane_test::Stderr::Merge);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    std::string name;
    long cp = 0;
    std::size_t seen = 0;
    while (in >> name >> cp) {
        ++seen;
        const auto c = glyph_name_to_unicode(name);
        const long ours = c ? static_cast<long>(*c) : -1;
        if (auto it = differ.find(name); it != differ.end()) {
            EXPECT_EQ(ours, static_cast<long>(it->second)) << name;
            EXPECT_NE(ours, cp) << name << " now agrees with fontTools";
            continue;
        }
        EXPECT_EQ(ours, cp) << name;
    }
    EXPECT_EQ(seen, glyph_names::size() + 1);
}

}  // namespace

}  // namespace tables_test
