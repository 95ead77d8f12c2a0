// Shadings and patterns under arbitrary input. The first byte chooses the mode:
//   even: a mesh shading (type 4 to 7 from the mode byte) whose parameters
//         come from the next four bytes (bit widths, colour space, function,
//         vertices per row) and whose stream data is the rest;
//   odd:  the rest is a small document: object bodies separated by "endobj",
//         numbered from 1. Object 1 is read as a shading and as a pattern.
// Whatever is built is prepared for painting over a small region under a
// matrix taken from the mode byte and evaluated at a grid of points.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/encode.hpp"
#include "pdf_interpret/pattern.hpp"
#include "pdf_interpret/shading.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

using namespace pdf_interpret;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// A four-bit field of the parameter bytes picks an entry, so the table needs all 16. 8, 16 and 32
// are repeated and come up more often; 0, 3, 33 and 255 are widths the PDF format does not allow
// for mesh data.
constexpr int WIDTHS[16] = {1, 2, 4, 8, 8, 8, 16, 16, 24, 32, 32, 0, 3, 12, 33, 255};

// Bits 4 and 5 of the mode byte choose the matrix, apart from bits 1 and 2, which choose the mesh
// type. Mode 0x20 gives 2, the huge scale with y flipped; the default case is a quarter turn at
// double size.
geometry::Affine matrix_of(std::uint8_t mode) {
    switch ((mode >> 4) % 4) {
        case 0:
            return geometry::Affine::identity();
        case 1:
            return geometry::Affine{0.25, 0, 0, 0.25, 3, 5};
        case 2:
            return geometry::Affine{1e7, 0, 0, -1e7, 0, 0};
        default:
            return geometry::Affine{0, 2, -2, 0, 60, 0};
    }
}

void exercise(const std::shared_ptr<const shading::Shading>& s, std::uint8_t mode) {
    pattern::ShadingPattern p;
    p.shading = s;
    p.matrix = matrix_of(mode);
    const encode::EncodedShadingPattern e = p.encode(geometry::Rect{-4, -4, 60, 60});
    // Each axis takes the ten values -4, 3, up to 59, so a shading is evaluated at 100 points
    // however large its mesh is.
    for (int y = -4; y < 60; y += 7) {
        for (int x = -4; x < 60; x += 7) {
            // Half is added to sample at pixel centres, and base_transform must be applied first
            // because eval takes the transformed point.
            const geometry::Point q = e.base_transform.apply({x + 0.5, y + 0.5});
            (void)e.eval(q.x, q.y);
        }
    }
}

// Builds the text of one stream object; params must hold at least four bytes.
std::string mesh_document(std::uint8_t mode, std::span<const std::uint8_t> params, std::span<const std::uint8_t> data) {
    // Mode 6 gives 4 + 3, a type 7 mesh.
    const int type = 4 + (mode >> 1) % 4;
    const int bpc = WIDTHS[params[0] % 16], bpcomp = WIDTHS[params[0] >> 4], bpf = WIDTHS[params[1] % 16];
    static constexpr const char* SPACES[4] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK",
                                              "[/Indexed /DeviceRGB 1 <ff000000ff00>]"};
    static constexpr int COMPONENTS[4] = {1, 3, 4, 1};
    // The shift binds before the mask, so these are bits 4 and 5. The low four bits of the same
    // byte are the flag width, and bits 6 and 7 are the two switches below.
    const int space = params[1] >> 4 & 3;
    const bool function = params[1] & 0x40;
    std::string decode = "[0 100 0 100";
    // With a function the mesh carries one parametric value per vertex instead of colour
    // components. DeviceRGB without a function gives [0 100 0 100 0 1 0 1 0 1].
    for (int k = 0; k < (function ? 1 : COMPONENTS[space]); ++k) decode += " 0 1";
    // Replaces the whole array with an enormous x range and a single colour range, which is too
    // few for RGB or CMYK without a function. The closing bracket is added afterwards in both
    // cases.
    if (params[1] & 0x80) decode = "[0 1e30 -5 5 0 1";
    decode += "]";
    std::string dict = "<< /ShadingType " + std::to_string(type) + " /ColorSpace " + SPACES[space] +
                       " /BitsPerCoordinate " + std::to_string(bpc) + " /BitsPerComponent " + std::to_string(bpcomp) +
                       " /BitsPerFlag " + std::to_string(bpf) + " /VerticesPerRow " + std::to_string(params[2]) +
                       " /Decode " + decode;
    if (function) dict += " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    if (params[3] & 1) dict += " /Background [0.5 0.5 0.5]";
    if (params[3] & 2) dict += " /BBox [0 0 50 50]";
    // The length is exact, so data that happens to contain "endstream" is still described in full.
    dict += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    dict.append(reinterpret_cast<const char*>(data.data()), data.size());
    dict += "\nendstream";
    return dict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Five bytes are the mode and the four parameters; mesh_document and the first(4) below rely
    // on this check.
    if (size < 5 || size > 1 << 16) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);

    std::vector<std::string> bodies;
    if ((mode & 1) == 0) {
        bodies.push_back(mesh_document(mode, rest.first(4), rest.subspan(4)));
    } else {
        const std::string_view input(reinterpret_cast<const char*>(rest.data()), rest.size());
        // The bound is inclusive, so input that ends in "endobj" still yields a last, empty body.
        // When no separator is left, end becomes the input size and the step of 6, the length of
        // "endobj", ends the loop.
        for (std::size_t at = 0; at <= input.size() && bodies.size() < 64;) {
            std::size_t end = input.find("endobj", at);
            if (end == std::string_view::npos) end = input.size();
            bodies.emplace_back(input.substr(at, end - at));
            at = end + 6;
        }
    }
    std::string text = "%PDF-1.7\n";
    pdf_syntax::xref::MapRepr map;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        // The offset must be taken before the object is appended, so that it points at the "N 0
        // obj" header.
        map.map.insert_or_assign(ObjectIdentifier{number, 0}, pdf_syntax::xref::EntryType::normal(text.size()));
        text += std::to_string(number) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    pdf_syntax::PdfLimits limits;
    limits.max_decoded_stream_size = 1 << 20;
    // The table is built from the recorded offsets, so the text needs no xref section or trailer.
    const auto xref = pdf_syntax::xref::XRef::from_map(pdf_syntax::SharedBytes::copy_of(text), std::move(map), limits);
    interpret::InterpreterSettings settings;
    settings.warning_sink = interpret::WarningSink([](const interpret::InterpreterWarning&) {});

    auto object = xref.get<Object>(ObjectIdentifier{1, 0});
    if (!object) return 0;
    const cache::Cache cache;
    // Runs in both modes: an odd input's first object is tried as a bare shading before it is
    // tried as a pattern.
    if (auto s = pattern::cached_shading(*object, cache, settings.warning_sink)) exercise(s, mode);
    if (mode & 1) {
        context::Context ctx(matrix_of(mode), geometry::Rect{0, 0, 64, 64}, xref, settings);
        if (auto p = pattern::Pattern::create(*object, ctx)) {
            auto placed = p->for_paint(matrix_of(mode), std::nullopt, (mode & 2) != 0);
            // Other kinds of pattern go no further than being placed. Only the shading is passed
            // on, and exercise sets the matrix again from the mode byte.
            if (const auto* sp = placed->as_shading()) exercise(sp->shading, mode);
        }
    }
    return 0;
}
