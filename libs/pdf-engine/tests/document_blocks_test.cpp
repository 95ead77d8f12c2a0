// Whole-document block extraction: option checks, the paragraph and raw
// paths, the clip window, furniture, ligatures and text layers over scans.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "folivane_support/parallel.hpp"
#include "learned/support.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace document_blocks_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using engine_test::PageSpec;
using engine_test::PdfBuilder;
using engine_test::shared;
using pdf_engine::EngineError;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::ExtractOptions;
using pdf_engine::document::PdfDocument;
namespace error = pdf_engine::error;

// Returns a resource fragment that names the font /H, the name the text drawn by line() selects.
// The encoding is pasted in as raw PDF, so it can be a name or a whole inline dictionary. The
// object reference inside belongs to b, so the fragment is only good for pages built with that
// same builder.
std::string helvetica(PdfBuilder& b, const std::string& encoding = "/WinAnsiEncoding") {
    return "/Font << /H " +
           PdfBuilder::ref(b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + encoding + " >>")) +
           " >>";
}

// One line of text at (x, y) in 11-point Helvetica.
std::string line(double x, double y, const std::string& text, double size = 11) {
    // Each call opens its own text object, so Td starts from the origin and x and y are absolute
    // positions. The text goes into a PDF literal string unescaped: a backslash or an unbalanced
    // parenthesis in it would change the content stream.
    return "BT /H " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
           ") Tj ET\n";
}

// A page with a running head, two body paragraphs and a centred page number.
std::string journal_page(int number) {
    std::string c = line(250, 760, "Example Journal", 9);
    const char* words[] = {"The first paragraph of the page runs over several lines of plain body text",
                           "so that the segmentation sees a body of text well below the running head",
                           "and well above the page number printed at the foot of every page here."};
    // Baselines of the first paragraph are 700, 686 and 672, and the loop leaves y at 658.
    double y = 700;
    for (const char* w : words) {
        c += line(72, y, w);
        y -= 14;
    }
    // The extra 20 points put the second paragraph at 638, 624 and 610. The step between the
    // paragraphs is then 34 points against 14 inside them, which is what sets them apart, as their
    // words are the same.
    y -= 20;
    for (const char* w : words) {
        c += line(72, y, w);
        y -= 14;
    }
    c += line(300, 40, std::to_string(number), 9);
    return c;
}

// Pages are numbered from 1 in print while the engine counts them from 0, so page index 2 shows
// "3". The pages share one font object, and the running head is the same on each.
std::string journal(int pages) {
    PdfBuilder b;
    const std::string res = helvetica(b);
    std::vector<PageSpec> specs;
    for (int p = 1; p <= pages; ++p) specs.push_back({.content = journal_page(p), .resources = res});
    return build_pages(b, specs);
}

std::vector<std::string> kinds(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.emplace_back(pdf_engine::blocks::kind_label(b.kind));
    return out;
}

// The newline after each block keeps a search for a phrase from matching across the end of one
// block and the start of the next.
std::string all_text(const std::vector<Block>& list) {
    std::string out;
    for (const auto& b : list) out += b.text + "\n";
    return out;
}

// A document whose first page fails with LimitExceeded once it is read.
PdfDocument over_limit_document(std::size_t pages) {
    // The font program inflates to 5000 bytes against a stream limit of 1000. The pages are copies
    // of one spec, so whichever page is read first meets the limit, while opening the file does
    // not.
    PdfBuilder b;
    const auto program = b.add_stream("/Filter /FlateDecode", folivane_test::flate(std::string(5000, 'x')));
    const auto desc =
        b.add("<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontFile2 " + PdfBuilder::ref(program) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Big /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    const PageSpec page{.content = "BT /F 12 Tf 72 700 Td (big) Tj ET",
                        .resources = "/Font << /F " + PdfBuilder::ref(font) + " >>"};
    pdf_engine::document::OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::open_with(shared(build_pages(b, std::vector<PageSpec>(pages, page))), options);
    // ASSERT_TRUE cannot be used here: it returns without a value, and this function has to return
    // a document.
    EXPECT_TRUE(doc);
    return std::move(*doc);
}

// Reading a page of this document fails with LimitExceeded, so getting an option message instead
// shows that the check ran before the page was read.
TEST(ExtractBlocks, OptionChecksComeBeforeAnyPageIsRead) {
    const PdfDocument doc = over_limit_document(3);
    // The expected text comes from the engine's own conversion of the error, so this case checks
    // which error is reported and not its exact wording.
    const std::string options_text = [](error::OptionsError e) {
        return EngineError(error::IoError::options(std::move(e))).message();
    }(error::OptionsError::balanced_is_markdown_only());
    // Each setter changes a fresh ExtractOptions, so the cases don't affect one another. The first
    // one breaks two rules at once, the quality setting and page 99 of 3, and expects the quality
    // error to win.
    const struct {
        const char* name;
        std::function<void(ExtractOptions&)> set;
        std::string message;
    } cases[] = {
        {"balanced with a bad page list", [](ExtractOptions& o) { o.quality = 1, o.pages = {{99}}; }, options_text},
        {"tatr without test cells", [](ExtractOptions& o) { o.tatr.emplace(); },
         "tatr table structure needs the `ort-tables` build; this build has no ONNX Runtime"},
        {"pages with first_page", [](ExtractOptions& o) { o.pages = {{0}}, o.first_page = 1; },
         "cannot combine pages with first_page/page_count: pass one or the other"},
        {"pages with page_count", [](ExtractOptions& o) { o.pages = {{0}}, o.page_count = 1; },
         "cannot combine pages with first_page/page_count: pass one or the other"},
        {"page at the count",
         [](ExtractOptions& o) {
             // Valid indexes are 0 to 2. Both 3 and 7 are out of range, and the message must name
             // 3, the earlier in the list.
             o.pages = {{0, 3, 7}};
         },
         "page 3 out of range (document has 3 pages)"},
        {"forced OCR", [](ExtractOptions& o) { o.ocr = 2; },
         "OCR was forced but this build has no OCR engine: it looks for the tesseract binary (enable the `ocr-cli` "
         "feature)"},
        {"NaN margin",
         [](ExtractOptions& o) {
             // Margins are given in the order left, top, right, bottom. NaN needs a check of its
             // own kind, because the comparison NaN < 0 is false and a plain sign test would let
             // it through.
             o.clip_margins = {{0, std::nan(""), 0, 0}};
         },
         "invalid clip margins: top must be finite and at least 0, got NaN"},
        {"negative margin",
         [](ExtractOptions& o) {
             o.clip_margins = {{0, 0, 0, -2.5}};
         },
         "invalid clip margins: bottom must be finite and at least 0, got -2.5"},
        {"infinite margin",
         [](ExtractOptions& o) {
             o.clip_margins = {{INFINITY, 0, 0, 0}};
         },
         "invalid clip margins: left must be finite and at least 0, got inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractOptions o;
        c.set(o);
        const auto got = doc.extract_blocks(o);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.message);
    }
    // The out-of-range page names the first offending entry and the count.
    ExtractOptions o;
    o.pages = {{0, 3}};
    EXPECT_EQ(doc.extract_blocks(o).error().debug(), "PageOutOfRange { index: 3, count: 3 }");
    // Valid options read the pages and meet the limit.
    const auto read = doc.extract_blocks(ExtractOptions{});
    // The control for the cases above: with default options the same document does fail on its
    // pages, so the earlier messages could not have come from a document that reads without error.
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is<error::LimitExceeded>()) << read.error().debug();
}

// Two ways to select nothing, neither an error: an explicit empty list, and a window that starts
// past the end. This differs from naming a page that does not exist in pages, which gives
// PageOutOfRange.
TEST(ExtractBlocks, EmptySelectionsGiveEmptyLists) {
    const PdfDocument doc = open_doc(journal(2));
    ExtractOptions none;
    // The type is spelled out so that pages is set to an empty list. Left unset, it selects the
    // whole document.
    none.pages = std::vector<std::size_t>{};
    ExtractOptions beyond;
    beyond.first_page = 5;
    for (const auto& o : {none, beyond}) {
        const auto got = doc.extract_blocks(o);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_TRUE(got->empty());
    }
}

TEST(ExtractBlocks, RunningHeadsAndPageNumbersBecomeFurnitureAfterTheBody) {
    const PdfDocument doc = open_doc(journal(3));
    const auto got = doc.extract_blocks(ExtractOptions{});
    ASSERT_TRUE(got) << got.error().message();
    std::size_t headers = 0, footers = 0;
    bool furniture_seen = false;
    for (std::size_t i = 0; i < got->size(); ++i) {
        const Block& b = (*got)[i];
        // The index must match the final position in the list, so numbering has to happen after
        // furniture is moved behind the body.
        EXPECT_EQ(b.reading_index, i);
        const bool furniture = pdf_engine::blocks::is_page_furniture(b.kind);
        // Tested before the flag is updated: once one furniture block has gone by, a later body
        // block is a failure. The body of page 3 must therefore come before the head of page 1.
        if (furniture_seen) {
            EXPECT_TRUE(furniture) << "body after furniture: " << b.text;
        }
        furniture_seen = furniture_seen || furniture;
        if (std::holds_alternative<pdf_engine::blocks::Header>(b.kind)) {
            ++headers;
            EXPECT_EQ(b.text, "Example Journal");
        }
        if (std::holds_alternative<pdf_engine::blocks::Footer>(b.kind)) {
            ++footers;
            // The printed number is one more than the page index: the footer with page 0 reads
            // "1".
            EXPECT_EQ(b.text, std::to_string(b.page + 1));
        }
    }
    // The loop alone would also pass if no block were classed as furniture, so the counts require
    // one head and one number from each of the three pages.
    EXPECT_EQ(headers, 3u);
    EXPECT_EQ(footers, 3u);

    // The page window keeps the second page only; the body paragraph there
    // continues nothing that was kept.
    ExtractOptions second;
    // pages holds indexes from 0, so 1 is the second page.
    second.pages = {{1}};
    const auto windowed = doc.extract_blocks(second);
    ASSERT_TRUE(windowed);
    ASSERT_FALSE(windowed->empty());
    for (const auto& b : *windowed) EXPECT_EQ(b.page, 1u);
    EXPECT_FALSE(windowed->front().continues_previous);
}

TEST(ExtractBlocks, RawPathHasOnlyParagraphsAndStillClips) {
    const PdfDocument doc = open_doc(journal(3));
    ExtractOptions raw;
    raw.raw = true;
    const auto got = doc.extract_blocks(raw);
    ASSERT_TRUE(got) << got.error().message();
    // The raw path does not classify blocks, so the running head comes out as an ordinary
    // paragraph and its text is still found below.
    for (const auto& k : kinds(*got)) EXPECT_EQ(k, "paragraph");
    EXPECT_NE(all_text(*got).find("Example Journal"), std::string::npos);

    // 60 points off the top and the bottom take the head and the number away.
    raw.clip_margins = pdf_engine::blocks::ClipMargins{0, 60, 0, 60};
    // The number's baseline at 40 lies under the 60-point line, while body baselines run from 700
    // down to 610 and stay inside the window.
    const auto clipped = doc.extract_blocks(raw);
    ASSERT_TRUE(clipped);
    const std::string text = all_text(*clipped);
    EXPECT_EQ(text.find("Example Journal"), std::string::npos);
    EXPECT_NE(text.find("first paragraph"), std::string::npos);
    for (const auto& b : *clipped) EXPECT_NE(b.text, "2");
}

TEST(ExtractBlocks, ClipWindowIsInTheFrameOfAnOffsetMediaBox) {
    PdfBuilder b;
    const std::string res = helvetica(b);
    // User space starts at (100, 100): x 150 lies 50 points into the page,
    // x 400 lies 300 points in.
    const std::string file =
        build_pages(b, {{.media_box = "[100 100 712 892]",
                         .content = line(150, 500, "Left margin note") + line(400, 520, "Body words further in"),
                         .resources = res}});
    const PdfDocument doc = open_doc(file);
    // Both routes are run because each has to place the clip window in the page's own frame.
    for (bool raw : {false, true}) {
        ExtractOptions o;
        o.raw = raw;
        // The cut falls at x = 100 + 100 = 200 in user space, so the note starting at 150 is
        // outside and the words at 400 are inside. Measured from user-space zero the cut would be
        // at x = 100, and the note would wrongly stay.
        o.clip_margins = pdf_engine::blocks::ClipMargins{100, 0, 0, 0};
        const auto got = doc.extract_blocks(o);
        ASSERT_TRUE(got) << got.error().message();
        const std::string text = all_text(*got);
        EXPECT_EQ(text.find("Left margin"), std::string::npos) << text;
        EXPECT_NE(text.find("Body words"), std::string::npos) << text;
    }
}

// Tagged exports draw the space between the words of a wrapped line at the
// line's end, and a space between two runs as a glyph of its own; the
// untagged export of the same page draws neither. Both must give the same
// blocks: features are computed on one twin and scored on the other.
TEST(ExtractBlocks, DrawnSpacesGiveTheBlocksOfTheUndrawnOnes) {
    const char* lines[] = {"A first line of plain body text that wraps on to",
                           "the next line of the same paragraph here", "and ends on a third line of it."};
    // Builds the same page twice over, with drawn as the only difference: a trailing space on each
    // wrapped line and after "Hello".
    auto page = [&](bool drawn) {
        std::string c;
        double y = 700;
        for (const char* l : lines) {
            c += line(72, y, std::string(l) + (drawn ? " " : ""));
            y -= 14;
        }
        // "Hello " in one face, "world" in another after a gap: one word space.
        const double hello = (722 + 556 + 222 + 222 + 556) * 11.0 / 1000.0;
        // The glyph widths add up to 2278 thousandths, about 25.06 points at size 11, so "world"
        // starts near 104.06. A drawn Helvetica space covers about 3.06 of the 7-point gap. The
        // extractor must not count both the drawn space and the gap, which would give two spaces.
        c += "BT /H 11 Tf 72 600 Td (Hello" + std::string(drawn ? " " : "") + ") Tj ET\n";
        c += "BT /B 11 Tf " + std::to_string(72 + hello + 7.0) + " 600 Td (world) Tj ET\n";
        return c;
    };
    // Each call uses a new builder, since object references are tied to the file they were made
    // for. The second face /B makes "Hello" and "world" separate runs.
    auto blocks_of = [&](bool drawn) {
        PdfBuilder b;
        const std::string res = "/Font << /H " +
                                PdfBuilder::ref(b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                      "/Encoding /WinAnsiEncoding >>")) +
                                " /B " +
                                PdfBuilder::ref(b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                                                      "/Encoding /WinAnsiEncoding >>")) +
                                " >>";
        auto doc = open_doc(build_pages(b, {{.content = page(drawn), .resources = res}}));
        auto got = doc.extract_blocks(ExtractOptions{});
        // A failed extraction is recorded and turned into an empty list, because a lambda that
        // returns a value cannot use ASSERT_TRUE.
        EXPECT_TRUE(got.has_value());
        return got ? *got : std::vector<Block>{};
    };
    const auto plain = blocks_of(false);
    const auto drawn = blocks_of(true);
    ASSERT_EQ(plain.size(), drawn.size());
    // Two empty lists would compare as equal, so at least the paragraph and the "Hello world" line
    // have to be there.
    ASSERT_GE(plain.size(), 2u);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].text, drawn[i].text) << i;
        // The tolerance is far below the width of a space, about 3.06 points, so a box stretched
        // by a trailing space fails here.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(plain[i].bbox[k], drawn[i].bbox[k], 0.01) << i << " " << k;
    }
    EXPECT_EQ(drawn.back().text, "Hello world");
}

TEST(ExtractBlocks, KeepLigaturesHoldsOnEveryRoute) {
    PdfBuilder b;
    // Code 65 draws the "fi" glyph, which reads as the ligature U+FB01.
    const std::string res = helvetica(b, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /fi] >>");
    // Capital A is code 65, so "Aeld" draws as "field" and "Anished" as "finished".
    const std::string file = build_pages(b, {{.content = line(72, 700, "The Aeld was Anished"), .resources = res}});
    for (bool keep : {false, true}) {
        PdfDocument doc = open_doc(file);
        // The setting belongs to the document and not to ExtractOptions, so a document is opened
        // anew for each value and the three routes below share it.
        doc.set_keep_ligatures(keep);
        ExtractOptions raw;
        raw.raw = true;
        const std::vector<std::string> routes = {all_text(*doc.extract_blocks(ExtractOptions{})),
                                                 all_text(*doc.extract_blocks(raw)),
                                                 all_text(*doc.extract_page_blocks(0, 0))};
        for (const auto& text : routes) {
            if (keep) {
                // These three bytes are U+FB01 in UTF-8. With the setting off, the same glyph has
                // to be spelled out as the letters f and i.
                EXPECT_NE(text.find("\xEF\xAC\x81"), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find("field"), std::string::npos) << text;
                EXPECT_EQ(text.find("\xEF\xAC\x81"), std::string::npos) << text;
            }
        }
    }
}

TEST(ExtractBlocks, InvisibleTextOverAScanSurvivesOtherInvisibleTextGoes) {
    // The image object and its resource entry are in the file in both rounds; only whether the
    // page paints it changes. The result thus depends on what is drawn, not on what the resources
    // list.
    for (bool with_image : {true, false}) {
        PdfBuilder b;
        const auto image = b.add_stream(
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
            std::string(1, '\x80'));
        const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const auto courier = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        const std::string res = "/Font << /H " + PdfBuilder::ref(helv) + " /C " + PdfBuilder::ref(courier) +
                                " >> /XObject << /Im " + PdfBuilder::ref(image) + " >>";
        // An image fills the unit square, so this matrix stretches the single pixel over the full
        // 612 by 792 page.
        std::string content = with_image ? "q 612 0 0 792 0 0 cm /Im Do Q\n" : "";
        // Mode 3 draws text invisibly and outlives the text object, as it is part of the graphics
        // state. The closing Q restores the visible mode; without it the stamp on the next line
        // would be invisible too.
        content += "q BT 3 Tr /C 12 Tf 72 600 Td (Scanned words of the page) Tj ET Q\n";
        content += line(450, 40, "Stamped 2024", 9);
        const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = res}}));
        const auto got = doc.extract_blocks(ExtractOptions{});
        ASSERT_TRUE(got) << got.error().message();
        const std::string text = all_text(*got);
        EXPECT_NE(text.find("Stamped"), std::string::npos);
        // One comparison covers both directions: the hidden words must be present with the image
        // and absent without it.
        EXPECT_EQ(text.find("Scanned words") != std::string::npos, with_image) << text;
    }
}

// Everything a block carries that a caller reads, one line per block.
std::string dump(const std::vector<Block>& list) {
    std::string out;
    for (const auto& b : list) {
        out += std::string(pdf_engine::blocks::kind_label(b.kind)) + " p" + std::to_string(b.page) + " #" +
               std::to_string(b.reading_index) + (b.continues_previous ? " cont" : "") + " [";
        // Coordinates are printed with six decimals, so smaller differences do not show. Spans are
        // compared by count only, not by content.
        for (double v : b.bbox) out += std::to_string(v) + " ";
        out += "] " + std::to_string(b.spans.size()) + " spans: " + b.text + "\n";
    }
    return out;
}

// The pages run on the pool; a pool of one thread runs them one after
// another, and both give the same list.
TEST(ExtractBlocks, PagesOnThePoolGiveThePageByPageList) {
    const PdfDocument doc = open_doc(journal(12));
    for (const bool raw : {false, true}) {
        ExtractOptions o;
        o.raw = raw;
        // Starts as an error because a default-constructed expected would hold an empty list and
        // count as success. It is declared outside the inner scope so that the result outlives the
        // thread limit.
        std::expected<std::vector<Block>, EngineError> one = std::unexpected(EngineError(error::PageOutOfRange{0, 0}));
        {
            // The limit lasts until the end of this scope, so the second extraction below runs
            // without it.
            folivane_support::parallel::ThreadLimit single(1);
            one = doc.extract_blocks(o);
        }
        const auto pool = doc.extract_blocks(o);
        ASSERT_TRUE(one && pool);
        // More than one block per page on average, so the comparison also covers order within a
        // page.
        ASSERT_GT(one->size(), 12u);
        EXPECT_EQ(dump(*pool), dump(*one));
    }
}

// Of several pages over a limit, the first in page order is the one reported.
TEST(ExtractBlocks, FirstPageOverALimitIsReported) {
    PdfBuilder b;
    const auto font_of = [&](std::size_t bytes) {
        // Stored as it is, so that the size the limit reports is the stream's own.
        const auto program = b.add_stream("", std::string(bytes, 'x'));
        const auto desc =
            b.add("<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontFile2 " + PdfBuilder::ref(program) + " >>");
        return "/Font << /F " +
               PdfBuilder::ref(b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Big /FontDescriptor " +
                                     PdfBuilder::ref(desc) + " >>")) +
               " >>";
    };
    const std::string text = "BT /F 12 Tf 72 700 Td (big) Tj ET";
    const std::string small = font_of(10);
    // Eight pages, of which index 3 gets a 5000-byte program and index 6 one of 8000, both over
    // the limit of 1000. The sizes differ so that the error tells which page it came from, even if
    // page 6 fails earlier in time.
    std::vector<PageSpec> specs(8, PageSpec{.content = text, .resources = small});
    specs[3].resources = font_of(5000);
    specs[6].resources = font_of(8000);
    pdf_engine::document::OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::open_with(shared(build_pages(b, specs)), options);
    ASSERT_TRUE(doc);
    const auto got = doc->extract_blocks(ExtractOptions{});
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().debug().find("actual_bytes: 5000"), std::string::npos) << got.error().debug();
}

TEST(ExtractPageBlocks, NumbersFromTheFirstIndexAndChecksThePage) {
    const PdfDocument doc = open_doc(journal(2));
    // The second argument is the first reading index to hand out, so blocks are numbered 40, 41
    // and so on instead of from 0.
    const auto got = doc.extract_page_blocks(1, 40);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_FALSE(got->empty());
    for (std::size_t i = 0; i < got->size(); ++i) {
        EXPECT_EQ((*got)[i].reading_index, 40 + i);
        EXPECT_EQ((*got)[i].page, 1u);
        // No furniture pass runs on a single page.
        EXPECT_FALSE(pdf_engine::blocks::is_page_furniture((*got)[i].kind));
    }
    // With two pages, index 2 equals the count and is the first one out of range.
    EXPECT_EQ(doc.extract_page_blocks(2, 0).error().debug(), "PageOutOfRange { index: 2, count: 2 }");
}

TEST(ExtractBlocks, PageSizesFollowTheStoredCropBoxAndRotation) {
    PdfBuilder b;
    const std::string file = build_pages(b, {{.media_box = "[0 0 612 792]"},
                                             {.media_box = "[0 0 612 792]", .extra = "/Rotate 90"},
                                             {.media_box = "[0 0 612 792]", .extra = "/CropBox [700 0 800 50]"}});
    const PdfDocument doc = open_doc(file);
    const auto sizes = doc.block_page_sizes();
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], (std::pair<double, double>{612, 792}));
    // A quarter turn swaps width and height.
    EXPECT_EQ(sizes[1], (std::pair<double, double>{792, 612}));
    // As stored, not clipped to the media box.
    EXPECT_EQ(sizes[2], (std::pair<double, double>{100, 50}));
}

// The learned entry inside extract_blocks: called only when the options ask
// for it, with the options' switch override as it is, and a page whose
// refinement fails on purpose leaves the others refined.
TEST(ExtractBlocks, LearnedEntryCallsSwitchesAndFailingPages) {
    namespace learned = pdf_engine::learned;
    const PdfDocument doc = open_doc(journal(3));
    ExtractOptions off;
    off.learned = false;
    // The counter adds up over the whole process, so the checks compare against its value at this
    // point and not against zero.
    const std::size_t before = learned::testing::entry_calls();
    const auto plain = doc.extract_blocks(off);
    ASSERT_TRUE(plain);
    EXPECT_EQ(learned::testing::entry_calls(), before);

    ExtractOptions only3;
    only3.stages = learned::default_switches(only3.table_strategy);
    (*only3.stages)[3] = 1;
    const auto with3 = doc.extract_blocks(only3);
    ASSERT_TRUE(with3);
    // One call covers the whole three-page document; the entry is not called once per page.
    EXPECT_EQ(learned::testing::entry_calls(), before + 1);
    learned::StageSwitches expected{};
    // Built from zeros with only index 3 set, so the comparison also relies on the default
    // switches for this table strategy being zero elsewhere.
    expected[3] = 1;
    EXPECT_EQ(learned::testing::last_switches(), expected);
    // No stage exists yet to act on it: the blocks are those of the run
    // without the entry.
    EXPECT_EQ(all_text(*with3), all_text(*plain));
    EXPECT_EQ(kinds(*with3), kinds(*plain));

    std::vector<std::size_t> pages;
    learned::testing::set_page_hook(
        [&](std::size_t page, std::vector<Block>& list) -> std::optional<std::vector<std::size_t>> {
            pages.push_back(page);
            // The text is changed before the throw on page 1, so the test shows that a failing
            // page gets its former blocks back, not merely that it is skipped.
            for (auto& b : list)
                if (!pdf_engine::blocks::is_page_furniture(b.kind)) b.text = "refined";
            if (page == 1) throw learned::PageFailure("on purpose");
            return std::nullopt;
        });
    const auto got = doc.extract_blocks(ExtractOptions{});
    // Cleared before the next ASSERT can leave the test: the hook is shared state and holds a
    // reference to the local pages, which later tests must not reach.
    learned::testing::set_page_hook({});
    ASSERT_TRUE(got);
    // The order is part of the check: the entry visits the pages one after another, and the
    // failure on page 1 does not stop page 2.
    EXPECT_EQ(pages, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(got->size(), plain->size());
    for (std::size_t i = 0; i < got->size(); ++i) {
        const Block& b = (*got)[i];
        // The hook leaves furniture text alone, so it has nothing to tell here.
        if (pdf_engine::blocks::is_page_furniture(b.kind)) continue;
        if (b.page == 1)
            EXPECT_EQ(b.text, (*plain)[i].text);
        else
            EXPECT_EQ(b.text, "refined");
    }
}

}  // namespace

}  // namespace document_blocks_test
