// The XObjects that a page's own resources name, as the form, limit and
// XObject rules walk them: the /XObject of the page dictionary's
// own /Resources (a page that only inherits its resources names none), in
// key order. Library-internal.
#pragma once

#include <optional>

#include "check/colour_walk.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

inline std::optional<pdf_syntax::object::Dict> own_xobjects(const pdf_syntax::page::Page& page) {
    const auto resources = page.raw().get<pdf_syntax::object::Dict>("Resources");
    return resources ? resources->get<pdf_syntax::object::Dict>("XObject") : std::nullopt;
}

// Calls `visit(name, stream, decoded content)` for each form XObject (a
// stream whose /Subtype is Form) of the page's own resources whose filters
// succeed.
template <class Visit>
void for_each_own_form(const pdf_syntax::page::Page& page, Visit&& visit) {
    const auto xobjects = own_xobjects(page);
    if (!xobjects) return;
    for (const auto& key : colour_walk::keys_of(*xobjects)) {
        const auto form = xobjects->get<pdf_syntax::object::Stream>(key);
        if (!form) continue;
        const auto subtype = form->dict().get<pdf_syntax::object::Name>("Subtype");
        if (!subtype || subtype->view() != "Form") continue;
        const auto data = form->decoded();
        if (!data) continue;
        visit(key, *form, pdf_syntax::Bytes(*data));
    }
}

}  // namespace pdf_compliance::check
