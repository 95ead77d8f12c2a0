// Lookups of the object steps of the fix-up pass: one lookup of an id in
// the object map, the object as stored (a stored reference is a value of
// the wrong kind, not a link to follow), and a direct value or one reference
// away. Reading goes through the shared lookup, so that it marks nothing as
// changed.
#pragma once

#include <string_view>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups::stored {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

inline const Object* lookup(const Document& document, ObjectId id) { return pdfa_fonts::stored_object(document, id); }

// A dictionary object's dictionary, or a stream's.
inline const Dictionary* dict_of_object(const Object* object) {
    if (object == nullptr) return nullptr;
    if (const Dictionary* dict = object->if_dict()) return dict;
    if (const Stream* stream = object->if_stream()) return &stream->dict;
    return nullptr;
}

inline Dictionary* dict_for_change(Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    if (found == document.objects.end()) return nullptr;
    if (Dictionary* dict = found->second.if_dict()) return dict;
    if (Stream* stream = found->second.if_stream()) return &stream->dict;
    return nullptr;
}

// A direct dictionary, or the dictionary object one reference names.
inline const Dictionary* dict_or_ref(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) value = lookup(document, *ref);
    return value ? value->if_dict() : nullptr;
}

// A direct array, or the array object one reference names.
inline const folivane_objkit::object::Array* array_or_ref(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) value = lookup(document, *ref);
    return value ? value->if_array() : nullptr;
}

// The stream a reference names.
inline const Stream* stream_ref(const Document& document, const Object& value) {
    const ObjectId* ref = value.if_reference();
    const Object* target = ref ? lookup(document, *ref) : nullptr;
    return target ? target->if_stream() : nullptr;
}

inline bool name_is(const Object* value, std::string_view name) {
    const std::string* n = value ? value->if_name() : nullptr;
    return n != nullptr && *n == name;
}

// The ids of every object, ascending, taken before a walk that may change
// what it visits.
inline std::vector<ObjectId> all_ids(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& entry : document.objects) ids.push_back(entry.first);
    return ids;
}

}  // namespace pdf_manip::pdfa_fixups::stored
