// Finding or making a page's writable /XObject dictionary.
#include "folivane_lib/page_xobjects.hpp"

#include <optional>

#include "pdf_manip/pages.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

namespace {

std::unexpected<std::string> no_resources() { return std::unexpected(std::string(NO_USABLE_RESOURCES_TEXT)); }

const Dictionary* dict_object(const Document& document, ObjectId id) {
    auto obj = document.get_object(id);
    return obj ? (*obj)->if_dict() : nullptr;
}

// The resources a page without its own inherits: a copy of the nearest
// ancestor's /Resources, or an empty dictionary.
Dictionary inherited_resources(const Document& document, ObjectId page) {
    for (const auto& [key, value] : pdf_manip::pages::inherited_attributes(document, page)) {
        if (key != "Resources") continue;
        auto resolved = document.dereference(value);
        if (resolved && resolved->second->if_dict()) return *resolved->second->if_dict();
        break;
    }
    return Dictionary{};
}

}  // namespace

std::expected<Dictionary*, std::string> page_xobjects_mut(Document& document, ObjectId page) {
    const Dictionary* page_dict = dict_object(document, page);
    if (!page_dict) return no_resources();

    // The resources the page will own, when they are not its own direct
    // dictionary already.
    std::optional<Dictionary> own;
    if (const Object* res = page_dict->find("Resources")) {
        if (const ObjectId* ref = res->if_reference()) {
            const Dictionary* shared = dict_object(document, *ref);
            if (!shared) return no_resources();
            own = *shared;
        } else if (!res->if_dict()) {
            return no_resources();
        }
    } else {
        own = inherited_resources(document, page);
    }

    // The XObject dictionary the page will own, when its current one is
    // reached by reference.
    const Dictionary& resources = own ? *own : *page_dict->find("Resources")->if_dict();
    std::optional<Dictionary> own_xobjects;
    const Object* xobjects = resources.find("XObject");
    if (xobjects && xobjects->if_reference()) {
        const Dictionary* shared = dict_object(document, *xobjects->if_reference());
        if (!shared) return no_resources();
        own_xobjects = *shared;
    } else if (!xobjects || !xobjects->if_dict()) {
        own_xobjects = Dictionary{};
    }

    auto page_mut = document.get_object_mut(page);
    Dictionary* writable = page_mut ? (*page_mut)->if_dict() : nullptr;
    if (!writable) return no_resources();
    if (own) writable->set("Resources", std::move(*own));
    Dictionary* res_mut = writable->find_mut("Resources")->if_dict();
    if (own_xobjects) res_mut->set("XObject", std::move(*own_xobjects));
    return res_mut->find_mut("XObject")->if_dict();
}

}  // namespace folivane_lib::pdf_session
