// Registration colours: Separation spaces of the colorant All, which paint
// on every plate. Whether all of them have CalRGB alternates decides whether
// a document needs an output intent at all.
#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace only_calrgb_registration_colors {

namespace {

constexpr int MAX_DEPTH = 128;

void walk(const Document& document, const Object& value, bool& calrgb_seen, bool& other_seen, int depth) {
    if (depth > MAX_DEPTH) return;
    if (const auto* array = value.if_array()) {
        const auto& a = *array;
        if (a.size() >= 4 && a[0].if_name() != nullptr && *a[0].if_name() == "Separation" &&
            a[1].if_name() != nullptr && *a[1].if_name() == "All") {
            const auto alternate = document.dereference(a[2]);
            const auto* space = alternate ? alternate->second->if_array() : nullptr;
            if (space != nullptr && !space->empty() && space->front().if_name() != nullptr &&
                *space->front().if_name() == "CalRGB")
                calrgb_seen = true;
            else
                other_seen = true;
        }
        for (const Object& element : a) walk(document, element, calrgb_seen, other_seen, depth + 1);
    } else if (const Dictionary* dict = value.if_dict()) {
        for (const auto& entry : *dict) walk(document, entry.value, calrgb_seen, other_seen, depth + 1);
    } else if (const auto* stream = value.if_stream()) {
        for (const auto& entry : stream->dict) walk(document, entry.value, calrgb_seen, other_seen, depth + 1);
    }
}

}  // namespace

void visit(const Document& document, const Object& value, bool& calrgb_seen, bool& other_seen) {
    walk(document, value, calrgb_seen, other_seen, 0);
}

}  // namespace only_calrgb_registration_colors

}  // namespace pdf_manip::pdfa_colorspace
