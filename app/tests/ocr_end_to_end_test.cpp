// OCR end to end: image-only documents made from a text page (rendered at 300
// dpi and placed as a full-page image with the writable model) get their text
// layer through the same road as the OCR command, and the peer tools read it:
// pdftotext finds the words where the text page had them, pdftoppm draws the
// pages exactly as before, qpdf finds the file sound.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "folivane_lib/ocr.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_ocr.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"

namespace ocr_end_to_end_test {

namespace {

using namespace folivane_lib;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
namespace fs = std::filesystem;

// The lines go unescaped into PDF string literals, so a parenthesis or backslash in one would
// break the content stream. With the closing line of text_page_pdf they come to 43 words; "the"
// occurs twice, which the word matching has to cope with.
const char* const LINES[] = {
    "Scanned pages become searchable and selectable.", "The quick brown fox jumps over the lazy dog.",
    "Invoice number 20417 dated March 2024",           "Total amount due within thirty days",
    "Please keep this letter for your records.",
};

// The original: the lines above in Helvetica on a letter page.
std::string text_page_pdf() {
    // TL sets a leading of 26 points, so the five lines have their baselines at 700, 674, 648, 622
    // and 596, and the smaller closing line follows at 570.
    std::string content = "BT /F1 16 Tf 72 700 Td 26 TL\n";
    for (const char* line : LINES) content += fmt::format("({}) Tj T*\n", line);
    content += "/F1 11 Tf (A smaller line of body text closes the page.) Tj\nET";
    folivane_test::PdfBuilder b;
    // The page tree and the page refer to each other, so the tree's number is reserved first and
    // its content set once the page has a number.
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto page =
        b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
              b.ref(font) + " >> >> /Contents " + b.ref(stream) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

// Three bytes a pixel, rows packed without padding, which is the layout an 8-bit DeviceRGB image
// stream needs.
struct Scan {
    std::vector<std::uint8_t> rgb;
    std::uint32_t width = 0, height = 0;
};

// Renders the first page at 300 dpi: 612 by 792 points become 2550 by 3300 pixels. The renderer
// gives four bytes a pixel, of which the first three are kept. A document that fails to open or
// draw makes value() throw, which ends the test.
Scan render_scan(const std::string& pdf) {
    auto view = pdf_engine::document::PdfDocument::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end())).value();
    pdf_engine::document::RenderOptions options;
    options.dpi = 300;
    auto image = view.render_page(0, options).value();
    Scan s{{}, image.width, image.height};
    s.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        s.rgb.insert(s.rgb.end(), image.pixels.begin() + static_cast<long>(i),
                     image.pixels.begin() + static_cast<long>(i) + 3);
    return s;
}

// Different ways to describe a page that looks the same to a reader: 612 by 792 points, upright,
// filled by the scan. The text layer has to land in the same visible place for each of them, so
// one list of true word boxes serves them all.
enum class Variant { Plain, Rotated, InheritedBox, Cropped, ScaledState };

// An image-only document of the scan in the given form; Plain also carries
// the text page itself as its second page.
fs::path make_scan_pdf(const Scan& scan, Variant variant, const fs::path& out, const std::string& text_pdf) {
    folivane_objkit::document::Document doc;
    Stream image(Dictionary{{"Type", "XObject"},
                            {"Subtype", "Image"},
                            {"Width", static_cast<std::int64_t>(scan.width)},
                            {"Height", static_cast<std::int64_t>(scan.height)},
                            {"ColorSpace", "DeviceRGB"},
                            {"BitsPerComponent", 8}},
                 Bytes(scan.rgb.begin(), scan.rgb.end()));
    // The width, height and colour space given above describe the unpacked samples, so they hold
    // whatever the compression does to the stream.
    EXPECT_TRUE(image.compress_with_level(6));
    const ObjectId im = doc.add_object(std::move(image));
    const Dictionary resources{{"XObject", Dictionary{{"Im0", im}}}};
    std::string content;
    Dictionary page{{"Type", "Page"}};
    Dictionary tree{{"Type", "Pages"}};
    switch (variant) {
        case Variant::Plain:
            page.set("MediaBox", Array{0, 0, 612, 792});
            content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
            break;
        case Variant::Rotated:
            // Landscape page space shown turned clockwise: the image is drawn
            // turned the other way so that it reads upright.
            page.set("MediaBox", Array{0, 0, 792, 612});
            // The matrix sends the image's top-left corner (0,1) to (0,0) and its bottom-left
            // corner (0,0) to (792,0). Turning the page 90 degrees clockwise brings (0,0) to the
            // top left and (792,0) to the bottom left, so the reader sees the scan upright.
            page.set("Rotate", 90);
            content = "q 0 612 -792 0 792 0 cm /Im0 Do Q";
            break;
        case Variant::InheritedBox:
            // The box stands only on the page tree node, as do the resources further down, so code
            // that looks at the page dictionary alone finds neither.
            tree.set("MediaBox", Array{0, 0, 612, 792});
            content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
            break;
        case Variant::Cropped:
            page.set("MediaBox", Array{0, 0, 712, 892});
            // The crop box leaves a margin of 50 points on each side: 662 - 50 = 612 and 842 - 50
            // = 792. The image is moved by the same 50 points and fills exactly the visible part.
            page.set("CropBox", Array{50, 50, 662, 842});
            content = "q 612 0 0 792 50 50 cm /Im0 Do Q";
            break;
        case Variant::ScaledState:
            // The two matrices multiply to 612 by 792 (0.5 × 1224 and 0.5 × 1584). There is no q
            // and Q around them, so they are still in force after the last operator, and text
            // simply appended to this content would be scaled and stretched with them.
            page.set("MediaBox", Array{0, 0, 612, 792});
            // Leaves the matrix scaled by one half when it ends.
            content = "0.5 0 0 0.5 0 0 cm 1224 0 0 1584 0 0 cm /Im0 Do";
            break;
    }
    if (variant == Variant::InheritedBox)
        tree.set("Resources", resources);
    else
        page.set("Resources", resources);
    // A null object holds the number for the page tree, because the pages need it as their Parent
    // before the list of kids is complete. The finished tree replaces it below.
    const ObjectId pages = doc.add_object(Object::null());
    page.set("Parent", pages);
    page.set("Contents", doc.add_object(Stream(Dictionary{}, Bytes(content.begin(), content.end()))));
    Array kids{Object(doc.add_object(std::move(page)))};
    if (variant == Variant::Plain) {
        // The text page, copied in from its own document.
        auto text =
            folivane_objkit::document::Document::load_mem(std::vector<std::uint8_t>(text_pdf.begin(), text_pdf.end()))
                .value();
        // Page numbers in this map start at 1. The references taken next point into the loaded
        // document, so it has to live until the copying is done.
        const auto text_page = text.get_pages().at(1);
        const Dictionary& tp = *text.get_dictionary(text_page).value();
        const Dictionary& res = *tp.find("Resources")->if_dict();
        // The chain of lookups relies on the shape text_page_pdf writes: resources as a direct
        // dictionary, font and contents as references. The font dictionary holds only names, so
        // copying that one object brings over the whole font.
        const ObjectId font =
            doc.add_object(*text.get_object(*res.find("Font")->if_dict()->find("F1")->if_reference()).value());
        const ObjectId stream = doc.add_object(*text.get_object(*tp.find("Contents")->if_reference()).value());
        kids.emplace_back(doc.add_object(Dictionary{{"Type", "Page"},
                                                    {"Parent", pages},
                                                    {"MediaBox", Array{0, 0, 612, 792}},
                                                    {"Resources", Dictionary{{"Font", Dictionary{{"F1", font}}}}},
                                                    {"Contents", stream}}));
    }
    // The count has to be read before the next statement moves the array away.
    tree.set("Count", static_cast<std::int64_t>(kids.size()));
    tree.set("Kids", std::move(kids));
    *doc.get_object_mut(pages).value() = Object(std::move(tree));
    doc.trailer.set("Root", doc.add_object(Dictionary{{"Type", "Catalog"}, {"Pages", pages}}));
    EXPECT_TRUE(doc.save(out));
    return out;
}

// A word and its box in points as pdftotext gives them, with y growing downwards from the top of
// the page, so y0 is the upper edge.
struct Word {
    std::string text;
    double x0, y0, x1, y1;
};

// The words of the first page, from pdftotext -bbox-layout.
std::vector<Word> words_of(const fs::path& pdf) {
    // Only the first page is read. The second page of the plain variant holds the same words as
    // real text, and they would otherwise pass for recognised ones.
    const auto r = run_tool(fmt::format("pdftotext -f 1 -l 1 -bbox-layout '{}' -", pdf.string()), Stderr::Discard);
    std::vector<Word> words;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        Word w{};
        char text[512] = {};
        // Only a line with four numbers and a text yields five fields; the lines for pages, blocks
        // and lines of text are passed over. The limit of 511 characters leaves room for the
        // closing zero in the buffer.
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%511[^<]", &w.x0,
                        &w.y0, &w.x1, &w.y1, text) == 5) {
            w.text = text;
            words.push_back(w);
        }
    }
    return words;
}

// Overlap of two boxes as shared area over joint area, from 0 to 1. Two boxes of 10 by 10 shifted
// by 5 share 50 of 150, which gives 0.33. The clamps at zero matter when boxes are apart in both
// directions: two negative lengths would multiply to a positive area. Boxes without area give 0
// instead of a division by zero.
double iou(const Word& a, const Word& b) {
    const double ix = std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
    const double iy = std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
    const double inter = ix * iy;
    const double uni = (a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter;
    return uni > 0 ? inter / uni : 0;
}

class OcrEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Tesseract is not in the list, because the test takes it from the OCR component staged in
        // the build tree.
        for (const char* tool : {"pdftotext", "pdftoppm", "qpdf"})
            if (!folivane_test::have_tool(tool)) GTEST_SKIP() << tool << " is missing";
    }
};

TEST_F(OcrEndToEnd, ScannedVariantsBecomeSearchableAndLookTheSame) {
    const auto& manifest = ocr_component::built_in_manifest();
    ASSERT_TRUE(manifest);
    auto installed = ocr_component::resolve(fs::path(FOLIVANE_BUILD_DIR) / "share/folivane/resources/ocr", **manifest,
                                            ocr_component::platform_key());
    ASSERT_TRUE(installed) << installed.error();
    const std::vector<std::string> eng = {"eng"};
    auto engine = ocr::ComponentTesseract::create(*installed, eng);
    ASSERT_TRUE(engine) << engine.error();

    TempDir tmp("ocr-e2e");
    const std::string text_pdf = text_page_pdf();
    folivane_test::write_file(tmp.file("text.pdf"), text_pdf);
    const std::vector<Word> truth = words_of(tmp.file("text.pdf"));
    // Guards the divisions by this size below, and makes sure that a reading tool that printed
    // nothing is noticed here.
    ASSERT_GT(truth.size(), 40u);
    const Scan scan = render_scan(text_pdf);

    const std::pair<Variant, const char*> variants[] = {{Variant::Plain, "plain"},
                                                        {Variant::Rotated, "rotated"},
                                                        {Variant::InheritedBox, "inherited"},
                                                        {Variant::Cropped, "cropped"},
                                                        {Variant::ScaledState, "scaled"}};
    for (const auto& [variant, name] : variants) {
        SCOPED_TRACE(name);
        const fs::path in = make_scan_pdf(scan, variant, tmp.file(std::string(name) + ".pdf"), text_pdf);
        const fs::path out = tmp.file(std::string(name) + "-ocr.pdf");
        // The scan must start without readable text, or the words found later would prove nothing
        // about the layer.
        ASSERT_TRUE(words_of(in).empty());

        // The road of the OCR command.
        auto doc = pdf_session::OpenDocument::open_checked(in.string(), std::nullopt);
        ASSERT_TRUE(doc);
        // The recognition writes into inputs.document, not into the open document. That one
        // changes only when apply_ocr_result takes the result over, together with the fingerprint
        // that came with the inputs.
        auto inputs = pdf_session::ocr_inputs(*doc).value();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
        auto report = ocr::add_text_layer(inputs.document, *inputs.engine, *engine, {}, engine->languages(),
                                          [&](std::uint32_t d, std::uint32_t t) { progress.emplace_back(d, t); });
        ASSERT_TRUE(report) << report.error();
        ASSERT_TRUE(pdf_session::apply_ocr_result(*doc, std::move(inputs.document), inputs.fingerprint));
        ASSERT_TRUE(doc->save_to(out));

        // The report adds up; a page that had text is not recognised.
        EXPECT_EQ(report->pages_considered, report->pages_recognised + report->pages_with_text_already);
        std::uint64_t words = 0;
        for (const auto& p : report->pages) words += p.words;
        EXPECT_EQ(report->words, words);
        EXPECT_EQ(report->pages_recognised, 1u);
        // The total counts the pages considered, while a call is made only for a page that goes to
        // the engine. The plain variant therefore reports 1 of 2 and never 2 of 2.
        EXPECT_EQ(progress,
                  (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, variant == Variant::Plain ? 2u : 1u}}));
        if (variant == Variant::Plain) {
            ASSERT_EQ(report->pages.size(), 2u);
            EXPECT_FALSE(report->pages[1].recognised);
            // A page that already had text counts as fully certain with no words of its own, so it
            // adds nothing to the sum above.
            EXPECT_EQ(report->pages[1].confidence, 1.0f);
            EXPECT_EQ(report->pages[1].words, 0u);
        }

        // pdftotext finds the words, where the text page has them. It
        // measures from the media box's top-left corner, which lies 50
        // points left of and above the crop box's.
        std::vector<Word> found = words_of(out);
        if (variant == Variant::Cropped)
            for (Word& w : found) w.x0 -= 50, w.x1 -= 50, w.y0 -= 50, w.y1 -= 50;
        // The map holds pointers into the list of found words, so that list must not change from
        // here on. A multimap keeps both copies of a repeated word such as "the".
        std::multimap<std::string, const Word*> by_text;
        for (const Word& w : found) by_text.emplace(w.text, &w);
        std::size_t recovered = 0, placed = 0;
        // Each true word takes the found word of equal text that overlaps it best, and that one is
        // then removed, so a single found "the" cannot stand for two. A word with no overlap at
        // all still counts as recovered, but not as placed. The comparison is exact, including
        // case and punctuation.
        for (const Word& t : truth) {
            auto [lo, hi] = by_text.equal_range(t.text);
            if (lo == hi) continue;
            ++recovered;
            double best = 0;
            auto best_it = lo;
            for (auto it = lo; it != hi; ++it)
                if (const double v = iou(t, *it->second); v > best) best = v, best_it = it;
            if (best >= 0.5) ++placed;
            by_text.erase(best_it);
        }
        // With 43 true words the limits below ask for at least 41 recovered and 39 placed.
        const double recall = static_cast<double>(recovered) / truth.size();
        const double placement = static_cast<double>(placed) / truth.size();
        std::printf("%s: %zu of %zu words recovered (%.3f), %zu placed with IoU >= 0.5 (%.3f)\n", name, recovered,
                    truth.size(), recall, placed, placement);
        EXPECT_GE(recall, 0.95);
        EXPECT_GE(placement, 0.90);

        // The layer is invisible: every page draws exactly as before.
        const auto before = run_tool(fmt::format("pdftoppm -r 50 '{}' | sha256sum", in.string()), Stderr::Discard);
        // Without an output name pdftoppm writes its pages to standard output, so one checksum
        // covers all pages of the document. A single pixel that differs changes it.
        const auto after = run_tool(fmt::format("pdftoppm -r 50 '{}' | sha256sum", out.string()), Stderr::Discard);
        EXPECT_EQ(before.output, after.output);
        // qpdf ends with a status other than 0 for warnings as well as for errors, and the merged
        // output then tells which it was.
        const auto check = run_tool(fmt::format("qpdf --check '{}'", out.string()), Stderr::Merge);
        EXPECT_EQ(check.status, 0) << check.output;
    }
}

}  // namespace

}  // namespace ocr_end_to_end_test
