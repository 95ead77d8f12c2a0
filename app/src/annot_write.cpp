#include "folivane_lib/annot_write.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pdf_annot/builder.hpp"

namespace folivane_lib::annot_write {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;

folivane_objkit::object::ObjectId form_xobject(folivane_objkit::document::Document& document, Dictionary resources,
                                               std::vector<std::uint8_t> content, float width, float height) {
    Dictionary dict{{"Type", "XObject"}, {"Subtype", "Form"}};
    dict.set("BBox", Array{real32(0), real32(0), real32(width), real32(height)});
    dict.set("Resources", std::move(resources));
    return document.add_object(Object(folivane_objkit::object::Stream(std::move(dict), std::move(content))));
}

std::vector<float> remap_pairs(std::span<const float> coords, float x0, float y0, float tx0, float ty0, float sx,
                               float sy) {
    std::vector<float> out(coords.begin(), coords.end());
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        out[i] = (coords[i] - x0) * sx + tx0;
        out[i + 1] = (coords[i + 1] - y0) * sy + ty0;
    }
    return out;
}

std::vector<float> remap(std::span<const float> coords, const std::array<float, 4>& source,
                         const std::array<float, 4>& target) {
    constexpr float MIN_SIDE = 1.1920929e-7f;
    const float sw = source[2] - source[0];
    const float sh = source[3] - source[1];
    const float sx = sw > MIN_SIDE ? (target[2] - target[0]) / sw : 1.0f;
    const float sy = sh > MIN_SIDE ? (target[3] - target[1]) / sh : 1.0f;
    return remap_pairs(coords, source[0], source[1], target[0], target[1], sx, sy);
}

namespace {

namespace annot = pdf_annot::builder;

// The numbers of an array value (references followed); none for anything else.
std::optional<std::vector<float>> floats(const folivane_objkit::document::Document& document, const Object* value) {
    if (!value) return std::nullopt;
    const auto d = document.dereference(*value);
    const Array* array = d ? d->second->if_array() : nullptr;
    if (!array) return std::nullopt;
    std::vector<float> out;
    for (const Object& e : *array) {
        const auto n = document.dereference(e);
        if (!n || !(n->second->is_integer() || n->second->is_real())) return std::nullopt;
        out.push_back(static_cast<float>(*n->second->as_float()));
    }
    return out;
}

Array reals(std::span<const float> values) {
    Array out;
    for (float v : values) out.push_back(real32(v));
    return out;
}

bool redrawn_from_entries(annot::AnnotationKind kind) {
    return kind != annot::AnnotationKind::Stamp && kind != annot::AnnotationKind::Link;
}

}  // namespace

std::expected<folivane_objkit::object::ObjectId, std::string> redaction_appearance(
    folivane_objkit::document::Document& document, const std::array<double, 4>& rect, double opacity) {
    annot::AnnotationBuilder b;
    b.subtype = annot::AnnotationKind::Square;
    b.rect = rect;
    b.opacity = opacity;
    b.appearance_painter = [](pdf_annot::appearance_writer::AppearanceStreamBuilder& ab) {
        ab.save_state().operation("gs", {Object::name("GS0")});
        ab.filled_rect({0, 0, 0}).restore_state();
    };
    auto id = annot::appearance_stream(b, document);
    if (!id) return std::unexpected(id.error().to_string());
    return *id;
}

std::expected<void, std::string> refresh_after_edit(folivane_objkit::document::Document& document,
                                                    Dictionary& annotation,
                                                    const std::optional<std::array<float, 4>>& old_rect) {
    const auto rect = floats(document, annotation.find("Rect"));
    if (!rect || rect->size() != 4)
        return std::unexpected(std::string("Could not redraw the annotation: it has no rectangle"));
    const std::array<float, 4> target{std::min((*rect)[0], (*rect)[2]), std::min((*rect)[1], (*rect)[3]),
                                      std::max((*rect)[0], (*rect)[2]), std::max((*rect)[1], (*rect)[3])};
    if (old_rect) {
        for (const char* key : {"L", "QuadPoints", "Vertices"}) {
            if (auto values = floats(document, annotation.find(key)))
                annotation.set(key, reals(remap(*values, *old_rect, target)));
        }
        if (const Object* ink = annotation.find("InkList")) {
            const auto d = document.dereference(*ink);
            if (d && d->second->if_array()) {
                Array paths;
                for (const Object& path : *d->second->if_array())
                    paths.push_back(
                        reals(remap(floats(document, &path).value_or(std::vector<float>{}), *old_rect, target)));
                annotation.set("InkList", std::move(paths));
            }
        }
    }
    const Object* subtype = annotation.find("Subtype");
    const std::string* name = subtype ? subtype->if_name() : nullptr;
    std::expected<folivane_objkit::object::ObjectId, std::string> appearance = std::unexpected(std::string());
    if (name && *name == "Redact") {
        double opacity = 1;
        if (const Object* ca = annotation.find("CA"); ca && (ca->is_real() || ca->is_integer()))
            opacity = *ca->as_float();
        appearance = redaction_appearance(document, {target[0], target[1], target[2], target[3]}, opacity);
    } else {
        auto builder = annot::builder_from_dictionary(document, annotation);
        if (!builder || !redrawn_from_entries(builder->subtype)) return {};
        auto drawn = annot::appearance_stream(*builder, document);
        if (drawn)
            appearance = *drawn;
        else
            appearance = std::unexpected(drawn.error().to_string());
    }
    if (!appearance) return std::unexpected(fmt::format("Could not redraw the annotation: {}", appearance.error()));
    Dictionary ap;
    if (const Object* old = annotation.find("AP")) {
        if (const auto d = document.dereference(*old); d && d->second->if_dict()) ap = *d->second->if_dict();
    }
    ap.set("N", *appearance);
    annotation.set("AP", std::move(ap));
    return {};
}

}  // namespace folivane_lib::annot_write
