// What the page-level colour steps do not reach: annotation appearance
// streams, which get the run's default colour spaces too, and registration
// colours (Separation spaces of the colorant All, which paint on every
// plate), whose alternates decide whether a document needs an output intent.
#include <algorithm>

#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

// Works in two passes. The first only reads the object map and gathers the ids of appearance
// streams; the second edits their resources. `number`, with generation 0, names the object passed
// on as the value for `key`.
void add_default_cs_to_annotation_appearances(Document& document, std::string_view key, std::uint32_t number) {
    const ObjectId array{number, 0};
    std::vector<ObjectId> streams;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* annot = object.if_dict();
        // An annotation is told by its shape: /Rect together with /Subtype or /Type. One that
        // leaves out /Type is therefore still found.
        if (annot == nullptr || !annot->has("Rect") || (!annot->has("Subtype") && !annot->has("Type"))) continue;
        const Object* ap_value = annot->find("AP");
        if (ap_value == nullptr) continue;
        const Dictionary* ap = ap_value->if_dict();
        if (ap == nullptr && ap_value->is_reference()) {
            const auto it = document.objects.find(*ap_value->if_reference());
            if (it != document.objects.end()) ap = it->second.if_dict();
        }
        if (ap == nullptr) continue;
        for (const std::string_view which : {"N", "R", "D"}) {
            const Object* entry = ap->find(which);
            if (entry == nullptr) continue;
            if (const auto* ref = entry->if_reference()) {
                streams.push_back(*ref);
            } else if (const Dictionary* states = entry->if_dict()) {
                // A dictionary in place of a stream maps appearance states to streams, as the on
                // and off looks of a check box do, so every referenced state is taken.
                for (const auto& state : *states)
                    if (const auto* ref = state.value.if_reference()) streams.push_back(*ref);
            }
        }
    }
    // Annotations may share one appearance stream. Sorting brings equal ids together, which
    // std::unique needs, and each stream is then handled once.
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());

    for (const ObjectId id : streams) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_stream()) continue;
        const Object* resources = it->second.if_stream()->dict.find("Resources");
        // Resources held by reference are changed in the object they point to, so everything else
        // that uses that dictionary gets the entry as well. The edit is made on a copy and written
        // back only when add_default_entry returns true.
        if (resources != nullptr && resources->is_reference()) {
            const ObjectId target = *resources->if_reference();
            const auto rt = document.objects.find(target);
            if (rt == document.objects.end() || !rt->second.is_dict()) continue;
            Dictionary copy = *rt->second.if_dict();
            if (add_default_entry(document, copy, key, array)) document.objects.at(target) = Object(std::move(copy));
            continue;
        }
        // Without a /Resources dictionary the copy starts empty, and the stream gains one only if
        // an entry was added.
        Dictionary copy = resources != nullptr && resources->is_dict() ? *resources->if_dict() : Dictionary();
        if (add_default_entry(document, copy, key, array))
            document.objects.at(id).if_stream()->dict.set("Resources", Object(std::move(copy)));
    }
}

namespace only_calrgb_registration_colors {

namespace {

constexpr int MAX_DEPTH = 128;

// Follows direct nesting only. A reference met among the elements is not entered, so an indirect
// object is covered only when it is passed in itself.
void walk(const Document& document, const Object& value, bool& calrgb_seen, bool& other_seen, int depth) {
    if (depth > MAX_DEPTH) return;
    if (const auto* array = value.if_array()) {
        const auto& a = *array;
        // The form looked for is [/Separation /All alternate tint]. With [/CalRGB ...] as
        // alternate calrgb_seen is set; with the plain name /DeviceCMYK, which is no array,
        // other_seen is set. An alternate that cannot be resolved counts as other too.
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
        // The elements are walked even after a match, since a further Separation space can be
        // nested inside.
        for (const Object& element : a) walk(document, element, calrgb_seen, other_seen, depth + 1);
    } else if (const Dictionary* dict = value.if_dict()) {
        for (const auto& entry : *dict) walk(document, entry.value, calrgb_seen, other_seen, depth + 1);
    } else if (const auto* stream = value.if_stream()) {
        for (const auto& entry : stream->dict) walk(document, entry.value, calrgb_seen, other_seen, depth + 1);
    }
}

}  // namespace

// The flags are raised and never cleared here, so results add up when one pair of flags is passed
// through several calls.
void visit(const Document& document, const Object& value, bool& calrgb_seen, bool& other_seen) {
    walk(document, value, calrgb_seen, other_seen, 0);
}

}  // namespace only_calrgb_registration_colors

}  // namespace pdf_manip::pdfa_colorspace
