#include "pdf_manip/pdfa_fonts/notdef_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"

namespace {
namespace notdef_text_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::content_of;
using pdfa_fonts_test::doc_with_pages;
using pdfa_fonts_test::encoded;

ContentContainer page_c(std::uint32_t n) { return {ContentContainer::Kind::Page, {n, 0}, true}; }
ContentContainer form_c(std::uint32_t n) { return {ContentContainer::Kind::Form, {n, 0}, false}; }

// ---- containers ---------------------------------------------------------------

TEST(NotdefContainers, PagesThenReachedFormsThenTheRest) {
    const auto d =
        doc_with_pages({10, 11},
                       {
                           {10, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 20 0 R /I 23 0 R >> >> >>"},
                           // The second page's resources sit on the tree node.
                           {11, "<< /Type /Page /Parent 2 0 R >>"},
                           {20, "stream:/Subtype /Form /Resources << /XObject << /B 21 0 R >> >>|"},
                           {21, "stream:/Subtype /Form|"},
                           // Only an annotation appearance names these two.
                           {22, "stream:/Subtype /Form|"},
                           {19, "stream:/Subtype /Form|"},
                           {23, "stream:/Subtype /Image /Width 1 /Height 1|x"},
                           {30, "<< /Type /Annot /Subtype /Stamp /AP << /N 22 0 R >> >>"},
                       },
                       "/Resources << /XObject << /A 20 0 R >> >>");
    const std::vector<ContentContainer> expected = {page_c(10), page_c(11), form_c(20),
                                                    form_c(21), form_c(19), form_c(22)};
    EXPECT_EQ(collect_notdef_content_containers(d), expected);
}

TEST(NotdefContainers, FontMapsAndStreams) {
    const auto d = doc_with_pages(
        {10, 11},
        {
            {10, "<< /Type /Page /Parent 2 0 R /Contents [40 0 R 41 0 R 42 0 R] >>"},
            {11, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 << /Type /Font >> >> >> /Contents 40 0 R >>"},
            {20, "stream:/Subtype /Form|"},
            {21,
             "stream:/Subtype /Form /Resources << /Font << /F1 << /Type /Font >> /F2 31 0 R /F#FF 32 0 R "
             "/F#FE 33 0 R >> >>|"},
            {23, "stream:/Subtype /Image /Width 1 /Height 1|x"},
            {30, "<< /Type /Font /Subtype /Type1 >>"},
            {31, "<< /Type /Font /Subtype /Type1 >>"},
            {32, "<< /Type /Font /Subtype /Type1 >>"},
            {33, "<< /Type /Font /Subtype /Type1 >>"},
            {40, "stream:|"},
            {41, "stream:|"},
            {42, "stream:|"},
        },
        "/Resources << /Font << /F0 30 0 R >> >>");
    const ContainerFontMap inherited = {{"F0", {30, 0}}};
    EXPECT_EQ(resolve_notdef_container_font_map(d, page_c(10)), inherited);
    // The flag off: the page's own resources only.
    EXPECT_EQ(resolve_notdef_container_font_map(d, {ContentContainer::Kind::Page, {10, 0}, false}), std::nullopt);
    // Inline fonts are not followed, and a map of none is no map.
    EXPECT_EQ(resolve_notdef_container_font_map(d, ObjectId{11, 0}), std::nullopt);
    // A form never borrows; two keys reading alike keep the first.
    EXPECT_EQ(resolve_notdef_container_font_map(d, ObjectId{20, 0}), std::nullopt);
    const ContainerFontMap form = {{"F2", {31, 0}}, {"F\xEF\xBF\xBD", {32, 0}}};
    EXPECT_EQ(resolve_notdef_container_font_map(d, ObjectId{21, 0}), form);
    EXPECT_EQ(notdef_content_stream_ids(d, {10, 0}), (std::vector<ObjectId>{{40, 0}, {41, 0}, {42, 0}}));
    EXPECT_EQ(notdef_content_stream_ids(d, {20, 0}), (std::vector<ObjectId>{ObjectId{20, 0}}));
    EXPECT_TRUE(notdef_content_stream_ids(d, {23, 0}).empty());
    EXPECT_TRUE(notdef_content_stream_ids(d, {99, 0}).empty());
}

// ---- simple_range_notdef -----------------------------------------------------------

// /Widths giving code c the width 100 + c from /FirstChar on.
std::string widths_from(int first, int last) {
    std::string w = "[";
    for (int c = first; c <= last; ++c) w += std::to_string(100 + c) + " ";
    return w + "]";
}

struct RangeCase {
    const char* name;
    std::string font;      // entries of font 30 beyond /Type and /Subtype
    std::string content;   // page content, F1 is font 30
    std::string expected;  // content after the step; empty: unchanged
    std::string fonts = "/F1 30 0 R";
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class NotdefRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NotdefRange, Strings) {
    const RangeCase& c = GetParam();
    std::string font = c.font;
    if (!font.starts_with("/Subtype")) font = "/Subtype /Type1 /BaseFont /T " + font;
    auto d = doc_with_pages({10},
                            {
                                {10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                                {30, "<< /Type /Font " + font + " >>"},
                                {31, "<< /Type /Font /Subtype /Type0 /BaseFont /C >>"},
                                {32, "<< /Type /FontDescriptor /MissingWidth 250 >>"},
                                {40, "stream:|" + c.content},
                            },
                            "/Resources << /Font << " + c.fonts + " >> >>");
    const auto before = content_of(d, 40);
    fix_simple_font_streams(d);
    if (c.expected.empty()) {
        EXPECT_EQ(content_of(d, 40), before);
    } else {
        EXPECT_EQ(content_of(d, 40), encoded(c.expected));
    }
}

const std::string W = "/FirstChar 32 /LastChar 126 /Widths " + widths_from(32, 126);
const std::string W0 = "/FirstChar 0 /LastChar 255 /Widths " + widths_from(0, 255);

INSTANTIATE_TEST_SUITE_P(
    Cases, NotdefRange,
    ::testing::Values(
        // Out of range both ends; the removed glyphs had no /Widths entry
        // and no /MissingWidth, so nothing moves.
        RangeCase{"OutOfRange", W, "BT /F1 10 Tf <1F417F> Tj ET", "BT /F1 10 Tf <41> Tj ET"},
        RangeCase{"DifferencesKeep", W + " /Encoding << /Differences [31 /bullet] >>", "BT /F1 10 Tf <1F417F> Tj ET",
                  "BT /F1 10 Tf <1F41> Tj ET"},
        // A removed code's /MissingWidth is given back after the shortened piece.
        RangeCase{"RemovedWidthGivenBack", W + " /FontDescriptor 32 0 R", "BT /F1 10 Tf (AB\177C) Tj ET",
                  "BT /F1 10 Tf [(AB) -250 (C)] TJ ET"},
        // Tc is part of the removed glyph's advance: 1 unit at size 10 is 100.
        RangeCase{"CharSpacingGivenBack", W + " /FontDescriptor 32 0 R", "BT /F1 10 Tf 1 Tc (AB\177C) Tj ET",
                  "BT /F1 10 Tf 1 Tc [(AB) -350 (C)] TJ ET"},
        // A control code blanked: the space is wider (132 against 101).
        RangeCase{"ControlBlanked", W0, "BT /F1 10 Tf (A\001B) Tj ET", "BT /F1 10 Tf [(A ) 31 (B)] TJ ET"},
        // The space takes word spacing too (2 at size 10 is 200).
        RangeCase{"WordSpacingTaken", W0, "BT /F1 10 Tf 2 Tw (A\001B) Tj ET", "BT /F1 10 Tf 2 Tw [(A ) 231 (B)] TJ ET"},
        RangeCase{"NoRangeControlFive", "", "BT /F1 10 Tf (A\005B) Tj ET", "BT /F1 10 Tf (A B) Tj ET"},
        RangeCase{"TabLineFeedReturnStay", "", "BT /F1 10 Tf (A\t\n\rB) Tj ET", ""},
        RangeCase{"TabOutOfRangeGoes", "/FirstChar 32 /LastChar 126", "BT /F1 10 Tf (A\tB) Tj ET",
                  "BT /F1 10 Tf (AB) Tj ET"},
        RangeCase{"EmptyRange", "/FirstChar 200 /LastChar 100", "BT /F1 10 Tf (AB) Tj ET", "BT /F1 10 Tf () Tj ET"},
        RangeCase{"RangeClamped", "/FirstChar -5 /LastChar 300", "BT /F1 10 Tf (A\377) Tj ET", ""},
        RangeCase{"RealRangeIsWhole", "/FirstChar 40.5 /LastChar 50.5", "BT /F1 10 Tf (A\377) Tj ET", ""},
        RangeCase{"Type3KeepsRangeBlanksControls",
                  "/Subtype /Type3 /FirstChar 65 /LastChar 65 /FontMatrix [0.01 0 0 0.01 0 0] /Widths [50]",
                  "BT /F1 10 Tf (A\001B) Tj ET", "BT /F1 10 Tf (A B) Tj ET"},
        // Two bytes per code with the evidence of the range: collapsed.
        RangeCase{"CollapsedWithEvidence", W, "BT /F1 10 Tf <00410042> Tj ET", "BT /F1 10 Tf <4142> Tj ET"},
        // Without the evidence (the range reaches above 127) no collapse:
        // code 0 is a control code blanked, and FF a glyph.
        RangeCase{"NoCollapseWithoutEvidence", "/FirstChar 0 /LastChar 255", "BT /F1 10 Tf <41FF42FF> Tj ET", ""},
        // Beside a Type 0 font the string keeps its filler bytes.
        RangeCase{"Type0KeepsPairs", W, "BT /F1 10 Tf <00410042> Tj ET", "", "/F1 30 0 R /F2 31 0 R"},
        RangeCase{"QuoteFirstOperand", W + " /FontDescriptor 32 0 R", "BT /F1 10 Tf 12 TL (A\177B) ' ET",
                  "BT /F1 10 Tf 12 TL T* [(A) -250 (B)] TJ ET"},
        RangeCase{"DoubleQuoteThirdOperand", W + " /FontDescriptor 32 0 R", "BT /F1 10 Tf 12 TL 1 0 (A\177B) \" ET",
                  "BT /F1 10 Tf 12 TL 1 Tw 0 Tc T* [(A) -250 (B)] TJ ET"},
        RangeCase{"ArrayElements", W0, "BT /F1 10 Tf [(A\001) -50 (B)] TJ ET", "BT /F1 10 Tf [(A ) 31 -50 (B)] TJ ET"},
        // Q gives back the font q saved: F2 is current again, not F1.
        RangeCase{"QRestoresTheFont", W, "BT /F2 10 Tf q /F1 10 Tf Q (A\001) Tj ET", "", "/F1 30 0 R /F2 33 0 R"},
        // A font written inline is made an object and followed.
        RangeCase{"InlineFontIsFollowed", "", "BT /F3 10 Tf (A\001) Tj ET", "BT /F3 10 Tf (A ) Tj ET",
                  "/F3 << /Type /Font /Subtype /Type1 >>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotdefRangeStep, StreamsOfAPageAndWhatIsLeftAlone) {
    auto d =
        doc_with_pages({10},
                       {
                           {10, "<< /Type /Page /Parent 2 0 R /Contents [40 0 R 41 0 R 42 0 R 43 0 R] >>"},
                           {30, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+T /FirstChar 0 /LastChar 126 >>"},
                           // The first stream sets the font, the second shows with it.
                           {40, "stream:|BT /F1 10 Tf"},
                           {41, "stream:|(A\001B\177) Tj"},
                           // Does not decode.
                           {42, "stream:/Filter /FlateDecode|not flate (\001) Tj"},
                           // Nothing to change: stays as stored, byte for byte.
                           {43, "stream:/Filter /ASCIIHexDecode|2841422920546A20455420>"},
                       },
                       "/Resources << /Font << /F1 30 0 R >> >>");
    std::vector<std::string> warnings;
    const auto [range, control] = fix_simple_font_streams(d, &warnings);
    EXPECT_EQ(range, 1U);
    EXPECT_EQ(control, 1U);
    EXPECT_EQ(content_of(d, 41), encoded("(A B) Tj"));
    EXPECT_TRUE(d.objects.at(ObjectId{42, 0}).if_stream()->dict.has("Filter"));
    EXPECT_TRUE(d.objects.at(ObjectId{43, 0}).if_stream()->dict.has("Filter"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"font ABCDEF+T: 1 shown characters had no glyph and were removed",
                                                  "font ABCDEF+T: 1 shown characters had no glyph and were blanked"}));
}

TEST(NotdefRangeStep, WidthChangesKeepThePlacesAfter) {
    auto d = doc_with_pages({10},
                            {
                                {10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
                                {30, "<< /Type /Font /Subtype /Type1 /FirstChar 65 /LastChar 66 /Widths [500 600] >>"},
                                {40, "stream:|BT /F1 10 Tf (AB) Tj [(BA)] TJ ET"},
                            },
                            "/Resources << /Font << /F1 30 0 R >> >>");
    // A was 700 wide before a repair made it 500; B did not change.
    EXPECT_EQ(keep_places_after_width_changes(d, {30, 0}, {{65, 700.0}, {66, 600.0}}), 1U);
    EXPECT_EQ(content_of(d, 40), encoded("BT /F1 10 Tf [(A) -200 (B)] TJ [(BA) -200] TJ ET"));
    // Nothing changed: nothing written.
    EXPECT_EQ(keep_places_after_width_changes(d, {30, 0}, {{65, 500.0}}), 0U);
}

TEST(NotdefRangeStep, RemovalsAfterACollapseKeepTheirPlaces) {
    // "00 41 00 7F 00 42": fillers before each code, and 7F out of range
    // after the collapse; each filler was a glyph of MissingWidth.
    std::vector<RemovedAdvance> fillers = {{0, 5}, {1, 5}, {2, 5}};
    const std::vector<RemovedAdvance> later = {{1, 250}};
    EXPECT_EQ(through_later_removals(fillers, later), (std::vector<RemovedAdvance>{{0, 5}, {1, 5}, {1, 5}}));
}

}  // namespace notdef_text_test
}  // namespace
