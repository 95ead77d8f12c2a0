// The Type 1 branch of the width rule over programs built here (encrypted
// with the Type 1 arithmetic), and the URW NimbusSans program with /Widths
// from its AFM file.
#include "pdf_compliance/check/type1_widths.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../../pdf-font/tests/type1_builder.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "rule_tests.hpp"

namespace type1_widths_test {

namespace {

using folivane_font_test::type1::build_type1;
using folivane_font_test::type1::Bytes;
using folivane_font_test::type1::Charstring;
using folivane_font_test::type1::Type1Spec;
namespace ops = folivane_font_test::type1::ops;
using pdf_compliance::check::check_type1_simple_widths;
using pdf_compliance::check::t1_parse_encoding;
using pdf_compliance::check::t1_read_program;
using Lines = std::vector<std::string>;

// The glyph has side bearing 0, the given width and no outline. The width rule needs no more than
// the numbers before hsbw.
Bytes glyph(std::int32_t width) { return Charstring().ns({0, width}).op(ops::HSBW).op(ops::ENDCHAR); }

// A program whose glyph A has `width` and .notdef 250 (unless `notdef` is
// false), FontMatrix scale `scale`.
Type1Spec spec_with(std::int32_t width, std::string scale = "0.001", bool notdef = true) {
    Type1Spec spec;
    spec.clear =
        fmt::format("/FontMatrix [{} 0 0 {} 0 0] readonly def\n/Encoding StandardEncoding def\n", scale, scale);
    // .notdef goes in first so that A is the last charstring. The tests rely on this order: they
    // reach A through `charstrings.back()` to replace its code or its name.
    if (notdef) spec.charstrings.emplace_back(".notdef", glyph(250));
    spec.charstrings.emplace_back("A", glyph(width));
    return spec;
}

// The defaults agree with `spec_with(556)`: code 65 is A under WinAnsiEncoding and its declared
// width is 556. A case therefore names only what it changes. `widths` is indexed by code minus
// `first`, so it needs `last - first + 1` entries to cover the range.
struct Call {
    std::string encoding = "/Encoding /WinAnsiEncoding";
    std::int32_t first = 65;
    std::int32_t last = 65;
    std::vector<std::int32_t> widths = {556};
    std::optional<std::int32_t> missing = std::nullopt;
    // The codes the page shows; every code of the range when none.
    std::optional<std::bitset<256>> shown = std::nullopt;
};

// The findings as "rule | message | location" lines.
Lines run(const Bytes& program, const Call& call) {
    folivane_test::PdfBuilder b;
    const auto font = b.add(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Test {} >>", call.encoding));
    const auto pdf = pdfa_test::open_built(b);
    // Each failure to set up returns a text that no case expects. An empty list would look like a
    // check that ran and found nothing.
    if (!pdf) return {"does not open"};
    const auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(font), 0});
    if (!dict) return {"no font"};
    pdfa_test::Issues issues;
    // The check has two forms. With known codes it takes a program already parsed and a pointer to
    // the set of codes; without them it takes the raw bytes and reads them itself. Damaged
    // programs have to go through the second form, since the first would stop here with "does not
    // parse".
    if (call.shown) {
        const auto parsed = t1_read_program(program);
        if (!parsed) return {"does not parse"};
        check_type1_simple_widths(*parsed, *dict, "F1", call.first, call.last, call.widths, call.missing, 0, issues,
                                  &*call.shown);
    } else {
        check_type1_simple_widths(program, *dict, "F1", call.first, call.last, call.widths, call.missing, 0, issues);
    }
    return pdfa_test::located_lines_of(issues);
}

// `expected` is the program's width after FontMatrix scaling and rounding, not the raw charstring
// number. `index` is the place in /Widths, the code minus the first code: code 65 in a range from
// 32 has index 33.
std::string msg1(int code, std::string_view glyph_name, int expected, int index, int declared) {
    return fmt::format("6.3.5-fw | Font F1 code {} ({}): Type1 charstring width {} != PDF /Widths[{}] {} | page 1",
                       code, glyph_name, expected, index, declared);
}
// The index is fixed at 0, so this line fits only a code that is the first of its range.
std::string msg3(int code, std::string_view glyph_name, int expected, int declared) {
    return fmt::format(
        "6.3.5-fw | Font F1 code {} ({}): glyph absent from font program, .notdef width {} != PDF /Widths[0] {} | "
        "page 1",
        code, glyph_name, expected, declared);
}

// The clear text and private part of a plain program put into segments:
// a text segment, the private part split into `binary_parts` binary
// segments, and the end marker.
Bytes segmented(const Bytes& plain_program, int binary_parts = 1) {
    const std::string_view text(reinterpret_cast<const char*>(plain_program.data()), plain_program.size());
    // The 6 covers the five letters of "eexec" and the one line end after it, so the text segment
    // ends right before the encrypted bytes. The program must hold both this word and the row of
    // zeros searched for next.
    const std::size_t at = text.find("eexec") + 6;
    const std::size_t end = text.find("\n00000000");
    // A segment header is the byte 0x80, the type and the length in four bytes, lowest first. A
    // length of 556 (0x22C) is written as 2C 02 00 00.
    auto header = [](Bytes& out, std::uint8_t type, std::size_t len) {
        out.insert(out.end(), {0x80, type, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                               static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)});
    };
    Bytes out;
    header(out, 1, at);
    out.insert(out.end(), plain_program.begin(), plain_program.begin() + static_cast<std::ptrdiff_t>(at));
    const std::size_t len = end - at;
    std::size_t from = at;
    for (int i = 0; i < binary_parts; ++i) {
        // The last segment runs to the end and takes what the division leaves over. For 100 bytes
        // in 3 parts the lengths are 33, 33 and 34, so no byte is lost and the segments joined
        // again give the same encrypted data.
        const std::size_t to = i + 1 == binary_parts ? end : from + len / binary_parts;
        header(out, 2, to - from);
        out.insert(out.end(), plain_program.begin() + static_cast<std::ptrdiff_t>(from),
                   plain_program.begin() + static_cast<std::ptrdiff_t>(to));
        from = to;
    }
    // 12 is the length of "cleartomark" with its line end. The row of zeros is left out of the
    // segmented form.
    header(out, 1, 12);
    for (char c : std::string_view("cleartomark\n")) out.push_back(static_cast<std::uint8_t>(c));
    // The end marker has a type but no length, so `header` cannot write it.
    out.insert(out.end(), {0x80, 3});
    return out;
}

TEST(Type1Widths, ComparesDeclaredWidthsWithCharstringWidths) {
    const Bytes plain = build_type1(spec_with(556));
    // A width of 1112 at scale 0.0005 is 556 in thousandths, the same as the plain program. A
    // reader that ignored FontMatrix would report 1112.
    Type1Spec half = spec_with(1112, "0.0005");
    // 1113 at 0.0005 is 556.5, which must become 557. Against a declared 555 that is 2 away and
    // reported; rounded down to 556 it would be 1 away and pass.
    Type1Spec up = spec_with(1113, "0.0005");
    // The negative half shows the direction: -556.5 becomes -557, away from zero, and is 2 away
    // from the declared -555. Rounding towards zero would give -556 and no finding.
    Type1Spec down = spec_with(-1113, "0.0005");
    Type1Spec hex = spec_with(556);
    hex.hex = true;
    // Tabs between the digits are white space too.
    Bytes hex_tabbed = build_type1(hex);
    const std::string eexec = "eexec\n";
    const auto digits = std::search(hex_tabbed.begin(), hex_tabbed.end(), eexec.begin(), eexec.end());
    ASSERT_NE(digits, hex_tabbed.end());
    // `eexec` holds the line end too, so the tab lands after the first eight digits, between two
    // encoded bytes. The iterator from the search is not used again, since the insertion may
    // invalidate it.
    hex_tabbed.insert(digits + static_cast<std::ptrdiff_t>(eexec.size() + 8), '\t');
    Type1Spec len_iv_0 = spec_with(556);
    // The entry in the text tells the reader how many lead bytes a charstring has, and `len_iv`
    // tells the builder how many to write. The two must be set together or the width would be read
    // from the wrong place.
    len_iv_0.clear += "/lenIV 0 def\n";
    len_iv_0.len_iv = 0;
    Type1Spec negative_len_iv = spec_with(556);
    // Only the text changes here; the builder keeps its own number of lead bytes. The case still
    // expects 556, so a negative entry must not alter how charstrings are read.
    negative_len_iv.clear += "/lenIV -1 def\n";
    Type1Spec private_len_iv = spec_with(556);
    private_len_iv.private_head = "/lenIV 2 def\n";
    private_len_iv.len_iv = 2;
    // Width and scale are chosen so that the two readings differ: 1112 if the default scale
    // applies, 556 if FontMatrix is read. The case declares 1112 and expects no finding.
    Type1Spec latin1 = spec_with(1112, "0.0005");
    latin1.clear += "% \xA9 URW\n";
    Type1Spec divided = spec_with(0);
    // The width is computed in the charstring: 1112 divided by 2 leaves 556 for hsbw, with the
    // side bearing 0 below it.
    divided.charstrings.back().second = Charstring().ns({0, 1112, 2}).op2(ops::DIV).op(ops::HSBW).op(ops::ENDCHAR);
    Type1Spec div_overflow = spec_with(0);
    // The smallest 32-bit integer divided by -1 is 2^31, one more than the type can hold, and a
    // plain division would be undefined in C++. The case expects the smallest integer itself as
    // the width.
    div_overflow.charstrings.back().second =
        Charstring().ns({0, std::numeric_limits<std::int32_t>::min(), -1}).op2(ops::DIV).op(ops::HSBW).op(ops::ENDCHAR);
    Type1Spec by_zero = spec_with(0);
    // Dividing by zero must neither stop the program nor lose the glyph. The case expects the
    // dividend 556 as the width.
    by_zero.charstrings.back().second = Charstring().ns({0, 556, 0}).op2(ops::DIV).op(ops::HSBW).op(ops::ENDCHAR);
    Type1Spec sbw = spec_with(0);
    // sbw takes four numbers, the side bearing and the width each with x and y. The width is the
    // third, where hsbw has it second.
    sbw.charstrings.back().second = Charstring().ns({0, 0, 556, 0}).op2(ops::SBW).op(ops::ENDCHAR);
    Type1Spec two_codes = spec_with(556);
    // Both codes are declared 500, against 556 for A and 600 for B, so both differ. Only the lower
    // one is reported.
    two_codes.charstrings.emplace_back("B", glyph(600));
    Type1Spec no_notdef = spec_with(556, "0.001", false);
    // Renaming the glyph to Z leaves the program with neither A nor .notdef. A missing glyph can
    // then be judged only against MissingWidth, and without that it is not judged.
    no_notdef.charstrings.back().first = "Z";

    // A difference of 1 is accepted and 2 is reported. Without known codes a declared 0 is passed
    // over when the program has the glyph, but judged when the glyph is absent, as the .notdef
    // case shows. A /Widths array too short for the range ends the check even for codes it covers.
    // The negative first code comes with all 67 entries for -1 to 65, so that its sign alone ends
    // the check.
    const struct {
        const char* name;
        Bytes program;
        Call call;
        Lines want;
    } cases[] = {
        {"equal", plain, {}, {}},
        {"off by 2", plain, {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"off by 1", plain, {.widths = {557}}, {}},
        {"FontMatrix 0.0005", build_type1(half), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"half up", build_type1(up), {.widths = {555}}, {msg1(65, "A", 557, 0, 555)}},
        {"half down", build_type1(down), {.widths = {-555}}, {msg1(65, "A", -557, 0, -555)}},
        {"hexadecimal", build_type1(hex), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"hexadecimal with a tab", hex_tabbed, {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"lenIV 0", build_type1(len_iv_0), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"negative lenIV", build_type1(negative_len_iv), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"lenIV in private", build_type1(private_len_iv), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        // Not UTF-8: the FontMatrix is not read, 0.001 applies.
        {"Latin-1 clear text", build_type1(latin1), {.widths = {1112}}, {}},
        {"div", build_type1(divided), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"div overflow",
         build_type1(div_overflow),
         {},
         {msg1(65, "A", std::numeric_limits<std::int32_t>::min(), 0, 556)}},
        {"div by zero", build_type1(by_zero), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"sbw", build_type1(sbw), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"zero declared", plain, {.widths = {0}}, {}},
        // Where the codes shown are known a 0 is judged, as Preflight judges it.
        {"zero declared, the code shown",
         plain,
         {.widths = {0}, .shown = std::bitset<256>().set(65)},
         {msg1(65, "A", 556, 0, 0)}},
        {"zero declared, another code shown", plain, {.widths = {0}, .shown = std::bitset<256>().set(66)}, {}},
        {"one finding, lower code",
         build_type1(two_codes),
         {.last = 66, .widths = {500, 500}},
         {msg1(65, "A", 556, 0, 500)}},
        {"widths short", plain, {.last = 66, .widths = {500}}, {}},
        {"negative first char", plain, {.first = -1, .last = 65, .widths = std::vector<std::int32_t>(67, 1)}, {}},
        {"absent, .notdef",
         build_type1(spec_with(556)),
         {.first = 66, .last = 66, .widths = {0}},
         {msg3(66, "B", 250, 0)}},
        {"absent, MissingWidth",
         build_type1(no_notdef),
         {.widths = {500}, .missing = 300},
         {"6.3.5-fw | Font F1 code 65 (A): glyph absent from font program, MissingWidth 300 != PDF /Widths[0] 500 | "
          "page 1"}},
        {"absent, MissingWidth 1 away", build_type1(no_notdef), {.widths = {301}, .missing = 300}, {}},
        {"absent, no MissingWidth", build_type1(no_notdef), {.widths = {500}}, {}},
        {"segmented", segmented(plain), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
        {"three binary segments", segmented(plain, 3), {.widths = {558}}, {msg1(65, "A", 556, 0, 558)}},
    };
    // Each case builds its own document, so the order of the cases does not matter.
    for (const auto& c : cases) EXPECT_EQ(run(c.program, c.call), c.want) << c.name;
}

TEST(Type1Widths, NamesGlyphsThroughTheFontsEncoding) {
    Type1Spec spec = spec_with(556);
    // Each glyph has its own width: A 556, a 500, b 510, quoteright 222 and .notdef 250. The width
    // in a finding thus shows which glyph was looked up, even apart from its name.
    spec.charstrings.emplace_back("a", glyph(500));
    spec.charstrings.emplace_back("b", glyph(510));
    spec.charstrings.emplace_back("quoteright", glyph(222));
    // The program's own encoding puts "a" at 65 and "b" at 200.
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\ndup 65 /a put\ndup 200 /b put\n"
        "readonly def\n";
    // One program serves all the cases, and only the font dictionary's /Encoding changes. The
    // differences in the results therefore come from how the name is found.
    const Bytes program = build_type1(spec);
    // Code 65 is the main probe: a by the built-in encoding, A by WinAnsi, b by /Differences. Code
    // 200 is b in the program but Egrave under WinAnsi, which is absent and so judged against
    // .notdef. In the 255 case the second name does not wrap to code 0 but replaces the first,
    // hence b with 510.
    const struct {
        const char* name;
        Call call;
        Lines want;
    } cases[] = {
        // No /Encoding: the program's own encoding, StandardEncoding names
        // for the codes it leaves out.
        {"builtin", {.encoding = "", .widths = {556}}, {msg1(65, "a", 500, 0, 556)}},
        {"standard quoteright", {.encoding = "", .first = 39, .last = 39, .widths = {222}}, {}},
        // MacRoman: only the built-in encoding names glyphs.
        {"macroman builtin",
         {.encoding = "/Encoding /MacRomanEncoding", .widths = {556}},
         {msg1(65, "a", 500, 0, 556)}},
        {"macroman unnamed", {.encoding = "/Encoding /MacRomanEncoding", .first = 66, .last = 66, .widths = {1}}, {}},
        {"to .notdef", {.encoding = "/Encoding << /Differences [65 /.notdef] >>", .widths = {1}}, {}},
        {"differences",
         {.encoding = "/Encoding << /Differences [65 /b] >>", .widths = {500}},
         {msg1(65, "b", 510, 0, 500)}},
        {"differences stay at 255",
         {.encoding = "/Encoding << /Differences [255 /a /b] >>", .first = 255, .last = 255, .widths = {500}},
         {msg1(255, "b", 510, 0, 500)}},
        {"winansi name absent",
         {.encoding = "/Encoding /WinAnsiEncoding", .first = 200, .last = 200, .widths = {1}},
         {msg3(200, "Egrave", 250, 1)}},
        {"base encoding",
         {.encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding >>", .widths = {500}},
         {msg1(65, "A", 556, 0, 500)}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(program, c.call), c.want) << c.name;
}

TEST(Type1Widths, LeavesCompositesOut) {
    // After hsbw come the five numbers of seac; the last two, 65 and 194, are the StandardEncoding
    // codes of the base letter and the accent. No endchar follows, because seac ends the glyph
    // itself.
    const Bytes seac = Charstring().ns({0, 556}).op(ops::HSBW).ns({0, 0, 0, 65, 194}).op2(ops::SEAC);
    Type1Spec direct = spec_with(556);
    direct.charstrings.emplace_back("Aacute", seac);
    Type1Spec through_subr = spec_with(556);
    // Subroutine 0 holds the seac and subroutine 1 only returns. Aacute calls the first and Agrave
    // the second, so a composite must be told by the subroutine it calls, not by the presence of a
    // seac somewhere in the program.
    through_subr.subrs = {Charstring().ns({0, 0, 0, 65, 194}).op2(ops::SEAC), Charstring().op(ops::RETURN)};
    through_subr.charstrings.emplace_back(
        "Aacute", Charstring().ns({0, 556}).op(ops::HSBW).n(0).op(ops::CALLSUBR).op(ops::ENDCHAR));
    through_subr.charstrings.emplace_back(
        "Agrave", Charstring().ns({0, 556}).op(ops::HSBW).n(1).op(ops::CALLSUBR).op(ops::ENDCHAR));
    // A subroutine whose number 376 (247 12) is followed by hlineto (6)
    // holds the bytes 12 6 but no seac.
    Type1Spec number_then_hlineto = spec_with(556);
    // 376 takes two bytes, and the second is 12, since 376 - 108 = 256 + 12. A search for the byte
    // pair of seac would match here, so the reader has to step over numbers as whole units.
    number_then_hlineto.subrs = {Charstring().n(376).op(ops::HLINETO).op(ops::RETURN)};
    number_then_hlineto.charstrings.emplace_back(
        "Aacute", Charstring().ns({0, 556}).op(ops::HSBW).n(0).op(ops::CALLSUBR).op(ops::ENDCHAR));
    const auto plain_subr = t1_read_program(build_type1(number_then_hlineto));
    ASSERT_TRUE(plain_subr.has_value());
    // Both sides are checked: the glyph is not listed as a composite and its width is kept. A
    // false match would take its width out of the comparison.
    EXPECT_TRUE(plain_subr->composites.empty());
    EXPECT_TRUE(plain_subr->glyph_widths.contains("Aacute"));
    for (const auto& spec : {direct, through_subr}) {
        const auto parsed = t1_read_program(build_type1(spec));
        ASSERT_TRUE(parsed.has_value());
        // A composite is recorded by name and gets no entry in `glyph_widths`, so the rule treats
        // it as absent from the program. Its own hsbw says 556, equal to the declared width; the
        // finding against 250 shows that this number is not used.
        EXPECT_EQ(parsed->composites, std::vector<std::string>{"Aacute"});
        EXPECT_FALSE(parsed->glyph_widths.contains("Aacute"));
        // Code 0xC1 is Aacute under WinAnsi: judged against .notdef.
        EXPECT_EQ(run(build_type1(spec), {.first = 0xC1, .last = 0xC1, .widths = {556}}),
                  Lines{msg3(0xC1, "Aacute", 250, 556)});
    }
    // The result is used without a test of its own because the loop above has already asserted
    // that this same program parses.
    EXPECT_TRUE(t1_read_program(build_type1(through_subr))->glyph_widths.contains("Agrave"));
}

// Converted fonts call a subroutine that holds hsbw before anything else.
TEST(Type1Widths, ReadsTheWidthThroughASubroutineCall) {
    // The width 0 is only a placeholder, since the charstring of A is replaced below. If the call
    // were not followed, A would not come out as 600.
    Type1Spec spec = spec_with(0);
    // Subroutine 0 sets the width and returns; subroutine 1 only calls subroutine 0. hsbw is thus
    // reached through one call for A and two for B.
    spec.subrs = {Charstring().ns({0, 600}).op(ops::HSBW).op(ops::RETURN),
                  Charstring().n(0).op(ops::CALLSUBR).op(ops::RETURN)};
    spec.charstrings.back().second = Charstring().n(0).op(ops::CALLSUBR).op(ops::ENDCHAR);
    spec.charstrings.emplace_back("B", Charstring().n(1).op(ops::CALLSUBR).op(ops::ENDCHAR));  // two calls deep
    spec.charstrings.emplace_back("C", Charstring().n(7).op(ops::CALLSUBR).op(ops::ENDCHAR));  // no such entry
    const auto parsed = t1_read_program(build_type1(spec));
    ASSERT_TRUE(parsed.has_value());
    // The maps are compared whole, which also checks that C is left out: a call to a subroutine
    // that does not exist gives no width, and does not spoil the glyphs around it.
    EXPECT_EQ(parsed->glyph_widths,
              (std::map<std::string, std::int32_t, std::less<>>{{".notdef", 250}, {"A", 600}, {"B", 600}}));
}

TEST(Type1Widths, DamagedProgramsEndTheCheckWithoutAFinding) {
    const Bytes plain = build_type1(spec_with(556));
    const Bytes seg = segmented(plain);
    // The text segment's length is taken from its two low bytes, enough while the text stays under
    // 65,536 bytes. Skipping six header bytes and that length leaves data that starts with the
    // binary segment.
    Bytes binary_first(seg.begin() + 6 + static_cast<std::ptrdiff_t>(seg[2] | seg[3] << 8), seg.end());
    Bytes past_end = seg;
    // This is the offset of the binary segment's header. Its length stands at `second + 2` to
    // `second + 5`, lowest byte first, so the last of these is the one that makes the length huge.
    const std::size_t second = 6 + (seg[2] | seg[3] << 8);
    past_end[second + 5] = 0x7F;  // the binary segment's length near 2^31
    Bytes huge = seg;
    // All four bytes are 0xFF, the largest length a header can state. Added to an offset in 32
    // bits it would wrap around and seem to fit.
    huge[second + 2] = huge[second + 3] = huge[second + 4] = huge[second + 5] = 0xFF;
    const struct {
        const char* name;
        Bytes program;
    } cases[] = {
        {"empty", {}},
        {"four bytes", {'%', '!', 'e', 'e'}},
        {"no eexec", Bytes(plain.begin(), plain.begin() + 60)},
        {"only space after eexec",
         [] {
             const std::string s = "%!PS-AdobeFont-1.0 currentfile eexec \r\n\t ";
             return Bytes(s.begin(), s.end());
         }()},
        {"segment header cut", {0x80, 0x01, 0x05}},
        {"binary segment first", binary_first},
        {"binary segment past the end", past_end},
        {"binary segment length 2^32 - 1", huge},
    };
    // The declared 558 would give a finding for the intact program, as "off by 2" shows. An empty
    // result therefore means the check stopped and did not simply find the widths equal.
    for (const auto& c : cases) EXPECT_EQ(run(c.program, {.widths = {558}}), Lines{}) << c.name;
    // Charstring lengths that run past the plaintext (2^64 - 1 among them,
    // which wraps the end of the data around when added to its start) end
    // the scan; a length beyond 64 bits does not read. The widths before
    // stay.
    for (const std::string length : {"18446744073709551615", "18446744073709551616", "4294967296"}) {
        // The private part is written by hand here so that the stated length of B can differ from
        // the bytes that follow it.
        std::string priv = "dup /Private 8 dict dup begin\n2 index /CharStrings 3 dict dup begin\n";
        // Four lead bytes, then 139 for 0, the pair 248 196 for 560 (256 + 196 + 108), 13 for hsbw
        // and 14 for endchar. 4330 is the starting key for charstrings.
        const Bytes a = folivane_font_test::type1::encrypt(Bytes{0, 0, 0, 0, 139, 248, 196, 13, 14}, 4330);
        // The length must be that of the encrypted bytes, nine here with the lead bytes counted,
        // and exactly one space separates RD from the data.
        priv += "/A " + std::to_string(a.size()) + " RD " + std::string(a.begin(), a.end()) + " ND\n";
        priv += "/B " + length + " RD xxxxxxxxxxxx ND\nend\nend\n";
        // Four lead bytes come before the private text, since the reader drops that many after
        // decryption; without them the start of the text would be lost. This `plain` hides the one
        // outside the loop.
        Bytes plain{'a', 'b', 'c', 'd'};
        plain.insert(plain.end(), priv.begin(), priv.end());
        // 55665 is the starting key of the eexec part. The charstring inside is already encrypted
        // with its own key, so it is encrypted twice and must be decrypted in the opposite order.
        const Bytes cipher = folivane_font_test::type1::encrypt(plain, 55665);
        const std::string clear = "%!PS-AdobeFont-1.0: T\n/FontMatrix [0.001 0 0 0.001 0 0] def\ncurrentfile eexec\n";
        Bytes program(clear.begin(), clear.end());
        program.insert(program.end(), cipher.begin(), cipher.end());
        const auto parsed = t1_read_program(program);
        ASSERT_TRUE(parsed.has_value()) << length;
        // A comes before the bad entry and keeps its 560. B gives nothing, and there is no .notdef
        // because this program never defines one.
        EXPECT_EQ(parsed->glyph_widths, (std::map<std::string, std::int32_t, std::less<>>{{"A", 560}})) << length;
    }
}

TEST(Type1Widths, ParsesEncodingLines) {
    // An entry needs a code from 0 to 255 and a name with its slash; a plus sign, leading blanks,
    // CR LF and a last line without an end are accepted. A repeated code keeps the later name, and
    // .notdef is not stored. From two entries on one line only the first is taken. One byte that
    // is not UTF-8 makes the whole text yield nothing, even the correct line before it.
    const struct {
        std::string text;
        std::map<std::uint8_t, std::string> want;
    } cases[] = {
        {"dup 65 /A put\n", {{65, "A"}}},
        {"  dup +66 /B put\r\ndup 65 /A put", {{65, "A"}, {66, "B"}}},
        {"dup 256 /A put\n", {}},
        {"dup -1 /A put\n", {}},
        {"dup 65 /.notdef put\n", {}},
        {"dup 65 A put\n", {}},
        {"dup 65 /A put dup 66 /B put\n", {{65, "A"}}},
        {"dup 65 /A put readonly def\n", {}},
        {"dup 65 /A put\ndup 65 /Z put\n", {{65, "Z"}}},
        {"dup 65 /A put\n\xA9\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(t1_parse_encoding(c.text), c.want) << c.text;
}

// A file that cannot be opened gives an empty vector and no error. The caller takes this as a sign
// that the font is not installed.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// NimbusSans-Regular with /Widths for codes 32 to 126 from its AFM file.
TEST(Type1Widths, NimbusSansAgainstItsAfm) {
    const std::filesystem::path dir = "/usr/share/fonts/type1/urw-base35";
    const auto program = read_file(dir / "NimbusSans-Regular.t1");
    std::ifstream afm(dir / "NimbusSans-Regular.afm");
    // The font comes from the system, not from the tests, so its absence skips the test and does
    // not fail it.
    if (program.empty() || !afm) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::map<std::string, std::int32_t> wx;
    // For a line such as "C 65 ; WX 667 ; N A ; ..." the first group is 667 and the second A. The
    // map is keyed by glyph name because the AFM code follows the font's own encoding, not
    // WinAnsi.
    const std::regex metric(R"(WX (-?\d+) ; N (\S+) ;)");
    for (std::string line; std::getline(afm, line);) {
        std::smatch m;
        // Only lines that begin with "C " describe a character; the others in the file are passed
        // over.
        if (line.starts_with("C ") && std::regex_search(line, m, metric)) wx[m[2]] = std::stoi(m[1]);
    }
    // The encoding stays at the default WinAnsiEncoding, and the loop below must name the codes by
    // the same encoding, or the widths would belong to other glyphs.
    Call call{.first = 32, .last = 126, .widths = {}};
    for (int c = 32; c <= 126; ++c) {
        const auto name = pdf_compliance::check::t1_winansi_glyph_name(static_cast<std::uint8_t>(c));
        ASSERT_TRUE(name.has_value());
        // `at` throws if the AFM has no such glyph, which fails the test. The index operator would
        // put in a width of 0, and the rule passes over a declared 0.
        call.widths.push_back(wx.at(std::string(*name)));
    }
    EXPECT_EQ(run(program, call), Lines{});
    // The same entry is raised twice. The first step makes A 668 against 667, within the accepted
    // 1; the second makes it 669 and gives the finding. Index 33 is 65 - 32.
    call.widths[65 - 32] += 1;
    EXPECT_EQ(run(program, call), Lines{});
    call.widths[65 - 32] += 1;
    EXPECT_EQ(run(program, call), Lines{msg1(65, "A", 667, 33, 669)});
}

}  // namespace

}  // namespace type1_widths_test
