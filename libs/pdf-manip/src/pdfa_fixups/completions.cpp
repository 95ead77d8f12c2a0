// The last object steps of the fix-up pass: font dictionaries marked as
// fonts, forms given a bounding box, stream lengths made true.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "pdf_manip/pages.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

std::vector<ObjectId> all_ids(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    return ids;
}

bool font_subtype(const Dictionary& dict) {
    constexpr std::array<std::string_view, 7> SUBTYPES = {"Type0",    "Type1",        "MMType1",     "Type3",
                                                          "TrueType", "CIDFontType0", "CIDFontType2"};
    const Object* subtype = dict.find("Subtype");
    const std::string* name = subtype ? subtype->if_name() : nullptr;
    return name != nullptr && std::find(SUBTYPES.begin(), SUBTYPES.end(), *name) != SUBTYPES.end();
}

bool needs_font_type(const Dictionary& dict) {
    const Object* type = dict.find("Type");
    if (type == nullptr) return true;
    if (const std::string* name = type->if_name()) return *name != "Font";
    if (const auto* text = type->if_string()) return text->bytes != "Font";
    return false;
}

bool is_number(const Object* value) { return value != nullptr && (value->is_integer() || value->is_real()); }

// The two entries PDF 1.4 requires of a descriptor that producers leave out:
// /Type /FontDescriptor where there is no /Type, and, for fonts other than
// Type 3, /CapHeight where there is none (the /Ascent, else the top of the
// /FontBBox: the font program states no cap height these steps could read).
// 1 when the descriptor changed.
std::uint64_t complete_descriptor(Dictionary& descriptor, bool type3) {
    if (!descriptor.has("FontName")) return 0;
    bool changed = false;
    // A font names it as its descriptor, so a missing or wrong /Type is
    // the descriptor's own.
    if (const Object* type = descriptor.find("Type");
        type == nullptr || type->if_name() == nullptr || *type->if_name() != "FontDescriptor") {
        descriptor.set("Type", Object("FontDescriptor"));
        changed = true;
    }
    const Object* type = descriptor.find("Type");
    if (!type3 && !descriptor.has("CapHeight") && type->if_name() != nullptr && *type->if_name() == "FontDescriptor") {
        std::optional<Object> cap;
        if (const Object* ascent = descriptor.find("Ascent"); is_number(ascent)) {
            cap = *ascent;
        } else if (const Array* box = descriptor.find("FontBBox") ? descriptor.find("FontBBox")->if_array() : nullptr;
                   box != nullptr && box->size() == 4 && is_number(&(*box)[3])) {
            cap = (*box)[3];
        }
        if (cap) {
            descriptor.set("CapHeight", std::move(*cap));
            changed = true;
        }
    }
    return changed ? 1 : 0;
}

// The dictionary a value holds or names, one reference away.
const Dictionary* dict_of(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const ObjectId* ref = value->if_reference()) value = pdfa_fonts::stored_object(document, *ref);
    return value ? value->if_dict() : nullptr;
}

// A page's own value of an inheritable key, or its nearest ancestor's.
std::optional<Object> page_attribute(const Document& document, ObjectId page, std::string_view key) {
    const Object* object = pdfa_fonts::stored_object(document, page);
    const Dictionary* dict = object ? object->if_dict() : nullptr;
    if (dict == nullptr) return std::nullopt;
    if (const Object* own = dict->find(key)) return *own;
    for (auto& [name, value] : pages::inherited_attributes(document, page))
        if (name == key) return std::move(value);
    return std::nullopt;
}

// The forms each page draws through its resources (and the forms those
// draw, each once), mapped to the first such page, in page order.
std::map<ObjectId, ObjectId> first_page_of_forms(const Document& document) {
    std::map<ObjectId, ObjectId> first;
    for (const auto& [number, page] : document.get_pages()) {
        const auto resources = page_attribute(document, page, "Resources");
        std::vector<const Dictionary*> pending;
        if (resources)
            if (const Dictionary* r = dict_of(document, &*resources)) pending.push_back(r);
        std::set<ObjectId> seen;
        while (!pending.empty()) {
            const Dictionary* r = pending.back();
            pending.pop_back();
            const Dictionary* xobjects = dict_of(document, r->find("XObject"));
            if (xobjects == nullptr) continue;
            for (const auto& entry : *xobjects) {
                const ObjectId* ref = entry.value.if_reference();
                if (ref == nullptr || !seen.insert(*ref).second) continue;
                const Object* target = pdfa_fonts::stored_object(document, *ref);
                const Stream* form = target ? target->if_stream() : nullptr;
                if (form == nullptr) continue;
                first.emplace(*ref, page);
                if (const Dictionary* inner = dict_of(document, form->dict.find("Resources"))) pending.push_back(inner);
            }
        }
    }
    return first;
}

bool is_box(const Object& value) {
    const Array* array = value.if_array();
    return array != nullptr && array->size() == 4 &&
           std::all_of(array->begin(), array->end(), [](const Object& v) { return v.is_integer() || v.is_real(); });
}

}  // namespace

// Font dictionaries given /Type /Font and descriptors given
// /Type /FontDescriptor, each counted.
std::uint64_t fix_font_dict_types(FixupContext& context) {
    std::uint64_t count = 0;
    // Descriptor id -> whether only Type 3 fonts name it.
    std::map<ObjectId, bool> descriptors;
    for (const ObjectId id : all_ids(context.document)) {
        const Object* object = pdfa_fonts::stored_object(context.document, id);
        const Dictionary* dict = object ? object->if_dict() : nullptr;
        if (dict == nullptr || !font_subtype(*dict)) continue;
        const bool type3 = *dict->find("Subtype")->if_name() == "Type3";
        const Object* descriptor = dict->find("FontDescriptor");
        if (const ObjectId* ref = descriptor ? descriptor->if_reference() : nullptr) {
            const auto [at, fresh] = descriptors.emplace(*ref, type3);
            if (!fresh) at->second = at->second && type3;
        }
        if (!needs_font_type(*dict) && (descriptor == nullptr || !descriptor->is_dict())) continue;
        Dictionary& font = *context.document.objects.at(id).if_dict();
        if (needs_font_type(font)) {
            font.set("Type", Object("Font"));
            ++count;
        }
        if (Object* direct = font.find_mut("FontDescriptor"); direct != nullptr && direct->is_dict())
            count += complete_descriptor(*direct->if_dict(), type3);
    }
    // Readers that check a descriptor's required entries (PDFBox Preflight
    // among them) reject the file without them; pdfTeX has written
    // descriptors without /Type, others without /CapHeight.
    for (const auto& [id, type3] : descriptors) {
        const Object* object = pdfa_fonts::stored_object(context.document, id);
        if (object == nullptr || !object->is_dict()) continue;
        count += complete_descriptor(*context.document.objects.at(id).if_dict(), type3);
    }
    return count;
}

std::uint64_t fix_form_xobject_bbox(FixupContext& context) {
    std::optional<std::map<ObjectId, ObjectId>> first_pages;
    std::uint64_t count = 0;
    for (const ObjectId id : all_ids(context.document)) {
        const Object* object = pdfa_fonts::stored_object(context.document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr || stream->dict.has("BBox")) continue;
        const Object* subtype = stream->dict.find("Subtype");
        if (subtype == nullptr || subtype->if_name() == nullptr || *subtype->if_name() != "Form") continue;
        // A Letter-sized box would clip a form drawn on a larger page: the
        // page that draws it gives the box its content was made for.
        if (!first_pages) first_pages = first_page_of_forms(context.document);
        std::optional<Object> box;
        if (const auto page = first_pages->find(id); page != first_pages->end()) {
            box = page_attribute(context.document, page->second, "MediaBox");
            if (box && !is_box(*box)) box.reset();
        }
        if (!box) {
            box = Object(Array{Object(0), Object(0), Object(612), Object(792)});
            context.warn(
                fmt::format("form XObject {} {} R has no bounding box and no page draws it; it was given "
                            "[0 0 612 792]",
                            id.number, id.generation));
        }
        context.document.objects.at(id).if_stream()->dict.set("BBox", std::move(*box));
        ++count;
    }
    return count;
}

bool is_misspelt_length_key(std::string_view key) {
    if (key == "Length") return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (key.size() == 7 && key[6] >= '0' && key[6] <= '9') {
        bool length = true;
        for (std::size_t i = 0; i < 6; ++i) length = length && lower(key[i]) == "length"[i];
        if (length) return false;
    }
    if (key.size() < 4 || key.size() > 8) return false;
    std::string lowered(key);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    constexpr std::string_view LETTERS = "ength";
    return std::all_of(LETTERS.begin(), LETTERS.end(),
                       [&](char letter) { return lowered.find(letter) != std::string::npos; });
}

std::uint64_t fix_stream_lengths(FixupContext& context) {
    std::uint64_t count = 0;
    for (const ObjectId id : all_ids(context.document)) {
        const Object* object = pdfa_fonts::stored_object(context.document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr) continue;
        const Object* length = stream->dict.find("Length");
        const std::int64_t* value = length ? length->if_integer() : nullptr;
        const bool wrong = value == nullptr || *value != static_cast<std::int64_t>(stream->content.size());
        std::vector<std::string> misspelt;
        for (const auto& entry : stream->dict)
            if (is_misspelt_length_key(entry.key)) misspelt.push_back(entry.key.str());
        if (!wrong && misspelt.empty()) continue;
        Stream& change = *context.document.objects.at(id).if_stream();
        change.dict.set("Length", Object(static_cast<std::int64_t>(change.content.size())));
        for (const std::string& key : misspelt) change.dict.remove(key);
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
