// Text set in a font the file lacks: a page whose font resources are gone (a
// file cut short, a reference to an object it does not hold) still selects
// them by name and shows its strings. Our renderer draws such text in its
// Helvetica substitute, with WinAnsi codes, and so do other readers with
// theirs; PDF/A asks for a font, embedded, behind every glyph drawn. The
// names get that substitute as a font of their own, which the embedding
// step then embeds like any font without a program: the text keeps the
// look it has in our viewer and becomes a part of the file that conforms.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "folivane_support/coded_text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/notdef_text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdfa_fonts/text_streams.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Object;

const Dictionary* dict_at(const Document& document, const Object* value) {
    if (const ObjectId* ref = value ? value->if_reference() : nullptr) value = stored_object(document, *ref);
    return value ? value->if_dict() : nullptr;
}

Dictionary* dict_for_change(Document& document, Object* value) {
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) {
        auto it = document.objects.find(*ref);
        return it == document.objects.end() ? nullptr : it->second.if_dict();
    }
    return value->if_dict();
}

// The font names the page's content selects with Tf that its font
// resources do not hold as a dictionary.
std::set<std::string> missing_font_names(const Document& document, ObjectId page) {
    std::set<std::string> missing;
    const auto operations =
        text_streams::joined_operations(document, content_editor::get_content_stream_ids(document, page));
    if (!operations) return missing;
    const auto resources = resolve_page_resources_local(document, page);
    const Dictionary* fonts = resources ? dict_at(document, resources->find("Font")) : nullptr;
    for (const auto& op : *operations) {
        if (op.operator_ != "Tf" || op.operands.size() < 2 || !op.operands[0].is_name()) continue;
        const std::string name(*op.operands[0].as_name());
        if (fonts == nullptr || dict_at(document, fonts->find(name)) == nullptr) missing.insert(name);
    }
    return missing;
}

// The font dictionary of the page's own resources, made when the page has
// none (from the resources it inherits) or its /Font names no dictionary.
Dictionary* own_fonts_for_change(Document& document, ObjectId page) {
    auto it = document.objects.find(page);
    Dictionary* page_dict = it == document.objects.end() ? nullptr : it->second.if_dict();
    if (page_dict == nullptr) return nullptr;
    if (dict_at(document, page_dict->find("Resources")) == nullptr) {
        const auto inherited = resolve_page_resources_local(document, page);
        page_dict->set("Resources", Object(inherited.value_or(Dictionary{})));
    }
    Dictionary* resources = dict_for_change(document, page_dict->find_mut("Resources"));
    if (resources == nullptr) return nullptr;
    if (dict_at(document, resources->find("Font")) == nullptr) resources->set("Font", Object(Dictionary{}));
    return dict_for_change(document, resources->find_mut("Font"));
}

}  // namespace

std::uint64_t supply_missing_fonts(Document& document, FontWarnings warnings) {
    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    std::optional<ObjectId> substitute;
    std::set<std::string> supplied;
    for (const ObjectId page : pages) {
        const std::set<std::string> missing = missing_font_names(document, page);
        if (missing.empty()) continue;
        if (!substitute) {
            Dictionary font;
            font.set("Type", Object::name("Font"));
            font.set("Subtype", Object::name("Type1"));
            font.set("BaseFont", Object::name("Helvetica"));
            font.set("Encoding", Object::name("WinAnsiEncoding"));
            substitute = document.add_object(Object(std::move(font)));
        }
        Dictionary* fonts = own_fonts_for_change(document, page);
        if (fonts == nullptr) continue;
        for (const std::string& name : missing) {
            fonts->set(name, Object(*substitute));
            supplied.insert(name);
        }
    }
    if (!supplied.empty() && warnings) {
        std::string names;
        for (const std::string& name : supplied) names += (names.empty() ? "/" : ", /") + name;
        warnings.add(folivane_support::text::coded("missing-fonts-substituted",
                                                   "fonts {} named by the text are missing from the file; the text is "
                                                   "set in Helvetica, as the viewer shows it",
                                                   folivane_support::text::param("fonts", names)));
    }
    return supplied.size();
}

}  // namespace pdf_manip::pdfa_fonts
