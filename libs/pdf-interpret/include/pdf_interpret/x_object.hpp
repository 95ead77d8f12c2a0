// Form XObjects: self-contained content with its own matrix, bounding-box clip,
// resources, optional content and transparency group. Annotation appearances
// and soft-mask groups are drawn through the same code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::x_object {

using pdf_syntax::object::Dict;
using pdf_syntax::page::Resources;

struct FormXObject {
    // The decoded content stream.
    pdf_syntax::SharedBytes content;
    // The stream dictionary, read again for "OC".
    Dict dict;
    geometry::Affine matrix;
    // "BBox" as written: x0, y0, x1, y1, not normalised.
    std::array<float, 4> bbox{};
    std::optional<Resources> resources;
    bool is_transparency_group = false;
    // The group's /I: an isolated group starts from a transparent backdrop,
    // a non-isolated one (the default) from what lies below it.
    bool isolated = false;

    // Decodes the content (a stream stopped at its size limit sends
    // StreamTooLarge); none when it cannot be decoded or has no "BBox".
    static std::optional<FormXObject> create(const pdf_syntax::object::Stream& stream,
                                             const interpret::WarningSink& sink);
};

// When the dictionary's "OC" is a dictionary, pushes one optional-content
// entry (a group when written as a reference, else a membership dictionary)
// and answers true; the caller pops it after drawing.
bool xobject_oc(const Dict& dict, context::Context& context);

// Draws a form: its optional content, matrix, bounding-box clip and group,
// then its content with its own resources (or `parent_resources` when it has
// none). The context and the device are left balanced.
void draw_form_xobject(const Resources& parent_resources, const FormXObject& form, context::Context& context,
                       device::Device& device);

}  // namespace pdf_interpret::x_object
