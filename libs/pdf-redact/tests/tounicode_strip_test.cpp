#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace {

namespace rd = pdf_redact::redact;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;

constexpr const char* MAP =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
    "1 beginbfchar <41> <0041> <42> <0042> endbfchar endcmap";

// The lines between the code-space block and the end of a map we wrote.
std::string mappings(const std::string& text) {
    const auto from = text.find("endcodespacerange\n");
    const auto to = text.find("endcmap\n");
    if (from == std::string::npos || to == std::string::npos) return "(not a map: " + text + ")";
    return text.substr(from + 18, to - from - 18);
}

// Catalog 1, pages 2 (with `parent_resources`), page 3 (with
// `resources`, or none, and `content` as its content stream when given), a
// second page 4 sharing the parent's, then `objects` from 5, then `streams`,
// then the content.
Document make_doc(std::string_view resources, std::string_view parent_resources,
                  const std::vector<std::string>& objects,
                  const std::vector<std::pair<std::string, std::string>>& streams = {}, std::string_view content = {}) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto other = b.reserve();
    for (const auto& o : objects) b.add(o);
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    std::string contents;
    if (!content.empty()) contents = "/Contents " + PdfBuilder::ref(b.add_stream("", content));
    b.set(page, fmt::format("<< /Type /Page /Parent {} {} {} >>", PdfBuilder::ref(pages),
                            resources.empty() ? std::string() : fmt::format("/Resources {}", resources), contents));
    b.set(other, fmt::format("<< /Type /Page /Parent {} >>", PdfBuilder::ref(pages)));
    b.set(pages,
          fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 /MediaBox [0 0 612 792] {} >>", PdfBuilder::ref(page),
                      PdfBuilder::ref(other),
                      parent_resources.empty() ? std::string() : fmt::format("/Resources {}", parent_resources)));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

const Dictionary& resources_of(const Document& doc, ObjectId id) {
    return **doc.get_dictionary(*(*doc.get_dictionary(id))->find("Resources")->if_reference());
}

std::string stub_text(const Document& doc, ObjectId font) {
    const Object* tu = (*doc.get_dictionary(font))->find("ToUnicode");
    const auto* stream = (*doc.get_object(*tu->if_reference()))->if_stream();
    EXPECT_TRUE(*stream->dict.find("XfaRedactionStub")->if_bool());
    folivane_objkit::object::Stream copy = *stream;
    EXPECT_TRUE(copy.decompress().has_value());
    return std::string(copy.content.begin(), copy.content.end());
}

TEST(ToUnicodeStrip, DrawnCodesKeepTheirTextOnPrivateCopies) {
    // The page inherits its resources from the parent; the other page
    // keeps them. The page still shows A and B in F1 (C went with a
    // redaction), nothing in F2.
    Document doc = make_doc("", "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                            {"<< /Type /Font /Subtype /Type1 /BaseFont /A /ToUnicode 7 0 R >>",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /B /ToUnicode 8 0 R >>"},
                            {{"",
                              "1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar <41> <0041> "
                              "<42> <0042> <43> <0043> endbfchar"},
                             {"", MAP}},
                            "BT /F1 12 Tf (A) Tj [(B) -300] TJ ET");
    absl::flat_hash_map<ObjectId, ObjectId> copies;
    auto count = rd::strip_tounicode_for_container(doc, {3, 0}, false, copies, 1);
    ASSERT_TRUE(count.has_value()) << count.error().to_string();
    EXPECT_EQ(*count, 2u);
    const Dictionary& res = resources_of(doc, {3, 0});
    const Dictionary& fonts = **doc.get_dictionary(*res.find("Font")->if_reference());
    const ObjectId f1 = *fonts.find("F1")->if_reference();
    const ObjectId f2 = *fonts.find("F2")->if_reference();
    EXPECT_NE(f1, (ObjectId{5, 0}));
    const std::string text = stub_text(doc, f1);
    EXPECT_EQ(mappings(text), "2 beginbfchar\n<41> <0041>\n<42> <0042>\nendbfchar\n");
    EXPECT_NE(text.find("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 37), "/CIDInit /ProcSet findresource begin\n");
    // A font the page no longer shows keeps a map of no code.
    EXPECT_NE(f2, (ObjectId{6, 0}));
    EXPECT_EQ(mappings(stub_text(doc, f2)), "");
    // The shared fonts and the parent's resources are untouched.
    EXPECT_EQ(*(*doc.get_dictionary({5, 0}))->find("ToUnicode")->if_reference(), (ObjectId{7, 0}));
    EXPECT_FALSE((*doc.get_dictionary({4, 0}))->has("Resources"));

    // A second run finds nothing more to drop and makes nothing.
    const auto objects = doc.objects.size();
    auto again = rd::strip_tounicode_for_container(doc, {3, 0}, false, copies, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(doc.objects.size(), objects);  // without plans or forms nothing is copied
}

TEST(ToUnicodeStrip, WhatTheRemainingContentShows) {
    // One font F1 on the page, with `map`; the page draws `content`, and
    // the form 7 (no resources of its own: it shows the page's fonts)
    // draws `form`. `kept` is what the private map holds, "" for a map
    // left as it was.
    const std::string one_byte = "1 begincodespacerange <00> <FF> endcodespacerange ";
    const struct {
        const char* label;
        std::string font;
        std::string map;
        std::string content;
        std::string form;
        std::string kept;
    } cases[] = {
        {"everything still shown: the map stays shared", "/Subtype /Type1",
         one_byte + "1 beginbfchar <41> <0041> endbfchar", "BT /F1 1 Tf (AA) Tj ET", "", ""},
        {"a range keeps the text of its codes", "/Subtype /Type1",
         one_byte + "1 beginbfrange <41> <43> <0061> endbfrange", "BT /F1 1 Tf (C) Tj ET", "",
         "1 beginbfchar\n<43> <0063>\nendbfchar\n"},
        {"a range given as an array", "/Subtype /Type1",
         one_byte + "1 beginbfrange <41> <42> [<0066006C> /space] endbfrange", "BT /F1 1 Tf (A) ' ET", "",
         "1 beginbfchar\n<41> <0066006C>\nendbfchar\n"},
        {"a form without resources shows the page's fonts", "/Subtype /Type1",
         one_byte + "2 beginbfchar <41> <0041> <42> <0042> endbfchar", "q /Fm Do Q", "BT /F1 1 Tf (B) Tj ET",
         "1 beginbfchar\n<42> <0042>\nendbfchar\n"},
        {"the font set again after Q", "/Subtype /Type1", one_byte + "2 beginbfchar <41> <0041> <42> <0042> endbfchar",
         "BT /F1 1 Tf q /F9 1 Tf Q (B) Tj 0 0 (A) \" ET", "", ""},
        {"two-byte codes of a CID font", "/Subtype /Type0 /Encoding /Identity-H",
         "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0003> <0041> <0104> <0042> endbfchar",
         "BT /F1 1 Tf <0104> Tj ET", "", "1 beginbfchar\n<0104> <0042>\nendbfchar\n"},
        {"a simple font's map written with two-byte codes", "/Subtype /TrueType",
         "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0041> <0041> <0042> <0042> endbfchar",
         "BT /F1 1 Tf (B) Tj ET", "", "1 beginbfchar\n<0042> <0042>\nendbfchar\n"},
        // Adobe's PDF Library declares a two-byte code space over a simple
        // font's one-byte codes; the codes are read as they stand.
        {"a simple font's one-byte codes under a two-byte code space", "/Subtype /TrueType",
         "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <41> <0041> <42> <0042> endbfchar",
         "BT /F1 1 Tf (B) Tj ET", "", "1 beginbfchar\n<42> <0042>\nendbfchar\n"},
        // A producer's map of no code has nothing to drop.
        {"a map of no code", "/Subtype /Type1", one_byte, "BT /F1 1 Tf (A) Tj ET", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Document doc = make_doc("<< /Font << /F1 5 0 R >> /XObject << /Fm 7 0 R >> >>", "",
                                {"<< /Type /Font " + c.font + " /BaseFont /A /ToUnicode 6 0 R >>"},
                                {{"", c.map}, {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", c.form}}, c.content);
        absl::flat_hash_map<ObjectId, ObjectId> copies;
        auto count = rd::strip_tounicode_for_container(doc, {3, 0}, false, copies, 1);
        ASSERT_TRUE(count.has_value()) << count.error().to_string();
        const Dictionary& res = resources_of(doc, {3, 0});
        const Object* fonts = res.find("Font");
        const ObjectId f1 = fonts->if_reference()
                                ? *(*doc.get_dictionary(*fonts->if_reference()))->find("F1")->if_reference()
                                : *fonts->if_dict()->find("F1")->if_reference();
        if (c.kept.empty()) {
            EXPECT_EQ(*count, 0u);
            EXPECT_EQ(f1, (ObjectId{5, 0}));
            continue;
        }
        EXPECT_EQ(*count, 1u);
        EXPECT_EQ(mappings(stub_text(doc, f1)), c.kept);
    }
}

TEST(ToUnicodeStrip, BlocksOfAHundredRangesAndRefusals) {
    pdf_redact::tounicode::TounicodeCodes codes;
    codes.codespace.push_back({{0x00, 0x00}, {0xFF, 0xFF}});
    for (int i = 0; i < 250; ++i) codes.codes.push_back({0x00, static_cast<std::uint8_t>(i)});
    const std::string text = rd::stub_cmap_text(codes);
    EXPECT_NE(text.find("100 beginbfchar"), std::string::npos);
    EXPECT_NE(text.find("50 beginbfchar"), std::string::npos);
    EXPECT_EQ(text.substr(0, 184).find("/CMapType 2 def\n"), 184u - 16u);
    EXPECT_EQ(text.substr(text.size() - 62), "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

    Document named =
        make_doc("<< /Font << /F1 5 0 R >> >>", "", {"<< /Type /Font /Subtype /Type0 /ToUnicode /Identity-H >>"});
    absl::flat_hash_map<ObjectId, ObjectId> copies;
    auto refused = rd::strip_tounicode_for_container(named, {3, 0}, false, copies, 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().to_string().find("(font F1)"), std::string::npos);
    EXPECT_NE(refused.error().to_string().find("could not read /ToUnicode stream bytes"), std::string::npos);
}

// What the strip cannot read stays refused: one-byte codes under a composite
// font's two-byte code space, and a map of no code of its own that takes
// its codes from another CMap.
TEST(ToUnicodeStrip, MapsItCannotReadAreRefused) {
    const struct {
        const char* font;
        const char* map;
        const char* reason;
    } cases[] = {
        {"/Subtype /Type0 /Encoding /Identity-H",
         "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <41> <0041> endbfchar",
         "code byte-length does not match any codespacerange"},
        {"/Subtype /Type1", "1 begincodespacerange <00> <FF> endcodespacerange /Adobe-Japan1-UCS2 usecmap",
         "no bfchar/bfrange entries extracted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Document doc = make_doc("<< /Font << /F1 5 0 R >> >>", "",
                                {fmt::format("<< /Type /Font {} /BaseFont /A /ToUnicode 6 0 R >>", c.font)},
                                {{"", c.map}}, "BT /F1 1 Tf <0041> Tj ET");
        absl::flat_hash_map<ObjectId, ObjectId> copies;
        auto refused = rd::strip_tounicode_for_container(doc, {3, 0}, false, copies, 1);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().to_string().find(c.reason), std::string::npos) << refused.error().to_string();
    }
}

TEST(ToUnicodeStrip, EachStubHoldsItsOwnMapWhenMapsRepeat) {
    // Stubs of the same map are made again on every page that uses the font,
    // and their deflated bytes are kept: a stub made after another map's, or
    // again later, must still hold its own map.
    auto codes_of = [](std::uint8_t first, int count) {
        pdf_redact::tounicode::TounicodeCodes codes;
        codes.codespace.push_back({{0x00}, {0xFF}});
        for (int i = 0; i < count; ++i) codes.codes.push_back({static_cast<std::uint8_t>(first + i)});
        return codes;
    };
    // Two maps of the same length, told apart only by their codes.
    const pdf_redact::tounicode::TounicodeCodes maps[] = {codes_of(0x20, 90), codes_of(0x41, 26), codes_of(0x20, 90),
                                                          codes_of(0x61, 26), codes_of(0x41, 26)};
    Document doc = make_doc("", "", {});
    for (const auto& codes : maps) {
        const ObjectId id = rd::build_and_insert_stub_stream(doc, codes);
        auto stream = doc.get_object(id);
        ASSERT_TRUE(stream.has_value());
        ASSERT_NE((*stream)->if_stream(), nullptr);
        auto plain = doc.decode_stream(*(*stream)->if_stream(), std::nullopt, true);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(std::string(plain->begin(), plain->end()), rd::stub_cmap_text(codes));
    }
}

TEST(ToUnicodeStrip, FormsCopiedOnceAndDepthBounded) {
    // Form 6 under two names, drawing itself; its font has a map.
    Document doc =
        make_doc("<< /XObject << /A 6 0 R /B 6 0 R >> >>", "",
                 {"<< /Type /Font /Subtype /Type1 /BaseFont /A /ToUnicode 7 0 R >>"},
                 {{"/Type /XObject /Subtype /Form /Resources << /Font << /F1 5 0 R >> /XObject << /Me 6 0 R >> >>",
                   "/F1 1 Tf (A) Tj"},
                  {"", MAP}});
    absl::flat_hash_map<ObjectId, ObjectId> copies;
    auto count = rd::strip_tounicode_for_container(doc, {3, 0}, false, copies, 1);
    ASSERT_TRUE(count.has_value()) << count.error().to_string();
    EXPECT_EQ(*count, 1u);
    ASSERT_EQ(copies.size(), 1u);
    const Dictionary& xobjects = **doc.get_dictionary(*resources_of(doc, {3, 0}).find("XObject")->if_reference());
    EXPECT_EQ(*xobjects.find("A")->if_reference(), *xobjects.find("B")->if_reference());

    // A chain of 65 distinct nested forms is refused.
    std::vector<std::pair<std::string, std::string>> chain;
    for (int i = 0; i < 66; ++i)
        chain.emplace_back(
            i < 65 ? fmt::format("/Type /XObject /Subtype /Form /Resources << /XObject << /N {} 0 R >> >>", 6 + i)
                   : std::string("/Type /XObject /Subtype /Form"),
            "");
    Document deep = make_doc("<< /XObject << /N 5 0 R >> >>", "", {}, chain);
    absl::flat_hash_map<ObjectId, ObjectId> deep_copies;
    auto refused = rd::strip_tounicode_for_container(deep, {3, 0}, false, deep_copies, 4);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "area redaction refused: Form XObjects nested deeper than 64 levels below page 4");
}

}  // namespace
