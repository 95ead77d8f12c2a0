// A builder-made document with a page of text, paths, inline images and a
// Type 3 font, plus streams under every generalized filter, predictor and
// filter chain.
#pragma once

#include <string>
#include <vector>

#include "encoders.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace objkit_test {

using folivane_test::PdfBuilder;

// Repeatable bytes from 0 to 250 with little regular structure; the seed makes different streams
// differ. With seed 7 the first four are 7, 14, 35 and 71.
inline std::string sample(std::size_t n, unsigned seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * i * seed + i / 3 + seed) % 251));
    return s;
}

// Rows of 30 bytes that rise by 8 along the row and by 1 from one row to the next, starting over
// after seven rows. Byte 31 is 1 * 8 + 1 = 9, and the largest value is 29 * 8 + 6 = 238, so
// nothing overflows a byte. Such even steps suit the predictors below.
inline std::string pixels(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i % 30) * 8 + (i / 30) % 7));
    return s;
}

// One page with text, paths, an inline image and a Type 3 font, plus
// streams under every generalized filter, predictor and chain.
inline std::string varied_document() {
    PdfBuilder b;
    // The page names its parent and the parent lists the page, so the parent's number is reserved
    // now and its body set once the page exists.
    const auto pages = b.reserve();
    const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto glyph_a = b.add_stream("", "600 0 0 0 500 700 d1 0 0 m 500 700 l 250 0 l f");
    const auto glyph_b = b.add_stream("", "600 0 d0 10 10 480 680 re f");
    const auto t3 = b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a " +
        PdfBuilder::ref(glyph_a) + " /b " + PdfBuilder::ref(glyph_b) +
        " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [600 600] >>");
    // pixels(48) fills 4 x 4 RGB samples exactly. Its two rows give only bytes that leave 0 or 1
    // when divided by 8, so the letter E (69) cannot occur and a scan for EI does not stop inside
    // the data.
    const std::string content =
        "q 0.2 0.4 0.8 rg 72 600 200 100 re f Q\n"
        "BT /F1 24 Tf 72 720 Td (Folivane \\(round\\) trip) Tj ET\n"
        "BT /F2 30 Tf 300 720 Td (abba) Tj ET\n"
        "q 2 w 1 0 0 RG 72 500 m 300 550 l 400 450 420 480 500 500 c S Q\n"
        "q 100 0 0 100 350 300 cm BI /W 4 /H 4 /BPC 8 /CS /RGB ID " +
        pixels(48) +
        "\nEI Q\n"
        "q 50 0 0 50 100 300 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00FF80 40>\nEI Q\n";
    const auto contents = b.add_stream("", content);
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(helv) + " /F2 " +
                            PdfBuilder::ref(t3) + " >> >> /Contents " + PdfBuilder::ref(contents) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");

    std::vector<std::uint32_t> extra;
    const std::string text = sample(5000, 7);
    // 40 rows of 30 bytes, which is 10 columns of 3 colours. The row length and pixel size given
    // to the predictors must agree with /Columns and /Colors, or decoding would mix up the rows.
    const std::string image = pixels(30 * 40);
    extra.push_back(b.add_stream("/Filter /FlateDecode", folivane_test::flate(text)));
    extra.push_back(b.add_stream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 10 /Colors 3 >>",
                                 folivane_test::flate(png_predict(image, 30, 3))));
    extra.push_back(b.add_stream("/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 10 /Colors 3 >>",
                                 folivane_test::flate(tiff_predict(image, 30, 3))));
    extra.push_back(b.add_stream("/Filter /LZWDecode", text_of(lzw_encode(text, true))));
    // The encoder's flag has to match /EarlyChange, here false with 0. /Colors is left at its
    // default of 1, so a row is 30 columns of one byte.
    extra.push_back(b.add_stream("/Filter /LZWDecode /DecodeParms << /EarlyChange 0 /Predictor 12 /Columns 30 >>",
                                 text_of(lzw_encode(png_predict(image, 30, 1), false))));
    extra.push_back(b.add_stream("/Filter /ASCIIHexDecode", hex_encode(sample(300, 3))));
    // 309 bytes in groups of four: bytes 304 to 307 form a group of zeros, which has the short
    // form z, and one byte is left for a partial last group.
    extra.push_back(b.add_stream("/Filter /ASCII85Decode", ascii85_encode(sample(301, 5) + std::string(8, '\0'))));
    // A run holds at most 128 bytes, so the 300 equal ones need at least three runs, such as 128 +
    // 128 + 44.
    extra.push_back(
        b.add_stream("/Filter /RunLengthDecode", run_length_encode(std::string(300, 'x') + sample(200, 9))));
    // Filters are listed in decoding order, so the encoders run in reverse: Flate first, then
    // ASCII85 around it.
    extra.push_back(b.add_stream("/Filter [/ASCII85Decode /FlateDecode]", ascii85_encode(folivane_test::flate(text))));
    extra.push_back(b.add_stream("/Filter [/ASCIIHexDecode /LZWDecode]", hex_encode(text_of(lzw_encode(text, true)))));
    extra.push_back(b.add_stream("/Filter [/FlateDecode /RunLengthDecode]",
                                 folivane_test::flate(run_length_encode(std::string(1000, 'y')))));
    extra.push_back(
        b.add_stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                     "/Filter /DCTDecode",
                     "\xFF\xD8\xFF\xD9"));
    std::string refs;
    // Listing the streams in the catalog keeps them reachable from /Root, so code that follows
    // references finds them although no page uses them.
    for (auto n : extra) refs += PdfBuilder::ref(n) + " ";
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /FolivaneStreams [" + refs + "] >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

}  // namespace objkit_test
