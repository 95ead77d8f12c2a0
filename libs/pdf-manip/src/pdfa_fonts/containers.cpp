/*
 * Finds the content streams of a document that can draw text, and the fonts each of them can name.
 * Pages and form XObjects are listed as containers, and a container's kind and inheritance flag
 * later decide where its resources are looked up. Tiling patterns and Type3 glyph procedures are
 * collected separately, already paired with their fonts. Font maps hold only fonts given by
 * reference, so fonts written inline stay invisible to them until
 * make_inline_container_fonts_objects has turned them into stored objects.
 */
#include "pdf_manip/pdfa_fonts/containers.hpp"

#include <deque>
#include <set>

#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

// A stream stored under the id whose /Subtype is the name /Form.
const Stream* form_at(const Document& document, ObjectId id) {
    const Object* stored = stored_object(document, id);
    const Stream* stream = stored != nullptr ? stored->if_stream() : nullptr;
    return stream != nullptr && get_name(stream->dict, "Subtype") == "Form" ? stream : nullptr;
}

// A dictionary given directly or as one reference to a stored dictionary.
const Dictionary* dict_or_once(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    // Only one step is followed; a stored object that is itself a reference gives null, as does a
    // missing one.
    if (const ObjectId* ref = value->if_reference()) {
        const Object* stored = stored_object(document, *ref);
        return stored != nullptr ? stored->if_dict() : nullptr;
    }
    return value->if_dict();
}

// Returns a copy, so the result does not depend on the document staying unchanged. A form without
// /Resources gives none here; nothing is borrowed from the page that draws it.
std::optional<Dictionary> form_resources(const Stream& form, const Document& document) {
    const Dictionary* resources = dict_or_once(document, form.dict.find("Resources"));
    if (resources == nullptr) return std::nullopt;
    return *resources;
}

// Forms use only their own resources, and pages go through the inheriting lookup when the flag
// asks for it. The functions here set that flag on every page container they build, so the
// own-resources branch at the end is reached only with a container the caller made.
std::optional<Dictionary> container_resources(const Document& document, const ContentContainer& container) {
    if (container.kind == ContentContainer::Kind::Form) {
        const Stream* form = form_at(document, container.id);
        return form != nullptr ? form_resources(*form, document) : std::nullopt;
    }
    if (container.inherits_resources) return resolve_page_resources_local(document, container.id);
    const Object* stored = stored_object(document, container.id);
    const Dictionary* page = stored != nullptr ? stored->if_dict() : nullptr;
    const Dictionary* own = page != nullptr ? dict_or_once(document, page->find("Resources")) : nullptr;
    return own != nullptr ? std::optional<Dictionary>(*own) : std::nullopt;
}

// The fonts by reference of one resource dictionary.
std::optional<ContainerFontMap> font_map_of(const Document& document, const Dictionary& resources) {
    const Dictionary* fonts = dict_or_once(document, resources.find("Font"));
    if (fonts == nullptr) return std::nullopt;
    ContainerFontMap map;
    std::set<std::string, std::less<>> names;
    for (const auto& entry : *fonts) {
        const ObjectId* ref = entry.value.if_reference();
        if (ref == nullptr) continue;
        std::string name = folivane_support::text::lossy_utf8(entry.key);
        // Keys that differ as bytes can become the same text after conversion. The first one met
        // keeps the name and later ones are dropped, so a name in the map is unique.
        if (!names.insert(name).second) continue;
        map.emplace_back(std::move(name), *ref);
    }
    // A dictionary without a single referenced font is reported like a missing one, so callers
    // have one case to test.
    if (map.empty()) return std::nullopt;
    return map;
}

}  // namespace

// Walks breadth first from the pages through the forms their resources name, then adds the forms
// no page led to. Each id appears once, pages ahead of forms.
std::vector<ContentContainer> collect_notdef_content_containers(const Document& document) {
    std::vector<ContentContainer> result;
    std::set<ObjectId> visited;
    std::deque<ObjectId> queue;
    for (const auto& [number, page] : document.get_pages()) queue.push_back(page);
    const std::size_t page_count = queue.size();
    std::size_t taken = 0;
    while (!queue.empty()) {
        const ObjectId id = queue.front();
        queue.pop_front();
        // The queue is first in, first out and starts with the pages alone, so the first
        // page_count ids taken are pages: with 3 pages, the fourth id is a form. The count must
        // rise before the duplicate test below, or a repeated page id would shift that boundary.
        const bool page = taken++ < page_count;
        // A form can be queued twice before its first visit, and forms can name each other in a
        // circle. This test drops the repeats and lets the walk end.
        if (!visited.insert(id).second) continue;
        result.push_back(page ? ContentContainer{ContentContainer::Kind::Page, id, true}
                              : ContentContainer{ContentContainer::Kind::Form, id, false});
        std::optional<Dictionary> resources = resolve_page_resources_local(document, id);
        if (!resources)
            if (const Object* stored = stored_object(document, id); stored != nullptr && stored->if_stream())
                resources = form_resources(*stored->if_stream(), document);
        if (!resources) continue;
        const Dictionary* xobjects = dict_or_once(document, resources->find("XObject"));
        if (xobjects == nullptr) continue;
        for (const auto& entry : *xobjects) {
            const ObjectId* ref = entry.value.if_reference();
            if (ref != nullptr && !visited.contains(*ref) && form_at(document, *ref) != nullptr) queue.push_back(*ref);
        }
    }
    // Picks up forms outside the page resources, such as annotation appearances. Their nested
    // forms need no walk of their own, since the sweep passes over every stored object.
    for (const auto& [id, object] : document.objects) {
        if (visited.contains(id) || form_at(document, id) == nullptr) continue;
        visited.insert(id);
        result.push_back({ContentContainer::Kind::Form, id, false});
    }
    return result;
}

std::optional<ContainerFontMap> resolve_notdef_container_font_map(const Document& document,
                                                                  const ContentContainer& container) {
    const auto resources = container_resources(document, container);
    if (!resources) return std::nullopt;
    return font_map_of(document, *resources);
}

// Works out the kind from the stored object: a form is read as a form, any other stream gives
// none, and everything else is treated as a page with inherited resources.
std::optional<ContainerFontMap> resolve_notdef_container_font_map(const Document& document, ObjectId container) {
    if (form_at(document, container) != nullptr)
        return resolve_notdef_container_font_map(document, {ContentContainer::Kind::Form, container, false});
    const Object* stored = stored_object(document, container);
    if (stored == nullptr || stored->if_stream() != nullptr) return std::nullopt;
    return resolve_notdef_container_font_map(document, {ContentContainer::Kind::Page, container, true});
}

// Streams whose holder names no font by reference are left out. A glyph procedure shared by
// several Type3 fonts is listed once, with the fonts of the holder met first.
std::vector<OwnResourcesStream> collect_pattern_and_glyph_streams(const Document& document) {
    std::vector<OwnResourcesStream> result;
    std::set<ObjectId> seen;
    const auto fonts_of = [&](const Dictionary& holder) -> ContainerFontMap {
        const Dictionary* resources = dict_or_once(document, holder.find("Resources"));
        const auto map = resources != nullptr ? font_map_of(document, *resources) : std::nullopt;
        return map.value_or(ContainerFontMap{});
    };
    for (const auto& [id, object] : document.objects) {
        if (const Stream* stream = object.if_stream()) {
            const Object* type = stream->dict.find("PatternType");
            const auto* kind = type != nullptr ? type->if_integer() : nullptr;
            // Type 1 is the tiling pattern, the kind that has a content stream; shading patterns
            // have none to scan.
            if (kind == nullptr || *kind != 1) continue;
            if (auto fonts = fonts_of(stream->dict); !fonts.empty() && seen.insert(id).second)
                result.push_back({id, std::move(fonts)});
        } else if (const Dictionary* font = object.if_dict();
                   font != nullptr && get_name(*font, "Subtype") == "Type3") {
            // The fonts come from the /Resources of the Type3 font, not from the procedure
            // streams, so each procedure receives a copy of the same map.
            const ContainerFontMap fonts = fonts_of(*font);
            const Dictionary* procs = fonts.empty() ? nullptr : dict_or_once(document, font->find("CharProcs"));
            if (procs == nullptr) continue;
            for (const auto& entry : *procs)
                if (const ObjectId* ref = entry.value.if_reference(); ref != nullptr && seen.insert(*ref).second)
                    result.push_back({*ref, fonts});
        }
    }
    return result;
}

// The first inline font found is enough, because the promotion is called for the whole document.
// The loop must be left at that point: the promotion changes the document, and the pointers held
// here may lead into it. The result is true only when something was promoted.
bool make_inline_container_fonts_objects(Document& document) {
    for (const ContentContainer& container : collect_notdef_content_containers(document)) {
        const auto resources = container_resources(document, container);
        const Dictionary* fonts = resources ? dict_or_once(document, resources->find("Font")) : nullptr;
        if (fonts == nullptr) continue;
        for (const auto& entry : *fonts)
            if (const Dictionary* font = entry.value.if_dict(); font != nullptr && is_font_dict(*font))
                return promote_inline_font_dicts(document) > 0;
    }
    return false;
}

// A page can have several content streams, whereas a form is its own single one. Anything else, a
// missing object included, gives an empty list.
std::vector<ObjectId> notdef_content_stream_ids(const Document& document, ObjectId container) {
    const Object* stored = stored_object(document, container);
    if (stored == nullptr) return {};
    if (stored->if_dict() != nullptr) return content_editor::get_content_stream_ids(document, container);
    if (form_at(document, container) != nullptr) return {container};
    return {};
}

}  // namespace pdf_manip::pdfa_fonts
