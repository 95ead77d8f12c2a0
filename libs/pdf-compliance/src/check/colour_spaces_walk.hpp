// The colour-space arrays of each page's own /Resources /ColorSpace, in key
// order: what the ICCBased and DeviceN rules judge. Library-internal.
#pragma once

#include <string>

#include "check/colour_walk.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check::colour_walk {

// Calls `visit(page_number, resource_name_text, array)`.
template <class Visit>
void for_each_page_colour_space(const pdf_syntax::pdf::Pdf& pdf, Visit&& visit) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const auto resources = page.raw().get<pdf_syntax::object::Dict>("Resources");
        const auto spaces = resources ? resources->get<pdf_syntax::object::Dict>("ColorSpace") : std::nullopt;
        if (!spaces) continue;
        for (const auto& key : keys_of(*spaces)) {
            if (const auto array = spaces->get<pdf_syntax::object::Array>(key)) visit(number, text_of(key), *array);
        }
    }
}

}  // namespace pdf_compliance::check::colour_walk
