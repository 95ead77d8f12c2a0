// The "root_repair" step: the catalog entries PDF/A forbids or restricts.
#include <fmt/format.h>

#include "output_steps.hpp"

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
                if (entry.key != "DocMDP" && entry.key != "UR3") others.push_back(entry.key);
            for (const std::string& key : others) perms->remove(key);
        }
        catalog.remove("Requirements");
    }

    if (Dictionary* form = dict_mut(document, catalog, "AcroForm")) {
        form->remove("NeedAppearances");
        if (form->remove("XFA")) c.warn("the XFA form was removed; its fields keep their AcroForm appearances");
    }

    if (!part1) {
        if (Dictionary* properties = dict_mut(document, catalog, "OCProperties")) {
            if (Dictionary* config = dict_mut(document, *properties, "D")) config->remove("AS");
            std::vector<ObjectId> configs;
            if (Object* list = properties->find_mut("Configs"); list && list->if_array()) {
                for (Object& element : *list->if_array()) {
                    if (auto* direct = element.if_dict())
                        direct->remove("AS");
                    else if (const ObjectId* ref = element.if_reference())
                        configs.push_back(*ref);
                }
            }
            for (const ObjectId& id : configs)
                if (auto d = document.get_dictionary_mut(id)) (*d)->remove("AS");
        }
    }
    return {};
}

}  // namespace pdf_manip::pdfa
