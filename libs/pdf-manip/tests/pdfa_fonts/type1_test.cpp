/*
 * Tests the reading and repair of simple-font programs in PDF files: Type 1 in its binary,
 * hexadecimal and PFB forms, and CFF, bare or inside OpenType. Small Type 1 programs are built
 * from a spec with known glyph widths, then parsed directly or placed as streams in a small
 * document on which a repair step runs. Most repair steps return how many places they changed, so
 * many tests run a step twice and expect 0 the second time. Expected section lengths are found in
 * the built program by its eexec word and its line of zeros, not written as fixed numbers. Tests
 * that need an installed OpenType face skip when it is absent.
 */
#include "pdf_manip/pdfa_fonts/type1.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "folivane_support/log.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"
#include "type1_builder.hpp"

namespace {
namespace type1_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::type1::build_type1;
using folivane_font_test::type1::Bytes;
using folivane_font_test::type1::Charstring;
using folivane_font_test::type1::encrypt;
using folivane_font_test::type1::Type1Spec;
namespace ops = folivane_font_test::type1::ops;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// The operands of hsbw are the left side bearing and the width, so each glyph made here has
// bearing 0 and draws nothing. The width is the one thing a test can tell it by.
Bytes glyph(std::int32_t width) { return Charstring().ns({0, width}).op(ops::HSBW).op(ops::ENDCHAR); }

Type1Spec simple_spec() {
    Type1Spec spec;
    // Three different widths, so that a reader which mixes up two glyphs cannot pass.
    spec.charstrings = {{".notdef", glyph(250)}, {"A", glyph(722)}, {"B", glyph(667)}};
    return spec;
}

Bytes pfb_segment(std::uint8_t type, const Bytes& data) {
    // A PFB segment opens with 0x80, its type and the length of its data in four bytes, lowest
    // byte first. Type 1 is text and type 2 binary. The header is thus six bytes, a number the
    // tests with cut segments rely on.
    Bytes out{0x80, type};
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The program of `build_type1` cut into PFB segments: clear text, eexec
// section, trailer, end.
Bytes as_pfb(const Bytes& plain) {
    const std::string text = text_of(plain);
    // The 6 covers the five letters of eexec and the one white space byte after it, so the binary
    // segment starts at the first cipher byte.
    const std::size_t clear_end = text.find("eexec") + 6;
    // The trailer is found by its first line of zeros, with the line break before it. That break
    // therefore belongs to the trailer and not to the encrypted section.
    const std::size_t trailer = text.find("\n0000000000");
    Bytes out = pfb_segment(1, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(clear_end)));
    const Bytes section(plain.begin() + static_cast<std::ptrdiff_t>(clear_end),
                        plain.begin() + static_cast<std::ptrdiff_t>(trailer));
    const Bytes rest = pfb_segment(2, section);
    out.insert(out.end(), rest.begin(), rest.end());
    const Bytes tail = pfb_segment(1, Bytes(plain.begin() + static_cast<std::ptrdiff_t>(trailer), plain.end()));
    out.insert(out.end(), tail.begin(), tail.end());
    // The end marker has a type but no length and no data.
    out.insert(out.end(), {0x80, 3});
    return out;
}

TEST(PdfaType1Reader, EexecPrimitives) {
    const auto cipher = type1_binary_eexec_encrypt(bytes_of("abc"));
    // Four lead bytes come before the text, so three bytes become seven, and an empty text still
    // gives four.
    ASSERT_EQ(cipher.size(), 7u);
    // The first cipher byte is the lead byte 0xAA xor the high byte of the start key: 55665 is
    // 0xD971, and 0xAA xor 0xD9 is 0x73.
    EXPECT_EQ(cipher[0], 0x73);  // never white space, whatever follows
    // Decryption hands back the four lead bytes too. Callers that want the text have to skip them.
    EXPECT_EQ(type1_binary_eexec_decrypt(cipher), (Bytes{0xAA, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_TRUE(type1_binary_eexec_decrypt({}).empty());
    EXPECT_EQ(type1_binary_eexec_encrypt({}).size(), 4u);
    // The cipher is the format's: the shared test encryptor agrees.
    EXPECT_EQ(Bytes(cipher.begin(), cipher.end()), encrypt({0xAA, 0, 0, 0, 'a', 'b', 'c'}, 55665));
}

TEST(PdfaType1Reader, WidthsOfCharstrings) {
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* what;
        Bytes charstring;
        std::optional<std::int32_t> width;
    };
    // The width is the second operand of hsbw and the third of sbw. Division is whole: 1001 / 2
    // gives 500. Seven operands are accepted and eight are not. A glyph built from two others by
    // seac, directly or through a subroutine, gets no width. In the cut number, 255 announces four
    // more bytes and only two follow.
    const std::vector<Case> cases = {
        {"div before hsbw", Charstring().ns({0, 1001, 2}).op2(ops::DIV).op(ops::HSBW).op(ops::ENDCHAR), 500},
        {"hsbw", glyph(1000), 1000},
        {"sbw", Charstring().ns({0, 0, 600, 0}).op2(ops::SBW).op(ops::ENDCHAR), 600},
        {"eight numbers", Charstring().ns({1, 2, 3, 4, 5, 6, 7, 8}).op(ops::HSBW).op(ops::ENDCHAR), std::nullopt},
        {"seven numbers", Charstring().ns({1, 2, 3, 4, 5, 6, 7}).op(ops::HSBW).op(ops::ENDCHAR), 2},
        {"rmoveto first", Charstring().ns({0, 0}).op(ops::RMOVETO).op(ops::ENDCHAR), std::nullopt},
        {"div by zero pops only b", Charstring().ns({0, 700, 0}).op2(ops::DIV).op(ops::HSBW), 700},
        {"overflowing div", Charstring().ns({0, min, -1}).op2(ops::DIV).op(ops::HSBW).op(ops::ENDCHAR),
         std::numeric_limits<std::int32_t>::max()},
        {"seac", Charstring().ns({0, 600}).op(ops::HSBW).ns({0, 0, 0, 65, 194}).op2(ops::SEAC), std::nullopt},
        {"calls the seac subroutine", Charstring().ns({0, 640}).op(ops::HSBW).n(0).op(ops::CALLSUBR).op(ops::ENDCHAR),
         std::nullopt},
        {"calls another subroutine", Charstring().ns({0, 640}).op(ops::HSBW).n(1).op(ops::CALLSUBR).op(ops::ENDCHAR),
         640},
        {"cut number", Charstring().n(0).raw({255, 0, 0}), std::nullopt},
        {"no operator", Charstring().ns({0, 600}), std::nullopt},
    };
    for (const Case& c : cases) {
        Type1Spec spec;
        // Subroutine 0 runs seac and subroutine 1 only draws a line. The two calling cases above
        // have the same form and differ in the index, so it is the content of the subroutine that
        // decides.
        spec.subrs = {Charstring().ns({0, 0, 0, 65, 194}).op2(ops::SEAC).op(ops::RETURN),
                      Charstring().ns({10, 10}).op(ops::RLINETO).op(ops::RETURN)};
        spec.charstrings = {{"G", c.charstring}};
        const auto parsed = parse_type1_program(build_type1(spec));
        ASSERT_TRUE(parsed) << c.what;
        const auto it = parsed->widths.find("G");
        // A glyph without a readable width is absent from the map and not stored as 0, so absence
        // is turned into nullopt before comparing.
        EXPECT_EQ(it == parsed->widths.end() ? std::nullopt : std::optional(it->second), c.width) << c.what;
    }
}

TEST(PdfaType1Reader, LenIvAndEncodedForms) {
    struct Case {
        const char* what;
        std::string clear_extra;
        std::string private_head;
        int written_len_iv;
    };
    // The last field is the count of lead bytes the builder really writes before each charstring,
    // and the texts are what the program says about it. With 2 in the clear text and 4 in the
    // private part the charstrings are written with 2, so they read correctly only if the clear
    // text wins. The value -1 is passed over and the default of 4 applies.
    const std::vector<Case> cases = {
        {"private lenIV 0", "", "/lenIV 0 def\n", 0},
        {"clear text wins", "/lenIV 2 def\n", "/lenIV 4 def\n", 2},
        {"negative is not a number", "", "/lenIV -1 def\n", 4},
        {"none", "", "", 4},
    };
    for (const Case& c : cases) {
        Type1Spec spec = simple_spec();
        spec.clear += c.clear_extra;
        spec.private_head = c.private_head;
        spec.len_iv = c.written_len_iv;
        const auto parsed = parse_type1_program(build_type1(spec));
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(parsed->widths,
                  (std::map<std::string, double, std::less<>>{{".notdef", 250}, {"A", 722}, {"B", 667}}))
            << c.what;
    }
    // Binary, hexadecimal with line breaks, and PFB segments read alike.
    Type1Spec hex = simple_spec();
    hex.hex = true;
    const auto binary = parse_type1_program(build_type1(simple_spec()));
    const auto as_hex = parse_type1_program(build_type1(hex));
    const auto pfb = parse_type1_program(as_pfb(build_type1(simple_spec())));
    // All three are checked at once, since each is dereferenced below.
    ASSERT_TRUE(binary && as_hex && pfb);
    EXPECT_EQ(as_hex->widths, binary->widths);
    EXPECT_EQ(pfb->widths, binary->widths);
    EXPECT_EQ(pfb->encoding_name, "StandardEncoding");
    // The glyph names come out in the order of the program, each with its slash, and .notdef is
    // left out.
    for (const Bytes& program : {build_type1(simple_spec()), build_type1(hex), as_pfb(build_type1(simple_spec()))})
        EXPECT_EQ(extract_type1_glyph_names_to_charset(program), "/A/B");
}

TEST(PdfaType1Reader, ClearTextFields) {
    struct Case {
        std::string clear;
        double scale;
        std::string encoding_name;
        std::map<std::uint8_t, std::string> encoding;
    };
    // Where no usable matrix is found the scale is 0.001, the usual 1000 units to the em. In the
    // matrix that begins with x, the first piece that is a number counts, 0.25. An encoding given
    // as an array fills the map and leaves the name empty, and an entry for .notdef is not stored.
    const std::vector<Case> cases = {
        {"/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n/Encoding StandardEncoding def\n",
         0.0005,
         "StandardEncoding",
         {}},
        {"/FontMatrix {0.001 0 0 0.001 0 0} readonly def\n/FontBBox [12 0 0 0] def\n", 12, "", {}},
        {"/FontMatrix {0.002 0 0 0.002 0 0} def\n", 0.001, "", {}},
        {"/FontMatrix [x 0.25 0 0] def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
         "dup 65 /A put\ndup 66 /.notdef put\nreadonly def\n",
         0.25,
         "",
         {{65, "A"}}},
        {"/Encoding  ISOLatin1Encoding def\n", 0.001, "ISOLatin1Encoding", {}},
    };
    for (const Case& c : cases) {
        Type1Spec spec = simple_spec();
        // Replaces the whole clear text, not only a part, so a field that is missing from the case
        // is missing from the program too.
        spec.clear = c.clear;
        const auto parsed = parse_type1_program(build_type1(spec));
        ASSERT_TRUE(parsed) << c.clear;
        EXPECT_DOUBLE_EQ(parsed->font_matrix_scale, c.scale) << c.clear;
        EXPECT_EQ(parsed->encoding_name, c.encoding_name) << c.clear;
        EXPECT_EQ(parsed->encoding, c.encoding) << c.clear;
    }
}

// A program whose data was damaged (bytes cut off, or others in their
// place) breaks off inside its CharStrings: readers cannot take it, and the
// embedding step gives the font a substitute. Sound programs in every form
// read through, and so does one without CharStrings to judge.
TEST(PdfaType1Reader, CharStringsReadThroughOrBreakOff) {
    // Enough glyphs for the CharStrings to fill most of the private part.
    Type1Spec many;
    many.charstrings.emplace_back(".notdef", glyph(250));
    for (int i = 0; i < 60; ++i) many.charstrings.emplace_back("g" + std::to_string(i), glyph(500 + i));
    const Bytes whole = build_type1(many);
    const std::size_t section = text_of(whole).find("eexec") + 6;
    // Halfway between the start of the encrypted section and the trailer's last word. With 61
    // glyphs that point lies among the charstrings. With few glyphs it could fall in the zeros of
    // the trailer, and the damage would not touch a glyph.
    const std::size_t middle = section + (text_of(whole).rfind("cleartomark") - section) / 2;
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(middle));
    Bytes overwritten = whole;
    // Fills 64 bytes with a fixed pattern, so each run damages the program in the same way. The
    // size stays as it was: here the bytes are wrong, while the cut program has bytes missing.
    for (std::size_t i = middle; i < middle + 64; ++i) overwritten[i] = static_cast<std::uint8_t>(i * 73 + 11);
    Type1Spec hex = many;
    hex.hex = true;
    Type1Spec none;
    const struct {
        const char* what;
        Bytes program;
        bool reads;
    } cases[] = {
        {"binary", whole, true},
        {"hexadecimal", build_type1(hex), true},
        {"PFB segments", as_pfb(whole), true},
        {"no glyphs", build_type1(none), true},
        {"no private part", bytes_of("%!PS-AdobeFont-1.0 /FontName /X def"), true},
        {"cut off", cut, false},
        {"other bytes in the second half", overwritten, false},
    };
    // True means that nothing shows the program to be damaged. That is also the answer where there
    // are no charstrings to look at, so it is no proof that the program has glyphs.
    for (const auto& c : cases) EXPECT_EQ(type1_charstrings_read_through(c.program), c.reads) << c.what;
}

TEST(PdfaType1Reader, ProgramsWithoutAResult) {
    const Bytes text = bytes_of("%!PS-AdobeFont-1.0\n/FontName /X def\ncurrentfile eexec\n");
    const Bytes truncated_pfb = [] {
        // The text segment is whole and ends with eexec, so the only thing wrong with the program
        // is the length its binary segment claims.
        Bytes b = pfb_segment(1, bytes_of("%!PS clear text eexec\n"));
        const Bytes bin = pfb_segment(2, Bytes(40, 0x55));
        b.insert(b.end(), bin.begin(), bin.begin() + 20);  // claims 40, holds 14
        return b;
    }();
    // Each of these has to end in an empty answer and not in a read past the end. The shortest are
    // below the five letters of eexec and the six bytes of a PFB header.
    const std::vector<std::pair<const char*, Bytes>> none = {
        {"plain: eexec and white space only", bytes_of("%!PS /FontName /X def currentfile eexec \r\n\t ")},
        {"plain: no eexec", bytes_of("%!PS-AdobeFont-1.0 no private part")},
        {"plain: under five bytes", bytes_of("eexe")},
        {"PFB under six bytes", Bytes{0x80, 1, 2, 0}},
        {"PFB: binary segment first", pfb_segment(2, Bytes(64, 0x41))},
        {"PFB: binary segment longer than the rest", truncated_pfb},
    };
    // The two readers fail in different ways: the parser gives no result at all, the name reader
    // an empty string.
    for (const auto& [what, program] : none) {
        EXPECT_FALSE(parse_type1_program(program)) << what;
        EXPECT_EQ(extract_type1_glyph_names_to_charset(program), "") << what;
    }
    // PFB without a binary segment is read from the clear text.
    Bytes only_text = pfb_segment(1, text);
    only_text.insert(only_text.end(), {0x80, 3});
    const auto parsed = parse_type1_program(only_text);
    ASSERT_TRUE(parsed);
    // A result with no widths is not the same as no result: the program was read, it just has no
    // glyphs. The caller has to look at the map as well.
    EXPECT_TRUE(parsed->widths.empty());
}

TEST(PdfaType1Reader, GlyphNamesOfDecryptedCharStrings) {
    // The number after a glyph name is the length of its charstring, and the reader jumps that
    // many bytes. In the second program below the 5 covers /end and the space after it, so that
    // text is neither taken for a glyph name nor for the end of the list.
    EXPECT_EQ(extract_glyph_names_from_charstrings(
                  bytes_of("/CharStrings 3 dict dup begin /.notdef 2 RD xx ND /A 2 RD xx ND /B 2 RD xx ND end")),
              "/A/B");
    // A charstring that holds "/" and "end" bytes is stepped over whole.
    EXPECT_EQ(extract_glyph_names_from_charstrings(
                  bytes_of("/CharStrings 2 dict dup begin /a 5 -| /end ND /b 1 RD x ND end")),
              "/a/b");
    // A text without /CharStrings and one whose list is empty both give nullopt, so a result
    // always holds at least one name.
    EXPECT_EQ(extract_glyph_names_from_charstrings(bytes_of("/Subrs 2 array")), std::nullopt);
    EXPECT_EQ(extract_glyph_names_from_charstrings(bytes_of("/CharStrings 1 dict dup begin end")), std::nullopt);
    // A program stored with its private part already decrypted.
    EXPECT_EQ(extract_type1_glyph_names_to_charset(bytes_of("%!\n/CharStrings 1 dict dup begin /Q 1 RD q ND end")),
              "/Q");
}

// ---- repairs ---------------------------------------------------------------

using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// The data is joined on as raw bytes. A std::string can hold NUL bytes, so binary programs pass
// through whole.
std::string stream_obj(const std::string& entries, const Bytes& data) {
    return "stream:" + entries + "|" + text_of(data);
}

// Dereferences the lookup without a check, so the object has to exist in the document and be a
// stream.
const folivane_objkit::object::Stream& stream(const folivane_objkit::document::Document& d, std::uint32_t n) {
    return **d.objects.find({n, 0})->second.as_stream();
}

// A missing key, a reference and a value of another kind all give nullopt. A length stored by
// reference thus reads as absent here, and tests for that case look at the entry itself.
std::optional<std::int64_t> int_entry(const folivane_objkit::object::Dictionary& d, std::string_view key) {
    const auto* v = d.find(key);
    if (v == nullptr || !v->is_integer()) return std::nullopt;
    return *v->as_i64();
}

TEST(PdfaType1Repairs, PfbStreams) {
    const auto segments = [](std::initializer_list<std::pair<std::uint8_t, std::size_t>> parts) {
        Bytes out;
        for (const auto& [type, n] : parts) {
            // The filler byte differs with the type, b for text and c for binary, so the data of
            // the segments can be told apart.
            const Bytes s = pfb_segment(type, Bytes(n, static_cast<std::uint8_t>('a' + type)));
            out.insert(out.end(), s.begin(), s.end());
        }
        out.insert(out.end(), {0x80, 3});
        return out;
    };
    struct Case {
        const char* what;
        Bytes content;
        std::optional<std::size_t> size;
        std::optional<std::int64_t> l1, l2, l3;
    };
    // The text segment takes 6 + 100 bytes. The binary one is then cut after 106 bytes, which are
    // its header and 100 of the 300 bytes it claims.
    Bytes short_binary = pfb_segment(1, Bytes(100, 'x'));
    const Bytes bin = pfb_segment(2, Bytes(300, 'y'));
    short_binary.insert(short_binary.end(), bin.begin(), bin.begin() + 106);  // claims 300, holds 100
    const std::vector<Case> cases = {
        {"text, binary, text", segments({{1, 100}, {2, 2000}, {1, 532}}), 2632, 100, 2000, 532},
        {"no trailer segment", segments({{1, 100}, {2, 2000}}), 2100, 100, 2000, std::nullopt},
        {"binary cut short", short_binary, 200, 100, 100, std::nullopt},
        {"binary first", pfb_segment(2, Bytes(50, 'z')), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The stream starts with a wrong /Length3 of 9. It has to be overwritten by the trailer's
        // size, or removed where the program has no trailer segment, so a value left over from
        // before cannot pass.
        auto d = doc_with({{3, "<< /Type /FontDescriptor /FontName /X /FontFile 4 0 R >>"},
                           {4, stream_obj("/Length3 9", c.content)}});
        EXPECT_EQ(fix_pfb_font_streams(d), c.size ? 1u : 0u) << c.what;
        const auto& s = stream(d, 4);
        // Unwrapping takes out the headers and the end marker: three segments of 100, 2000 and 532
        // bytes leave 2632. A program that is refused keeps each of its bytes.
        EXPECT_EQ(s.content.size(), c.size.value_or(c.content.size())) << c.what;
        // For a refused program there are no lengths to compare, since its dictionary is not
        // rewritten.
        if (!c.size) continue;
        EXPECT_EQ(int_entry(s.dict, "Length1"), c.l1) << c.what;
        EXPECT_EQ(int_entry(s.dict, "Length2"), c.l2) << c.what;
        EXPECT_EQ(int_entry(s.dict, "Length3"), c.l3) << c.what;
    }
}

// The three sections of a plain Type 1 program: clear text through the white
// space after "eexec", the encrypted section, and the zeros and
// "cleartomark" of the trailer.
TEST(PdfaFontFileLengths, Type1Sections) {
    const Bytes binary = build_type1(simple_spec());
    const std::string text = text_of(binary);
    const std::size_t clear_end = text.find("eexec") + 6;
    const std::size_t trailer = text.find("\n0000000000");
    const auto whole = type1_section_lengths(binary);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->clear_text, clear_end);
    EXPECT_EQ(whole->encrypted, trailer - clear_end);
    // The three parts cover the program without a gap: the trailer is all that is left from the
    // line break before the zeros.
    EXPECT_EQ(whole->trailer, binary.size() - trailer);

    // The hexadecimal form: the line breaks after the last digit go to the trailer.
    Type1Spec hex_spec = simple_spec();
    hex_spec.hex = true;
    const Bytes hex = build_type1(hex_spec);
    const auto hex_lengths = type1_section_lengths(hex);
    ASSERT_TRUE(hex_lengths.has_value());
    EXPECT_EQ(hex_lengths->clear_text, clear_end);
    // Where the trailer begins depends here on the line breaks of the hexadecimal text, so the
    // test checks the sum and the last byte of the section and not a fixed position.
    EXPECT_EQ(hex_lengths->clear_text + hex_lengths->encrypted + hex_lengths->trailer, hex.size());
    const std::uint8_t last = hex[hex_lengths->clear_text + hex_lengths->encrypted - 1];
    EXPECT_TRUE(std::isxdigit(last)) << last;

    // An encrypted section ending in the byte '0' keeps it when the trailer
    // has its 512 zeros.
    std::string zero_end = "%!FontType1\ncurrentfile eexec\r\nXY0\n";
    // Eight lines of 64 zeros are the full 512. A reader that simply walks back over zeros and
    // line breaks would also take the 0 of XY0, which belongs to the encrypted data.
    for (int i = 0; i < 8; ++i) zero_end += std::string(64, '0') + "\n";
    zero_end += "cleartomark\n";
    const auto z = type1_section_lengths(bytes_of(zero_end));
    ASSERT_TRUE(z.has_value());
    // Both bytes of the line break after eexec count as clear text, so the section starts at the X
    // and is three bytes long.
    EXPECT_EQ(z->clear_text, zero_end.find("XY0"));
    EXPECT_EQ(z->encrypted, 3u);

    // Without a trailer the encrypted section runs to the end.
    const Bytes cut(binary.begin(), binary.begin() + static_cast<std::ptrdiff_t>(trailer));
    // The program ends where the trailer would begin. This still gives a result, with a trailer of
    // 0 bytes, and is not treated as a failure.
    const auto open = type1_section_lengths(cut);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->encrypted, trailer - clear_end);
    EXPECT_EQ(open->trailer, 0u);

    // PFB data is refused because its segment headers would be counted into the lengths. The other
    // three have no encrypted section: no eexec, nothing after it, or no bytes at all.
    EXPECT_FALSE(type1_section_lengths(as_pfb(binary)));
    EXPECT_FALSE(type1_section_lengths(bytes_of("%!FontType1 no encrypted part")));
    EXPECT_FALSE(type1_section_lengths(bytes_of("%!FontType1 currentfile eexec\n")));
    EXPECT_FALSE(type1_section_lengths(bytes_of("")));
}

TEST(PdfaFontFileLengths, EntriesWrittenWhereMissingOrWrong) {
    // The explicit length of 8 is needed, since the version tag holds NUL bytes. It is also the
    // /Length1 expected below, because that entry gives the size of the decoded program.
    const std::string tt("\x00\x01\x00\x00rest", 8);
    const Bytes program = build_type1(simple_spec());
    const auto lengths = *type1_section_lengths(program);
    auto d = doc_with({
        {3, "<< /Type /FontDescriptor /FontName /A /FontFile2 10 0 R >>"},
        {4, "<< /Type /FontDescriptor /FontName /B /FontFile2 11 0 R >>"},
        {5, "<< /Type /FontDescriptor /FontName /C /FontFile2 12 0 R >>"},
        {6, "<< /Type /FontDescriptor /FontName /D /FontFile 13 0 R >>"},
        {7, "<< /Type /FontDescriptor /FontName /E /FontFile 14 0 R >>"},
        {8, "<< /Type /FontDescriptor /FontName /F /FontFile 15 0 R /FontFile2 16 0 R >>"},
        // A descriptor written in its font.
        {9, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /Type /FontDescriptor /FontFile 17 0 R >> >>"},
        {10, "stream:|" + tt},                                                // no /Length1
        {11, "stream:/Length1 3|" + tt},                                      // a wrong one
        {12, "stream:/Length1 20 0 R|" + tt},                                 // a right one, by reference
        {13, stream_obj("/Length1 10", program)},                             // /Length2 and /Length3 missing
        {14, stream_obj("/Length1 10 /Length2 20 /Length3 5", program)},      // all there and fitting: kept
        {15, stream_obj("/Subtype /Type1C", program)},                        // no Type 1 program
        {16, "stream:/Filter /FlateDecode|not flate"},                        // cannot be decoded
        {17, stream_obj("/Length1 10 /Length2 999999 /Length3 0", program)},  // past the end
        {20, "8"},
    });
    // The four are streams 10, 11, 13 and 17. The last one is reached through a descriptor written
    // inside its font, so the step does not look at separate descriptor objects alone.
    EXPECT_EQ(fix_font_file_lengths(d), 4u);
    EXPECT_EQ(int_entry(stream(d, 10).dict, "Length1"), 8);
    EXPECT_EQ(int_entry(stream(d, 11).dict, "Length1"), 8);
    // The length by reference leads to the right value 8 in object 20, so the entry stays a
    // reference and is not replaced by a plain number.
    EXPECT_TRUE(stream(d, 12).dict.find("Length1")->is_reference());
    // One stream lacks two entries and the other has a /Length2 past the end of the data. In both
    // cases all three entries are written anew, also the /Length1 that was there.
    for (const std::uint32_t n : {13u, 17u}) {
        EXPECT_EQ(int_entry(stream(d, n).dict, "Length1"), static_cast<std::int64_t>(lengths.clear_text)) << n;
        EXPECT_EQ(int_entry(stream(d, n).dict, "Length2"), static_cast<std::int64_t>(lengths.encrypted)) << n;
        EXPECT_EQ(int_entry(stream(d, n).dict, "Length3"), static_cast<std::int64_t>(lengths.trailer)) << n;
    }
    // These lengths add up to 35, which fits inside the program, so they are kept even though they
    // are not the real section sizes. The step rewrites what is missing or cannot be right.
    EXPECT_EQ(int_entry(stream(d, 14).dict, "Length2"), 20);
    EXPECT_FALSE(stream(d, 15).dict.has("Length1"));
    EXPECT_FALSE(stream(d, 16).dict.has("Length1"));
    // A second run finds nothing left to do.
    EXPECT_EQ(fix_font_file_lengths(d), 0u);
}

// A bare CFF program without /Subtype is named after the font that uses it;
// other programs under /FontFile3 and programs already named are left alone.
TEST(PdfaFontFileLengths, BareCffProgramsGetTheirSubtype) {
    // The four bytes are a CFF header: version 1.0, a header of 4 bytes and offsets of 1 byte. The
    // rest is no real font, so the program is recognised by its start alone.
    const std::string cff("\x01\x00\x04\x01rest", 8);
    auto d = doc_with({
        {3, "<< /Type /Font /Subtype /Type1 /FontDescriptor 10 0 R >>"},
        {4, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 11 0 R >>"},
        {5, "<< /Type /Font /Subtype /Type1 /FontDescriptor 12 0 R >>"},
        {6, "<< /Type /Font /Subtype /Type1 /FontDescriptor 13 0 R >>"},
        {7, "<< /Type /Font /Subtype /TrueType /FontDescriptor 14 0 R >>"},
        {10, "<< /Type /FontDescriptor /FontFile3 20 0 R >>"},
        {11, "<< /Type /FontDescriptor /FontFile3 21 0 R >>"},
        {12, "<< /Type /FontDescriptor /FontFile3 22 0 R >>"},
        {13, "<< /Type /FontDescriptor /FontFile3 23 0 R >>"},
        {14, "<< /Type /FontDescriptor /FontFile3 24 0 R >>"},
        {20, "stream:|" + cff},
        {21, "stream:|" + cff},
        {22, std::string("stream:|\x00\x01\x00\x00rest", 16)},  // a TrueType program
        {23, "stream:/Subtype /OpenType|" + cff},
        {24, "stream:|" + cff},  // under a TrueType font: not known
    });
    // The two are streams 20 and 21. The same bytes get different names because one font is a
    // simple Type 1 font and the other a CIDFont.
    EXPECT_EQ(fix_font_file_subtypes(d), 2u);
    // Gives a dash for a missing /Subtype, so that an entry which is absent and one with a wrong
    // name show up differently in a failure.
    const auto subtype = [&](std::uint32_t n) {
        const auto* v = stream(d, n).dict.find("Subtype");
        return v != nullptr && v->is_name() ? std::string(*v->as_name()) : std::string("-");
    };
    EXPECT_EQ(subtype(20), "Type1C");
    EXPECT_EQ(subtype(21), "CIDFontType0C");
    EXPECT_EQ(subtype(22), "-");
    EXPECT_EQ(subtype(23), "OpenType");
    EXPECT_EQ(subtype(24), "-");
}

// A real OpenType face with CFF outlines, filed as /FontFile3 /OpenType,
// becomes its bare "CFF " table under the subtype its font reads; a stream
// both kinds of font use, one without a CFF table and one already bare stay.
TEST(PdfaFontFileLengths, OpenTypeProgramsUnwrapToTheirCffTable) {
    constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(NIMBUS)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::ifstream in(NIMBUS, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string otf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes otf_bytes(otf.begin(), otf.end());
    const auto table = extract_cff_bytes_from_otf(otf_bytes);
    // The table is the expected content of each unwrapped stream, so without it the rest of the
    // test has nothing to compare with.
    ASSERT_TRUE(table);
    const Bytes cff(table->begin(), table->end());
    auto d = doc_with({
        {3, "<< /Type /Font /Subtype /Type1 /FontDescriptor 10 0 R >>"},
        {4, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 11 0 R >>"},
        {5, "<< /Type /Font /Subtype /TrueType /FontDescriptor 12 0 R >>"},
        {6, "<< /Type /Font /Subtype /Type1 /FontDescriptor 13 0 R >>"},
        {7, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 14 0 R >>"},
        {8, "<< /Type /Font /Subtype /Type1 /FontDescriptor 15 0 R >>"},
        {9, "<< /Type /Font /Subtype /Type1 /FontDescriptor 16 0 R >>"},
        {10, "<< /Type /FontDescriptor /FontFile3 20 0 R >>"},
        {11, "<< /Type /FontDescriptor /FontFile3 21 0 R >>"},
        {12, "<< /Type /FontDescriptor /FontFile3 22 0 R >>"},
        {13, "<< /Type /FontDescriptor /FontFile3 23 0 R >>"},
        {14, "<< /Type /FontDescriptor /FontFile3 23 0 R >>"},
        {15, "<< /Type /FontDescriptor /FontFile3 24 0 R >>"},
        {16, "<< /Type /FontDescriptor /FontFile3 25 0 R >>"},
        {20, "stream:/Subtype /OpenType /Length1 9|" + otf},
        {21, "stream:/Subtype /OpenType|" + otf},
        {22, "stream:/Subtype /OpenType|" + otf},
        {23, "stream:/Subtype /OpenType|" + otf},                         // shared by both kinds
        {24, std::string("stream:/Subtype /OpenType|OTTO\0\0\0\0", 34)},  // no tables
        {25, "stream:/Subtype /Type1C|" + text_of(cff)},
    });
    // Each unwrapped program is kept without its CFF table, the others not;
    // whole again over its own table, not over one of other glyphs.
    std::map<ObjectId, UnwrappedOpenType> held;
    // Streams 20, 21 and 22 are unwrapped. Stream 23 is used by a Type 1 font and a CIDFont, which
    // need different subtypes, so no single name would fit it.
    EXPECT_EQ(unwrap_opentype_font_files(d, &held), 3u);
    EXPECT_EQ(held.size(), 3u);
    // If this second face is not installed the stream stays empty. The check with a foreign table
    // is then left out, which is why other_cff is tested before use.
    std::ifstream other_in("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", std::ios::binary);
    const std::string other((std::istreambuf_iterator<char>(other_in)), std::istreambuf_iterator<char>());
    const auto other_cff =
        extract_cff_bytes_from_otf(std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()));
    for (const std::uint32_t n : {20u, 21u, 22u}) {
        SCOPED_TRACE(n);
        // Indexing the map would add an empty entry for a missing key. The size of 3 checked above
        // would not show which keys those are, but an empty entry fails at the rebuilding below.
        const UnwrappedOpenType& kept = held[(ObjectId{n, 0})];
        // What is kept must be smaller than the full file by more than half the CFF table. This
        // holds only if the table was really left out, with some room for changes in the remaining
        // tables.
        EXPECT_LT(kept.tables.size() + cff.size() / 2, otf_bytes.size());
        const auto whole = with_cff_table(kept, cff);
        ASSERT_TRUE(whole);
        const auto again = extract_cff_bytes_from_otf(*whole);
        ASSERT_TRUE(again);
        // The rebuilt file has to give back the very table that was put in, and below its
        // character map has to find the same glyph for A as the original does.
        EXPECT_TRUE(std::ranges::equal(*again, cff));
        const auto face = open_program_face(*whole);
        ASSERT_TRUE(face);
        EXPECT_EQ(lookup_unicode_cmap_31(*face, U'A'), lookup_unicode_cmap_31(*open_program_face(otf_bytes), U'A'));
        if (other_cff) {
            // The table of another face has other glyphs, so the kept character map and widths
            // would not fit it. The call refuses and does not build a mixed font.
            EXPECT_FALSE(with_cff_table(kept, *other_cff));
        }
    }
    const auto subtype = [&](std::uint32_t n) {
        const auto* v = stream(d, n).dict.find("Subtype");
        return v != nullptr && v->is_name() ? std::string(*v->as_name()) : std::string("-");
    };
    const auto content = [&](std::uint32_t n) { return stream(d, n).get_plain_content().value_or(Bytes{}); };
    EXPECT_EQ(subtype(20), "Type1C");
    EXPECT_EQ(subtype(21), "CIDFontType0C");
    EXPECT_EQ(subtype(22), "Type1C");  // the TrueType font turns Type1 in the step after
    for (const std::uint32_t n : {20u, 21u, 22u}) EXPECT_EQ(content(n), cff) << n;
    // The /Length1 of 9 described the old content and is gone after the content was replaced.
    EXPECT_EQ(stream(d, 20).dict.find("Length1"), nullptr);
    EXPECT_EQ(subtype(23), "OpenType");
    EXPECT_EQ(content(23), otf_bytes);
    EXPECT_EQ(subtype(24), "OpenType");
    EXPECT_EQ(subtype(25), "Type1C");
    // Called without the map this time, which is optional. Streams 23 and 24 are still marked as
    // OpenType and are passed over again, so the count is 0.
    EXPECT_EQ(unwrap_opentype_font_files(d), 0u);
}

// A CIDFont's CFF program is CID-keyed at PDF/A-1: an unwrapped OpenType
// table, name-keyed, is written again so, every glyph under its glyph id
// and drawn as before; a program a simple font shares, and one CID-keyed
// already, stay as they are.
TEST(PdfaFontFileLengths, CidFontProgramsBecomeCidKeyed) {
    constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(NIMBUS)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::ifstream in(NIMBUS, std::ios::binary);
    const std::string otf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes otf_bytes(otf.begin(), otf.end());
    const auto table = extract_cff_bytes_from_otf(otf_bytes);
    ASSERT_TRUE(table);
    const Bytes cff(table->begin(), table->end());
    // Computed directly from the table, as the expected result of the step. The same bytes also
    // serve as stream 21, the program that needs no change.
    const auto keyed = pdf_manip::cff_append::as_cid_keyed(cff);
    ASSERT_TRUE(keyed);
    auto d = doc_with({
        {3, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 10 0 R >>"},
        {4, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 11 0 R >>"},
        {5, "<< /Type /Font /Subtype /Type1 /FontDescriptor 12 0 R >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 13 0 R >>"},
        {10, "<< /Type /FontDescriptor /FontFile3 20 0 R >>"},
        {11, "<< /Type /FontDescriptor /FontFile3 21 0 R >>"},
        {12, "<< /Type /FontDescriptor /FontFile3 22 0 R >>"},
        {13, "<< /Type /FontDescriptor /FontFile3 22 0 R >>"},
        {20, "stream:/Subtype /OpenType|" + otf},
        {21, "stream:/Subtype /CIDFontType0C|" + text_of(*keyed)},
        {22, "stream:/Subtype /Type1C|" + text_of(cff)},
    });
    std::map<ObjectId, UnwrappedOpenType> held;
    EXPECT_EQ(unwrap_opentype_font_files(d, &held), 1u);
    const auto content = [&](std::uint32_t n) { return stream(d, n).get_plain_content().value_or(Bytes{}); };
    // The keying step works on the bare table, so the unwrapping has to come first. If it had not
    // worked, the checks after it would say nothing.
    ASSERT_EQ(content(20), cff);
    // The map goes in as well, because the kept tables have to match the new program. Only stream
    // 20 changes: 21 is CID-keyed already, and 22 is shared with a Type 1 font.
    EXPECT_EQ(key_cidfont_cff_programs(d, &held), 1u);
    EXPECT_EQ(content(20), *keyed);
    const auto after = cff_parser::cff::Table::parse(content(20));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->is_cid());
    // No glyph is lost or added. The glyph ids used by the PDF depend on that.
    EXPECT_EQ(after->glyph_count, cff_parser::cff::Table::parse(cff)->glyph_count);
    // The held program is whole again over the table as it now is.
    EXPECT_TRUE(with_cff_table(held.at(ObjectId{20, 0}), content(20)));
    EXPECT_EQ(content(21), *keyed);
    EXPECT_EQ(content(22), cff);
    EXPECT_EQ(key_cidfont_cff_programs(d, &held), 0u);
}

// Keeps the messages of one log target in a list, so a test can check their exact text. Messages
// of other targets are turned away in enabled, so they cannot disturb the count of lines.
struct CaptureSink final : folivane_support::log::Sink {
    std::vector<std::string> lines;
    bool enabled(folivane_support::log::Level, std::string_view target) const override {
        return target == "pdf_manip::pdfa_fonts";
    }
    void write(folivane_support::log::Level, std::string_view, std::string_view message) override {
        lines.emplace_back(message);
    }
};

// A stub descriptor (empty /CharSet, a program with no glyphs) and a donor
// descriptor of the same font; the stub's font shows codes 65 and 66.
std::map<std::uint32_t, std::string> stub_document(const Type1Spec& donor, const std::string& stub_font_extra = "") {
    Type1Spec stub;
    // The stub's program can be parsed but has .notdef alone, so the codes 65 and 66 that the font
    // shows have no glyph in it.
    stub.charstrings = {{".notdef", glyph(0)}};
    // The two font names differ by the subset prefix, six letters and a plus sign, so the donor is
    // found only when that prefix is left out of the comparison. A map is returned so that a test
    // can replace single objects before building the document.
    return {
        {3,
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FirstChar 65 /LastChar 66 "
         "/Widths [722 667] /FontDescriptor 4 0 R " +
             stub_font_extra + ">>"},
        {4, "<< /Type /FontDescriptor /FontName /ABCDEF+Times-Roman /CharSet () /FontFile 5 0 R >>"},
        {5, stream_obj("", build_type1(stub))},
        {6, "<< /Type /FontDescriptor /FontName /Times-Roman /FontFile 7 0 R >>"},
        {7, stream_obj("", build_type1(donor))},
    };
}

TEST(PdfaType1Repairs, StubFontFiles) {
    auto sink = std::make_shared<CaptureSink>();
    // The sink is shared by the whole process. The previous one is kept and put back at the end,
    // so that later tests log as before.
    const auto previous = folivane_support::log::set_sink(sink);
    {
        auto d = doc_with(stub_document(simple_spec()));
        EXPECT_EQ(fix_type1_stub_font_files(d), 1u);
        const auto& fd = dict(d, 4);
        // The stub's descriptor now refers to the donor's program itself, so both descriptors
        // share object 7 and no bytes are copied.
        EXPECT_EQ(*fd.find("FontFile")->as_reference(), (folivane_objkit::object::ObjectId{7, 0}));
        // The empty /CharSet described the stub's program. It would be wrong for the donor's
        // glyphs, so it has to go together with the reference.
        EXPECT_EQ(fd.find("CharSet"), nullptr);
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_EQ(sink->lines[0],
                  "fix_type1_stub_font_files: ABCDEF+Times-Roman stub → redirect FontFile to "
                  "Times-Roman (7)");
    }
    sink->lines.clear();
    // A donor without glyph B, and a donor whose own encoding puts other
    // glyphs at the codes: the stub's text would lose or change glyphs.
    Type1Spec lacking;
    // Code 66 is shown by the stub's font and needs glyph B, which this program does not have.
    lacking.charstrings = {{".notdef", glyph(250)}, {"A", glyph(722)}};
    Type1Spec recoded = simple_spec();
    // Puts B at 65 and A at 66, the reverse of what the stub's text means. The font has no
    // /Encoding, so the program's own table would decide what is drawn.
    recoded.clear = "/Encoding 256 array\ndup 65 /B put\ndup 66 /A put\nreadonly def\n";
    for (const Type1Spec& donor : {lacking, recoded}) {
        auto d = doc_with(stub_document(donor));
        EXPECT_EQ(fix_type1_stub_font_files(d), 0u);
        // The reference must still lead to the stub's own program: a refusal leaves the descriptor
        // as it was.
        EXPECT_EQ(*dict(d, 4).find("FontFile")->as_reference(), (folivane_objkit::object::ObjectId{5, 0}));
    }
    // With /Differences naming the glyphs the recoded donor is fine.
    {
        // The list starts at 65, so it names A for 65 and B for 66. The names then come from the
        // PDF, and the order in the donor's own table has no effect.
        auto d = doc_with(stub_document(recoded, "/Encoding << /Differences [65 /A /B] >> "));
        EXPECT_EQ(fix_type1_stub_font_files(d), 1u);
    }
    sink->lines.clear();
    // A stub that already shares the donor's program, or has no donor.
    {
        auto objects = stub_document(simple_spec());
        // Both descriptors lead to object 7, so a redirect would change nothing and is not
        // counted.
        objects[4] = "<< /Type /FontDescriptor /FontName /ABCDEF+Times-Roman /CharSet () /FontFile 7 0 R >>";
        auto d = doc_with(objects);
        EXPECT_EQ(fix_type1_stub_font_files(d), 0u);
        objects = stub_document(simple_spec());
        // With another font name the second descriptor is no donor, though its program has the
        // glyphs.
        objects[6] = "<< /Type /FontDescriptor /FontName /Helvetica /FontFile 7 0 R >>";
        auto e = doc_with(objects);
        EXPECT_EQ(fix_type1_stub_font_files(e), 0u);
    }
    // A message is written only when a stub is redirected, so none of the cases since the last
    // clear may leave a line.
    EXPECT_TRUE(sink->lines.empty());
    folivane_support::log::set_sink(previous);
}

// A program whose private part opens its CharStrings the nonstandard way.
Bytes nonstandard_program(std::size_t& l1, std::size_t& l2) {
    // The private part can be edited only as plain text: it is cut out, decrypted, changed,
    // encrypted again and put back between the same clear text and trailer.
    const Bytes plain = build_type1(simple_spec());
    const std::string text = text_of(plain);
    l1 = text.find("eexec") + 6;
    l2 = text.find("\n0000000000") - l1;
    auto priv = type1_binary_eexec_decrypt(std::span(plain).subspan(l1, l2));
    // The four lead bytes are dropped, because the encryption below adds four of its own. Keeping
    // them would put stray bytes at the front of the private text.
    std::string p(priv.begin() + 4, priv.end());
    const std::string from = "2 index /CharStrings 3 dict dup begin\n";
    // The search text has to match what the builder writes. If it does not, find gives npos and
    // replace throws, so the test stops and does not run on an unchanged program.
    p.replace(p.find(from), from.size(), "2 index /CharStrings 3 dict def\r\n  Private begin CharStrings begin\n");
    const auto section = type1_binary_eexec_encrypt(bytes_of(p));
    Bytes out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(l1));
    out.insert(out.end(), section.begin(), section.end());
    // The trailer is found by the old section length, so l2 takes its new value only after this
    // line. The caller needs the new one for /Length2.
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(l1 + l2), plain.end());
    l2 = section.size();
    return out;
}

TEST(PdfaType1Repairs, NonstandardCharStrings) {
    std::size_t l1 = 0, l2 = 0;
    const Bytes program = nonstandard_program(l1, l2);
    // The /Length2 is a reference to object 8. The repair makes the section shorter, so it has to
    // change the number in that object. No descriptor is given here, so the stream is found
    // without one.
    auto d = doc_with(
        {{4, stream_obj(fmt::format("/Length1 {} /Length2 8 0 R /Length3 0", l1), program)}, {8, std::to_string(l2)}});
    EXPECT_EQ(fix_type1_nonstandard_charstrings(d), 1u);
    const auto& s = stream(d, 4);
    const std::int64_t new_l2 = *d.objects.find({8, 0})->second.as_i64();
    // The opening shrinks from 39 bytes to the 10 of the usual one, so the section has to be
    // exactly 29 bytes shorter. Any other difference would mean that more of the private part was
    // touched.
    EXPECT_EQ(static_cast<std::size_t>(new_l2), l2 - std::string("def\r\n  Private begin CharStrings begin\n").size() +
                                                    std::string("dup begin\n").size());
    EXPECT_EQ(s.content.size(), program.size() - l2 + static_cast<std::size_t>(new_l2));
    // The glyph names and the three widths can be read again, so the new section is properly
    // encrypted and the charstrings were not moved apart.
    EXPECT_EQ(extract_type1_glyph_names_to_charset(s.content), "/A/B");
    const auto parsed = parse_type1_program(s.content);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->widths.size(), 3u);
    // Done once: the repaired program has nothing left to repair.
    EXPECT_EQ(fix_type1_nonstandard_charstrings(d), 0u);
}

TEST(PdfaType1Repairs, EexecSpacePrefix) {
    // A section whose first cipher byte is a space: made by choosing lead
    // bytes that encrypt to one.
    const Bytes plain_program = build_type1(simple_spec());
    const std::string text = text_of(plain_program);
    const std::size_t l1 = text.find("eexec") + 6;
    const std::size_t l2 = text.find("\n0000000000") - l1;
    auto priv = type1_binary_eexec_decrypt(std::span(plain_program).subspan(l1, l2));
    // The cipher byte is the plain byte xor the high byte of the key, which is 0xD9 at the start.
    // The plain byte 0x20 xor 0xD9 = 0xF9 thus encrypts to a space. Readers skip white space after
    // eexec, so they would lose this first byte and decrypt the rest with a wrong key.
    priv[0] = static_cast<std::uint8_t>(' ' ^ (55665 >> 8));
    // The shared encryptor takes the lead bytes as they are given. The encryption under test would
    // put its own in front, and the space could not be made.
    const Bytes section = encrypt(Bytes(priv.begin(), priv.end()), 55665);
    ASSERT_EQ(section[0], ' ');
    Bytes program(plain_program.begin(), plain_program.begin() + static_cast<std::ptrdiff_t>(l1));
    program.insert(program.end(), section.begin(), section.end());
    program.insert(program.end(), plain_program.begin() + static_cast<std::ptrdiff_t>(l1 + l2), plain_program.end());

    auto d = doc_with({{3, "<< /Type /FontDescriptor /FontName /X /FontFile 4 0 R >>"},
                       {4, stream_obj(fmt::format("/Length1 {} /Length2 {} /Length3 0", l1, l2), program)}});
    EXPECT_EQ(fix_type1_eexec_space_prefix(d), 1u);
    const auto& s = stream(d, 4);
    // Four lead bytes are replaced by four others, so the size and with it the three length
    // entries stay right.
    ASSERT_EQ(s.content.size(), program.size());
    EXPECT_EQ(s.content[l1], 0x73);
    const auto before = type1_binary_eexec_decrypt(std::span(program).subspan(l1, l2));
    const auto after = type1_binary_eexec_decrypt(std::span(s.content).subspan(l1, l2));
    // The lead bytes may differ, the private text after them may not. Since each cipher byte
    // depends on those before it, the whole section has to be encrypted again to get this.
    EXPECT_EQ(Bytes(before.begin() + 4, before.end()), Bytes(after.begin() + 4, after.end()));
    EXPECT_EQ(fix_type1_eexec_space_prefix(d), 0u);
}

TEST(PdfaType1Charset, CharSetFromPrograms) {
    Type1Spec fifty;
    fifty.charstrings.push_back({".notdef", glyph(0)});
    std::string fifty_names;
    // The names are collected in the order of the glyphs, which is the order the rewritten
    // /CharSet must have.
    for (int i = 0; i < 50; ++i) {
        fifty.charstrings.push_back({"g" + std::to_string(i), glyph(500)});
        fifty_names += "/g" + std::to_string(i);
    }
    const auto charset_of = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "/n" + std::to_string(i);
        return s;
    };
    struct Case {
        const char* what;
        std::string old_charset;  // "" for none
        std::optional<std::string> result;
    };
    // A list far longer than the glyphs of the program, 200 against 50, is removed. One that is
    // only a little off, 52 against 50, is replaced by the program's names, and a missing one is
    // written. Each of the three counts as one change.
    const std::vector<Case> cases = {
        {"200 names over 50 glyphs", charset_of(200), std::nullopt},
        {"52 names over 50 glyphs", charset_of(52), fifty_names},
        {"none", "", fifty_names},
    };
    for (const Case& c : cases) {
        const std::string charset = c.old_charset.empty() ? "" : "/CharSet (" + c.old_charset + ") ";
        auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 4 0 R >>"},
                           {4, "<< /Type /FontDescriptor /FontName /X " + charset + "/FontFile 5 0 R >>"},
                           {5, stream_obj("", build_type1(fifty))}});
        EXPECT_EQ(fix_type1_charset(d), 1u) << c.what;
        const auto* value = dict(d, 4).find("CharSet");
        // Here the entry itself must be gone. An empty string in its place would be a different
        // result.
        if (!c.result) {
            EXPECT_EQ(value, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.what;
        EXPECT_EQ(*value->as_str(), *c.result) << c.what;
    }
    // A descriptor written directly into the font is repaired in place.
    {
        auto d = doc_with({{3,
                            "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /Type "
                            "/FontDescriptor /FontName /X /FontFile 5 0 R >> >>"},
                           {5, stream_obj("", build_type1(fifty))}});
        EXPECT_EQ(fix_type1_charset(d), 1u);
        const auto* fd = dict(d, 3).find("FontDescriptor");
        ASSERT_TRUE(fd != nullptr && fd->is_dict());
        // The descriptor is part of the font object, so the change has to be made inside object 3.
        EXPECT_EQ(*fd->if_dict()->find("CharSet")->as_str(), fifty_names);
    }
    // Type 1C: a named CFF program gives its charset names; a CID-keyed one
    // drops /CharSet.
    const auto helvetica = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::Helvetica);
    // The smallest CID-keyed program: one glyph, one font dictionary and a selector that assigns
    // the glyph to it. Its glyphs go by numbers and have no names, so a /CharSet cannot be written
    // for it.
    folivane_font_test::CffSpec cid;
    cid.cid = true;
    cid.charstrings = {folivane_font_test::Charstring().n(0).op(14)};
    cid.font_dicts.resize(1);
    cid.fd_select = {0, 0};
    cid.charset = Bytes{0};
    for (const auto& [program, has_names] : std::vector<std::pair<Bytes, bool>>{
             {Bytes(helvetica.begin(), helvetica.end()), true}, {folivane_font_test::build_cff(cid), false}}) {
        auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 4 0 R >>"},
                           {4, "<< /Type /FontDescriptor /FontName /X /CharSet (/A) /FontFile3 5 0 R >>"},
                           {5, stream_obj("/Subtype /Type1C", program)}});
        EXPECT_EQ(fix_type1_charset(d), 1u);
        const auto* value = dict(d, 4).find("CharSet");
        // Both programs start with the same wrong /CharSet of /A. It is replaced for the named
        // program and removed for the CID-keyed one, and each counts as one change.
        EXPECT_EQ(value != nullptr, has_names);
        if (value != nullptr) {
            const std::string names(*value->as_str());
            EXPECT_TRUE(names.starts_with("/space/exclam")) << names.substr(0, 40);
            EXPECT_EQ(names.find(".notdef"), std::string::npos);
        }
    }
}

// ---- CFF queries -----------------------------------------------------------

TEST(PdfaCffQueries, NamesAndCodes) {
    const auto times = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::TimesRoman);
    const auto table = cff_parser::cff::Table::parse(times);
    ASSERT_TRUE(table);
    EXPECT_TRUE(cff_font_has_named_glyph(times, "Egrave"));
    EXPECT_FALSE(cff_font_has_named_glyph(times, "uni4E00"));
    // Bytes that are no CFF font give a plain false, the same answer as for a missing glyph.
    EXPECT_FALSE(cff_font_has_named_glyph(bytes_of("not a font"), "A"));
    EXPECT_FALSE(cff_has_gid_based_names(*table));

    using Diffs = std::map<std::uint32_t, std::string>;
    struct Case {
        std::uint32_t code;
        std::string base;
        Diffs differences;
        bool safe;
    };
    // A name in the differences goes before the base encoding: code 65 passes when it is renamed
    // to Egrave, which the program has, and fails as uni4E00, which it does not have. Code 0xAD
    // has the glyph name hyphen in WinAnsi, so it is looked up under that name.
    const std::vector<Case> cases = {
        {32, "WinAnsiEncoding", {{32, "space"}}, false},  // even with a space glyph
        {65, "", {}, false},
        {200, "", {}, true},  // judged under WinAnsi: Egrave
        {65, "MacRomanEncoding", {}, false},
        {65, "StandardEncoding", {}, true},
        {65, "", {{65, "Egrave"}}, true},
        {65, "", {{65, "uni4E00"}}, false},
        {0xAD, "WinAnsiEncoding", {}, true},  // hyphen
    };
    for (const Case& c : cases)
        EXPECT_EQ(subset_standard_cff_code_is_safe(times, c.code, c.base, c.differences), c.safe)
            << c.code << " " << c.base;
}

TEST(PdfaCffQueries, GeneratedNamesAndIndexes) {
    struct Case {
        std::vector<std::string> names;  // glyphs 1.. (glyph 0 is .notdef)
        bool generated;
    };
    // A generated name is a capital G followed by digits and nothing else. Half of the names
    // looked at is enough, and no more than ten are looked at: 5 of the first 10 passes, 4 of 9
    // does not.
    const std::vector<Case> cases = {
        {{"G1"}, true},
        {{"g1"}, false},
        {{"G"}, false},
        {{"G1a"}, false},
        {{"G1", "G2", "G3", "G4", "G5", "a", "b", "c", "d", "e", "G11"}, true},  // 5 of the first 10
        {{"G1", "G2", "G3", "G4", "a", "b", "c", "d", "e"}, false},              // 4 of 9
    };
    for (const Case& c : cases) {
        folivane_font_test::CffSpec spec;
        spec.strings = c.names;
        Bytes charset{0};
        spec.charstrings.push_back(folivane_font_test::Charstring().n(0).op(14));
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // The numbers 0 to 390 are the standard strings of CFF, so the first name of a
            // program's own has number 391. The charset stores each number in two bytes, high byte
            // first.
            const auto sid = static_cast<std::uint16_t>(391 + i);
            charset.push_back(static_cast<std::uint8_t>(sid >> 8));
            charset.push_back(static_cast<std::uint8_t>(sid));
            spec.charstrings.push_back(folivane_font_test::Charstring().n(0).op(14));
        }
        // The leading 0 is the charset format, a plain list. Glyph 0 is not listed, as it is
        // .notdef by definition, so there is one number fewer than there are charstrings.
        spec.charset = charset;
        const Bytes bytes = folivane_font_test::build_cff(spec);
        const auto table = cff_parser::cff::Table::parse(bytes);
        ASSERT_TRUE(table);
        EXPECT_EQ(cff_has_gid_based_names(*table), c.generated) << c.names.front() << " " << c.names.size();
    }
    // read_cff_index_first: count 0, and a second offset below the first.
    const Bytes empty{0, 0};
    // An index with count 0 is just its two count bytes, with no offset size and no offsets. The
    // data is empty and the next structure starts at 2.
    const auto first = read_cff_index_first(empty, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->first.empty());
    EXPECT_EQ(first->second, 2u);
    const Bytes backwards{0, 2, 1, 3, 1, 4, 'a', 'b', 'c'};
    // The offsets are 3, 1 and 4. The first item would end before it starts, and its length would
    // wrap to a huge number if it were computed unsigned, so the read is refused.
    EXPECT_FALSE(read_cff_index_first(backwards, 0));
    const Bytes index{0, 1, 1, 1, 3, 'a', 'b'};
    const auto one = read_cff_index_first(index, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(Bytes(one->first.begin(), one->first.end()), bytes_of("ab"));
    // Two bytes of count, one of offset size, two offsets and two of data make 7, the place where
    // the next structure begins. Offsets count from 1, so 1 to 3 covers both letters.
    EXPECT_EQ(one->second, 7u);
}

TEST(PdfaCffQueries, ProgramCoverage) {
    const auto times = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::TimesRoman);
    // With no characters asked for, the coverage is full whatever the program is, so there is no
    // division by zero. As soon as a character is asked for, an unreadable program covers nothing.
    EXPECT_EQ(program_coverage(bytes_of("junk"), {}), 1.0);
    EXPECT_EQ(program_coverage(bytes_of("junk"), {U'A'}), 0.0);
    EXPECT_EQ(program_coverage(build_type1(simple_spec()), {U'A'}), 0.0);
    // A and the accented E are in the program, the Chinese and the Hebrew character are not: 2 of
    // 4.
    EXPECT_EQ(program_coverage(times, {U'A', U'\u00C8', U'\u4E00', U'\u05D0'}), 0.5);
    // Dingbat names (a1, a71, ...) are outside the glyph list; the program
    // still draws their characters, and no digit (ghostscript's ToUnicode of
    // a ZapfDingbats font under a text encoding gives both).
    const auto dingbats = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::ZapfDingbats);
    // The two scissors and the black circle are found and the digit is not: 3 of 4. A reader that
    // took the number in a name such as a1 for the digit 1 would give 1.0.
    EXPECT_EQ(program_coverage(dingbats, {U'\u2701', U'\u2702', U'\u25CF', U'1'}), 0.75);
}

}  // namespace type1_test
}  // namespace
