#include "pdf_redact/search_and_redact.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/text.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/redact.hpp"

namespace search_and_redact_test {

using folivane_extract::text::PositionedChar;
using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_test::PdfBuilder;
using pdf_redact::search_redact::RedactSearchOptions;
using pdf_redact::search_redact::search_and_redact;

// One page of Helvetica per content text; `catalog_extra` goes into the
// catalog, `page_extra` into every page.
Document pages_of(const std::vector<std::string>& contents, const std::string& catalog_extra = "",
                  const std::string& page_extra = "") {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    // Helvetica's own widths: search redaction refuses text whose glyph widths
    // it would have to guess.
    const auto font = b.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
        "/Widths [278 278 355 556 556 889 667 222 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 "
        "556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 "
        "611 722 667 944 667 667 611 278 278 278 469 556 222 556 556 500 556 556 278 556 556 222 222 500 222 833 556 "
        "556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584] >>");
    std::vector<std::string> kids;
    for (const std::string& text : contents) {
        const auto content = b.add_stream("", text);
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content), page_extra));
        kids.push_back(PdfBuilder::ref(page));
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", fmt::join(kids, " "), contents.size()));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + catalog_extra + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

// One page drawing `content` with `font` as /F1.
Document one_page(const std::string& font, const std::string& content) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font_id = b.add(font);
    const auto content_id = b.add_stream("", content);
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> "
                          "/Contents {} >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(font_id), PdfBuilder::ref(content_id)));
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

Bytes serialized(Document doc) {
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return bytes;
}

std::string text_of_page(const Document& doc, std::uint32_t page) {
    auto chars = folivane_extract::text::extract_positioned_chars(doc, page);
    EXPECT_TRUE(chars.has_value());
    std::string out;
    if (chars)
        for (const PositionedChar& c : *chars) folivane_support::text::append_utf8(out, c.ch);
    return out;
}

const std::string NAME_PAGE =
    "BT /F1 12 Tf 100 700 Td (Jan QX7SECRET) Tj ET "
    "BT /F1 12 Tf 100 600 Td (Jan ) Tj (QX7SECRET) Tj ET "
    "BT /F1 12 Tf 100 500 Td (open words) Tj ET";

// A font without widths that is neither a standard font nor embedded:
// extraction's boxes are guesses of half an em, narrower than "QX7SECRET" as
// drawn, so a redaction by them would leave the last letters on the page.
// The search refuses and changes nothing.
TEST(SearchAndRedact, TextInAFontWithoutWidthsIsRefusedNotHalfRemoved) {
    Document doc = one_page("<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFace >>",
                            "BT /F1 12 Tf 100 700 Td (Jan QX7SECRET) Tj ET");
    const Bytes before = serialized(doc.clone());
    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_FALSE(report.has_value());
    EXPECT_NE(report.error().to_string().find("without glyph widths"), std::string::npos) << report.error().to_string();
    EXPECT_EQ(serialized(doc.clone()), before);
}

// A match lies within the text as a reader reads it: glyphs set apart by a
// word gap are two words ("Read lines" is no "Readline"), with whole words a
// letter, digit or underscore beside the match keeps it from matching, and
// case follows the option.
TEST(SearchAndRedact, MatchesLieWithinTheWordsAsTheyRead) {
    const std::string page =
        "BT /F1 12 Tf 72 700 Td (Read) Tj 35 0 Td (lines) Tj ET "
        "BT /F1 12 Tf 72 680 Td (call readline\\(\\) and READLINE_LINE or readlines) Tj ET";
    const struct {
        bool case_sensitive, whole_words;
        std::vector<std::string> found;
    } cases[] = {
        {true, false, {"readline", "readline"}},
        {false, false, {"readline", "READLINE", "readline"}},
        {false, true, {"readline"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.case_sensitive) + std::to_string(c.whole_words));
        Document doc = pages_of({page});
        RedactSearchOptions options;
        options.case_sensitive = c.case_sensitive;
        options.whole_words = c.whole_words;
        auto found = pdf_redact::search_redact::find_matches(doc, "readline", options);
        ASSERT_TRUE(found.has_value()) << found.error().to_string();
        std::vector<std::string> texts;
        for (const auto& m : *found) texts.push_back(m.text);
        EXPECT_EQ(texts, c.found);
    }
    Document doc = pages_of({page});
    RedactSearchOptions whole;
    whole.case_sensitive = false;
    whole.whole_words = true;
    auto found = pdf_redact::search_redact::find_matches(doc, "readline", whole);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].page, 1u);
    EXPECT_EQ((*found)[0].before, "Read lines call ");
    EXPECT_EQ((*found)[0].after, "() and READLINE_LINE or readli");
    EXPECT_EQ((*found)[0].boxes.size(), 1u);
}

// With whole words, a longer word that holds the query is no match and its
// text operation stays, whether it holds only that word, the whole line, or
// the match too; the whole word goes. (Every operation whose text held the
// query went, and a heading "Locks, Blocks, and Deadlocks" with it.)
TEST(SearchAndRedact, WithWholeWordsALongerWordAndItsLineStay) {
    const struct {
        const char* content;
        const char* kept;
    } cases[] = {
        {"BT /F1 12 Tf 100 700 Td (Locks, Blocks, and Deadlocks) Tj 0 -20 Td (a deadlock here) Tj ET",
         "Locks,Blocks,andDeadlocksahere"},
        {"BT /F1 12 Tf 100 700 Td (deadlocked) Tj 80 0 Td (threads) Tj 0 -20 Td (one deadlock) Tj ET",
         "deadlockedthreadsone"},
        {"BT /F1 12 Tf 100 700 Td (Deadlocks and a deadlock) Tj ET", "Deadlocksanda"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Document doc = pages_of({c.content});
        RedactSearchOptions options;
        options.whole_words = true;
        auto report = search_and_redact(doc, "deadlock", options);
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(report->matches_found, 1u);
        std::string text = text_of_page(doc, 1);
        std::erase(text, ' ');
        EXPECT_EQ(text, c.kept);
    }
}

// Matches the caller leaves out stay on their page, word for word, and the
// redaction is no refusal for them; those chosen go.
TEST(SearchAndRedact, OnlyTheChosenMatchesGo) {
    Document doc = pages_of({"BT /F1 12 Tf 100 700 Td (Jan QX7SECRET and QX7SECRET) Tj ET",
                             "BT /F1 12 Tf 100 700 Td (QX7SECRET again) Tj ET"});
    RedactSearchOptions options;
    options.only = std::vector<std::size_t>{0, 2};
    auto report = search_and_redact(doc, "QX7SECRET", options);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 2u);
    std::string first = text_of_page(doc, 1), second = text_of_page(doc, 2);
    std::erase(first, ' ');
    std::erase(second, ' ');
    EXPECT_EQ(first, "JanandQX7SECRET");
    EXPECT_EQ(second, "again");
}

// A word wrapped with a hyphen at a line's end is found as the viewer's
// search reads it, and both pieces go with the hyphen; a hyphen that does
// not wrap a word (a capital after it, or none at a line's end) joins
// nothing.
TEST(SearchAndRedact, AWordWrappedWithAHyphenIsFoundWhole) {
    const struct {
        const char* content;
        const char* query;
        std::size_t matches, boxes;
        const char* left;
    } cases[] = {
        {"BT /F1 12 Tf 72 700 Td 14 TL (part in colli-) Tj T* (sions with) Tj ET", "collisions", 1, 2, "part in with"},
        {"BT /F1 12 Tf 72 700 Td 14 TL (the well-) Tj T* (Known way) Tj ET", "wellKnown", 0, 0, "the well-Known way"},
        {"BT /F1 12 Tf 72 700 Td 14 TL (data an-) Tj T* (notated here) Tj ET", "annotated", 1, 2, "data here"},
        {"BT /F1 12 Tf 72 700 Td 14 TL (up to-) Tj T* (date now) Tj ET", "todate", 0, 0, "up to-date now"},
        {"BT /F1 12 Tf 72 700 Td (well-known) Tj ET", "wellknown", 0, 0, "well-known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Document doc = pages_of({c.content});
        auto report = search_and_redact(doc, c.query, {});
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(report->matches_found, c.matches);
        EXPECT_EQ(report->boxes.size(), c.boxes);
        std::string text = text_of_page(doc, 1);
        std::erase(text, ' ');
        std::string left = c.left;
        std::erase(left, ' ');
        EXPECT_EQ(text, left);
    }
}

// Codes the /Widths array leaves out are as wide as /MissingWidth, as the
// viewers place them: the word is redacted whole and the word after it
// stays where it was drawn.
TEST(SearchAndRedact, CodesOutsideTheWidthsTakeTheMissingWidth) {
    Document doc = one_page(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [700 700] "
        "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 900] "
        "/Ascent 900 /Descent -200 /MissingWidth 800 >> >>",
        "BT /F1 20 Tf 100 700 Td (Call ABCD now) Tj ET");
    auto report = search_and_redact(doc, "ABCD", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    // A and B 14 pt each, C and D 16: 180 to 240, grown by a point.
    EXPECT_NEAR(report->boxes[0].rect[0], 179.0, 1e-6);
    EXPECT_NEAR(report->boxes[0].rect[2], 241.0, 1e-6);
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    std::string text;
    for (const PositionedChar& c : *chars) folivane_support::text::append_utf8(text, c.ch);
    EXPECT_EQ(text.find("ABCD"), std::string::npos) << text;
    const auto n = std::find_if(chars->begin(), chars->end(), [](const PositionedChar& c) { return c.ch == U'n'; });
    ASSERT_NE(n, chars->end());
    EXPECT_NEAR(n->bbox[0], 256.0, 1e-6);
}

// A Type 3 font in a glyph space of hundredths: each letter 60 units, 12 pt
// at size 20, the space 6 pt. Found and boxed where it is drawn, the word
// goes and the words beside it keep their places.
TEST(SearchAndRedact, AType3WordIsFoundWhereItIsDrawnAndRedacted) {
    Document doc = one_page(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 60 70] /CharProcs << >> "
        "/Encoding << /Differences [32 /space 97 /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r /s /t /u /v "
        "/w /x /y /z] >> /FirstChar 32 /LastChar 122 /Widths [30 " +
            fmt::format("{}", fmt::join(std::vector<int>(64, 0), " ")) + " " +
            fmt::format("{}", fmt::join(std::vector<int>(26, 60), " ")) + "] /Resources << >> >>",
        "BT /F1 20 Tf 100 700 Td (one two three) Tj ET");
    auto report = search_and_redact(doc, "two", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    // "one " is 42 pt: "two" lies from 142 to 178, grown by a point.
    EXPECT_NEAR(report->boxes[0].rect[0], 141.0, 1e-3);
    EXPECT_NEAR(report->boxes[0].rect[2], 179.0, 1e-3);
    const std::string text = text_of_page(doc, 1);
    EXPECT_EQ(text.find("two"), std::string::npos) << text;
    EXPECT_NE(text.find("one"), std::string::npos) << text;
    EXPECT_NE(text.find("three"), std::string::npos) << text;
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    const auto t = std::find_if(chars->begin(), chars->end(), [](const PositionedChar& c) { return c.ch == U'h'; });
    ASSERT_NE(t, chars->end());
    // Seven letters and two spaces before the h of "three", "two" included.
    EXPECT_NEAR(t->bbox[0], 100.0 + 7 * 12 + 2 * 6, 1e-3);
}

// Helvetica without /Widths is measured with its published widths: the name
// is redacted whole and the words beside it keep their places.
TEST(SearchAndRedact, AStandardFontWithoutWidthsIsMeasuredAndRedacted) {
    Document doc = one_page("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                            "BT /F1 12 Tf 100 700 Td (Jan QX7SECRET WWW) Tj ET");
    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    // Q starts after "Jan " (500 + 556 + 556 + 278 thousandths) and the name
    // is 6057 thousandths wide, at 12 pt.
    EXPECT_NEAR(report->boxes[0].rect[0], 100 + 1.890 * 12 - 1, 0.01);
    EXPECT_NEAR(report->boxes[0].rect[2], 100 + (1.890 + 6.057) * 12 + 1, 0.01);
    const std::string text = text_of_page(doc, 1);
    EXPECT_EQ(text.find("QX7"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_NE(text.find("Jan"), std::string::npos);
    EXPECT_NE(text.find("WWW"), std::string::npos);
}

// The word drawn only as the shape of a luminosity mask (its group paints
// it white; the grey square painted through the mask shows it, and other
// readers extract it) is found where the CTM at the `gs` puts the group and
// redacted with the plain word: no stream of the document holds it after.
// pdftotext reads it too from a group without /Subtype, and where the
// group's /BBox clips it away.
TEST(SearchAndRedact, AWordInASoftMaskGroupIsFoundAndRedacted) {
    const char* groups[] = {"/Subtype /Form /BBox [0 0 612 792]", "/BBox [0 0 612 792]",
                            "/Subtype /Form /BBox [300 -300 310 -290]"};
    for (const char* entries : groups) {
        SCOPED_TRACE(entries);
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const auto group = b.add_stream(fmt::format("/Type /XObject {} /Group << /S /Transparency /CS /DeviceGray >> "
                                                    "/Resources << /Font << /F1 {} >> >>",
                                                    entries, PdfBuilder::ref(font)),
                                        "1 g BT /F1 40 Tf 0 0 Td (QX7SECRET) Tj ET");
        const auto state =
            b.add(fmt::format("<< /Type /ExtGState /SMask << /S /Luminosity /G {} >> >>", PdfBuilder::ref(group)));
        const auto content = b.add_stream(
            "", "BT /F1 12 Tf 100 700 Td (Jan QX7SECRET) Tj ET q 1 0 0 1 100 500 cm /M gs 0.3 g -10 -10 400 60 re f Q");
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> /ExtGState << /M {} "
            ">> >> /Contents {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(state), PdfBuilder::ref(content)));
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        Document doc = redact_test::load(b.build());
        auto report = search_and_redact(doc, "QX7SECRET", {});
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(report->matches_found, 2u);
        ASSERT_EQ(report->boxes.size(), 2u);
        // The masked word from (100, 500) at 40 pt, grown by a point along
        // its line and from Helvetica's descent (-0.207 em, a twentieth of an
        // em past it) across it, up to the top of the round Q, which stands
        // over the declared ascent of 0.718 em (0.741 em in the program that
        // draws it, 0.03 em past that).
        EXPECT_NEAR(report->boxes[1].rect[0], 99.0, 1e-6);
        EXPECT_NEAR(report->boxes[1].rect[1], 500.0 - 0.257 * 40, 1e-6);
        EXPECT_NEAR(report->boxes[1].rect[3], 500.0 + 0.771 * 40, 1e-4);  // the outline in single precision
        for (const auto& [id, object] : doc.objects) {
            const auto* stream = object.if_stream();
            if (!stream) continue;
            auto bytes = doc.decode_stream(*stream, std::nullopt, false);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()).find("QX7"), std::string::npos) << id.number;
        }
        const std::string text = text_of_page(doc, 1);
        EXPECT_EQ(text.find("QX7"), std::string::npos) << text;
        EXPECT_NE(text.find("Jan"), std::string::npos) << text;
    }
}

// Hebrew drawn as a page holds it: the codes a, b, c, d read as ALEF, BET,
// GIMEL, DALET through the font's ToUnicode map, and the word ALEF BET
// GIMEL DALET is drawn from the left as "dcba", its last letter first. A
// pattern typed in reading order finds it as the plain query does, and
// only it goes.
TEST(SearchAndRedact, APatternTypedInReadingOrderRedactsRightToLeftText) {
    const auto hebrew_page = [] {
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        const auto map = b.add_stream("",
                                      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def "
                                      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def "
                                      "1 begincodespacerange <00> <FF> endcodespacerange "
                                      "4 beginbfchar <61> <05D0> <62> <05D1> <63> <05D2> <64> <05D3> endbfchar "
                                      "endcmap CMapName currentdict /CMap defineresource pop end end");
        const auto font = b.add(
            fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode {} >>", PdfBuilder::ref(map)));
        const auto content =
            b.add_stream("", "BT /F1 12 Tf 100 700 Td (dcba) Tj ET BT /F1 12 Tf 100 600 Td (XYZ) Tj ET");
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content)));
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        return redact_test::load(b.build());
    };
    const std::string drawn = "\xD7\x93\xD7\x92\xD7\x91\xD7\x90";
    ASSERT_NE(text_of_page(hebrew_page(), 1).find(drawn), std::string::npos);
    RedactSearchOptions regex;
    regex.regular_expression = true;
    for (const auto& [query, options] : std::vector<std::pair<std::string, RedactSearchOptions>>{
             {"\xD7\x90\xD7\x91\xD7\x92\xD7\x93", {}},
             {"\xD7\x90\xD7\x91.\xD7\x93", regex},
             {"\xD7\x90\\S+", regex},
         }) {
        Document doc = hebrew_page();
        auto found = pdf_redact::search_redact::find_matches(doc, query, options);
        ASSERT_TRUE(found.has_value()) << query << ": " << found.error().to_string();
        ASSERT_EQ(found->size(), 1u) << query;
        EXPECT_EQ((*found)[0].text, drawn) << query;
        auto report = search_and_redact(doc, query, options);
        ASSERT_TRUE(report.has_value()) << query << ": " << report.error().to_string();
        EXPECT_EQ(report->matches_found, 1u) << query;
        const std::string text = text_of_page(doc, 1);
        EXPECT_EQ(text.find("\xD7\x91"), std::string::npos) << query;
        EXPECT_NE(text.find("XYZ"), std::string::npos) << query;
    }
}

TEST(SearchAndRedact, EveryOccurrenceOnEveryPageGoesAndTheWordsAroundStay) {
    Document doc = pages_of({NAME_PAGE, "BT /F1 12 Tf 100 700 Td (nothing here) Tj ET", NAME_PAGE});
    auto report = search_and_redact(doc, "Jan QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 4u);
    EXPECT_EQ(report->areas_redacted, 4u);
    EXPECT_EQ(report->pages_affected, 2u);
    EXPECT_TRUE(report->metadata_cleaned);
    for (std::uint32_t p : {1u, 2u, 3u}) {
        const std::string text = text_of_page(doc, p);
        EXPECT_EQ(text.find("QX7SECRET"), std::string::npos) << p;
        EXPECT_EQ(text.find("Jan"), std::string::npos) << p;
    }
    EXPECT_NE(text_of_page(doc, 1).find("open"), std::string::npos);
    EXPECT_NE(text_of_page(doc, 2).find("nothing"), std::string::npos);
}

TEST(SearchAndRedact, OneBoxPerLinePieceOfAMatch) {
    // "Jan" ends one line and "QX7SECRET" begins the next: two boxes, and the
    // rest of both lines is outside them.
    Document doc = pages_of({"BT /F1 12 Tf 100 700 Td (keep Jan) Tj 0 -20 Td (QX7SECRET stays) Tj ET"});
    auto report = search_and_redact(doc, "Jan QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 2u);
    EXPECT_LT(report->boxes[0].rect[1], 700.0);
    EXPECT_GT(report->boxes[0].rect[3], 700.0);
    EXPECT_LT(report->boxes[1].rect[3], 700.0);
    const std::string text = text_of_page(doc, 1);
    EXPECT_NE(text.find("keep"), std::string::npos);
    EXPECT_NE(text.find("stays"), std::string::npos);
    EXPECT_EQ(text.find("QX7"), std::string::npos);
}

// Turned text: a piece is told apart along the text's own baseline, so a
// line turned a quarter or upside down is one box, not one per glyph. Text
// at a slant gets one box too, turned with its baseline: an upright box
// over its piece would reach the middles of the lines beside it, which
// must stay.
TEST(SearchAndRedact, TurnedTextGetsOneBoxPerLinePiece) {
    struct Case {
        std::string name;
        std::string content;
        std::string query;
        std::size_t boxes;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"a quarter left", "BT /F1 10 Tf 0 1 -1 0 300 400 Tm (see QX7SECRET ok) Tj ET", "QX7SECRET", 1, {"see", "ok"}},
        {"a quarter right", "BT /F1 10 Tf 0 -1 1 0 300 600 Tm (see QX7SECRET ok) Tj ET", "QX7SECRET", 1, {"see", "ok"}},
        {"upside down", "BT /F1 10 Tf -1 0 0 -1 400 300 Tm (see QX7SECRET ok) Tj ET", "QX7SECRET", 1, {"see", "ok"}},
        {"turned by the CTM",
         "q 0 -1 1 0 100 500 cm BT /F1 9 Tf 0 0 Td (ab QX7SECRET!) Tj ET Q",
         "QX7SECRET",
         1,
         {"ab", "!"}},
        {"turned, over two lines",
         "BT /F1 10 Tf 0 1 -1 0 100 100 Tm (keep Jan) Tj 0 -12 Td (QX7SECRET next line) Tj ET",
         "Jan QX7SECRET",
         2,
         {"keep", "next line"}},
        {"upright, then turned",
         "BT /F1 10 Tf 100 700 Td (keep Jan) Tj ET BT /F1 10 Tf 0 -1 1 0 150 690 Tm (QX7SECRET turned) Tj ET",
         "Jan QX7SECRET",
         2,
         {"keep", "turned"}},
        {"at a slant, between lines",
         "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
         "(the line below holds nothing) Tj 0 28 Td (and the line above neither) Tj ET",
         "QX7SECRET",
         1,
         {"see", "ok", "the line below holds nothing", "and the line above neither"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = pages_of({c.content});
        auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
        ASSERT_TRUE(chars.has_value());
        auto report = search_and_redact(doc, c.query, {});
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(report->matches_found, 1u);
        ASSERT_EQ(report->boxes.size(), c.boxes);
        // Every glyph of each word of the query lies in one of the boxes.
        std::u32string text;
        for (const PositionedChar& ch : *chars) text += ch.ch;
        for (const std::u32string& word : {std::u32string(U"Jan"), std::u32string(U"QX7SECRET")}) {
            if (c.query.find(word == U"Jan" ? "Jan" : "QX7SECRET") == std::string::npos) continue;
            const std::size_t at = text.find(word);
            ASSERT_NE(at, std::u32string::npos);
            for (std::size_t i = at; i < at + word.size(); ++i) {
                const auto& g = (*chars)[i].bbox;
                const double cx = (g[0] + g[2]) / 2, cy = (g[1] + g[3]) / 2;
                bool in = false;
                for (const auto& box : report->boxes) {
                    const auto f = pdf_redact::redact::frame_of(box.angle);
                    const double u = f[0] * cx + f[2] * cy, v = f[1] * cx + f[3] * cy;
                    in = in || (u >= box.rect[0] && u <= box.rect[2] && v >= box.rect[1] && v <= box.rect[3]);
                }
                EXPECT_TRUE(in) << i;
            }
        }
        const std::string after = text_of_page(doc, 1);
        EXPECT_EQ(after.find("QX7"), std::string::npos) << after;
        for (const std::string& word : c.kept) EXPECT_NE(after.find(word), std::string::npos) << word << ": " << after;
    }
}

// The review list outlines a match by the corners of its boxes: along a
// slanted baseline they are turned with it, and they hold the match's
// glyphs and none of the lines beside it, which its upright bounds reach.
TEST(SearchAndRedact, FoundMatchesGiveTheTurnedCornersOfTheirBoxes) {
    const std::string content =
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
        "(the line below holds nothing) Tj ET";
    Document doc = pages_of({content});
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    auto found = pdf_redact::search_redact::find_matches(doc, "QX7SECRET", {});
    ASSERT_TRUE(found.has_value()) << found.error().to_string();
    ASSERT_EQ(found->size(), 1u);
    const auto& match = found->front();
    ASSERT_EQ(match.quads.size(), 1u);
    ASSERT_EQ(match.boxes.size(), 1u);
    const auto& q = match.quads[0];
    EXPECT_NEAR(std::atan2(q[3] - q[1], q[2] - q[0]) * 180 / std::numbers::pi, 45.0, 1e-6);
    // The corners' bounds are the upright box the match also gives.
    EXPECT_NEAR(std::min({q[0], q[2], q[4], q[6]}), match.boxes[0][0], 1e-9);
    EXPECT_NEAR(std::max({q[1], q[3], q[5], q[7]}), match.boxes[0][3], 1e-9);
    // Inside the quad: on the inner side of each of its four sides.
    auto in_quad = [&](double x, double y) {
        for (std::size_t k = 0; k < 8; k += 2) {
            const double ax = q[k], ay = q[k + 1], bx = q[(k + 2) % 8], by = q[(k + 3) % 8];
            if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0) return false;
        }
        return true;
    };
    std::u32string text;
    for (const PositionedChar& ch : *chars) text += ch.ch;
    const std::size_t secret = text.find(U"QX7SECRET"), below = text.find(U"the line below");
    ASSERT_NE(secret, std::u32string::npos);
    ASSERT_NE(below, std::u32string::npos);
    std::size_t below_in_bounds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& g = (*chars)[i].bbox;
        const double cx = (g[0] + g[2]) / 2, cy = (g[1] + g[3]) / 2;
        const bool word = i >= secret && i < secret + 9;
        EXPECT_EQ(in_quad(cx, cy), word) << i;
        const auto& b = match.boxes[0];
        if (i >= below && cx >= b[0] && cx <= b[2] && cy >= b[1] && cy <= b[3]) ++below_in_bounds;
    }
    EXPECT_GT(below_in_bounds, 0u) << "the upright bounds reach the line below";
    // The same corners as the box search redaction takes.
    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    const auto corners = pdf_redact::search_redact::page_corners(report->boxes[0].rect, report->boxes[0].angle);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(corners[k], q[k], 1e-9) << k;
}

// Along the line the glyph's box grown by a point; across it the font's
// descent to its ascent (Helvetica's -0.207 and 0.718 em), a twentieth of
// an em past each, where the glyph's ink lies.
TEST(SearchAndRedact, OneLetterGivesItsGlyphBoxFromDescentToAscent) {
    Document doc = pages_of({"BT /F1 12 Tf 100 700 Td (ab) Tj ET"});
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars && chars->size() == 2);
    const auto b = (*chars)[1].bbox;
    auto report = search_and_redact(doc, "b", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    const std::array<double, 4> want{b[0] - 1, 700 - 0.257 * 12, b[2] + 1, 700 + 0.768 * 12};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(report->boxes[0].rect[k], want[k], 1e-9) << k;
}

// Glyphs whose font gives no ascent or descent (as extraction reads them,
// before redaction measures their fonts) are boxed by the area filter's own
// guess for such a font, -0.25 to 0.95 em, a twentieth of an em past each:
// their tails lie under the box, as the 1-em box plus a point left them out.
TEST(SearchAndRedact, UnmeasuredGlyphsAreBoxedByTheFiltersGuess) {
    Document doc = pages_of({"BT /F1 12 Tf 100 700 Td (gyp) Tj ET"});
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars && chars->size() == 3);
    ASSERT_TRUE(std::isnan((*chars)[0].ascent));
    const auto pieces = pdf_redact::search_redact::line_piece_boxes(*chars, 0, 3);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].rect[1], 700 - 0.3 * 12, 1e-9);
    EXPECT_NEAR(pieces[0].rect[3], 700 + 1.0 * 12, 1e-9);
}

// At 3 pt the glyphs beside the b have their middles within 1 pt of it:
// each margin stops halfway there, so the box painted covers no glyph the
// filter keeps. Above and below nothing is near: the box runs from the
// font's descent to its ascent.
TEST(SearchAndRedact, MarginsStopHalfwayToTheGlyphsBeside) {
    Document doc = pages_of({"BT /F1 3 Tf 100 700 Td (ab,) Tj ET"});
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars && chars->size() == 3);
    auto middle = [&](std::size_t i) { return ((*chars)[i].bbox[0] + (*chars)[i].bbox[2]) / 2; };
    const auto b = (*chars)[1].bbox;
    ASSERT_LT(b[0] - middle(0), 1.0);
    ASSERT_LT(middle(2) - b[2], 1.0);
    auto report = search_and_redact(doc, "b", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->boxes.size(), 1u);
    const std::array<double, 4> want{b[0] - (b[0] - middle(0)) / 2, 700 - 0.257 * 3, b[2] + (middle(2) - b[2]) / 2,
                                     700 + 0.768 * 3};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(report->boxes[0].rect[k], want[k], 1e-9) << k;
    auto left = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(left.has_value());
    std::u32string kept;
    for (const auto& c : *left) kept += c.ch;
    EXPECT_EQ(kept, U"a,");
}

// Page 1 in Helvetica, then pages in a Type 3 font that gives neither a
// /FontBBox nor glyph procedures: its glyphs cannot be bounded, and the
// area filter refuses text in it. Every page shows "Jan QX7SECRET".
Document helvetica_then_unbounded_type3(std::size_t type3_pages) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto type3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] /CharProcs << >> "
        "/Encoding << /Differences [] >> /FirstChar 32 /LastChar 126 /Widths [" +
        fmt::format("{}", fmt::join(std::vector<int>(95, 600), " ")) + "] /Resources << >> >>");
    std::vector<std::string> kids;
    for (std::size_t i = 0; i <= type3_pages; ++i) {
        const auto content = b.add_stream("", "BT /F1 12 Tf 100 700 Td (Jan QX7SECRET) Tj ET");
        kids.push_back(PdfBuilder::ref(b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(i == 0 ? helvetica : type3), PdfBuilder::ref(content)))));
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", fmt::join(kids, " "), kids.size()));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

// A page whose own redaction refuses keeps its matches and is named with the
// reason; the other pages are redacted. When no page can be, the call
// refuses and changes nothing.
TEST(SearchAndRedact, APageThatRefusesIsNamedAndTheOthersAreRedacted) {
    Document doc = helvetica_then_unbounded_type3(2);
    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1u);
    ASSERT_EQ(report->boxes.size(), 1u);
    EXPECT_EQ(report->boxes[0].page, 1u);
    const std::string reason =
        "area redaction refused: text in a Type3 font without /FontBBox or glyph procedures: its glyphs cannot be "
        "bounded (page {})";
    const std::vector<pdf_redact::search_redact::PageRefusal> refused = {{2, fmt::format(fmt::runtime(reason), 2)},
                                                                         {3, fmt::format(fmt::runtime(reason), 3)}};
    EXPECT_EQ(report->pages_refused, refused);
    EXPECT_EQ(report->pages_keeping_matches, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(text_of_page(doc, 1).find("QX7SECRET"), std::string::npos) << text_of_page(doc, 1);
    for (std::uint32_t page : {2u, 3u}) EXPECT_NE(text_of_page(doc, page).find("QX7SECRET"), std::string::npos);

    Document only_type3 = helvetica_then_unbounded_type3(1);
    RedactSearchOptions second;
    second.pages = std::vector<std::uint32_t>{2};
    const Bytes before = serialized(only_type3.clone());
    auto none = search_and_redact(only_type3, "QX7SECRET", second);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().to_string(), fmt::format(fmt::runtime(reason), 2));
    EXPECT_EQ(serialized(only_type3.clone()), before);
}

TEST(SearchAndRedact, RefusalsLeaveTheDocumentByteForByte) {
    struct Case {
        std::string name;
        std::string catalog_extra;
        std::string query;
        RedactSearchOptions options;
        std::string text;
    };
    RedactSearchOptions out_of_range;
    out_of_range.pages = std::vector<std::uint32_t>{2, 9};
    RedactSearchOptions regex;
    regex.regular_expression = true;
    const std::vector<Case> cases = {
        {"page beyond the count before the xfa test", "/XFA []", "Jan", out_of_range,
         "page 9 out of range (document has 5 pages)"},
        {"xfa", "/XFA []", "Jan", {}, "xfa-redaction-needs-flatten: the document"},
        {"invalid pattern", "", "(", regex, "invalid pattern: "},
    };
    for (const Case& c : cases) {
        Document doc = pages_of({NAME_PAGE, NAME_PAGE, NAME_PAGE, NAME_PAGE, NAME_PAGE}, c.catalog_extra);
        const Bytes before = serialized(doc.clone());
        auto report = search_and_redact(doc, c.query, c.options);
        ASSERT_FALSE(report.has_value()) << c.name;
        EXPECT_TRUE(report.error().to_string().starts_with(c.text)) << c.name << ": " << report.error().to_string();
        EXPECT_EQ(serialized(doc.clone()), before) << c.name;
    }
}

TEST(SearchAndRedact, AnUnreadablePageRefusesInsteadOfBeingSkipped) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [40 0 R] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = redact_test::load(b.build());
    const Bytes before = serialized(doc.clone());
    auto report = search_and_redact(doc, "Jan", {});
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().to_string(),
              "the searched text could not be looked for on page 1; redaction refused instead of reporting success. "
              "Draw a redaction box over the text on that page to redact it by area instead.");
    EXPECT_EQ(serialized(doc.clone()), before);
}

// A filled field's value is drawn only by its widget's appearance: the
// search finds it there (the viewer's search did, redaction's found
// nothing), its glyphs go with the field's value, and the rest of the
// appearance and the page stay.
TEST(SearchAndRedact, AFieldValueDrawnByItsWidgetIsFoundAndRedacted) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto content = b.add_stream("", "BT /F1 12 Tf 100 700 Td (Name:) Tj ET");
    const auto appearance = b.add_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv {} >> >>",
                    PdfBuilder::ref(font)),
        "/Tx BMC BT /Helv 12 Tf 2 6 Td (Zebulon QX7SECRET Quartz) Tj ET EMC");
    const auto page = b.reserve();
    const auto field = b.add(fmt::format(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (who) /V (Zebulon QX7SECRET Quartz) /P {} /Rect [150 694 350 "
        "714] /AP << /N {} >> >>",
        PdfBuilder::ref(page), PdfBuilder::ref(appearance)));
    b.set(page,
          fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> "
                      "/Contents {} /Annots [{}] >>",
                      PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content), PdfBuilder::ref(field)));
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} /AcroForm << /Fields [{}] >> >>", PdfBuilder::ref(pages),
                               PdfBuilder::ref(field)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = redact_test::load(b.build());

    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1u);
    ASSERT_EQ(report->boxes.size(), 1u);
    // On the widget, after "Zebulon " (3891 thousandths at 12 pt from 152).
    EXPECT_NEAR(report->boxes[0].rect[0], 152 + 3.891 * 12 - 1, 0.5);
    const std::string text = text_of_page(doc, 1);
    EXPECT_EQ(text.find("QX7"), std::string::npos) << text;
    for (const char* kept : {"Name:", "Zebulon", "Quartz"}) EXPECT_NE(text.find(kept), std::string::npos) << text;
    const Bytes after = serialized(doc.clone());
    EXPECT_EQ(std::string(after.begin(), after.end()).find("QX7SECRET"), std::string::npos);
}

// A word that only a comment's appearance draws is found there, as the
// viewer's search finds it, and redacted; the page's words stay.
TEST(SearchAndRedact, AWordOnlyACommentDrawsIsFoundAndRedacted) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto content = b.add_stream("", "BT /F1 12 Tf 100 700 Td (open words) Tj ET");
    const auto appearance =
        b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F0 {} >> >>",
                                 PdfBuilder::ref(font)),
                     "BT /F0 12 Tf 2 8 Td (Account QX7SECRET here) Tj ET");
    const auto note = b.add(fmt::format(
        "<< /Type /Annot /Subtype /FreeText /Rect [300 500 500 530] /DA (/Helv 12 Tf 0 g) /AP << /N {} >> >>",
        PdfBuilder::ref(appearance)));
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} "
        "/Annots [{}] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content), PdfBuilder::ref(note)));
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = redact_test::load(b.build());

    auto report = search_and_redact(doc, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1u);
    const std::string text = text_of_page(doc, 1);
    EXPECT_EQ(text.find("QX7"), std::string::npos) << text;
    EXPECT_NE(text.find("open words"), std::string::npos) << text;
    for (const char* kept : {"Account", "here"}) EXPECT_NE(text.find(kept), std::string::npos) << text;
    const Bytes after = serialized(doc.clone());
    EXPECT_EQ(std::string(after.begin(), after.end()).find("QX7SECRET"), std::string::npos);
}

// Accented letters of a standard font without /Widths are measured through
// its encoding: redacting the name leaves the word after it whole (the
// letters after an accented one were taken with it).
TEST(SearchAndRedact, TheWordAfterAnAccentedNameStays) {
    Document doc = one_page("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                            "BT /F1 12 Tf 100 700 Td (Zo\353 \334nder \226 Jos\351 Garc\355a) Tj ET");
    auto report = search_and_redact(doc, "Zoë", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1u);
    const std::string text = text_of_page(doc, 1);
    EXPECT_EQ(text.find("Zo"), std::string::npos) << text;
    EXPECT_NE(text.find("Ünder – José García"), std::string::npos) << text;
}

TEST(SearchAndRedact, FoundNowhereLeavesTheDocumentAndFoundOnlyInANoteMasksIt) {
    Document nowhere = pages_of({"BT /F1 12 Tf 100 700 Td (open) Tj ET"});
    const Bytes before = serialized(nowhere.clone());
    auto report = search_and_redact(nowhere, "QX7SECRET", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 0u);
    EXPECT_TRUE(report->boxes.empty());
    EXPECT_EQ(serialized(nowhere.clone()), before);

    Document noted = pages_of({"BT /F1 12 Tf 100 700 Td (open) Tj ET"}, "",
                              "/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (see QX7SECRET) >>]");
    auto masked = search_and_redact(noted, "QX7SECRET", {});
    ASSERT_TRUE(masked.has_value()) << masked.error().to_string();
    EXPECT_EQ(masked->areas_redacted, 0u);
    const Bytes after = serialized(noted.clone());
    EXPECT_EQ(std::string(after.begin(), after.end()).find("QX7SECRET"), std::string::npos);
}

TEST(SearchAndRedact, APageListedTwiceCountsItsMatchesTwice) {
    Document doc = pages_of({"BT /F1 12 Tf 100 700 Td (x QX7SECRET y) Tj ET"});
    RedactSearchOptions twice;
    twice.pages = std::vector<std::uint32_t>{1, 1};
    auto report = search_and_redact(doc, "QX7SECRET", twice);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 2u);
    EXPECT_EQ(report->boxes.size(), 2u);
}

// A form without resources of its own reads "QX7SECRET" in page 1's fonts,
// where it is an annotation's appearance, and other letters in page 2's,
// whose content draws it (the same stream, or a copy) between "QX7" and
// "SECRET". The name goes from page 1 and its appearance; page 2, where
// nothing was found, reads as it did and never as the name.
TEST(SearchAndRedact, APageWithoutMatchesReadsAsBeforeBesideARedactedOne) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "stream shared" : "page 2 has its own copy");
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        const std::string widths =
            "/FirstChar 32 /LastChar 126 /Widths [278 278 355 556 556 889 667 222 333 333 389 584 278 333 278 278 556 "
            "556 556 556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 "
            "667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 222 556 556 500 556 "
            "556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584]";
        const auto plain = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths + " >>");
        const auto other = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths +
                                 " /Encoding << /Differences [55 /z 67 /y 69 /w 81 /v 82 /u 83 /t 84 /s 88 /r] >> >>");
        const std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
        const std::string form_text = "BT /F1 12 Tf 100 500 Td (QX7SECRET) Tj ET";
        const auto appearance = b.add_stream(form_dict, form_text);
        const auto drawn = shared ? appearance : b.add_stream(form_dict, form_text);
        const auto content1 = b.add_stream("", "BT /F1 12 Tf 100 700 Td (QX7SECRET) Tj ET");
        const auto content2 =
            b.add_stream("", "BT /F2 12 Tf 50 600 Td (QX7) Tj ET /Fm Do BT /F2 12 Tf 300 600 Td (SECRET) Tj ET");
        const auto page1 = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} "
            "/Annots [<< /Type /Annot /Subtype /Square /Rect [90 490 200 520] /AP << /N {} >> >>] >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(plain), PdfBuilder::ref(content1), PdfBuilder::ref(appearance)));
        const auto page2 = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} /F2 {} >> /XObject << "
            "/Fm {} >> >> /Contents {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(other), PdfBuilder::ref(plain), PdfBuilder::ref(drawn),
            PdfBuilder::ref(content2)));
        b.set(pages,
              fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(page1), PdfBuilder::ref(page2)));
        b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        Document doc = redact_test::load(b.build());
        ASSERT_EQ(text_of_page(doc, 2).find("QX7SECRET"), std::string::npos) << text_of_page(doc, 2);
        const std::string page2_text = text_of_page(doc, 2);
        auto report = search_and_redact(doc, "QX7SECRET", {});
        ASSERT_TRUE(report.has_value()) << report.error().to_string();
        EXPECT_EQ(text_of_page(doc, 1).find("QX7"), std::string::npos) << text_of_page(doc, 1);
        EXPECT_EQ(text_of_page(doc, 2), page2_text);
    }
}

}  // namespace search_and_redact_test
