// Actions PDF/A does not allow taken out: what runs code, opens files,
// plays media or changes the page's state. Links, go-to actions, URIs,
// threads, form submission and page moves stay, so that navigation keeps
// working.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "objects.hpp"
#include "pdf_manip/pdfa_cleanup.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

using objects::snapshot;

namespace {

// SubmitForm is allowed too: no part of PDF/A forbids it, and a form's send
// button would stop working without it.
constexpr std::array<std::string_view, 6> ALLOWED_ACTIONS = {"URI", "GoTo", "GoToR", "GoToE", "Thread", "SubmitForm"};
constexpr std::array<std::string_view, 4> ALLOWED_NAMED = {"FirstPage", "NextPage", "PrevPage", "LastPage"};
// The action types of PDF, which mark a dictionary without /Type as an
// action.
constexpr std::array<std::string_view, 18> ACTION_TYPES = {
    "GoTo",  "GoToR",      "GoToE",     "Launch",     "Thread",     "URI",         "Sound",     "Movie", "Hide",
    "Named", "SubmitForm", "ResetForm", "ImportData", "JavaScript", "SetOCGState", "Rendition", "Trans", "GoTo3DView"};

// What a neutralised action keeps of its own entries.
constexpr std::array<std::string_view, 3> KEPT_KEYS = {"Type", "S", "Next"};

// Actions chained by /Next nest; a hostile file can chain them deep.
constexpr int MAX_CHAIN = 128;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const std::string* action_name(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    return value != nullptr ? value->if_name() : nullptr;
}

// The forbidden actions written in place along a kept action's /Next
// chain dropped (those stored as objects are neutralised where they are).
void prune_next_chain(Dictionary& action, int depth) {
    if (depth > MAX_CHAIN) return;
    Object* next = action.find_mut("Next");
    if (next == nullptr) return;
    if (Dictionary* single = next->if_dict()) {
        if (is_action_forbidden(*single)) {
            action.remove("Next");
        } else {
            prune_next_chain(*single, depth + 1);
        }
        return;
    }
    if (Array* chain = next->if_array()) {
        std::erase_if(*chain, [](const Object& element) {
            const Dictionary* step = element.if_dict();
            return step != nullptr && is_action_forbidden(*step);
        });
        for (Object& element : *chain)
            if (Dictionary* step = element.if_dict()) prune_next_chain(*step, depth + 1);
        if (chain->empty()) action.remove("Next");
    }
}

// Removes `key` when it holds a forbidden action (in place or as an
// object), and otherwise cleans the chain of one written in place. Whether
// anything changed.
bool clean_action_entry(Document& document, ObjectId holder, std::string_view key) {
    const Object* stored = pdfa_fonts::stored_object(document, holder);
    const Dictionary* dict = stored != nullptr ? stored->if_dict() : nullptr;
    const Object* value = dict != nullptr ? dict->find(key) : nullptr;
    const Dictionary* action = value != nullptr ? objects::dict_at(document, value) : nullptr;
    if (action == nullptr) return false;
    Dictionary& change = *document.objects.at(holder).if_dict();
    if (is_action_forbidden(*action)) {
        change.remove(key);
        return true;
    }
    if (Dictionary* direct = change.find_mut(key)->if_dict()) {
        const Dictionary before = *direct;
        prune_next_chain(*direct, 0);
        return !(before == *direct);
    }
    return false;
}

bool is_action_object(const Dictionary& dict) {
    if (const Object* type = dict.find("Type"); type != nullptr && type->is_name() && *type->if_name() != "Action")
        return false;
    if (const std::string* s = action_name(dict, "S"); s != nullptr && listed(ACTION_TYPES, *s)) return true;
    const std::string* type = action_name(dict, "Type");
    return type != nullptr && *type == "Action";
}

// A go-to to the first page, as a destination names a page: by its object.
// A document without pages has no page to go to, and gets no destination.
std::optional<Object> first_page_destination(const Document& document) {
    auto pages = document.page_iter();
    const auto first = pages.next();
    if (!first) return std::nullopt;
    return Object(Array{Object(*first), Object::name("Fit")});
}

}  // namespace

bool is_action_forbidden(const Dictionary& action) {
    const std::string* s = action_name(action, "S");
    if (s == nullptr) return true;
    if (*s == "Named") {
        const std::string* n = action_name(action, "N");
        return n == nullptr || !listed(ALLOWED_NAMED, *n);
    }
    return !listed(ALLOWED_ACTIONS, *s);
}

bool is_annot_action_forbidden(const Dictionary& annotation, const Document& document) {
    const Object* a = annotation.find("A");
    if (a == nullptr) return false;
    if (const Dictionary* direct = a->if_dict()) return is_action_forbidden(*direct);
    const ObjectId* ref = a->if_reference();
    const Object* target = ref != nullptr ? pdfa_fonts::stored_object(document, *ref) : nullptr;
    const Dictionary* action = target != nullptr ? target->if_dict() : nullptr;
    if (action == nullptr) return false;
    return !action->has("S") || is_action_forbidden(*action);
}

std::uint64_t remove_forbidden_actions(FixupContext& context) {
    Document& document = context.document;
    const std::set<ObjectId> resources = pdfa_cleanup::resource_dictionary_ids(document);
    for (const ObjectId id : snapshot(document)) {
        if (resources.contains(id)) continue;
        const Object* object = pdfa_fonts::stored_object(document, id);
        const Dictionary* dict = object != nullptr ? object->if_dict() : nullptr;
        if (dict == nullptr || pdfa_cleanup::is_structure_element(*dict)) continue;
        (void)clean_action_entry(document, id, "A");
    }
    // The action run when the file opens is no /A, and must follow the
    // same rule. A destination there is no action and stays.
    if (auto catalog = document.catalog(); catalog && (*catalog)->has("OpenAction")) {
        const Object* root = document.trailer.find("Root");
        if (const ObjectId* ref = root != nullptr ? root->if_reference() : nullptr)
            (void)clean_action_entry(document, *ref, "OpenAction");
    }
    return 0;
}

std::uint64_t neutralize_forbidden_actions(FixupContext& context) {
    Document& document = context.document;
    const std::optional<Object> destination = first_page_destination(document);
    for (const ObjectId id : snapshot(document)) {
        const Object* object = pdfa_fonts::stored_object(document, id);
        const Dictionary* dict = object != nullptr ? object->if_dict() : nullptr;
        if (dict == nullptr || pdfa_cleanup::is_structure_element(*dict) || !is_action_object(*dict)) continue;
        Dictionary& action = *document.objects.at(id).if_dict();
        if (!is_action_forbidden(action)) {
            prune_next_chain(action, 0);
            continue;
        }
        // Whatever the action carried (a script's source, a file to open,
        // fields to reset) goes with it: only what makes it a go-to stays.
        std::vector<std::string> dropped;
        for (const auto& entry : action)
            if (!listed(KEPT_KEYS, entry.key)) dropped.push_back(entry.key.str());
        for (const std::string& key : dropped) action.remove(key);
        action.set("S", Object::name("GoTo"));
        if (destination) action.set("D", *destination);
        prune_next_chain(action, 0);
    }
    return 0;
}

std::uint64_t remove_forbidden_inline_annotation_actions(FixupContext& context) {
    Document& document = context.document;
    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    for (const ObjectId page : pages) {
        const auto found = document.objects.find(page);
        Dictionary* dict = found != document.objects.end() ? found->second.if_dict() : nullptr;
        Object* annots = dict != nullptr ? dict->find_mut("Annots") : nullptr;
        if (annots == nullptr) continue;
        Array* array = annots->if_array();
        if (const ObjectId* ref = annots->if_reference()) {
            const auto target = document.objects.find(*ref);
            array = target != document.objects.end() ? target->second.if_array() : nullptr;
        }
        if (array == nullptr) continue;
        for (Object& element : *array) {
            Dictionary* annotation = element.if_dict();
            if (annotation == nullptr) continue;
            if (is_annot_action_forbidden(*annotation, document)) {
                annotation->remove("A");
            } else if (Object* a = annotation->find_mut("A"); a != nullptr && a->is_dict()) {
                prune_next_chain(*a->if_dict(), 0);
            }
        }
    }
    return 0;
}

}  // namespace pdf_manip::pdfa_fixups
