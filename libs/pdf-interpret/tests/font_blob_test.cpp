// Font program blobs: sfnt faces through FreeType (post versions, collection
// members, outlines in thousandths, advances, the inverse cmap), bare CFF and
// Type 1 programs through our parsers, and recognition of undeclared programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "folivane_support/log.hpp"
#include "font_test_ttf.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"

namespace font_blob_test {

namespace {

using namespace pdf_interpret::font::blob;
using font_test::CmapTable;
using font_test::TtfSpec;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::PathEl;

// The bytes move into shared constant storage, so one program can back several blobs, as in the
// collection test.
ProgramData data_of(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Returns null when the file can't be opened, so the caller checks first that it exists.
ProgramData read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    return data_of(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// The bounding box of a path's end points.
std::array<double, 4> bounds(const BezPath& path) {
    // Starts inverted so that the first point sets all four sides. A path without points keeps 1e9
    // and -1e9, so its right side b[2] is negative; the thread test relies on that.
    std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
    for (const PathEl& el : path.elements()) {
        for (std::size_t i = 0; i < el.point_count(); ++i) {
            const auto& p = el.p[i];
            b[0] = std::min(b[0], p.x);
            b[1] = std::min(b[1], p.y);
            b[2] = std::max(b[2], p.x);
            b[3] = std::max(b[3], p.y);
        }
    }
    return b;
}

// At version 3 the low twelve bits don't count: 0x00030FFF loads like 0x00030000, while the next
// value, 0x00031000, is refused.
TEST(OpenTypeBlob, PostVersionsDecideWhetherTheFaceLoads) {
    struct Case {
        std::optional<std::uint32_t> version;
        bool loads;
    } cases[] = {
        {std::nullopt, true}, {0x00010000, true}, {0x00020000, true},  {0x00025000, true},
        {0x00030000, true},   {0x00030FFF, true}, {0x00040000, false}, {0x00031000, false},
    };
    for (const auto& c : cases) {
        TtfSpec spec;
        spec.post_version = c.version;
        EXPECT_EQ(OpenTypeFontBlob::create(data_of(font_test::ttf(spec)), 0).has_value(), c.loads)
            << std::hex << c.version.value_or(0);
    }
}

TEST(OpenTypeBlob, CollectionMembersByIndex) {
    TtfSpec first;
    // The number of advances sets the number of glyphs, which is how the members are told apart
    // below.
    first.advances = {500, 600};
    TtfSpec second;
    second.advances = {500, 600, 700, 800};
    const auto collection = data_of(font_test::ttc({first, second}));
    auto one = OpenTypeFontBlob::create(collection, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->glyph_count(), 4u);
    EXPECT_EQ(OpenTypeFontBlob::create(collection, 0)->glyph_count(), 2u);
    EXPECT_FALSE(OpenTypeFontBlob::create(collection, 2));
    // A single font has only member 0.
    const auto single = data_of(font_test::ttf(first));
    EXPECT_TRUE(OpenTypeFontBlob::create(single, 0));
    EXPECT_FALSE(OpenTypeFontBlob::create(single, 1));
    // Bare CFF is not an sfnt face, although FreeType opens it.
    EXPECT_FALSE(OpenTypeFontBlob::create(
        pdf_interpret::interpret::builtin_standard_program(pdf_interpret::font::standard_font::StandardFont::Helvetica),
        0));
}

TEST(OpenTypeBlob, OutlinesAndAdvancesInThousandths) {
    TtfSpec spec;
    // Values scale by 1000 / 2000 = 0.5, so the advance 1200 of glyph 2 comes out as 600.
    spec.units_per_em = 2000;
    spec.advances = {0, 1000, 1200};
    auto blob = OpenTypeFontBlob::create(data_of(font_test::ttf(spec)), 0);
    ASSERT_TRUE(blob);
    // Glyph 2 is a square of 20 units: 10 thousandths at 2000 units per em.
    const BezPath square = blob->outline_glyph(2);
    EXPECT_EQ(bounds(square), (std::array<double, 4>{0, 0, 10, 10}));
    EXPECT_EQ(square.elements().front().kind, pdf_interpret::geometry::PathElKind::MoveTo);
    EXPECT_EQ(square.elements().back().kind, pdf_interpret::geometry::PathElKind::ClosePath);
    EXPECT_TRUE(blob->outline_glyph(0).empty());
    // A glyph id past the end gives an empty path, the same as a glyph without an outline; advance
    // does tell them apart, with nullopt for an id past the end.
    EXPECT_TRUE(blob->outline_glyph(99).empty());
    EXPECT_FLOAT_EQ(*blob->advance(2), 600);
    EXPECT_EQ(blob->advance(3), std::nullopt);
    const auto m = blob->metrics();
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->ascent, 400);
    EXPECT_DOUBLE_EQ(m->descent, -100);
}

TEST(OpenTypeBlob, InverseCmapPrefersTheFullRepertoireTable) {
    TtfSpec spec;
    // The subtables compete for the same glyphs: glyph 1 has U+0041 in (3, 1) and U+1F600 in (3,
    // 10), and the latter wins. Glyph 2 is not in (3, 10) and takes U+0042 from (3, 1) rather than
    // 0x43 from (1, 0). So the map merges subtables instead of using just one.
    spec.cmaps = {CmapTable{3, 1, 4, {{0x41, 1}, {0x42, 2}}}, CmapTable{3, 10, 12, {{0x1F600, 1}}},
                  CmapTable{1, 0, 0, {{0x43, 2}}}};
    auto blob = OpenTypeFontBlob::create(data_of(font_test::ttf(spec)), 0);
    ASSERT_TRUE(blob);
    const auto& map = blob->glyph_id_to_unicode();
    EXPECT_EQ(map.at(1), U'\U0001F600');
    EXPECT_EQ(map.at(2), U'B');
    EXPECT_EQ(map.size(), 2u);
    // Copies share the map, built once.
    const OpenTypeFontBlob copy = *blob;
    EXPECT_EQ(&copy.glyph_id_to_unicode(), &map);
    // The cmap subtables in record order, looked up one by one.
    const auto tables = blob->cmap_subtables();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[2].platform, 1);
    EXPECT_EQ(tables[1].format, 12);
    // The first argument is the position in the list above, not a platform id. A code that the
    // subtable lacks gives glyph 0, as in the next check.
    EXPECT_EQ(blob->cmap_lookup(2, 0x43), 2u);
    EXPECT_EQ(blob->cmap_lookup(0, 0x43), 0u);
}

TEST(OpenTypeBlob, PostNamesAndSharedUseAcrossThreads) {
    TtfSpec spec;
    spec.post_version = 0x00020000;
    spec.glyph_names = {".notdef", "alpha", "alpha"};
    auto blob = OpenTypeFontBlob::create(data_of(font_test::ttf(spec)), 0);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->glyph_name(1), "alpha");
    // A name used twice keeps the higher glyph id.
    EXPECT_EQ(blob->post_name_map().at("alpha"), 2u);
    // One face, many threads: each query holds the blob's lock.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Alternates between glyphs 1 and 2. An empty outline is not counted, since bounds
                // then has -1e9 on the right. Four threads with 200 good rounds each make the 800
                // expected below.
                if (bounds(blob->outline_glyph(1 + i % 2))[2] > 0 && blob->advance(1)) ++good;
            }
        });
    }
    // The threads must end before the count is read and before blob and good, which they hold by
    // reference, go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 800);
}

TEST(OutlinePathSink, SegmentsBeforeTheFirstMoveAreDropped) {
    BezPath path;
    OutlinePath sink(path);
    sink.line_to(1, 1);
    sink.curve_to(1, 1, 2, 2, 3, 3);
    sink.close();
    // Even the close is dropped: without a move there is no subpath to close.
    EXPECT_TRUE(path.empty());
    sink.move_to(0, 0);
    sink.line_to(1, 0);
    sink.quad_to(1, 1, 0, 1);
    sink.close();
    // Move, line, quadratic curve and close count one element each.
    EXPECT_EQ(path.size(), 4u);
}

TEST(CffBlob, OutlinesFollowTheFontMatrix) {
    const auto program =
        pdf_interpret::interpret::builtin_standard_program(pdf_interpret::font::standard_font::StandardFont::Helvetica);
    auto blob = CffFontBlob::create(program);
    ASSERT_TRUE(blob);
    const auto gid = blob->table().glyph_index_by_name("H").value();
    const auto b = bounds(blob->outline_glyph(gid));
    // Helvetica's H is about 0.72 em tall: some 718 thousandths with a 0.001 matrix.
    EXPECT_NEAR(b[3], 718, 15);
    EXPECT_TRUE(blob->outline_glyph(60000).empty());
    EXPECT_FALSE(CffFontBlob::create(data_of({1, 2, 3})));
}

TEST(CffBlob, GlyphsWithBytesAfterEndcharDrawAndWarnOncePerFont) {
    // Subset fonts in real documents carry such bytes; other readers draw the
    // glyphs, and a page of them should not flood the log.
    folivane_font_test::CffSpec spec;
    const folivane_font_test::Charstring line =
        folivane_font_test::Charstring().ns({0, 0}).op(21).ns({100, 200}).op(5).op(14);
    // Glyph 1 is the plain form; glyphs 2 and 3 are copies of it with more appended after op 14,
    // the endchar. Each copies line first, so line itself stays unchanged.
    spec.charstrings = {folivane_font_test::Charstring().op(14), line,
                        folivane_font_test::Charstring(line).n(28).op(22), folivane_font_test::Charstring(line).n(7)};
    auto blob = CffFontBlob::create(data_of(folivane_font_test::build_cff(spec)));
    ASSERT_TRUE(blob);
    folivane_support::log::ScopedCapture cap;
    const auto clean = bounds(blob->outline_glyph(1));
    // Glyph 2 comes first, which is why the message names it. Glyph 3 has its own trailing bytes
    // and glyph 2 returns for a second drawing, yet neither may add a warning.
    for (std::uint32_t gid : {2u, 3u, 2u}) {
        const BezPath path = blob->outline_glyph(gid);
        EXPECT_FALSE(path.empty()) << gid;
        EXPECT_EQ(bounds(path), clean) << gid;
    }
    EXPECT_EQ(cap->count("CFF font: bytes after endchar ignored (first in glyph 2)"), 1u);
    const auto records = cap->records();
    // Searches for the bare word, so a warning with another wording or glyph number is counted
    // too.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& r) { return r.message.find("endchar") != std::string::npos; }),
              1);
}

TEST(FontTypeParse, SfntThenCffThenType1) {
    TtfSpec spec;
    auto sfnt = FontType::parse(data_of(font_test::ttf(spec)));
    ASSERT_TRUE(sfnt);
    // The index is the place in the variant: 0 for sfnt, 1 for CFF, 2 for Type 1. Reordering its
    // types breaks these checks.
    EXPECT_EQ(sfnt->value.index(), 0u);
    spec.post_version = 0x00040000;
    // A rejected sfnt face is not tried as anything else.
    EXPECT_FALSE(FontType::parse(data_of(font_test::ttf(spec))));
    auto cff = FontType::parse(
        pdf_interpret::interpret::builtin_standard_program(pdf_interpret::font::standard_font::StandardFont::Courier));
    ASSERT_TRUE(cff);
    EXPECT_EQ(cff->value.index(), 1u);
    EXPECT_FALSE(FontType::parse(data_of({'x', 'y'})));

    const std::string t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    // GTEST_SKIP leaves the test at once, so checks that need no system font must stay above this
    // line.
    if (!std::filesystem::exists(t1)) GTEST_SKIP() << "no URW Type 1 program at " << t1;
    auto type1 = FontType::parse(read_file(t1));
    ASSERT_TRUE(type1);
    // std::get throws on another alternative, so this must hold before the lines below run.
    ASSERT_EQ(type1->value.index(), 2u);
    const auto b = bounds(std::get<Type1FontBlob>(type1->value).outline_glyph("H"));
    EXPECT_NEAR(b[3], 718, 15);
    EXPECT_TRUE(std::get<Type1FontBlob>(type1->value).outline_glyph("nosuchglyph").empty());
}

}  // namespace

}  // namespace font_blob_test
