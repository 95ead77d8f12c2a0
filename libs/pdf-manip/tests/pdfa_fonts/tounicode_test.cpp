// The ToUnicode readers, the writer and the forbidden-value repair of the
// PDF/A font steps, on CMap texts and small documents made here.
#include "pdf_manip/pdfa_fonts/tounicode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "type1_builder.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using K = CMapToken::Kind;

Bytes cmap_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string cmap_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A font (3) whose ToUnicode (4) holds the map `cmap`.
folivane_objkit::document::Document font_with_map(const std::string& cmap) {
    return doc_with({{3, "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R >>"}, {4, "stream:|" + cmap}});
}

std::string wrap(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin\nbegincmap\n" + body + "endcmap\nend\n";
}

TEST(PdfaToUnicode, TokeniseCmap) {
    EXPECT_EQ(tokenise_cmap("2 beginbfrange <0020> <0022> [<0041> <0042> <0043>] endbfrange"),
              (std::vector<CMapToken>{{K::Word, "2"},
                                      {K::Word, "beginbfrange"},
                                      {K::Hex, "0020"},
                                      {K::Hex, "0022"},
                                      {K::ArrayStart, ""},
                                      {K::Hex, "0041"},
                                      {K::Hex, "0042"},
                                      {K::Hex, "0043"},
                                      {K::ArrayEnd, ""},
                                      {K::Word, "endbfrange"}}));
    EXPECT_EQ(tokenise_cmap("<00 41>"), (std::vector<CMapToken>{{K::Hex, "0041"}}));
    // "<<" gives a Hex token reaching to the first ">", the second ">" starts a word.
    EXPECT_EQ(tokenise_cmap("<< /A 1 >> def"),
              (std::vector<CMapToken>{{K::Hex, "</A1"}, {K::Word, ">"}, {K::Word, "def"}}));
    // An unclosed "<" drops the rest; no-break space and ideographic space separate words.
    EXPECT_EQ(tokenise_cmap("a\u00A0b\u3000c <0041"),
              (std::vector<CMapToken>{{K::Word, "a"}, {K::Word, "b"}, {K::Word, "c"}}));
}

TEST(PdfaToUnicode, Utf16beUnitsAndSanitising) {
    EXPECT_EQ(utf16be_units("004"), std::nullopt);
    EXPECT_EQ(utf16be_units(""), std::nullopt);
    EXPECT_EQ(utf16be_units("00410042"), (std::vector<std::uint16_t>{0x41, 0x42}));
    EXPECT_EQ(utf16be_units("0041\u00e9"), std::nullopt);  // two bytes of one character
    EXPECT_EQ(utf16be_units("00G1"), std::nullopt);
    struct Case {
        const char* hex;
        std::optional<std::string> want;
    };
    for (const Case& c : std::vector<Case>{{"0041", std::nullopt},
                                           {"0000", "FFFD"},
                                           {"d835dc00", std::nullopt},  // a valid pair
                                           {"d835", "FFFD"},
                                           {"dc00d835", "FFFDFFFD"},
                                           {"0041FEFF", "0041FFFD"},
                                           {"fffe0041", "FFFD0041"},
                                           {"FFFF", "FFFD"},
                                           {"FFFD", std::nullopt},
                                           {"004", std::nullopt}})
        EXPECT_EQ(sanitize_destination_hex(c.hex), c.want) << c.hex;
}

TEST(PdfaToUnicode, BlankTarget) {
    EXPECT_TRUE(blank_target(" "));
    EXPECT_TRUE(blank_target("\t\u00A0\u3000\u2028"));
    EXPECT_FALSE(blank_target(""));
    EXPECT_FALSE(blank_target(" a"));
    EXPECT_FALSE(blank_target("\u200B"));  // zero width space is not white space
}

TEST(PdfaToUnicode, ReadFontToUnicodeMap) {
    struct Case {
        std::string body;
        std::map<std::uint8_t, char32_t> want;
    };
    std::map<std::uint8_t, char32_t> full;
    for (unsigned k = 0; k <= 0xFF; ++k) full[static_cast<std::uint8_t>(k)] = 0x41 + k;
    const std::vector<Case> cases = {
        {"1 beginbfrange\n<00> <FF> <0041>\nendbfrange\n", full},
        {"1 beginbfrange\n<0100> <01FF> <0041>\nendbfrange\n", {}},
        {"1 beginbfchar\n<0041> <0042>\nendbfchar\n", {{0x41, U'B'}}},
        {"1 beginbfrange\n<41> <43> [<0061> <0062> <0063>]\nendbfrange\n", {}},
        // a pair or a ligature is not one value; eight digits are
        {"3 beginbfchar\n<01> <D83DDE00>\n<02> <00660069>\n<03> <0001F600>\nendbfchar\n", {{3, U'\U0001F600'}}},
        // a later mapping wins; a hex string with a space inside is not read
        {"3 beginbfchar\n<05> <0041>\n<05> <0042>\n<06> <00 43>\nendbfchar\n", {{5, U'B'}}},
        // a lone surrogate in a range is skipped, the codes after it still map
        {"1 beginbfrange\n<10> <12> <DFFF>\nendbfrange\n", {{0x11, U'\uE000'}, {0x12, U'\uE001'}}},
    };
    for (const Case& c : cases) {
        const auto d = font_with_map(wrap(c.body));
        EXPECT_EQ(read_font_to_unicode_map(d, dict(d, 3)), c.want) << c.body;
    }
    const auto direct = doc_with({{3, "<< /Type /Font /ToUnicode << >> >>"}});
    EXPECT_TRUE(read_font_to_unicode_map(direct, dict(direct, 3)).empty());
}

TEST(PdfaToUnicode, BlankEntries) {
    struct Case {
        std::string body;
        std::vector<BlankEntry> want;
    };
    const std::vector<Case> cases = {
        {"1 beginbfchar\n<0003> <0020>\nendbfchar\n", {{3, " "}}},
        {"1 beginbfrange\n<0001> <0010> <001E>\nendbfrange\n", {{3, " "}}},
        {"1 beginbfrange\n<0001> <0010> <0008>\nendbfrange\n", {{2, "\t"}, {3, "\n"}, {4, "\v"}, {5, "\f"}, {6, "\r"}}},
        // array destinations past the range end are passed over
        {"1 beginbfrange\n<0001> <0002> [<0041> <0020> <0020>]\nendbfrange\n", {{2, " "}}},
        // a prefix that is white space is kept; one that is not keeps the entry out
        {"2 beginbfrange\n<0001> <0001> <00200020>\n<0005> <0006> <00410020>\nendbfrange\n", {{1, "  "}}},
        // a range in reverse order adds nothing; a lone surrogate destination neither
        {"2 beginbfrange\n<0010> <0001> <0020>\n<0001> <0001> <D800>\nendbfrange\n", {}},
        // outside any block nothing counts
        {"<0003> <0020>\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tounicode_blank_entries(cmap_bytes(wrap(c.body))), c.want) << c.body;

    const auto d =
        font_with_map(wrap("2 beginbfchar\n<0104> <0020>\n<0007> <3000>\nendbfchar\n"
                           "1 beginbfchar\n<0009> <0020>\nendbfchar\n"));
    EXPECT_EQ(tounicode_blank_codes(d, dict(d, 3)), (std::set<std::uint8_t>{7, 9}));
    const auto cids = tounicode_whitespace_cids(d, dict(d, 3));
    EXPECT_EQ(cids.codes, (std::set<std::uint16_t>{7, 9, 0x104}));
    EXPECT_EQ(cids.lowest_space, 9);
}

TEST(PdfaToUnicode, NameTheDuplicate) {
    const std::string cmap = wrap("1 beginbfchar\n<0000> <0020>\nendbfchar\n");
    auto own = doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, "stream:|" + cmap}});
    name_the_duplicate_in_tounicode(own, {3, 0}, 0x0123);
    const auto& stream = **own.objects.at({4, 0}).as_stream();
    EXPECT_EQ(cmap_text(stream.content),
              wrap("1 beginbfchar\n<0000> <0020>\nendbfchar\n1 beginbfchar\n<0123> <0020>\nendbfchar\n"));

    auto shared = doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"},
                            {4, "stream:|" + cmap},
                            {5, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"}});
    name_the_duplicate_in_tounicode(shared, {3, 0}, 0x0123);
    EXPECT_EQ(cmap_text((*shared.objects.at({4, 0}).as_stream())->content), cmap);

    // a map that does not decode is not written back
    auto undecodable =
        doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, "stream:/Filter /Fake|" + cmap}});
    name_the_duplicate_in_tounicode(undecodable, {3, 0}, 0x0123);
    EXPECT_EQ(cmap_text((*undecodable.objects.at({4, 0}).as_stream())->content), cmap);
    EXPECT_TRUE((*undecodable.objects.at({4, 0}).as_stream())->dict.has("Filter"));

    // code 0 that is no white space: nothing to copy
    const std::string letter = wrap("1 beginbfchar\n<0000> <0041>\nendbfchar\n");
    auto not_blank = doc_with({{3, "<< /Type /Font /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, "stream:|" + letter}});
    name_the_duplicate_in_tounicode(not_blank, {3, 0}, 0x0123);
    EXPECT_EQ(cmap_text((*not_blank.objects.at({4, 0}).as_stream())->content), letter);
}

const std::string HEADER =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
const std::string TRAILER = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

TEST(PdfaToUnicode, WriterLayout) {
    EXPECT_EQ(build_type0_tounicode_cmap({}), HEADER + "<0000> <FFFF>\nendcodespacerange\n" + TRAILER);
    const std::vector<TwoByteToUnicodeEntry> two = {{0x0003, u" "}, {0x00ab, u"\u00e9"}};
    EXPECT_EQ(build_type0_tounicode_cmap(two), HEADER +
                                                   "<0000> <FFFF>\nendcodespacerange\n2 beginbfchar\n"
                                                   "<0003> <0020>\n<00AB> <00E9>\nendbfchar\n" +
                                                   TRAILER);
    const std::vector<OneByteToUnicodeEntry> one = {{0x41, u"\u00e9"}, {0x42, u"fi"}, {0x43, u"\U0001F600"}};
    EXPECT_EQ(build_type1_tounicode_cmap(one), HEADER +
                                                   "<00> <FF>\nendcodespacerange\n3 beginbfchar\n"
                                                   "<41> <00E9>\n<42> <00660069>\n<43> <D83DDE00>\n"
                                                   "endbfchar\n" +
                                                   TRAILER);

    std::vector<TwoByteToUnicodeEntry> many;
    for (unsigned k = 0; k < 250; ++k) many.push_back({static_cast<std::uint16_t>(k), u"A"});
    const std::string t = build_type0_tounicode_cmap(many);
    EXPECT_NE(t.find("100 beginbfchar\n<0000>"), std::string::npos);
    EXPECT_NE(t.find("100 beginbfchar\n<0064>"), std::string::npos);
    EXPECT_NE(t.find("50 beginbfchar\n<00C8>"), std::string::npos);
    EXPECT_EQ(t.find("100 beginbfchar", t.find("<00C7>")), std::string::npos);
    EXPECT_TRUE(t.ends_with("<00F9> <0041>\nendbfchar\n" + TRAILER));
    // what the writer gives, the reader takes back
    const auto d = font_with_map(build_type1_tounicode_cmap(one));
    EXPECT_EQ(read_font_to_unicode_map(d, dict(d, 3)), (std::map<std::uint8_t, char32_t>{{0x41, U'\u00e9'}}));
}

std::string fixed(const std::string& in) {
    const auto out = fix_tounicode_forbidden_text(cmap_bytes(in));
    return out ? cmap_text(*out) : "<unchanged>";
}

TEST(PdfaToUnicode, ForbiddenValuesInBfchar) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"1 beginbfchar\n<0003> <0000>\nendbfchar\n", "1 beginbfchar\n<0003> <FFFD>\nendbfchar\n"},
        {"1 beginbfchar\n<0003> <0041>\nendbfchar\n", "<unchanged>"},
        {"2 beginbfchar\n<01> <FEFF> <02> <0042>\nendbfchar\n", "2 beginbfchar\n<01> <FFFD> <02> <0042>\nendbfchar\n"},
        {"1 beginbfchar\n<01> <d835dc00>\nendbfchar\n", "<unchanged>"},
        {"1 beginbfchar\n<01> <d835>\nendbfchar\n", "1 beginbfchar\n<01> <FFFD>\nendbfchar\n"},
        // carriage returns, a Latin-1 comment and the missing final line feed stay as read
        {"%\xe9t\xe9\r\n1 beginbfchar\r\n<01> <0000>\r\n<02> <0041>\r\nendbfchar",
         "%\xe9t\xe9\r\n1 beginbfchar\r\n<01> <FFFD>\r\n<02> <0041>\r\nendbfchar"},
        // a code (even string) of 0000 is no destination
        {"1 beginbfchar\n<0000> <0041>\nendbfchar\n", "<unchanged>"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed(c.in), c.want) << c.in;
}

TEST(PdfaToUnicode, ForbiddenValuesInBfrange) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"1 beginbfrange\n<00> <03> <FFFD>\nendbfrange\n", "1 beginbfrange\n<00> <00> <FFFD>\nendbfrange\n"},
        {"1 beginbfrange\n<0000> <0002> <FEFE>\nendbfrange\n",
         "2 beginbfrange\n<0000> <0000> <FEFE>\n<0002> <0002> <FF00>\nendbfrange\n"},
        // a prefix unit 0000: the fallback keeps start and end
        {"1 beginbfrange\n<10> <11> <00000041>\nendbfrange\n", "1 beginbfrange\n<10> <11> <FFFD0041>\nendbfrange\n"},
        // one changed and one untouched entry, the array in entry-line form
        {"2 beginbfrange\n<20> <22> [<0041> <0042> <0043>]\n<30> <30> <0000>\nendbfrange\n",
         "1 beginbfrange\n<20> <22> [<0041><0042><0043>]\nendbfrange\n"},
        {"2 beginbfrange\n<20> <21> [<0041> <FFFF>]\n<30> <31> <0061>\nendbfrange\n",
         "2 beginbfrange\n<20> <21> [<0041><FFFD>]\n<30> <31> <0061>\nendbfrange\n"},
        // a prefixed range keeps its prefix on each split piece
        {"1 beginbfrange\n<01> <02> <0066FFFD>\nendbfrange\n", "1 beginbfrange\n<01> <01> <0066FFFD>\nendbfrange\n"},
        // all values bad: the block disappears
        {"a\n1 beginbfrange\n<01> <02> <FFFE>\nendbfrange\nb\n", "a\nb\n"},
        // a word among the entries leaves the block as read
        {"1 beginbfrange\n<00> <01> <0000> % note\nendbfrange\n", "<unchanged>"},
        // an open block at the end stays
        {"1 beginbfrange\n<00> <01> <0000>\n", "<unchanged>"},
        // nothing forbidden: no change, also with a surrogate pair and FFFD
        {"2 beginbfrange\n<00> <01> <0041>\n<02> <02> <D83DDE00>\nendbfrange\n", "<unchanged>"},
        // a start code padded past 65,535 digits is not written back
        {"1 beginbfrange\n<" + std::string(70000, '0') + "1> <02> <0000>\nendbfrange\n", "<unchanged>"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed(c.in), c.want) << c.in.substr(0, 80);

    std::string many = "150 beginbfrange\n";
    for (unsigned k = 0; k < 150; ++k) many += fmt::format("<{:04X}> <{:04X}> <0041>\n", k, k);
    many += "<0200> <0200> <0000>\nendbfrange\n";  // a lone code mapped to 0000 loses its mapping
    const std::string out = fixed(many);
    EXPECT_EQ(out.find("100 beginbfrange\n<0000>"), 0u);
    EXPECT_NE(out.find("<0063> <0063> <0041>\nendbfrange\n50 beginbfrange\n<0064>"), std::string::npos);
    EXPECT_TRUE(out.ends_with("<0095> <0095> <0041>\nendbfrange\n")) << out;
}

TEST(PdfaToUnicode, ForbiddenValueStepSharedAndFilteredStreams) {
    const std::string bad = "1 beginbfchar\n<03> <0000>\nendbfchar\n";
    auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /ToUnicode 4 0 R >>"},
                       {4, "stream:|" + bad},
                       {5, "<< /Type /Font /Subtype /TrueType /ToUnicode 4 0 R >>"},
                       {6, "<< /Type /Font /Subtype /Type1 /ToUnicode 7 0 R >>"},
                       {7, "stream:/Filter /Fake|" + bad},
                       {8, "<< /ToUnicode 9 0 R >>"},  // no /Subtype: not a font's map
                       {9, "stream:|" + bad}});
    EXPECT_EQ(fix_tounicode_forbidden_values(d), 1u);
    EXPECT_EQ(cmap_text((*d.objects.at({4, 0}).as_stream())->content), "1 beginbfchar\n<03> <FFFD>\nendbfchar\n");
    // a stream that does not decode is no text to write back
    EXPECT_TRUE((*d.objects.at({7, 0}).as_stream())->dict.has("Filter"));
    EXPECT_EQ(cmap_text((*d.objects.at({7, 0}).as_stream())->content), bad);
    EXPECT_EQ(cmap_text((*d.objects.at({9, 0}).as_stream())->content), bad);
    EXPECT_EQ(fix_tounicode_forbidden_values(d), 0u);
}

TEST(PdfaToUnicode, ControlCodesTheProgramDraws) {
    namespace t1 = folivane_font_test::type1;
    t1::Type1Spec spec;
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\n"
        "dup 7 /bullet put\ndup 9 /bullet put\ndup 8 /missing put\ndup 11 /space put\nreadonly def\n";
    const Bytes glyph = t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR);
    spec.charstrings = {{".notdef", glyph}, {"bullet", glyph}, {"space", glyph}};
    EXPECT_EQ(control_codes_the_program_draws(t1::build_type1(spec)), (std::set<std::uint8_t>{7}));
    EXPECT_TRUE(control_codes_the_program_draws(cmap_bytes("not a font")).empty());
}

constexpr const char* LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A one-page file showing codes FIRST to FIRST + count - 1 in font F1
// (Liberation Sans embedded, as a Type0 font over Identity-H or as a simple
// TrueType font), whose only source of text is the ToUnicode map `cmap`. The
// Type0 codes are the glyphs A to E, drawn at their own widths, so that no
// extractor sees a gap between them.
constexpr int FIRST_TYPE0 = 36;

std::string page_with_map(bool type0, int count, const std::string& cmap) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 4 0 R >>");
    std::string shown;
    const int first = type0 ? FIRST_TYPE0 : 1;
    for (int code = first; code < first + count; ++code) shown += fmt::format("{:0{}X}", code, type0 ? 4 : 2);
    b.set_stream(4, "", "BT /F1 24 Tf 20 100 Td <" + shown + "> Tj ET");
    const std::string program = folivane_test::read_file(LIBERATION_SANS);
    b.set_stream(8, fmt::format("/Length1 {}", program.size()), program);
    b.set(7,
          "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-544 -303 1302 980] "
          "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 8 0 R >>");
    b.set_stream(9, "", cmap);
    if (type0) {
        b.set(5,
              "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
              "/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>");
        b.set(6,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry "
              "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /W [36 [667 667 722 722 667]] "
              "/CIDToGIDMap "
              "/Identity >>");
    } else {
        b.set(5, fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 1 "
                             "/LastChar {} /Widths [{}] /FontDescriptor 7 0 R /ToUnicode 9 0 R >>",
                             count, fmt::join(std::vector<int>(static_cast<std::size_t>(count), 600), " ")));
    }
    b.trailer("/Root 1 0 R");
    return b.build();
}

// The page's text without the line feeds and form feed the tools end it with.
std::string squeezed(std::string t) {
    std::erase_if(t, [](char c) { return c == '\n' || c == '\f'; });
    return t;
}

// What text extractors take from the written maps: ligatures and characters
// beyond U+FFFF come out whole.
TEST(PdfaToUnicode, WrittenMapsReadByTextExtractors) {
    if (!std::filesystem::exists(LIBERATION_SANS) || !folivane_test::have_tool("pdftotext") ||
        !folivane_test::have_tool("mutool"))
        GTEST_SKIP() << "Liberation Sans, pdftotext or mutool missing";
    folivane_test::TempDir dir("tounicode-peers");
    const std::vector<std::u16string> texts = {u"A", u"\u00e9", u"fi", u"\U0001F600", u"\u65e5"};
    std::vector<TwoByteToUnicodeEntry> two;
    std::vector<OneByteToUnicodeEntry> one;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        two.push_back({static_cast<std::uint16_t>(FIRST_TYPE0 + i), texts[i]});
        if (texts[i].size() == 1 || texts[i] == u"fi")
            one.push_back({static_cast<std::uint8_t>(one.size() + 1), texts[i]});
    }
    struct Case {
        const char* name;
        std::string file;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"type0.pdf", page_with_map(true, 5, build_type0_tounicode_cmap(two)), "A\u00e9fi\U0001F600\u65e5"},
        {"simple.pdf", page_with_map(false, 4, build_type1_tounicode_cmap(one)), "A\u00e9fi\u65e5"},
    };
    for (const Case& c : cases) {
        const auto path = dir.file(c.name);
        folivane_test::write_file(path, c.file);
        const auto poppler =
            folivane_test::run_tool("pdftotext " + manip_test::quoted(path) + " -", folivane_test::Stderr::Discard);
        EXPECT_EQ(squeezed(poppler.output), c.want) << c.name;
        const auto mupdf = folivane_test::run_tool("mutool draw -q -F txt -o - " + manip_test::quoted(path),
                                                   folivane_test::Stderr::Discard);
        EXPECT_EQ(squeezed(mupdf.output), c.want) << c.name << ": " << mupdf.output;
    }
}

}  // namespace
