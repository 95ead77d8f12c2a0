// Shading dictionaries read into immutable shadings, and their colour functions.
#include "pdf_interpret/shading.hpp"
#include "log_targets.hpp"

#include <cmath>

#include "folivane_support/log.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::shading {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

namespace {

// Tolerance for treating two gradient coordinates as equal when looking for gradients without
// extent.
constexpr float EPSILON = 1.0f / 256.0f;

using Numbers = absl::InlinedVector<float, 4>;

// Entries gathered from the dictionary before a mesh is read. It owns the decoded bytes and the
// decode array, which the mesh readers receive by reference, so it must live until they return.
// bits_per_flag stays 0 for type 5, whose vertices have no flags.
struct MeshParams {
    std::vector<std::uint8_t> data;
    std::uint8_t bits_per_coordinate = 0;
    std::uint8_t bits_per_component = 0;
    std::uint8_t bits_per_flag = 0;
    std::optional<ShadingFunction> function;
    Numbers decode;
};

// Collects what types 4 to 7 have in common, then hands the bytes to the reader for the type. The
// caller passes no other types, so the default branch below stands for 7. A missing stream or
// required entry gives no value, which makes Shading::create fail as well.
std::optional<ShadingType> read_mesh(std::uint8_t type, const Dict& dict, const Stream* stream,
                                     const color::ColorSpace& color_space, const interpret::WarningSink& sink) {
    if (!stream) return std::nullopt;
    MeshParams p;
    auto data = util::decode_or_warn(*stream, sink);
    if (!data) return std::nullopt;
    p.data = std::move(*data);
    auto bpc = dict.get<std::uint8_t>("BitsPerCoordinate");
    if (!bpc) return std::nullopt;
    auto bpcomp = dict.get<std::uint8_t>("BitsPerComponent");
    if (!bpcomp) return std::nullopt;
    p.bits_per_coordinate = *bpc;
    p.bits_per_component = *bpcomp;
    if (type != 5) {
        auto bpf = dict.get<std::uint8_t>("BitsPerFlag");
        if (!bpf) return std::nullopt;
        p.bits_per_flag = *bpf;
    }
    // The function has to be known before the mesh is read, because it changes the layout of the
    // data: with one, a vertex or patch corner holds a single parameter instead of a value per
    // colour component.
    p.function = read_function(dict, color_space, sink);
    auto decode = dict.get<Numbers>("Decode");
    if (!decode) return std::nullopt;
    p.decode = std::move(*decode);
    const bool has_function = p.function.has_value();
    switch (type) {
        case 4: {
            auto t = read_free_form_triangles(p.data, p.bits_per_flag, p.bits_per_coordinate, p.bits_per_component,
                                              has_function, p.decode);
            if (!t) return std::nullopt;
            // Types 4 and 5 differ only in how their vertices are stored, so both end as the same
            // TriangleMesh, which takes over the function.
            return TriangleMesh{std::move(*t), std::move(p.function)};
        }
        case 5: {
            auto vpr = dict.get<std::uint32_t>("VerticesPerRow");
            if (!vpr) return std::nullopt;
            auto t = read_lattice_triangles(p.data, p.bits_per_coordinate, p.bits_per_component, has_function, *vpr,
                                            p.decode);
            if (!t) return std::nullopt;
            return TriangleMesh{std::move(*t), std::move(p.function)};
        }
        case 6: {
            auto patches = read_coons_patch_mesh(p.data, p.bits_per_flag, p.bits_per_coordinate, p.bits_per_component,
                                                 has_function, p.decode);
            if (!patches) return std::nullopt;
            return CoonsPatchMesh{std::move(*patches), std::move(p.function)};
        }
        default: {
            auto patches = read_tensor_product_patch_mesh(p.data, p.bits_per_flag, p.bits_per_coordinate,
                                                          p.bits_per_component, has_function, p.decode);
            if (!patches) return std::nullopt;
            return TensorProductPatchMesh{std::move(*patches), std::move(p.function)};
        }
    }
}

}  // namespace

// A single function returns the components together. With several, each gets the same input and
// supplies one component, in array order.
std::optional<function::Values> ShadingFunction::eval(std::span<const float> input) const {
    if (const auto* single = std::get_if<Single>(&value)) {
        return single->function.eval(function::Values(input.begin(), input.end()));
    }
    const auto& multiple = std::get<Multiple>(value);
    function::Values out;
    out.reserve(multiple.functions.size());
    for (const function::Function& f : multiple.functions) {
        auto result = f.eval(function::Values(input.begin(), input.end()));
        // One function that fails or returns nothing fails the whole evaluation, as a shorter
        // result would shift the later components. Outputs after the first are ignored.
        if (!result || result->empty()) return std::nullopt;
        out.push_back((*result)[0]);
    }
    return out;
}

// Accepts either an array of functions or one function object, and tries the array first. No value
// covers both an absent entry and one that cannot be used. Shading types 1 to 3 cannot be built
// without a function, while meshes can.
std::optional<ShadingFunction> read_function(const Dict& dict, const color::ColorSpace& color_space,
                                             const interpret::WarningSink& sink) {
    if (auto array = dict.get<Array>("Function")) {
        ShadingFunction::Multiple multiple;
        auto it = array->iter<Object>();
        while (auto element = it.next()) {
            // One function per colour component: far more than any space has
            // cannot be right, and is not worth building.
            if (multiple.functions.size() > 255) return std::nullopt;
            auto f = function::Function::new_with_sink(*element, sink);
            if (!f) return std::nullopt;
            multiple.functions.push_back(std::move(*f));
        }
        // eval() returns one value per function, so the count has to match the colour space: a
        // space with three components needs exactly three functions here. An empty array is
        // refused by the same test unless the space has no components.
        if (multiple.functions.size() != color_space.num_components()) {
            folivane_support::log::warn(TARGET, "function array of shading has wrong size");
            return std::nullopt;
        }
        return ShadingFunction(std::move(multiple));
    }
    auto object = dict.get<Object>("Function");
    if (!object) return std::nullopt;
    auto f = function::Function::new_with_sink(*object, sink);
    if (!f) return std::nullopt;
    return ShadingFunction(ShadingFunction::Single{std::move(*f)});
}

// Reads the entries shared by all shadings first, then those of the given type. ColorSpace has to
// come before the type switch because read_function checks the number of functions against it.
// Missing required entries give no value, whereas Domain, Matrix, Extend, BBox and Background may
// be absent.
std::optional<Shading> Shading::create(const Dict& dict, const Stream* stream, const cache::Cache& cache,
                                       const interpret::WarningSink& sink) {
    Shading out;
    out.cache_key = dict.cache_key();
    auto type = dict.get<std::uint8_t>("ShadingType");
    if (!type) return std::nullopt;
    auto cs_object = dict.get<Object>("ColorSpace");
    if (!cs_object) return std::nullopt;
    auto cs = color::ColorSpace::create(*cs_object, cache, sink);
    if (!cs) return std::nullopt;
    out.color_space = std::move(*cs);

    std::optional<ShadingType> kind;
    switch (*type) {
        case 1: {
            // Used unless the dictionary has its own Domain: x and y each run from 0 to 1.
            std::array<float, 4> domain{0, 1, 0, 1};
            if (auto d = dict.get<std::array<float, 4>>("Domain")) domain = *d;
            geometry::Affine matrix;
            if (auto m = dict.get<std::array<double, 6>>("Matrix")) {
                matrix = {(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
            }
            auto function = read_function(dict, out.color_space, sink);
            if (!function) return std::nullopt;
            kind = FunctionBased{domain, matrix, std::move(*function)};
            break;
        }
        case 2:
        case 3: {
            std::array<float, 2> domain{0, 1};
            if (auto d = dict.get<std::array<float, 2>>("Domain")) domain = *d;
            auto function = read_function(dict, out.color_space, sink);
            if (!function) return std::nullopt;
            std::array<bool, 2> extend{false, false};
            if (auto e = dict.get<std::array<bool, 2>>("Extend")) extend = *e;
            // One array holds both layouts. Type 2 fills x0, y0, x1, y1 and leaves the last two at
            // 0; type 3 uses x0, y0, r0, x1, y1, r1. The second point therefore starts at index 2
            // or 3, and the last field of RadialAxial tells which layout applies.
            std::array<float, 6> coords{};
            if (*type == 2) {
                auto c = dict.get<std::array<float, 4>>("Coords");
                if (!c) return std::nullopt;
                coords = {(*c)[0], (*c)[1], (*c)[2], (*c)[3], 0, 0};
                // Start and end points this close give the axis no direction to run the colours
                // along. The shading becomes Empty rather than failing, so its clip path and
                // background are still read below.
                if (std::fabs(coords[0] - coords[2]) <= EPSILON && std::fabs(coords[1] - coords[3]) <= EPSILON) {
                    kind = Empty{};
                    break;
                }
            } else {
                auto c = dict.get<std::array<float, 6>>("Coords");
                if (!c) return std::nullopt;
                coords = *c;
                // The radii must agree too. Circles with one centre but different radii, such as
                // 50 50 0 and 50 50 20, are an ordinary radial gradient and are kept.
                if (std::fabs(coords[0] - coords[3]) <= EPSILON && std::fabs(coords[1] - coords[4]) <= EPSILON &&
                    std::fabs(coords[2] - coords[5]) <= EPSILON) {
                    kind = Empty{};
                    break;
                }
            }
            kind = RadialAxial{coords, domain, std::move(*function), extend, *type == 2};
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
            kind = read_mesh(*type, dict, stream, out.color_space, sink);
            if (!kind) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    // Each branch above has either set kind or returned, so it holds a value here. The result is
    // shared and constant, which lets copies of a Shading use one mesh instead of duplicating it.
    out.shading_type = std::make_shared<const ShadingType>(std::move(*kind));
    if (auto bbox = dict.get<pdf_syntax::object::Rect>("BBox")) {
        out.clip_path = geometry::rect_path(geometry::Rect{bbox->x0, bbox->y0, bbox->x1, bbox->y1});
    }
    // The background is set only if the entry is an array and also reads as numbers; otherwise it
    // stays unset and the shading is still valid.
    if (dict.get<Array>("Background")) {
        if (auto numbers = dict.get<Numbers>("Background"))
            out.background = ColorComponents(numbers->begin(), numbers->end());
    }
    return out;
}

// A stream supplies both the dictionary and the mesh data. A plain dictionary comes without data,
// which suffices for types 1 to 3 but makes the mesh types fail. Other objects give no value.
std::optional<Shading> Shading::from_object(const Object& object, const cache::Cache& cache,
                                            const interpret::WarningSink& sink) {
    if (const Stream* stream = object.as_stream()) return create(stream->dict(), stream, cache, sink);
    if (const Dict* dict = object.as_dict()) return create(*dict, nullptr, cache, sink);
    return std::nullopt;
}

}  // namespace pdf_interpret::shading
