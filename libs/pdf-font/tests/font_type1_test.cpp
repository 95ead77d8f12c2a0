/*
 * Builds small Type 1 programs in memory, parses them and checks what the resulting table gives:
 * widths, outlines, encodings, the font matrix, subroutines and glyph names. Many tests start from
 * one two-glyph description, change a field or two and let the builder encrypt and assemble the
 * bytes; where the wording of the private part matters, it is written by hand with lenIV -1 and
 * encrypted here. A refused font shows as an empty optional, while milder damage leaves a table
 * with fewer entries. Log messages are checked through a capture that must be alive before the
 * parse starts. The last tests drive the token stream directly, where each call moves one shared
 * position.
 */
#include <gtest/gtest.h>

#include "../../cff-parser/tests/recording_sink.hpp"
#include "folivane_support/log.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_font/font/type1/stream.hpp"
#include "type1_builder.hpp"

namespace font_type1_test {

namespace {

using namespace pdf_font::font;
using folivane_font_test::type1::build_type1;
using folivane_font_test::type1::Bytes;
using folivane_font_test::type1::Charstring;
using folivane_font_test::type1::Type1Spec;
using type1::Table;
using Sink = folivane_font_test::RecordingSink<OutlineBuilder>;
namespace ops = folivane_font_test::type1::ops;

// A blank glyph 500 units wide, for tests that need an entry but no outline.
Bytes simple_glyph() { return Charstring().ns({0, 500}).op(ops::HSBW).op(ops::ENDCHAR); }

// The order matters: .notdef gets index 0 and A index 1, and tests that append glyphs count on
// from there. A has a side bearing of 20, a width of 600 and one closed line.
Type1Spec simple_spec() {
    Type1Spec spec;
    spec.charstrings = {{".notdef", simple_glyph()},
                        {"A", Charstring()
                                  .ns({20, 600})
                                  .op(ops::HSBW)
                                  .ns({0, 0})
                                  .op(ops::RMOVETO)
                                  .ns({100, 0})
                                  .op(ops::RLINETO)
                                  .op(ops::CLOSEPATH)
                                  .op(ops::ENDCHAR)}};
    return spec;
}

std::optional<Table> parse_text(std::string_view text) {
    const Bytes bytes(text.begin(), text.end());
    return Table::parse(bytes);
}

TEST(FontType1, ParsesTheBuiltFont) {
    const auto table = Table::parse(build_type1(simple_spec()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_width("A"), 600.0f);
    // The index is the place in the CharStrings, counted from 0.
    EXPECT_EQ(table->charstring_index("A"), 1);
    EXPECT_EQ(table->charstring_index("B"), std::nullopt);
    Sink sink;
    EXPECT_TRUE(table->outline("A", sink));
    // `0 0 rmoveto` starts the contour at the side bearing, (20, 0), and the line by (100, 0) ends
    // at (120, 0).
    EXPECT_EQ(sink.joined(), "M 20 0 | L 120 0 | Z");
    EXPECT_FALSE(table->outline("B", sink));
    EXPECT_TRUE(table->encoding().is_standard());
}

TEST(FontType1, UnrecognisedDataIsLogged) {
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(parse_text("garbage"));
    EXPECT_TRUE(cap->contains("type1 font wasn't recognized!"));
    EXPECT_FALSE(parse_text("%!"));  // recognised, but no CharStrings
}

TEST(FontType1, FontMatrix) {
    struct Case {
        const char* clear;
        std::optional<std::array<float, 6>> matrix;
    };
    // An empty matrix means that the whole font is refused: a matrix with too few numbers or an
    // unreadable one is not replaced by a default. The last row holds the odder spellings that
    // still count as numbers, among them `.5`, `5.` and `+inf`.
    const Case cases[] = {
        {"/FontMatrix [0.001 0 0 0.001 0 50] readonly def\n", std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 50}},
        {"/FontMatrix [0.001 0 0] readonly def\n", std::nullopt},
        {"/FontMatrix [0.001 x 0 0.001 0 0] readonly def\n", std::nullopt},
        {"/FontMatrix [1e-3 -0 .5 5. +inf 0] readonly def\n",
         std::array<float, 6>{0.001f, -0.0f, 0.5f, 5.0f, std::numeric_limits<float>::infinity(), 0}},
    };
    for (const auto& c : cases) {
        Type1Spec spec = simple_spec();
        spec.clear = c.clear;
        const auto table = Table::parse(build_type1(spec));
        ASSERT_EQ(table.has_value(), c.matrix.has_value()) << c.clear;
        if (table) {
            // The comparison treats -0 and 0 as equal, so it doesn't check the sign of the second
            // number.
            EXPECT_EQ(table->font_matrix(), *c.matrix) << c.clear;
        }
    }
}

TEST(FontType1, Encodings) {
    Type1Spec spec = simple_spec();
    spec.clear = "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put readonly def\n";
    const auto custom = Table::parse(build_type1(spec));
    ASSERT_TRUE(custom);
    ASSERT_FALSE(custom->encoding().is_standard());
    // The `for` loop in the PostScript is not run, so its .notdef entries don't land in the map;
    // `dup 65 /A put` makes the one entry.
    EXPECT_EQ(custom->encoding().custom_map()->size(), 1u);
    EXPECT_EQ(custom->encoding().encode(65), "A");
    EXPECT_EQ(custom->encoding().encode(66), std::nullopt);  // no fallback to StandardEncoding

    // A code must fit in a byte. 300 doesn't, and that refuses the font instead of skipping the
    // entry.
    spec.clear = "/Encoding 256 array\ndup 300 /A put readonly def\n";
    EXPECT_FALSE(Table::parse(build_type1(spec)));

    folivane_support::log::ScopedCapture cap;
    // The first entry is good, but the `get` where `put` belongs in the second still loses the
    // whole font.
    spec.clear = "/Encoding 256 array\ndup 65 /A put\ndup 66 /B get readonly def\n";
    EXPECT_FALSE(Table::parse(build_type1(spec)));
    EXPECT_TRUE(cap->contains("Unexpected token get"));

    // StandardEncoding, also when marked read-only.
    for (const char* clear : {"/Encoding StandardEncoding def\n", "/Encoding StandardEncoding readonly def\n"}) {
        spec.clear = clear;
        const auto standard = Table::parse(build_type1(spec));
        ASSERT_TRUE(standard);
        EXPECT_TRUE(standard->encoding().is_standard()) << clear;
    }
    const auto standard = type1::EncodingType::standard();
    EXPECT_EQ(standard.encode(65), "A");
    EXPECT_EQ(standard.encode(32), "space");
    // StandardEncoding leaves 128 unassigned, which comes back as no name and not as .notdef.
    EXPECT_EQ(standard.encode(128), std::nullopt);
    EXPECT_EQ(standard.encode(251), "germandbls");
}

TEST(FontType1, LenIvAndCharstringEncryption) {
    // lenIV -1: charstrings are neither encrypted nor prefixed.
    Type1Spec plain = simple_spec();
    // `private_head` is what the parser reads, while `len_iv` and `encrypt_charstrings` steer the
    // builder. They must agree, or the parser would strip or decrypt bytes that were written
    // another way.
    plain.private_head = "/lenIV -1 def\n";
    plain.len_iv = -1;
    plain.encrypt_charstrings = false;
    ASSERT_TRUE(Table::parse(build_type1(plain)));
    EXPECT_EQ(Table::parse(build_type1(plain))->glyph_width("A"), 600.0f);

    // lenIV 0: encrypted without prefix bytes.
    Type1Spec zero = simple_spec();
    zero.private_head = "/lenIV 0 def\n";
    zero.len_iv = 0;
    EXPECT_EQ(Table::parse(build_type1(zero))->glyph_width("A"), 600.0f);

    // An unreadable lenIV gives up the font.
    Type1Spec bad = simple_spec();
    bad.private_head = "/lenIV x def\n";
    EXPECT_FALSE(Table::parse(build_type1(bad)));

    // A charstring shorter than lenIV makes the CharStrings unreadable.
    Type1Spec shorter = simple_spec();
    // Just the text changes here, so the builder still writes its short charstrings: .notdef is
    // five bytes before any prefix, one for 0, two for 500 and one for each operator.
    shorter.private_head = "/lenIV 40 def\n";
    EXPECT_FALSE(Table::parse(build_type1(shorter)));
}

TEST(FontType1, LenIvAfterSubrsDoesNotApplyToThem) {
    Type1Spec spec = simple_spec();
    spec.subrs = {Charstring().ns({5, 5}).op(ops::RLINETO).op(ops::RETURN)};
    // Lands between the Subrs and the CharStrings, so the Subrs have been read by the time this
    // lenIV turns up.
    spec.between = "/lenIV 4 def\n";
    const auto table = Table::parse(build_type1(spec));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->parameters().subrs.size(), 1u);
    // The subroutine comes back decrypted and without its prefix, byte for byte as it was handed
    // to the builder.
    EXPECT_EQ(table->parameters().subrs.at(0), Bytes(Charstring().ns({5, 5}).op(ops::RLINETO).op(ops::RETURN)));
}

TEST(FontType1, HexadecimalEexec) {
    Type1Spec spec = simple_spec();
    spec.hex = true;
    const auto table = Table::parse(build_type1(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_width("A"), 600.0f);

    // A line break after the first four digits changes nothing; one among them
    // makes the data binary (and so unreadable here).
    Bytes bytes = build_type1(spec);
    // This view points into `bytes`, so the two variants below are made as copies and `bytes`
    // itself stays unchanged.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t data = text.find("eexec\n") + 6;
    Bytes split = bytes;
    // Four digits come before the break, enough to settle that the data is hexadecimal; later line
    // breaks are then skipped.
    split.insert(split.begin() + static_cast<std::ptrdiff_t>(data + 4), {'\r', '\n'});
    EXPECT_EQ(Table::parse(split)->parameters().charstrings, table->parameters().charstrings);
    Bytes early = bytes;
    // Here the first four bytes are two digits, CR and LF. They are not four digits, so the text
    // is decrypted as if it were binary.
    early.insert(early.begin() + static_cast<std::ptrdiff_t>(data + 2), {'\r', '\n'});
    EXPECT_FALSE(Table::parse(early));
}

TEST(FontType1, DuplicateNamesKeepTheLaterEntry) {
    Type1Spec spec = simple_spec();
    spec.charstrings.push_back({"A", Charstring().ns({0, 700}).op(ops::HSBW).op(ops::ENDCHAR)});
    const auto table = Table::parse(build_type1(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_width("A"), 700.0f);
    // The second A is the third entry, so its index is 2. The name list keeps both entries and has
    // three names, while a lookup by name finds the later one.
    EXPECT_EQ(table->charstring_index("A"), 2);
    EXPECT_EQ(table->parameters().glyph_names.size(), 3u);
}

TEST(FontType1, GlyphIndicesBeyondSixteenBitsAreRefused) {
    Type1Spec spec;
    spec.private_head = "/lenIV -1 def\n";
    spec.len_iv = -1;
    spec.encrypt_charstrings = false;
    // The names run from g0 to g65537. 65535 is the largest index that sixteen bits hold; 65536
    // would wrap round to 0 and point at the wrong glyph.
    for (int i = 0; i < 65538; ++i) spec.charstrings.push_back({"g" + std::to_string(i), simple_glyph()});
    const auto table = Table::parse(build_type1(spec));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->charstring_index("g65535"), 65535);
    EXPECT_EQ(table->charstring_index("g65536"), std::nullopt);
    EXPECT_EQ(table->charstring_index("g65537"), std::nullopt);
    // The refusal concerns the index alone: looked up by name, the last glyph still has its width.
    EXPECT_EQ(table->glyph_width("g65537"), 500.0f);
}

// The number before RD must equal the count of raw bytes after it, because those bytes are taken
// by length and may hold values that look like delimiters. `subrs_text` goes before the
// CharStrings and may be broken in ways the builder wouldn't write.
std::string private_text(std::string_view subrs_text) {
    // A private part with hand-written Subrs (lenIV -1, so the bytes stand as
    // written) and one glyph.
    return std::string("dup /Private 8 dict dup begin\n/lenIV -1 def\n") + std::string(subrs_text) +
           "\n/CharStrings 1 dict dup begin\n/.notdef 4 RD \x8b\xf7\x80\x0d ND\nend\nend\n";
}

// The eexec layer drops the first four decrypted bytes, so four filler bytes go in front of the
// text; without them the start of the private part would be lost. 55665 is the eexec key of the
// Type 1 format. No trailer of zeros follows, and the parser doesn't need one.
Bytes font_with_private(const std::string& priv) {
    Bytes prefixed{'a', 'b', 'c', 'd'};
    prefixed.insert(prefixed.end(), priv.begin(), priv.end());
    const Bytes cipher = folivane_font_test::type1::encrypt(prefixed, 55665);
    const std::string head = "%!PS-AdobeFont-1.0\ncurrentfile eexec\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

TEST(FontType1, SubrsVariantsAndTheirFailures) {
    struct Case {
        // `subrs` is the PostScript under test, `count` the number of subroutines kept and
        // `logged` a message that must appear, or null where none is looked for.
        const char* subrs;
        std::size_t count;
        const char* logged;
    };
    // The declared count is an upper limit: with `0 array` the entry that follows is not read.
    // `noaccess put` can close an entry or the array, and after one of two entries it keeps that
    // one. The rows with a message lose the subroutines read before the bad token too.
    const Case cases[] = {
        {"/Subrs 2 array\ndup 0 1 RD \x8b NP\ndup 1 1 -| \x8b |\nND", 2, nullptr},
        {"/Subrs 1 array\ndup 16#20 1 RD \x8b noaccess put\nnoaccess def", 1, nullptr},
        {"/Subrs 1 array\ndup 0 1 RD \x8b noaccess def", 1, nullptr},
        {"/Subrs 0 array\ndup 0 1 RD \x8b NP\nND", 0, nullptr},
        {"/Subrs 1 array\ndup 0 1 XX \x8b NP\nND", 0, "invalid subroutine start token XX"},
        {"/Subrs 1 array\ndup 0 1 RD \x8b YY\nND", 0, "invalid subroutine end token YY"},
        {"/Subrs 1 array\ndup 0 1 RD \x8b noaccess ZZ", 0, "invalid subroutine end ZZ"},
        {"/Subrs 2 array\ndup 0 1 RD \x8b NP\nput", 0, "expected dup, got token put instead"},
        {"/Subrs 2 array\ndup 0 1 RD \x8b NP\nnoaccess put", 1, nullptr},
        {"/Subrs 2 array\ndup 0 1 RD \x8b NP\nnoaccess exch", 0, "invalid sequence noaccess"},
    };
    for (const auto& c : cases) {
        folivane_support::log::ScopedCapture cap;
        const auto table = Table::parse(font_with_private(private_text(c.subrs)));
        // Damage in the Subrs doesn't refuse the font, because the CharStrings after them are
        // still found and read.
        ASSERT_TRUE(table) << c.subrs;
        EXPECT_EQ(table->parameters().subrs.size(), c.count) << c.subrs;
        if (c.logged) {
            EXPECT_TRUE(cap->contains(c.logged)) << c.subrs;
        }
    }
    // `16#20` is 32 in radix notation, so the subroutine must be filed under 32 and not under 16,
    // 20 or its place in the array.
    const auto radix = Table::parse(font_with_private(private_text(cases[1].subrs)));
    EXPECT_TRUE(radix->parameters().subrs.contains(32));
}

TEST(FontType1, HybridFontsKeepTheFirstSubrs) {
    // Fonts made for both screens and printers hold two /Subrs arrays and let
    // PostScript pick one; the first is the screen's. Here its subroutine 0
    // draws the glyph's line and the second array's does nothing. The arrays
    // end with ND, or are stored with `noaccess put` amid the PostScript that
    // picks one by resolution.
    struct Case {
        // Written right after the first array's entries, in place of the builder's usual end.
        const char* first_end;
        // Goes between the first array and the CharStrings, where a parser that lets the later
        // array win would pick it up.
        const char* second;
    };
    const Case cases[] = {
        {"ND\n", "/Subrs 1 array\ndup 0 1 RD \x0b NP\nND\n"},
        {"noaccess put\nhires {pop pop fsmkr restore}{userdict /fsmkr save put} ifelse\n",
         "/Subrs 1 array\ndup 0 1 -| \x0b |\nnoaccess put\nhires not {pop pop fsmkr restore} if\nend readonly put\n"},
    };
    for (const Case& c : cases) {
        Type1Spec spec = simple_spec();
        spec.private_head = "/lenIV -1 def\n";
        spec.len_iv = -1;
        spec.encrypt_charstrings = false;
        // This is the first array's subroutine 0, and its line by (100, 0) marks which array was
        // used.
        spec.subrs = {Charstring().ns({100, 0}).op(ops::RLINETO).op(ops::RETURN)};
        spec.subrs_end = c.first_end;
        spec.between = c.second;
        spec.charstrings.push_back({"B", Charstring()
                                             .ns({0, 500})
                                             .op(ops::HSBW)
                                             .ns({0, 0})
                                             .op(ops::RMOVETO)
                                             .n(0)
                                             .op(ops::CALLSUBR)
                                             .op(ops::CLOSEPATH)
                                             .op(ops::ENDCHAR)});
        const auto table = Table::parse(build_type1(spec));
        ASSERT_TRUE(table) << c.first_end;
        Sink sink;
        EXPECT_TRUE(table->outline("B", sink)) << c.first_end;
        // `L 100 0` can come from the first array alone; with the second one B would have no line
        // between its move and its close.
        EXPECT_EQ(sink.joined(), "M 0 0 | L 100 0 | Z") << c.first_end;
    }
}

TEST(FontType1, CharStringsFailures) {
    folivane_support::log::ScopedCapture cap;
    // Two entries are declared, so the parser expects a second one after `/a` in each case below.
    const std::string head = "dup /Private 8 dict dup begin\n/lenIV -1 def\n/CharStrings 2 dict dup begin\n";
    // A bad token after the first entry keeps what was read.
    const auto kept = Table::parse(font_with_private(head + "/a 4 RD \x8b\xf7\x80\x0d XX\n/b 1 RD \x0e ND\nend\n"));
    ASSERT_TRUE(kept);
    // The entry `a` was complete before XX was met, so it stays; `b` is not read, although its own
    // text is well formed.
    EXPECT_EQ(kept->parameters().glyph_names, std::vector<std::string>{"a"});
    EXPECT_TRUE(cap->contains("invalid charstring in end, expected ND, found XX"));
    // A bad token in place of RD loses them all.
    EXPECT_FALSE(Table::parse(font_with_private(head + "/a 4 RD \x8b\xf7\x80\x0d ND\n/b 1 QQ \x0e ND\nend\n")));
    // Here the `a` read before is lost too, which leaves no glyphs and so no font. The place of
    // the bad token decides: after the bytes is mild, before them is fatal.
    EXPECT_TRUE(cap->contains("invalid charstring in start, expected RD"));
    // A missing count ends them with what was read.
    const auto short_list = Table::parse(font_with_private(head + "/a 4 RD \x8b\xf7\x80\x0d ND\n/b end\n"));
    // `/b end` has a name but no number, which closes the list quietly and keeps `a`.
    ASSERT_TRUE(short_list);
    EXPECT_EQ(short_list->parameters().glyph_names.size(), 1u);
}

// Writes each pair as one segment: 0x80, the type, the length in four bytes with the lowest first,
// then the data. The length is that of the data given, so a test that needs a wrong one cuts the
// finished bytes afterwards.
Bytes segmented(std::initializer_list<std::pair<std::uint8_t, std::string>> segments, bool end_marker) {
    Bytes out;
    for (const auto& [type, data] : segments) {
        const auto len = static_cast<std::uint32_t>(data.size());
        out.insert(out.end(), {0x80, type, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                               static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)});
        out.insert(out.end(), data.begin(), data.end());
    }
    if (end_marker) out.insert(out.end(), {0x80, 3});
    return out;
}

// A program refused for its private part still names its codes in its
// clear text; the names are the ones the whole program's table gives.
TEST(FontType1, ClearTextNamesOfARefusedProgram) {
    folivane_support::log::ScopedCapture cap;
    Type1Spec spec = simple_spec();
    // The Notice string holds `dup 7 /x put` ahead of the real Encoding. It must not be taken for
    // an entry, which the check of code 7 below makes sure of.
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontInfo 2 dict dup begin /Notice (dup 7 /x put) def "
        "end readonly def\n/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\n"
        "dup 65 /Aogonek put\nreadonly def\n";
    const Bytes whole = build_type1(spec);
    const std::string text(whole.begin(), whole.end());
    const std::size_t data = text.find("eexec\n") + 6;
    const auto table = Table::parse(whole);
    ASSERT_TRUE(table);
    const auto whole_names = type1::builtin_glyph_names(whole);
    ASSERT_TRUE(whole_names);
    // Goes through all 256 codes, so codes without a name are compared as well as the two that
    // have one.
    for (int code = 0; code < 256; ++code) {
        const auto expected = table->encoding().encode(static_cast<std::uint8_t>(code));
        EXPECT_EQ((*whole_names)[code], expected ? std::optional<std::string>(*expected) : std::nullopt) << code;
    }

    Bytes garbage(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(data));
    // A fixed pattern in place of the encrypted part: 11, 48, 85 and so on, each value cut to one
    // byte. It starts with 11, which is no hexadecimal digit.
    for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    const Bytes clear_part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(data));
    // The binary segment holds the first 40 bytes of the encrypted part. The resize below takes 20
    // away, while the header goes on claiming 40.
    const Bytes pfb_cut = segmented({{1, text.substr(0, data)}, {2, text.substr(data, 40)}}, false);
    Bytes pfb_short = pfb_cut;
    pfb_short.resize(pfb_short.size() - 20);  // the binary segment's length runs past the end
    struct Case {
        const char* name;
        Bytes program;
    } cases[] = {
        {"cut at eexec", clear_part},
        {"garbage after eexec", garbage},
        {"segmented, cut in the binary part", pfb_short},
    };
    for (const auto& c : cases) {
        // The program has to be refused first, or the case wouldn't show that the names come from
        // the clear text alone.
        ASSERT_FALSE(Table::parse(c.program)) << c.name;
        const auto names = type1::builtin_glyph_names(c.program);
        ASSERT_TRUE(names) << c.name;
        EXPECT_EQ(*names, *whole_names) << c.name;
        EXPECT_EQ((*names)[12], "fi") << c.name;
        EXPECT_EQ((*names)[7], std::nullopt) << c.name;
    }

    // StandardEncoding gives the standard names.
    spec.clear = "/Encoding StandardEncoding def\n";
    const Bytes standard = build_type1(spec);
    const auto standard_names =
        type1::builtin_glyph_names(Bytes(standard.begin(), standard.begin() + static_cast<std::ptrdiff_t>(data)));
    ASSERT_TRUE(standard_names);
    EXPECT_EQ((*standard_names)[65], "A");
    EXPECT_EQ((*standard_names)[12], std::nullopt);
    // No Encoding before eexec, an unreadable one, or not a Type 1 program: none.
    spec.clear = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    // A missing Encoding gives no names at all; StandardEncoding is not assumed in its place.
    EXPECT_FALSE(type1::builtin_glyph_names(build_type1(spec)));
    spec.clear = "/Encoding 256 array\ndup 300 /A put readonly def\n";
    EXPECT_FALSE(type1::builtin_glyph_names(build_type1(spec)));
    const std::string not_type1 = "garbage";
    EXPECT_FALSE(type1::builtin_glyph_names(Bytes(not_type1.begin(), not_type1.end())));
}

TEST(FontType1, SegmentedFiles) {
    const Bytes whole = build_type1(simple_spec());
    const std::string text(whole.begin(), whole.end());
    const std::size_t data = text.find("eexec\n") + 6;
    // The + 1 steps over the line break, which stays with the binary part, so the tail begins with
    // its first zero.
    const std::size_t trailer = text.find("\n0000") + 1;
    const std::string clear = text.substr(0, data), binary = text.substr(data, trailer - data),
                      tail = text.substr(trailer);
    EXPECT_TRUE(Table::parse(segmented({{1, clear}, {2, binary}, {1, tail}}, true)));
    // Neither the trailer segment nor the end marker is needed: the data may simply stop after a
    // whole segment.
    EXPECT_TRUE(Table::parse(segmented({{1, clear}, {2, binary}}, false)));
    // A length running past the end drops that segment and ends the list.
    Bytes cut = segmented({{1, clear}, {2, binary}}, false);
    // The binary segment now claims ten bytes more than are left. It is dropped whole, and without
    // a private part there are no glyphs, so the font is refused.
    cut.resize(cut.size() - 10);
    EXPECT_FALSE(Table::parse(cut));
    // A bad marker or type, or a file too short.
    Bytes bad_marker = segmented({{1, clear}, {2, binary}}, true);
    // The first segment takes 6 header bytes plus the clear text, so this index is the 0x80 that
    // opens the second one.
    bad_marker[6 + clear.size()] = 0x81;
    EXPECT_FALSE(Table::parse(bad_marker));
    EXPECT_FALSE(Table::parse(segmented({{1, clear}, {4, binary}}, true)));
    // The segment itself is well formed here and its text starts like a program; the shortness is
    // what refuses it.
    EXPECT_FALSE(Table::parse(segmented({{1, "%!"}}, true)));
}

TEST(FontType1, SlashTokensMatchTheFullTokenizer) {
    // The name search after the private part must find exactly the tokens the
    // full tokenizer gives that start with a slash, whatever bytes surround them.
    const std::string_view texts[] = {
        "abc /x def",
        "%/hidden\n/shown",
        "%/hidden\r/shown %/end",
        "//x /y",
        "///z",
        "</a> <</b>>",
        "/ /b",
        "/%c\n/d",
        "(/e) [/f]{/g}",
        "x/",
        "%/only",
        "\x80\xff/h\x00/i\x01",
        "/j/k//l",
        "<> /m % /n\n",
        "/",
        "%",
        "abc)/o",
        "\n\t/p\f/q",
    };
    // Each text is read twice from the start by two separate streams, since reading moves a stream
    // on and a shared one would leave nothing for the second pass.
    for (const std::string_view text : texts) {
        const Bytes bytes(text.begin(), text.end());
        std::vector<std::string> expected;
        type1::stream::Stream full(bytes);
        while (auto t = full.next_token()) {
            // Filtering the full token list gives the expected answer, so the quick search is held
            // to the tokenizer's own behaviour and not to a list written by hand.
            if (t->starts_with('/')) expected.emplace_back(*t);
        }
        std::vector<std::string> found;
        type1::stream::Stream names(bytes);
        while (auto t = names.next_slash_token()) found.emplace_back(*t);
        EXPECT_EQ(found, expected) << text;
    }
    const std::string_view text = "q%/a\n/b//c /";
    const Bytes bytes(text.begin(), text.end());
    type1::stream::Stream s(bytes);
    // Passes over q and the comment with its `/a`; the line break ends the comment, so `/b`
    // counts.
    EXPECT_EQ(s.next_slash_token(), "/b");
    // In `//c` the first slash is followed by a delimiter and is a token of its own.
    EXPECT_EQ(s.next_slash_token(), "/");
    // The two methods share one position, so the full tokenizer goes on right behind that slash
    // and finds `/c`.
    EXPECT_EQ(s.next_token(), "/c");
    // A slash that is the last byte of the data gives no token, so the search ends here.
    EXPECT_EQ(s.next_slash_token(), std::nullopt);
}

TEST(FontType1, KeysAfterThePrivatePartStillApply) {
    // A FontMatrix or Encoding written after the encrypted part (in the
    // trailer) is read as if it came before it; one inside a comment is not.
    auto font_with_trailer = [](std::string_view trailer) {
        // The addition goes behind everything the builder wrote, so the parser meets it after it
        // has dealt with the private part.
        Bytes bytes = build_type1(simple_spec());
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        return bytes;
    };
    const auto matrix = Table::parse(font_with_trailer("/FontMatrix [0.002 0 0 0.002 0 0] def\n"));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->font_matrix(), (std::array<float, 6>{0.002f, 0, 0, 0.002f, 0, 0}));
    const auto commented = Table::parse(font_with_trailer("% /FontMatrix [0.002 0 0 0.002 0 0] def\n"));
    ASSERT_TRUE(commented);
    // The commented matrix has no effect, and the usual 0.001 scale stays.
    EXPECT_EQ(commented->font_matrix(), (std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 0}));
    const auto encoding = Table::parse(font_with_trailer("/Encoding 256 array\ndup 65 /B put\nreadonly def\n"));
    ASSERT_TRUE(encoding);
    EXPECT_EQ(encoding->encoding().encode(65), "B");
    // A broken matrix refuses the font from here too, although the glyphs have been read by then.
    EXPECT_FALSE(Table::parse(font_with_trailer("/FontMatrix [0.002 x] def\n")));
}

TEST(FontType1, Tokens) {
    const std::string_view text = "%comment\n/Name[ ]{}<< >> <> )readonly /( /\t(a b) < > abc%x\ndef /";
    const Bytes bytes(text.begin(), text.end());
    type1::stream::Stream s(bytes);
    std::vector<std::string> tokens;
    while (auto t = s.next_token()) tokens.emplace_back(*t);
    // Some results are easy to get wrong: `<>` comes out as `( )`, `)` takes the regular
    // characters after it along as `)readonly`, and `(a b)` is not one string but four tokens. The
    // last slash of the text gives nothing.
    const std::vector<std::string> expected{"/Name", "[", "]", "{", "}", "<<", ">>", "( )", ")readonly", "/",
                                            "(",     "/", "(", "a", "b", ")",  "<",  ">",   "abc",       "def"};
    EXPECT_EQ(tokens, expected);

    // The part before # is the radix and the rest are the digits: 2 * 16 + 0 = 32, and below 1 * 8
    // + 7 = 15. A sign may stand in front.
    EXPECT_EQ(type1::stream::parse_int("16#20"), 32);
    EXPECT_EQ(type1::stream::parse_int("+8#17"), 15);
    EXPECT_EQ(type1::stream::parse_int("-12"), -12);
    // A radix runs from 2 to 36, so 1 and 37 are just outside it.
    EXPECT_EQ(type1::stream::parse_int("1#0"), std::nullopt);
    EXPECT_EQ(type1::stream::parse_int("37#1"), std::nullopt);
    // This is 2^63, one more than a signed 64-bit integer holds. It is refused and neither wraps
    // nor saturates.
    EXPECT_EQ(type1::stream::parse_int("9223372036854775808"), std::nullopt);
    EXPECT_EQ(type1::stream::parse_int("1.5"), std::nullopt);
    EXPECT_EQ(type1::stream::parse_f32("-1.5e3"), -1500.0f);
    EXPECT_EQ(type1::stream::parse_f32("InFiNiTy"), std::numeric_limits<float>::infinity());
    // NaN is unequal even to itself, so an equality check would fail here.
    EXPECT_TRUE(std::isnan(*type1::stream::parse_f32("nan")));
    // The whole text must be a decimal number: a leading space, a hexadecimal prefix and a point
    // without digits are each refused, though strtof would take the first two.
    EXPECT_EQ(type1::stream::parse_f32(" 1"), std::nullopt);
    EXPECT_EQ(type1::stream::parse_f32("0x10"), std::nullopt);
    EXPECT_EQ(type1::stream::parse_f32("."), std::nullopt);
}

}  // namespace

}  // namespace font_type1_test
