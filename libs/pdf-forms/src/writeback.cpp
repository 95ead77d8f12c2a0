/*
 * Finds the fields of a writable PDF form, with their widgets, options and radio states, for code
 * that goes on to change them. Control starts at the catalog: ensure_indirect_acroform must have
 * run before collect_fields when /AcroForm is inline, because only a referenced form is accepted.
 * collect_fields then walks the tree through WriteSource into a flat list of Located, which
 * find_located and find_all_located search by full name. widget_ids and radio_buttons take a
 * Located and read the document again by its ids. Only ensure_indirect_acroform changes the
 * document; the other functions take it as const.
 */
#include "folivane_forms/writeback.hpp"

#include <fmt/format.h>

#include "field_walk.hpp"
#include "folivane_forms/encoding.hpp"
#include "radio_states.hpp"

namespace folivane_forms::writeback {

namespace {

using folivane_objkit::object::Array;

// The writable model as a source of the field walk.
struct WriteSource {
    using Id = ObjectId;
    // id is set only when the node was reached through a reference. A dictionary written directly
    // in the array has no id, so collect_fields can walk it but not list it as Located.
    struct Node {
        const Dictionary* dict;
        std::optional<Id> id;
    };

    const Document& document;
    // May be null, in which case for_each_root visits nothing.
    const Array* fields;

    std::optional<Id> id_of(const Node& node) const { return node.id; }

    // Visits items in array order and stops at the first one that is neither a dictionary nor a
    // reference to one. With [dict, null, dict] only the first is visited: the return drops the
    // rest of the array, not just the bad item.
    template <class F>
    void for_each_in(const Array& array, F&& f) const {
        for (const Object& item : array) {
            if (const ObjectId* ref = item.if_reference()) {
                auto target = document.get_object(*ref);
                const Dictionary* dict = target ? (*target)->if_dict() : nullptr;
                if (!dict) return;
                f(Node{dict, *ref});
            } else if (const Dictionary* dict = item.if_dict()) {
                f(Node{dict, std::nullopt});
            } else {
                return;
            }
        }
    }
    template <class F>
    void for_each_root(F&& f) const {
        if (fields) for_each_in(*fields, f);
    }
    template <class F>
    void for_each_kid(const Node& node, F&& f) const {
        // /Kids may itself be a reference. Anything that does not resolve to an array counts as
        // having no kids, which makes the node a leaf.
        const Object* kids = resolve(document, node.dict->find("Kids"));
        if (const Array* array = kids ? kids->if_array() : nullptr) for_each_in(*array, f);
    }
};

// The partial name with the read side's decoder: a string as a text string,
// a name by its bytes.
std::string partial_name(const Document& document, const Dictionary& dict) {
    const Object* t = resolve(document, dict.find("T"));
    if (!t) return {};
    if (const auto* s = t->if_string()) return encoding::decode_pdf_text_bytes(s->bytes);
    if (const auto* n = t->if_name()) return encoding::decode_name_bytes(*n);
    return {};
}

}  // namespace

// The meaning of second and third depends on kind: for TypeMismatch they are the field's type and
// the value's, for InvalidOption second is the rejected value. For Malformed, name holds the
// description of the problem rather than a field name.
std::string WritebackError::message() const {
    switch (kind) {
        case Kind::FieldNotFound:
            return fmt::format("form field '{}' not found", name);
        case Kind::ReadOnly:
            return fmt::format("form field '{}' is read-only", name);
        case Kind::TypeMismatch:
            return fmt::format("form field '{}' is a {} field; cannot apply a {} value", name, second, third);
        case Kind::InvalidOption:
            return fmt::format("value '{}' is not a valid option for field '{}'", second, name);
        case Kind::Malformed:
            break;
    }
    return fmt::format("malformed form structure: {}", name);
}

// Gives null both for a null input and for a reference that cannot be followed, so callers can
// chain lookups and test once. A direct value comes back as the same pointer, so the result must
// not outlive the object passed in.
const Object* resolve(const Document& document, const Object* value) {
    if (!value) return nullptr;
    if (!value->if_reference()) return value;
    auto target = document.dereference(*value);
    if (!target) return nullptr;
    return target->second;
}

// Follows /AcroForm, /DR, /Font, the resource and /BaseFont, each through a reference if need be;
// the first missing or wrongly typed step makes all later ones null. Only the form's own /DR is
// consulted, not a field's.
std::optional<std::string> form_font_base_font(const Document& document, std::string_view resource) {
    const auto dict_at = [&](const Object* value) -> const Dictionary* {
        const Object* object = resolve(document, value);
        return object ? object->if_dict() : nullptr;
    };
    const auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Dictionary* form = dict_at((*catalog)->find("AcroForm"));
    const Dictionary* dr = form ? dict_at(form->find("DR")) : nullptr;
    const Dictionary* fonts = dr ? dict_at(dr->find("Font")) : nullptr;
    const Dictionary* font = fonts ? dict_at(fonts->find(resource)) : nullptr;
    const Object* base = font ? resolve(document, font->find("BaseFont")) : nullptr;
    const std::string* name = base ? base->if_name() : nullptr;
    return name ? std::optional(*name) : std::nullopt;
}

// A readable /BaseFont outranks the resource's name: a resource called ZaDb whose /BaseFont is
// Helvetica is judged as Helvetica. The names ZaDb and Symb count only when the form gives no
// /BaseFont for them.
std::optional<metrics::SymbolFace> form_font_symbol_face(const Document& document, std::string_view resource) {
    if (const auto base = form_font_base_font(document, resource)) return metrics::symbol_face_of_name(*base);
    if (resource == "ZaDb") return metrics::SymbolFace::ZapfDingbats;
    if (resource == "Symb") return metrics::SymbolFace::Symbol;
    return metrics::symbol_face_of_name(resource);
}

// Does nothing when the catalog or the form is missing or the form is already a reference, so
// calling it again adds no second object.
void ensure_indirect_acroform(Document& document) {
    auto catalog = document.catalog_mut();
    if (!catalog) return;
    Object* form = (*catalog)->find_mut("AcroForm");
    if (!form || !form->if_dict()) return;
    // Moving leaves a hollow value in the catalog until the set below replaces it with the
    // reference; nothing may read /AcroForm in between.
    Object copy = std::move(*form);
    const ObjectId id = document.add_object(std::move(copy));
    // add_object may not touch the catalog, but look it up again all the same.
    if (auto again = document.catalog_mut()) (*again)->set("AcroForm", Object(id));
}

// Checks only that the entry is a reference, not what it points to; collect_fields tests that the
// target is a dictionary.
std::expected<ObjectId, WritebackError> acroform_id(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return std::unexpected(WritebackError::malformed("document has no catalog"));
    const Object* form = (*catalog)->find("AcroForm");
    if (form && form->if_reference()) return *form->if_reference();
    if (form && form->if_dict())
        return std::unexpected(
            WritebackError::malformed("inline /AcroForm dictionary; promote it first via ensure_indirect_acroform"));
    return std::unexpected(WritebackError::malformed("document has no /AcroForm dictionary"));
}

// The pointer leads into the document and is not a copy, so it depends on that object staying in
// place.
std::expected<const Dictionary*, WritebackError> field_dict(const Document& document, ObjectId id) {
    auto object = document.get_object(id);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return std::unexpected(WritebackError::malformed("field object vanished"));
    return dict;
}

// Lists a node when it has an id and is either a root or has a /T. Kids without a /T are taken as
// widgets and appear only in their parent's kids.
std::expected<std::vector<Located>, WritebackError> collect_fields(const Document& document) {
    const auto form_id = acroform_id(document);
    if (!form_id) return std::unexpected(form_id.error());
    auto form_object = document.get_object(*form_id);
    const Dictionary* form = form_object ? (*form_object)->if_dict() : nullptr;
    if (!form) return std::unexpected(WritebackError::malformed("/AcroForm is not a dictionary"));
    const Object* fields = form->find("Fields");
    if (fields && fields->if_reference()) {
        const Object* target = resolve(document, fields);
        if (!target || !target->if_array())
            return std::unexpected(WritebackError::malformed("/Fields is not an array"));
        fields = target;
    }
    if (!fields || !fields->if_array()) return std::unexpected(WritebackError::malformed("/AcroForm has no /Fields"));

    // Every node read, in pre-order; fields (a /T, or a root) become Located.
    struct Walked {
        // parent indexes walked and located indexes out. Indexes are kept rather than pointers
        // because both vectors grow during the walk and may move their elements.
        std::optional<std::size_t> parent;
        std::string name;
        bool has_t = false;
        bool leaf = true;
        std::optional<std::size_t> located;
    };
    std::vector<Walked> walked;
    std::vector<Located> out;
    const WriteSource source{document, fields->if_array()};
    // Returns the node's index in walked, the form in which a kid's call names its parent. A
    // parent must therefore be entered before its kids.
    auto enter = [&](const WriteSource::Node& node, std::optional<std::size_t> parent) {
        Walked w;
        w.parent = parent;
        w.has_t = node.dict->has("T");
        const std::string partial = partial_name(document, *node.dict);
        // One branch of the conditional is a temporary, so the result is a copy whose life the
        // reference extends. It does not point into walked.
        const std::string& parent_name = parent ? walked[*parent].name : std::string();
        // Empty parts add no dot: parent "a" with partial "b" gives "a.b", with an empty partial
        // it stays "a", and an empty parent with "b" gives "b".
        w.name = parent_name.empty() ? partial : partial.empty() ? parent_name : parent_name + "." + partial;
        if (parent) {
            walked[*parent].leaf = false;
            // Kids that are fields themselves are recorded here too; widget_ids filters them out
            // by their /T.
            if (const auto p = walked[*parent].located; p && node.id) out[*p].kids.push_back(*node.id);
        }
        if (node.id && (w.has_t || !parent)) {
            // Must be taken before the push_back, while the size still equals the index the new
            // entry will get.
            w.located = out.size();
            out.push_back(Located{w.name, {}, *node.id});
        }
        walked.push_back(std::move(w));
        return walked.size() - 1;
    };
    detail::walk_fields(source, enter);

    // A terminal node answers for itself when it is a field, else for its
    // parent field (a widget); the first in pre-order counts.
    for (std::size_t i = 0; i < walked.size(); ++i) {
        const Walked& w = walked[i];
        if (!w.leaf) continue;
        std::optional<std::size_t> field = w.located;
        // A leaf with a /T but no id names a field of its own, so it must not answer for its
        // parent.
        if (!field && !w.has_t && w.parent) field = walked[*w.parent].located;
        // The test keeps the first rank. A root at index 0 with two widgets at 1 and 2 gets rank
        // 1, and the second widget changes nothing.
        if (field && !out[*field].is_terminal()) out[*field].terminal_rank = i;
    }
    return out;
}

// Compares ranks because list order can differ: a parent is listed before its field kid, yet its
// own first widget may come after that kid. Gives null when no terminal field has the name; the
// pointer is valid only while the vector is unchanged.
const Located* find_located(const std::vector<Located>& fields, std::string_view name) {
    const Located* best = nullptr;
    for (const Located& l : fields)
        if (l.is_terminal() && l.name == name && (!best || l.terminal_rank < best->terminal_rank)) best = &l;
    return best;
}

// The first entry is the one find_located picks; the others follow in list order, not by rank.
// Entries are told apart by address, since their names are equal.
std::vector<const Located*> find_all_located(const std::vector<Located>& fields, std::string_view name) {
    std::vector<const Located*> out;
    const Located* first = find_located(fields, name);
    if (!first) return out;
    out.push_back(first);
    for (const Located& l : fields)
        if (&l != first && l.is_terminal() && l.name == name) out.push_back(&l);
    return out;
}

// The nearest dictionary holding the key wins, whatever the value's type. The result is a copy and
// may still be a reference, which the caller has to resolve.
std::optional<Object> inherited(const Document& document, const Dictionary& dict, std::string_view key) {
    const Dictionary* at = &dict;
    // The limit ends a /Parent chain that loops: the dictionary itself and at most 99 ancestors
    // are looked at.
    for (int n = 0; n < 100 && at; ++n) {
        if (const Object* v = at->find(key)) return *v;
        const Object* parent = at->find("Parent");
        if (!parent || !parent->if_reference()) return std::nullopt;
        auto target = document.get_object(*parent->if_reference());
        at = target ? (*target)->if_dict() : nullptr;
    }
    return std::nullopt;
}

std::optional<std::string> effective_field_type(const Document& document, const Dictionary& dict) {
    const auto ft = inherited(document, dict, "FT");
    if (!ft || !ft->if_name()) return std::nullopt;
    return *ft->if_name();
}

// Never empty: a field with no kid lacking a /T stands as its own widget, so callers always get at
// least one id.
std::vector<ObjectId> widget_ids(const Document& document, const Located& located) {
    std::vector<ObjectId> out;
    for (const ObjectId kid : located.kids) {
        auto object = document.get_object(kid);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (dict && !dict->has("T")) out.push_back(kid);
    }
    if (out.empty()) out.push_back(located.id);
    return out;
}

// Gives pairs of export text and display text. For example [(x) [(1) (One)]] gives {x, x} and {1,
// One}; an element that is neither a string nor an array of two or more is skipped.
std::vector<std::pair<std::string, std::string>> choice_options(const Document& document, const Dictionary& field) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto opt = inherited(document, field, "Opt");
    if (!opt) return out;
    // Followed through a reference, as the read side does, so both sides see
    // the same options.
    const Object* array = resolve(document, &*opt);
    if (!array || !array->if_array()) return out;
    const auto text_of = [&](const Object* o) -> std::optional<std::string> {
        o = resolve(document, o);
        if (!o) return std::nullopt;
        if (const auto* s = o->if_string()) return encoding::decode_pdf_text_bytes(s->bytes);
        if (const auto* n = o->if_name()) return encoding::decode_name_bytes(*n);
        return std::nullopt;
    };
    for (const Object& element : *array->if_array()) {
        const Object* item = resolve(document, &element);
        if (!item) break;  // where the read side's reading of /Opt ends too
        if (item->if_string()) {
            // text_of surely has a value here, as item has just been tested as a string.
            std::string t = *text_of(item);
            out.emplace_back(t, t);
        } else if (const auto* pair = item->if_array(); pair && pair->size() >= 2) {
            // A half that cannot be read becomes empty text, so the option still keeps its row.
            out.emplace_back(text_of(&(*pair)[0]).value_or(""), text_of(&(*pair)[1]).value_or(""));
        }
    }
    return out;
}

const Dictionary* appearance_normal_dict(const Document& document, const Dictionary& widget) {
    const Object* ap = resolve(document, widget.find("AP"));
    if (!ap || !ap->if_dict()) return nullptr;
    const Object* n = resolve(document, ap->if_dict()->find("N"));
    return n ? n->if_dict() : nullptr;
}

// Looks only for the key in the normal appearance, not at what is stored under it. An unreadable
// widget has no states.
bool widget_has_state(const Document& document, ObjectId widget, std::string_view state) {
    auto object = document.get_object(widget);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return false;
    const Dictionary* n = appearance_normal_dict(document, *dict);
    return n && n->has(state);
}

// ids, kids and states run in parallel, so index i means the same widget in each.
std::vector<RadioButton> radio_buttons(const Document& document, const Located& located) {
    const std::vector<ObjectId> ids = widget_ids(document, located);
    std::vector<detail::RadioKid> kids;
    for (const ObjectId id : ids) {
        detail::RadioKid kid;
        auto object = document.get_object(id);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (const Dictionary* n = dict ? appearance_normal_dict(document, *dict) : nullptr) {
            for (const auto& entry : *n) {
                // The first key other than Off, in the dictionary's order, is taken as the
                // button's on state. With only Off, appearance_on stays unset.
                if (entry.key != "Off") {
                    kid.appearance_on = entry.key.str();
                    break;
                }
            }
        }
        const Object* as = dict ? resolve(document, dict->find("AS")) : nullptr;
        if (as && as->if_name()) kid.appearance_state = *as->if_name();
        // Pushed even when the widget could not be read; leaving it out would shift every later
        // button against ids.
        kids.push_back(std::move(kid));
    }
    std::optional<std::string> value;
    std::vector<std::string> exports;
    auto field = document.get_object(located.id);
    if (const Dictionary* dict = field ? (*field)->if_dict() : nullptr) {
        const auto v = inherited(document, *dict, "V");
        const Object* resolved = v ? resolve(document, &*v) : nullptr;
        // Only a name counts as the chosen value; a /V of another type leaves value unset.
        if (resolved && resolved->if_name()) value = *resolved->if_name();
        for (auto& [export_text, display] : choice_options(document, *dict)) exports.push_back(std::move(export_text));
    }
    const auto states = detail::radio_on_states(kids, exports, value);
    std::vector<RadioButton> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool drawn = kids[i].appearance_on.has_value();
        // The last flag can be true only for a button without an on appearance of its own, and
        // then only if radio_kid_chosen picks it for the field's value.
        out.push_back({ids[i], states[i], drawn, !drawn && detail::radio_kid_chosen(kids[i], states[i], value)});
    }
    return out;
}

}  // namespace folivane_forms::writeback
