// ICC-based default colour spaces: device colour in a content stream is
// taken as the colour of the DefaultCMYK, DefaultRGB or DefaultGray space
// of the resources it is painted with, so naming an ICC-based space there
// makes the device colour PDF/A-conformant without changing a byte of the
// content. The CMYK profile is the one the renderer uses for DeviceCMYK,
// so pages look as they looked before.
#include <algorithm>

#include "pdf_interpret/color/icc.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Stream;

// The kinds of object whose Resources get a default space. A page is a plain dictionary while the
// other two are streams, a difference that holder_dict hides from its callers.
enum class HolderKind : std::uint8_t { Page, Form, TilingPattern };

// Returns ids and not pointers, so the caller can change objects while it works through the list.
// PatternType 1 marks a tiling pattern, which has content and resources of its own; a shading
// pattern has neither.
std::vector<ObjectId> holders_of(const Document& document, HolderKind kind) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) {
        if (kind == HolderKind::Page) {
            if (const Dictionary* d = object.if_dict(); d != nullptr && get_name(*d, "Type") == "Page")
                ids.push_back(id);
            continue;
        }
        const Stream* s = object.if_stream();
        if (s == nullptr) continue;
        if (kind == HolderKind::Form && get_name(s->dict, "Subtype") == "Form") ids.push_back(id);
        if (kind == HolderKind::TilingPattern)
            if (const Object* t = s->dict.find("PatternType"); t != nullptr && t->if_integer() && *t->if_integer() == 1)
                ids.push_back(id);
    }
    return ids;
}

// A copy of the resources a page without its own takes from the page tree
// above it (none when no ancestor has any): a dictionary holding only the
// colour spaces would hide the inherited fonts and images from the page.
std::optional<Dictionary> inherited_resources(const Document& document, ObjectId page) {
    for (auto& [key, value] : pages::inherited_attributes(document, page)) {
        if (key != "Resources") continue;
        if (const Dictionary* d = value.if_dict()) return *d;
        if (const auto* ref = value.if_reference()) {
            const auto it = document.objects.find(*ref);
            if (it != document.objects.end())
                if (const Dictionary* d = it->second.if_dict()) return *d;
        }
    }
    return std::nullopt;
}

// Null when the object is gone or does not have the shape its kind calls for.
Dictionary* holder_dict(Document& document, ObjectId id, HolderKind kind) {
    const auto it = document.objects.find(id);
    if (it == document.objects.end()) return nullptr;
    if (kind == HolderKind::Page) return it->second.if_dict();
    Stream* s = it->second.if_stream();
    return s != nullptr ? &s->dict : nullptr;
}

// Adds the default space to one holder in one of three ways: to the shared dictionary its
// Resources refers to, to its own inline dictionary, or, for a page without Resources, to a copy
// of what it inherits.
void apply_holder_rule(Document& document, ObjectId id, HolderKind kind, std::string_view key, ObjectId array) {
    const Dictionary* holder = holder_dict(document, id, kind);
    if (holder == nullptr) return;
    const Object* resources = holder->find("Resources");
    if (resources != nullptr && resources->is_reference()) {
        const ObjectId target = *resources->if_reference();
        const auto it = document.objects.find(target);
        if (it == document.objects.end() || !it->second.is_dict()) return;
        // Worked on as a copy: the rule may change other objects of the map.
        Dictionary copy = *it->second.if_dict();
        // Stored back when the copy itself changed. Holders that share this dictionary find the
        // key present on their turn and change nothing.
        if (add_default_entry(document, copy, key, array)) document.objects.at(target) = Object(std::move(copy));
        return;
    }
    Dictionary copy;
    if (resources != nullptr && resources->is_dict()) {
        copy = *resources->if_dict();
    } else if (resources == nullptr && kind == HolderKind::Page) {
        if (auto inherited = inherited_resources(document, id)) copy = std::move(*inherited);
    }
    // If the inherited ColorSpace is a reference, the entry has gone into that shared dictionary
    // and the result is false. The page then keeps inheriting and gets no Resources of its own.
    if (!add_default_entry(document, copy, key, array)) return;
    if (Dictionary* changed = holder_dict(document, id, kind)) changed->set("Resources", Object(std::move(copy)));
}

// Builds the profile stream and one [/ICCBased profile] array, then points pages, forms, tiling
// patterns and annotation appearances at that array. n has to match the channels of the profile: 4
// for CMYK, 3 for RGB, 1 for gray.
ObjectId add_default_family(Document& document, Bytes profile, std::int64_t n, std::string_view alternate,
                            std::string_view key) {
    const ObjectId profile_id = document.add_object(icc_profile_stream(std::move(profile), n, alternate));
    const ObjectId array =
        document.add_object(Object(folivane_objkit::object::Array{Object::name("ICCBased"), Object(profile_id)}));
    for (const HolderKind kind : {HolderKind::Page, HolderKind::Form, HolderKind::TilingPattern})
        for (const ObjectId id : holders_of(document, kind)) apply_holder_rule(document, id, kind, key, array);
    add_default_cs_to_annotation_appearances(document, key, array.number);
    return array;
}

// References to `target` anywhere inside the value, at most 128 levels deep.
bool refers_to(const Object& value, ObjectId target, int depth) {
    if (depth > 128) return false;
    // A reference is compared but not followed, so objects that refer to each other in a circle
    // cannot trap the search.
    if (const auto* ref = value.if_reference()) return *ref == target;
    if (const auto* array = value.if_array())
        return std::any_of(array->begin(), array->end(),
                           [&](const Object& o) { return refers_to(o, target, depth + 1); });
    const Dictionary* dict = value.if_dict();
    // For a stream the dictionary is searched; its content is not.
    if (const Stream* s = value.if_stream()) dict = &s->dict;
    if (dict == nullptr) return false;
    return std::any_of(dict->begin(), dict->end(),
                       [&](const Dictionary::Entry& e) { return refers_to(e.value, target, depth + 1); });
}

}  // namespace

// True means that resources itself changed and the caller must store it. False covers an entry
// already present, a reference that leads nowhere, and an entry added directly to a ColorSpace
// dictionary behind a reference, where the caller has nothing to store.
bool add_default_entry(Document& document, Dictionary& resources, std::string_view key, ObjectId array) {
    const Object* spaces = resources.find("ColorSpace");
    if (spaces != nullptr && spaces->is_reference()) {
        const auto it = document.objects.find(*spaces->if_reference());
        if (it == document.objects.end()) return false;
        if (Dictionary* named = it->second.if_dict(); named != nullptr && !named->has(key))
            named->set(key, Object(array));
        return false;
    }
    Dictionary copy = spaces != nullptr && spaces->is_dict() ? *spaces->if_dict() : Dictionary();
    // A default space the document already names is kept.
    if (copy.has(key)) return false;
    copy.set(key, Object(array));
    resources.set("ColorSpace", Object(std::move(copy)));
    return true;
}

// Gives forms and pattern streams an empty Resources dictionary when theirs is missing or leads to
// no dictionary. apply_holder_rule skips a holder whose reference leads nowhere, so such a holder
// can take a default space only after this step.
void ensure_explicit_resources(Document& document) {
    std::vector<ObjectId> selected;
    for (const auto& [id, object] : document.objects) {
        const Stream* s = object.if_stream();
        if (s == nullptr || (get_name(s->dict, "Subtype") != "Form" && !s->dict.has("PatternType"))) continue;
        const Object* resources = s->dict.find("Resources");
        bool usable = resources != nullptr && resources->is_dict();
        if (resources != nullptr && resources->is_reference()) {
            const auto it = document.objects.find(*resources->if_reference());
            usable = it != document.objects.end() && it->second.is_dict();
        }
        if (!usable) selected.push_back(id);
    }
    for (const ObjectId id : selected)
        if (Stream* s = document.objects.at(id).if_stream()) s->dict.set("Resources", Object(Dictionary()));
}

ObjectId add_default_cmyk_colorspace(Document& document, const ColorRunState&) {
    // The bytes are copied because the new stream object needs its own.
    const auto profile = pdf_interpret::color::builtin_cmyk_profile();
    return add_default_family(document, Bytes(profile.begin(), profile.end()), 4, "DeviceCMYK", "DefaultCMYK");
}

ObjectId add_default_rgb_colorspace(Document& document, const ColorRunState&) {
    return add_default_family(document, srgb_icc_profile_bytes(), 3, "DeviceRGB", "DefaultRGB");
}

ObjectId add_default_gray_colorspace(Document& document, const ColorRunState&) {
    return add_default_family(document, gray_icc_profile_bytes(), 1, "DeviceGray", "DefaultGray");
}

// Removes an ICC-based array, and then its profile, if nothing else in the document uses them. A
// single reference from another object or from the trailer keeps both.
void drop_unreferenced_family(Document& document, ObjectId array) {
    for (const auto& [id, object] : document.objects)
        if (id != array && refers_to(object, array, 0)) return;
    if (refers_to(Object(document.trailer), array, 0)) return;
    const auto it = document.objects.find(array);
    if (it == document.objects.end()) return;
    std::optional<ObjectId> profile;
    // The profile id is read before the erase, which makes the iterator invalid.
    if (const auto* a = it->second.if_array(); a != nullptr && a->size() == 2)
        if (const auto* ref = (*a)[1].if_reference()) profile = *ref;
    document.objects.erase(array);
    if (!profile) return;
    // This search has to follow the removal of the array, whose own reference would otherwise
    // count as a use and keep the profile.
    for (const auto& [id, object] : document.objects)
        if (refers_to(object, *profile, 0)) return;
    document.objects.erase(*profile);
}

}  // namespace pdf_manip::pdfa_colorspace
