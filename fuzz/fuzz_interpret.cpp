// Interprets one page with the recording device.
//
// An input that starts with "%PDF" is opened as a whole file and its first
// pages are interpreted. Any other input is cut at "\n%%\n" into up to three
// contents: the page's, that of a form XObject the page can draw (which can
// draw itself), and that of an annotation appearance. They run in a document
// whose resources exercise the interpreter: an ExtGState with soft mask, blend
// mode, dash, alpha and transfer function, hidden and visible optional-content
// groups with a membership dictionary, colour spaces, and annotations (an
// appearance, a widget with a value, a signature field, a hidden one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using folivane_test::PdfBuilder;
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

std::string build_document(std::string_view input) {
    std::string_view parts[3];
    std::size_t n = 0;
    while (n < 2) {
        const std::size_t cut = input.find("\n%%\n");
        if (cut == std::string_view::npos) break;
        parts[n++] = input.substr(0, cut);
        input.remove_prefix(cut + 4);
    }
    parts[n] = input;

    PdfBuilder b;
    const auto hidden = b.add("<< /Type /OCG /Name (Hidden) >>");
    const auto shown = b.add("<< /Type /OCG /Name (Shown) >>");
    const std::string h = PdfBuilder::ref(hidden), s = PdfBuilder::ref(shown);
    const auto md = b.add("<< /Type /OCMD /OCGs [" + h + " " + s + "] /P /AnyOff >>");
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                     "0.5 g 0 0 50 50 re f");
    const auto exp_fn = b.add("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>");
    const auto gs = b.add("<< /CA 0.5 /ca 1.5 /BM [/Foo /Multiply] /LW -2 /D [[0 0] 0] /TR " + PdfBuilder::ref(exp_fn) +
                          " /SMask << /S /Luminosity /G " + PdfBuilder::ref(group) + " /BC [1] >> >>");
    const auto gs_none = b.add("<< /SMask /None /TR /Identity /BM /Normal /LC 1 /LJ 2 /ML 3 >>");
    const auto form = b.reserve();
    const std::string properties =
        "/Properties << /H " + h + " /S " + s + " /M " + PdfBuilder::ref(md) + " /D << /MCID 1 >> >>";
    const std::string resources = "/XObject << /F0 " + PdfBuilder::ref(form) + " >> /ExtGState << /G0 " +
                                  PdfBuilder::ref(gs) + " /G1 " + PdfBuilder::ref(gs_none) + " >> " + properties +
                                  " /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <000000FFFFFF>] /CS1 [/Separation "
                                  "/Spot /DeviceCMYK " +
                                  PdfBuilder::ref(exp_fn) + "] >>";
    b.set_stream(form,
                 "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 5 5] /Group << /S "
                 "/Transparency >> /Resources << " +
                     resources + " >>",
                 parts[1]);
    const auto appearance = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Matrix [0 1 -1 0 0 0] /Resources << " + resources + " >>",
        parts[2]);
    const std::string ap = PdfBuilder::ref(appearance);
    const auto a1 = b.add("<< /Type /Annot /Subtype /Square /Rect [100 100 300 200] /AP << /N " + ap + " >> >>");
    const auto a2 = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /AS /On /Rect [10 10 30 30] /AP << /N << /On " +
                          ap + " >> >> /OC " + h + " >>");
    const auto a3 = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /V (value) /Rect [0 0 50 10] >>");
    const auto a4 = b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 50 10] /AP << /N " + ap + " >> >>");
    const auto a5 = b.add("<< /Type /Annot /Subtype /Text /F 2 /Rect [0 0 5 5] /AP << /N " + ap + " >> >>");

    const auto pages = b.reserve();
    const auto content = b.add_stream("", parts[0]);
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                            PdfBuilder::ref(content) + " /Resources << " + resources + " >> /Annots [" +
                            PdfBuilder::ref(a1) + " " + PdfBuilder::ref(a2) + " null " + PdfBuilder::ref(a3) + " " +
                            PdfBuilder::ref(a4) + " " + PdfBuilder::ref(a5) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /OCProperties << /OCGs [" + h +
                               " " + s + "] /D << /OFF [" + h + "] >> >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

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
