#include "pdf_compliance/tagged.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <limits>

#include "pdf_syntax/object.hpp"

namespace pdf_compliance::tagged {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::MaybeRef;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::String;

std::pair<std::uint16_t, std::uint16_t> StructureTreeDetails::spans(const ElementPath& path) const {
    const ElementDetails* d = find(path);
    if (d == nullptr) return {1, 1};
    return {d->row_span, d->col_span};
}

std::optional<std::size_t> StructureTreeDetails::mcid_page(const ElementPath& path, std::size_t index) const {
    const ElementDetails* d = find(path);
    if (d == nullptr || index >= d->mcid_pages.size()) return std::nullopt;
    return d->mcid_pages[index];
}

void StructureTreeDetails::insert(const ElementPath& path, ElementDetails details) {
    map_.insert_or_assign(path, std::move(details));
}

const ElementDetails* StructureTreeDetails::find(const ElementPath& path) const {
    auto it = map_.find(path);
    return it == map_.end() ? nullptr : &it->second;
}

namespace {

// A value with the identifier of the indirect object it was read as (none
// for a value written directly inside another object).
struct Resolved {
    Object object;
    std::optional<ObjectIdentifier> id;
};

std::optional<Resolved> resolve(const MaybeRef<Object>& raw, const pdf_syntax::reader::ReaderContext& ctx) {
    if (auto reference = raw.as_ref()) {
        auto object = ctx.xref().get_with<Object>(reference->id(), ctx);
        if (!object) return std::nullopt;
        return Resolved{std::move(*object), reference->id()};
    }
    return Resolved{*raw.as_direct(), std::nullopt};
}

std::optional<Resolved> entry(const Dict& dict, std::string_view key) {
    auto raw = dict.get_raw<Object>(key);
    if (!raw) return std::nullopt;
    return resolve(*raw, dict.ctx());
}

// Elements of an array in order, references followed, with their
// identifiers; the walk ends at the first element that cannot be read or
// whose reference does not resolve (a reference back to an ancestor among them).
template <class F>
void for_each_element(const Array& array, F&& visit) {
    auto it = array.raw_iter();
    while (auto raw = it.next()) {
        auto element = resolve(*raw, array.ctx());
        if (!element) return;
        visit(*element);
    }
}

std::string name_text(const Name& name) {
    if (!pdf_syntax::object::name::is_utf8(name.as_bytes())) return "<invalid>";
    return std::string(name.view());
}

std::optional<std::string> string_text(const Dict& dict, std::string_view key) {
    auto s = dict.get<String>(key);
    if (!s || !pdf_syntax::object::name::is_utf8(s->as_bytes())) return std::nullopt;
    return std::string(s->view());
}

std::int32_t low_32_bits(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The page list of the catalog's /Pages tree and where each object stands in
// it first.
struct PageList {
    std::vector<std::optional<ObjectIdentifier>> pages;
    absl::flat_hash_map<ObjectIdentifier, std::size_t> first_index;
    // Intermediate nodes already walked, by the object they were read from
    // and the position of their text: a node listed under many parents would
    // otherwise be walked once per listing, and a crafted tree multiplies
    // that at every level. Well-formed trees list every node once.
    absl::flat_hash_set<std::pair<ObjectIdentifier, const std::uint8_t*>> walked;

    void add(std::optional<ObjectIdentifier> id) {
        if (id) first_index.try_emplace(*id, pages.size());
        pages.push_back(id);
    }
};

void collect_pages(const Dict& node, std::optional<ObjectIdentifier> id, std::size_t depth, PageList& list) {
    if (depth > MAX_PAGE_TREE_DEPTH) return;
    auto kids_entry = entry(node, "Kids");
    const Array* kids = kids_entry ? kids_entry->object.as_array() : nullptr;
    if (kids == nullptr) {
        list.add(id);
        return;
    }
    const ObjectIdentifier within = node.ctx().current_object().value_or(ObjectIdentifier{-1, -1});
    if (!list.walked.insert({within, node.data().bytes().data()}).second) return;
    for_each_element(*kids, [&](const Resolved& kid) {
        const Dict* dict = kid.object.as_dict();
        if (dict == nullptr) return;
        if (dict->contains_key("Kids")) {
            collect_pages(*dict, kid.id, depth + 1, list);
        } else {
            list.add(kid.id);
        }
    });
}

// The namespaces of a PDF 2.0 structure tree. An element's /NS names the
// namespace its type belongs to; a namespace's /RoleMapNS maps a type to a
// type of another namespace (a name alone: of the default one), and so on
// until one of the standard namespaces, whose types need no mapping.
struct Namespace {
    bool standard = false;
    // The namespace of PDF 1.7's standard types, the default one, whose
    // other types the tree's /RoleMap maps.
    bool default_namespace = false;
    // type -> the type it maps to, and that type's namespace (none: the
    // default namespace)
    absl::flat_hash_map<std::string, std::pair<std::string, std::optional<ObjectIdentifier>>> role_map;
};
using Namespaces = absl::flat_hash_map<ObjectIdentifier, Namespace>;

// Longest chain of namespace mappings followed for one type: a cycle among
// namespaces stops there with the type reached.
constexpr int MAX_NAMESPACE_STEPS = 16;

Namespaces read_namespaces(const Dict& root) {
    Namespaces out;
    auto list = entry(root, "Namespaces");
    const Array* array = list ? list->object.as_array() : nullptr;
    if (array == nullptr) return out;
    for_each_element(*array, [&](const Resolved& item) {
        const Dict* dict = item.object.as_dict();
        if (dict == nullptr || !item.id) return;
        Namespace ns;
        if (auto uri = dict->get<String>("NS")) {
            ns.default_namespace = uri->view() == "http://iso.org/pdf/ssn";
            ns.standard = ns.default_namespace || uri->view() == "http://iso.org/pdf2/ssn";
        }
        if (auto map = dict->get<Dict>("RoleMapNS")) {
            auto entries = map->entries();
            while (auto e = entries.next()) {
                auto raw = std::move(e->second);
                auto value = raw.resolve(map->ctx());
                if (!value) continue;
                if (const Name* n = value->as_name()) {
                    ns.role_map.insert_or_assign(name_text(e->first), std::pair{name_text(*n), std::nullopt});
                } else if (const Array* a = value->as_array()) {
                    // [type namespace]: the namespace by its reference.
                    auto it = a->raw_iter();
                    auto first = it.next();
                    auto second = it.next();
                    const Object* target = first ? first->as_direct() : nullptr;
                    const Name* target_name = target ? target->as_name() : nullptr;
                    if (target_name == nullptr) continue;
                    std::optional<ObjectIdentifier> target_ns;
                    if (second && second->as_ref()) target_ns = second->as_ref()->id();
                    ns.role_map.insert_or_assign(name_text(e->first), std::pair{name_text(*target_name), target_ns});
                }
            }
        }
        out.insert_or_assign(*item.id, std::move(ns));
    });
    return out;
}

struct Context {
    const std::map<std::string, std::string>& role_map;
    const Namespaces& namespaces;
    const PageList& pages;
};

// The type an element's type maps to: through its namespace's mappings when
// it names one of the tree's namespaces, else through the /RoleMap of the
// default namespace.
std::string mapped_type(const Dict& element, const std::string& type, const Context& cx) {
    std::optional<ObjectIdentifier> ns_id;
    if (!cx.namespaces.empty()) {
        if (auto raw = element.get_raw<Object>("NS"); raw && raw->as_ref()) ns_id = raw->as_ref()->id();
    }
    std::string current = type;
    for (int step = 0; step < MAX_NAMESPACE_STEPS; ++step) {
        const auto ns = ns_id ? cx.namespaces.find(*ns_id) : cx.namespaces.end();
        if (ns == cx.namespaces.end() || ns->second.default_namespace) {
            // The default namespace (or one the tree does not list): the
            // role map of earlier versions, one step.
            if (auto it = cx.role_map.find(current); it != cx.role_map.end()) return it->second;
            return current;
        }
        // A standard namespace's types need no mapping; another
        // namespace's type without one stays unmapped.
        const auto it = ns->second.role_map.find(current);
        if (ns->second.standard || it == ns->second.role_map.end()) return current;
        current = it->second.first;
        ns_id = it->second.second;
        if (!ns_id) return current;
    }
    return current;
}

struct WalkState {
    absl::flat_hash_set<ObjectIdentifier> visited;
    ElementPath path;
    StructureTreeDetails details;
};

// The page a dictionary's own /Pg names: an indirect dictionary that stands
// in the page list.
std::optional<std::size_t> page_of(const Dict& dict, const Context& cx) {
    auto raw = dict.get_raw<Object>("Pg");
    if (!raw) return std::nullopt;
    auto reference = raw->as_ref();
    if (!reference) return std::nullopt;
    if (!dict.ctx().xref().get_with<Dict>(reference->id(), dict.ctx())) return std::nullopt;
    auto it = cx.pages.first_index.find(reference->id());
    if (it == cx.pages.first_index.end()) return std::nullopt;
    return it->second;
}

struct McidRef {
    std::int32_t mcid;
    std::optional<std::size_t> page;
};

std::optional<McidRef> mcid_of(const Dict& reference, const Context& cx) {
    auto mcid = reference.get<Number>("MCID");
    if (!mcid) return std::nullopt;
    return McidRef{low_32_bits(mcid->as_i64()), page_of(reference, cx)};
}

void collect_mcids(const Dict& element, const Context& cx, StructElement& out, ElementDetails& details) {
    auto k = element.get<Object>("K");
    if (!k) return;
    auto push = [&](const McidRef& m) {
        out.mcids.push_back(m.mcid);
        details.mcid_pages.push_back(m.page);
    };
    if (const Number* n = k->as_number()) {
        push({low_32_bits(n->as_i64()), std::nullopt});
    } else if (const Dict* d = k->as_dict()) {
        if (auto m = mcid_of(*d, cx)) push(*m);
    } else if (const Array* a = k->as_array()) {
        auto it = a->flex_iter();
        while (auto item = it.next<Object>()) {
            if (const Number* n = item->as_number()) {
                push({low_32_bits(n->as_i64()), std::nullopt});
            } else if (const Dict* d = item->as_dict()) {
                if (auto m = mcid_of(*d, cx)) push(*m);
            }
        }
    }
}

std::optional<std::uint16_t> span_of(const Dict& attributes, std::string_view key) {
    auto n = attributes.get<Number>(key);
    if (!n) return std::nullopt;
    const std::int64_t v = n->as_i64();
    if (v < 2) return 1;
    if (v > std::numeric_limits<std::uint16_t>::max()) return std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(v);
}

void parse_spans(const Dict& element, ElementDetails& details) {
    auto a = element.get<Object>("A");
    if (!a) return;
    std::optional<std::uint16_t> row;
    std::optional<std::uint16_t> col;
    if (const Dict* d = a->as_dict()) {
        row = span_of(*d, "RowSpan");
        col = span_of(*d, "ColSpan");
    } else if (const Array* arr = a->as_array()) {
        auto it = arr->flex_iter();
        while (auto item = it.next<Object>()) {
            const Dict* d = item->as_dict();
            if (d == nullptr) continue;
            if (!row) row = span_of(*d, "RowSpan");
            if (!col) col = span_of(*d, "ColSpan");
        }
    }
    details.row_span = row.value_or(1);
    details.col_span = col.value_or(1);
}

std::vector<StructElement> parse_children(const Dict& parent, std::size_t depth, std::optional<std::size_t> inherited,
                                          const Context& cx, WalkState& state);

std::optional<StructElement> parse_struct_elem(const Dict& element, std::optional<ObjectIdentifier> id,
                                               std::size_t depth, std::optional<std::size_t> inherited,
                                               const Context& cx, WalkState& state) {
    if (depth >= MAX_ELEMENT_DEPTH) return std::nullopt;
    if (id && !state.visited.insert(*id).second) return std::nullopt;
    if (auto type = element.get<Name>("Type"); type && *type != "StructElem") return std::nullopt;

    StructElement out;
    if (auto s = element.get<Name>("S")) out.struct_type = name_text(*s);
    out.mapped_type = mapped_type(element, out.struct_type, cx);
    out.alt = string_text(element, "Alt");
    out.actual_text = string_text(element, "ActualText");
    out.has_actual_text = element.get<String>("ActualText").has_value();
    out.lang = string_text(element, "Lang");
    out.page = page_of(element, cx);
    if (!out.page) out.page = inherited;
    if (!out.page && cx.pages.pages.size() == 1) out.page = 0;

    ElementDetails details;
    collect_mcids(element, cx, out, details);
    parse_spans(element, details);
    out.kids = parse_children(element, depth + 1, out.page, cx, state);
    state.details.insert(state.path, std::move(details));
    return out;
}

std::vector<StructElement> parse_children(const Dict& parent, std::size_t depth, std::optional<std::size_t> inherited,
                                          const Context& cx, WalkState& state) {
    std::vector<StructElement> kids;
    auto k = entry(parent, "K");
    if (!k) return kids;
    const std::optional<std::size_t> page = page_of(parent, cx).or_else([&] { return inherited; });
    auto try_element = [&](const Dict& dict, std::optional<ObjectIdentifier> id) {
        state.path.push_back(kids.size());
        if (auto element = parse_struct_elem(dict, id, depth, page, cx, state)) kids.push_back(std::move(*element));
        state.path.pop_back();
    };
    if (const Dict* d = k->object.as_dict()) {
        if (!d->contains_key("MCID")) try_element(*d, k->id);
    } else if (const Array* a = k->object.as_array()) {
        for_each_element(*a, [&](const Resolved& item) {
            const Dict* d = item.object.as_dict();
            if (d == nullptr || d->contains_key("MCID")) return;
            if (auto type = d->get<Name>("Type"); type && (*type == "MCR" || *type == "OBJR")) return;
            try_element(*d, item.id);
        });
    }
    return kids;
}

}  // namespace

std::optional<std::pair<StructureTree, StructureTreeDetails>> parse_with_details(const pdf_syntax::pdf::Pdf& pdf) {
    const auto& xref = pdf.xref();
    auto root_id = xref.root_ref();
    if (!root_id) return std::nullopt;
    auto catalog = xref.get<Dict>(*root_id);
    if (!catalog) return std::nullopt;
    auto root = catalog->get<Dict>("StructTreeRoot");
    if (!root) return std::nullopt;

    StructureTree tree;
    if (auto role_map = root->get<Dict>("RoleMap")) {
        auto entries = role_map->entries();
        while (auto e = entries.next()) {
            auto value = std::move(e->second).resolve(role_map->ctx());
            if (!value) continue;
            if (const Name* n = value->as_name()) tree.role_map.insert_or_assign(name_text(e->first), name_text(*n));
        }
    }

    PageList pages;
    if (auto node = entry(*catalog, "Pages"); node && node->object.as_dict())
        collect_pages(*node->object.as_dict(), node->id, 0, pages);

    const Namespaces namespaces = read_namespaces(*root);
    const Context cx{tree.role_map, namespaces, pages};
    WalkState state;
    tree.kids = parse_children(*root, 0, std::nullopt, cx, state);
    tree.lang = string_text(*catalog, "Lang");
    return std::pair{std::move(tree), std::move(state.details)};
}

}  // namespace pdf_compliance::tagged
