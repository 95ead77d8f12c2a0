/*
 * Checks the embedded CFF programs of the standard fonts by parsing them with a small reader of
 * its own. CharsetReader walks from the header through the INDEXes to the Top DICT, whose two
 * offsets lead to the glyph count and the charset. read() has to succeed before the font name and
 * glyph names mean anything. One test compares font names, the other compares glyph names with the
 * sets the fonts must cover.
 */
#include "pdf_standard_fonts/cff_programs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cff_parser/std_strings.hpp"

namespace cff_programs_test {

using pdf_standard_fonts::cff_program;
using pdf_standard_fonts::StandardFont;

namespace {

// Just enough CFF to list a font's name and glyph names: header, the INDEXes
// before the charset, two Top DICT entries and the three charset formats.
class CharsetReader {
public:
    // Holds a view of the bytes and no copy, so they must outlive the reader.
    explicit CharsetReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool read() {
        if (data_.size() < 4 || data_[0] != 1) return false;
        // Byte 2 is the header's own size, so the first INDEX is found there and not at a fixed
        // offset.
        std::size_t pos = data_[2];
        // Each call moves pos past the INDEX it read, so these three must stay in file order.
        auto names = index(pos);
        auto top = index(pos);
        auto strings = index(pos);
        if (!names || !top || !strings || names->size() != 1 || top->size() != 1) return false;
        font_name_ = as_string((*names)[0]);
        // Has to be complete before the charset is read, since sid_name looks custom names up
        // here.
        for (auto s : *strings) strings_.push_back(as_string(s));
        std::size_t charset = 0;
        std::size_t charstrings = 0;
        if (!top_dict((*top)[0], charset, charstrings)) return false;
        // Only the number of CharStrings is needed: a charset doesn't store its length, so the
        // glyph count tells where it ends.
        std::size_t cs = charstrings;
        auto glyphs = index(cs);
        if (!glyphs) return false;
        return read_charset(charset, glyphs->size());
    }

    const std::string& font_name() const { return font_name_; }
    const std::set<std::string>& glyph_names() const { return glyph_names_; }

private:
    using Span = std::span<const std::uint8_t>;

    static std::string as_string(Span s) { return {s.begin(), s.end()}; }

    // Reads a big-endian number, so the bytes 01 87 give 391. Reading past the end gives nullopt.
    std::optional<std::size_t> uint(std::size_t at, std::size_t size) const {
        if (at + size > data_.size()) return std::nullopt;
        std::size_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = v << 8 | data_[at + k];
        return v;
    }

    // Splits an INDEX into its items and moves pos behind it; on failure pos stays where it was.
    std::optional<std::vector<Span>> index(std::size_t& pos) const {
        auto count = uint(pos, 2);
        if (!count) return std::nullopt;
        // An empty INDEX is the two-byte count alone, with no offset size or offsets after it.
        if (*count == 0) {
            pos += 2;
            return std::vector<Span>{};
        }
        auto off_size = uint(pos + 2, 1);
        if (!off_size || *off_size < 1 || *off_size > 4) return std::nullopt;
        const std::size_t offsets = pos + 3;
        // Offsets count from the byte before the data, hence the minus one. With pos 4, one item
        // and one-byte offsets 1 and 19, offsets is 7 and base is 8, so the item covers bytes 9 to
        // 26 and pos becomes 27.
        const std::size_t base = offsets + (*count + 1) * *off_size - 1;
        std::vector<Span> items;
        for (std::size_t i = 0; i < *count; ++i) {
            auto a = uint(offsets + i * *off_size, *off_size);
            auto b = uint(offsets + (i + 1) * *off_size, *off_size);
            if (!a || !b || *b < *a || base + *b > data_.size()) return std::nullopt;
            items.push_back(data_.subspan(base + *a, *b - *a));
        }
        // This offset was already read as b in the loop's last turn, so it can't be missing here.
        pos = base + *uint(offsets + *count * *off_size, *off_size);
        return items;
    }

    // Operands come before their operator in a DICT, so they are gathered until one turns up. Only
    // operators 15 (charset) and 17 (CharStrings) are kept.
    static bool top_dict(Span dict, std::size_t& charset, std::size_t& charstrings) {
        std::vector<long> operands;
        for (std::size_t i = 0; i < dict.size();) {
            const std::uint8_t b = dict[i];
            if (b >= 32 && b <= 246) {
                // One byte covers -107 to 107; the two-byte forms below go on from 108 to 1131 and
                // from -108 to -1131.
                operands.push_back(b - 139);
                i += 1;
            } else if (b >= 247 && b <= 250 && i + 1 < dict.size()) {
                operands.push_back((b - 247) * 256 + dict[i + 1] + 108);
                i += 2;
            } else if (b >= 251 && b <= 254 && i + 1 < dict.size()) {
                operands.push_back(-(b - 251) * 256 - dict[i + 1] - 108);
                i += 2;
            } else if (b == 28 && i + 2 < dict.size()) {
                operands.push_back(static_cast<std::int16_t>(dict[i + 1] << 8 | dict[i + 2]));
                i += 3;
            } else if (b == 29 && i + 4 < dict.size()) {
                // Put together unsigned, so that a high top byte isn't shifted into a sign bit;
                // the cast then restores the sign.
                operands.push_back(static_cast<std::int32_t>(std::uint32_t{dict[i + 1]} << 24 |
                                                             std::uint32_t{dict[i + 2]} << 16 |
                                                             std::uint32_t{dict[i + 3]} << 8 | dict[i + 4]));
                i += 5;
            } else if (b == 30) {
                // A real: nibbles up to an 0xf nibble; its value is not needed.
                ++i;
                while (i < dict.size() && (dict[i] & 0x0F) != 0x0F && (dict[i] >> 4) != 0x0F) ++i;
                ++i;
                // A zero stands in for the real number, so that the operator still sees an
                // operand.
                operands.push_back(0);
            } else if (b <= 21) {
                // Byte 12 introduces a two-byte operator. Adding 1200 keeps it apart from the
                // plain ones: 12 15 becomes 1215, not charset.
                const int op = b == 12 && i + 1 < dict.size() ? 1200 + dict[++i] : b;
                ++i;
                if (op == 15 && !operands.empty()) charset = static_cast<std::size_t>(operands.back());
                if (op == 17 && !operands.empty()) charstrings = static_cast<std::size_t>(operands.back());
                operands.clear();
            } else {
                // A reserved byte, or a number cut off by the end of the DICT.
                return false;
            }
        }
        // A missing charset is allowed and leaves offset 0, the predefined one; missing
        // CharStrings are not.
        return charstrings != 0;
    }

    std::string sid_name(std::size_t sid) const {
        // The range test uses the full sid, because the cast keeps just 16 bits and could turn a
        // large one into a standard name.
        if (auto s = cff_parser::std_strings::standard_string(static_cast<std::uint16_t>(sid)); s && sid < 391) {
            return std::string(*s);
        }
        // Custom strings start at 391, so SID 393 is strings_[2]; past the last one the name is
        // empty.
        const std::size_t custom = sid - 391;
        return custom < strings_.size() ? strings_[custom] : std::string();
    }

    bool read_charset(std::size_t offset, std::size_t glyphs) {
        glyph_names_.insert(".notdef");
        if (offset == 0) {
            // In the predefined charset the SID equals the glyph index.
            for (std::size_t sid = 1; sid < glyphs; ++sid) glyph_names_.insert(sid_name(sid));
            return true;
        }
        auto format = uint(offset, 1);
        if (!format) return false;
        std::size_t pos = offset + 1;
        // Glyph 0 is .notdef and isn't stored in the charset, so counting starts at one.
        std::size_t have = 1;
        while (have < glyphs) {
            auto first = uint(pos, 2);
            if (!first) return false;
            if (*format == 0) {
                glyph_names_.insert(sid_name(*first));
                pos += 2;
                ++have;
                continue;
            }
            const std::size_t size = *format == 1 ? 1 : 2;
            auto left = uint(pos + 2, size);
            if (!left || *format > 2) return false;
            // A range holds its first SID and how many follow, so 34 with 25 left names 26 glyphs.
            // The second condition stops a range that runs past the glyph count.
            for (std::size_t k = 0; k <= *left && have < glyphs; ++k, ++have) glyph_names_.insert(sid_name(*first + k));
            pos += 2 + size;
        }
        return true;
    }

    Span data_;
    std::string font_name_;
    std::vector<std::string> strings_;
    std::set<std::string> glyph_names_;
};

}  // namespace

TEST(CffPrograms, EachStandardFontHasItsUrwFace) {
    const std::pair<StandardFont::Value, std::string_view> expected[] = {
        {StandardFont::Helvetica, "NimbusSans-Regular"},
        {StandardFont::HelveticaBold, "NimbusSans-Bold"},
        {StandardFont::HelveticaOblique, "NimbusSans-Italic"},
        {StandardFont::HelveticaBoldOblique, "NimbusSans-BoldItalic"},
        {StandardFont::TimesRoman, "NimbusRoman-Regular"},
        {StandardFont::TimesBold, "NimbusRoman-Bold"},
        {StandardFont::TimesItalic, "NimbusRoman-Italic"},
        {StandardFont::TimesBoldItalic, "NimbusRoman-BoldItalic"},
        {StandardFont::Courier, "NimbusMonoPS-Regular"},
        {StandardFont::CourierBold, "NimbusMonoPS-Bold"},
        {StandardFont::CourierOblique, "NimbusMonoPS-Italic"},
        {StandardFont::CourierBoldOblique, "NimbusMonoPS-BoldItalic"},
        {StandardFont::Symbol, "StandardSymbolsPS"},
        {StandardFont::ZapfDingbats, "D050000L"},
    };
    for (const auto& [font, face] : expected) {
        const auto program = cff_program(font);
        // Fails on an empty or tiny program before any parsing.
        ASSERT_GT(program.size(), 1000u) << face;
        CharsetReader reader(program);
        ASSERT_TRUE(reader.read()) << face;
        EXPECT_EQ(reader.font_name(), face);
    }
}

// The programs must cover the glyph names of the standard fonts: the standard
// Latin character set (the ISO Adobe set and the Euro) for the twelve text
// fonts, and the Symbol and ZapfDingbats sets.
TEST(CffPrograms, GlyphNamesCoverTheStandardSets) {
    std::vector<std::string> latin;
    // Starts at 1 because SID 0 is .notdef.
    for (std::uint16_t sid = 1; sid <= 228; ++sid) latin.emplace_back(*cff_parser::std_strings::standard_string(sid));
    latin.emplace_back("Euro");

    std::vector<std::string> dingbats{"space"};
    for (int i = 1; i <= 206; ++i) {
        // Skips the same numbers that the ZapfDingbats table lacks: 206 less 5, plus the space,
        // makes 202.
        if (i == 80 || (i >= 113 && i <= 116)) continue;
        dingbats.push_back("a" + std::to_string(i));
    }
    ASSERT_EQ(dingbats.size(), 202u);

    // Symbol: the 190 names of its glyph table (counted below) and the space.
    const std::vector<std::string> symbol{"space"};

    // Relies on the enumerators running from 0 to COUNT - 1 without gaps.
    for (std::size_t i = 0; i < StandardFont::COUNT; ++i) {
        const StandardFont font(static_cast<StandardFont::Value>(i));
        CharsetReader reader(cff_program(font));
        ASSERT_TRUE(reader.read()) << font.base_font_name();
        const auto& names = reader.glyph_names();
        const auto& wanted = font == StandardFont::Symbol         ? symbol
                             : font == StandardFont::ZapfDingbats ? dingbats
                                                                  : latin;
        for (const std::string& name : wanted) {
            EXPECT_TRUE(names.contains(name)) << font.base_font_name() << " lacks " << name;
        }
        if (font == StandardFont::Symbol) {
            std::size_t mapped = 0;
            // The set holds no duplicates and the table has 190 distinct names, so a count of 190
            // means that none is missing. Glyphs outside the table add nothing.
            for (const std::string& name : names) mapped += font.glyph_name_to_char(name).has_value();
            EXPECT_EQ(mapped, 190u) << "every Symbol table name is a glyph of the Symbol program";
        }
    }
}

}  // namespace cff_programs_test
