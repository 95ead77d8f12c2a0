// Interprets one page with the recording device.
//
// An input that starts with "%PDF" is opened as a whole file and its first
// pages are interpreted. Any other input becomes the contents of the
// document of interpret_document.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interpret_document.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using fuzz_support::build_document;
using namespace pdf_interpret;

// Checks the call order devices rely on: every pop has its push, and nothing
// is left open at the end of a page.
class BalanceDevice final : public device::Device {
public:
    void draw_path(const geometry::BezPath&, const geometry::Affine&, const types::Paint&,
                   const types::PathDrawMode&) override {}
    void draw_glyph(const font::Glyph&, const geometry::Affine&, const geometry::Affine&, const types::Paint&,
                    const types::GlyphDrawMode&) override {}
    void draw_image(const types::Image&, const geometry::Affine&) override {}
    void push_transparency_group(float, const std::optional<soft_mask::SoftMask>&, types::BlendMode) override {
        ++groups;
    }
    void pop_transparency_group() override { pop(groups); }
    void push_clip_path(const geometry::BezPath&, types::FillRule) override { ++clips; }
    void pop_clip_path() override { pop(clips); }
    void begin_marked_content(std::string_view, std::optional<std::int32_t>,
                              const std::optional<std::string>&) override {
        ++marked;
    }
    void end_marked_content() override { pop(marked); }
    void begin_annotation(const geometry::Rect&) override { ++annotations; }
    void end_annotation() override { pop(annotations); }

    void check_closed() const {
        if (groups || clips || marked || annotations) __builtin_trap();
    }

private:
    static void pop(std::size_t& depth) {
        if (depth == 0) __builtin_trap();
        --depth;
    }
    std::size_t groups = 0, clips = 0, marked = 0, annotations = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string file = input.starts_with("%PDF") ? std::string(input) : build_document(input);
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) return 0;

    pdf_interpret::interpret::InterpreterSettings settings;
    // Small budgets keep each run short; the limits themselves are under test too.
    settings.operator_budget = 5'000;
    settings.page_operator_budget = 30'000;
    settings.cache = pdf_interpret::cache::Cache();
    const std::size_t pages = std::min<std::size_t>(pdf->pages().len(), 3);
    for (std::size_t i = 0; i < pages; ++i) {
        const auto& page = pdf->pages()[i];
        const auto t = pdf_syntax::page::initial_transform(page, true);
        const auto [w, h] = page.render_size();
        pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                            pdf_interpret::geometry::Rect{0, 0, w, h}, pdf->xref(), settings);
        BalanceDevice device;
        pdf_interpret::interpret::interpret_page(page, ctx, device);
        device.check_closed();
        // A run leaves its context as it found it.
        if (ctx.num_states() != 1 || ctx.bboxes().size() != 1 || ctx.ocg().depth() != 0 || ctx.depth != 0) {
            __builtin_trap();
        }
        settings = std::move(ctx).into_settings();
    }
    return 0;
}
