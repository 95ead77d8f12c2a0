#include <gtest/gtest.h>

#include <fmt/format.h>

#include "folivane_extract/text.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"

namespace decode_test {

namespace {

using namespace folivane_extract::text;

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) folivane_support::text::append_utf8(out, c);
    return out;
}

std::string decode(std::string_view bytes, const FontInfo* font) {
    return utf8(decode_pdf_string_with_font_marked(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), font)
                    .text);
}

const std::string HEADER =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
    "(UCS) /Supplement 0 >> def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n";

TEST(ToUnicode, CMapEntries) {
    struct Case {
        std::string cmap;
        std::vector<std::pair<std::uint32_t, std::optional<std::string>>> expect;
    };
    const Case cases[] = {
        {HEADER + "1 beginbfchar <0003> <0020> endbfchar 1 beginbfrange <0010> <0011> <0061> endbfrange",
         {{3, " "}, {0, {}}, {0xFFFF, {}}, {0x10, "a"}, {0x11, "b"}}},
        {"beginbfchar <0041> <00410042> <20> <> <0042> endbfchar", {{0x41, "AB"}, {0x20, ""}, {0x42, {}}}},
        {"beginbfrange <0010> <0012> <0061> endbfrange", {{0x10, "a"}, {0x11, "b"}, {0x12, "c"}}},
        {"beginbfrange <0012> <0010> <0061> endbfrange", {{0x10, {}}, {0x12, {}}}},
        {"beginbfrange <0001> <0003> [<0041> <0042>] endbfrange", {{1, "A"}, {2, "B"}, {3, {}}}},
        {"beginbfrange <0001> <0001> [<0041> <0042>] endbfrange", {{1, "A"}, {2, {}}}},
        {"beginbfrange <0001> <0002> <D835DC00> endbfrange", {{1, "\U0001D400"}, {2, "\U0001D401"}}},
        {"beginbfrange <0001> <0002> <00410042> endbfrange", {{1, "AB"}, {2, "AC"}}},
        // More than one character: the last UTF-16 unit counts up.
        {"beginbfrange <0005> <0006> <004100420043> endbfrange", {{5, "ABC"}, {6, "ABD"}}},
        // Later bfrange entries replace bfchar ones; a broken entry reads code 0.
        {"beginbfrange <0001> <0001> <0061> endbfrange beginbfchar <0001> <0041> <zz> <0042> endbfchar",
         {{1, "a"}, {0, "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmap);
        const ToUnicodeMap map = parse_to_unicode_cmap(c.cmap);
        for (const auto& [code, text] : c.expect) {
            auto it = map.find(code);
            if (text)
                EXPECT_TRUE(it != map.end() && it->second == *text) << "code " << code;
            else
                EXPECT_TRUE(it == map.end()) << "code " << code;
        }
    }
}

TEST(ToUnicode, HugeRangesAreCapped) {
    folivane_support::log::ScopedCapture log(folivane_support::log::Level::Warn);
    const ToUnicodeMap one =
        parse_to_unicode_cmap("beginbfrange <00000000> <FFFFFFFF> <0041> <00000000> <FFFFFFFF> <0042> endbfrange");
    EXPECT_EQ(one.size(), RANGE_CAP);
    EXPECT_EQ(one.at(0), "B");
    EXPECT_EQ(one.at(1), "C");
    EXPECT_TRUE(one.contains(RANGE_CAP - 1));
    EXPECT_EQ(log->records().size(), 1u);
    log.sink().clear();
    std::string many = "beginbfrange\n";
    for (int i = 0; i < 20; ++i) many += fmt::format("<{:08X}> <{:08X}> <0041>\n", i << 16, (i << 16) + 0xFFFF);
    many += "endbfrange";
    const ToUnicodeMap full = parse_to_unicode_cmap(many);
    EXPECT_EQ(full.size(), TO_UNICODE_CAP);
    // The first sixteen ranges fit; the rest is dropped with one warning.
    EXPECT_TRUE(full.contains(0x000FFFFF));
    EXPECT_FALSE(full.contains(0x00100000));
    EXPECT_EQ(log->records().size(), 1u);
}

// A ToUnicode stream that inflates past the limit counts as unreadable:
// its stored (compressed) bytes are read instead, and they hold no map.
TEST(ToUnicode, StreamOverTheDecodeLimitIsNotInflated) {
    using extract_test::load;
    using extract_test::one_page;
    const std::string cmap = "beginbfchar <01> <0041> endbfchar\n";
    for (const auto& [padding, mapped] : {std::pair<std::size_t, bool>{1000, true}, {TO_UNICODE_STREAM_LIMIT, false}}) {
        const std::string packed = folivane_test::flate(cmap + std::string(padding, ' '));
        const auto doc = load(one_page("", "/Font << /F1 50 0 R >>",
                                       {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /ToUnicode 51 0 R >>"},
                                        {51, fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n{}\nendstream",
                                                         packed.size(), packed)}}));
        const auto font = build_font_info_from_value(doc, Object::reference(50, 0));
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->to_unicode.contains(1), mapped) << padding;
    }
}

// A font's map is remembered by the CMap's bytes: reading the same bytes
// again gives the same map, other bytes their own, and a map that lost
// entries is read afresh, warning each time.
TEST(ToUnicode, FontMapsReadAgain) {
    using extract_test::load;
    using extract_test::one_page;
    std::string capped = "beginbfrange\n";
    for (int i = 0; i < 20; ++i) capped += fmt::format("<{:08X}> <{:08X}> <0041>\n", i << 16, (i << 16) + 0xFFFF);
    capped += "endbfrange";
    auto font_of = [&](const std::string& cmap) {
        const auto doc =
            load(one_page("", "/Font << /F1 50 0 R >>",
                          {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /ToUnicode 51 0 R >>"},
                           {51, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap)}}));
        auto font = build_font_info_from_value(doc, Object::reference(50, 0));
        EXPECT_TRUE(font.has_value());
        return font ? font->to_unicode : ToUnicodeMap{};
    };
    const std::string a = "beginbfchar <01> <0041> <02> <0042> endbfchar";
    const std::string b = "beginbfchar <01> <0043> endbfchar";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(font_of(a), (ToUnicodeMap{{1, "A"}, {2, "B"}})) << round;
        EXPECT_EQ(font_of(b), (ToUnicodeMap{{1, "C"}})) << round;
        folivane_support::log::ScopedCapture log(folivane_support::log::Level::Warn);
        EXPECT_EQ(font_of(capped).size(), TO_UNICODE_CAP) << round;
        EXPECT_EQ(log->records().size(), 1u) << round;
    }
}

TEST(ToUnicode, HexDestinations) {
    const std::pair<const char*, std::string> cases[] = {
        {"0041", "A"},
        {"41", "A"},
        {"004100", ""},
        {"D800", "\uFFFD"},
        {"004G41", "A"},
        {"", ""},
        {"D83DDE00", "\U0001F600"},
    };
    for (const auto& [hex, text] : cases) EXPECT_EQ(hex_to_unicode_string(hex), text) << hex;
}

TEST(Decoding, FontRules) {
    FontInfo type0;
    type0.is_type0 = true;
    type0.to_unicode[0x41] = "A";
    FontInfo type0_plain;
    type0_plain.is_type0 = true;
    FontInfo ct;
    ct.ct_codes[99] = true;
    FontInfo win;
    win.encoding = winansi_encoding();
    FontInfo plain;
    const struct {
        const char* name;
        std::string bytes;
        const FontInfo* font;
        std::string text;
    } cases[] = {
        {"type0 unmapped code", std::string("\0A\0B", 4), &type0, "AB"},
        {"type0 CR", std::string("\0\x0D", 2), &type0, ""},
        {"type0 LF", std::string("\0\x0A", 2), &type0, "\n"},
        {"type0 odd byte", std::string("\0A\x01", 3), &type0, "A"},
        {"type0 without map", std::string("\0A", 2), &type0_plain, "A"},
        // Shown strings are codes, whatever their first bytes.
        {"FE FF under a simple font", std::string("\xFE\xFF\x00H\x00i", 6), &win, "\u00FE\u00FFHi"},
        {"FE FF under type0", std::string("\xFE\xFF\x00H\x00i", 6), &type0, "\uFEFFHi"},
        {"no font", "a\x01\x85", nullptr, "a\u0085"},
        {"plain 0x85", "\x85", &plain, "\u0085"},
        {"winansi 0x85", "\x85", &win, "\u2026"},
        {"c without ct", "c", &win, "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.font), c.text) << c.name;

    const std::string c99 = "c";
    auto marked =
        decode_pdf_string_with_font_marked(std::span(reinterpret_cast<const std::uint8_t*>(c99.data()), 1), &ct);
    ASSERT_EQ(marked.text, U"\uE007");
    EXPECT_TRUE(marked.marks[0]);
    EXPECT_EQ(maybe_decompose_decoded(marked), "ct");
    DecodedPdfString unmarked;
    unmarked.push_char(U'\uE007');
    EXPECT_EQ(maybe_decompose_decoded(unmarked), "\uE007");
}

// A composite font's string splits into the codes its CMap's code spaces
// give, one byte or two, as the glyphs are shown: read two bytes at a time,
// a line that mixes them read pairs across its codes.
TEST(Decoding, CompositeCodesSplitByTheirCMap) {
    using extract_test::load;
    using extract_test::one_page;
    const std::string ranges = "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange";
    const std::string encoding = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-H def /CMapType 1 def {} "
        "1 begincidrange <00> <80> 1 endcidrange 1 begincidrange <8140> <9FFC> 200 endcidrange endcmap "
        "CMapName currentdict /CMap defineresource pop end end",
        ranges);
    const std::string to_unicode = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-UCS def /CMapType 2 def {} "
        "3 beginbfchar <53> <0053> <63> <0063> <74> <0074> endbfchar "
        "2 beginbfchar <8141> <0065> <8260> <FF21> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
        "end end",
        ranges);
    auto font_of = [&](const std::string& encoding_entry,
                       const std::vector<std::pair<std::uint32_t, std::string>>& more) {
        std::vector<std::pair<std::uint32_t, std::string>> objects{
            {50, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Mixed /Encoding {} /ToUnicode 51 0 R >>",
                             encoding_entry)},
            {51, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", to_unicode.size(), to_unicode)}};
        objects.insert(objects.end(), more.begin(), more.end());
        const auto doc = load(one_page("", "/Font << /F1 50 0 R >>", objects));
        return build_font_info_from_value(doc, Object::reference(50, 0));
    };
    const auto embedded =
        font_of("52 0 R", {{52, fmt::format("<< /Type /CMap /CMapName /Mixed-H /Length {} >>\nstream\n{}\nendstream",
                                            encoding.size(), encoding)}});
    const auto predefined = font_of("/90ms-RKSJ-H", {});
    ASSERT_TRUE(embedded && embedded->cid_encoding);
    ASSERT_TRUE(predefined && predefined->cid_encoding);
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"one- and two-byte codes",
         "S\x81\x41"
         "cr\x81\x41t",
         "Secret"},
        {"a two-byte code first", "\x81\x41t", "et"},
        {"a fullwidth capital between", "S\x82\x60t", "S\uFF21t"},
        // A lead byte without its second byte is no code of two bytes.
        {"a cut code at the end", "St\x81", "St"},
    };
    for (const FontInfo* font : {&*embedded, &*predefined})
        for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, font), c.text) << c.name;
}

// A composite font's page: codes of one and two bytes shown through an
// embedded encoding, with the ToUnicode map and the shown bytes given.
std::string composite_page(const std::string& to_unicode, const std::string& shown_hex,
                           const std::string& encoding = "52 0 R") {
    const std::string mixed =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-H def /CMapType 1 def "
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
        "2 begincidrange <00> <80> 0 <8140> <9FFC> 200 endcidrange endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    return extract_test::one_page(
        fmt::format("BT /F1 24 Tf 72 700 Td <{}> Tj ET", shown_hex), "/Font << /F1 50 0 R >>",
        {{50, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Mixed /Encoding {} /DescendantFonts [53 0 R] "
                          "/ToUnicode 51 0 R >>",
                          encoding)},
         {51, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", to_unicode.size(), to_unicode)},
         {52,
          fmt::format("<< /Type /CMap /CMapName /Mixed-H /Length {} >>\nstream\n{}\nendstream", mixed.size(), mixed)},
         {53,
          "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mixed /CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 54 0 R /DW 500 >>"},
         {54,
          "<< /Type /FontDescriptor /FontName /Mixed /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
          "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"}});
}

std::string page_text(const std::string& pdf) {
    const auto doc = extract_test::load(pdf);
    const auto chars = extract_positioned_chars(doc, 1);
    EXPECT_TRUE(chars.has_value());
    std::u32string text;
    if (chars)
        for (const auto& c : *chars) text.push_back(c.ch);
    return utf8(text);
}

// What pdftotext reads on the page, its trailing line ends and form feed cut.
std::string peer_text(const std::string& pdf) {
    folivane_test::TempDir dir("decode-peer");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    auto run = folivane_test::run_tool(fmt::format("pdftotext {} -", dir.file("in.pdf").string()),
                                       folivane_test::Stderr::Discard);
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\f')) run.output.pop_back();
    return run.output;
}

// Where a ToUnicode map's code spaces mix lengths, <41> (one byte) and
// <0041> (two) are two codes: a map that gives both must answer each shown
// code by its own length, whichever entry was written last.
TEST(Decoding, AMixedToUnicodeTellsCodeLengthsApart) {
    const std::string head =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-UCS def /CMapType 2 def "
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange ";
    const std::string one_byte = "3 beginbfchar <41> <0041> <42> <0042> <8140> <3042> endbfchar ";
    const std::string two_bytes = "1 beginbfrange <0041> <0042> <0058> endbfrange ";
    const std::string tail = "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string two_first = composite_page(head + two_bytes + one_byte + tail, "41814042");
    for (const std::string& pdf : {composite_page(head + one_byte + two_bytes + tail, "41814042"), two_first})
        EXPECT_EQ(page_text(pdf), "A\u3042B");
    // A map of one code length keeps answering by value: a simple-minded
    // producer's two-byte entries still name the one-byte codes.
    const std::string loose =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        "2 beginbfchar <0041> <0061> <8140> <3042> endbfchar " +
        tail;
    EXPECT_EQ(page_text(composite_page(loose, "418140")), "a\u3042");
    // pdftotext keys its map by value, the last entry winning: where the
    // one-byte entries come last it reads as the code lengths say.
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    EXPECT_EQ(peer_text(two_first), "A\u3042B");
}

// Shown strings are codes: under Identity-H the bytes FE FF are glyph id
// 0xFEFF, not a byte order mark that makes the rest UTF-16 text.
TEST(Decoding, AShownStringStartingFeFfIsCodes) {
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        "3 beginbfchar <FEFF> <005A> <0041> <0061> <0042> <0062> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string pdf = composite_page(to_unicode, "FEFF00410042", "/Identity-H");
    EXPECT_EQ(page_text(pdf), "Zab");
    const auto doc = extract_test::load(pdf);
    std::string blocks;
    for (const auto& block : extract_text(doc)) blocks += block.text;
    EXPECT_EQ(blocks, "Zab");
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    EXPECT_EQ(peer_text(pdf), "Zab");
}

// TeX's CJK fonts (lshort-zh-cn's Fandol faces among them) come without a
// ToUnicode map: their CIDs are those of an Adobe collection, named by the
// descendant's CIDSystemInfo under Identity-H or by a predefined encoding
// CMap, and the collection's own map gives their text.
TEST(Decoding, CompositeFontWithoutToUnicodeReadsByItsCollection) {
    auto page = [](const std::string& encoding, const std::string& shown_hex, const std::string& to_unicode) {
        std::vector<std::pair<std::uint32_t, std::string>> objects{
            {50, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /FandolSong-Regular-Identity-H /Encoding {} "
                             "/DescendantFonts [53 0 R] {} >>",
                             encoding, to_unicode.empty() ? "" : "/ToUnicode 51 0 R")},
            {53,
             "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /FandolSong-Regular /CIDSystemInfo << /Registry "
             "(Adobe) /Ordering (GB1) /Supplement 5 >> /FontDescriptor 54 0 R /DW 1000 >>"},
            {54,
             "<< /Type /FontDescriptor /FontName /FandolSong-Regular /Flags 4 /FontBBox [0 -120 1000 880] "
             "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>"}};
        if (!to_unicode.empty())
            objects.emplace_back(51,
                                 fmt::format("<< /Length {} >>\nstream\n{}\nendstream", to_unicode.size(), to_unicode));
        return extract_test::one_page(fmt::format("BT /F1 20 Tf 72 700 Td <{}> Tj ET", shown_hex),
                                      "/Font << /F1 50 0 R >>", objects);
    };
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        "1 beginbfchar <1042> <0058> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const struct {
        const char* name;
        std::string pdf;
        std::string text;
        bool pdftotext_agrees = true;
    } cases[] = {
        // lshort-zh-cn's title: Adobe-GB1 CIDs under Identity-H.
        {"GB1 under Identity-H", page("/Identity-H", "1042067a010d04820dfe010e", ""),
         "\u4E00\u4EFD\uFF08\u4E0D\u592A\uFF09"},
        // GBK codes of two bytes and one, through the CMap to GB1 CIDs.
        // pdftotext's own GB1 table reads the half-width Latin CID as its
        // full-width form; Adobe's map and mutool give the letter.
        {"GB1 under GBK-EUC-H", page("/GBK-EUC-H", "d2bb41b7dd", ""), "\u4E00A\u4EFD", false},
        // A ToUnicode map, where there is one, still speaks for the codes.
        {"ToUnicode first", page("/Identity-H", "1042", to_unicode), "X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_text(c.pdf), c.text) << c.name;
        const auto doc = extract_test::load(c.pdf);
        std::string blocks;
        for (const auto& block : extract_text(doc)) blocks += block.text;
        EXPECT_EQ(blocks, c.text) << c.name;
    }
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    for (const auto& c : cases)
        if (c.pdftotext_agrees) {
            EXPECT_EQ(peer_text(c.pdf), c.text) << c.name;
        }
}

TEST(Decoding, Ligatures) {
    EXPECT_EQ(decompose_glyph_to_string(U'\uFB03'), U"ffi");
    EXPECT_EQ(decompose_glyph_to_string(U'\uFB13'), U"\u0574\u0576");
    EXPECT_EQ(decompose_glyph_to_string(U'\uFB50'), std::nullopt);
    EXPECT_EQ(decompose_glyph_to_string(U'A'), std::nullopt);
}

TEST(Decoding, TextStrings) {
    auto d = [](std::string_view s) {
        return decode_pdf_text_string(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(d(std::string("\xFE\xFF\x00H\x00i", 6)), "Hi");
    EXPECT_EQ(d("\xEF\xBB\xBFHi"), "Hi");
    EXPECT_EQ(d("H\x01i"), "Hi");
    EXPECT_EQ(d("\xE9"), "\u00E9");
}

}  // namespace

}  // namespace decode_test
