// The CFF reader of the rendering path against the URW base-35 OpenType fonts.

#include <gtest/gtest.h>

#include <cstdlib>

#include "../../cff-parser/tests/font_corpus.hpp"
#include "pdf_font/font/cff.hpp"

namespace font_cff_corpus_test {

namespace {

using pdf_font::font::DummyOutline;
using pdf_font::font::cff::Table;
namespace corpus = folivane_font_test;

// Takes widths from the AFM files and bounding boxes from FreeType as two independent references
// for the same fonts.
TEST(FontCffCorpus, UrwOpenTypeFontsMatchAfmWidthsAndFreeTypeOutlines) {
    const auto fonts = corpus::files_with_extension(corpus::URW_OTF_DIR, ".otf");
    // The fonts come from the system, so their absence skips the test instead of failing it.
    if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed (" << corpus::URW_OTF_DIR << ")";

    std::size_t glyphs = 0;
    for (const auto& path : fonts) {
        SCOPED_TRACE(path.filename().string());
        const auto cff = corpus::extract_cff_table(corpus::read_file(path));
        ASSERT_TRUE(cff);
        const auto table = Table::parse(*cff);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->glyph_matrix(0), (pdf_font::font::cff::Matrix{0.001f, 0, 0, 0.001f, 0, 0}));

        // The AFM file has the same stem as the OpenType font but lies in the directory of the
        // Type 1 fonts.
        for (const auto& [name, wx] : corpus::read_afm_widths(corpus::URW_T1_DIR / path.stem().concat(".afm"))) {
            // The charstrings of .notdef in D050000L and StandardSymbolsPS declare
            // 1000 while the AFM (and the OpenType hmtx) say otherwise.
            if (name == ".notdef") continue;
            const auto gid = table->glyph_index_by_name(name);
            ASSERT_TRUE(gid) << name;
            EXPECT_EQ(table->glyph_width(*gid), wx) << name;
        }

        corpus::FreeTypeFace face(path);
        ASSERT_TRUE(face.ok());
        DummyOutline sink;
        // Goes by glyph number instead of name, so glyphs that the AFM does not list are drawn
        // too.
        for (std::uint16_t gid = 0; gid < table->glyph_count; ++gid) {
            const auto rect = table->outline(gid, sink);
            const auto box = face.box(gid);
            // Where FreeType gives no box, the reader must report an error as well, and the glyph
            // is not counted.
            if (!box) {
                EXPECT_FALSE(rect.has_value()) << "glyph " << gid;
                continue;
            }
            ASSERT_TRUE(rect.has_value()) << "glyph " << gid << ": " << to_string(rect.error());
            // One unit of difference is allowed on each side of the box.
            EXPECT_LE(std::labs(rect->x_min - box->x_min), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->y_min - box->y_min), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->x_max - box->x_max), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->y_max - box->y_max), 1) << "glyph " << gid;
            ++glyphs;
        }
    }
    // Keeps the test from passing when hardly any outlines were compared.
    EXPECT_GT(glyphs, 10000u);
}

}  // namespace

}  // namespace font_cff_corpus_test
