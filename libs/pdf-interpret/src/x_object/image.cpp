/*
 * Parses image XObjects, tells how their transparency is supplied, and draws them. A factory picks
 * image or form from Subtype, and the draw function dispatches on the variant it produced. Parsing
 * records sizes, colour space and limits without decoding samples; the device receives a shared
 * copy of the image to draw. Each visible image is drawn inside its own transparency group, which
 * carries the current alpha, soft mask and blend mode.
 */
#include "pdf_interpret/x_object/image.hpp"

#include <cmath>
#include <cstdint>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret/path.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::object::Array;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;

namespace {

// Inline images spell their keys short; both spellings are accepted for both kinds.
template <class T>
std::optional<T> get_either(const Dict& dict, std::string_view short_key, std::string_view long_key) {
    // The short key wins when both are present and readable as T; a short key of another type
    // falls through to the long one.
    if (auto v = dict.get<T>(short_key)) return v;
    return dict.get<T>(long_key);
}

float clamp_alpha(float alpha) {
    if (std::isnan(alpha)) return 0;
    return std::fmin(std::fmax(alpha, 0.0f), 1.0f);
}

}  // namespace

// Size in bytes of the planes present, used as the entry's weight in the image cache. A 10 by 10
// image with RGB and alpha costs 300 + 100 = 400.
std::size_t DecodedImageXObject::cost() const {
    std::size_t total = 0;
    for (const auto* plane : {&rgb, &cmyk, &alpha}) {
        if (*plane) total += (*plane)->data.size();
    }
    return total;
}

std::optional<ImageXObject> ImageXObject::create(
    const Stream& stream, const ColorSpaceResolver& resolver, const interpret::WarningSink& sink,
    const cache::Cache& cache, std::optional<interpret::state::ActiveTransferFunction> transfer_function,
    bool as_mask) {
    const Dict& dict = stream.dict();
    ImageXObject image(stream);
    // A boolean "IM" decides, also when false; "ImageMask" only without it.
    image.is_image_mask = get_either<bool>(dict, "IM", "ImageMask").value_or(false);
    if (image.is_image_mask) {
        // A stencil has one gray component whatever colour space its dictionary names.
        image.color_space = color::ColorSpace::device_gray();
    } else if (auto object = get_either<Object>(dict, "CS", "ColorSpace")) {
        image.color_space = color::ColorSpace::create(*object, cache, sink);
        // A name that is no colour space by itself may be one defined in the resources. The
        // resolver can be null, as it is when a mask image is created.
        if (!image.color_space && resolver) {
            if (const Name* name = object->as_name()) {
                image.color_space = resolver(*name);
                if (image.color_space) {
                    // The same name can resolve to different spaces under different resources.
                    // This address goes into the cache key, so images with equal dictionary and
                    // data do not share a decode across them.
                    image.color_space_identity = reinterpret_cast<std::uintptr_t>(&image.color_space->type());
                }
            }
        }
    }
    auto width = get_either<std::uint32_t>(dict, "W", "Width");
    auto height = get_either<std::uint32_t>(dict, "H", "Height");
    // Both sizes must be present and non-zero, since drawing and decoding derive scale factors
    // from them.
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    image.width = *width;
    image.height = *height;
    image.interpolate = get_either<bool>(dict, "I", "Interpolate").value_or(false);
    // When set, decoded results bypass the image cache, because the same image may be drawn under
    // several functions.
    image.transfer_function = std::move(transfer_function);
    image.cache = cache;
    image.warning_sink = sink;
    // Makes the decoder produce an alpha plane in place of colours.
    image.as_mask = as_mask;
    const std::uint32_t limit = dict.ctx().limits().max_image_pixels;
    // Left empty for an unlimited document, in which case the decoder applies its own default
    // ceiling.
    if (limit != pdf_syntax::PdfLimits::UNLIMITED) image.max_pixels = limit;
    return image;
}

namespace {

// /SMaskInData 1 (the codestream's opacity channel is the soft mask) or 2
// (the same, with the colours premultiplied by it).
bool smask_in_data(const Dict& dict) {
    const auto v = dict.get<std::uint8_t>("SMaskInData").value_or(0);
    return v == 1 || v == 2;
}

}  // namespace

bool ImageXObject::has_alpha() const {
    if (is_image_mask) return true;
    const Dict& dict = stream.dict();
    if (dict.get<Stream>("SMask")) return true;
    if (smask_in_data(dict)) return true;
    if (dict.get<Stream>("Mask")) return true;
    // A colour key needs at least one low and high pair, so an empty array does not count as
    // transparency.
    if (auto mask = dict.get<Array>("Mask")) return mask->iter<std::uint16_t>().collect().size() >= 2;
    return false;
}

// Narrower than has_alpha: a Mask entry, stencil or colour key, adds transparency but leaves the
// soft mask of the graphics state in force.
bool ImageXObject::replaces_soft_mask() const {
    if (is_image_mask) return true;
    const Dict& dict = stream.dict();
    return dict.get<Stream>("SMask").has_value() || smask_in_data(dict);
}

std::optional<XObject> XObject::create(const Stream& stream, const ColorSpaceResolver& resolver,
                                       const interpret::WarningSink& sink, const cache::Cache& cache,
                                       std::optional<interpret::state::ActiveTransferFunction> transfer_function) {
    auto subtype = stream.dict().get<Name>("Subtype");
    // A missing or unknown Subtype gives no object, as does a failed image or form.
    if (!subtype) return std::nullopt;
    if (*subtype == "Image") {
        auto image = ImageXObject::create(stream, resolver, sink, cache, std::move(transfer_function), false);
        if (!image) return std::nullopt;
        return XObject{std::move(*image)};
    }
    if (*subtype == "Form") {
        auto form = FormXObject::create(stream, sink);
        if (!form) return std::nullopt;
        return XObject{std::move(*form)};
    }
    return std::nullopt;
}

void draw_xobject(const XObject& xobject, const Resources& parent_resources, context::Context& context,
                  device::Device& device) {
    if (const auto* image = std::get_if<ImageXObject>(&xobject.value)) {
        draw_image_xobject(*image, context, device);
    } else {
        draw_form_xobject(parent_resources, std::get<FormXObject>(xobject.value), context, device);
    }
}

void draw_image_xobject(const ImageXObject& image, context::Context& context, device::Device& device) {
    if (!context.ocg().is_visible()) return;
    const bool pushed = xobject_oc(image.stream.dict(), context);
    if (!context.ocg().is_visible()) {
        if (pushed) context.ocg().end_marked_content();
        return;
    }
    context.save_state();
    const double w = std::max<double>(image.width, 1.0);
    const double h = std::max<double>(image.height, 1.0);
    // Maps pixel coordinates, with y running down, onto the unit square, with y running up. For a
    // 200 by 100 image, (0, 0) goes to (0, 1) and (200, 100) to (1, 0).
    context.pre_concat_affine(geometry::Affine{1.0 / w, 0, 0, -1.0 / h, 0, 1});

    auto& gs = context.get().graphics_state;
    std::optional<soft_mask::SoftMask> mask = std::move(gs.soft_mask);
    // The moved-from optional still counts as engaged until it is reset.
    gs.soft_mask.reset();
    const types::BlendMode mode = gs.blend_mode;
    gs.blend_mode = types::BlendMode::Normal;
    // The image's own soft mask takes the place of the current one, so the two are not multiplied
    // together.
    if (image.replaces_soft_mask()) mask.reset();
    const float opacity = clamp_alpha(gs.fill_alpha);
    device.push_transparency_group(opacity, mask, mode);
    // The group already carries mask and blend mode, so the image is drawn into it with neutral
    // settings.
    device.set_soft_mask(std::nullopt);
    device.set_blend_mode(types::BlendMode::Normal);

    auto copy = std::make_shared<const ImageXObject>(image);
    const geometry::Affine& ctm = context.get().ctm;
    if (image.is_image_mask) {
        // The group already applies the fill alpha; the stencil's paint
        // carrying it too would apply it twice. (The state is restored below.)
        context.get().graphics_state.fill_alpha = 1;
        // Fetched after fill_alpha is set to 1, because the paint is built from the context's
        // current state.
        types::Paint paint = interpret::path::get_paint(context, false);
        device.draw_image(types::Image{types::StencilImage{std::move(copy), std::move(paint)}}, ctm);
    } else {
        device.draw_image(types::Image{types::RasterImage{std::move(copy)}}, ctm);
    }

    // The group closes before the state is restored and the optional-content section ends,
    // mirroring the order in which they were opened.
    device.pop_transparency_group();
    context.restore_state(device);
    if (pushed) context.ocg().end_marked_content();
}

}  // namespace pdf_interpret::x_object
