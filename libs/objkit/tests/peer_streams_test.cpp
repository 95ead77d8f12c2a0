// Our decoding of every stream of a varied set of files must give the bytes
// that qpdf gives; page content and glyph procedures must survive a decode,
// encode, decode round trip. qpdf is a black box here; the tests skip when
// it is missing.
#include <gtest/gtest.h>

#include "encoders.hpp"
#include "folivane_objkit/content.hpp"
#include "folivane_objkit_testing/scan_loader.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "peer.hpp"

namespace {

using namespace objkit_test;
using folivane_objkit::content::Content;
using folivane_test::PdfBuilder;

std::string sample(std::size_t n, unsigned seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * i * seed + i / 3 + seed) % 251));
    return s;
}

std::string pixels(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i % 30) * 8 + (i / 30) % 7));
    return s;
}

// One page with text, paths, an inline image and a Type 3 font, plus
// streams under every generalized filter, predictor and chain.
std::string varied_document() {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto glyph_a = b.add_stream("", "600 0 0 0 500 700 d1 0 0 m 500 700 l 250 0 l f");
    const auto glyph_b = b.add_stream("", "600 0 d0 10 10 480 680 re f");
    const auto t3 = b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                          "/CharProcs << /a " + PdfBuilder::ref(glyph_a) + " /b " + PdfBuilder::ref(glyph_b) +
                          " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [600 600] >>");
    const std::string content =
        "q 0.2 0.4 0.8 rg 72 600 200 100 re f Q\n"
        "BT /F1 24 Tf 72 720 Td (Folivane \\(round\\) trip) Tj ET\n"
        "BT /F2 30 Tf 300 720 Td (abba) Tj ET\n"
        "q 2 w 1 0 0 RG 72 500 m 300 550 l 400 450 420 480 500 500 c S Q\n"
        "q 100 0 0 100 350 300 cm BI /W 4 /H 4 /BPC 8 /CS /RGB ID " +
        pixels(48) + "\nEI Q\n"
        "q 50 0 0 50 100 300 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00FF80 40>\nEI Q\n";
    const auto contents = b.add_stream("", content);
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(helv) + " /F2 " +
                            PdfBuilder::ref(t3) + " >> >> /Contents " + PdfBuilder::ref(contents) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");

    std::vector<std::uint32_t> extra;
    const std::string text = sample(5000, 7);
    const std::string image = pixels(30 * 40);
    extra.push_back(b.add_stream("/Filter /FlateDecode", folivane_test::flate(text)));
    extra.push_back(b.add_stream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 10 /Colors 3 >>",
                                 folivane_test::flate(png_predict(image, 30, 3))));
    extra.push_back(b.add_stream("/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 10 /Colors 3 >>",
                                 folivane_test::flate(tiff_predict(image, 30, 3))));
    extra.push_back(b.add_stream("/Filter /LZWDecode", text_of(lzw_encode(text, true))));
    extra.push_back(b.add_stream("/Filter /LZWDecode /DecodeParms << /EarlyChange 0 /Predictor 12 /Columns 30 >>",
                                 text_of(lzw_encode(png_predict(image, 30, 1), false))));
    extra.push_back(b.add_stream("/Filter /ASCIIHexDecode", hex_encode(sample(300, 3))));
    extra.push_back(b.add_stream("/Filter /ASCII85Decode", ascii85_encode(sample(301, 5) + std::string(8, '\0'))));
    extra.push_back(b.add_stream("/Filter /RunLengthDecode", run_length_encode(std::string(300, 'x') + sample(200, 9))));
    extra.push_back(b.add_stream("/Filter [/ASCII85Decode /FlateDecode]", ascii85_encode(folivane_test::flate(text))));
    extra.push_back(b.add_stream("/Filter [/ASCIIHexDecode /LZWDecode]", hex_encode(text_of(lzw_encode(text, true)))));
    extra.push_back(b.add_stream("/Filter [/FlateDecode /RunLengthDecode]",
                                 folivane_test::flate(run_length_encode(std::string(1000, 'y')))));
    extra.push_back(b.add_stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                 "/Filter /DCTDecode",
                                 "\xFF\xD8\xFF\xD9"));
    std::string refs;
    for (auto n : extra) refs += PdfBuilder::ref(n) + " ";
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /FolivaneStreams [" + refs + "] >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

class PeerStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    }
};

struct Variant {
    const char* name;
    const char* qpdf_args;  // null: the builder's file as it is
};

TEST_F(PeerStreamsTest, EveryStreamDecodesAsQpdfDoes) {
    TempDir dir("peer-streams");
    const auto original = dir.file("original.pdf");
    write_file(original, varied_document());
    const Variant variants[] = {
        {"original", nullptr},
        {"compressed", "--compress-streams=y --object-streams=generate"},
        {"filters-kept", "--compress-streams=y --object-streams=generate --decode-level=none"},
    };
    std::size_t predictor_xref_streams = 0;
    for (const Variant& v : variants) {
        auto path = original;
        if (v.qpdf_args) {
            path = dir.file(std::string(v.name) + ".pdf");
            const auto r = run_tool(fmt::format("qpdf {} '{}' '{}'", v.qpdf_args, original.string(), path.string()));
            ASSERT_EQ(r.status, 0) << v.name;
        }
        const std::string bytes = read_file(path);
        auto load = folivane_objkit_testing::scan_load(bytes_of(bytes));
        ASSERT_TRUE(load) << v.name << ": " << load.error();
        EXPECT_FALSE(load->scanned) << v.name;
        EXPECT_EQ(load->failed_objects, 0u) << v.name;
        std::size_t compared = 0;
        std::size_t refused_by_qpdf = 0;
        for (const auto& [id, obj] : load->document.objects) {
            const Stream* s = obj.if_stream();
            if (!s) continue;
            const auto theirs =
                run_tool(fmt::format("qpdf --show-object={},{} --filtered-stream-data '{}'", id.number, id.generation,
                                     path.string()));
            if (theirs.status != 0) {
                ++refused_by_qpdf;  // a filter qpdf leaves encoded (DCT)
                continue;
            }
            auto ours = s->decode_filters_mode(std::nullopt, false);
            ASSERT_TRUE(ours) << v.name << " object " << id.number << ": " << ours.error().message();
            EXPECT_EQ(text_of(*ours), theirs.output) << v.name << " object " << id.number << " " << Object(*s).debug();
            ++compared;
            const Object* parms = s->dict.find("DecodeParms");
            if (s->dict.has_type("XRef") && parms && parms->if_dict() && parms->if_dict()->has("Predictor")) {
                ++predictor_xref_streams;
            }
        }
        EXPECT_GE(compared, 14u) << v.name;
        EXPECT_LE(refused_by_qpdf, 1u) << v.name;
    }
    // qpdf writes its cross-reference streams under Flate with a PNG predictor.
    EXPECT_GE(predictor_xref_streams, 2u);
}

TEST_F(PeerStreamsTest, PageContentAndGlyphProceduresRoundTrip) {
    TempDir dir("peer-roundtrip");
    const auto original = dir.file("original.pdf");
    write_file(original, varied_document());
    const auto compressed = dir.file("compressed.pdf");
    ASSERT_EQ(run_tool(fmt::format("qpdf --compress-streams=y --object-streams=generate '{}' '{}'", original.string(),
                                   compressed.string()))
                  .status,
              0);
    for (const auto& path : {original, compressed}) {
        auto load = folivane_objkit_testing::scan_load(bytes_of(read_file(path)));
        ASSERT_TRUE(load);
        const Document& doc = load->document;
        std::vector<Bytes> contents;
        for (const auto& [number, page] : doc.get_pages()) contents.push_back(doc.get_page_content(page));
        // Type 3 glyph procedures.
        for (const auto& [id, obj] : doc.objects) {
            const Dictionary* d = obj.if_dict();
            if (!d || !d->find("CharProcs")) continue;
            auto procs = doc.get_dict_in_dict(*d, "CharProcs");
            ASSERT_TRUE(procs);
            for (const auto& e : **procs) {
                auto glyph = doc.dereference(e.value);
                ASSERT_TRUE(glyph && glyph->second->is_stream());
                contents.push_back(*doc.decode_stream(*glyph->second->if_stream(), std::nullopt, false));
            }
        }
        ASSERT_EQ(contents.size(), 3u);
        for (const Bytes& bytes : contents) {
            auto first = Content::decode_strict(bytes);
            ASSERT_TRUE(first) << text_of(bytes);
            auto encoded = first->encode();
            ASSERT_TRUE(encoded);
            auto second = Content::decode_strict(*encoded);
            ASSERT_TRUE(second) << text_of(*encoded);
            EXPECT_EQ(first->operations, second->operations) << text_of(*encoded);
        }
    }
}

}  // namespace
