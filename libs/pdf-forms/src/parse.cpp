#include "folivane_forms/parse.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "appearance_turn.hpp"
#include "field_walk.hpp"
#include "folivane_forms/encoding.hpp"
#include "pdf_syntax/object.hpp"
#include "radio_states.hpp"

namespace folivane_forms::parse {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Rect;
using pdf_syntax::object::Stream;
using tree::FieldId;
using tree::FieldNode;
using tree::FieldTree;

std::string text_of(const pdf_syntax::object::String& s) { return encoding::decode_pdf_text_bytes(s.view()); }
std::string text_of(const Name& n) { return encoding::decode_name_bytes(n.view()); }

// A string or name element as text.
std::optional<std::string> string_or_name(const Object& o) {
    if (const auto* s = o.as_string()) return text_of(*s);
    if (const auto* n = o.as_name()) return text_of(*n);
    return std::nullopt;
}

std::optional<std::uint8_t> read_quadding(const Dict& dict) {
    const auto q = dict.get<std::uint32_t>("Q");
    if (!q) return std::nullopt;
    return static_cast<std::uint8_t>(*q == 1 || *q == 2 ? *q : 0);
}

// The read side as a source of the field walk: dictionaries with the
// identifier of the reference they were reached through.
struct ReadSource {
    using Id = ObjectIdentifier;
    struct Node {
        Dict dict;
        std::optional<Id> id;
    };

    const pdf_syntax::xref::XRef& xref;
    std::optional<Array> fields;

    std::optional<Id> id_of(const Node& node) const { return node.id; }

    template <class F>
    void for_each_in(const Array& array, F&& f) const {
        auto it = array.raw_iter();
        while (auto item = it.next()) {
            if (const auto r = item->as_ref()) {
                // A fresh resolution per kid: a kid naming an ancestor is the
                // visited set's business, not a refused lookup's.
                // Read as any object, so that a stream is no field dictionary
                // here either (the writable model reads it as a stream).
                const auto object = xref.get<Object>(r->id());
                const Dict* dict = object ? object->as_dict() : nullptr;
                if (!dict) return;
                f(Node{*dict, r->id()});
            } else {
                const Object* direct = item->as_direct();
                const Dict* dict = direct ? direct->as_dict() : nullptr;
                if (!dict) return;
                f(Node{*dict, std::nullopt});
            }
        }
    }
    template <class F>
    void for_each_root(F&& f) const {
        if (fields) for_each_in(*fields, f);
    }
    template <class F>
    void for_each_kid(const Node& node, F&& f) const {
        if (const auto kids = node.dict.get<Array>("Kids")) for_each_in(*kids, f);
    }
};

std::vector<tree::ChoiceOption> read_options(const Dict& dict) {
    std::vector<tree::ChoiceOption> out;
    const auto opt = dict.get<Array>("Opt");
    if (!opt) return out;
    auto it = opt->iter<Object>();
    while (auto item = it.next()) {
        if (const auto* s = item->as_string()) {
            std::string t = text_of(*s);
            out.push_back({t, t});
        } else if (const auto* pair = item->as_array()) {
            const auto parts = pair->iter<Object>().collect();
            if (parts.size() < 2) continue;
            out.push_back({string_or_name(parts[0]).value_or(""), string_or_name(parts[1]).value_or("")});
        }
    }
    return out;
}

// The keys of a dictionary in the order they stand in the file (the
// writable side keeps that order too, so listing and filling pick the same
// state).
std::vector<const Name*> keys_in_file_order(const Dict& dict) {
    std::vector<std::pair<std::size_t, const Name*>> keys;
    for (const auto& [key, offset] : dict.offsets()) keys.emplace_back(offset, &key);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Name*> out;
    for (const auto& [offset, key] : keys) out.push_back(key);
    return out;
}

// The first key of /AP /N other than Off.
std::optional<std::string> read_on_state(const Dict& dict) {
    const auto ap = dict.get<Dict>("AP");
    if (!ap) return std::nullopt;
    const auto n = ap->get<Object>("N");
    const Dict* normal = n ? n->as_dict() : nullptr;
    if (!normal) return std::nullopt;
    for (const Name* key : keys_in_file_order(*normal))
        if (key->view() != "Off") return text_of(*key);
    return std::nullopt;
}

std::optional<tree::MkDict> read_mk(const Dict& dict) {
    const auto mk = dict.get<Dict>("MK");
    if (!mk) return std::nullopt;
    tree::MkDict out;
    out.border_color = parse_color_array(*mk, "BC");
    out.background_color = parse_color_array(*mk, "BG");
    out.caption = get_string_value(*mk, "CA");
    out.rollover_caption = get_string_value(*mk, "RC");
    out.alternate_caption = get_string_value(*mk, "AC");
    out.text_position = mk->get<std::uint32_t>("TP");
    out.rotation = mk->get<std::uint32_t>("R");
    return out;
}

// The turn of the normal appearance's /Matrix: of /N itself, or of the
// state /AS names when /N is a dictionary of states (else its first).
std::optional<std::uint32_t> read_appearance_turn(const Dict& dict) {
    const auto ap = dict.get<Dict>("AP");
    if (!ap) return std::nullopt;
    auto n = ap->get<Object>("N");
    if (!n) return std::nullopt;
    std::optional<Object> state;
    if (const Dict* states = n->as_dict()) {
        const auto as = dict.get<Name>("AS");
        if (as) state = states->get<Object>(as->view());
        if (!state) {
            const auto keys = keys_in_file_order(*states);
            if (!keys.empty()) state = states->get<Object>(keys.front()->view());
        }
        if (!state) return std::nullopt;
    }
    const Stream* stream = (state ? *state : *n).as_stream();
    if (!stream) return std::nullopt;
    const auto matrix = stream->dict().get<Array>("Matrix");
    if (!matrix) return std::nullopt;
    const auto m = matrix->iter<double>().collect();
    if (m.size() != 6) return std::nullopt;
    const auto turn = detail::quarter_turn(m[0], m[1], m[2], m[3]);
    if (!turn) return std::nullopt;
    return static_cast<std::uint32_t>(*turn);
}

std::optional<tree::Border> read_border(const Dict& dict) {
    const auto bs = dict.get<Dict>("BS");
    if (!bs) return std::nullopt;
    tree::Border out;
    out.width = bs->get<float>("W").value_or(1.0f);
    if (const auto s = bs->get<Name>("S"); s && !s->empty()) out.style = s->view()[0];
    return out;
}

std::optional<std::string> read_calculate_script(const Dict& dict) {
    const auto aa = dict.get<Dict>("AA");
    if (!aa) return std::nullopt;
    const auto c = aa->get<Dict>("C");
    if (!c) return std::nullopt;
    const auto s = c->get<Name>("S");
    if (!s || s->view() != "JavaScript") return std::nullopt;
    const auto js = c->get<Object>("JS");
    if (!js) return std::nullopt;
    if (const auto* str = js->as_string()) return text_of(*str);
    if (const auto* stream = js->as_stream()) {
        const auto data = stream->decoded();
        if (!data) return std::nullopt;
        return encoding::decode_pdf_text_bytes(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    }
    return std::nullopt;
}

FieldNode read_node(const Dict& dict, std::optional<ObjectIdentifier> id) {
    FieldNode n;
    n.partial_name = get_string_value(dict, "T").value_or("");
    n.has_partial_name = dict.contains_key("T");
    if (const auto ft = dict.get<Name>("FT")) {
        const std::string_view v = ft->view();
        if (v == "Tx") n.field_type = tree::FieldType::Text;
        if (v == "Btn") n.field_type = tree::FieldType::Button;
        if (v == "Ch") n.field_type = tree::FieldType::Choice;
        if (v == "Sig") n.field_type = tree::FieldType::Signature;
    }
    n.flags = dict.get<std::uint32_t>("Ff").value_or(0);
    if (const auto r = dict.get<Rect>("Rect")) {
        n.rect = std::array<float, 4>{static_cast<float>(r->x0), static_cast<float>(r->y0), static_cast<float>(r->x1),
                                      static_cast<float>(r->y1)};
    }
    if (const auto as = dict.get<Name>("AS")) n.appearance_state = text_of(*as);
    n.object_id = id;
    n.on_state = read_on_state(dict);
    n.alternate_name = get_string_value(dict, "TU");
    n.mapping_name = get_string_value(dict, "TM");
    n.value = parse_field_value(dict, "V");
    n.default_value = parse_field_value(dict, "DV");
    n.da = get_string_value(dict, "DA");
    n.quadding = read_quadding(dict);
    n.max_len = dict.get<std::uint32_t>("MaxLen");
    n.top_index = dict.get<std::uint32_t>("TI");
    n.options = read_options(dict);
    n.has_additional_actions = dict.contains_key("AA");
    n.annotation_flags = dict.get<std::uint32_t>("F");
    n.mk = read_mk(dict);
    n.appearance_turn = read_appearance_turn(dict);
    n.border = read_border(dict);
    return n;
}

// The first node of each identifier.
absl::flat_hash_map<ObjectIdentifier, std::size_t> index_by_id(const FieldTree& tree) {
    absl::flat_hash_map<ObjectIdentifier, std::size_t> out;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i)
        if (const auto& id = tree.nodes[i].object_id) out.try_emplace(*id, i);
    return out;
}

// Each element of the array read as an object, references resolved, up to
// the first that cannot be read; `f` gets the identifier of a referenced one.
template <class F>
void for_each_object(const pdf_syntax::xref::XRef& xref, const Array& array, F&& f) {
    auto it = array.raw_iter();
    while (auto item = it.next()) {
        if (const auto r = item->as_ref()) {
            auto object = xref.get<Object>(r->id());
            if (!object) return;
            f(*object, std::optional<ObjectIdentifier>(r->id()));
        } else if (const Object* direct = item->as_direct()) {
            f(*direct, std::optional<ObjectIdentifier>());
        } else {
            return;
        }
    }
}

}  // namespace

std::optional<std::string> get_string_value(const Dict& dict, std::string_view key) {
    const auto value = dict.get<Object>(key);
    if (!value) return std::nullopt;
    return string_or_name(*value);
}

std::optional<tree::FieldValue> parse_field_value(const Dict& dict, std::string_view key) {
    const auto value = dict.get<Object>(key);
    if (!value) return std::nullopt;
    if (auto text = string_or_name(*value)) return tree::FieldValue::of_text(std::move(*text));
    const auto* array = value->as_array();
    if (!array) return std::nullopt;
    std::vector<std::string> list;
    auto it = array->iter<Object>();
    while (auto item = it.next())
        if (auto text = string_or_name(*item)) list.push_back(std::move(*text));
    return tree::FieldValue::of_list(std::move(list));
}

std::optional<std::vector<float>> parse_color_array(const Dict& dict, std::string_view key) {
    const auto array = dict.get<Array>(key);
    if (!array) return std::nullopt;
    auto values = array->iter<float>().collect();
    if (values.empty()) return std::nullopt;
    return values;
}

std::optional<RadioWidgetState> radio_widget_state(const Dict& widget) {
    // The widget's place among its parent's kids, by its object number: the
    // kids are read afresh from the file, as the field walk reads them (a
    // kid read through the widget's own parent would be a cycle back to it).
    const auto self = widget.ctx().current_object();
    if (!self) return std::nullopt;
    const auto parent = widget.get<Dict>("Parent");
    if (!parent) return std::nullopt;
    const auto kids = parent->get<Array>("Kids");
    if (!kids) return std::nullopt;
    const pdf_syntax::xref::XRef& xref = widget.ctx().xref();
    std::vector<detail::RadioKid> read;
    std::optional<std::size_t> position;
    auto it = kids->raw_iter();
    while (auto element = it.next()) {
        std::optional<Dict> kid;
        const auto ref = element->as_ref();
        if (ref) {
            kid = xref.get<Dict>(ref->id());
        } else if (const Object* direct = element->as_direct(); direct && direct->as_dict()) {
            kid = *direct->as_dict();
        }
        if (!kid) break;  // where the field walk stops reading them too
        if (ref && ref->id() == *self && !position) position = read.size();
        std::optional<std::string> state;
        if (const auto as = kid->get<Name>("AS")) state = text_of(*as);
        read.push_back({read_on_state(*kid), std::move(state)});
    }
    if (!position) return std::nullopt;
    // The value and the options as the field model takes them: from the
    // field up through its ancestors.
    std::optional<std::string> value;
    std::vector<std::string> exports;
    std::optional<Dict> at = parent;
    for (int depth = 0; at && depth < 100 && (!value || exports.empty()); ++depth) {
        if (!value)
            if (const auto v = parse_field_value(*at, "V")) value = v->joined();
        if (exports.empty())
            for (const auto& o : read_options(*at)) exports.push_back(o.export_value);
        at = at->get<Dict>("Parent");
    }
    const auto states = detail::radio_on_states(read, exports, value);
    const std::string& state = states[*position];
    return RadioWidgetState{state, detail::radio_kid_chosen(read[*position], state, value)};
}

std::optional<Dict> acroform_dict(const pdf_syntax::xref::XRef& xref) {
    const auto root = xref.root_ref();
    if (!root) return std::nullopt;
    const auto catalog = xref.get<Dict>(*root);
    if (!catalog) return std::nullopt;
    return catalog->get<Dict>("AcroForm");
}

std::optional<FieldTree> parse_acroform(const pdf_syntax::pdf::Pdf& pdf) {
    const auto& xref = pdf.xref();
    const auto form = acroform_dict(xref);
    if (!form) return std::nullopt;

    FieldTree tree;
    tree.da = get_string_value(*form, "DA");
    tree.quadding = read_quadding(*form);
    tree.need_appearances = form->get<bool>("NeedAppearances").value_or(false);
    tree.sig_flags = form->get<std::uint32_t>("SigFlags").value_or(0);

    const ReadSource source{xref, form->get<Array>("Fields")};
    // The page each node's /P names, by the reference's identifier.
    std::vector<std::optional<ObjectIdentifier>> named_page;
    auto enter = [&](const ReadSource::Node& node, std::optional<std::size_t> parent) {
        const std::size_t self = tree.nodes.size();
        tree.nodes.push_back(read_node(node.dict, node.id));
        const auto p = node.dict.get_ref("P");
        named_page.push_back(p ? std::optional(p->id()) : std::nullopt);
        FieldNode& added = tree.nodes.back();
        if (parent) added.parent = FieldId{*parent};
        if (auto script = read_calculate_script(node.dict)) tree.calculate_scripts[FieldId{self}] = std::move(*script);
        if (parent) tree.nodes[*parent].children.push_back(FieldId{self});
        return self;
    };
    detail::walk_fields(source, enter);

    const auto by_id = index_by_id(tree);
    if (const auto co = form->get<Array>("CO")) {
        for_each_object(xref, *co, [&](const Object& object, std::optional<ObjectIdentifier> id) {
            if (!id || !object.as_dict()) return;
            if (const auto it = by_id.find(*id); it != by_id.end()) tree.co_fields.push_back(FieldId{it->second});
        });
    }
    // A widget listed in the /Annots of several pages (pages that share one
    // annotation array, or copies that kept the original's widgets) is drawn
    // on each of them but filled through one control: the one on the page its
    // /P names, when that page lists it, else on the first page that lists it.
    // The last page, which would otherwise win, is often one the user never
    // looks at for the field.
    std::vector<bool> on_named_page(tree.nodes.size(), false);
    const auto& pages = pdf.pages().pages();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto annots = pages[p].raw().get<Array>("Annots");
        if (!annots) continue;
        const auto page_id = pages[p].raw().ctx().current_object();
        for_each_object(xref, *annots, [&](const Object& object, std::optional<ObjectIdentifier> id) {
            if (!id || !object.as_dict()) return;
            const auto it = by_id.find(*id);
            if (it == by_id.end()) return;
            FieldNode& node = tree.nodes[it->second];
            const bool named_here = page_id && named_page[it->second] == page_id;
            if (!node.page_index || (named_here && !on_named_page[it->second])) {
                if (node.page_index && *node.page_index != p) node.other_pages.push_back(*node.page_index);
                node.page_index = p;
                on_named_page[it->second] = named_here;
            } else if (*node.page_index != p && (node.other_pages.empty() || node.other_pages.back() != p)) {
                node.other_pages.push_back(p);
            }
        });
    }
    for (FieldNode& node : tree.nodes) std::sort(node.other_pages.begin(), node.other_pages.end());
    return tree;
}

}  // namespace folivane_forms::parse
