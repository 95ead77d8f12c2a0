// Three passes that prepare font dictionaries before the font repairs: fonts
// written inline in resource maps become objects (every font step finds
// fonts among the objects), a CFF program's own encoding is written out as
// /Differences, and a CFF program of glyph 0 alone gets a second glyph so
// that its one shown code does not land on .notdef.
#include <map>
#include <set>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// Deeper nesting than this is no resource structure a producer writes; the
// walk stops there instead of recursing without bound.
constexpr int MAX_VISIT_DEPTH = 64;

struct Promotion {
    std::uint32_t next = 0;
    std::vector<std::pair<ObjectId, Dictionary>> promoted;
    std::set<ObjectId> font_maps;
};

void promote_map(Dictionary& map, Promotion& p) {
    map.for_each_mut([&](std::string_view, Object& value) {
        Dictionary* font = value.if_dict();
        if (!font || !is_font_dict(*font)) return;
        const ObjectId id{++p.next, 0};
        p.promoted.emplace_back(id, std::move(*font));
        value = Object(id);
    });
}

// Whether the object holds a font map with a direct font, any depth; the
// maps reached by reference are noted on the way.
bool scan(const Object& object, std::set<ObjectId>& font_maps, int depth) {
    if (depth > MAX_VISIT_DEPTH) return false;
    bool found = false;
    if (const Array* array = object.if_array()) {
        for (const Object& element : *array) found = scan(element, font_maps, depth + 1) || found;
        return found;
    }
    const Dictionary* dict = object.if_dict();
    if (const Stream* stream = object.if_stream()) dict = &stream->dict;
    if (!dict) return false;
    for (const auto& entry : *dict) found = scan(entry.value, font_maps, depth + 1) || found;
    if (const Object* fonts = dict->find("Font")) {
        if (const ObjectId* ref = fonts->if_reference()) {
            font_maps.insert(*ref);
        } else if (const Dictionary* map = fonts->if_dict()) {
            for (const auto& entry : *map)
                if (const Dictionary* font = entry.value.if_dict(); font && is_font_dict(*font)) found = true;
        }
    }
    return found;
}

void visit(Object& object, Promotion& p, int depth) {
    if (depth > MAX_VISIT_DEPTH) return;
    if (Array* array = object.if_array()) {
        for (Object& element : *array) visit(element, p, depth + 1);
        return;
    }
    Dictionary* dict = object.if_dict();
    if (Stream* stream = object.if_stream()) dict = &stream->dict;
    if (!dict) return;
    dict->for_each_mut([&](std::string_view, Object& value) { visit(value, p, depth + 1); });
    if (Object* fonts = dict->find_mut("Font")) {
        if (Dictionary* map = fonts->if_dict()) promote_map(*map, p);
    }
}

// The FontDescriptor of a font, direct or through one lookup.
const Dictionary* descriptor_of(const Document& document, const Dictionary& font) {
    const Object* fd = font.find("FontDescriptor");
    if (const ObjectId* ref = fd ? fd->if_reference() : nullptr) fd = stored_object(document, *ref);
    return fd ? fd->if_dict() : nullptr;
}

// The descriptor's /FontFile3 stream of /Subtype /Type1C, and its id when
// it is stored as an object.
const Stream* type1c_stream(const Document& document, const Dictionary& descriptor) {
    const Object* file = descriptor.find("FontFile3");
    if (const ObjectId* ref = file ? file->if_reference() : nullptr) file = stored_object(document, *ref);
    const Stream* stream = file ? file->if_stream() : nullptr;
    if (!stream || get_name(stream->dict, "Subtype") != "Type1C") return nullptr;
    return stream;
}

// A FontDescriptor written directly in a font (PDF asks for a reference)
// becomes an object of its own: the width, embedding and descriptor steps
// address descriptors by object id and passed such fonts over, so their
// wrong widths reached the output (a CMR10 subset declaring 276 for a comma
// its program draws 278 wide). A CIDFont written inline in a Type 0 font's
// /DescendantFonts becomes an object as well, after its descriptor: the
// steps find a composite font's CIDFont by reference, and one written inline
// was left without a program (and without its width repairs). Returns
// whether the font changed.
bool promote_descriptors(Dictionary& font, Promotion& p, std::vector<std::pair<ObjectId, Dictionary>>& out) {
    if (!is_font_dict(font)) return false;
    bool changed = false;
    if (Object* fd = font.find_mut("FontDescriptor"); fd && fd->is_dict()) {
        const ObjectId id{++p.next, 0};
        out.emplace_back(id, std::move(*fd->if_dict()));
        *fd = Object(id);
        changed = true;
    }
    Object* descendants = get_name(font, "Subtype") == "Type0" ? font.find_mut("DescendantFonts") : nullptr;
    if (descendants && descendants->is_array()) {
        for (Object& element : *descendants->if_array()) {
            Dictionary* cid_font = element.if_dict();
            if (!cid_font || !is_font_dict(*cid_font)) continue;
            (void)promote_descriptors(*cid_font, p, out);
            const ObjectId id{++p.next, 0};
            out.emplace_back(id, std::move(*cid_font));
            element = Object(id);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

std::uint64_t promote_inline_font_dicts(Document& document) {
    Promotion p;
    p.next = document.max_id;
    // Only the objects that hold an inline font are reached for writing.
    std::vector<ObjectId> holders;
    for (const auto& [id, object] : document.objects)
        if (scan(object, p.font_maps, 0)) holders.push_back(id);
    for (const ObjectId id : holders) visit(document.objects.at(id), p, 0);
    for (const ObjectId map_id : p.font_maps) {
        auto* object = document.get_object_mut(map_id).value_or(nullptr);
        if (Dictionary* map = object ? object->if_dict() : nullptr) promote_map(*map, p);
    }
    for (auto& [id, font] : p.promoted) document.objects.insert_or_assign(id, Object(std::move(font)));
    std::uint64_t changed = p.promoted.size();
    const std::set<ObjectId> promoted_fonts = [&] {
        std::set<ObjectId> ids;
        for (const auto& [id, font] : p.promoted) ids.insert(id);
        return ids;
    }();
    // Descriptors, and CIDFonts written inline in their Type 0 fonts.
    std::vector<std::pair<ObjectId, Dictionary>> descriptors;
    for (auto& [id, object] : document.objects) {
        Dictionary* font = object.if_dict();
        if (font && promote_descriptors(*font, p, descriptors) && !promoted_fonts.contains(id)) ++changed;
    }
    for (auto& [id, descriptor] : descriptors) document.objects.insert_or_assign(id, Object(std::move(descriptor)));
    document.max_id = std::max(document.max_id, p.next);
    return changed;
}

std::uint64_t preserve_custom_cff_encoding(Document& document) {
    std::vector<std::pair<ObjectId, Dictionary>> planned;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (!font) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1") continue;
        auto [base, differences] = get_simple_encoding_info(document, *font);
        if (!base.empty()) continue;
        const Dictionary* descriptor = descriptor_of(document, *font);
        const Stream* stream = descriptor ? type1c_stream(document, *descriptor) : nullptr;
        if (!stream) continue;
        const auto bytes = stream->get_plain_content();
        if (!bytes) continue;
        const auto table = cff_parser::cff::Table::parse(*bytes);
        const auto* sid = table ? table->sid_metadata() : nullptr;
        if (!sid || sid->encoding.kind == cff_parser::encoding::Encoding::Kind::Standard ||
            sid->encoding.kind == cff_parser::encoding::Encoding::Kind::Expert)
            continue;
        bool added = false;
        for (unsigned code = 0; code < 256; ++code) {
            if (differences.contains(code)) continue;
            const auto glyph = sid->encoding.code_to_gid(table->charset, static_cast<std::uint8_t>(code));
            if (!glyph || *glyph == 0) continue;
            const auto name = table->glyph_name(cff_parser::GlyphId{*glyph});
            if (!name || *name == ".notdef") continue;
            differences[code] = std::string(*name);
            added = true;
        }
        if (!added) continue;
        Array list;
        for (const auto& [code, name] : differences) {
            list.emplace_back(static_cast<std::int64_t>(code));
            list.push_back(Object::name(name));
        }
        Dictionary encoding;
        encoding.set("Type", Object("Encoding"));
        encoding.set("Differences", Object(std::move(list)));
        planned.emplace_back(id, std::move(encoding));
    }
    for (auto& [id, encoding] : planned) {
        const auto it = document.objects.find(id);
        if (Dictionary* font = it == document.objects.end() ? nullptr : it->second.if_dict())
            font->set("Encoding", Object(std::move(encoding)));
    }
    return planned.size();
}

std::uint64_t preserve_single_cff_zero(Document& document) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    std::uint64_t rewritten = 0;
    for (const ObjectId id : ids) {
        const auto resolved = document.get_object(id);
        const Dictionary* font = resolved ? (*resolved)->if_dict() : nullptr;
        if (!font || get_name(*font, "Subtype") != "Type1") continue;
        const Object* first = font->find("FirstChar");
        const Object* last = font->find("LastChar");
        if (!first || !last || first->if_integer() == nullptr || last->if_integer() == nullptr ||
            *first->if_integer() != 0 || *last->if_integer() != 0)
            continue;
        const Dictionary* descriptor = descriptor_of(document, *font);
        const Stream* stream = descriptor ? type1c_stream(document, *descriptor) : nullptr;
        if (!stream) continue;
        std::optional<Bytes> program;
        if (stream->dict.has("Filter")) {
            auto plain = stream->decode_filters_mode(std::nullopt, false);
            if (!plain) continue;
            program = std::move(*plain);
        } else {
            program = stream->content;
        }
        auto doubled = cff_append::duplicate_single_notdef(*program);
        if (!doubled) continue;
        Stream copy = *stream;
        copy.set_plain_content(std::move(*doubled));
        copy.dict.set("Length", Object(static_cast<std::int64_t>(copy.content.size())));
        Dictionary new_descriptor = *descriptor;
        const ObjectId program_id = document.add_object(Object(std::move(copy)));
        new_descriptor.set("FontFile3", Object(program_id));
        const ObjectId descriptor_id = document.add_object(Object(std::move(new_descriptor)));
        auto live = document.get_object_mut(id);
        Dictionary* target = live ? (*live)->if_dict() : nullptr;
        if (!target) continue;
        target->set("FontDescriptor", Object(descriptor_id));
        Dictionary encoding;
        encoding.set("Type", Object("Encoding"));
        encoding.set("Differences", Object(Array{Object(0), Object::name("pdfaGlyphZero")}));
        target->set("Encoding", Object(std::move(encoding)));
        ++rewritten;
    }
    return rewritten;
}

}  // namespace pdf_manip::pdfa_fonts
