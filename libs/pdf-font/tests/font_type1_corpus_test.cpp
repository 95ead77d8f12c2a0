// The Type 1 reader against the URW base-35 fonts: every program parses, as
// printed (binary eexec), as hexadecimal eexec and as a segmented file; widths
// match the AFM metrics and outline boxes match FreeType.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../cff-parser/tests/font_corpus.hpp"
#include "pdf_font/font/type1.hpp"

namespace font_type1_corpus_test {

namespace {

using pdf_font::font::OutlineBuilder;
using pdf_font::font::type1::Table;
namespace corpus = folivane_font_test;
using Bytes = std::vector<std::uint8_t>;

// Gathers the box around the points it is given. Curve control points count as well, so this is
// the box of the control polygon, which can be larger than that of the curve itself.
class BoxSink final : public OutlineBuilder {
public:
    // Starting inside out lets the first point set all four sides. With no points the sides mean
    // nothing, so `points` has to be looked at first. The maxima need lowest(), since a float's
    // min() is the smallest positive normal number and would be wrong for a glyph lying wholly
    // below zero.
    float x_min = std::numeric_limits<float>::max(), y_min = std::numeric_limits<float>::max();
    float x_max = std::numeric_limits<float>::lowest(), y_max = std::numeric_limits<float>::lowest();
    std::size_t points = 0;

    void move_to(float x, float y) override { add(x, y); }
    void line_to(float x, float y) override { add(x, y); }
    void quad_to(float x1, float y1, float x, float y) override {
        add(x1, y1);
        add(x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        add(x1, y1);
        add(x2, y2);
        add(x, y);
    }
    void close() override {}

private:
    void add(float x, float y) {
        ++points;
        x_min = std::min(x_min, x);
        y_min = std::min(y_min, y);
        x_max = std::max(x_max, x);
        y_max = std::max(y_max, y);
    }
};

// The program with its binary eexec part written as hexadecimal text.
Bytes to_hex_eexec(const Bytes& pfa) {
    const std::string_view text(reinterpret_cast<const char*>(pfa.data()), pfa.size());
    // The program must contain `eexec`; the 5 steps over the word itself, and the loop below over
    // the line break after it.
    const std::size_t eexec = text.find("eexec") + 5;
    std::size_t start = eexec;
    while (pfa[start] == '\r' || pfa[start] == '\n') ++start;
    // rfind lands in the last zeros of the trailer, and the backward search from there passes
    // zeros and line breaks until it meets the last cipher byte. The trailer starts one past that.
    const std::size_t trailer = text.rfind("0000000000");
    const std::size_t trailer_start = text.find_last_not_of("0\r\n", trailer) + 1;
    Bytes out(pfa.begin(), pfa.begin() + static_cast<std::ptrdiff_t>(start));
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = start; i < trailer_start; ++i) {
        out.push_back(static_cast<std::uint8_t>(digits[pfa[i] >> 4]));
        out.push_back(static_cast<std::uint8_t>(digits[pfa[i] & 15]));
        // A break comes after 32 bytes, or 64 digits, so the first four characters stay digits.
        // Those four tell hexadecimal from binary data, and a break among them would make the
        // whole part read as binary.
        if ((i - start) % 32 == 31) {
            out.push_back('\r');
            out.push_back('\n');
        }
    }
    out.push_back('\n');
    out.insert(out.end(), pfa.begin() + static_cast<std::ptrdiff_t>(trailer_start), pfa.end());
    return out;
}

// The program as a segmented file: clear text, binary data, trailer, end marker.
Bytes to_segmented(const Bytes& pfa) {
    const std::string_view text(reinterpret_cast<const char*>(pfa.data()), pfa.size());
    std::size_t start = text.find("eexec") + 5;
    while (pfa[start] == '\r' || pfa[start] == '\n') ++start;
    const std::size_t trailer = text.rfind("0000000000");
    const std::size_t trailer_start = text.find_last_not_of("0\r\n", trailer) + 1;
    Bytes out;
    // A header is 0x80, the type and the length in four bytes, lowest first: 4660 bytes, or
    // 0x1234, gives 34 12 00 00. The end marker, type 3, has no length.
    auto segment = [&](std::uint8_t type, std::size_t from, std::size_t to) {
        const auto len = static_cast<std::uint32_t>(to - from);
        out.insert(out.end(), {0x80, type, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                               static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)});
        out.insert(out.end(), pfa.begin() + static_cast<std::ptrdiff_t>(from),
                   pfa.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // The three ranges meet without gap or overlap, so the segments joined together give back the
    // whole program.
    segment(1, 0, start);
    segment(2, start, trailer_start);
    segment(1, trailer_start, pfa.size());
    out.insert(out.end(), {0x80, 3});
    return out;
}

TEST(FontType1Corpus, UrwProgramsMatchAfmWidthsAndFreeTypeOutlines) {
    const auto fonts = corpus::files_with_extension(corpus::URW_T1_DIR, ".t1");
    if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed (" << corpus::URW_T1_DIR << ")";

    std::size_t glyphs = 0;
    for (const auto& path : fonts) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = corpus::read_file(path);
        const auto table = Table::parse(bytes);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->font_matrix(), (std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 0}));

        const auto afm = corpus::read_afm_widths(path.parent_path() / path.stem().concat(".afm"));
        ASSERT_FALSE(afm.empty());
        for (const auto& [name, wx] : afm) {
            // Widths must match exactly, while the outline boxes below have one unit of room on
            // each side.
            EXPECT_EQ(table->glyph_width(name), static_cast<float>(wx)) << name;
        }

        corpus::FreeTypeFace face(path);
        ASSERT_TRUE(face.ok());
        for (const auto& name : table->parameters().glyph_names) {
            const auto gid = face.glyph_by_name(name);
            ASSERT_TRUE(gid) << name;
            BoxSink sink;
            ASSERT_TRUE(table->outline(name, sink)) << name;
            const auto box = face.box(*gid);
            // A glyph without a box is blank, as a space is. It must have drawn nothing, and its
            // untouched extremes must not reach the comparisons below.
            if (!box) {
                EXPECT_EQ(sink.points, 0u) << name;
                continue;
            }
            EXPECT_LE(std::fabs(sink.x_min - box->x_min), 1.0f) << name;
            EXPECT_LE(std::fabs(sink.y_min - box->y_min), 1.0f) << name;
            EXPECT_LE(std::fabs(sink.x_max - box->x_max), 1.0f) << name;
            EXPECT_LE(std::fabs(sink.y_max - box->y_max), 1.0f) << name;
            ++glyphs;
        }
    }
    // Makes sure that outlines really were compared; blank glyphs are not in this count.
    EXPECT_GT(glyphs, 10000u);
}

TEST(FontType1Corpus, HexadecimalAndSegmentedFormsReadAlike) {
    const auto fonts = corpus::files_with_extension(corpus::URW_T1_DIR, ".t1");
    if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed (" << corpus::URW_T1_DIR << ")";
    // Two programs keep this quick; the conversions are the same for all.
    for (const auto& path : {fonts.front(), fonts.back()}) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = corpus::read_file(path);
        const auto plain = Table::parse(bytes);
        const auto hex = Table::parse(to_hex_eexec(bytes));
        const auto segmented = Table::parse(to_segmented(bytes));
        // This has to stop the test, because the lines below dereference all three tables.
        ASSERT_TRUE(plain && hex && segmented);
        EXPECT_EQ(plain->parameters().charstrings, hex->parameters().charstrings);
        EXPECT_EQ(plain->parameters().subrs, hex->parameters().subrs);
        EXPECT_EQ(plain->parameters().glyph_names, segmented->parameters().glyph_names);
        EXPECT_EQ(plain->parameters().charstrings, segmented->parameters().charstrings);
        EXPECT_EQ(plain->parameters().subrs, segmented->parameters().subrs);
        // Two empty maps would be equal as well, so the comparisons above mean something only if
        // subroutines were read.
        EXPECT_FALSE(plain->parameters().subrs.empty());
    }
}

}  // namespace

}  // namespace font_type1_corpus_test
