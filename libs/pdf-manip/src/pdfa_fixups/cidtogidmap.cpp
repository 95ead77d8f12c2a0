// Every CIDFont with an embedded TrueType program gets a usable
// /CIDToGIDMap. It is always /Identity: that is what such a font without a
// map means already, so every glyph stays the one it was. A map sending
// every CID to one fallback glyph (the space) would pass a validator while
// the font's text drew nothing but spaces.
#include <utility>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

const Object* map_stored(const Document& document, ObjectId id) { return pdfa_fonts::stored_object(document, id); }

// /FontDescriptor a reference to a dictionary object with a FontFile2 key.
bool has_embedded_truetype(const Document& document, const Dictionary& cid_font) {
    const Object* descriptor = cid_font.find("FontDescriptor");
    const ObjectId* ref = descriptor ? descriptor->if_reference() : nullptr;
    const Object* target = ref ? map_stored(document, *ref) : nullptr;
    const Dictionary* dict = target ? target->if_dict() : nullptr;
    return dict != nullptr && dict->has("FontFile2");
}

bool has_usable_map(const Document& document, const Dictionary& cid_font) {
    const Object* map = cid_font.find("CIDToGIDMap");
    if (map == nullptr) return false;
    if (map->is_stream()) return true;
    if (const ObjectId* ref = map->if_reference()) {
        const Object* target = map_stored(document, *ref);
        return target != nullptr && target->is_stream();
    }
    const std::string* name = map->if_name();
    return name != nullptr && *name == "Identity";
}

// Where a CIDFont written inside a /DescendantFonts array stands.
struct InArray {
    ObjectId owner;
    bool owner_is_font;
    std::size_t index;
};

Array* descendants_of(Document& document, const InArray& place) {
    auto found = document.objects.find(place.owner);
    if (found == document.objects.end()) return nullptr;
    if (!place.owner_is_font) return found->second.if_array();
    Dictionary* font = found->second.if_dict();
    Object* array = font ? font->find_mut("DescendantFonts") : nullptr;
    return array ? array->if_array() : nullptr;
}

}  // namespace

std::uint64_t fix_cidtogidmap_extra(Document& document) {
    std::vector<ObjectId> by_id;
    std::vector<InArray> by_position;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const Object* subtype = font->find("Subtype");
        if (subtype == nullptr || !subtype->if_name() || *subtype->if_name() != "Type0") continue;
        const Object* descendants = font->find("DescendantFonts");
        if (descendants == nullptr) continue;
        InArray place{id, true, 0};
        const Array* array = descendants->if_array();
        if (const ObjectId* ref = descendants->if_reference()) {
            const Object* target = map_stored(document, *ref);
            array = target ? target->if_array() : nullptr;
            place = {*ref, false, 0};
        }
        if (array == nullptr) continue;
        for (std::size_t index = 0; index < array->size(); ++index) {
            const Object& element = (*array)[index];
            if (const ObjectId* ref = element.if_reference()) {
                const Object* target = map_stored(document, *ref);
                const Dictionary* cid_font = target ? target->if_dict() : nullptr;
                if (cid_font == nullptr || !has_embedded_truetype(document, *cid_font) ||
                    has_usable_map(document, *cid_font))
                    continue;
                // Identity encoding, a /W array, or neither: /Identity every time.
                by_id.push_back(*ref);
            } else if (const Dictionary* cid_font = element.if_dict()) {
                if (has_embedded_truetype(document, *cid_font) && !has_usable_map(document, *cid_font))
                    by_position.push_back({place.owner, place.owner_is_font, index});
            }
        }
    }
    std::uint64_t count = 0;
    for (const ObjectId id : by_id) {
        auto found = document.objects.find(id);
        Dictionary* dict = found != document.objects.end() ? found->second.if_dict() : nullptr;
        if (dict == nullptr) continue;
        dict->set("CIDToGIDMap", Object("Identity"));
        ++count;
    }
    for (const InArray& place : by_position) {
        Array* array = descendants_of(document, place);
        if (array == nullptr || place.index >= array->size()) continue;
        Dictionary* dict = (*array)[place.index].if_dict();
        if (dict == nullptr) continue;
        dict->set("CIDToGIDMap", Object("Identity"));
        ++count;
    }
    return count;
}

std::uint64_t fix_cidtogidmap_extra(FixupContext& context) { return fix_cidtogidmap_extra(context.document); }

}  // namespace pdf_manip::pdfa_fixups
