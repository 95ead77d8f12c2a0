/*
 * Decides which content the document's default configuration hides, by feeding PDF optional
 * content entries into an OcgState. The state is seeded from the catalog, then entries are pushed
 * as marked content opens and popped as it closes, and visibility is read off it in between.
 * Marked content and XObjects both end in begin_property_list or begin_membership, which choose
 * between a single group and a membership dictionary. Groups are known by object id alone, so a
 * reference's id has to be taken before the reference is followed.
 */
#include "optional_content.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "folivane_extract/visibility.hpp"
#include "util.hpp"

namespace folivane_extract::detail {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;
using pdf_interpret::ocg::ObjectIdentifier;

// Group ids from the configuration and from the content both pass through here, so the two sides
// compare alike inside OcgState.
ObjectIdentifier identifier(const ObjectId& id) {
    return {static_cast<std::int32_t>(id.number), static_cast<std::int32_t>(id.generation)};
}

const Dictionary* dict_entry(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* v = resolve(document, dict.find(key));
    return v ? v->if_dict() : nullptr;
}

// A missing key, an unresolvable reference and a value that is no name all give nullopt. The view
// points into the object's own string rather than a copy.
std::optional<std::string_view> name_entry(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* v = resolve(document, dict.find(key));
    const std::string* name = v ? v->if_name() : nullptr;
    if (!name) return std::nullopt;
    return std::string_view(*name);
}

// The groups an array lists, in order: only its references count, and they
// are not followed.
void append_refs(const Array& array, std::vector<ObjectIdentifier>& out) {
    for (const Object& entry : array) {
        if (const ObjectId* id = entry.if_reference()) out.push_back(identifier(*id));
    }
}

// The value of `key` as a group list: an array, written directly or behind
// a reference.
std::vector<ObjectIdentifier> group_list(const Document& document, const Dictionary& dict, std::string_view key) {
    std::vector<ObjectIdentifier> ids;
    const Object* v = resolve(document, dict.find(key));
    if (const Array* array = v ? v->if_array() : nullptr) append_refs(*array, ids);
    return ids;
}

// A property list found under `id`: a membership dictionary by its policy,
// anything else as a group.
void begin_property_list(OcgState& state, const Document& document, const Dictionary* dict, ObjectId id);

void begin_membership(OcgState& state, const Document& document, const Dictionary& dict) {
    std::vector<ObjectIdentifier> groups;
    // The raw entry is read instead of calling group_list, because the reference itself may be the
    // group. With /OCGs 7 0 R, an array [8 0 R 9 0 R] in object 7 gives groups 8 and 9, while a
    // dictionary there gives group 7.
    if (const Object* raw = dict.find("OCGs")) {
        if (const ObjectId* ref = raw->if_reference()) {
            const Object* target = resolve(document, raw);
            if (const Array* array = target ? target->if_array() : nullptr)
                append_refs(*array, groups);
            else
                // One group written as a reference instead of an array.
                groups.push_back(identifier(*ref));
        } else if (const Array* array = raw->if_array()) {
            append_refs(*array, groups);
        }
    }
    // Runs even when no group was found, so the caller's entry is still pushed; a missing /P
    // reaches policy_named as nullopt.
    state.begin_membership(pdf_interpret::ocg::policy_named(name_entry(document, dict, "P")), groups);
}

void begin_property_list(OcgState& state, const Document& document, const Dictionary* dict, ObjectId id) {
    // An unreadable dictionary or a missing /Type is not an error here: both fall through to the
    // group known by its id.
    if (dict && name_entry(document, *dict, "Type") == "OCMD") {
        begin_membership(state, document, *dict);
        return;
    }
    state.begin_group(identifier(id));
}

}  // namespace

OcgState optional_content_of(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog || !*catalog) return {};
    const Dictionary* properties = dict_entry(document, **catalog, "OCProperties");
    const Dictionary* config = properties ? dict_entry(document, *properties, "D") : nullptr;
    if (!config) return {};
    // Just the name OFF turns the base off; a missing /BaseState or another name counts as on.
    const bool base_off = name_entry(document, *config, "BaseState") == "OFF";
    // The full group list comes from /OCProperties, not from /D, and is gathered only when the
    // base is off; otherwise an empty list is passed.
    const auto all = base_off ? group_list(document, *properties, "OCGs") : std::vector<ObjectIdentifier>{};
    return OcgState::from_configuration(base_off, all, group_list(document, *config, "ON"),
                                        group_list(document, *config, "OFF"));
}

void begin_marked_content(OcgState& state, const Document& document, const Dictionary& resources,
                          std::span<const Object> operands) {
    const Object* properties = operands.size() >= 2 ? &operands[1] : nullptr;
    if (const std::string* name = properties ? properties->if_name() : nullptr) {
        const Dictionary* all = dict_entry(document, resources, "Properties");
        const Object* entry = all ? all->find(*name) : nullptr;
        // The entry must be a reference, since its id is what names a group. A dictionary written
        // directly in /Properties leaves this branch and gets the neutral entry below.
        if (const ObjectId* id = entry ? entry->if_reference() : nullptr) {
            const Object* target = resolve(document, entry);
            begin_property_list(state, document, target ? target->if_dict() : nullptr, *id);
            return;
        }
    } else if (const Dictionary* inline_dict = properties ? properties->if_dict() : nullptr) {
        const Object* oc = inline_dict->find("OC");
        if (const ObjectId* id = oc ? oc->if_reference() : nullptr) {
            const Object* target = resolve(document, oc);
            begin_property_list(state, document, target ? target->if_dict() : nullptr, *id);
            return;
        }
    }
    // Missing operands, unknown names and direct values end here. The neutral entry keeps the
    // stack level with the nesting, so the matching EMC does not pop an outer sequence's entry.
    state.begin_marked_content();
}

bool begin_xobject(OcgState& state, const Document& document, const Dictionary& xobject) {
    const Object* raw = xobject.find("OC");
    const Dictionary* oc = dict_entry(document, xobject, "OC");
    if (!oc) return false;
    // A non-null oc means that find returned a value, so raw can be dereferenced here.
    if (const ObjectId* id = raw->if_reference())
        begin_property_list(state, document, oc, *id);
    else
        begin_membership(state, document, *oc);
    return true;
}

}  // namespace folivane_extract::detail

namespace folivane_extract::visibility {

std::vector<bool> hidden_operations(const folivane_objkit::document::Document& document,
                                    const folivane_objkit::object::Dictionary& resources,
                                    std::span<const folivane_objkit::content::Operation> operations) {
    std::vector<bool> hidden(operations.size(), false);
    detail::OcgState state = detail::optional_content_of(document);
    // The sequences this stream opened: a stray EMC must not pop an entry
    // it never pushed.
    std::size_t open = 0;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto& op = operations[i];
        // Recorded before the operator takes effect, so BDC carries the state outside its sequence
        // and EMC the state inside. For a hidden group, BDC Tj EMC Tj gives false, true, true,
        // false.
        hidden[i] = !state.is_visible();
        if (op.operator_ == "BDC") {
            detail::begin_marked_content(state, document, resources, op.operands);
            // Counted whatever the operands were, which relies on begin_marked_content pushing
            // exactly one entry per call.
            ++open;
        } else if (op.operator_ == "BMC") {
            state.begin_marked_content();
            ++open;
        } else if (op.operator_ == "EMC" && open > 0) {
            state.end_marked_content();
            --open;
        }
    }
    return hidden;
}

bool hides_itself(const folivane_objkit::document::Document& document,
                  const folivane_objkit::object::Dictionary& dict) {
    // The state is built for this one question and then dropped, so the entry begin_xobject may
    // push needs no pop, and its return value can be ignored.
    detail::OcgState state = detail::optional_content_of(document);
    detail::begin_xobject(state, document, dict);
    return !state.is_visible();
}

}  // namespace folivane_extract::visibility
