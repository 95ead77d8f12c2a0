// Lookups the stream and file steps of the fix-up pass share.
#pragma once

#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fixups::stream_steps {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// The ids at the start of a step, in ascending order: the step then looks
// each one up again, since it may have removed or added objects meanwhile.
inline std::vector<ObjectId> object_ids(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    return ids;
}

// The object stored under the id, without following a stored reference.
inline const Object* stored(const Document& document, ObjectId id) {
    auto found = document.objects.find(id);
    return found == document.objects.end() ? nullptr : &found->second;
}

inline const Stream* stream_at(const Document& document, ObjectId id) {
    const Object* object = stored(document, id);
    return object ? object->if_stream() : nullptr;
}

inline bool name_is(const Dictionary& dict, std::string_view key, std::string_view want) {
    const Object* value = dict.find(key);
    const std::string* name = value ? value->if_name() : nullptr;
    return name != nullptr && *name == want;
}

}  // namespace pdf_manip::pdfa_fixups::stream_steps
