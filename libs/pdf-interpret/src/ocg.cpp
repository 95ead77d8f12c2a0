#include "pdf_interpret/ocg.hpp"

#include <string_view>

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
    auto it = array.raw_iter();
    while (auto entry = it.next()) {
        if (auto r = entry->as_ref()) f(r->id());
    }
}

// The value of `key` as an array, written directly or behind one reference.
std::optional<Array> group_list(const Dict& dict, std::string_view key) { return dict.get<Array>(key); }

enum class Policy { AllOn, AnyOn, AnyOff, AllOff };

Policy read_policy(const Dict& dict) {
    auto p = dict.get<Name>("P");
    if (!p) return Policy::AnyOn;
    if (*p == "AllOn") return Policy::AllOn;
    if (*p == "AnyOff") return Policy::AnyOff;
    if (*p == "AllOff") return Policy::AllOff;
    return Policy::AnyOn;
}

}  // namespace

OcgState OcgState::from_catalog(const Dict& catalog) {
    OcgState state;
    auto properties = catalog.get<Dict>("OCProperties");
    if (!properties) return state;
    auto config = properties->get<Dict>("D");
    if (!config) return state;
    if (auto base = config->get<Name>("BaseState"); base && *base == "OFF") {
        if (auto all = group_list(*properties, "OCGs")) {
            for_each_ref(*all, [&](ObjectIdentifier id) { state.hidden_.insert(id); });
        }
    }
    if (auto on = group_list(*config, "ON")) {
        for_each_ref(*on, [&](ObjectIdentifier id) { state.hidden_.erase(id); });
    }
    if (auto off = group_list(*config, "OFF")) {
        for_each_ref(*off, [&](ObjectIdentifier id) { state.hidden_.insert(id); });
    }
    return state;
}

void OcgState::begin_ocg(const Dict& dict, ObjectIdentifier id) {
    if (auto type = dict.get<Name>("Type"); type && *type == "OCMD") {
        begin_ocmd(dict);
        return;
    }
    push(!hidden_.contains(id));
}

void OcgState::begin_ocmd(const Dict& dict) {
    std::vector<ObjectIdentifier> groups;
    if (auto raw = dict.get_raw<Object>("OCGs")) {
        if (const Object* direct = raw->as_direct()) {
            if (const Array* array = direct->as_array()) {
                for_each_ref(*array, [&](ObjectIdentifier id) { groups.push_back(id); });
            }
        } else if (auto array = dict.get<Array>("OCGs")) {
            for_each_ref(*array, [&](ObjectIdentifier id) { groups.push_back(id); });
        } else {
            // One group written as a reference instead of an array.
            groups.push_back(raw->as_ref()->id());
        }
    }
    bool visible = true;
    if (!groups.empty()) {
        switch (read_policy(dict)) {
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

void OcgState::begin_marked_content() { stack_.push_back(is_visible()); }

void OcgState::end_marked_content() {
    if (!stack_.empty()) stack_.pop_back();
}

}  // namespace pdf_interpret::ocg
