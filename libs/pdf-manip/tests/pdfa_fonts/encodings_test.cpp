// The simple-font encoding readers and the symbolic classification of the
// PDF/A font steps, each reader on the same arrays to show where they differ.
#include "pdf_manip/pdfa_fonts/encodings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// Each step is dereferenced unchecked, so object n must exist with generation 0 and be an array.
// The reference points into the document, which has to outlive it.
const folivane_objkit::object::Array& array(const Document& d, std::uint32_t n) {
    return **(*d.get_object({n, 0}))->as_array();
}

// Keeps the order and the duplicates of the list, so a code given twice shows up twice, as in
// "65/A 65/B ". Each entry ends in a space, which the expected strings must carry too.
template <class Code>
std::string listed(const std::vector<std::pair<Code, std::string>>& pairs) {
    std::string out;
    for (const auto& [code, name] : pairs) out += std::to_string(code) + "/" + name + " ";
    return out;
}

// A map lists its codes in ascending order with one name each, so of two names for code 65 only
// the one the reader kept appears.
std::string listed(const std::map<std::uint32_t, std::string>& map) {
    std::string out;
    for (const auto& [code, name] : map) out += std::to_string(code) + "/" + name + " ";
    return out;
}

// Object 3 holds the array, 4 a dictionary whose /Differences is 3, 5 a name
// the arrays refer to.
TEST(PdfaFontEncodings, DifferencesReadersEachByTheirRules) {
    // `array` is the body of object 3. The four expected strings belong, in this order, to
    // differences_pairs, parse_differences, parse_differences_to_vec and
    // parse_differences_from_encoding.
    struct Case {
        std::string array;
        std::string pairs, map, vec, from_encoding;
    };
    // The readers differ at the edges. Names ahead of the first number count from 0, except in the
    // list reader, which drops them. The pairs reader stays within one byte: 300 becomes 255, -5
    // becomes 0, and a name that would fall on 256 is left out. The others go on past 255. For -5
    // the list reader gives nothing, while the last one wraps to 2^32 - 5 = 4294967291. Reals and
    // strings neither set nor advance the code.
    const Case cases[] = {
        {"[/a 5 /b]", "0/a 5/b ", "0/a 5/b ", "5/b ", "0/a 5/b "},
        {"[254 /a /b /c]", "254/a 255/b ", "254/a 255/b 256/c ", "254/a 255/b 256/c ", "254/a 255/b 256/c "},
        {"[300 /a]", "255/a ", "300/a ", "300/a ", "300/a "},
        {"[-5 /a]", "0/a ", "0/a ", "", "4294967291/a "},
        {"[65 /A 65 /B]", "65/A 65/B ", "65/B ", "65/A 65/B ", "65/B "},
        // A reference element: followed by the map and the list readers only.
        {"[10 5 0 R /x]", "10/x ", "10/r 11/x ", "10/r 11/x ", "10/x "},
        // A name that is not UTF-8 moves the code on in every reader.
        {"[40 /a#FF /b]", "40/a\xEF\xBF\xBD 41/b ", "41/b ", "41/b ", "40/a\xEF\xBF\xBD 41/b "},
        {"[250 /a 1.5 (s) /b]", "250/a 251/b ", "250/a 251/b ", "250/a 251/b ", "250/a 251/b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        const auto d = doc_with({{3, c.array}, {4, "<< /Differences 3 0 R >>"}, {5, "/r"}});
        // This reader gets no document, so it cannot look up 5 0 R; the element is passed over
        // without using up a code, and /x lands on 10 instead of 11.
        EXPECT_EQ(listed(differences_pairs(array(d, 3))), c.pairs);
        std::map<std::uint32_t, std::string> map;
        parse_differences(d, dict(d, 4), map);
        EXPECT_EQ(listed(map), c.map);
        EXPECT_EQ(listed(parse_differences_to_vec(d, array(d, 3))), c.vec);
        // The encoding itself is handed over as a reference, so this reader has two to resolve: 4
        // 0 R to the dictionary, then its /Differences to object 3.
        const folivane_objkit::object::Object ref(ObjectId{4, 0});
        EXPECT_EQ(listed(parse_differences_from_encoding(d, &ref)), c.from_encoding);
    }
}

TEST(PdfaFontEncodings, EncodingShapes) {
    const auto d = doc_with({
        {3, "<< /Encoding /WinAnsiEncoding >>"},
        {4, "<< /Encoding << /Differences [32 /space /exclam 65 /A] >> >>"},
        {5, "<< /Encoding 10 0 R >>"},
        {6, "<< /Encoding 11 0 R >>"},
        {7, "<< /Encoding 12 0 R >>"},
        {8, "<< /Encoding [1 2] >>"},
        {9, "<< /Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /A 65 /B] >> >>"},
        {10, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 /Euro] >>"},
        {11, "12 0 R"},
        {12, "/StandardEncoding"},
    });
    // `vec` and `map` are the same differences seen through the two readers; they part only where
    // a code repeats, as in font 9. `id` is set when /Encoding is a reference and stays empty for
    // a direct name, dictionary or array.
    struct Case {
        std::uint32_t font;
        std::string base;
        std::string vec;
        std::string map;
        std::optional<ObjectId> id;
    };
    const Case cases[] = {
        {3, "WinAnsiEncoding", "", "", std::nullopt},
        {4, "", "32/space 33/exclam 65/A ", "32/space 33/exclam 65/A ", std::nullopt},
        {5, "WinAnsiEncoding", "128/Euro ", "128/Euro ", ObjectId{10, 0}},
        {6, "StandardEncoding", "", "", ObjectId{11, 0}},
        {7, "StandardEncoding", "", "", ObjectId{12, 0}},
        {8, "", "", "", std::nullopt},
        {9, "MacRomanEncoding", "65/A 65/B ", "65/B ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const auto info = extract_encoding_info(d, dict(d, c.font));
        EXPECT_EQ(info.base_encoding, c.base);
        EXPECT_EQ(listed(info.differences), c.vec);
        // The id is the one written in the font, not the end of a chain: font 6 reports object 11
        // although the name itself stands in object 12.
        EXPECT_EQ(info.encoding_id, c.id);
        const auto [base, map] = get_simple_encoding_info(d, dict(d, c.font));
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(listed(map), c.map);
    }
    // An /Encoding that is a reference to a reference: the character map
    // takes one stored step only; the encoding reader follows the chain.
    // The loader resolves a stored reference, so the chain is made afterwards.
    auto chained =
        doc_with({{3, "<< /Encoding 4 0 R >>"}, {4, "null"}, {5, "<< /Differences [65 /A /uni20AC /g7 -1 /x] >>"}});
    // Object 4 was loaded as null only to hold the number; from here on it is a reference to the
    // dictionary in object 5.
    chained.objects[ObjectId{4, 0}] = folivane_objkit::object::Object(ObjectId{5, 0});
    EXPECT_TRUE(parse_differences_to_char_map(chained, dict(chained, 3)).empty());
    // All names are kept as they are, including /g7, and the code -1 wraps to 2^32 - 1 =
    // 4294967295.
    EXPECT_EQ(listed(parse_differences_from_encoding(chained, dict(chained, 3).find("Encoding"))),
              "65/A 66/uni20AC 67/g7 4294967295/x ");
    const auto direct = doc_with({{3, "<< /Encoding 5 0 R >>"}, {5, "<< /Differences [65 /A /uni20AC /g7] >>"}});
    const auto chars = parse_differences_to_char_map(direct, dict(direct, 3));
    // /g7 stands for no known character, so code 67 gets no entry, while /uni20AC is turned into
    // the code point its digits spell.
    EXPECT_EQ(chars, (std::map<std::uint32_t, char32_t>{{65, U'A'}, {66, 0x20AC}}));
}

TEST(PdfaFontEncodings, Type1DictionaryEncoding) {
    const auto d = doc_with({{3, "<< /Differences [/a 300 /b] >>"},
                             {4, "<< /BaseEncoding /MacRomanEncoding /Differences 5 0 R >>"},
                             {5, "[1 /x]"}});
    // The function sees only the dictionary. Without a /BaseEncoding it answers StandardEncoding,
    // and its codes follow the one-byte rules of the pairs reader: /a takes 0 and 300 is held at
    // 255.
    auto [base, pairs] = type1_enc_from_dict(dict(d, 3));
    EXPECT_EQ(base, "StandardEncoding");
    EXPECT_EQ(listed(pairs), "0/a 255/b ");
    std::tie(base, pairs) = type1_enc_from_dict(dict(d, 4));
    EXPECT_EQ(base, "MacRomanEncoding");
    EXPECT_TRUE(pairs.empty());  // no reference followed
}

TEST(PdfaFontEncodings, Type1ProgramEncoding) {
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal; converted from a plain C string, the text
    // would end at the embedded NUL and lose the entry for 70.
    const std::string text =
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /A put\ndup 65 /B put\ndup 256 /X put\ndup 1 /.notdef put\ndup +66 /C put\n"
        "dup\t67/D put\ndup 68 /E#FF put\ndup 69 /\xFF put\0dup 70 /F put\n"
        "readonly def\n"s;
    // The NUL is added as a character of its own, because "\071" inside one literal would be a
    // single octal escape, the digit 9.
    const std::string with_nul = std::string(text) + std::string("dup") + '\0' + "71 /G put";
    const auto map =
        parse_type1_encoding(std::span(reinterpret_cast<const std::uint8_t*>(with_nul.data()), with_nul.size()));
    std::string out;
    for (const auto& [code, name] : map) out += std::to_string(code) + "/" + name + " ";
    // The later of two entries for 65 wins. Code 256, /.notdef and the name that is not UTF-8
    // leave no entry. A plus sign is accepted, a slash starts a new token without a space, and #FF
    // stays undecoded, unlike in a PDF name. The entry for 71 is read although it follows
    // "readonly def".
    EXPECT_EQ(out, "65/B 66/C 67/D 68/E#FF 70/F 71/G ");  // NUL separates tokens
}

// A bare CFF program: header, Name INDEX, a Top DICT INDEX with the given
// DICT, and `tail` after it (the encoding offsets point into the tail).
std::string cff_with(const std::string& top_dict, const std::string& tail) {
    std::string b = {1, 0, 4, 1};
    b += std::string{0, 1, 1, 1, 2} + "F";  // Name INDEX: one name
    // INDEX offsets count from 1, so the end offset is 1 + size, 5 for a four-byte DICT. It is
    // stored in one byte, which limits top_dict to 254 bytes.
    b += std::string{0, 1, 1, 1, static_cast<char>(1 + top_dict.size())} + top_dict;
    return b + tail;
}

// Takes values that fit a signed 16-bit number, high byte first: 19 becomes 28, 0, 19. The length
// is three bytes whatever the value, so with the operator byte the DICT stays at four and the
// offset 19 stays right.
std::string operand(int value) {  // the two-byte form 28
    return std::string{28, static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

TEST(PdfaFontEncodings, CffEncodingMaps) {
    // The span only views the string. Temporaries passed below work because parsing ends within
    // the same full expression; a span kept longer would dangle.
    const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // Header (4) + Name INDEX (6) + Top DICT INDEX (5 + 4 bytes) = 19: the
    // encoding starts right after.
    const std::string format0 = cff_with(operand(19) + "\x10", std::string{0, 2, 65, 66});
    EXPECT_EQ(parse_cff_encoding_map(bytes(format0)), (std::map<std::uint8_t, std::uint16_t>{{65, 1}, {66, 2}}));
    EXPECT_TRUE(cff_has_custom_encoding(bytes(format0)));
    // Format 1 with one range: first code 250 and 10 more, which would reach 260. Codes above 255
    // are dropped, so the map ends with 255 at glyph 6.
    const std::string format1 = cff_with(operand(19) + "\x10", std::string{1, 1, static_cast<char>(250), 10});
    EXPECT_EQ(parse_cff_encoding_map(bytes(format1)),
              (std::map<std::uint8_t, std::uint16_t>{{250, 1}, {251, 2}, {252, 3}, {253, 4}, {254, 5}, {255, 6}}));
    // The high bit of the format byte announces supplements. After the one regular code 65 comes
    // one supplement giving code 66 the string id 5; the map leaves it out.
    const std::string supplemented =
        cff_with(operand(19) + "\x10", std::string{static_cast<char>(0x80), 1, 65, 1, 66, 0, 5});
    EXPECT_EQ(parse_cff_encoding_map(bytes(supplemented)), (std::map<std::uint8_t, std::uint16_t>{{65, 1}}));
    // A single byte 139 encodes the operand 0, and offset 0 selects the predefined standard
    // encoding instead of a table in the file.
    const std::string standard = cff_with(std::string{static_cast<char>(139), 16}, "");
    EXPECT_FALSE(cff_has_custom_encoding(bytes(standard)));
    EXPECT_TRUE(parse_cff_encoding_map(bytes(std::string{1, 0})).empty());
    // The Top DICT operand rules: the last operand before the first Encoding
    // operator; a real counts as 0; every other operator clears them.
    const auto top = [&](const std::string& s) { return parse_cff_top_dict_encoding_offset(bytes(s)); };
    EXPECT_EQ(top(std::string{static_cast<char>(139 + 5), static_cast<char>(139 + 7), 16}), 7u);
    // Operator 15 discards the 5 before it, so Encoding finds no operand and the result falls back
    // to 0.
    EXPECT_EQ(top(std::string{static_cast<char>(139 + 5), 15, 16}), 0u);
    // Prefix 29 introduces a four-byte big-endian integer: 00 01 00 00 is 65536.
    EXPECT_EQ(top(std::string{29, 0, 1, 0, 0, 16}), 65536u);
    EXPECT_EQ(top(std::string{30, 0x1F, 16}), 0u);
    // The two-byte form starting at 247 is (247 - 247) * 256 + 0 + 108 = 108.
    EXPECT_EQ(top(std::string{static_cast<char>(247), 0, 16}), 108u);
    EXPECT_EQ(top(std::string{static_cast<char>(139 + 5)}), 0u);
}

TEST(PdfaFontEncodings, SharedEncodingsAndSpaces) {
    auto d = doc_with({{3, "<< /Type /Font /Encoding 5 0 R >>"},
                       {4, "<< /Type /Font /Encoding 5 0 R >>"},
                       {6, "<< /Type /Font /Encoding 7 0 R >>"},
                       {5, "<< /Differences [1 /a] >>"},
                       {7, "<< /Differences [1 /a] >>"},
                       {8, "[10 /a]"}});
    // The last argument is the font asking; the answer is whether some other font refers to the
    // same encoding object. Objects 5 and 7 have equal content, yet font 6 does not share, since
    // object ids are compared.
    EXPECT_TRUE(is_encoding_ref_shared(d, {5, 0}, {3, 0}));
    EXPECT_TRUE(is_encoding_ref_shared(d, {5, 0}, {4, 0}));
    EXPECT_FALSE(is_encoding_ref_shared(d, {7, 0}, {6, 0}));
    // Object 5 is a dictionary, not an array, so nothing is pushed; object 8 is changed in place
    // in the document.
    EXPECT_FALSE(push_space_into_differences_array(d, {5, 0}));
    EXPECT_TRUE(push_space_into_differences_array(d, {8, 0}));
    EXPECT_EQ(listed(differences_pairs(array(d, 8))), "10/a 32/space ");
    // A copy, so the append leaves object 5 in the document as it was.
    Dictionary direct = dict(d, 5);
    append_space_difference(direct);
    EXPECT_EQ(listed(differences_pairs(**direct.find("Differences")->as_array())), "1/a 32/space ");
    Dictionary by_reference;
    by_reference.set("Differences", folivane_objkit::object::Object(ObjectId{8, 0}));
    // Without a document the referenced array cannot be read or extended. The entry is replaced by
    // a new direct array holding just 32 /space, and object 8 is not touched.
    append_space_difference(by_reference);
    EXPECT_EQ(listed(differences_pairs(**by_reference.find("Differences")->as_array())), "32/space ");
    EXPECT_EQ(winansi_type1_glyph_name(0x81), "");
    EXPECT_EQ(winansi_type1_glyph_name(0x41), std::nullopt);
    EXPECT_EQ(winansi_type1_glyph_name(0x80), "Euro");
    // 0xA0 and 0xAD are the no-break space and the soft hyphen in WinAnsiEncoding; they get the
    // names of their plain counterparts.
    EXPECT_EQ(winansi_type1_glyph_name(0xA0), "space");
    EXPECT_EQ(winansi_type1_glyph_name(0xAD), "hyphen");
}

TEST(PdfaFontSymbolic, Names) {
    struct Case {
        std::string_view name;
        bool symbolic;
    };
    // Case does not matter, and neither does a subset prefix, even with a second plus sign. The
    // cmsy names match by their beginning, with any size after it, whereas Symbol and Webdings do
    // not match with just anything appended.
    const Case cases[] = {{"ABCDEF+SymbolMT", true},
                          {"symbol", true},
                          {"cmsy7", true},
                          {"Txex", true},
                          {"ABCDEF+cmsy10", true},
                          {"CMSY", true},
                          {"SymbolNeu", false},
                          {"CMR10", false},
                          {"", false},
                          {"CMS", false},
                          {"A+B+Wingdings", true},
                          {"Webdings2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_symbolic_font_name(c.name), c.symbolic);
    }
    // In /Flags, 4 means symbolic and 32 nonsymbolic. With both set (36) symbolic wins, and 32
    // alone overrules the name Wingdings. The name decides only when neither bit is set or there
    // is no descriptor.
    const auto d = doc_with({{3, "<< /BaseFont /Helvetica /FontDescriptor << /Flags 36 >> >>"},
                             {4, "<< /BaseFont /Wingdings /FontDescriptor 10 0 R >>"},
                             {5, "<< /BaseFont /Wingdings /FontDescriptor << /Flags 0 >> >>"},
                             {6, "<< /BaseFont /Helvetica >>"},
                             {10, "<< /Flags 32 >>"}});
    EXPECT_TRUE(is_font_symbolic(d, dict(d, 3)));
    EXPECT_FALSE(is_font_symbolic(d, dict(d, 4)));
    EXPECT_TRUE(is_font_symbolic(d, dict(d, 5)));
    EXPECT_FALSE(is_font_symbolic(d, dict(d, 6)));
    using fix_classic_symbolic_base14_encoding::strippable;
    // The match is exact and case-sensitive, and a hit returns the name itself.
    EXPECT_EQ(strippable("WinAnsiEncoding"), "WinAnsiEncoding");
    EXPECT_EQ(strippable("winansiencoding"), std::nullopt);
    EXPECT_EQ(strippable("PDFDocEncoding"), std::nullopt);
}

}  // namespace

namespace {

TEST(PdfaFontSymbolic, SymbolicFlagsOfType1Fonts) {
    // `flags_after` is empty when the descriptor should still have no /Flags, and `changes` is the
    // count the fix returns.
    struct Case {
        std::string font;
        std::string descriptor;
        std::optional<std::int64_t> flags_after;
        std::uint64_t changes;
    };
    // Only bits 4 and 32 are exchanged and the rest survive: 34 = 2 + 32 becomes 2 + 4 = 6, and 38
    // = 2 + 4 + 32 becomes 34. A symbolic font lacking /Flags is given 4, but a text font lacking
    // them gets none. Flags that are already right count as no change.
    const Case cases[] = {
        // A symbolic name without a program keeps its flags.
        {"/Subtype /Type1 /BaseFont /Symbol", "/Flags 34", 34, 0},
        {"/Subtype /Type1 /BaseFont /Symbol", "/Flags 34 /FontFile 9 0 R", 6, 1},
        {"/Subtype /MMType1 /BaseFont /ABCDEF+ZapfDingbats", "/FontFile3 9 0 R", 4, 1},
        {"/Subtype /Type1 /BaseFont /Symbol", "/Flags 4 /FontFile 9 0 R", 4, 0},
        {"/Subtype /Type1 /BaseFont /Symbol", "/Flags 36 /FontFile 9 0 R", 4, 1},
        // A text name with a CFF program flagged symbolic; not with /FontFile.
        {"/Subtype /Type1 /BaseFont /Helvetica", "/Flags 4 /FontFile3 9 0 R", 32, 1},
        {"/Subtype /Type1 /BaseFont /Helvetica", "/Flags 38 /FontFile3 9 0 R", 34, 1},
        {"/Subtype /Type1 /BaseFont /Helvetica", "/Flags 4 /FontFile 9 0 R", 4, 0},
        {"/Subtype /Type1 /BaseFont /Helvetica", "/FontFile3 9 0 R", std::nullopt, 0},
        // Type3 and Type0 fonts are left alone.
        {"/Subtype /Type3 /BaseFont /Symbol", "/Flags 32 /FontFile 9 0 R", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " | " + c.descriptor);
        // Object 9 holds the single byte x, no real font program, so these results depend on the
        // program entry being present and not on its content.
        auto d = doc_with({{3, "<< /Type /Font " + c.font + " /FontDescriptor 4 0 R >>"},
                           {4, "<< /Type /FontDescriptor " + c.descriptor + " >>"},
                           {9, "stream:|x"}});
        EXPECT_EQ(fix_symbolic_flags(d), c.changes);
        // Looked up only after the fix has run, so that the pointer refers to the dictionary as it
        // now stands.
        const Object* flags = dict(d, 4).find("Flags");
        EXPECT_EQ(flags ? std::optional(*flags->as_i64()) : std::nullopt, c.flags_after);
    }
    // A direct descriptor is not changed.
    auto d = doc_with({{3,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FontDescriptor << /Flags 32 "
                        "/FontFile 9 0 R >> >>"},
                       {9, "stream:|x"}});
    // Name, flags and program would call for a change if the descriptor were an object of its own.
    EXPECT_EQ(fix_symbolic_flags(d), 0u);
}

}  // namespace
