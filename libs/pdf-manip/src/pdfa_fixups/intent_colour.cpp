// Colour that has to follow the output intent: DeviceCMYK resources in a
// document whose intent is not CMYK, colour spaces that share the intent's
// profile object, and annotation colours in the intent's colour model.
#include <algorithm>
#include <set>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/graphics_state.hpp"
#include "stored.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

using stored::dict_of_object;
using stored::lookup;
using stored::name_is;

// The output intents in their order: direct dictionaries, and references
// that resolve to one.
std::vector<const Dictionary*> output_intents(const Document& document) {
    // The pointers lead into the document's own objects, so a caller has to finish with the list
    // before it adds or changes objects. No catalog, or an /OutputIntents that is not a direct
    // array, gives an empty list.
    std::vector<const Dictionary*> out;
    auto catalog = document.catalog();
    if (!catalog) return out;
    const Object* intents = (*catalog)->find("OutputIntents");
    const Array* list = intents ? intents->if_array() : nullptr;
    if (list == nullptr) return out;
    for (const Object& item : *list) {
        if (const Dictionary* dict = item.if_dict()) {
            out.push_back(dict);
        } else if (item.if_reference()) {
            auto found = document.dereference(item);
            if (found && found->second && found->second->if_dict()) out.push_back(found->second->if_dict());
        }
    }
    return out;
}

// The /N of a PDF/A output intent's profile: /S GTS_PDFA1, a reference
// to a stream, its integer /N. None for any other intent.
std::optional<std::int64_t> pdfa_intent_components(const Document& document, const Dictionary& intent) {
    // Each step below yields null when the one before it did, so a single test of /N at the end
    // covers the whole chain. An empty result never equals a number, which lets a caller compare
    // it with 4 directly.
    if (!name_is(intent.find("S"), "GTS_PDFA1")) return std::nullopt;
    const Object* dest = intent.find("DestOutputProfile");
    const ObjectId* ref = dest ? dest->if_reference() : nullptr;
    const Object* target = ref ? lookup(document, *ref) : nullptr;
    const Stream* profile = target ? target->if_stream() : nullptr;
    const Object* n = profile ? profile->dict.find("N") : nullptr;
    if (n == nullptr || n->if_integer() == nullptr) return std::nullopt;
    return *n->if_integer();
}

// Colour arrays mix integers and reals, as in [1 0 0.5], so both are read. Anything else counts as
// 0.
float component(const Object& value) {
    if (const std::int64_t* i = value.if_integer()) return static_cast<float>(*i);
    if (const double* r = value.if_real()) return static_cast<float>(*r);
    return 0.0F;
}

}  // namespace

// Works in three steps: collect where the names stand, find or add one CMYK profile, then write.
// The places hold object ids and no pointers, so adding the profile in between leaves nothing
// stale. With object 12 as the profile, /CS0 /DeviceCMYK becomes /CS0 [/ICCBased 12 0 R]; the key
// stays, so content that selects CS0 still finds it.
std::uint64_t fix_device_cmyk_colorspaces(FixupContext& context) {
    Document& document = context.document;
    // Any PDF/A intent in CMYK: its profile gives DeviceCMYK its meaning.
    for (const Dictionary* intent : output_intents(document))
        if (pdfa_intent_components(document, *intent) == 4) return 0;

    // The /ColorSpace resource dictionaries: an object's own, and the one of
    // the resources it holds directly, each direct or one reference away.
    // (Pages and forms mostly hold their resources directly; a category
    // dictionary of its own is as common.)
    struct Place {
        // The object to open in the write step. With by_reference set it is itself the
        // colour-space dictionary; otherwise in_resources tells whether /ColorSpace sits under a
        // direct /Resources or in the object's own dictionary.
        ObjectId object;
        bool in_resources;
        bool by_reference;
    };
    std::vector<Place> places;
    // Several pages can refer to one colour-space dictionary; remembering the targets lists it
    // once.
    std::set<ObjectId> referenced;
    const auto has_cmyk = [](const Dictionary& spaces) {
        return std::any_of(spaces.begin(), spaces.end(),
                           [](const auto& entry) { return name_is(&entry.value, "DeviceCMYK"); });
    };
    for (const ObjectId id : stored::all_ids(document)) {
        const Dictionary* dict = dict_of_object(lookup(document, id));
        if (dict == nullptr) continue;
        const Object* resources = dict->find("Resources");
        for (const bool in_resources : {false, true}) {
            // A /Resources held by reference gives no holder here: its target is an object of its
            // own, to be met in this loop with in_resources false.
            const Dictionary* holder = in_resources ? (resources ? resources->if_dict() : nullptr) : dict;
            const Object* spaces = holder ? holder->find("ColorSpace") : nullptr;
            if (spaces == nullptr) continue;
            if (const Dictionary* direct = spaces->if_dict()) {
                if (has_cmyk(*direct)) places.push_back({id, in_resources, false});
            } else if (const ObjectId* ref = spaces->if_reference()) {
                const Object* target = lookup(document, *ref);
                if (target && target->if_dict() && has_cmyk(*target->if_dict()) && referenced.insert(*ref).second)
                    places.push_back({*ref, false, true});
            }
        }
    }
    // Leaving before a profile is sought keeps a document without such entries free of an added
    // stream.
    if (places.empty()) return 0;

    std::optional<ObjectId> profile;
    for (const auto& [id, object] : document.objects) {
        const Stream* stream = object.if_stream();
        const Object* n = stream ? stream->dict.find("N") : nullptr;
        // /N alone would not tell a profile, since object streams use the same key for their
        // number of objects. The first stream that also has /Type ICCBased is taken.
        if (n && n->if_integer() && *n->if_integer() == 4 && name_is(stream->dict.find("Type"), "ICCBased")) {
            profile = id;
            break;
        }
    }
    // Without one, an empty profile stream that the colour run after the
    // pass fills with the built-in CMYK profile.
    if (!profile) {
        Dictionary dict;
        dict.set("Type", Object("ICCBased"));
        dict.set("N", Object(4));
        profile = document.add_object(Object(Stream(std::move(dict), {})));
    }
    const Object replacement(Array{Object("ICCBased"), Object(*profile)});

    std::uint64_t count = 0;
    for (const Place& place : places) {
        Object& object = document.objects.at(place.object);
        Dictionary* dict = object.if_dict();
        // Form XObjects are streams and keep their resources in the stream's dictionary.
        if (Stream* stream = object.if_stream()) dict = &stream->dict;
        if (dict == nullptr) continue;
        Dictionary* spaces = dict;
        if (!place.by_reference) {
            if (place.in_resources) {
                Object* resources = dict->find_mut("Resources");
                dict = resources ? resources->if_dict() : nullptr;
            }
            Object* value = dict ? dict->find_mut("ColorSpace") : nullptr;
            spaces = value ? value->if_dict() : nullptr;
        }
        if (spaces == nullptr) continue;
        spaces->for_each_mut([&](std::string_view, Object& value) {
            if (!name_is(&value, "DeviceCMYK")) return;
            value = replacement;
            ++count;
        });
    }
    return count;
}

// The intent keeps its profile object and the colour-space arrays are pointed at a copy. If the
// intent uses object 7 and the copy becomes object 20, an array object [/ICCBased 7 0 R] ends as
// [/ICCBased 20 0 R].
std::uint64_t fix_shared_output_intent_profile(FixupContext& context) {
    Document& document = context.document;
    std::optional<ObjectId> shared;
    for (const Dictionary* intent : output_intents(document)) {
        const Object* dest = intent->find("DestOutputProfile");
        if (dest && dest->if_reference()) {
            shared = *dest->if_reference();
            break;
        }
    }
    if (!shared) return 0;
    // Ids are gathered first because adding the copy inside this loop would change the container
    // being iterated.
    std::vector<ObjectId> arrays;
    for (const auto& [id, object] : document.objects) {
        const Array* array = object.if_array();
        if (array && array->size() == 2 && name_is(&(*array)[0], "ICCBased") && (*array)[1].if_reference() &&
            *(*array)[1].if_reference() == *shared)
            arrays.push_back(id);
    }
    if (arrays.empty()) return 0;
    auto found = document.dereference(Object(*shared));
    if (!found || found->second == nullptr) return 0;
    // One copy serves all the arrays, so the document grows by a single object.
    const ObjectId copy = document.add_object(*found->second);
    std::uint64_t count = 0;
    for (const ObjectId id : arrays) {
        Array* array = document.objects.at(id).if_array();
        if (array == nullptr || array->size() < 2) continue;
        (*array)[1] = Object(copy);
        ++count;
    }
    return count;
}

std::optional<std::vector<Object>> convert_annotation_color(std::span<const Object> values, std::size_t source,
                                                            std::size_t target) {
    if (values.size() < source) return std::nullopt;
    // Colours outside 0..1 are no colours an annotation may carry.
    const auto unit = [](float v) { return folivane_objkit::object::real32(std::clamp(v, 0.0F, 1.0F)); };
    // Plain complement without black: red 1 0 0 becomes 0 1 1 0.
    if (source == 3 && target == 4) {
        return std::vector<Object>{unit(1.0F - component(values[0])), unit(1.0F - component(values[1])),
                                   unit(1.0F - component(values[2])), unit(0.0F)};
    }
    // Black darkens each complement: 0 0.5 1 0.2 gives a factor of 0.8 and the result 0.8 0.4 0.
    if (source == 4 && target == 3) {
        const float k = 1.0F - component(values[3]);
        return std::vector<Object>{unit((1.0F - component(values[0])) * k), unit((1.0F - component(values[1])) * k),
                                   unit((1.0F - component(values[2])) * k)};
    }
    // Other pairs, a grey target among them, have no conversion, and fix_annotation_colors then
    // leaves the colour alone.
    return std::nullopt;
}

std::uint64_t fix_annotation_colors(FixupContext& context) {
    Document& document = context.document;
    std::optional<std::int64_t> components;
    // The first PDF/A intent with a readable /N decides; later ones are not consulted.
    for (const Dictionary* intent : output_intents(document))
        if ((components = pdfa_intent_components(document, *intent))) break;
    if (!components || (*components != 1 && *components != 3 && *components != 4)) return 0;
    const auto n = static_cast<std::size_t>(*components);
    std::uint64_t count = 0;
    for (const ObjectId id : stored::all_ids(document)) {
        for (const std::string_view key : {"C", "IC"}) {
            // Looked up anew for each key, because converting /C has written to this same object
            // before /IC is read.
            const Object* object = lookup(document, id);
            const Dictionary* dict = object ? object->if_dict() : nullptr;
            // /Rect is what marks a dictionary as an annotation here; without it neither key is of
            // interest.
            if (dict == nullptr || !dict->has("Rect")) break;
            const Object* value = dict->find(key);
            const Array* colour = value ? value->if_array() : nullptr;
            // An empty array means no colour and one value means grey. Both stay whatever the
            // intent, as does an array that already has n values.
            if (colour == nullptr || colour->empty() || colour->size() == 1 || colour->size() == n) continue;
            if (!std::all_of(colour->begin(), colour->end(),
                             [](const Object& v) { return v.is_integer() || v.is_real(); }))
                continue;
            auto converted = convert_annotation_color(*colour, colour->size(), n);
            if (!converted) continue;
            document.objects.at(id).if_dict()->set(key, Object(Array(std::move(*converted))));
            ++count;
        }
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
