/*
 * Checks how the /W and /DW widths of CIDFonts are built, compared with a font program and
 * rewritten. Each test builds a small document with doc_with from object numbers and object text,
 * runs a function on it, and reads the result back through dict and w_of, so the expected values
 * are plain strings. The programs come from four sources: a CFF built in memory, a TableFace with
 * chosen advances, a hand-made sfnt without advances, and an installed Liberation Sans. Tests that
 * need that last font skip themselves where it is absent. Several tests run a step on widths that
 * are already right and expect them to stay as they were.
 */
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "fixtures.hpp"
#include "table_face.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// A /W array written as text: integers, and arrays of integers, e.g. "1 [500 1000]".
std::string w_text(const Array& a) {
    // The separator goes in before an element whenever text is already there, so an empty array
    // gives an empty string. That is how the tests tell an empty /W from a missing one, which w_of
    // reports as "none".
    std::string out;
    for (const Object& o : a) {
        if (!out.empty()) out += ' ';
        if (const Array* inner = o.if_array()) {
            out += '[';
            for (std::size_t i = 0; i < inner->size(); ++i) {
                if (i) out += ' ';
                // std::to_string prints a real with six decimals, so 600.0 comes out as
                // "600.000000". An expected text can therefore tell a real that was left alone
                // from an integer that was written over it.
                out += (*inner)[i].is_real() ? std::to_string(*(*inner)[i].as_float())
                                             : std::to_string(*(*inner)[i].as_i64());
            }
            out += ']';
        } else {
            // Outside an inner array the element must be an integer, since the result is
            // dereferenced without a test. The malformed case of the Restate test skips w_of for
            // this reason.
            out += std::to_string(*o.as_i64());
        }
    }
    return out;
}

std::string w_of(const folivane_objkit::document::Document& d, std::uint32_t n) {
    // /W has to be held directly in the font dictionary: a reference is not followed here.
    const Object* w = dict(d, n).find("W");
    return w ? w_text(**w->as_array()) : "none";
}

TEST(PdfaCidWidths, BuildWArray) {
    struct Case {
        const char* what;
        std::vector<CidWidth> list;
        std::int64_t dw;
        std::string want;
    };
    // In the first case CID 3 has the default width 1000 at the end of its run and is dropped,
    // while CID 2, also 1000, stays because CID 1 before it opened the run. In the last case
    // nothing differs from the default, so the array has no elements at all.
    const std::vector<Case> cases = {
        {"a default width inside a run stays, at its end it goes",
         {{1, 500}, {2, 1000}, {3, 1000}},
         1000,
         "1 [500 1000]"},
        {"a default width never opens a run", {{1, 1000}, {2, 500}}, 1000, "2 [500]"},
        {"a gap opens a new run", {{1, 500}, {3, 600}}, 1000, "1 [500] 3 [600]"},
        {"all defaults: empty", {{1, 1000}, {2, 1000}}, 1000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(w_text(build_cid_w_array(c.list, c.dw)), c.want) << c.what;

    // 8,192 consecutive CIDs are one more than an inner array may hold. The run is cut after 8,191
    // widths (CIDs 0 to 8190) and a second run starts at CID 8191 with the one width left, which
    // makes four elements: start, array, start, array.
    std::vector<CidWidth> long_run;
    for (std::uint16_t cid = 0; cid < 8192; ++cid) long_run.emplace_back(cid, 500);
    const Array a = build_cid_w_array(long_run, 1000);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ((*a[1].as_array())->size(), 8191u);
    EXPECT_EQ(*a[2].as_i64(), 8191);
    EXPECT_EQ((*a[3].as_array())->size(), 1u);

    // 6,000 one-width runs with gaps of 1 and 2 between them: /W itself must
    // stay within 8,191 elements, the narrowest gaps joined first, and every
    // CID keep its width.
    std::vector<CidWidth> sparse;
    std::uint32_t cid = 0;
    // k is raised before it picks the step, so the CIDs go 0, 2, 5, 7, 10 and so on. No two are
    // adjacent, and 6,000 separate runs would need 12,000 elements. At two elements a run, 8,191
    // leave room for 4,095 runs, so at least 1,905 gaps have to be joined.
    for (int k = 0; k < 6000; ++k, cid += (k % 2 ? 2 : 3)) sparse.emplace_back(cid, 500 + k % 7);
    const Array joined = build_cid_w_array(sparse, 1000);
    EXPECT_LE(joined.size(), 8191u);
    std::map<std::int64_t, std::int64_t> given;
    // Reads the array back as pairs of a first CID and its widths, which assumes the builder
    // writes no "first last width" ranges.
    for (std::size_t i = 0; i + 1 < joined.size(); i += 2) {
        const auto first = *joined[i].as_i64();
        const Array& run = **joined[i + 1].as_array();
        EXPECT_LE(run.size(), 8191u);
        for (std::size_t j = 0; j < run.size(); ++j) given[first + static_cast<std::int64_t>(j)] = *run[j].as_i64();
    }
    // A CID missing from the array is created here with width 0, which differs from the listed 500
    // to 506, so a lost CID fails as well as a wrong one.
    for (const auto& [c, width] : sparse) EXPECT_EQ(given[c], width) << c;
    // An entry that is not in the input list can only be filler from a joined gap. It has to state
    // the default 1000, because that is the width the CID had while /W did not mention it.
    for (const auto& [c, width] : given)
        if (std::ranges::find(sparse, CidWidth{static_cast<std::uint16_t>(c), width}) == sparse.end()) {
            EXPECT_EQ(width, 1000) << c;
        }
}

TEST(PdfaCidWidths, CheckAndMostFrequent) {
    // Fonts 5 and 8 have no /DW and fall back to 1000. Font 8's range starts at 70000, which cut
    // to 16 bits would be 4464; the last check on that font asks for CID 4464 and expects the
    // default, not 250.
    const auto doc = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType2 /W [0 [500 600]] >>"},
                               {6, "<< /Type /Font /Subtype /CIDFontType2 /DW 500.0 >>"},
                               {7, "<< /Type /Font /Subtype /CIDFontType2 /DW 300 /W [2 4 700] >>"},
                               {8, "<< /Type /Font /Subtype /CIDFontType2 /W [0 [500.4 600.6] 70000 70001 250] >>"}});
    // CID 0 is declared 500 and measured 501, one unit apart, which still matches; 502 on the next
    // line does not. CID 5 is outside /W and is compared with the default.
    EXPECT_TRUE(check_cid_widths_match(doc, {5, 0}, std::vector<CidWidth>{{0, 501}, {1, 600}, {5, 1000}}));
    EXPECT_FALSE(check_cid_widths_match(doc, {5, 0}, std::vector<CidWidth>{{0, 502}}));
    EXPECT_FALSE(check_cid_widths_match(doc, {6, 0}, std::vector<CidWidth>{{7, 500}}));  // a real /DW reads as 1000
    // /W [2 4 700] is the range form, giving CIDs 2 to 4 the width 700. CID 5 lies past it and
    // takes /DW 300.
    EXPECT_TRUE(check_cid_widths_match(doc, {7, 0}, std::vector<CidWidth>{{3, 700}, {5, 300}}));
    EXPECT_TRUE(check_cid_widths_match(doc, {7, 0}, {}));
    // Object 9 does not exist. That fails even with an empty list, whereas an empty list against
    // an existing font, as on the line before, matches.
    EXPECT_FALSE(check_cid_widths_match(doc, {9, 0}, {}));
    // Real widths count as written, and a range above the CIDs a font can
    // have lands on none of them.
    EXPECT_TRUE(check_cid_widths_match(doc, {8, 0}, std::vector<CidWidth>{{0, 500}, {1, 601}, {4464, 1000}}));

    const std::vector<std::int64_t> tie = {600, 500, 600, 500};
    EXPECT_EQ(most_frequent_width(tie), 500);  // equals: the smallest
    const std::vector<std::int64_t> clear = {600, 500, 600};
    EXPECT_EQ(most_frequent_width(clear), 600);
    // With no widths to count the answer is 1000, the value a missing /DW stands for.
    EXPECT_EQ(most_frequent_width({}), 1000);
}

TEST(PdfaCidWidths, Restate) {
    struct Case {
        const char* what;
        std::string w;
        std::map<std::uint16_t, std::int64_t> program;
        // When set, the call gets a CidReach that rejects all CIDs; otherwise it gets a null
        // pointer and the CIDs are not filtered.
        bool reach_none;
        RestateOutcome outcome;
        std::string after;
    };
    std::map<std::uint16_t, std::int64_t> range_650;
    for (std::uint16_t c = 10; c <= 20; ++c) range_650[c] = 650;
    // One CID of the eleven now differs from the others, so no single width can replace the 600
    // that the range form shares among them.
    auto range_mixed = range_650;
    range_mixed[15] = 640;
    // Restating keeps the form of /W, array or range, and changes its numbers. Unchanged means
    // that nothing was written, not even a real turned into an integer; CannotRestate covers a
    // missing or empty /W and one whose CIDs cannot be reached.
    const std::vector<Case> cases = {
        {"values change, shape kept",
         "/W [0 [500 600.0]]",
         {{0, 500}, {1, 610}},
         false,
         RestateOutcome::Restated,
         "0 [500 610]"},
        {"nothing differs: the real stays",
         "/W [0 [500 600.0]]",
         {{0, 500}, {1, 600}},
         false,
         RestateOutcome::Unchanged,
         "0 [500 600.000000]"},
        {"a uniform range gets the program width", "/W [10 20 600]", range_650, false, RestateOutcome::Restated,
         "10 20 650"},
        {"a range that is not uniform stays", "/W [10 20 600]", range_mixed, false, RestateOutcome::Unchanged,
         "10 20 600"},
        {"a CID the CMap cannot produce", "/W [5 [300]]", {}, true, RestateOutcome::CannotRestate, "5 [300]"},
        {"an empty /W", "/W []", {}, false, RestateOutcome::CannotRestate, ""},
        {"no /W", "", {}, false, RestateOutcome::CannotRestate, "none"},
        {"a malformed /W", "/W [/x [1]]", {}, false, RestateOutcome::Unchanged, "none-check"},
    };
    const CidReach nothing = [](std::uint32_t) { return false; };
    for (const auto& c : cases) {
        auto doc = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType2 " + c.w + " >>"}});
        EXPECT_EQ(restate_declared_cid_widths(doc, {5, 0}, c.reach_none ? &nothing : nullptr, c.program), c.outcome)
            << c.what;
        if (c.after != "none-check") {
            EXPECT_EQ(w_of(doc, 5), c.after) << c.what;
        }
    }
}

// Glyphs 0 (1000), 1 (500), 2 (500), 3 (1000) of a program that is not CID-keyed: CID = glyph id.
Bytes four_glyphs() {
    // In a Type 2 charstring a single number before operator 14 (endchar) is the glyph's width, so
    // these glyphs have a width and no outline.
    CffSpec s;
    s.charstrings = {Charstring().n(1000).op(14), Charstring().n(500).op(14), Charstring().n(500).op(14),
                     Charstring().n(1000).op(14)};
    return build_cff(s);
}

TEST(PdfaCidWidths, FromCffProgram) {
    const Bytes bytes = four_glyphs();
    const auto program = cff_parser::cff::Table::parse(bytes);
    ASSERT_TRUE(program);
    // A declared /DW of 1 against a new 1000: a ratio above 500 writes nothing; /DW 2 is exactly 500.
    auto guarded = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType0 /DW 1 /W [0 [7]] >>"}});
    EXPECT_FALSE(fix_cid_widths_from_cff(guarded, {5, 0}, *program));
    EXPECT_EQ(w_of(guarded, 5), "0 [7]");
    auto written = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType0 /DW 2 >>"}});
    EXPECT_TRUE(fix_cid_widths_from_cff(written, {5, 0}, *program));
    // The widths 1000 and 500 occur twice each, a tie for which most_frequent_width would return
    // 500. The /DW expected here is 1000, which is also glyph 0's width. CID 3 has that width too
    // and so drops off the end of the run.
    EXPECT_EQ(*dict(written, 5).find("DW")->as_i64(), 1000);
    EXPECT_EQ(w_of(written, 5), "1 [500 500]");
}

TEST(PdfaCidWidths, CffStepHandlesEachFontOnce) {
    const Bytes bytes = four_glyphs();
    auto doc = doc_with({{4, "<< /Type /Font /Subtype /Type0 /DescendantFonts [5 0 R] >>"},
                         {5, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 6 0 R /DW 600 /W [0 [600]] >>"},
                         {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                         {7, "stream:/Subtype /CIDFontType0C|" + std::string(bytes.begin(), bytes.end())},
                         {8, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 6 0 R /DW 600 >>"}});
    // Font 5 is both an object of its own and the descendant of font 4, yet it counts once. Font 8
    // shares its descriptor and thus its program, and is passed over because of its /Subtype.
    EXPECT_EQ(fix_cff_widths(doc), 1u);
    EXPECT_EQ(*dict(doc, 5).find("DW")->as_i64(), 1000);
    EXPECT_EQ(w_of(doc, 5), "1 [500 500]");
    EXPECT_EQ(*dict(doc, 8).find("DW")->as_i64(), 600);  // a CIDFontType2 font is not this step's
}

TEST(PdfaCidWidths, AfterEmbeddingATrueTypeProgram) {
    pdfa_fonts_test::TableFace face;
    face.upem = 2048;
    face.advances = {1024, 2048, 1229};  // 500, 1000, 600.1
    // /Identity: /DW becomes glyph 0's width and /W goes.
    auto identity = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity /DW 7 /W [0 [1]] >>"}});
    // The last argument turns font units into thousandths of an em: 1024 units at 2048 per em make
    // 500.
    update_cid_widths(identity, {5, 0}, face, 1000.0 / 2048);
    EXPECT_EQ(*dict(identity, 5).find("DW")->as_i64(), 500);
    EXPECT_EQ(dict(identity, 5).find("W"), nullptr);
    // A map stream: CIDs 0 -> glyph 0 (skipped), 1 -> 2, 2 -> 1; the declared /DW 1000 stays the default.
    const std::string map{'\0', '\0', '\0', '\2', '\0', '\1'};
    auto mapped = doc_with({{5, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap 6 0 R >>"}, {6, "stream:|" + map}});
    update_cid_widths(mapped, {5, 0}, face, 1000.0 / 2048);
    EXPECT_EQ(*dict(mapped, 5).find("DW")->as_i64(), 1000);
    // CID 2 maps to glyph 1, whose width 1000 equals /DW, so it needs no entry. CID 1 maps to
    // glyph 2, whose 600.1 is written as 600.
    EXPECT_EQ(w_of(mapped, 5), "1 [600]");
}

// head (54 bytes, indexToLocFormat 2) and hhea (36 bytes, numberOfHMetrics 0).
std::string no_advance_program() {
    std::string b = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
    const auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>(v >> s));
    };
    // The tables follow a 12-byte header and two 16-byte directory records, so head starts at 44.
    // Its 54 bytes are padded to 56 to keep the next table on a four-byte boundary, which puts
    // hhea at 100. The directory still states the unpadded length.
    const std::uint32_t head_at = 12 + 32;
    const std::uint32_t hhea_at = head_at + 56;
    b += "head";
    u32(0);
    u32(head_at);
    u32(54);
    b += "hhea";
    u32(0);
    u32(hhea_at);
    u32(36);
    std::string head(56, '\0');
    head[18] = 0x03;  // unitsPerEm 1000
    head[19] = static_cast<char>(0xE8);
    head[51] = 2;
    b += head;
    b += std::string(36, '\0');
    return b;
}

TEST(PdfaCidWidths, ProgramWithoutAdvancesKeepsTheDeclaredWidths) {
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /FontDescriptor 6 0 R "
                          "/DW 500 /W [1 [600]] >>"},
                         {6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"},
                         {7, "stream:|" + no_advance_program()}});
    std::vector<std::string> warnings;
    // With no advances to measure, the step must not take the widths as 0: it changes nothing,
    // counts no font and leaves one warning that names the font.
    EXPECT_EQ(fix_truetype_cid_widths(doc, &warnings), 0u);
    EXPECT_EQ(*dict(doc, 5).find("DW")->as_i64(), 500);
    EXPECT_EQ(w_of(doc, 5), "1 [600]");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"font Sans has no usable advance widths; its declared widths were kept"});
    // The same after embedding.
    warnings.clear();
    EXPECT_FALSE(sync_cid_widths_from_truetype_embedded_font(doc, {5, 0}, {6, 0}, nullptr, &warnings));
    EXPECT_EQ(*dict(doc, 5).find("DW")->as_i64(), 500);
    EXPECT_EQ(w_of(doc, 5), "1 [600]");
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(PdfaCidWidths, CidsOutsideTheWArrayAreCheckedToo) {
    constexpr const char* liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::ifstream in(liberation, std::ios::binary);
    if (!in) GTEST_SKIP() << "Liberation Sans is not installed";
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // /W gives glyph 36 (A) its right 667; every other glyph takes /DW 556, which glyph 3 (space,
    // 278) is not. Restating /W changes nothing, and the font was left wrong.
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDToGIDMap /Identity "
                          "/FontDescriptor 6 0 R /DW 556 /W [36 [667]] >>"},
                         {6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"},
                         {7, "stream:|" + program}});
    EXPECT_EQ(fix_truetype_cid_widths(doc), 1u);
    EXPECT_TRUE(check_cid_widths_match(doc, {5, 0}, std::vector<CidWidth>{{3, 278}, {36, 667}}));
    EXPECT_EQ(fix_truetype_cid_widths(doc), 0u);  // right now: left alone
}

// Widths a producer cut to whole units (space 277.83, A 666.99) are what
// validators accept: restating them would move the text after each glyph.
TEST(PdfaCidWidths, WidthsWithinAUnitOfTheAdvanceStay) {
    constexpr const char* liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::ifstream in(liberation, std::ios::binary);
    if (!in) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string space_a{'\0', '\0', '\0', '\3', '\0', '\x24'};  // CID 1 -> space, 2 -> A
    const std::string a_a{'\0', '\0', '\0', '\x24', '\0', '\x24'};    // CIDs 1 and 2 -> A
    struct Case {
        std::string map;
        const char* declared;
        const char* after;
        std::uint64_t count;
    };
    // The widths are judged one by one: in the second case 665 is replaced while 277, 0.83 from
    // the advance, stays. In the last two cases both CIDs show the same glyph, so the range form
    // can be kept and its one width corrected.
    const Case cases[] = {
        {space_a, "1 [277 666]", "1 [277 666]", 0},
        {space_a, "1 [277 665]", "1 [277 667]", 1},  // 1.99 away
        {a_a, "1 2 666", "1 2 666", 0},
        {a_a, "1 2 665", "1 2 667", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        auto doc = doc_with({{5,
                              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDToGIDMap 8 0 R "
                              "/FontDescriptor 6 0 R /DW 750 /W [" +
                                  std::string(c.declared) + "] >>"},
                             {6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"},
                             {7, "stream:|" + program},
                             {8, "stream:|" + c.map}});
        EXPECT_EQ(fix_truetype_cid_widths(doc), c.count);
        EXPECT_EQ(w_of(doc, 5), c.after);
    }
}

}  // namespace
