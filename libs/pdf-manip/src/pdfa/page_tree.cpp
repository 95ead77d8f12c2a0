// The page tree of a conversion: left alone when sound, its /Parent links
// mended when they are its only fault, rebuilt balanced otherwise.
#include <array>
#include <map>
#include <set>
#include <vector>

#include "pdf_manip/pdfa.hpp"

namespace pdf_manip::pdfa {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

// PDF/A-1's limit on array length.
constexpr std::size_t PDFA1_MAX_ARRAY = 8191;
constexpr std::size_t MAX_DEPTH = 256;
constexpr std::size_t BALANCED_KIDS = 256;
constexpr std::array<std::string_view, 4> INHERITED = {"Resources", "MediaBox", "CropBox", "Rotate"};

std::optional<ObjectId> pages_root(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Object* pages = (*catalog)->find("Pages");
    const ObjectId* ref = pages ? pages->if_reference() : nullptr;
    if (!ref) return std::nullopt;
    return *ref;
}

const Dictionary* dict_at(const Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    return found == document.objects.end() ? nullptr : found->second.if_dict();
}

const Array* kids_of(const Document& document, const Dictionary& node) {
    const Object* kids = node.find("Kids");
    if (!kids) return nullptr;
    if (const ObjectId* ref = kids->if_reference()) {
        const auto found = document.objects.find(*ref);
        return found == document.objects.end() ? nullptr : found->second.if_array();
    }
    return kids->if_array();
}

bool type_is(const Dictionary& dict, std::string_view type) {
    const Object* t = dict.find("Type");
    const std::string* name = t ? t->if_name() : nullptr;
    return name && *name == type;
}

struct HealthWalk {
    const Document& document;
    std::set<ObjectId> seen;
    bool broken = false;
    bool parents = false;

    // The number of leaves below `id`.
    std::uint64_t node(ObjectId id, std::optional<ObjectId> parent, std::size_t depth) {
        if (broken) return 0;
        if (depth > MAX_DEPTH || !seen.insert(id).second) {
            broken = true;
            return 0;
        }
        const Dictionary* dict = dict_at(document, id);
        if (!dict) {
            broken = true;
            return 0;
        }
        const Object* up = dict->find("Parent");
        const ObjectId* up_ref = up ? up->if_reference() : nullptr;
        if (parent ? !(up_ref && *up_ref == *parent) : up != nullptr) parents = true;
        if (type_is(*dict, "Page")) return 1;
        if (!type_is(*dict, "Pages")) {
            broken = true;
            return 0;
        }
        const Array* kids = kids_of(document, *dict);
        if (!kids || kids->size() > PDFA1_MAX_ARRAY) {
            broken = true;
            return 0;
        }
        std::uint64_t leaves = 0;
        for (const Object& kid : *kids) {
            const ObjectId* ref = kid.if_reference();
            if (!ref) {
                broken = true;
                return 0;
            }
            leaves += node(*ref, id, depth + 1);
        }
        const Object* count = dict->find("Count");
        const std::int64_t* n = count ? count->if_integer() : nullptr;
        if (!n || *n < 0 || static_cast<std::uint64_t>(*n) != leaves) broken = true;
        return leaves;
    }
};

// The inheritable attributes each page finds on the way down from the root,
// by the walk a reader makes (a broken /Parent chain cannot be trusted).
struct InheritWalk {
    const Document& document;
    std::set<ObjectId> seen;
    std::map<ObjectId, std::map<std::string_view, Object>> found;
    std::vector<ObjectId> nodes;

    void node(ObjectId id, std::map<std::string_view, Object> inherited, std::size_t depth) {
        if (depth > MAX_DEPTH || !seen.insert(id).second) return;
        const Dictionary* dict = dict_at(document, id);
        if (!dict) return;
        for (const std::string_view key : INHERITED)
            if (const Object* value = dict->find(key)) inherited[key] = *value;
        const Array* kids = type_is(*dict, "Page") ? nullptr : kids_of(document, *dict);
        if (!kids) {
            found.emplace(id, std::move(inherited));
            return;
        }
        nodes.push_back(id);
        for (const Object& kid : *kids)
            if (const ObjectId* ref = kid.if_reference()) node(*ref, inherited, depth + 1);
    }
};

// The walk of `has_no_pages`: the pages below a node, and whether the tree
// is damaged on the way.
struct PresenceWalk {
    const Document& document;
    std::set<ObjectId> seen;
    bool damaged = false;
    std::size_t pages = 0;

    void node(ObjectId id, std::size_t depth) {
        if (damaged) return;
        const auto found = document.objects.find(id);
        if (found == document.objects.end() || depth > MAX_DEPTH) {
            damaged = true;
            return;
        }
        const Dictionary* dict = found->second.if_dict();
        // A node as the tree walk takes one: /Type /Pages, or /Kids on
        // anything but a page.
        const bool branch = dict && (type_is(*dict, "Pages") || (dict->has("Kids") && !type_is(*dict, "Page")));
        if (!branch) {
            if (depth == 0) damaged = true;
            if (is_page_object(document, id)) ++pages;
            return;
        }
        if (!seen.insert(id).second) {
            damaged = true;
            return;
        }
        const Array* kids = kids_of(document, *dict);
        if (!kids) {
            damaged = true;
            return;
        }
        for (const Object& kid : *kids) {
            const ObjectId* ref = kid.if_reference();
            if (!ref) {
                damaged = true;
                return;
            }
            node(*ref, depth + 1);
        }
    }
};

}  // namespace

bool is_page_object(const Document& document, ObjectId id) {
    const Dictionary* dict = dict_at(document, id);
    if (!dict) return false;
    if (const Object* type = dict->find("Type"); type && type->if_name()) return *type->if_name() == "Page";
    if (dict->has("Contents") || dict->has("Resources") || dict->has("MediaBox")) return true;
    return !dict->has("Subtype") && !dict->has("BaseFont");
}

bool has_no_pages(const Document& document) {
    const auto root = pages_root(document);
    if (!root) return false;
    PresenceWalk walk{document, {}, false, 0};
    walk.node(*root, 0);
    return !walk.damaged && walk.pages == 0;
}

PageTreeHealth page_tree_health(const Document& document) {
    const auto root = pages_root(document);
    if (!root) return PageTreeHealth::Broken;
    HealthWalk walk{document, {}, false, false};
    walk.node(*root, std::nullopt, 0);
    if (walk.broken) return PageTreeHealth::Broken;
    return walk.parents ? PageTreeHealth::ParentsOnly : PageTreeHealth::Healthy;
}

std::size_t rebuild_page_tree(Document& document, std::size_t max_kids) {
    max_kids = std::max<std::size_t>(max_kids, 2);
    // A page held directly in a /Kids array has no id to list it by.
    document.make_page_objects_indirect();
    // Pages in the order readers show them, each once.
    std::vector<ObjectId> pages;
    std::set<ObjectId> listed;
    for (const auto& [number, id] : document.get_pages())
        if (is_page_object(document, id) && listed.insert(id).second) pages.push_back(id);
    if (pages.empty()) return 0;

    InheritWalk inherit{document, {}, {}, {}};
    if (const auto root = pages_root(document)) inherit.node(*root, {}, 0);
    for (const ObjectId page : pages) {
        Dictionary* dict = document.objects.find(page)->second.if_dict();
        // A page that did not say what it is says so now: readers that go
        // by /Type would otherwise take it for a damaged kid.
        if (!type_is(*dict, "Page")) dict->set("Type", Object::name("Page"));
        const auto attrs = inherit.found.find(page);
        for (const std::string_view key : INHERITED) {
            if (dict->has(key)) continue;
            if (attrs != inherit.found.end())
                if (const auto value = attrs->second.find(key); value != attrs->second.end())
                    dict->set(key, value->second);
        }
        // Readers take US Letter for a page without a box; saying so keeps
        // the page as it was shown and makes it valid.
        if (!dict->has("MediaBox"))
            dict->set("MediaBox", Object(Array{Object(0), Object(0), Object(612), Object(792)}));
    }

    // Level by level: nodes of at most `max_kids` kids, filled evenly.
    struct Level {
        std::vector<ObjectId> ids;
        std::vector<std::uint64_t> leaves;
    };
    Level level{pages, std::vector<std::uint64_t>(pages.size(), 1)};
    while (true) {
        const std::size_t n = level.ids.size();
        const std::size_t groups = (n + max_kids - 1) / max_kids;
        Level up;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t from = g * n / groups;
            const std::size_t to = (g + 1) * n / groups;
            Array kids;
            std::uint64_t count = 0;
            for (std::size_t i = from; i < to; ++i) {
                kids.emplace_back(level.ids[i]);
                count += level.leaves[i];
            }
            Dictionary node;
            node.set("Type", Object("Pages"));
            node.set("Kids", Object(std::move(kids)));
            node.set("Count", Object(static_cast<std::int64_t>(count)));
            const ObjectId id = document.add_object(Object(std::move(node)));
            for (std::size_t i = from; i < to; ++i)
                document.objects.find(level.ids[i])->second.if_dict()->set("Parent", Object(id));
            up.ids.push_back(id);
            up.leaves.push_back(count);
        }
        level = std::move(up);
        if (level.ids.size() == 1) break;
    }
    if (auto catalog = document.catalog_mut()) (*catalog)->set("Pages", Object(level.ids.front()));
    // The old nodes go: their attributes are on the pages now, and left in
    // the file their broken /Kids and /Count would still be read by tools
    // that walk every object.
    for (const ObjectId node : inherit.nodes)
        if (!listed.contains(node)) document.objects.erase(node);
    return pages.size();
}

namespace {

// A truncated or damaged file can list content streams that are not there:
// a reference to no stream is dropped from a page's /Contents (readers skip
// it with a warning, and a PDF/A file must not need that); a page left
// without any loses the entry and is blank, as readers show it.
void drop_missing_contents(Document& document) {
    const auto is_stream = [&](const Object& element) {
        const ObjectId* ref = element.if_reference();
        if (ref == nullptr) return false;
        const auto it = document.objects.find(*ref);
        return it != document.objects.end() && it->second.is_stream();
    };
    for (const auto& [number, page] : document.get_pages()) {
        auto dict = document.get_dictionary_mut(page);
        if (!dict) continue;
        Object* contents = (*dict)->find_mut("Contents");
        if (contents == nullptr) continue;
        // /Contents may name an array object of streams (as
        // "/Contents 12 0 R" with 12 0 obj [9 0 R 13 0 R]): its streams are
        // the page's, taken into the page as its own array.
        if (const ObjectId* ref = contents->if_reference()) {
            const auto it = document.objects.find(*ref);
            if (it != document.objects.end() && it->second.if_array()) *contents = it->second;
        }
        if (auto* array = contents->if_array()) {
            std::erase_if(*array, [&](const Object& element) { return !is_stream(element); });
            if (array->empty()) (*dict)->remove("Contents");
        } else if (!is_stream(*contents)) {
            (*dict)->remove("Contents");
        }
    }
}

// A page that inherits its resources from a page-tree node gets them as its
// own: validators of PDF/A-2 and later want each content stream's resources
// explicitly associated with it, and later steps that add a resource to a
// page would otherwise hide the inherited ones. A node's direct resource
// dictionary becomes one object that the node and its pages share, so a
// document of many pages does not copy it into each.
void make_inherited_resources_explicit(Document& document) {
    const auto root = pages_root(document);
    if (!root) return;
    InheritWalk walk{document, {}, {}, {}};
    walk.node(*root, {}, 0);
    bool inherits = false;
    for (const auto& [page, attrs] : walk.found) {
        const Dictionary* dict = dict_at(document, page);
        if (dict && !dict->has("Resources") && attrs.contains("Resources")) inherits = true;
    }
    if (!inherits) return;
    for (const ObjectId node : walk.nodes) {
        auto dict = document.get_dictionary_mut(node);
        if (!dict) continue;
        Object* resources = (*dict)->find_mut("Resources");
        if (resources == nullptr || !resources->if_dict()) continue;
        Object moved = std::move(*resources);
        const ObjectId shared = document.add_object(std::move(moved));
        // The map may have moved while the object was added.
        (*document.get_dictionary_mut(node))->set("Resources", Object(shared));
    }
    InheritWalk again{document, {}, {}, {}};
    again.node(*root, {}, 0);
    for (const auto& [page, attrs] : again.found) {
        const auto value = attrs.find("Resources");
        if (value == attrs.end()) continue;
        auto dict = document.get_dictionary_mut(page);
        if (!dict || (*dict)->has("Resources")) continue;
        (*dict)->set("Resources", value->second);
    }
}

// A page that has no resources, of its own or inherited, gets an empty
// dictionary: the entry is required of every page, and PDFBox Preflight
// refuses a page without it. A page whose only marks are its annotations
// (their appearances carry their own resources) has nothing to list.
void add_missing_resources(Document& document) {
    const auto root = pages_root(document);
    if (!root) return;
    InheritWalk walk{document, {}, {}, {}};
    walk.node(*root, {}, 0);
    for (const auto& [page, attrs] : walk.found) {
        if (attrs.contains("Resources")) continue;
        auto dict = document.get_dictionary_mut(page);
        if (!dict || !type_is(**dict, "Page")) continue;
        (*dict)->set("Resources", Object(Dictionary{}));
    }
}

}  // namespace

StepResult repair_page_tree(PdfAConversion& conversion) {
    Document& document = conversion.document;
    switch (page_tree_health(document)) {
        case PageTreeHealth::Healthy:
            make_inherited_resources_explicit(document);
            add_missing_resources(document);
            drop_missing_contents(document);
            return {};
        case PageTreeHealth::ParentsOnly:
            document.mend_page_parents();
            make_inherited_resources_explicit(document);
            add_missing_resources(document);
            drop_missing_contents(document);
            return {};
        case PageTreeHealth::Broken:
            break;
    }
    if (rebuild_page_tree(document, BALANCED_KIDS) == 0)
        return std::unexpected(ManipError::message("no pages to rebuild the page tree from"));
    conversion.report.page_tree_repaired = true;
    add_missing_resources(document);
    drop_missing_contents(document);
    return {};
}

}  // namespace pdf_manip::pdfa
