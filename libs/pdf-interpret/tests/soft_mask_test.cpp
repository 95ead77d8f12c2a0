// Soft masks set from ExtGState dictionaries: subtypes, backdrops, transfer
// tables and cache keys.
#include "pdf_interpret/soft_mask.hpp"

#include <gtest/gtest.h>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "test_util.hpp"

namespace soft_mask_test {

using namespace pdf_interpret;
using interp_test::PdfBuilder;

namespace {

// One document with a group form per colour space and an ExtGState per SMask
// text; `masks[i]` is the mask ExtGState i sets (on top of `before`).
struct MaskDoc {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    std::vector<std::uint32_t> states;

    explicit MaskDoc(const std::vector<std::string>& smask_entries) {
        PdfBuilder b;
        const auto gray = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceGray >>", "");
        const auto bare =
            b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>", "");
        const auto plain = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
        for (std::string entry : smask_entries) {
            for (auto [tag, obj] : {std::pair{"@GRAY", gray}, std::pair{"@BARE", bare}, std::pair{"@PLAIN", plain}}) {
                for (std::size_t at; (at = entry.find(tag)) != std::string::npos;) {
                    entry.replace(at, std::string_view(tag).size(), PdfBuilder::ref(obj));
                }
            }
            states.push_back(b.add("<< /SMask " + entry + " >>"));
        }
        auto opened = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(interp_test::finish(b, {})));
        if (opened) pdf.emplace(std::move(*opened));
    }

    // Applies ExtGState i to the context's top state and returns its mask.
    std::optional<soft_mask::SoftMask> apply(std::size_t i, context::Context& ctx) const {
        auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(states[i]), 0});
        if (dict) interpret::state::handle_gs(*dict, ctx, pdf->pages()[0].resources());
        return ctx.get().graphics_state.soft_mask;
    }
    context::Context context() const {
        return context::Context(geometry::Affine::identity(), {0, 0, 612, 792}, pdf->xref(), {});
    }
};

std::array<float, 4> backdrop_rgba(const soft_mask::SoftMask& m) {
    const color::Color c = m.background_color();
    return c.space.to_rgba(std::span<const float>(c.components.data(), c.components.size()), c.alpha, false);
}

}  // namespace

TEST(SoftMask, SubtypesAndBackdrops) {
    const std::vector<std::string> entries = {
        "<< /S /Luminosity /G @GRAY /BC [1] >>",  // 0: white backdrop
        "<< /S /Luminosity /G @GRAY >>",          // 1: black backdrop
        "<< /S /Alpha /G @GRAY /BC [1] >>",       // 2: BC not read
        "<< /S /Alpha /G @BARE >>",               // 3: no group space: gray
        "<< /S /Luminosity /G @BARE >>",          // 4: no group space: none
        "<< /S /Shape /G @GRAY >>",               // 5: unknown subtype: none
        "<< /G @GRAY >>",                         // 6: no subtype: none
        "<< /S /Alpha /G @PLAIN >>",              // 7: no Group dictionary either: gray
        "<< /S /Luminosity /G @PLAIN >>",         // 8: no Group dictionary: none
    };
    MaskDoc doc(entries);
    ASSERT_TRUE(doc.pdf);
    struct Want {
        bool mask;
        soft_mask::MaskType kind;
        float backdrop;
    };
    const Want want[] = {{true, soft_mask::MaskType::Luminosity, 1},
                         {true, soft_mask::MaskType::Luminosity, 0},
                         {true, soft_mask::MaskType::Alpha, 0},
                         {true, soft_mask::MaskType::Alpha, 0},
                         {false, {}, 0},
                         {false, {}, 0},
                         {false, {}, 0},
                         {true, soft_mask::MaskType::Alpha, 0},
                         {false, {}, 0}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto ctx = doc.context();
        // A mask already in force is replaced, even by a failed one.
        doc.apply(0, ctx);
        auto mask = doc.apply(i, ctx);
        ASSERT_EQ(mask.has_value(), want[i].mask) << entries[i];
        if (!mask) continue;
        EXPECT_EQ(mask->kind(), want[i].kind) << entries[i];
        EXPECT_EQ(backdrop_rgba(*mask), (std::array<float, 4>{want[i].backdrop, want[i].backdrop, want[i].backdrop, 1}))
            << entries[i];
    }
}

TEST(SoftMask, NoneRemovesOtherNamesKeep) {
    MaskDoc doc({"<< /S /Alpha /G @GRAY >>", "/Other", "/None"});
    ASSERT_TRUE(doc.pdf);
    auto ctx = doc.context();
    ASSERT_TRUE(doc.apply(0, ctx));
    EXPECT_TRUE(doc.apply(1, ctx));
    EXPECT_FALSE(doc.apply(2, ctx));
}

TEST(SoftMask, TransferFunctionTable) {
    MaskDoc doc({"<< /S /Luminosity /G @GRAY /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >> >>",
                 "<< /S /Luminosity /G @GRAY /TR << /FunctionType 2 /Domain [0 1] /C0 [2] /C1 [-1] /N 1 >> >>",
                 "<< /S /Luminosity /G @GRAY /TR /Identity >>"});
    ASSERT_TRUE(doc.pdf);
    auto ctx = doc.context();
    auto square = doc.apply(0, ctx);
    ASSERT_TRUE(square && square->transfer_table());
    const auto& t = *square->transfer_table();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    // (128/255)² × 255 = 64.25.
    EXPECT_EQ(t[128], 64);
    // Outputs outside 0..1 are clamped.
    auto clamped = doc.apply(1, ctx);
    ASSERT_TRUE(clamped && clamped->transfer_table());
    EXPECT_EQ((*clamped->transfer_table())[0], 255);
    EXPECT_EQ((*clamped->transfer_table())[255], 0);
    // 2 - 3 × 128/255 = 0.494: byte 126.
    EXPECT_EQ((*clamped->transfer_table())[128], 126);
    auto identity = doc.apply(2, ctx);
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->transfer_table());
}

// The cache key tells apart every mask that renders differently, and only those.
TEST(SoftMask, CacheKeyCoversKindBackdropAndTransfer) {
    MaskDoc doc({
        "<< /S /Luminosity /G @GRAY >>",          // 0
        "<< /S /Luminosity /G @GRAY >>",          // 1: same as 0
        "<< /S /Alpha /G @GRAY >>",               // 2: other kind
        "<< /S /Luminosity /G @GRAY /BC [1] >>",  // 3: other backdrop
        "<< /S /Luminosity /G @GRAY /BC [0] >>",  // 4: the default backdrop written out
        "<< /S /Luminosity /G @GRAY /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>",  // 5
        "<< /S /Luminosity /G @GRAY /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 3 >> >>",  // 6
    });
    ASSERT_TRUE(doc.pdf);
    auto ctx = doc.context();
    std::vector<absl::uint128> keys;
    for (std::size_t i = 0; i < 7; ++i) keys.push_back(doc.apply(i, ctx)->cache_key());
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[0], keys[4]);
    for (std::size_t i : {2u, 3u, 5u, 6u}) EXPECT_NE(keys[0], keys[i]) << i;
    EXPECT_NE(keys[5], keys[6]);
    // Another transform, another key.
    ctx.pre_concat_affine({2, 0, 0, 2, 0, 0});
    EXPECT_NE(doc.apply(0, ctx)->cache_key(), keys[0]);
}

}  // namespace soft_mask_test
