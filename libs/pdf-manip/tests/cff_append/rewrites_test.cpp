#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

namespace {
namespace cff_rewrites_test {

using namespace pdf_manip::cff_append;
using folivane_font_test::build_cff;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_font_test::dict_int;
using folivane_font_test::dict_op;

// Glyphs: 0 .notdef (default width), 1 A (width 600), 2 B (width operand
// through local subroutine 0), 3 C (starts with rlineto). nominalWidthX
// 100, defaultWidthX 250.
CffSpec latin(bool with_bad_glyph = false) {
    CffSpec s;
    // Glyph 1's width operand in its shortest form (500 = 248 136), as the
    // rewrite writes it.
    s.charstrings = {Charstring().op(14), Charstring().op(248).op(136).op(14), Charstring().n(-107).op(10).op(14)};
    s.charset = Bytes{0, 0, 34, 0, 35};
    if (with_bad_glyph) {
        s.charstrings.push_back(Charstring().ns({1, 2}).op(5).op(14));
        s.charset->insert(s.charset->end(), {0, 36});
    }
    s.local_subrs = {Charstring().n(300).op(11)};
    folivane_font_test::append(s.private_extra, dict_int(250));
    folivane_font_test::append(s.private_extra, dict_op(20));
    folivane_font_test::append(s.private_extra, dict_int(100));
    folivane_font_test::append(s.private_extra, dict_op(21));
    return s;
}

std::optional<double> width_of(const Bytes& program, std::uint16_t glyph) {
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table) return std::nullopt;
    return table->glyph_width_f64(cff_parser::GlyphId{glyph});
}

TEST(CffAppendRewrites, CharstringWidths) {
    const Bytes program = build_cff(latin());
    ASSERT_EQ(width_of(program, 1), 600);
    ASSERT_EQ(width_of(program, 2), 400);
    EXPECT_EQ(set_charstring_widths(program, {}), program);
    EXPECT_EQ(set_charstring_widths(program, {{1, 600}}), program);

    struct Case {
        std::uint16_t glyph;
        double width;
        std::optional<double> read_back;  // none: no result
    };
    const std::vector<Case> cases = {
        {1, 500, 500},
        {1, 250, 250},                   // the default: operand removed
        {1, 100.5, 100.5},               // 255 and the 16.16 value
        {1, 32767 + 100, 32867},         // d = 32767 still fits
        {1, 32767 + 500, std::nullopt},  // no Type 2 number holds d
        {1, -40000, std::nullopt},
        {2, 700, 700},  // through the inlined subroutine
        {0, 333, 333},
        {3, 500, std::nullopt},  // past the glyph count
    };
    for (const Case& c : cases) {
        const auto out = set_charstring_widths(program, {{c.glyph, c.width}});
        ASSERT_EQ(out.has_value(), c.read_back.has_value()) << c.glyph << " " << c.width;
        if (!out) continue;
        EXPECT_EQ(width_of(*out, c.glyph), c.read_back) << c.width;
        for (std::uint16_t g = 0; g < 3; ++g) {
            if (g == c.glyph) continue;
            EXPECT_EQ(width_of(*out, g), width_of(program, g)) << g;
        }
        // Untouched bytes: the input up to its length, except the CharStrings
        // operand (five bytes here, so it is patched in place) and the old
        // CharStrings INDEX, now unreferenced and zeroed.
        ASSERT_GT(out->size(), program.size());
        const auto spans = top_dict_spans(program);
        ASSERT_TRUE(spans);
        const std::size_t old_end = parse_index(program, spans->charstrings_offset)->end;
        for (std::size_t i = 0; i < program.size(); ++i) {
            if (i >= spans->charstrings.start && i < spans->charstrings.start + spans->charstrings.len) continue;
            const bool old_index = i >= spans->charstrings_offset && i < old_end;
            ASSERT_EQ((*out)[i], old_index ? 0 : program[i]) << "byte " << i;
        }
    }
    const auto d = set_charstring_widths(program, {{1, 250}});
    ASSERT_TRUE(d);
    const auto spans = top_dict_spans(*d);
    const auto items = parse_index(*d, spans->charstrings_offset);
    EXPECT_EQ(items->items[1], (Bytes{14}));
    const auto inlined = set_charstring_widths(program, {{1, 500}, {2, 400}});
    ASSERT_TRUE(inlined);
    const auto inlined_items = parse_index(*inlined, top_dict_spans(*inlined)->charstrings_offset);
    EXPECT_EQ(inlined_items->items[2], (Bytes{247, 192, 14}));  // 300: the call replaced by the subroutine
    EXPECT_FALSE(set_charstring_widths(build_cff(latin(true)), {{3, 500}}));
}

// Where the width operand stands when calls come first. Local subroutines
// (bias 107): 0 returns at once, 1 pushes a width and a stem, 2 to 6 call
// each other down to 1 (six calls deep). nominalWidthX 100,
// defaultWidthX 250.
CffSpec calls() {
    CffSpec s;
    const Bytes lead = Charstring().n(-107).op(10);  // subroutine 0: pushes nothing
    s.charstrings = {
        Charstring().op(14),
        Charstring().n(-107).op(10).ns({500, 0, 40}).op(1).op(14),     // own width after a call
        Charstring().n(-105).op(10).op(14),                            // width six calls down
        Charstring().n(-107).op(10).ns({0, 40}).op(1).op(14),          // no width
        Charstring().ns({10, 20}).n(-107).op(10).n(30).op(21).op(14),  // rmoveto's third number
        Charstring().ns({1, 2, 3}).op(22).op(14),                      // hmoveto with three: unreadable
        Charstring().ns({5, 0, 0, 65, 66}).op(14),                     // seac-like endchar with a width
        Charstring().ns({0, 40}).op(19).raw({0x80}).op(14),            // hintmask, no width
    };
    s.charset = Bytes{0, 0, 34, 0, 35, 0, 36, 0, 37, 0, 38, 0, 39, 0, 40};
    s.local_subrs = {Charstring().op(11), Charstring().ns({200, 0, 40}).op(1).op(11)};
    for (int k = 2; k <= 6; ++k) s.local_subrs.push_back(Charstring().n(k == 6 ? -106 : k + 1 - 107).op(10).op(11));
    // 7 to 15 each call the next one 30 times, 16 returns: 30^9 calls
    // within the depth, for glyph 8.
    for (int k = 7; k <= 15; ++k) {
        Charstring c;
        for (int i = 0; i < 30; ++i) c.n(k + 1 - 107).op(10);
        s.local_subrs.push_back(c.op(11));
    }
    s.local_subrs.push_back(Charstring().op(11));
    s.charstrings.push_back(Charstring().n(7 - 107).op(10).n(0).op(14));
    s.charset->insert(s.charset->end(), {0, 41});
    folivane_font_test::append(s.private_extra, dict_int(250));
    folivane_font_test::append(s.private_extra, dict_op(20));
    folivane_font_test::append(s.private_extra, dict_int(100));
    folivane_font_test::append(s.private_extra, dict_op(21));
    return s;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CffAppendRewrites, WidthAfterCalls) {
    const Bytes program = build_cff(calls());
    ASSERT_EQ(width_of(program, 1), 600);
    ASSERT_EQ(width_of(program, 2), 300);
    ASSERT_EQ(width_of(program, 3), 250);
    ASSERT_EQ(width_of(program, 4), 110);
    ASSERT_EQ(width_of(program, 6), 105);
    struct Case {
        std::uint16_t glyph;
        double width;
        std::optional<Bytes> charstring;  // none: no result
    };
    const Bytes call0 = Charstring().n(-107).op(10);
    const Bytes stem = Charstring().ns({0, 40}).op(1).op(14);
    const std::vector<Case> cases = {
        // The number after the call is replaced where it stands, not
        // pushed below it (which would leave two widths).
        {1, 700, join({call0, *t2_int(600), stem})},
        {1, 250, join({call0, stem})},
        // Six calls down: the chain is copied into the glyph.
        {2, 700, join({*t2_int(600), stem})},
        // No width: one goes first, below whatever the calls push.
        {3, 700, join({*t2_int(600), call0, stem})},
        {4, 700, join({*t2_int(600), Charstring().n(20), call0, Charstring().n(30).op(21).op(14)})},
        {5, 700, std::nullopt},
        {6, 700, join({*t2_int(600), Charstring().ns({0, 0, 65, 66}).op(14)})},
        {7, 700, join({*t2_int(600), Charstring().ns({0, 40}).op(19).raw({0x80}).op(14)})},
        {8, 700, std::nullopt},  // cut off, not run to the end
    };
    for (const Case& c : cases) {
        const auto out = set_charstring_widths(program, {{c.glyph, c.width}});
        ASSERT_EQ(out.has_value(), c.charstring.has_value()) << c.glyph;
        if (!out) continue;
        EXPECT_EQ(width_of(*out, c.glyph), c.width) << c.glyph;
        const auto items = parse_index(*out, top_dict_spans(*out)->charstrings_offset);
        EXPECT_EQ(items->items[c.glyph], *c.charstring) << c.glyph;
        for (std::uint16_t g = 0; g < 8; ++g) {
            if (g != c.glyph) {
                EXPECT_EQ(width_of(*out, g), width_of(program, g)) << c.glyph << " " << g;
            }
        }
    }
}

// The bundled programs, whose glyphs mostly start with calls several
// levels deep: every glyph takes a new width and draws what it drew.
TEST(CffAppendRewrites, StandardProgramWidths) {
    using pdf_standard_fonts::StandardFont;
    for (const StandardFont font :
         {StandardFont::Helvetica, StandardFont::HelveticaBold, StandardFont::TimesRoman,
          StandardFont::CourierBoldOblique, StandardFont::Symbol, StandardFont::ZapfDingbats}) {
        const auto span = pdf_standard_fonts::cff_program(font);
        const Bytes program(span.begin(), span.end());
        const auto before = cff_parser::cff::Table::parse(program);
        ASSERT_TRUE(before) << font.base_font_name();
        for (const double width : {611.0, 278.5}) {
            std::map<std::uint16_t, double> widths;
            for (std::uint16_t g = 1; g < before->glyph_count; ++g) widths[g] = width;
            const auto out = set_charstring_widths(program, widths);
            ASSERT_TRUE(out) << font.base_font_name() << " " << width;
            const auto after = cff_parser::cff::Table::parse(*out);
            ASSERT_TRUE(after);
            // The old CharStrings INDEX (the Top DICT rewritten in front of
            // it) is zeroed: at least its length in zeros more.
            const auto spans = top_dict_spans(program);
            const auto old = parse_index(program, spans->charstrings_offset);
            const auto zeros = [](auto first, auto last) { return std::count(first, last, std::uint8_t{0}); };
            const auto old_first = program.begin() + static_cast<std::ptrdiff_t>(spans->charstrings_offset);
            const auto old_last = program.begin() + static_cast<std::ptrdiff_t>(old->end);
            EXPECT_GE(zeros(out->begin(), out->end()),
                      zeros(program.begin(), program.end()) - zeros(old_first, old_last) + (old_last - old_first));
            EXPECT_EQ(after->glyph_width_f64(cff_parser::GlyphId{0}), before->glyph_width_f64(cff_parser::GlyphId{0}));
            for (std::uint16_t g = 1; g < before->glyph_count; ++g) {
                ASSERT_EQ(after->glyph_width_f64(cff_parser::GlyphId{g}), width) << font.base_font_name() << " " << g;
                retain_charstrings_detail::Outline a;
                retain_charstrings_detail::Outline b;
                const bool drawn = before->outline(cff_parser::GlyphId{g}, a).has_value();
                ASSERT_EQ(after->outline(cff_parser::GlyphId{g}, b).has_value(), drawn) << g;
                ASSERT_EQ(a.words, b.words) << font.base_font_name() << " " << g;
            }
        }
    }
}

// A program whose Top DICT writes every offset in the three-byte form, with
// its CharStrings last and more than 32767 bytes long: a CharStrings INDEX
// appended at its end cannot be pointed at in three bytes.
Bytes three_byte_program() {
    const auto b16 = [](std::size_t v) {
        return Bytes{28, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    const Bytes charset{0, 0, 34};
    const Bytes priv{139, 20, 139, 21};
    Bytes big;
    for (int i = 0; i < 11000; ++i) big.insert(big.end(), {139, 139, 21});
    big.push_back(14);
    const Bytes charstrings = write_index(std::vector<Bytes>{{139, 14}, big});
    const std::size_t charset_at = 4 + 6 + 20 + 2 + 2;
    const std::size_t private_at = charset_at + charset.size();
    const std::size_t charstrings_at = private_at + priv.size();
    Bytes top;
    for (const Bytes& part :
         {b16(charstrings_at), Bytes{17}, b16(charset_at), Bytes{15}, b16(priv.size()), b16(private_at), Bytes{18}})
        top.insert(top.end(), part.begin(), part.end());
    Bytes out{1, 0, 4, 4, 0, 1, 1, 1, 2, 'T', 0, 1, 1, 1, static_cast<std::uint8_t>(1 + top.size())};
    out.insert(out.end(), top.begin(), top.end());
    out.insert(out.end(), {0, 0, 0, 0});
    for (const Bytes& part : {charset, priv, charstrings}) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A program whose Private DICT lies inside its CharStrings INDEX (glyph
// 1's bytes): the INDEX a width rewrite leaves behind is not zeroed then.
TEST(CffAppendRewrites, PrivateDictInsideTheOldIndexIsKept) {
    const auto b16 = [](std::size_t v) {
        return Bytes{28, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    const Bytes charset{0, 0, 34};
    const Bytes priv{139, 20, 139, 21};  // defaultWidthX 0, nominalWidthX 0
    Bytes glyph1 = priv;
    glyph1.push_back(14);
    const Bytes charstrings = write_index(std::vector<Bytes>{{139, 14}, glyph1});
    const std::size_t charset_at = 4 + 6 + 20 + 2 + 2;
    const std::size_t charstrings_at = charset_at + charset.size();
    // After the count, the offset size, three 4-byte offsets and glyph 0.
    const std::size_t private_at = charstrings_at + 2 + 1 + 3 * 4 + 2;
    Bytes top;
    for (const Bytes& part :
         {b16(charstrings_at), Bytes{17}, b16(charset_at), Bytes{15}, b16(priv.size()), b16(private_at), Bytes{18}})
        top.insert(top.end(), part.begin(), part.end());
    Bytes program{1, 0, 4, 4, 0, 1, 1, 1, 2, 'T', 0, 1, 1, 1, static_cast<std::uint8_t>(1 + top.size())};
    program.insert(program.end(), top.begin(), top.end());
    program.insert(program.end(), {0, 0, 0, 0});
    for (const Bytes& part : {charset, charstrings}) program.insert(program.end(), part.begin(), part.end());
    ASSERT_EQ(Bytes(program.begin() + static_cast<std::ptrdiff_t>(private_at),
                    program.begin() + static_cast<std::ptrdiff_t>(private_at + priv.size())),
              priv);
    ASSERT_EQ(private_widths(program), (std::pair<std::int32_t, std::int32_t>{0, 0}));

    const auto out = set_charstring_widths(program, {{0, 500}});
    ASSERT_TRUE(out);
    EXPECT_EQ(width_of(*out, 0), 500);
    EXPECT_EQ(private_widths(*out), private_widths(program));
    // Every old byte but the CharStrings operand, the old INDEX among them.
    const auto operand = top_dict_spans(program)->charstrings;
    for (std::size_t i = 0; i < program.size(); ++i) {
        if (i < operand.start || i >= operand.start + operand.len) {
            ASSERT_EQ((*out)[i], program[i]) << "byte " << i;
        }
    }
}

TEST(CffAppendRewrites, WideOffsets) {
    const Bytes program = three_byte_program();
    ASSERT_GT(program.size(), 32767u);
    ASSERT_TRUE(cff_parser::cff::Table::parse(program));
    const auto out = set_charstring_widths(program, {{1, 500}});
    ASSERT_TRUE(out);
    EXPECT_EQ(width_of(*out, 1), 500);
    EXPECT_EQ(width_of(*out, 0), 0);
    const auto names = parse_index(*out, (*out)[2]);
    const auto top = parse_index(*out, names->end);
    const auto entries = parse_dict(top->items.front());
    ASSERT_TRUE(entries);
    for (const DictEntry& e : *entries) {
        if (e.op == Bytes{15} || e.op == Bytes{17}) {
            EXPECT_EQ(e.operands.size(), 5u);
        }
        if (e.op == Bytes{18}) {
            EXPECT_EQ(e.operands.size(), 10u);
        }
        ASSERT_FALSE(e.operands.empty());
        EXPECT_EQ(e.operands.front(), 29);
    }
    const auto blank = try_append_blank_glyph(program, 0);
    ASSERT_TRUE(blank);
    const auto table = cff_parser::cff::Table::parse(*blank);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 3u);
    EXPECT_EQ(table->glyph_name(cff_parser::GlyphId{2}), "space");
}

TEST(CffAppendRewrites, BlankGlyph) {
    const Bytes program = build_cff(latin());
    const auto out = try_append_blank_glyph(program, 277.5);
    ASSERT_TRUE(out);
    const auto table = cff_parser::cff::Table::parse(*out);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 4u);
    EXPECT_EQ(table->glyph_name(cff_parser::GlyphId{3}), "space");
    EXPECT_EQ(width_of(*out, 3), 278);
    // The default width is endchar alone.
    const auto at_default = try_append_blank_glyph(program, 250);
    ASSERT_TRUE(at_default);
    const auto items = parse_index(*at_default, top_dict_spans(*at_default)->charstrings_offset);
    EXPECT_EQ(items->items.back(), (Bytes{14}));

    CffSpec with_space = latin();
    with_space.charset = Bytes{0, 0, 1, 0, 35};
    CffSpec predefined = latin();
    predefined.charset.reset();
    predefined.charset_predefined = 0;
    CffSpec cid;
    cid.cid = true;
    cid.charstrings = {Charstring().n(0).op(14)};
    cid.charset = Bytes{0};
    cid.font_dicts.resize(1);
    cid.fd_select = {0, 0};
    CffSpec short_charset = latin();
    short_charset.charset = Bytes{0, 0, 34};
    struct Case {
        const char* what;
        Bytes program;
        BlankGlyphFailure kind;
    };
    const std::vector<Case> cases = {
        {"space already", build_cff(with_space), BlankGlyphFailure::HasSpace},
        {"predefined charset", build_cff(predefined), BlankGlyphFailure::TopDictSpans},
        {"CID-keyed", build_cff(cid), BlankGlyphFailure::TopDictSpans},
        {"not a program", Bytes{1, 0}, BlankGlyphFailure::TopDictSpans},
    };
    for (const Case& c : cases) {
        const auto r = try_append_blank_glyph(c.program, 0);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.kind) << c.what;
    }
}

// Glyphs 0-3 with CIDs 0, 7, 99, 120 over two Font DICTs (FDSelect 0 1 0 1,
// or the one given): Font DICT 0 with defaultWidthX 500 and nominalWidthX
// 100, Font DICT 1 with 700 and -50 and a local subroutine pushing 640.
// Widths: 500, 100, 300, 590 (glyph 3's width in the subroutine).
CffSpec two_font_dicts(Bytes fd_select = {0, 0, 1, 0, 1}) {
    CffSpec s;
    s.cid = true;
    s.charstrings = {Charstring().op(14), Charstring().n(150).op(14), Charstring().n(200).op(14),
                     Charstring().n(-107).op(10).ns({0, 0}).op(21).op(14)};
    s.charset = Bytes{0, 0, 7, 0, 99, 0, 120};
    s.font_dicts.resize(2);
    for (const auto& [fd, fallback, nominal] : {std::tuple{0, 500, 100}, std::tuple{1, 700, -50}}) {
        folivane_font_test::append(s.font_dicts[fd].private_extra, dict_int(fallback));
        folivane_font_test::append(s.font_dicts[fd].private_extra, dict_op(20));
        folivane_font_test::append(s.font_dicts[fd].private_extra, dict_int(nominal));
        folivane_font_test::append(s.font_dicts[fd].private_extra, dict_op(21));
    }
    s.font_dicts[1].subrs = {Charstring().n(640).op(11)};
    s.fd_select = std::move(fd_select);
    return s;
}

// The CharStrings items of any program's first Top DICT.
std::optional<Index> charstrings_of(const Bytes& program) {
    const auto names = parse_index(program, program[2]);
    const auto top = names ? parse_index(program, names->end) : std::nullopt;
    const auto entries = top ? parse_dict(top->items.front()) : std::nullopt;
    if (!entries) return std::nullopt;
    for (const DictEntry& e : *entries)
        if (e.op == Bytes{17})
            return parse_index(program, static_cast<std::size_t>(decode_operands(e.operands).front()));
    return std::nullopt;
}

// Each glyph of a CID-keyed program takes its width against its own Font
// DICT's Private DICT: the same width is the default of one and needs an
// operand in the other.
TEST(CffAppendRewrites, CidWidthsPerFontDict) {
    const Bytes program = build_cff(two_font_dicts());
    ASSERT_EQ(width_of(program, 0), 500);
    ASSERT_EQ(width_of(program, 1), 100);
    ASSERT_EQ(width_of(program, 2), 300);
    ASSERT_EQ(width_of(program, 3), 590);
    const Bytes end = Charstring().op(14);
    struct Case {
        std::uint16_t glyph;
        double width;
        std::optional<Bytes> charstring;  // none: no result
    };
    const std::vector<Case> cases = {
        {1, 700, end},                                                // Font DICT 1's default
        {2, 700, join({*t2_int(600), end})},                          // Font DICT 0: 700 - 100
        {2, 500, end},                                                // Font DICT 0's default
        {1, 500, join({*t2_int(550), end})},                          // Font DICT 1: 500 + 50
        {1, 800.5, join({Bytes{255, 0x03, 0x52, 0x80, 0x00}, end})},  // 850.5 in 16.16
        // The width in Font DICT 1's subroutine: the call copied in.
        {3, 1000, join({*t2_int(1050), Charstring().ns({0, 0}).op(21).op(14)})},
        {4, 500, std::nullopt},  // no glyph 4
    };
    for (const Case& c : cases) {
        const auto out = set_charstring_widths(program, {{c.glyph, c.width}});
        ASSERT_EQ(out.has_value(), c.charstring.has_value()) << c.glyph << " " << c.width;
        if (!out) continue;
        EXPECT_EQ(width_of(*out, c.glyph), c.width) << c.glyph;
        EXPECT_EQ(charstrings_of(*out)->items[c.glyph], *c.charstring) << c.glyph << " " << c.width;
        for (std::uint16_t g = 0; g < 4; ++g)
            if (g != c.glyph) {
                EXPECT_EQ(charstrings_of(*out)->items[g], charstrings_of(program)->items[g]) << g;
            }
    }
    // Every glyph at once, each against its own Font DICT.
    const auto all = set_charstring_widths(program, {{0, 600}, {1, 600}, {2, 600}, {3, 600}});
    ASSERT_TRUE(all);
    for (std::uint16_t g = 0; g < 4; ++g) EXPECT_EQ(width_of(*all, g), 600) << g;

    // An FDSelect naming a Font DICT the FDArray lacks.
    EXPECT_FALSE(set_charstring_widths(build_cff(two_font_dicts({0, 0, 1, 0, 2})), {{1, 600}}));
}

}  // namespace cff_rewrites_test
}  // namespace
