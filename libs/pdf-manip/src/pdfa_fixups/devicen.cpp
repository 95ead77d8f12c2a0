// DeviceN and NChannel colour spaces listing every spot colorant in their
// attributes' /Colorants, as PDF/A asks: a reader that cannot show the
// space's alternate must still know how to print each spot.
#include <algorithm>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "objects.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

using objects::dict_at;
using objects::snapshot;
using pdfa_colorspace::ColorantTints;

namespace {

bool is_standard_colorant(std::string_view name) {
    return std::find(STANDARD_COLORANT_NAMES.begin(), STANDARD_COLORANT_NAMES.end(), name) !=
           STANDARD_COLORANT_NAMES.end();
}

// [/DeviceN names alternate tint ...] or the same with /NChannel.
bool is_devicen_array(const Array& array) {
    if (array.size() < 4 || !array[1].is_array()) return false;
    const std::string* family = array[0].if_name();
    return family != nullptr && (*family == "DeviceN" || *family == "NChannel");
}

// The spot colorants of element 1, in its order, as /Colorants keys spell
// them (each once).
std::vector<std::string> spot_names(const Array& array) {
    std::vector<std::string> spots;
    for (const Object& element : *array[1].if_array()) {
        const std::string* name = element.if_name();
        if (name == nullptr || is_standard_colorant(*name)) continue;
        std::string key = folivane_support::text::lossy_utf8(*name);
        if (std::find(spots.begin(), spots.end(), key) == spots.end()) spots.push_back(std::move(key));
    }
    return spots;
}

std::vector<std::string> missing_from(std::vector<std::string> spots, const Dictionary* colorants) {
    if (colorants != nullptr) std::erase_if(spots, [&](const std::string& spot) { return colorants->has(spot); });
    return spots;
}

// The Separation of one spot over the space's alternate. Its tint transform
// takes the one tint (the colour repair's builder makes it from the DeviceN
// transform, which takes one input per colorant); without a builder, or for
// a transform it cannot read, the DeviceN transform is copied.
Object separation_for(const std::string& spot, const Array& devicen, ColorantTints* tints) {
    Object tint = devicen[3];
    if (tints != nullptr) {
        const Array& names = *devicen[1].if_array();
        for (std::size_t index = 0; index < names.size(); ++index) {
            const std::string* name = names[index].if_name();
            if (name == nullptr || folivane_support::text::lossy_utf8(*name) != spot) continue;
            tint = tints->for_colorant(devicen[3], index, names.size());
            break;
        }
    }
    return Object(Array{Object::name("Separation"), Object::name(spot), devicen[2], std::move(tint)});
}

// Adds an entry for each spot the dictionary lacks, existing ones untouched.
void add_entries(Dictionary& colorants, const std::vector<std::string>& spots, const Array& devicen,
                 ColorantTints* tints) {
    for (const std::string& spot : spots)
        if (!colorants.has(spot)) colorants.set(spot, separation_for(spot, devicen, tints));
}

// An attributes dictionary stored as an object of its own: its /Colorants,
// when that is itself an object, gains the entries in place (others keep
// their values); otherwise /Colorants becomes a direct dictionary with them.
void extend_attributes_object(Document& document, ObjectId attributes_id, const std::vector<std::string>& spots,
                              const Array& devicen, ColorantTints* tints) {
    const Object* stored = pdfa_fonts::stored_object(document, attributes_id);
    const Dictionary* attributes = stored != nullptr ? stored->if_dict() : nullptr;
    if (attributes == nullptr) return;
    if (const Object* colorants = attributes->find("Colorants"); colorants != nullptr && colorants->is_reference()) {
        const ObjectId target = *colorants->if_reference();
        const Object* held = pdfa_fonts::stored_object(document, target);
        if (held != nullptr && held->is_dict())
            add_entries(*document.objects.at(target).if_dict(), spots, devicen, tints);
        return;
    }
    const Object* direct = attributes->find("Colorants");
    Dictionary colorants = direct != nullptr && direct->is_dict() ? *direct->if_dict() : Dictionary();
    add_entries(colorants, spots, devicen, tints);
    document.objects.at(attributes_id).if_dict()->set("Colorants", Object(std::move(colorants)));
}

// The inline pass's walk, with the document at hand for the attributes
// dictionaries that arrays name by reference. `deferred` collects those, to
// be extended once the copy being walked is stored.
struct DeferredAttributes {
    ObjectId attributes;
    std::vector<std::string> spots;
    Array devicen;
};

bool fix_inline_array(Array& array, const Document* document, std::vector<DeferredAttributes>* deferred,
                      ColorantTints* tints) {
    if (!is_devicen_array(array)) return false;
    const std::vector<std::string> spots = spot_names(array);
    if (spots.empty()) return false;
    if (array.size() == 4) {
        Dictionary colorants;
        add_entries(colorants, spots, array, tints);
        array.push_back(Object(Dictionary{{"Colorants", Object(std::move(colorants))}}));
        return true;
    }
    if (Dictionary* attributes = array[4].if_dict()) {
        const Object* direct = attributes->find("Colorants");
        const Dictionary* existing = direct != nullptr ? direct->if_dict() : nullptr;
        if (missing_from(spots, existing).empty()) return false;
        Dictionary colorants = existing != nullptr ? *existing : Dictionary();
        add_entries(colorants, spots, array, tints);
        attributes->set("Colorants", Object(std::move(colorants)));
        return true;
    }
    // Attributes stored as an object of their own: the pass has the
    // document, so the object is extended as the top-level pass does it.
    const ObjectId* ref = array[4].if_reference();
    if (ref == nullptr || document == nullptr || deferred == nullptr) return false;
    const Dictionary* attributes = dict_at(*document, &array[4]);
    if (attributes == nullptr) return false;
    if (missing_from(spots, dict_at(*document, attributes->find("Colorants"))).empty()) return false;
    deferred->push_back({*ref, spots, array});
    return true;
}

// Whether the dictionary holds a DeviceN array where the inline walk looks:
// most objects hold none and need not be copied for it.
bool holds_devicen(const Dictionary& dict, int depth) {
    if (depth > 128) return false;
    for (const auto& entry : dict) {
        if (const Dictionary* inner = entry.value.if_dict()) {
            if (holds_devicen(*inner, depth + 1)) return true;
        } else if (const Array* array = entry.value.if_array()) {
            if (is_devicen_array(*array)) return true;
            for (const Object& element : *array)
                if (const Dictionary* inner = element.if_dict(); inner != nullptr && holds_devicen(*inner, depth + 1))
                    return true;
        }
    }
    return false;
}

std::uint64_t fix_inline_dict(Dictionary& dict, const Document* document, std::vector<DeferredAttributes>* deferred,
                              ColorantTints* tints, int depth) {
    if (depth > 128) return 0;
    std::uint64_t fixed = 0;
    dict.for_each_mut([&](std::string_view, Object& value) {
        if (Dictionary* inner = value.if_dict()) {
            fixed += fix_inline_dict(*inner, document, deferred, tints, depth + 1);
        } else if (Array* array = value.if_array()) {
            if (fix_inline_array(*array, document, deferred, tints)) ++fixed;
            for (Object& element : *array)
                if (Dictionary* inner = element.if_dict())
                    fixed += fix_inline_dict(*inner, document, deferred, tints, depth + 1);
        }
    });
    return fixed;
}

std::uint64_t fix_devicen_objects(Document& document, const std::vector<ObjectId>& ids, ColorantTints& tints) {
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        const Object* object = pdfa_fonts::stored_object(document, id);
        const Array* array = object != nullptr ? object->if_array() : nullptr;
        if (array == nullptr || !is_devicen_array(*array)) continue;
        const Dictionary* attributes = array->size() >= 5 ? dict_at(document, &(*array)[4]) : nullptr;
        const Dictionary* existing = attributes != nullptr ? dict_at(document, attributes->find("Colorants")) : nullptr;
        const std::vector<std::string> missing = missing_from(spot_names(*array), existing);
        if (missing.empty()) continue;
        ++count;
        const Array devicen = *array;
        if (devicen.size() >= 5 && devicen[4].is_reference()) {
            extend_attributes_object(document, *devicen[4].if_reference(), missing, devicen, &tints);
        } else if (devicen.size() == 4) {
            Dictionary colorants;
            add_entries(colorants, missing, devicen, &tints);
            document.objects.at(id).if_array()->push_back(
                Object(Dictionary{{"Colorants", Object(std::move(colorants))}}));
        } else if (devicen[4].is_dict()) {
            Dictionary& own = *(*document.objects.at(id).if_array())[4].if_dict();
            const Object* direct = own.find("Colorants");
            Dictionary colorants = direct != nullptr && direct->is_dict() ? *direct->if_dict() : Dictionary();
            add_entries(colorants, missing, devicen, &tints);
            own.set("Colorants", Object(std::move(colorants)));
        }
    }
    return count;
}

}  // namespace

bool try_fix_inline_devicen_array(Array& array) { return fix_inline_array(array, nullptr, nullptr, nullptr); }

std::uint64_t fix_inline_devicen_in_dict(Dictionary& dict) {
    return fix_inline_dict(dict, nullptr, nullptr, nullptr, 0);
}

std::uint64_t analyze_devicen_colorants(FixupContext& context) {
    Document& document = context.document;
    const std::vector<ObjectId> ids = snapshot(document);
    // New tint transforms become objects of their own: the walks below go
    // over `ids`, taken before, and the map keeps every other object where
    // it was.
    ColorantTints tints(document);
    std::uint64_t count = fix_devicen_objects(document, ids, tints);
    for (const ObjectId id : ids) {
        const Object* object = pdfa_fonts::stored_object(document, id);
        if (object == nullptr) continue;
        std::vector<DeferredAttributes> deferred;
        std::uint64_t fixed = 0;
        if (const Stream* stream = object->if_stream()) {
            if (!holds_devicen(stream->dict, 0)) continue;
            Dictionary copy = stream->dict;
            fixed = fix_inline_dict(copy, &document, &deferred, &tints, 0);
            if (fixed > 0) document.objects.at(id).if_stream()->dict = std::move(copy);
        } else if (const Dictionary* dict = object->if_dict()) {
            if (!holds_devicen(*dict, 0)) continue;
            Dictionary copy = *dict;
            fixed = fix_inline_dict(copy, &document, &deferred, &tints, 0);
            if (fixed > 0) *document.objects.at(id).if_dict() = std::move(copy);
        }
        for (const DeferredAttributes& d : deferred)
            extend_attributes_object(document, d.attributes, d.spots, d.devicen, &tints);
        count += fixed;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
