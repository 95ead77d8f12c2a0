/*
 * Checks redaction end to end by building small PDFs in memory, applying a Redactor with a list of
 * page areas, and inspecting both the returned report and the changed Document. Most cases start
 * from one three-page fixture, whose optional arguments plant further dictionaries in the catalog,
 * trailer, pages or object table. Object numbers are written out literally in the tests, so they
 * rely on the order in which the fixture adds its objects. The remaining cases call the helpers
 * for metadata, content references and XFA detection directly, or build their own document where
 * the fixture's font or page tree does not fit.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/redact.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using pdf_redact::redact::RedactionArea;
using pdf_redact::redact::Redactor;

// Carries neither /Widths nor /ToUnicode: glyph positions have to come from the standard Helvetica
// metrics, and there is no map for a redaction to stub.
constexpr std::string_view HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Three pages of Helvetica text: "SECRET" at (100, 700) and "open" at
// (100, 500) on each. Objects: 1 catalog, 2 pages, 3 font, then per page
// its content stream and the page. `catalog_extra` goes into the catalog,
// `trailer_extra` into the trailer; `extra` objects are added first (from 4).
Document three_pages(const std::string& catalog_extra = "", const std::vector<std::string>& extra = {},
                     const std::string& trailer_extra = "", const std::string& page_extra = "") {
    // Reserving catalog and pages before anything else pins them to 1 and 2, and adding the font
    // next makes it 3. A new object placed before the loop over extra would shift every literal
    // such as "4 0 R" in the tests.
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add(std::string(HELVETICA));
    for (const auto& o : extra) b.add(o);
    std::vector<std::string> kids;
    for (int i = 0; i < 3; ++i) {
        const auto content =
            b.add_stream("", "BT /F1 12 Tf 100 700 Td (SECRET) Tj ET BT /F1 12 Tf 100 500 Td (open) Tj ET");
        // /Thumb points at the page's own content stream, not at an image. If a redaction replaced
        // /Contents but left /Thumb, the old stream with SECRET would still be reachable.
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} "
            "/Thumb {} {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content), PdfBuilder::ref(content),
            page_extra));
        kids.push_back(PdfBuilder::ref(page));
    }
    // The page tree can only be filled in now, since /Kids needs the page numbers handed out in
    // the loop, while each page already needed the tree's number for /Parent.
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 3 >>", fmt::join(kids, " ")));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + catalog_extra + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog) + " " + trailer_extra);
    return redact_test::load(b.build());
}

// The rectangle is given as left, bottom, right, top, so {95, 695, 160, 712} is 65 wide and 17
// high. The three zeros are the fill colour, which ends up as "0.0 0.0 0.0 rg" in the page; with
// both optionals empty, no caption is asked for.
RedactionArea area(std::uint32_t page, std::array<double, 4> rect) {
    return {page, rect, {0, 0, 0}, std::nullopt, std::nullopt};
}

// Takes the document by value, so callers pass a clone and keep their own for the redaction and
// the second comparison.
Bytes serialized(Document doc) {
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so do not compile in
    // a function returning Bytes. A failed save is still recorded as a test failure.
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return bytes;
}

// Page numbers start at 1, as they do in a RedactionArea. The result covers the whole /Contents
// array, so a test can look for the leading q and the closing boxes in one string.
std::string page_content(const Document& doc, std::uint32_t number) {
    const auto bytes = doc.get_page_content(doc.get_pages().at(number));
    return std::string(bytes.begin(), bytes.end());
}

TEST(Redactor, PagesInOrderTheirAreasInTheCallersOrderAndTheDocumentCleaned) {
    Document doc = three_pages("/Metadata << /x 1 >>", {"<< /Title (SECRET report) >>"}, "/Info 4 0 R");
    // Page 3 comes before page 1 and appears twice, so the report has to count 3 areas but 2
    // pages, list the pages as 1, 3, and still treat both areas of page 3. The tiny area at the
    // origin covers no text, which is why only two texts are removed.
    const Redactor redactor{{area(3, {95, 695, 160, 712}), area(1, {95, 695, 160, 712}), area(3, {0, 0, 1, 1})}};
    auto report = redactor.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->areas_redacted, 3u);
    EXPECT_EQ(report->pages_affected, 2u);
    EXPECT_EQ(report->pages, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_GE(report->operations_removed, 2u);
    EXPECT_TRUE(report->metadata_cleaned);
    EXPECT_EQ(report->fonts_stubbed, 0u);  // Helvetica without a ToUnicode map
    EXPECT_EQ(report->removed_texts, (std::vector<std::string>{"SECRET", "SECRET"}));
    for (std::uint32_t page : {1u, 3u}) {
        const std::string content = page_content(doc, page);
        EXPECT_EQ(content.find("SECRET"), std::string::npos) << content;
        EXPECT_NE(content.find("open"), std::string::npos);
        // The old content in q/Q, then the boxes.
        EXPECT_TRUE(content.starts_with("q\n")) << content;
        // The box is written as corner plus size: 160 - 95 = 65 and 712 - 695 = 17.
        EXPECT_NE(content.find("0.0 0.0 0.0 rg\n95.0 695.0 65.0 17.0 re\nf\nQ"), std::string::npos) << content;
    }
    // Page 2 has no area, so its text has to survive.
    EXPECT_NE(page_content(doc, 2).find("SECRET"), std::string::npos);
    // /Contents is [q, filtered, Q, boxes].
    const auto* contents = (*doc.get_dictionary(doc.get_pages().at(1)))->find("Contents")->if_array();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->size(), 4u);
    EXPECT_EQ(doc.trailer.find("Info"), nullptr);
    EXPECT_FALSE(doc.objects.contains(ObjectId{4, 0}));  // the information dictionary nothing refers to
    // Page 2 is included on purpose: thumbnails go from the whole document, not just from pages
    // with an area.
    for (const auto& [number, page] : doc.get_pages()) EXPECT_EQ((*doc.get_dictionary(page))->find("Thumb"), nullptr);
    // The catalog started with an inline dictionary as /Metadata; it has to come out as a
    // reference to an unfiltered stream holding exactly the packet made without a PDF/A
    // identification.
    const Object* meta = (*doc.catalog())->find("Metadata");
    ASSERT_TRUE(meta && meta->if_reference());
    const auto* stream = (*doc.get_object(*meta->if_reference()))->if_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->content.size(), 344u);
    EXPECT_EQ(stream->dict.find("Filter"), nullptr);
    EXPECT_EQ(std::string(stream->content.begin(), stream->content.end()), pdf_redact::redact::metadata_packet({}));
}

TEST(Redactor, OnlyWhatTheCatalogInformationEncryptionAndIdReachIsKept) {
    // A test suite's custom key and a hybrid file's source streams hold the
    // text too; both go with what only they reach.
    Document doc = three_pages("", {"<< /Note (SECRET in a custom key) >>", "[(SECRET source)]"},
                               "/QTest 4 0 R /AdditionalStreams [5 0 R] /ID [<01> <02>]");
    auto report = Redactor{{area(1, {95, 695, 160, 712})}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    // The dropped keys are expected in the order the trailer lists them. /ID and /Root are not
    // reported and stay.
    EXPECT_EQ(report->trailer_keys_dropped, (std::vector<std::string>{"QTest", "AdditionalStreams"}));
    EXPECT_EQ(doc.trailer.find("QTest"), nullptr);
    EXPECT_EQ(doc.trailer.find("AdditionalStreams"), nullptr);
    EXPECT_NE(doc.trailer.find("ID"), nullptr);
    EXPECT_NE(doc.trailer.find("Root"), nullptr);
    EXPECT_FALSE(doc.objects.contains(ObjectId{4, 0}));
    EXPECT_FALSE(doc.objects.contains(ObjectId{5, 0}));
}

// The operations a redacted page is said to draw are those its stored
// streams decode to, and are no longer offered once its content changes.
TEST(Redactor, WrittenContentIsWhatTheStoredStreamsDecodeToUntilTheyChange) {
    Document doc = three_pages();
    // The area on page 3 ends at x = 130. At 12 points S, E and C reach about 124.7 and R about
    // 133.3, so the edge cuts through the word and part of it stays on the page, unlike on page 1.
    const Redactor redactor{{area(1, {95, 695, 160, 712}), area(3, {95, 695, 130, 712})}};
    auto report = redactor.apply_in_place(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    ASSERT_EQ(report->written.size(), 2u);
    // The pieces are joined before comparing because the page's operations are spread over several
    // streams, while decoding sees their concatenation.
    for (const auto& written : report->written) {
        const auto pieces = written.current(doc);
        ASSERT_TRUE(pieces.has_value());
        std::vector<folivane_objkit::content::Operation> joined;
        for (const auto piece : *pieces) joined.insert(joined.end(), piece.begin(), piece.end());
        auto decoded = folivane_objkit::content::Content::decode(doc.get_page_content(written.page));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(joined, decoded->operations);
    }
    // The filtered stream rewritten, as a later clean-up may do.
    const auto& first = report->written.front();
    // Index 1 is the filtered content in the [q, filtered, Q, boxes] layout. Changing it must
    // invalidate only the record of page 1; that of page 3 has to remain usable.
    auto stream = doc.get_object_mut(first.streams[1].first);
    ASSERT_TRUE(stream.has_value());
    (*stream)->if_stream()->set_plain_content(Bytes{'B', 'T', ' ', 'E', 'T'});
    EXPECT_FALSE(first.current(doc).has_value());
    EXPECT_TRUE(report->written.back().current(doc).has_value());
}

TEST(Redactor, RefusalsLeaveTheDocumentByteForByte) {
    // The text field is a prefix of the expected error, so the longer XFA message need not be
    // repeated in full.
    struct Case {
        std::string name;
        std::string catalog_extra;
        std::vector<RedactionArea> areas;
        std::string text;
    };
    // The page 0 case lists a valid area first: page numbers have to be checked before the first
    // area changes anything. An empty /XFA array is enough for a refusal, whether it sits in the
    // catalog or in the form.
    const std::vector<Case> cases = {
        {"no areas", "", {}, "no redaction areas specified"},
        {"page 0", "", {area(1, {0, 0, 9, 9}), area(0, {0, 0, 9, 9})}, "page 0 out of range (document has 3 pages)"},
        {"page 4", "", {area(4, {0, 0, 9, 9})}, "page 4 out of range (document has 3 pages)"},
        {"xfa of the catalog", "/XFA []", {area(1, {0, 0, 9, 9})}, "xfa-redaction-needs-flatten: the document"},
        {"xfa of the form",
         "/AcroForm << /Fields [] /XFA [] >>",
         {area(1, {0, 0, 9, 9})},
         "xfa-redaction-needs-flatten: the document"},
    };
    for (const Case& c : cases) {
        Document doc = three_pages(c.catalog_extra);
        const Bytes before = serialized(doc.clone());
        auto report = Redactor{c.areas}.apply(doc);
        ASSERT_FALSE(report.has_value()) << c.name;
        EXPECT_TRUE(report.error().to_string().starts_with(c.text)) << c.name << ": " << report.error().to_string();
        EXPECT_EQ(serialized(doc.clone()), before) << c.name;
    }
}

TEST(Redactor, AStaleXfaEntryJudgedByTheCallerIsRemoved) {
    // Entries are planted in both places that lead to a refusal by default, the catalog and the
    // form. With stale_xfa_checked set, the redaction has to go ahead and leave neither behind.
    Document doc = three_pages("/AcroForm 4 0 R /XFA []", {"<< /Fields [] /XFA [(datasets) 3 0 R] >>"});
    pdf_redact::redact::ApplyOptions options;
    options.stale_xfa_checked = true;
    auto report = Redactor{{area(1, {95, 695, 160, 712})}}.apply(doc, options);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_FALSE(pdf_redact::redact::has_xfa(doc));
}

TEST(Redactor, ACaptionIsWinAnsiInAHelveticaThePageDeclares) {
    Document doc = three_pages();
    // This box is 10 units high, against 17 elsewhere, and the caption is expected at size 7.0.
    RedactionArea a = area(1, {95, 695, 160, 705});
    a.overlay_text = "Gel\xC3\xB6scht \xE2\x98\x83";  // ö has a WinAnsi code, the snowman none
    auto report = Redactor{{a}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const std::string content = page_content(doc, 1);
    EXPECT_NE(content.find("/Helvetica 7.0 Tf"), std::string::npos) << content;
    // The two UTF-8 bytes C3 B6 become the single byte F6, and the three bytes of the snowman
    // become one question mark.
    EXPECT_NE(content.find("(Gel\xF6scht ?) Tj"), std::string::npos) << content;
    const auto& page = **doc.get_dictionary(doc.get_pages().at(1));
    // Follows a reference or takes an inline value alike, so the checks do not depend on how the
    // resources are stored. A missing entry yields null for the ASSERTs to catch.
    auto at = [&](const Object* value) { return value ? (*doc.dereference(*value)).second->if_dict() : nullptr; };
    const auto* resources = at(page.find("Resources"));
    ASSERT_NE(resources, nullptr);
    const auto* fonts = at(resources->find("Font"));
    ASSERT_NE(fonts, nullptr);
    const auto* font = at(fonts->find("Helvetica"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(*font->find("Encoding")->if_name(), "WinAnsiEncoding");
}

TEST(Redactor, AnnotationsMeetingAnAreaAlongAnEdgeLoseTheirTexts) {
    // The annotations span x 160 to 300 and y 600 to 650, the area below x 95 to 160 and y 650 to
    // 712. They share just the point (160, 650), so touching without any overlap already counts as
    // meeting.
    Document doc = three_pages(
        "",
        {"<< /Type /Annot /Subtype /Square /Rect [160 600 300 650] /Contents (SECRET) /T (me) >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [160 600 300 650] /Contents (SECRET) /T (name) >>"},
        "", "/Annots [4 0 R 5 0 R]");
    auto report = Redactor{{area(1, {95, 650, 160, 712})}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const auto& annot = **doc.get_dictionary(ObjectId{4, 0});
    EXPECT_EQ(annot.find("Contents"), nullptr);
    EXPECT_EQ(annot.find("T"), nullptr);
    // A field that is its own widget keeps the name the form knows it by.
    const auto& widget = **doc.get_dictionary(ObjectId{5, 0});
    EXPECT_EQ(widget.find("Contents"), nullptr);
    EXPECT_NE(widget.find("T"), nullptr);
}

TEST(Redactor, MetadataKeepsOnlyThePdfaIdentification) {
    const std::string xmp =
        "<x:xmpmeta><rdf:RDF><rdf:Description pdfaid:part=\"2\" pdfaid:conformance=\"B\" "
        "dc:title=\"SECRET\"/></rdf:RDF></x:xmpmeta>";
    // Here the identification is given as attributes, further down as elements; both forms have to
    // be read, and the letter case of the conformance is kept.
    const auto id = pdf_redact::redact::read_pdfaid(xmp);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, (std::pair<std::string, std::string>{"2", "B"}));
    EXPECT_EQ(pdf_redact::redact::read_pdfaid("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>u</pdfaid:conformance>"),
              (std::pair<std::string, std::string>{"3", "u"}));
    EXPECT_FALSE(pdf_redact::redact::read_pdfaid("<pdfaid:part>two</pdfaid:part>").has_value());
    const std::string packet = pdf_redact::redact::metadata_packet(id);
    EXPECT_NE(packet.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    EXPECT_NE(packet.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_EQ(packet.find("SECRET"), std::string::npos);
    EXPECT_EQ(pdf_redact::redact::metadata_packet({}).size(), 344u);
}

TEST(Redactor, ContentArraysAreFlattenedAndBounded) {
    PdfBuilder b;
    const auto catalog = b.add("<< /Type /Catalog >>");
    const auto s1 = b.add_stream("", "q");
    const auto s2 = b.add_stream("", "Q");
    const auto inner = b.add(fmt::format("[{} {}]", PdfBuilder::ref(s1), PdfBuilder::ref(s2)));
    // Reserved first because the array has to name its own number.
    const auto loop = b.reserve();
    b.set(loop, fmt::format("[{}]", PdfBuilder::ref(loop)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = redact_test::load(b.build());
    // A direct array holding a stream, then another array that leads through a reference to a
    // third. Flattening gives s1, s1, s2: order is kept and the repeated s1 is not merged, since a
    // page listing a stream twice draws it twice.
    const Object nested(folivane_objkit::object::Array{
        Object(ObjectId{s1, 0}), Object(folivane_objkit::object::Array{Object(ObjectId{inner, 0})})});
    auto ids = pdf_redact::redact::flatten_content_refs(doc, nested);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, (std::vector<ObjectId>{{s1, 0}, {s1, 0}, {s2, 0}}));
    // The array that contains itself has to end in an error instead of endless recursion.
    EXPECT_FALSE(pdf_redact::redact::flatten_content_refs(doc, Object(ObjectId{loop, 0})).has_value());
}

}  // namespace

namespace {

TEST(Redactor, RemovedTextIsReadThroughTheFontsOwnMapBeforeTheStubs) {
    // A ToUnicode map that reads code 0x41 as "Z": the removed text is what
    // extraction read, and the font then gets its map without the code of
    // B, which nothing on the page shows any more.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
        "endcodespacerange 2 beginbfchar <41> <005A> <42> <0059> endbfchar endcmap end end";
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto tu = b.add_stream("", cmap);
    const auto font =
        b.add(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode {} >>", PdfBuilder::ref(tu)));
    const auto content = b.add_stream("", "BT /F1 12 Tf 100 700 Td (ABAC) Tj ET");
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(content)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = redact_test::load(b.build());
    // At 12 points A and B are each about 8 wide, so A covers 100 to 108, B 108 to 116, and the
    // second A starts at 116. The area ends at 114 and takes A and B, which the map reads as ZY.
    // "AC" stays, so code 41 is still in use and 42 is not.
    auto report = Redactor{{area(1, {99, 695, 114, 712})}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->removed_texts, (std::vector<std::string>{"ZY"}));
    EXPECT_EQ(report->fonts_stubbed, 1u);
}

}  // namespace
