/*
 * Decides whether marked content is shown, from the optional content groups a document switches on
 * or off. from_catalog reads the default configuration into a set of hidden group identifiers, and
 * the begin methods consult that set and put a visibility on a stack. end_marked_content takes the
 * top one off again, so each begin needs its own end for the nesting to stay right.
 */
#include "pdf_interpret/ocg.hpp"

#include <string_view>
#include <vector>

namespace pdf_interpret::ocg {

using pdf_syntax::object::Array;
using pdf_syntax::object::MaybeRef;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;

namespace {

// The identifiers of the references in an array, in order, up to the first
// entry that cannot be read; other entries are passed over.
template <class F>
void for_each_ref(const Array& array, F&& f) {
    // The raw iterator leaves references unresolved, which is needed because a group is known here
    // by its identifier, not its contents.
    auto it = array.raw_iter();
    while (auto entry = it.next()) {
        if (auto r = entry->as_ref()) f(r->id());
    }
}

// The value of `key` as an array, written directly or behind one reference.
std::optional<Array> group_list(const Dict& dict, std::string_view key) { return dict.get<Array>(key); }

std::vector<ObjectIdentifier> refs_of(const std::optional<Array>& array) {
    std::vector<ObjectIdentifier> ids;
    if (array) for_each_ref(*array, [&](ObjectIdentifier id) { ids.push_back(id); });
    return ids;
}

}  // namespace

// A missing or unknown name counts as AnyOn.
Policy policy_named(std::optional<std::string_view> name) {
    if (!name) return Policy::AnyOn;
    if (*name == "AllOn") return Policy::AllOn;
    if (*name == "AnyOff") return Policy::AnyOff;
    if (*name == "AllOff") return Policy::AllOff;
    return Policy::AnyOn;
}

// The order of the steps decides conflicts: off comes last, so a group in both lists ends up
// hidden. With base_off, all {1, 2, 3}, on {2, 3} and off {3}, the hidden set is {1, 3}.
OcgState OcgState::from_configuration(bool base_off, std::span<const ObjectIdentifier> all,
                                      std::span<const ObjectIdentifier> on, std::span<const ObjectIdentifier> off) {
    OcgState state;
    if (base_off) state.hidden_.insert(all.begin(), all.end());
    for (const auto& id : on) state.hidden_.erase(id);
    state.hidden_.insert(off.begin(), off.end());
    return state;
}

OcgState OcgState::from_catalog(const Dict& catalog) {
    auto properties = catalog.get<Dict>("OCProperties");
    // Without these dictionaries no group is recorded as hidden.
    if (!properties) return {};
    auto config = properties->get<Dict>("D");
    if (!config) return {};
    const auto base = config->get<Name>("BaseState");
    const bool base_off = base && *base == "OFF";
    // The full list matters only when everything starts hidden, so it is not read otherwise. Base
    // states other than OFF count as on.
    const auto all = base_off ? refs_of(group_list(*properties, "OCGs")) : std::vector<ObjectIdentifier>{};
    return from_configuration(base_off, all, refs_of(group_list(*config, "ON")), refs_of(group_list(*config, "OFF")));
}

void OcgState::begin_ocg(const Dict& dict, ObjectIdentifier id) {
    if (auto type = dict.get<Name>("Type"); type && *type == "OCMD") {
        begin_ocmd(dict);
        return;
    }
    begin_group(id);
}

void OcgState::begin_ocmd(const Dict& dict) {
    std::vector<ObjectIdentifier> groups;
    // Read raw to tell a reference from a direct value, because a lone group is identified by the
    // reference itself.
    if (auto raw = dict.get_raw<Object>("OCGs")) {
        if (const Object* direct = raw->as_direct()) {
            if (const Array* array = direct->as_array()) {
                for_each_ref(*array, [&](ObjectIdentifier id) { groups.push_back(id); });
            }
        } else if (auto array = dict.get<Array>("OCGs")) {
            // The reference may lead to an array of groups, so that is tried before taking it as a
            // single group.
            for_each_ref(*array, [&](ObjectIdentifier id) { groups.push_back(id); });
        } else {
            // One group written as a reference instead of an array.
            groups.push_back(raw->as_ref()->id());
        }
    }
    const auto p = dict.get<Name>("P");
    begin_membership(policy_named(p ? std::optional<std::string_view>(p->view()) : std::nullopt), groups);
}

// A group the configuration never mentions is not in the set and so counts as visible.
void OcgState::begin_group(ObjectIdentifier id) { push(!hidden_.contains(id)); }

// An empty list is visible under every policy. With group 5 hidden and 7 shown, the list {5, 7} is
// visible for AnyOn and AnyOff but not for AllOn or AllOff.
void OcgState::begin_membership(Policy policy, std::span<const ObjectIdentifier> groups) {
    bool visible = true;
    if (!groups.empty()) {
        switch (policy) {
            case Policy::AllOn:
                visible = true;
                for (const auto& id : groups) {
                    if (hidden_.contains(id)) {
                        visible = false;
                        break;
                    }
                }
                break;
            case Policy::AnyOn:
                visible = false;
                for (const auto& id : groups) {
                    if (!hidden_.contains(id)) {
                        visible = true;
                        break;
                    }
                }
                break;
            case Policy::AnyOff:
                visible = false;
                for (const auto& id : groups) {
                    if (hidden_.contains(id)) {
                        visible = true;
                        break;
                    }
                }
                break;
            case Policy::AllOff:
                visible = true;
                for (const auto& id : groups) {
                    if (!hidden_.contains(id)) {
                        visible = false;
                        break;
                    }
                }
                break;
        }
    }
    push(visible);
}

// Repeats the current visibility, so content without a group changes nothing yet gives its
// matching end an entry to remove.
void OcgState::begin_marked_content() { stack_.push_back(is_visible()); }

void OcgState::end_marked_content() {
    // A surplus end is ignored.
    if (!stack_.empty()) stack_.pop_back();
}

}  // namespace pdf_interpret::ocg
