// The PDF/A reader against the URW base-35 OpenType fonts: every CFF table
// parses, widths match the AFM metrics, names and bounding boxes match FreeType.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cff_parser/cff.hpp"
#include "font_corpus.hpp"

namespace corpus_test {

namespace {

using cff_parser::GlyphId;
using cff_parser::cff::Table;
namespace corpus = folivane_font_test;

// An ASSERT failure returns from the whole test, so one bad font leaves the later ones unchecked,
// while an EXPECT failure lets the loops go on. SCOPED_TRACE adds the font's file name to both.
TEST(CffCorpus, UrwOpenTypeFontsParseWithAfmWidthsAndFreeTypeOutlines) {
    const auto fonts = corpus::files_with_extension(corpus::URW_OTF_DIR, ".otf");
    if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed (" << corpus::URW_OTF_DIR << ")";

    std::size_t glyphs = 0, widths = 0;
    for (const auto& path : fonts) {
        SCOPED_TRACE(path.filename().string());
        const auto otf = corpus::read_file(path);
        const auto cff = corpus::extract_cff_table(otf);
        ASSERT_TRUE(cff) << "no CFF table";
        const auto table = Table::parse(*cff);
        ASSERT_TRUE(table) << "CFF table does not parse";
        ASSERT_FALSE(table->is_cid());

        // The metrics are paired by stem: X.otf is checked against X.afm in the Type 1 folder. A
        // missing AFM file gives an empty map, so the width loop would pass without checking
        // anything; the totals at the end guard against that.
        const auto afm = corpus::read_afm_widths(corpus::URW_T1_DIR / path.stem().concat(".afm"));
        for (const auto& [name, wx] : afm) {
            // The charstrings of .notdef in D050000L and StandardSymbolsPS declare
            // 1000 while the AFM (and the OpenType hmtx) say otherwise.
            if (name == ".notdef") continue;
            const auto gid = table->glyph_index_by_name(name);
            ASSERT_TRUE(gid) << name;
            EXPECT_EQ(table->glyph_width(*gid), wx) << name;
            EXPECT_EQ(table->glyph_width_f64(*gid), static_cast<double>(wx)) << name;
            ++widths;
        }

        corpus::FreeTypeFace face(path);
        ASSERT_TRUE(face.ok());
        ASSERT_EQ(static_cast<long>(table->glyph_count), face.face()->num_glyphs);
        cff_parser::DummyOutline sink;
        for (std::uint16_t gid = 0; gid < table->glyph_count; ++gid) {
            // Zeroed for each glyph, so a failed name lookup compares as an empty string and not
            // as the previous name.
            char ft_name[128] = {};
            FT_Get_Glyph_Name(face.face(), gid, ft_name, sizeof ft_name);
            EXPECT_EQ(table->glyph_name(GlyphId{gid}), std::string_view(ft_name)) << "glyph " << gid;

            const auto rect = table->outline(GlyphId{gid}, sink);
            const auto box = face.box(gid);
            // With no box from FreeType, the parser must report no rectangle either. Such glyphs
            // are left out of the outline count.
            if (!box) {
                EXPECT_FALSE(rect.has_value()) << "glyph " << gid;
                continue;
            }
            ASSERT_TRUE(rect.has_value()) << "glyph " << gid << ": " << cff_parser::cff::to_string(rect.error());
            // Each edge may differ by one font unit, so 100 against 101 passes and 100 against 102
            // fails.
            EXPECT_LE(std::labs(rect->x_min - box->x_min), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->y_min - box->y_min), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->x_max - box->x_max), 1) << "glyph " << gid;
            EXPECT_LE(std::labs(rect->y_max - box->y_max), 1) << "glyph " << gid;
            ++glyphs;
        }
    }
    // These floors make the test fail if the loops ran but compared little or nothing.
    EXPECT_GT(glyphs, 10000u);
    EXPECT_GT(widths, 10000u);
}

}  // namespace

}  // namespace corpus_test
