// The document the interpreting fuzz targets run their input in: the input
// is cut at "\n%%\n" into up to three contents, the page's, that of a form
// XObject the page can draw (which can draw itself), and that of an
// annotation appearance. The resources exercise the interpreter: an ExtGState
// with soft mask, blend mode, dash, alpha and transfer function, hidden and
// visible optional-content groups with a membership dictionary, colour
// spaces, and annotations (an appearance, a widget with a value, a signature
// field, a hidden one).
#pragma once

#include <string>
#include <string_view>

#include "folivane_test/pdf_builder.hpp"

namespace fuzz_support {

using folivane_test::PdfBuilder;

inline std::string build_document(std::string_view input) {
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

}  // namespace fuzz_support
