// Text set in a font the file lacks: a page whose font resources are gone (a
// file cut short, a reference to an object it does not hold) still selects
// them by name and shows its strings. Our renderer draws such text in its
// Helvetica substitute, with WinAnsi codes, and so do other readers with
// theirs; PDF/A asks for a font, embedded, behind every glyph drawn. The
// names get that substitute as a font of their own, which the embedding
// step then embeds like any font without a program: the text keeps the
// look it has in our viewer and becomes a part of the file that conforms.
#include <cstdint>
#include <map>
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

// The font names a stream selects with Tf that the resources it is read
// under do not hold as a dictionary.
void add_missing_font_names(const Document& document, const std::vector<ObjectId>& streams, const Dictionary* resources,
                            std::set<std::string>& missing) {
    const auto operations = text_streams::joined_operations(document, streams);
    if (!operations) return;
    const Dictionary* fonts = resources ? dict_at(document, resources->find("Font")) : nullptr;
    for (const auto& op : *operations) {
        if (op.operator_ != "Tf" || op.operands.size() < 2 || !op.operands[0].is_name()) continue;
        const std::string name(*op.operands[0].as_name());
        if (fonts == nullptr || dict_at(document, fonts->find(name)) == nullptr) missing.insert(name);
    }
}

// The /Font dictionary of a /Resources entry of `holder` (a form's or
// pattern's stream dictionary, or a Type 3 font), made when it is missing.
Dictionary* fonts_for_change(Document& document, Dictionary& holder) {
    Dictionary* resources = dict_for_change(document, holder.find_mut("Resources"));
    if (resources == nullptr) return nullptr;
    if (dict_at(document, resources->find("Font")) == nullptr) resources->set("Font", Object(Dictionary{}));
    return dict_for_change(document, resources->find_mut("Font"));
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
    return fonts_for_change(document, *page_dict);
}

// The font dictionary of the resources `holder` names, for a change.
Dictionary* holder_fonts_for_change(Document& document, text_streams::ResourceHolder holder) {
    if (holder.page) return own_fonts_for_change(document, holder.object);
    auto it = document.objects.find(holder.object);
    if (it == document.objects.end()) return nullptr;
    if (auto* stream = it->second.if_stream()) return fonts_for_change(document, stream->dict);
    if (auto* dict = it->second.if_dict()) return fonts_for_change(document, *dict);
    return nullptr;
}

}  // namespace

std::uint64_t supply_missing_fonts(Document& document, FontWarnings warnings) {
    // Every stream that shows text: page content, forms, patterns,
    // annotation appearances and Type 3 glyph procedures, each under the
    // resources it reads through. The names are gathered first, then added
    // where those resources live.
    std::map<text_streams::ResourceHolder, std::set<std::string>> missing;
    std::vector<text_streams::ResourceHolder> order;
    text_streams::for_each_content_stream(
        document,
        [&](const std::vector<ObjectId>& streams, const Dictionary* resources, text_streams::ResourceHolder holder) {
            std::set<std::string> names;
            add_missing_font_names(document, streams, resources, names);
            if (names.empty()) return;
            auto [at, fresh] = missing.try_emplace(holder);
            if (fresh) order.push_back(holder);
            at->second.merge(names);
        });
    std::optional<ObjectId> substitute;
    std::set<std::string> supplied;
    for (const text_streams::ResourceHolder& holder : order) {
        if (!substitute) {
            Dictionary font;
            font.set("Type", Object::name("Font"));
            font.set("Subtype", Object::name("Type1"));
            font.set("BaseFont", Object::name("Helvetica"));
            font.set("Encoding", Object::name("WinAnsiEncoding"));
            substitute = document.add_object(Object(std::move(font)));
        }
        Dictionary* fonts = holder_fonts_for_change(document, holder);
        if (fonts == nullptr) continue;
        for (const std::string& name : missing[holder]) {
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
