/*
 * Verifies that every built-in font is found by its exact file name and is an intact TrueType file
 * of the expected family and style. Small big-endian readers feed a structure and checksum test
 * and a lookup in the font's own name table, so the file's contents, not just its label, are
 * compared. Further tests fix the start of one file and refuse near-miss names.
 */
#include "pdf_substitute_fonts/substitute_fonts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace substitute_fonts_test {

using pdf_substitute_fonts::face;

namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads four bytes, highest first. Widening the top bytes before shifting keeps a value of 0x80 or
// more out of the sign bit of an `int`. The caller must make sure that `at` + 3 is inside the
// data.
std::uint32_t u32(Bytes d, std::size_t at) {
    return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// Highest byte first as well: bytes 01 02 give 0x0102, or 258.
std::uint16_t u16(Bytes d, std::size_t at) { return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]); }

// A TrueType file is complete when every table lies inside it and the sum of
// all its 32-bit words is the magic value that head's checksum adjustment
// makes it.
bool complete_sfnt(Bytes font, std::string& why) {
    // The fixed header takes 12 bytes, so the size test must come before the first read. The comma
    // expression stores the reason and then returns false.
    if (font.size() < 12 || u32(font, 0) != 0x00010000) return why = "not a version 1.0 sfnt", false;
    const std::size_t tables = u16(font, 4);
    // Each directory record takes 16 bytes after the header: 10 tables need 12 + 160 = 172 bytes.
    if (12 + 16 * tables > font.size()) return why = "table directory runs past the end", false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t offset = u32(font, 12 + 16 * i + 8);
        const std::size_t length = u32(font, 12 + 16 * i + 12);
        // Testing the offset first keeps the subtraction from wrapping, and comparing the length
        // with what is left avoids a sum that could overflow.
        if (offset > font.size() || length > font.size() - offset) return why = "a table runs past the end", false;
    }
    // Unsigned, so the sum wraps modulo 2^32, as the font checksum is defined.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < font.size(); i += 4) {
        std::uint32_t word = 0;
        // Bytes past the end count as zero, so a file whose size isn't a multiple of four still
        // gets a full last word.
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < font.size() ? font[i + k] : 0);
        sum += word;
    }
    if (sum != 0xB1B0AFBA) return why = "whole-file checksum does not match", false;
    return true;
}

// Walks the directory for a record whose first four bytes equal `tag`; a tag of another length
// never matches. The result is a view into `font`, not a copy.
std::optional<Bytes> table(Bytes font, std::string_view tag) {
    for (std::size_t i = 0; i < u16(font, 4); ++i) {
        const std::size_t record = 12 + 16 * i;
        if (std::string_view(reinterpret_cast<const char*>(font.data() + record), 4) == tag) {
            return font.subspan(u32(font, record + 8), u32(font, record + 12));
        }
    }
    return std::nullopt;
}

// A Windows Unicode name record (platform 3, encoding 1, US English) as ASCII.
std::string name_record(Bytes font, std::uint16_t name_id) {
    auto name = table(font, "name");
    if (!name) return {};
    const std::size_t count = u16(*name, 2);
    const std::size_t strings = u16(*name, 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Records start after the 6-byte table header and take 12 bytes each.
        const std::size_t r = 6 + 12 * i;
        if (u16(*name, r) != 3 || u16(*name, r + 2) != 1 || u16(*name, r + 4) != 0x409 ||
            u16(*name, r + 6) != name_id) {
            continue;
        }
        const std::size_t length = u16(*name, r + 8);
        // A record's offset counts from the string storage, which itself starts `strings` bytes
        // into the table.
        const std::size_t offset = strings + u16(*name, r + 10);
        std::string out;
        // The text is UTF-16, highest byte first, and the length counts bytes: "Bold" has length 8
        // and gives four characters. The cast keeps the low byte, which is enough for ASCII names.
        for (std::size_t k = 0; k + 1 < length; k += 2) out.push_back(static_cast<char>(u16(*name, offset + k)));
        return out;
    }
    return {};
}

}  // namespace

TEST(SubstituteFaces, EveryFaceIsACompleteFileOfItsFamilyAndStyle) {
    struct Case {
        std::string_view file;
        std::string_view family;
        std::string_view style;
        std::size_t size;  // 0 where the packaged version differs from 2.1.5's files
    };
    const Case cases[] = {
        {"LiberationSans-Regular.ttf", "Liberation Sans", "Regular", 410712},
        {"LiberationSans-Bold.ttf", "Liberation Sans", "Bold", 414456},
        {"LiberationSans-Italic.ttf", "Liberation Sans", "Italic", 415816},
        {"LiberationSans-BoldItalic.ttf", "Liberation Sans", "Bold Italic", 408996},
        {"LiberationSerif-Regular.ttf", "Liberation Serif", "Regular", 393576},
        {"LiberationSerif-Bold.ttf", "Liberation Serif", "Bold", 370096},
        {"LiberationSerif-Italic.ttf", "Liberation Serif", "Italic", 375632},
        {"LiberationSerif-BoldItalic.ttf", "Liberation Serif", "Bold Italic", 376772},
        {"LiberationMono-Regular.ttf", "Liberation Mono", "Regular", 319508},
        {"LiberationMono-Bold.ttf", "Liberation Mono", "Bold", 307996},
        {"LiberationMono-Italic.ttf", "Liberation Mono", "Italic", 281536},
        {"LiberationMono-BoldItalic.ttf", "Liberation Mono", "Bold Italic", 284068},
        {"NotoNaskhArabic-Regular.ttf", "Noto Naskh Arabic", "Regular", 0},
        {"NotoNaskhArabic-Bold.ttf", "Noto Naskh Arabic", "Bold", 0},
    };
    for (const Case& c : cases) {
        auto bytes = face(c.file);
        // Ends the test on a missing face, since the checks below read through `bytes`.
        ASSERT_TRUE(bytes) << c.file;
        if (c.size != 0) {
            EXPECT_EQ(bytes->size(), c.size) << c.file;
        }
        std::string why;
        EXPECT_TRUE(complete_sfnt(*bytes, why)) << c.file << ": " << why;
        // Name 1 is the family and name 2 the style, so a valid file stored under another face's
        // name is still caught.
        EXPECT_EQ(name_record(*bytes, 1), c.family) << c.file;
        EXPECT_EQ(name_record(*bytes, 2), c.style) << c.file;
        // The same bytes every time: a view of the program's data, not a copy.
        EXPECT_EQ(face(c.file)->data(), bytes->data());
    }
}

TEST(SubstituteFaces, LiberationSansRegular) {
    auto bytes = face("LiberationSans-Regular.ttf");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 410712u);
    // The four bytes are the version 1.0 mark that opens a TrueType file.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4), (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

// Each name is one step from a real one, such as different case, no extension, a folder in front
// or a trailing space; "Arial.ttf" shows that no alias is resolved here.
TEST(SubstituteFaces, NamesMatchExactly) {
    for (std::string_view name :
         {"liberationsans-regular.ttf", "LiberationSans-Regular", "fonts/LiberationSans-Regular.ttf", "",
          "LiberationSans-Regular.ttf ", "LiberationSans-Regular.TTF", "Arial.ttf"}) {
        EXPECT_FALSE(face(name)) << name;
    }
    // Same length, different files.
    auto noto = face("NotoNaskhArabic-Bold.ttf");
    auto serif = face("LiberationSerif-Bold.ttf");
    ASSERT_TRUE(noto && serif);
    // Both names are 24 characters long, so a lookup that went by length alone would return one
    // face for both.
    EXPECT_NE(noto->data(), serif->data());
    EXPECT_NE(noto->size(), serif->size());
}

}  // namespace substitute_fonts_test
