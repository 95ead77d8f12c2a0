// Opening, limits, page size, information strings and XFA detection of the
// engine's document handle.
#include "pdf_engine/document.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/xfa.hpp"

namespace document_test {

namespace {

using namespace engine_test;
using pdf_engine::EngineError;
using pdf_engine::document::bytes_to_string;
using pdf_engine::document::OpenOptions;
using pdf_engine::document::PdfDocument;
using pdf_engine::document::RenderOptions;
namespace error = pdf_engine::error;
namespace limits = pdf_engine::limits;
using pdf_interpret::interpret::InterpreterWarning;
using pdf_interpret::interpret::WarningSink;

TEST(EngineOpenTest, GarbageIsInvalidPdf) {
    auto doc = PdfDocument::open(shared("this is not a PDF file at all"));
    ASSERT_FALSE(doc);
    ASSERT_TRUE(doc.error().is<error::InvalidPdf>()) << doc.error().debug();
    EXPECT_EQ(doc.error().message(), "invalid PDF: Invalid");
}

TEST(EngineOpenTest, UserPasswordFile) {
    const std::string file = encrypt(page_doc({}));
    ASSERT_FALSE(file.empty());

    auto without = PdfDocument::open(shared(file));
    ASSERT_FALSE(without);
    ASSERT_TRUE(without.error().is<error::Encrypted>()) << without.error().debug();
    EXPECT_EQ(without.error().message(), "PDF is encrypted: PasswordProtected");

    auto wrong = PdfDocument::open_with_password(shared(file), "nope");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<error::Encrypted>());

    for (const char* password : {"user", "owner"}) {
        auto doc = PdfDocument::open_with_password(shared(file), password);
        ASSERT_TRUE(doc) << password << ": " << doc.error().message();
        EXPECT_EQ(doc->page_count(), 1u);
        // Limits apply to the password path just as to the plain one.
        EXPECT_EQ(doc->pdf().xref().limits(), limits::EngineLimits{}.read_limits());
    }
}

TEST(EngineOpenTest, EveryOpenAppliesLimitsAndOperatorBudget) {
    const std::string file = page_doc({});
    const PdfDocument doc = open_doc(file);
    const limits::EngineLimits defaults;
    EXPECT_EQ(doc.pdf().xref().limits(), defaults.read_limits());
    EXPECT_NE(doc.pdf().xref().limits(), pdf_syntax::PdfLimits::unlimited());
    ASSERT_TRUE(doc.settings().operator_budget);
    EXPECT_EQ(*doc.settings().operator_budget, defaults.max_operators);
    EXPECT_TRUE(doc.settings().cache.has_value());
    EXPECT_FALSE(doc.keep_ligatures());

    OpenOptions options;
    options.limits = {.max_object_depth = 8, .max_image_pixels = 1000, .max_stream_bytes = 2000, .max_operators = 30};
    auto limited = PdfDocument::open_with(shared(file), options);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->pdf().xref().limits(), (pdf_syntax::PdfLimits{8, 1000, 2000}));
    EXPECT_EQ(limited->settings().operator_budget, 30u);
}

// The per-stream operator budget stops a page run: the red square after the
// padding is not drawn under a small budget.
TEST(EngineOpenTest, OperatorBudgetStopsLongContent) {
    std::string content = "1 0 0 rg\n";
    for (int i = 0; i < 40; ++i) content += "q Q\n";
    content += "0 0 612 792 re f\n";
    const std::string file = page_doc({.content = content});
    RenderOptions options;
    options.dpi = 7.2;

    auto centre_red = [](const pdf_engine::document::RenderedImage& img) {
        const std::size_t at = (std::size_t{img.height} / 2 * img.width + img.width / 2) * 4;
        return img.pixels[at] == 255 && img.pixels[at + 1] == 0;
    };
    const auto full = open_doc(file).render_page(0, options);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_TRUE(centre_red(*full));

    OpenOptions small;
    small.limits.max_operators = 10;
    auto doc = PdfDocument::open_with(shared(file), small);
    ASSERT_TRUE(doc);
    const auto cut = doc->render_page(0, options);
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_FALSE(centre_red(*cut));
}

TEST(EnginePageSizeTest, LayoutRule) {
    const struct {
        PageSpec page;
        float width;
        float height;
    } cases[] = {
        {{.media_box = "[0 0 612 792]"}, 612, 792},
        // A degenerate box is laid out as US letter.
        {{.media_box = "[0 0 612 792]", .extra = "/CropBox [10 10 10 10]"}, 612, 792},
        // Sides below one point become one point.
        {{.media_box = "[0 0 0.5 0.5]"}, 1, 1},
        {{.media_box = "[0 0 612 792]", .extra = "/Rotate 90"}, 792, 612},
        {{.media_box = "[0 0 612 792]", .extra = "/Rotate 270"}, 792, 612},
        {{.media_box = "[0 0 612 792]", .extra = "/Rotate 180"}, 612, 792},
        // Clipped to the media box when the crop box starts inside it.
        {{.media_box = "[0 0 612 792]", .extra = "/CropBox [100 100 700 900]"}, 512, 692},
        // Clipped to the media box on every side it passes.
        {{.media_box = "[0 0 612 792]", .extra = "/CropBox [-100 0 700 900]"}, 612, 792},
        {{.media_box = "[39 39 696 759]", .extra = "/CropBox [0 0 735 798]"}, 657, 720},
    };
    for (const auto& c : cases) {
        const PdfDocument doc = open_doc(page_doc(c.page));
        const auto [w, h] = pdf_engine::geometry::page_size(doc.pdf().pages()[0]);
        EXPECT_EQ(w, c.width) << c.page.media_box << " " << c.page.extra;
        EXPECT_EQ(h, c.height) << c.page.media_box << " " << c.page.extra;
    }
}

TEST(EngineRenderPageTest, IndexAtPageCountIsOutOfRange) {
    PdfBuilder b;
    const PdfDocument doc = open_doc(build_pages(b, {{}, {}, {}}));
    const auto r = doc.render_page(3, RenderOptions{});
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<error::PageOutOfRange>());
    EXPECT_EQ(r.error().message(), "page 3 out of range (document has 3 pages)");
}

// A form whose decoded content passes the stream limit fails the render as a
// named limit, and the first report wins.
TEST(EngineRenderPageTest, StreamAboveLimitFailsTheRender) {
    PdfBuilder b;
    const std::string big(5000, ' ');
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                                   folivane_test::flate(big + "0 0 5 5 re f"));
    const std::string file =
        build_pages(b, {{.content = "/F1 Do /F1 Do", .resources = "/XObject << /F1 " + PdfBuilder::ref(form) + " >>"}});

    std::atomic<int> seen{0};
    OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    options.warning_sink = WarningSink([&](const InterpreterWarning& w) {
        if (w.kind == InterpreterWarning::Kind::StreamTooLarge) ++seen;
    });
    auto doc = PdfDocument::open_with(shared(file), options);
    ASSERT_TRUE(doc);
    const auto r = doc->render_page(0, RenderOptions{});
    ASSERT_FALSE(r);
    const auto* hit = r.error().get_if<error::LimitExceeded>();
    ASSERT_NE(hit, nullptr) << r.error().debug();
    const auto* stream = hit->error.get_if<limits::StreamTooLarge>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->limit_bytes, 1000u);
    EXPECT_GT(stream->actual_bytes, 1000u);
    // The document's own sink still hears every warning.
    EXPECT_GE(seen.load(), 1);

    // Under the default limit the same page renders.
    EXPECT_TRUE(open_doc(file).render_page(0, RenderOptions{}));
}

// An image that cannot be decoded is left out of the page, and the render
// says so once per page, however often it is drawn; a page without such an
// image says nothing.
TEST(EngineRenderTest, UndecodableImagesAreReported) {
    PdfBuilder b;
    const auto broken = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /DCTDecode",
        "not a JPEG at all");
    PageSpec with_image;
    with_image.content = "q 100 0 0 100 0 0 cm /Im Do Q q 50 0 0 50 200 200 cm /Im Do Q";
    with_image.resources = "/XObject << /Im " + PdfBuilder::ref(broken) + " >>";
    PageSpec plain;
    plain.content = "0 0 10 10 re f";
    const std::string file = build_pages(b, {with_image, plain});
    const auto doc = open_doc(file);
    RenderOptions options;
    options.dpi = 18;
    const auto first = doc.render_page(0, options);
    ASSERT_TRUE(first) << first.error().debug();
    ASSERT_EQ(first->warnings.size(), 1u);
    EXPECT_EQ(first->warnings[0], InterpreterWarning::image_decode_failed());
    const auto second = doc.render_page(1, options);
    ASSERT_TRUE(second) << second.error().debug();
    EXPECT_TRUE(second->warnings.empty());
}

// Text of pages whose fonts come from one font resource dictionary: the
// fonts are loaded once and shared by every page, also by pages read on
// several threads at once.
TEST(EngineTextTest, PagesSharingFontsReadAlikeOnSeveralThreads) {
    PdfBuilder b;
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto courier = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew,Bold /Flags 34 >>");
    const auto proc = b.add_stream("", "500 0 0 0 500 700 d1 0 0 500 700 re f");
    const auto type3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /x " +
        PdfBuilder::ref(proc) +
        " >> /Encoding << /Differences [120 /x] >> /FirstChar 120 /LastChar 120 /Widths [500] >>");
    const std::string fonts = "/Font << /H " + PdfBuilder::ref(helvetica) + " /C " + PdfBuilder::ref(courier) + " /X " +
                              PdfBuilder::ref(type3) + " >>";
    std::vector<PageSpec> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back({.content = "BT /H 12 Tf 72 700 Td (Page " + std::to_string(i) +
                                    " caf\351 na\357ve) Tj /C 10 Tf 0 -20 Td (fixed width) Tj /X 10 Tf 0 -20 Td "
                                    "(xxx) Tj ET",
                         .resources = fonts});
    }
    const std::string file = build_pages(b, pages);

    std::vector<std::string> alone;
    {
        const PdfDocument doc = open_doc(file);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto text = doc.extract_text(i);
            ASSERT_TRUE(text) << text.error().debug();
            alone.push_back(*text);
        }
    }
    EXPECT_NE(alone[3].find("Page 3 café naïve"), std::string::npos) << alone[3];
    EXPECT_NE(alone[3].find("fixed width"), std::string::npos) << alone[3];

    const PdfDocument doc = open_doc(file);
    std::vector<std::string> threaded(pages.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            threads.emplace_back([&, i] {
                auto text = doc.extract_text(i);
                if (text) threaded[i] = std::move(*text);
            });
        }
    }
    EXPECT_EQ(threaded, alone);
}

// Text the page does not show is not read: one content stream shown by pages
// whose boxes each take a part of it, as a voucher cut into three pages, and
// a code line running off the page's right edge (read up to the edge, as
// pdftotext and mutool read it). A glyph the edge cuts stays; turned text
// beyond the page goes too. Every reading of the page agrees: its text, its
// spans and its blocks.
TEST(EngineTextTest, TextBeyondThePageBoxesIsNotRead) {
    const std::string content =
        "BT /H 10 Tf 20 20 Td (Lower left) Tj ET BT /H 10 Tf 320 320 Td (Upper right) Tj ET "
        "BT /H 10 Tf 20 180 Td (Running off the edge here) Tj ET "
        "BT /H 10 Tf 0 1 -1 0 100 250 Tm (Turned above) Tj ET";
    const std::string font = "/Font << /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    struct Case {
        const char* media;
        const char* crop;
        std::string text;
    };
    const Case cases[] = {
        // "Running off the edge here" at 20: the "h" of "the" starts at 76.7
        // and runs past the edge at 80 (cut, so kept), its "e" starts beyond.
        {"[0 0 80 200]", "", "Running off th Lower left"},
        {"[300 300 400 400]", "", "Upper right"},
        // The crop box is what the page shows.
        {"[0 0 400 400]", "/CropBox [300 300 400 400]", "Upper right"},
        {"[0 0 400 400]", "", "Upper right Turned above Running off the edge here Lower left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + c.crop);
        PdfBuilder b;
        const PdfDocument doc =
            open_doc(build_pages(b, {{.media_box = c.media, .extra = c.crop, .content = content, .resources = font}}));
        auto text = doc.extract_text(0);
        ASSERT_TRUE(text) << text.error().debug();
        std::string words;
        std::istringstream in(*text);
        for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
        EXPECT_EQ(words, c.text);
        auto spans = doc.extract_text_spans(0);
        ASSERT_TRUE(spans);
        std::string span_text;
        for (const auto& span : spans->spans) span_text += span.text;
        auto blocks = doc.extract_blocks({});
        ASSERT_TRUE(blocks);
        std::string block_text;
        for (const auto& block : *blocks) block_text += block.text + " ";
        for (const std::string& read : {span_text, block_text}) {
            for (const char* part : {"edge here", "Lower", "Upper", "Turned"})
                EXPECT_EQ(read.find(part) != std::string::npos, c.text.find(part) != std::string::npos)
                    << part << " in " << read;
        }
    }
}

// A font whose program decodes past the stream limit fails the text of every
// page that uses it, not only of the first page that loaded it.
// Resource names that are not UTF-8 (#E9 and #E8 are lone bytes) each stand
// for their own font and graphics state, however often a stream selects
// them: the stream's memo of what a name resolved to once gave every such
// name the first one's.
TEST(EngineTextTest, NamesThatAreNotUtf8KeepTheirOwnFontsAndStates) {
    PdfBuilder b;
    const auto a_font =
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /A] >> >>");
    const auto b_font =
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /B] >> >>");
    const std::string resources = "/Font << /F#E9 " + PdfBuilder::ref(a_font) + " /F#E8 " + PdfBuilder::ref(b_font) +
                                  " >> /ExtGState << /G#E9 << /ca 0.25 >> /G#E8 << /ca 1 >> >>";
    const std::string content =
        "/G#E9 gs 0 0 0 rg 0 0 306 792 re f /G#E8 gs 306 0 306 792 re f "
        "BT /F#E9 12 Tf 72 700 Td (AA) Tj /F#E8 12 Tf (AA) Tj /F#E9 12 Tf (AA) Tj ET";
    const std::string file = build_pages(b, {{.content = content, .resources = resources}});
    const PdfDocument doc = open_doc(file);
    const auto text = doc.extract_text(0);
    ASSERT_TRUE(text) << text.error().debug();
    EXPECT_NE(text->find("AABBAA"), std::string::npos) << *text;

    RenderOptions options;
    options.dpi = 18;
    const auto page = doc.render_page(0, options);
    ASSERT_TRUE(page) << page.error().debug();
    const auto grey = [&](std::uint32_t x, std::uint32_t y) { return page->pixels[(y * page->width + x) * 4]; };
    const std::uint32_t y = page->height * 3 / 4;
    EXPECT_GT(grey(page->width / 4, y), 150) << "a quarter of black over white";
    EXPECT_LT(grey(page->width * 3 / 4, y), 20) << "opaque black";
}

TEST(EngineTextTest, AFontProgramAboveTheStreamLimitFailsEveryPage) {
    PdfBuilder b;
    const auto program = b.add_stream("/Filter /FlateDecode", folivane_test::flate(std::string(5000, 'x')));
    const auto desc =
        b.add("<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontFile2 " + PdfBuilder::ref(program) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Big /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    const PageSpec page{.content = "BT /F 12 Tf 72 700 Td (big) Tj ET",
                        .resources = "/Font << /F " + PdfBuilder::ref(font) + " >>"};
    const std::string file = build_pages(b, {page, page, page});
    OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::open_with(shared(file), options);
    ASSERT_TRUE(doc);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto text = doc->extract_text(i);
        ASSERT_FALSE(text) << "page " << i;
        const auto* hit = text.error().get_if<error::LimitExceeded>();
        ASSERT_NE(hit, nullptr) << text.error().debug();
        EXPECT_NE(hit->error.get_if<limits::StreamTooLarge>(), nullptr);
    }
    // Under the default limit every page reads.
    const PdfDocument roomy = open_doc(file);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(roomy.extract_text(i)) << "page " << i;
}

TEST(EngineLimitCollectorTest, FirstStreamReportWinsAndWarningsPassOn) {
    std::vector<InterpreterWarning> inner;
    pdf_interpret::interpret::InterpreterSettings settings;
    settings.warning_sink = WarningSink([&](const InterpreterWarning& w) { inner.push_back(w); });
    auto [collecting, slot] = PdfDocument::with_limit_collector(settings);
    EXPECT_TRUE(PdfDocument::check_limit_slot(*slot));
    collecting.warning_sink(InterpreterWarning::unsupported_font());
    collecting.warning_sink(InterpreterWarning::stream_too_large(300, 200));
    collecting.warning_sink(InterpreterWarning::stream_too_large(900, 800));
    EXPECT_EQ(inner.size(), 3u);
    const auto checked = PdfDocument::check_limit_slot(*slot);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().debug(), "LimitExceeded(StreamTooLarge { actual_bytes: 300, limit_bytes: 200 })");
    EXPECT_EQ(checked.error().message(), "resource limit exceeded: Decompressed stream too large: 0 MB (limit: 0 MB)");
}

TEST(EngineTextStringTest, Decoding) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {{0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x00}, "A\xEF\xBF\xBD"},
        {{0xE9}, "\xC3\xA9"},
        {{0xEF, 0xBB, 0xBF, 0x41},
         "\xEF\xBB\xBF"
         "A"},
        // A surrogate pair, and a last odd byte that is ignored.
        {{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00}, "\xF0\x9F\x98\x80"},
        // A low surrogate alone.
        {{0xFE, 0xFF, 0xDC, 0x00, 0x00, 0x42},
         "\xEF\xBF\xBD"
         "B"},
        {{'P', 'l', 'a', 'i', 'n'}, "Plain"},
        {{0x80, 0xFF}, "\xC2\x80\xC3\xBF"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_to_string(c.bytes), c.text);
}

TEST(EngineInfoTest, InformationStrings) {
    PdfBuilder b;
    const auto info = b.add("<< /Title <FEFF00540069> /Author (J\xE9r\xF4me) /Keywords (a, b) /Producer (x) >>");
    const PdfDocument doc = open_doc(build_pages(b, {{}}, "", "/Info " + PdfBuilder::ref(info)));
    const auto strings = doc.info();
    EXPECT_EQ(strings.title, "Ti");
    EXPECT_EQ(strings.author, "J\xC3\xA9r\xC3\xB4me");
    EXPECT_EQ(strings.keywords, "a, b");
    EXPECT_EQ(strings.producer, "x");
    EXPECT_FALSE(strings.subject);
    EXPECT_FALSE(strings.creator);
}

TEST(EngineGeometryTest, OwnBoxesOnly) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /Contents " +
                            PdfBuilder::ref(content) + " /ArtBox [1 2 3 4] /BleedBox [0 0 1] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) +
                     "] /Count 1 /MediaBox [0 0 500 600] /TrimBox [5 5 495 595] /Rotate 90 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const PdfDocument doc = open_doc(b.build());
    const auto g = pdf_engine::geometry::extract_geometry(doc.pdf().pages()[0]);
    EXPECT_EQ(g.media_box, (pdf_syntax::object::Rect{0, 0, 500, 600}));
    EXPECT_EQ(g.crop_box, g.media_box);
    EXPECT_FALSE(g.trim_box);   // only on the parent
    EXPECT_FALSE(g.bleed_box);  // not a rectangle
    EXPECT_EQ(g.art_box, (pdf_syntax::object::Rect{1, 2, 3, 4}));
    EXPECT_EQ(g.rotation, 90u);
}

TEST(EngineXfaTest, Detection) {
    auto doc_with_form = [](const std::string& xfa_entry, PdfBuilder& b) {
        return build_pages(b, {{}}, "/AcroForm << /Fields [] /XFA " + xfa_entry + " >>");
    };
    {
        PdfBuilder b;
        const auto t = b.add_stream("", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>");
        const auto c = b.add_stream("", "<config/>");
        const PdfDocument doc =
            open_doc(doc_with_form("[(config) " + PdfBuilder::ref(c) + " (template) " + PdfBuilder::ref(t) + "]", b));
        EXPECT_TRUE(pdf_engine::xfa::has_xfa(doc));
        // Without a flattener the page renders as stored.
        RenderOptions options;
        options.dpi = 7.2;
        EXPECT_TRUE(doc.render_page(0, options));
    }
    {
        PdfBuilder b;
        const auto c = b.add_stream("", "<config/>");
        EXPECT_FALSE(pdf_engine::xfa::has_xfa(open_doc(doc_with_form("[(config) " + PdfBuilder::ref(c) + "]", b))));
    }
    {
        PdfBuilder b;
        const auto x = b.add_stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/></xdp:xdp>");
        EXPECT_TRUE(pdf_engine::xfa::has_xfa(open_doc(doc_with_form(PdfBuilder::ref(x), b))));
    }
    {
        PdfBuilder b;
        const auto x = b.add_stream("", "<xdp:xdp><templateX/><!-- template --></xdp:xdp>");
        EXPECT_FALSE(pdf_engine::xfa::has_xfa(open_doc(doc_with_form(PdfBuilder::ref(x), b))));
    }
    EXPECT_FALSE(pdf_engine::xfa::has_xfa(open_doc(page_doc({}))));
    const auto flat = pdf_engine::xfa::flatten_cached(shared("x"));
    ASSERT_FALSE(flat);
    EXPECT_TRUE(flat.error().is<error::XfaFlattenFailed>());
}

TEST(EngineXfaTest, RenderTakesTheInstalledFlattenerWithTheOpeningPassword) {
    PdfBuilder b;
    const auto t = b.add_stream("", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>");
    const std::string file =
        encrypt(build_pages(b, {{.media_box = "[0 0 300 400]"}},
                            "/AcroForm << /Fields [] /XFA [(template) " + PdfBuilder::ref(t) + "] >>"));
    ASSERT_FALSE(file.empty());
    // The stand-in flattener hands back a document of another page size, so
    // the picture tells which document was drawn.
    PdfBuilder flat_builder;
    const std::string flat = build_pages(flat_builder, {{.media_box = "[0 0 100 50]"}});
    std::vector<std::string> passwords;
    pdf_engine::xfa::set_flattener(
        [&](const pdf_syntax::SharedBytes& bytes,
            std::string_view password) -> std::expected<pdf_syntax::SharedBytes, std::string> {
            EXPECT_EQ(bytes.size(), file.size());
            passwords.emplace_back(password);
            if (password.empty()) return std::unexpected(std::string("Decryption(PasswordProtected)"));
            return shared(flat);
        });
    auto doc = PdfDocument::open_with_password(shared(file), "user");
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->password(), "user");
    RenderOptions options;
    options.dpi = 72;
    const auto picture = doc->render_page(0, options);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 100u);
    EXPECT_EQ(picture->height, 50u);
    const auto refused = pdf_engine::xfa::flatten_cached(shared(file));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Decryption(PasswordProtected)"), std::string::npos)
        << refused.error().message();
    EXPECT_EQ(passwords, (std::vector<std::string>{"user", ""}));
    pdf_engine::xfa::set_flattener({});
    EXPECT_FALSE(pdf_engine::xfa::flatten_cached(shared(file), "user"));
}

}  // namespace

}  // namespace document_test
