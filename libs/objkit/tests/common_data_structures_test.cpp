/*
 * Checks text strings in both directions and the PDFDocEncoding table beneath them. Encoding picks
 * between plain ASCII and UTF-16BE, while decoding picks by the leading byte order mark and falls
 * back to PDFDocEncoding. Broken Unicode is an error, whereas bytes or characters without a table
 * entry are dropped silently.
 */
#include "folivane_objkit/common_data_structures.hpp"

#include <gtest/gtest.h>

#include "folivane_objkit/encodings.hpp"

namespace common_data_structures_test {

namespace {

namespace cds = folivane_objkit::common_data_structures;
namespace enc = folivane_objkit::encodings;
namespace error = folivane_objkit::error;
using folivane_objkit::object::Object;
using folivane_objkit::object::StringFormat;

Object str(std::string_view bytes) { return Object::string(std::string(bytes)); }

TEST(TextStringTest, Encoding) {
    const Object empty = cds::text_string("");
    EXPECT_EQ(empty, Object::string("", StringFormat::Literal));
    EXPECT_EQ(cds::text_string("Plain (text)"), Object::string("Plain (text)", StringFormat::Literal));
    // Any non-ASCII character selects UTF-16BE, even when PDFDocEncoding has it.
    EXPECT_EQ(cds::text_string("caf\u00E9"),
              Object::string(std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), StringFormat::Hexadecimal));
    // Beyond U+FFFF a surrogate pair is needed: 0x1F600 - 0x10000 is 0xF600, whose upper ten bits
    // give D83D and lower ten DE00.
    EXPECT_EQ(*cds::text_string("\U0001F600").as_str(), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
}

TEST(TextStringTest, Decoding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Lengths are explicit where a NUL would end the literal early. A lone last byte after FE FF
    // still yields a character, and EF BB without BF is no mark. Tab, CR and LF survive although
    // their table entries are empty.
    const Case cases[] = {
        {std::string("\xFE\xFF\0A", 4), "A"},
        {std::string("\xFE\xFF\0", 3), std::string("\0", 1)},
        {"\xFE\xFF", ""},
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
        {"\xEF\xBB\xBF"
         "A",
         "A"},
        {"\xEF\xBB", "\u00EF\u00BB"},
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         "\u00FF\u00FE"
         "A"},  // not UTF-16LE: PDFDocEncoding, NUL dropped
        {"A\t\x80\x01"
         "B",
         "A\t\u2022B"},
        {"\x18\x9F\xA0\xAD\xE9\r\n", "\u02D8\u20AC\u00E9\r\n"},
    };
    for (const auto& c : cases) {
        auto r = cds::decode_text_string(str(c.bytes));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.text);
    }
    // In turn: a high surrogate with nothing after it, a low surrogate alone, and a UTF-8 lead
    // byte without its continuation.
    for (std::string_view bad : {std::string_view("\xFE\xFF\xD8\x00", 4), std::string_view("\xFE\xFF\xDC\x00", 4),
                                 std::string_view("\xEF\xBB\xBF\xC3", 4)}) {
        auto r = cds::decode_text_string(str(bad));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "decoding text string failed");
    }
    auto wrong = cds::decode_text_string(Object("Name"));
    EXPECT_EQ(wrong.error().get_if<error::ObjectType>()->expected, "String");
    EXPECT_TRUE(cds::decode_text_string(Object::string("x", StringFormat::Hexadecimal)).has_value());
}

TEST(EncodingsTest, PdfDocEncodingTable) {
    int filled = 0;
    for (std::size_t i = 0; i < 256; ++i) filled += enc::PDF_DOC_ENCODING[i].has_value();
    // Empty are 0 to 23, 127, 159 and 173, which makes 27, and 256 - 27 is 229.
    EXPECT_EQ(filled, 229);
    for (int empty : {0, 9, 10, 13, 23, 127, 159, 173}) EXPECT_FALSE(enc::PDF_DOC_ENCODING[empty]) << empty;
    EXPECT_EQ(enc::PDF_DOC_ENCODING[24], u'\u02D8');
    EXPECT_EQ(enc::PDF_DOC_ENCODING[128], u'\u2022');
    EXPECT_EQ(enc::PDF_DOC_ENCODING[158], u'\u017E');
    EXPECT_EQ(enc::PDF_DOC_ENCODING[160], u'\u20AC');
    EXPECT_EQ(enc::PDF_DOC_ENCODING[255], u'\u00FF');
}

TEST(EncodingsTest, WriteToBytesDropsWhatTheTableLacks) {
    std::string out;
    // The euro sign becomes A0 and U+0152 becomes 96. The tab is lost here, unlike in decoding,
    // because only the table is consulted.
    enc::write_to_bytes(enc::PDF_DOC_ENCODING, "A\u20AC\t\u4E2D\U0001F600\u0152", out);
    EXPECT_EQ(out, "A\xA0\x96");
    std::string utf16;
    enc::encode_utf16_be("A", utf16);
    EXPECT_EQ(utf16, std::string("\xFE\xFF\0A", 4));
}

}  // namespace

}  // namespace common_data_structures_test
