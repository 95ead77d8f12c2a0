// Device colour that the default colour spaces cannot cover: a DefaultRGB or
// DefaultCMYK in resources only changes colour that content selects by name,
// so a shading, a transparency group, an image, a pattern or a DeviceN space
// that names DeviceRGB or DeviceCMYK itself gets a reference to the run's
// ICC-based array instead. DeviceGray stays: the gray default and the output
// intent cover it everywhere.
//
// Each pass takes the object ids afresh and looks every object up again, so
// a later pass sees what an earlier one changed.
#include <algorithm>
#include <set>

#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

// The run's array for a device name; none for any other name or when the
// run made no array of that family.
std::optional<Object> replacement_for(std::string_view name, const ColorRunState& state) {
    if (name == "DeviceRGB" && state.rgb_space) return Object(*state.rgb_space);
    if (name == "DeviceCMYK" && state.cmyk_space) return Object(*state.cmyk_space);
    return std::nullopt;
}

// A Name, or a reference to an object that is a Name.
std::optional<std::string> resolved_name(const Document& document, const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* name = value->if_name()) return *name;
    if (const auto* ref = value->if_reference()) {
        const auto it = document.objects.find(*ref);
        if (it != document.objects.end())
            if (const std::string* name = it->second.if_name()) return *name;
    }
    return std::nullopt;
}

std::optional<std::string> direct_name(const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* name = value->if_name()) return *name;
    return std::nullopt;
}

// Sets `key` of `dict` to the run's array when `name` is a device name.
void replace_in(Dictionary& dict, std::string_view key, const std::optional<std::string>& name,
                const ColorRunState& state) {
    if (!name) return;
    if (auto value = replacement_for(*name, state)) dict.set(key, std::move(*value));
}

bool is_pattern(const Dictionary& dict) { return get_name(dict, "Type") == "Pattern" || dict.has("PatternType"); }

bool is_devicen(const Array& array) {
    if (array.size() < 4) return false;
    const std::string* family = array[0].if_name();
    return family != nullptr && (*family == "DeviceN" || *family == "NChannel");
}

const Dictionary* dict_at(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const Dictionary* d = value->if_dict()) return d;
    if (const auto* ref = value->if_reference()) {
        const auto it = document.objects.find(*ref);
        if (it != document.objects.end()) return it->second.if_dict();
    }
    return nullptr;
}

void pass_direct_structures(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        if (Dictionary* dict = it->second.if_dict()) {
            if (dict->has("ShadingType"))
                replace_in(*dict, "ColorSpace", resolved_name(document, dict->find("ColorSpace")), state);
            if (const Object* type = dict->find("PatternType");
                type != nullptr && type->if_integer() && *type->if_integer() == 2) {
                if (Object* shading = dict->find_mut("Shading"); shading != nullptr && shading->is_dict()) {
                    const auto name = resolved_name(document, shading->if_dict()->find("ColorSpace"));
                    replace_in(*shading->if_dict(), "ColorSpace", name, state);
                }
            }
            continue;
        }
        Stream* stream = it->second.if_stream();
        if (stream == nullptr) continue;
        Dictionary& dict = stream->dict;
        if (dict.has("ShadingType"))
            replace_in(dict, "ColorSpace", resolved_name(document, dict.find("ColorSpace")), state);
        if (Object* group = dict.find_mut("Group"); group != nullptr && group->is_dict()) {
            const auto name = resolved_name(document, group->if_dict()->find("CS"));
            replace_in(*group->if_dict(), "CS", name, state);
        }
        if (is_pattern(dict)) replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
        if (get_name(dict, "Subtype") == "Image")
            replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
    }
}

void pass_indirect_groups(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_stream()) continue;
        const Object* group = it->second.if_stream()->dict.find("Group");
        if (group == nullptr || !group->is_reference()) continue;
        const auto target = document.objects.find(*group->if_reference());
        if (target == document.objects.end() || !target->second.is_dict()) continue;
        const auto name = resolved_name(document, target->second.if_dict()->find("CS"));
        replace_in(*target->second.if_dict(), "CS", name, state);
    }
}

void pass_pattern_dicts(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        if (Dictionary* dict = it->second.if_dict(); dict != nullptr && is_pattern(*dict))
            replace_in(*dict, "ColorSpace", direct_name(dict->find("ColorSpace")), state);
    }
}

void pass_devicen_spaces(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        Array* array = it->second.if_array();
        if (array == nullptr || !is_devicen(*array)) continue;
        if (const auto name = resolved_name(document, &(*array)[2]))
            if (auto value = replacement_for(*name, state)) (*array)[2] = std::move(*value);
        if (array->size() < 5) continue;
        // Attributes or process dictionaries of their own are objects that
        // the next two passes reach.
        Dictionary* attributes = (*array)[4].if_dict();
        if (attributes == nullptr) continue;
        Object* process = attributes->find_mut("Process");
        if (process == nullptr || !process->is_dict()) continue;
        const auto name = direct_name(process->if_dict()->find("ColorSpace"));
        replace_in(*process->if_dict(), "ColorSpace", name, state);
    }
}

void pass_direct_process(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        Object* process = it->second.if_dict()->find_mut("Process");
        if (process == nullptr || !process->is_dict()) continue;
        const auto name = direct_name(process->if_dict()->find("ColorSpace"));
        replace_in(*process->if_dict(), "ColorSpace", name, state);
    }
}

void pass_indirect_process(Document& document, const ColorRunState& state) {
    std::set<ObjectId> targets;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict())
            if (const Object* process = dict->find("Process"); process != nullptr && process->is_reference())
                targets.insert(*process->if_reference());
    for (const ObjectId target : targets) {
        const auto it = document.objects.find(target);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        Dictionary& dict = *it->second.if_dict();
        replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
    }
}

constexpr std::string_view kProcessColorants[] = {"Cyan", "Magenta", "Yellow", "Black", "None", "All"};

// Adds a Separation entry for every spot name `colorants` lacks; whether any
// was added.
bool extend_colorants(Dictionary& colorants, const std::vector<std::string>& spots, const Object& alternate,
                      const Object& tint) {
    bool added = false;
    for (const std::string& spot : spots) {
        if (colorants.has(spot)) continue;
        colorants.set(spot, Object(Array{Object::name("Separation"), Object::name(spot), alternate, tint}));
        added = true;
    }
    return added;
}

void pass_devicen_colorants(Document& document) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        const Array* found = it->second.if_array();
        if (found == nullptr || !is_devicen(*found) || !(*found)[1].is_array()) continue;
        std::vector<std::string> spots;
        for (const Object& colorant : *(*found)[1].if_array()) {
            const std::string* name = colorant.if_name();
            if (name == nullptr) continue;
            if (std::find(std::begin(kProcessColorants), std::end(kProcessColorants), *name) !=
                std::end(kProcessColorants))
                continue;
            spots.push_back(*name);
        }
        if (spots.empty()) continue;
        const Object alternate = (*found)[2];
        const Object tint = (*found)[3];

        if (found->size() >= 5 && (*found)[4].is_reference()) {
            const ObjectId attributes_id = *(*found)[4].if_reference();
            const auto attributes = document.objects.find(attributes_id);
            if (attributes == document.objects.end() || !attributes->second.is_dict()) continue;
            const Dictionary* existing = dict_at(document, attributes->second.if_dict()->find("Colorants"));
            Dictionary colorants = existing != nullptr ? *existing : Dictionary();
            if (!extend_colorants(colorants, spots, alternate, tint)) continue;
            document.objects.at(attributes_id).if_dict()->set("Colorants", Object(std::move(colorants)));
            continue;
        }
        Array& array = *document.objects.at(id).if_array();
        if (array.size() == 4) {
            Dictionary colorants;
            extend_colorants(colorants, spots, alternate, tint);
            array.push_back(Object(Dictionary{{"Colorants", Object(std::move(colorants))}}));
            continue;
        }
        // A direct attributes dictionary needs its spot colorants listed as
        // much as an indirect one does; a reader cannot print the spots
        // without them.
        Dictionary* attributes = array[4].if_dict();
        if (attributes == nullptr) continue;
        const Dictionary* existing = dict_at(document, attributes->find("Colorants"));
        Dictionary colorants = existing != nullptr ? *existing : Dictionary();
        if (extend_colorants(colorants, spots, alternate, tint))
            array[4].if_dict()->set("Colorants", Object(std::move(colorants)));
    }
}

}  // namespace

void fix_device_colorspaces_in_deep_structures(Document& document, const ColorRunState& state) {
    pass_direct_structures(document, state);
    pass_indirect_groups(document, state);
    pass_pattern_dicts(document, state);
    pass_devicen_spaces(document, state);
    pass_direct_process(document, state);
    pass_indirect_process(document, state);
    pass_devicen_colorants(document);
}

}  // namespace pdf_manip::pdfa_colorspace
