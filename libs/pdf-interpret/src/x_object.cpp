/*
 * Parses form XObjects and draws them by running their content stream through the interpreter.
 * Drawing wraps the content in nested scopes: optional content, graphics state, root transform,
 * clip and, where needed, a transparency group. They are closed in the reverse order of opening.
 * The optional-content helper is also used for drawing images.
 */
#include "pdf_interpret/x_object.hpp"

#include <cmath>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_syntax/content.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::object::Name;

std::optional<FormXObject> FormXObject::create(const pdf_syntax::object::Stream& stream,
                                               const interpret::WarningSink& sink) {
    auto decoded = util::decode_or_warn(stream, sink);
    if (!decoded) return std::nullopt;
    const Dict& dict = stream.dict();
    FormXObject form;
    form.content = pdf_syntax::SharedBytes::from_vector(std::move(*decoded));
    form.dict = dict;
    // Without a Resources entry this stays unset, and drawing falls back to the parent's
    // resources.
    if (auto resources = dict.get<Dict>("Resources")) form.resources = Resources::create(*resources);
    if (auto m = dict.get<std::array<double, 6>>("Matrix")) {
        form.matrix = geometry::Affine{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
    }
    auto bbox = dict.get<std::array<float, 4>>("BBox");
    // BBox is required because drawing clips to it; a form without a readable one is rejected.
    if (!bbox) return std::nullopt;
    form.bbox = *bbox;
    if (auto group = dict.get<Dict>("Group")) {
        auto s = group->get<Name>("S");
        form.is_transparency_group = s && *s == "Transparency";
        form.isolated = group->get<bool>("I").value_or(false);
    }
    return form;
}

// Returns whether a marked-content section was opened. The caller must call end_marked_content
// exactly when this is true, on early returns too. An indirect OC entry is opened by its object
// id, a direct dictionary as a membership dictionary.
bool xobject_oc(const Dict& dict, context::Context& context) {
    auto oc = dict.get<Dict>("OC");
    if (!oc) return false;
    if (auto r = dict.get_ref("OC")) {
        context.ocg().begin_ocg(*oc, r->id());
    } else {
        context.ocg().begin_ocmd(*oc);
    }
    return true;
}

void draw_form_xobject(const Resources& parent_resources, const FormXObject& form, context::Context& context,
                       device::Device& device) {
    if (!context.ocg().is_visible()) return;
    const bool pushed = xobject_oc(form.dict, context);
    // Checked again because the form's own OC entry may have just hidden it.
    if (!context.ocg().is_visible()) {
        if (pushed) context.ocg().end_marked_content();
        return;
    }
    context.path().clear();
    context.save_state();
    // The form matrix has to be in the CTM before the clip is built, as BBox is given in the
    // form's own coordinates.
    context.pre_concat_affine(form.matrix);
    context.push_root_transform();

    const geometry::Rect box{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
    device.push_clip_path(geometry::rect_path(box).transformed(context.get().ctm), types::FillRule::NonZero);

    auto& gs = context.get().graphics_state;
    // A non-isolated group composited at full opacity, with normal blending
    // and no mask, gives what its content drawn straight onto the backdrop
    // gives: drawn so, the blend modes inside it meet the backdrop they are
    // meant to (a group layer of its own would start transparent). Knockout
    // within the group is not modelled either way.
    const bool group =
        form.is_transparency_group &&
        (form.isolated || gs.soft_mask || gs.blend_mode != types::BlendMode::Normal || !(gs.fill_alpha >= 1.0f));
    // The group takes over mask, blend mode and opacity, so the state inside is made neutral.
    // Otherwise they would act twice: a fill alpha of 0.5 would apply to the content and again to
    // the group, leaving 0.25.
    if (group) {
        std::optional<soft_mask::SoftMask> mask = std::move(gs.soft_mask);
        // Moving from an optional leaves it engaged, so it must be emptied explicitly before it is
        // passed to set_soft_mask below.
        gs.soft_mask.reset();
        const types::BlendMode mode = gs.blend_mode;
        gs.blend_mode = types::BlendMode::Normal;
        // A NaN alpha fails the >= 1 test above, so it also takes the group route, where it counts
        // as fully transparent.
        const float opacity = std::isnan(gs.fill_alpha) ? 0.0f : std::fmin(std::fmax(gs.fill_alpha, 0.0f), 1.0f);
        device.push_transparency_group(opacity, mask, mode);
        gs.fill_alpha = 1;
        gs.stroke_alpha = 1;
    } else if (form.is_transparency_group) {
        // Fill alpha is already at least 1 here, with no mask and normal blending, so stroke alpha
        // is all that is left to neutralise.
        gs.stroke_alpha = 1;
    }
    // Sent after the branches above so the device sees the neutral values when a group is open.
    device.set_soft_mask(gs.soft_mask);
    device.set_blend_mode(gs.blend_mode);

    const Resources& resources = form.resources ? *form.resources : parent_resources;
    interpret::interpret(pdf_syntax::content::TypedIter(form.content), resources, context, device);

    if (group) device.pop_transparency_group();
    device.pop_clip_path();
    context.pop_root_transform();
    context.restore_state(device);
    if (pushed) context.ocg().end_marked_content();
}

}  // namespace pdf_interpret::x_object
