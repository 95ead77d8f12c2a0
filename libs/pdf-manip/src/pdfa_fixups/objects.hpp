// Object lookups the annotation, action and colorant steps share.
#pragma once

#include <string_view>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "stored.hpp"

namespace pdf_manip::pdfa_fixups::objects {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// The ids of every object, ascending, taken before a walk that may change
// the objects it visits.
inline std::vector<ObjectId> snapshot(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& entry : document.objects) ids.push_back(entry.first);
    return ids;
}

// The dictionary stored under `id` (a stored reference is no dictionary).
inline const Dictionary* stored_dict(const Document& document, ObjectId id) {
    const Object* object = pdfa_fonts::stored_object(document, id);
    return object != nullptr ? object->if_dict() : nullptr;
}

inline Dictionary* stored_dict_mut(Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    return found == document.objects.end() ? nullptr : found->second.if_dict();
}

// The dictionary a value holds, or the dictionary object it names.
inline const Dictionary* dict_at(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) return stored_dict(document, *ref);
    return value->if_dict();
}

// One name test for both helper sets: files that take it from either one
// share a unity batch without an ambiguous call.
using stored::name_is;

}  // namespace pdf_manip::pdfa_fixups::objects
