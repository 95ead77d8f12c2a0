// The "root_repair" step: the catalog entries PDF/A forbids or restricts.
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/coded_text.hpp"
#include "output_steps.hpp"
#include "pdf_manip/signatures.hpp"

namespace pdf_manip::pdfa {

namespace {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// The dictionary under `key` for changing, direct or through a reference.
Dictionary* dict_mut(Document& document, Dictionary& holder, std::string_view key) {
    Object* value = holder.find_mut(key);
    if (!value) return nullptr;
    if (auto* direct = value->if_dict()) return direct;
    if (const ObjectId* ref = value->if_reference()) {
        const ObjectId id = *ref;
        if (auto d = document.get_dictionary_mut(id)) return *d;
    }
    return nullptr;
}

// The groups an /Order array lists, through its nested arrays (at most 32
// deep: the array is a tree the producer wrote).
void listed_groups(const Document& document, const Object& order, std::set<ObjectId>& out, int depth) {
    const Object* value = &order;
    if (const ObjectId* ref = value->if_reference()) {
        if (depth > 0) out.insert(*ref);
        const auto it = document.objects.find(*ref);
        if (it == document.objects.end() || !it->second.if_array()) return;
        value = &it->second;
    }
    const auto* array = value->if_array();
    if (array == nullptr || depth > 32) return;
    for (const Object& element : *array) listed_groups(document, element, out, depth + 1);
}

// The /Order array of a configuration for changing, direct or through a
// reference; none when the configuration has none.
folivane_objkit::object::Array* order_mut(Document& document, Dictionary& config) {
    Object* value = config.find_mut("Order");
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) {
        const auto it = document.objects.find(*ref);
        value = it == document.objects.end() ? nullptr : &it->second;
    }
    return value ? value->if_array() : nullptr;
}

// "1.7" above "1.4"; text that is no version counts as none above.
bool version_above(std::string_view version, std::string_view header) {
    const auto parse = [](std::string_view text) -> std::pair<int, int> {
        int major = 0, minor = 0;
        std::size_t at = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && major < 100)
            major = major * 10 + (text[at++] - '0');
        if (at < text.size() && text[at] == '.') ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && minor < 100)
            minor = minor * 10 + (text[at++] - '0');
        return {major, minor};
    };
    return parse(version) > parse(header);
}

bool is_page_reference(const Document& document, const Object& value) {
    const ObjectId* id = value.if_reference();
    if (!id) return false;
    const auto page = document.get_dictionary(*id);
    return page && (*page)->has_type("Page");
}

// Links one outline level anew from its /First along /Next: each item's
// /Parent, /Prev and /Next, the parent's /First and /Last, and the /Count of
// every item with items below it (its sign, open or closed, kept; an item
// without one closed). A destination on a page that is not there goes.
// Returns the items shown of this level when it is open. Each item is
// visited once, so a loop in the chain ends it there.
std::int64_t mend_outline_level(Document& document, ObjectId parent, std::set<ObjectId>& seen, int depth) {
    if (depth > 64) return 0;
    std::vector<ObjectId> items;
    {
        const auto parent_dict = document.get_dictionary(parent);
        if (!parent_dict) return 0;
        const Object* next = (*parent_dict)->find("First");
        while (next) {
            const ObjectId* id = next->if_reference();
            if (!id || !seen.insert(*id).second) break;
            const auto item = document.get_dictionary(*id);
            if (!item) break;
            items.push_back(*id);
            next = (*item)->find("Next");
        }
    }
    std::int64_t shown = static_cast<std::int64_t>(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::int64_t below = mend_outline_level(document, items[k], seen, depth + 1);
        auto item = document.get_dictionary_mut(items[k]);
        if (!item) continue;
        Dictionary& dict = **item;
        dict.set("Parent", Object(parent));
        if (k > 0)
            dict.set("Prev", Object(items[k - 1]));
        else
            dict.remove("Prev");
        if (k + 1 < items.size())
            dict.set("Next", Object(items[k + 1]));
        else
            dict.remove("Next");
        if (const Object* dest = dict.find("Dest");
            dest && dest->if_array() &&
            (dest->if_array()->empty() || !is_page_reference(document, dest->if_array()->front())))
            dict.remove("Dest");
        if (below > 0) {
            const Object* count = dict.find("Count");
            const bool open = count && count->if_integer() && *count->if_integer() > 0;
            dict.set("Count", Object(open ? below : -below));
            if (open) shown += below;
        } else {
            dict.remove("Count");
        }
    }
    if (auto parent_dict = document.get_dictionary_mut(parent)) {
        if (items.empty()) {
            (*parent_dict)->remove("First");
            (*parent_dict)->remove("Last");
        } else {
            (*parent_dict)->set("First", Object(items.front()));
            (*parent_dict)->set("Last", Object(items.back()));
        }
    }
    return shown;
}

}  // namespace

StepResult repair_catalog(PdfAConversion& c) {
    Document& document = c.document;
    auto catalog_ok = document.catalog_mut();
    if (!catalog_ok) return std::unexpected(ManipError::message("the document has no catalog"));
    Dictionary& catalog = **catalog_ok;
    const bool part1 = part(c.level) == 1;

    catalog.set("Type", Object("Catalog"));
    catalog.remove("AA");

    if (const Object* version = catalog.find("Version")) {
        const std::string* name = version->if_name();
        if (!name || version_above(*name, part1 ? "1.4" : "1.7")) catalog.remove("Version");
    }

    if (!part1) {
        // Only the signature permissions PDF/A-2 and -3 know stay.
        if (Dictionary* perms = dict_mut(document, catalog, "Perms")) {
            std::vector<std::string> others;
            for (const auto& entry : *perms)
                if (entry.key != "DocMDP" && entry.key != "UR3") others.push_back(entry.key.str());
            for (const std::string& key : others) perms->remove(key);
        }
        catalog.remove("Requirements");
    }

    // The outline tree as readers walk it: PDF/A validators check every
    // link of it, and producers get /Last or the root's /Count wrong.
    if (const Object* outlines = catalog.find("Outlines"); outlines && outlines->if_reference()) {
        const ObjectId root = *outlines->if_reference();
        std::set<ObjectId> seen{root};
        const std::int64_t shown = mend_outline_level(document, root, seen, 0);
        if (auto dict = document.get_dictionary_mut(root)) {
            if (shown > 0)
                (*dict)->set("Count", Object(shown));
            else
                (*dict)->remove("Count");
        }
    }

    // A signature covers the bytes of the file it signed, which the
    // conversion rewrites: kept, it would show as broken and its byte range
    // would not cover the file PDF/A asks it to. The values go (the fields
    // stay, unsigned), and with them the permissions that name a signature.
    if (const std::size_t removed = pdf_manip::signatures::strip_signature_values(
            document, pdf_manip::signatures::Permissions::WhenValuesRemoved);
        removed > 0)
        c.warn_first(removed == 1 ? folivane_support::text::coded(
                                        "signatures-removed",
                                        "{} signature was removed: the conversion changes the bytes it signed; sign "
                                        "the converted file",
                                        folivane_support::text::param("count", removed))
                                  : folivane_support::text::coded(
                                        "signatures-removed",
                                        "{} signatures were removed: the conversion changes the bytes they signed; "
                                        "sign the converted file",
                                        folivane_support::text::param("count", removed)));
    if (Dictionary* form = dict_mut(document, catalog, "AcroForm")) {
        form->remove("NeedAppearances");
        if (form->remove("XFA"))
            c.warn(folivane_support::text::coded(
                "xfa-removed", "the XFA form was removed; its fields keep their AcroForm appearances"));
    }

    // PDF/A-1 knows no optional content: the groups go. What a group kept
    // hidden is taken out first, so that the file looks as it did; where
    // that cannot be done safely it is then drawn, which the report says.
    if (part1 && catalog.has("OCProperties")) {
        std::set<ObjectId> hidden = hidden_layers(document, catalog);
        const bool any_hidden = !hidden.empty();
        const HiddenContentResult dropped = drop_hidden_content(document, std::move(hidden));
        catalog.remove("OCProperties");
        if (dropped.left_shown)
            c.warn(folivane_support::text::coded(
                "layers-removed-shown",
                "the document's layers were removed, which PDF/A-1 does not allow; content they hid is now shown"));
        else if (any_hidden)
            c.warn(folivane_support::text::coded(
                "layers-removed-left-out",
                "the document's layers were removed, which PDF/A-1 does not allow; content they hid was left out"));
    }

    if (!part1) {
        if (Dictionary* properties = dict_mut(document, catalog, "OCProperties")) {
            // Configurations lose their automatic states (PDF/A allows only
            // the View event, and a reader shows the default state without
            // one); one misplaced on the properties themselves goes too.
            properties->remove("AS");
            std::vector<Dictionary*> configs;
            if (Dictionary* config = dict_mut(document, *properties, "D")) configs.push_back(config);
            const bool with_default = !configs.empty();
            std::vector<ObjectId> referenced;
            if (Object* list = properties->find_mut("Configs"); list && list->if_array()) {
                for (Object& element : *list->if_array()) {
                    if (auto* direct = element.if_dict())
                        configs.push_back(direct);
                    else if (const ObjectId* ref = element.if_reference())
                        referenced.push_back(*ref);
                }
            }
            for (const ObjectId& id : referenced)
                if (auto d = document.get_dictionary_mut(id)) configs.push_back(*d);
            // Every configuration has a name, and one that lists groups in
            // /Order lists them all (a group left out is one a reader's
            // layer list never shows); the missing ones follow in /OCGs order.
            std::vector<ObjectId> groups;
            if (const Object* list = properties->find("OCGs"); list && list->if_array())
                for (const Object& element : *list->if_array())
                    if (const ObjectId* ref = element.if_reference()) groups.push_back(*ref);
            for (std::size_t i = 0; i < configs.size(); ++i) {
                Dictionary* config = configs[i];
                if (const Object* name = config->find("Name"); !name || !name->is_string())
                    config->set("Name", folivane_objkit::common_data_structures::text_string(
                                            i == 0 && with_default ? "Default" : "Configuration"));
                if (folivane_objkit::object::Array* order = order_mut(document, *config)) {
                    std::set<ObjectId> listed;
                    listed_groups(document, Object(*order), listed, 0);
                    for (const ObjectId& group : groups)
                        if (listed.insert(group).second) order->push_back(Object(group));
                }
            }
            // Each configuration's /Name must be its own: a repeated one
            // gets " (2)", " (3)" and so on.
            std::set<std::string> names;
            for (Dictionary* config : configs) {
                config->remove("AS");
                const Object* name = config->find("Name");
                if (!name || !name->is_string()) continue;
                const auto text = folivane_objkit::common_data_structures::decode_text_string(*name);
                if (!text) continue;
                std::string unique = *text;
                for (int k = 2; names.contains(unique) && k < 10000; ++k) unique = fmt::format("{} ({})", *text, k);
                if (unique != *text) config->set("Name", folivane_objkit::common_data_structures::text_string(unique));
                names.insert(std::move(unique));
            }
        }
    }
    return {};
}

}  // namespace pdf_manip::pdfa
