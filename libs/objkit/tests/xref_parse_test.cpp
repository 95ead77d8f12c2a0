/*
 * Feeds hand-written cross-reference sections to the parser and checks the resulting table, the
 * trailer and the exact error messages. Classic tables and one complete compressed stream object
 * go in as text through section(). The other stream cases build a Stream with xref_stream() and
 * call the decoder directly, which lets them vary /W, /Index and /Size without writing object
 * syntax. On success both routes answer a pair of table and trailer dictionary.
 */
#include <gtest/gtest.h>

#include "folivane_objkit/parser.hpp"
#include "folivane_objkit/parser_aux.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"

namespace xref_parse_test {

namespace {

using namespace objkit_test;
namespace parser = folivane_objkit::parser;
namespace parser_aux = folivane_objkit::parser_aux;
namespace error = folivane_objkit::error;
using folivane_objkit::xref::XrefEntry;
using folivane_objkit::xref::XrefFormat;

auto section(std::string_view text) { return parser::xref_and_trailer(parser::as_input(text), nullptr); }

TEST(XrefSectionTest, ClassicTable) {
    auto r =
        section("xref\n0 3\n0000000000 65535 f\r\n0000000017 00000 n\r\n0000000081 00000 n\r\ntrailer\n<</Size 3>>");
    ASSERT_TRUE(r) << r.error().message();
    const auto& [table, trailer] = *r;
    EXPECT_EQ(table.format, XrefFormat::Table);
    EXPECT_EQ(table.size, 3u);
    // The free entry for object 0 is not stored, so two entries stand against a size of 3.
    EXPECT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(*table.get(1), XrefEntry::in_use(17, 0));
    EXPECT_EQ(*table.get(2), XrefEntry::in_use(81, 0));
    EXPECT_FALSE(table.get(0));
}

TEST(XrefSectionTest, ClassicLayouts) {
    struct Case {
        std::string_view text;
        bool parses;
        std::size_t entries;
    };
    const std::string_view tail = "trailer\n<</Size 9>>";
    // The count in a subsection header is an upper bound: "1 5" followed by three rows gives three
    // entries. Line ends are strict, and a stray blank line between subsections fails the section.
    // A generation of 70000 does not fit 16 bits, so that row alone is dropped and the next
    // subsection is still read, leaving one entry.
    const Case cases[] = {
        {"xref \r\n1 1\n0000000010 00000 n\r\n", true, 1},
        {"xref  \n1 1\n0000000010 00000 n\r\n", false, 0},
        {"xref\n1 2 \n0000000010 00000 n\r\n", true, 1},
        {"xref\n1 1\n0000000010 00000 n\n", false, 0},                            // bare LF ends no entry
        {"xref\n1 2\n0000000010 00000 n \r\n0000000011 00000 n \r\n", false, 0},  // the LF after " \r" ends it
        {"xref\n1 5\n0000000010 00000 n\r\n0000000011 00000 n\r\n0000000012 00000 n\r\n", true, 3},
        {"xref\n1 1\n0000000010 00000 n\r\n\n3 1\n0000000030 00000 n\r\n", false, 0},
        {"xref\n1 1\n0000000010 70000 n\r\n2 1\n0000000020 00000 n\r\n", true, 1},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.text) + std::string(tail);
        auto r = section(text);
        EXPECT_EQ(r.has_value(), c.parses) << c.text;
        if (r) {
            EXPECT_EQ(r->first.entries.size(), c.entries) << c.text;
        }
    }
    // The later of two entries for one number wins.
    auto r =
        section("xref\n0 2\n0000000000 65535 f\r\n0000000010 00000 n\r\n1 1\n0000000099 00000 n\r\ntrailer<</Size 2>>");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->first.get(1), XrefEntry::in_use(99, 0));
    // /Size smaller than the entries: the trailer's value stands here.
    auto small = section("xref\n5 1\n0000000010 00000 n\r\ntrailer<</Size 2>>");
    ASSERT_TRUE(small);
    // Object 5 does not raise the size here, unlike in a cross-reference stream, where the size
    // grows to cover the numbers listed.
    EXPECT_EQ(small->first.size, 2u);
    auto no_size = section("xref\n5 1\n0000000010 00000 n\r\ntrailer<</Root 1 0 R>>");
    ASSERT_FALSE(no_size);
    EXPECT_EQ(no_size.error().message(), "couldn't parse input: invalid file trailer");
    EXPECT_EQ(section("garbage").error().message(), "couldn't parse input: invalid file trailer");
    // This text is a readable object but no cross-reference stream, so the error names the table,
    // whereas text that is neither kind of section is reported as a bad trailer.
    EXPECT_EQ(section("1 0 obj 5 endobj").error().message(), "couldn't parse input: invalid cross reference table");
}

// Adds the /Type that marks a cross-reference stream, so each test names only the keys it is
// about. The data goes in as it is, with no filter.
Stream xref_stream(Dictionary dict, std::string_view data) {
    dict.set("Type", "XRef");
    return Stream(std::move(dict), bytes_of(data));
}

TEST(XrefSectionTest, StreamEntries) {
    // The explicit length is needed because the data holds zero bytes, at which a plain C string
    // would end. With /W [1 2 1] the first row is type 1, offset 0x0010 = 16, generation 0, and
    // the second is type 2, object stream 5, index 3. /Index [10 2] gives them the numbers 10 and
    // 11.
    const std::string data("\x01\x00\x10\x00\x02\x00\x05\x03", 8);
    auto r = parser_aux::decode_xref_stream_with_limit(
        xref_stream(
            Dictionary{{"Size", 12}, {"W", Array{1, 2, 1}}, {"Index", Array{10, 2}}, {"Root", Object::reference(1, 0)}},
            data),
        std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    const auto& [table, trailer] = *r;
    EXPECT_EQ(table.format, XrefFormat::Stream);
    EXPECT_EQ(*table.get(10), XrefEntry::in_use(16, 0));
    EXPECT_EQ(*table.get(11), XrefEntry::compressed(5, 3));
    // /Type, /W and /Index describe the stream itself and do not carry over into the trailer.
    EXPECT_EQ(keys_of(trailer), "Size,Root");

    // /W [0 2 0]: every entry in use, generation 0.
    auto w0 = parser_aux::decode_xref_stream_with_limit(
        xref_stream(Dictionary{{"Size", 2}, {"W", Array{0, 2, 0}}}, std::string("\x00\x10\x00\x20", 4)), std::nullopt);
    ASSERT_TRUE(w0);
    // A type field of width 0 stands for type 1. Without /Index the rows number from 0, so the
    // second one, 00 20, belongs to object 1.
    EXPECT_EQ(*w0->first.get(1), XrefEntry::in_use(0x20, 0));
    // A size below the numbers grows with them.
    auto grown = parser_aux::decode_xref_stream_with_limit(
        xref_stream(Dictionary{{"Size", 2}, {"W", Array{1, 1, 1}}, {"Index", Array{5, 1}}},
                    std::string("\x01\x07\x00", 3)),
        std::nullopt);
    ASSERT_TRUE(grown);
    // Object 5 is the highest number listed, so the size becomes 5 + 1 = 6 in spite of /Size 2.
    EXPECT_EQ(grown->first.size, 6u);
}

TEST(XrefSectionTest, StreamIndexAndErrors) {
    // One row for /W [1 2 1]: in use, offset 16, generation 0. Most cases below share it and
    // change only the dictionary.
    const std::string row("\x01\x00\x10\x00", 4);
    auto decode = [](Dictionary d, std::string_view data) {
        return parser_aux::decode_xref_stream_with_limit(xref_stream(std::move(d), data), std::nullopt);
    };
    // Odd /Index tail ignored; a non-array /Index means [0 Size]; negative counts skipped.
    auto odd = decode(Dictionary{{"Size", 1}, {"W", Array{1, 2, 1}}, {"Index", Array{0, 1, 5}}}, row);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->first.entries.size(), 1u);
    auto not_array = decode(Dictionary{{"Size", 1}, {"W", Array{1, 2, 1}}, {"Index", Object::string("5")}}, row);
    ASSERT_TRUE(not_array);
    EXPECT_TRUE(not_array->first.get(0));
    auto negative = decode(Dictionary{{"Size", 1}, {"W", Array{1, 2, 1}}, {"Index", Array{0, -3, 7, 1}}}, row);
    ASSERT_TRUE(negative);
    // The skipped pair takes no bytes from the data, so the single row is still there for object
    // 7.
    EXPECT_TRUE(negative->first.get(7));

    // The widths refused are a field of nine bytes, which no 64-bit integer can hold, an array of
    // only two widths, a value that is no array, and rows without any bytes.
    for (const Object& w : {Object(Array{1, 9, 1}), Object(Array{1, 2}), Object(5), Object(Array{0, 0, 0})}) {
        auto bad = decode(Dictionary{{"Size", 1}, {"W", w}}, row);
        ASSERT_FALSE(bad) << w.debug();
        EXPECT_EQ(bad.error().message(), "couldn't parse input: invalid cross reference table");
    }
    EXPECT_TRUE(decode(Dictionary{{"W", Array{1, 2, 1}}}, row).error().is<error::Parse>());
    // Three rows of 4 bytes need 12 and the data has 4. A stream cut short is an error, while a
    // classic subsection with too few rows is accepted.
    auto short_data = decode(Dictionary{{"Size", 3}, {"W", Array{1, 2, 1}}}, row);
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error().message(), "IO error: failed to fill whole buffer");
    // /W [0 0 0] with a huge /Index is refused, not looped over.
    auto huge = decode(Dictionary{{"Size", 1}, {"W", Array{0, 0, 0}}, {"Index", Array{0, std::int64_t{1} << 40}}}, "");
    // Rows of zero width use up no data, so running out of input could never end a loop over 2^40
    // of them.
    ASSERT_FALSE(huge);
}

TEST(XrefSectionTest, CompressedStreamWithPredictorThroughTheSection) {
    // Rows of 1 + 3 bytes under PNG Up, then zlib.
    const std::string rows("\x02\x01\x00\x09\x02\x00\x00\x0B", 8);  // Up: second row adds the first
    const std::string zipped = folivane_test::flate(rows);
    // /Columns 3 is the sum of the /W widths and leaves out the filter byte. /Length is the
    // compressed size, measured after zipping.
    const std::string text =
        "7 0 obj <</Type/XRef/Size 3/W[1 1 1]/Index[1 2]/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns "
        "3>>/Length " +
        std::to_string(zipped.size()) + ">>stream\n" + zipped + "\nendstream endobj";
    auto r = section(text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r->first.get(1), XrefEntry::in_use(0, 9));
    EXPECT_EQ(*r->first.get(2), XrefEntry::in_use(0, 20));
    // The filter, its parameters and /Length are removed as well, so only /Size is left for the
    // trailer.
    EXPECT_EQ(keys_of(r->second), "Size");
}

}  // namespace

}  // namespace xref_parse_test
