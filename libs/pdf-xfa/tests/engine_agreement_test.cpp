// The engine's own XFA detection (a textual test in pdf-engine, which does
// not link this library) against "the /XFA entry gives a packet named
// template", on the same PDFs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_xfa/extract.hpp"
#include "xfa_fixtures.hpp"

namespace {

using folivane_test::PdfBuilder;
using folivane_test::XfaPdfOptions;
using folivane_test::XfaShape;

// Failed extraction and packets without a template give the same false, so a caller can't tell the
// two apart. The pointer test on packets has to come first, since template_packet is reached
// through it.
bool extract_says_xfa(const pdf_syntax::pdf::Pdf& pdf) {
    const auto packets = pdf_xfa::extract::extract_xfa_from_acroform(pdf);
    return packets && packets->template_packet() != nullptr;
}

// One PDF with both expected answers. When engine_differs is empty the engine must answer as xfa
// does; a value there records a known difference that the test also holds in place.
struct Row {
    std::string name;
    std::string bytes;
    bool xfa;  // what extraction says
    // What the engine says where it differs from extraction, and why.
    std::optional<bool> engine_differs = std::nullopt;
};

TEST(EngineXfaAgreement, SameFixturesSameAnswer) {
    std::vector<Row> rows;
    for (const char* f : pdf_xfa_test::FIXTURES) {
        const std::string xdp = pdf_xfa_test::fixture(f);
        // Each shape is built with and without Flate, so a wrong answer that depends on stream
        // compression shows up as well.
        for (bool flate : {false, true}) {
            rows.push_back(
                {std::string(f) + " stream", folivane_test::xfa_pdf(xdp, {XfaShape::Stream, flate}).bytes, true});
            rows.push_back(
                {std::string(f) + " array", folivane_test::xfa_pdf(xdp, {XfaShape::Array, flate}).bytes, true});
        }
        // The damaged file must still open, because the loop below asserts that, yet neither side
        // may find a form in it.
        rows.push_back(
            {std::string(f) + " damaged", folivane_test::xfa_pdf(xdp, {XfaShape::DamagedCatalog}).bytes, false});
    }
    // The callback runs before the document is put together, so streams it adds to the builder
    // already have object numbers when its returned text becomes the /XFA value.
    auto with = [](const std::function<std::string(PdfBuilder&)>& entry) {
        PdfBuilder b;
        const std::string value = entry(b);
        return folivane_test::xfa_document(b, value);
    };
    auto stream = [&](std::string text) {
        return with([text](PdfBuilder& b) { return PdfBuilder::ref(b.add_stream("", text)); });
    };
    rows.push_back({"no AcroForm", folivane_test::simple_document(1), false});
    rows.push_back({"array without template", with([](PdfBuilder& b) {
                        return "[(config) " + PdfBuilder::ref(b.add_stream("", "<config/>")) + "]";
                    }),
                    false});
    rows.push_back(
        {"string entry", with([](PdfBuilder&) { return std::string("(<xdp:xdp><template/></xdp:xdp>)"); }), false});
    rows.push_back({"stream with templateX only", stream("<xdp:xdp><templateX>x</templateX></xdp:xdp>"), false});
    // Where the two differ. The engine reads names only at even places, only
    // as strings, and looks for a template start tag anywhere in the text.
    rows.push_back({"stray number before the pair", with([](PdfBuilder& b) {
                        // The 5 takes place 0, which moves the name to place 1 and the stream to
                        // place 2. A reader that looks for names at places 0, 2 and so on misses
                        // the template, hence true for extraction and false for the engine.
                        return "[5 (template) " + PdfBuilder::ref(b.add_stream("", "<template/>")) + "]";
                    }),
                    true, false});
    rows.push_back({"name object as packet name", with([](PdfBuilder& b) {
                        return "[/template " + PdfBuilder::ref(b.add_stream("", "<template/>")) + "]";
                    }),
                    true, false});
    // Extraction makes no packet from an empty-element tag, so there is no template packet here,
    // while the engine's text search is satisfied by the start of the tag.
    rows.push_back({"empty-element template in a stream", stream("<xdp:xdp><template/></xdp:xdp>"), false, true});
    rows.push_back({"template only inside another packet",
                    stream("<xdp:xdp><form><template>x</template></form></xdp:xdp>"), false, true});
    // The two bytes are the little-endian byte order mark. Each ASCII character is then followed
    // by a zero byte, so '<' becomes 3C 00 and a search for the plain tag text finds nothing.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<xdp:xdp><template>x</template></xdp:xdp>")) utf16 += std::string{c, '\0'};
    rows.push_back({"UTF-16 stream", stream(utf16), true, false});

    std::size_t agreeing = 0;
    for (const Row& row : rows) {
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(row.bytes));
        ASSERT_TRUE(pdf) << row.name;
        EXPECT_EQ(extract_says_xfa(*pdf), row.xfa) << row.name;
        // A row with engine_differs set fails if the engine starts to agree with extraction, so a
        // change in the engine's detection means changing the table too.
        EXPECT_EQ(pdf_engine::xfa::has_xfa(*pdf), row.engine_differs.value_or(row.xfa)) << row.name;
        if (!row.engine_differs) ++agreeing;
    }
    std::printf("engine and extraction agree on %zu of %zu PDFs\n", agreeing, rows.size());
}

}  // namespace
