// The fonts of a redacted page lose what only the removed text drew.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_subset.hpp"
#include "pdf_redact/font_resubset.hpp"
#include "pdf_redact/redact.hpp"

namespace font_resubset_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using pdf_redact::redact::RedactionArea;
using pdf_redact::redact::Redactor;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Faces {
    std::string regular = read_file("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    std::string bold = read_file("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf");
};

// Page 1 shows "Keep" (y 700) and "Zq" (y 500) in F1 and "Z" (y 300) in
// F2; page 2 shows "q" in F1. F1 and F2 embed their own programs.
struct Built {
    Document doc;
    ObjectId regular, bold;
};

// The document of `b` with two pages on `resources` drawing `first` and
// `second`, under the objects `catalog` and `pages` it reserved.
Document two_pages(PdfBuilder& b, std::uint32_t catalog, std::uint32_t pages, const std::string& resources,
                   std::string_view first, std::string_view second) {
    const auto page = [&](std::string_view content) {
        return b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] {} /Contents {} >>",
                                 PdfBuilder::ref(pages), resources, PdfBuilder::ref(b.add_stream("", content))));
    };
    const auto p1 = page(first);
    const auto p2 = page(second);
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

Built two_fonts(const Faces& faces, const std::string& base = "ABCDEF+Serif") {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const auto font = [&](const std::string& face) {
        const auto program =
            b.add_stream(fmt::format("/Length1 {}", face.size()), std::string_view(face.data(), face.size()));
        const auto descriptor = b.add(fmt::format(
            "<< /Type /FontDescriptor /FontName /ABCDEF+Serif /Flags 32 /FontBBox [0 -300 1000 900] /Ascent 900 "
            "/Descent -300 /CapHeight 700 /ItalicAngle 0 /StemV 80 /FontFile2 {} >>",
            PdfBuilder::ref(program)));
        const auto dict = b.add(
            fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /{} /FirstChar 32 /LastChar 126 /Widths [{}] "
                        "/Encoding /WinAnsiEncoding /FontDescriptor {} >>",
                        base, widths, PdfBuilder::ref(descriptor)));
        return std::pair(program, dict);
    };
    const auto [regular, f1] = font(faces.regular);
    const auto [bold, f2] = font(faces.bold);
    const std::string resources =
        fmt::format("/Resources << /Font << /F1 {} /F2 {} >> >>", PdfBuilder::ref(f1), PdfBuilder::ref(f2));
    return {two_pages(b, catalog, pages, resources,
                      "BT /F1 20 Tf 100 700 Td (Keep) Tj ET BT /F1 20 Tf 100 500 Td (Zq) Tj ET "
                      "BT /F2 20 Tf 100 300 Td (Z) Tj ET",
                      "BT /F1 20 Tf 100 700 Td (q) Tj ET"),
            {regular, 0},
            {bold, 0}};
}

// Whether the program's Unicode cmap still maps the character, and to a
// glyph that still has an outline.
std::pair<bool, bool> mapped(const Document& doc, ObjectId program, char32_t c) {
    const auto bytes = doc.objects.at(program).if_stream()->get_plain_content();
    EXPECT_TRUE(bytes);
    const auto face = pdf_manip::pdfa_fonts::open_program_face(*bytes);
    EXPECT_TRUE(face);
    if (!face) return {false, false};
    const auto glyph = face->sfnt.unicode_glyph(c);
    return {glyph.has_value(), glyph && pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *glyph)};
}

TEST(FontResubset, GlyphsAndCharactersOnlyTheRemovedTextDrewLeaveTheFont) {
    const Faces faces;
    if (faces.regular.empty() || faces.bold.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    auto built = two_fonts(faces);
    Redactor redactor;
    redactor.areas.push_back({1, {90, 490, 200, 520}, {0, 0, 0}, std::nullopt, std::nullopt});
    auto report = redactor.apply(built.doc);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->font_programs_cut, 2u);
    // "Z" was shown in F1 only under the area; "q" is still shown on page 2.
    EXPECT_EQ(mapped(built.doc, built.regular, U'Z'), std::pair(false, false));
    for (const char32_t c : std::u32string(U"Keepq"))
        EXPECT_EQ(mapped(built.doc, built.regular, c), std::pair(true, true));
    // F2's own "Z" stays: what one font shows keeps nothing of another.
    EXPECT_EQ(mapped(built.doc, built.bold, U'Z'), std::pair(true, true));
    EXPECT_EQ(mapped(built.doc, built.bold, U'K'), std::pair(false, false));
}

TEST(FontResubset, ATextInAFontThatCannotBeToldKeepsItsCodesInEveryFont) {
    const Faces faces;
    if (faces.regular.empty() || faces.bold.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    auto built = two_fonts(faces);
    // A form drawn on page 2 shows "W" with the font its caller set: no
    // font can be told for it, so every font keeps "W".
    const ObjectId form{900, 0};
    built.doc.objects.insert_or_assign(
        form, folivane_objkit::object::Object(folivane_objkit::object::Stream(
                  folivane_objkit::object::Dictionary{{"Type", folivane_objkit::object::Object("XObject")},
                                                      {"Subtype", folivane_objkit::object::Object("Form")}},
                  folivane_objkit::object::Bytes{'B', 'T', ' ', '(', 'W', ')', ' ', 'T', 'j', ' ', 'E', 'T'})));
    const auto pages = built.doc.get_pages();
    auto page2 = built.doc.get_dictionary_mut(pages.at(2));
    ASSERT_TRUE(page2);
    (*page2)->set("Extra", folivane_objkit::object::Object(form));
    const std::vector<ObjectId> redacted{pages.at(1)};
    const auto result = pdf_redact::font_resubset::resubset_fonts_of_pages(built.doc, redacted);
    EXPECT_EQ(result.programs_cut, 2u);
    EXPECT_EQ(mapped(built.doc, built.regular, U'W'), std::pair(true, true));
    EXPECT_EQ(mapped(built.doc, built.bold, U'W'), std::pair(true, true));
    EXPECT_EQ(mapped(built.doc, built.bold, U'e'), std::pair(false, false));
}

TEST(FontResubset, AWholeProgramTellsNothingOfTheTextAndStaysWhole) {
    const Faces faces;
    if (faces.regular.empty() || faces.bold.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    auto built = two_fonts(faces, "Serif");
    const auto before = built.doc.objects.at(built.regular);
    Redactor redactor;
    redactor.areas.push_back({1, {90, 490, 200, 520}, {0, 0, 0}, std::nullopt, std::nullopt});
    auto report = redactor.apply(built.doc);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->font_programs_cut, 0u);
    EXPECT_EQ(built.doc.objects.at(built.regular), before);
}

// A subset made by a writer that names it plainly: the program keeps the
// glyphs of "KeepZqW" only (glyph ids kept, the others emptied), as many
// writers embed theirs.
std::string untagged_subset(const std::string& whole) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(bytes);
    if (!face) return {};
    auto kept = pdf_manip::pdfa_subset::empty_glyph_set();
    for (const char32_t c : std::u32string(U"KeepZqW"))
        if (const auto glyph = face->sfnt.unicode_glyph(c)) kept[*glyph] = true;
    auto cut = pdf_manip::pdfa_subset::retain_glyphs(bytes, kept);
    const auto* out = std::get_if<folivane_objkit::object::Bytes>(&cut);
    return out ? std::string(out->begin(), out->end()) : std::string();
}

TEST(FontResubset, AnUntaggedSubsetIsCutLikeATaggedOne) {
    Faces faces;
    if (faces.regular.empty() || faces.bold.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    faces.regular = untagged_subset(faces.regular);
    faces.bold = untagged_subset(faces.bold);
    ASSERT_FALSE(faces.regular.empty());
    auto built = two_fonts(faces, "Serif");
    Redactor redactor;
    redactor.areas.push_back({1, {90, 490, 200, 520}, {0, 0, 0}, std::nullopt, std::nullopt});
    auto report = redactor.apply(built.doc);
    ASSERT_TRUE(report) << report.error().to_string();
    // Both programs draw hardly more than their text: both are cut.
    EXPECT_EQ(report->font_programs_cut, 2u);
    EXPECT_EQ(mapped(built.doc, built.regular, U'Z'), std::pair(false, false));
    EXPECT_EQ(mapped(built.doc, built.regular, U'W'), std::pair(false, false));
    for (const char32_t c : std::u32string(U"Keepq"))
        EXPECT_EQ(mapped(built.doc, built.regular, c), std::pair(true, true));
    EXPECT_EQ(mapped(built.doc, built.bold, U'Z'), std::pair(true, true));
}

// The ToUnicode map of the font as stored, decompressed.
std::string map_text(const Document& doc, ObjectId font) {
    const auto* dict = doc.objects.at(font).if_dict();
    const auto* ref = dict ? dict->find("ToUnicode")->if_reference() : nullptr;
    if (ref == nullptr) return {};
    auto bytes = doc.objects.at(*ref).if_stream()->get_plain_content();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(FontResubset, AMapSharedWithPagesLeftAsTheyWereLosesWhatNothingDrawsAnyMore) {
    // Helvetica with a map of "K", "e", "p", "Z", "q" and "W" (never shown),
    // on page 1 ("Keep" at y 700, "Zq" at y 500) and page 2 ("q"); the map's
    // code space one byte, or two over one-byte codes as Adobe's PDF Library
    // writes it for a simple font.
    for (const std::string space : {"<00> <FF>", "<0000> <FFFF>"}) {
        SCOPED_TRACE(space);
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        const auto map = b.add_stream("",
                                      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                      "1 begincodespacerange " +
                                          space +
                                          " endcodespacerange\n"
                                          "6 beginbfchar <4B> <004B> <65> <0065> <70> <0070> <5A> <005A> <71> <0071> "
                                          "<57> <0057> endbfchar\nendcmap end end\n");
        const auto font =
            b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + PdfBuilder::ref(map) + " >>");
        const std::string resources = "/Resources << /Font << /F1 " + PdfBuilder::ref(font) + " >> >>";
        auto doc = two_pages(b, catalog, pages, resources,
                             "BT /F1 20 Tf 100 700 Td (Keep) Tj ET BT /F1 20 Tf 100 500 Td (Zq) Tj ET",
                             "BT /F1 20 Tf 100 700 Td (q) Tj ET");
        Redactor redactor;
        redactor.areas.push_back({1, {90, 490, 200, 520}, {0, 0, 0}, std::nullopt, std::nullopt});
        const auto report = redactor.apply(doc);
        ASSERT_TRUE(report) << report.error().to_string();
        // Page 2 keeps the original font: its map now maps what page 2 draws.
        const std::string shared = map_text(doc, {font, 0});
        EXPECT_NE(shared.find("<71>"), std::string::npos) << shared;
        for (const char* gone : {"<5A>", "<57>", "<4B>"}) EXPECT_EQ(shared.find(gone), std::string::npos) << gone;
        // A second redaction reads that map again instead of refusing it.
        Redactor again;
        again.areas.push_back({2, {90, 690, 200, 720}, {0, 0, 0}, std::nullopt, std::nullopt});
        const auto second_report = again.apply(doc);
        EXPECT_TRUE(second_report) << second_report.error().to_string();
    }
}

// A page's codes read beforehand stand in for its content while the page
// still draws that content: read as if page 1 showed "Keep" alone, its "Z"
// in both fonts is cut; once page 1's content changed, or its fonts, the
// page is read again and keeps it. Codes read from the content itself cut
// the programs to the same bytes as reading the page does.
TEST(FontResubset, CodesReadBeforehandStandForAPageWhileItDrawsWhatTheyWereReadFrom) {
    const Faces faces;
    if (faces.regular.empty() || faces.bold.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    namespace fr = pdf_redact::font_resubset;
    using folivane_objkit::object::Bytes;
    struct Case {
        const char* name;
        const char* read;  // the content the codes are read from
        int change;        // 0 none, 1 the page's content bytes, 2 its fonts
        bool z_kept;       // "Z" kept in F1 and F2
    };
    const char* actual =
        "BT /F1 20 Tf 100 700 Td (Keep) Tj ET BT /F1 20 Tf 100 500 Td (Zq) Tj ET BT /F2 20 Tf 100 300 Td (Z) Tj ET";
    const Case cases[] = {
        {"read from the content", actual, 0, true},
        {"Keep alone, content unchanged", "BT /F1 20 Tf 100 700 Td (Keep) Tj ET", 0, false},
        {"Keep alone, content changed", "BT /F1 20 Tf 100 700 Td (Keep) Tj ET", 1, true},
        {"Keep alone, fonts changed", "BT /F1 20 Tf 100 700 Td (Keep) Tj ET", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = two_fonts(faces);
        const ObjectId page = built.doc.get_pages().at(1);
        auto whole = built.doc.clone();
        const std::string read = c.read;
        auto operations = pdf_manip::inline_image::decode_impl(Bytes(read.begin(), read.end()), true);
        ASSERT_TRUE(operations);
        const std::vector<std::span<const folivane_objkit::content::Operation>> pieces{*operations};
        const fr::KnownPages known{{page, fr::page_codes(built.doc, page, pieces)}};
        ASSERT_TRUE(known.at(page));
        const ObjectId content = *built.doc.get_dictionary(page).value()->find("Contents")->if_reference();
        if (c.change == 1) {
            // The same text with its parts in another order: the same codes.
            const std::string moved =
                "BT /F2 20 Tf 100 300 Td (Z) Tj ET BT /F1 20 Tf 100 700 Td (Keep) Tj ET BT /F1 20 Tf 100 500 Td (Zq) "
                "Tj ET";
            built.doc.objects.at(content).if_stream()->set_content(Bytes(moved.begin(), moved.end()));
        } else if (c.change == 2) {
            // F2 named twice: the fonts the page names differ.
            auto dict = built.doc.get_dictionary_mut(page);
            auto* fonts = (*dict)->find("Resources")->if_dict()->find("Font");
            auto& map = *const_cast<folivane_objkit::object::Object*>(fonts)->if_dict();
            map.set("F3", *map.find("F2"));
        }
        const std::vector<ObjectId> redacted{page};
        fr::resubset_fonts_of_pages(built.doc, redacted, nullptr, &known);
        for (const ObjectId program : {built.regular, built.bold})
            EXPECT_EQ(mapped(built.doc, program, U'Z'), std::pair(c.z_kept, c.z_kept));
        EXPECT_EQ(mapped(built.doc, built.regular, U'K'), std::pair(true, true));
        if (c.change != 0 || !c.z_kept) continue;
        // The same cut as a census that reads the page.
        fr::resubset_fonts_of_pages(whole, redacted);
        for (const ObjectId program : {built.regular, built.bold})
            EXPECT_EQ(built.doc.objects.at(program), whole.objects.at(program));
    }
}

}  // namespace font_resubset_test
