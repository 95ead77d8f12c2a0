// "subset_missing_glyphs": a subset font carries only the glyphs its
// producer thought were used, and its text often shows codes whose glyphs
// were dropped. Those codes become spaces wherever the font is shown.
#include <map>

#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdfa_fonts/blank_codes.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;

namespace {

// A font with no Subtype compares unequal to all three names, so it is refused along with Type0
// and Type3.
bool simple_subtype(const std::optional<std::string>& subtype) {
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType";
}

bool is_subset_simple_font(const Dictionary& font) {
    const auto base = get_name(font, "BaseFont");
    return simple_subtype(get_name(font, "Subtype")) && base && has_subset_tag(*base);
}

// The codes that reach no glyph at all; taken out when a space would be
// none either.
SharedInvalidCodes repair_of(SimpleCodeJudgement judged) {
    CodeRepair repair;
    // A code in `blank` is left out of the repair even though the judgement also lists it as
    // invalid.
    for (const std::uint8_t code : judged.invalid)
        if (!judged.blank.contains(code)) repair.codes.insert(code);
    // With no drawn space in the font, putting a space in place of a bad code would leave another
    // code without a glyph, so the codes are taken out instead.
    repair.remove = !judged.space_drawn;
    return std::make_shared<const CodeRepair>(std::move(repair));
}

}  // namespace

std::uint64_t fix_type1_subset_missing_glyphs(Document& document, FontWarnings warnings) {
    // This has to come first: the scan below and the rule find fonts among the document's numbered
    // objects, where a font written inline in its container has no entry.
    make_inline_container_fonts_objects(document);
    // Documents without subset simple fonts read no font and no content.
    bool any = false;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict(); dict != nullptr && is_subset_simple_font(*dict)) {
            any = true;
            break;
        }
    if (!any) return 0;
    // Glyph names already parsed, shared by fonts that embed the same program stream. The hint is
    // part of the key because it is also an argument to the parser.
    std::map<FontProgramCacheKey, std::shared_ptr<const GlyphNameSet>> programs;
    // Returns the repair for one font id, or null to leave that font alone: no subset tag, no
    // descriptor reference, or a program that cannot be read.
    const auto rule = [&](ObjectId id) -> SharedInvalidCodes {
        const Dictionary* font = notdef_internal::dict_at(document, id);
        if (font == nullptr || !is_subset_simple_font(*font)) return nullptr;
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return nullptr;
        const ObjectId descriptor_id = *descriptor_ref->as_reference();
        const auto program = read_embedded_font_data(document, descriptor_id);
        if (!program) return nullptr;
        // TrueType is judged from the program without a set of glyph names, so it never reaches
        // the cache.
        if (get_name(*font, "Subtype") == "TrueType") return repair_of(judge_simple_codes(document, *font, *program));
        const Dictionary* descriptor = notdef_internal::dict_at(document, descriptor_id);
        if (descriptor == nullptr) return nullptr;
        const Object* ff3 = descriptor->find("FontFile3");
        const bool cff_hint = ff3 != nullptr && ff3->is_reference();
        std::optional<ObjectId> stream;
        // The first of these keys that holds a reference names the stream used in the cache key.
        for (const std::string_view key : {"FontFile2", "FontFile3", "FontFile"})
            if (const Object* value = descriptor->find(key); value != nullptr && value->is_reference()) {
                stream = *value->as_reference();
                break;
            }
        if (!stream) return nullptr;
        const FontProgramCacheKey key{*stream, cff_hint};
        auto it = programs.find(key);
        if (it == programs.end()) {
            auto names = parse_subset_font_program_glyphs(*program, cff_hint);
            // A program whose names cannot be parsed is stored as null, so the next font that
            // shares it is passed over without a second attempt.
            it = programs.emplace(key, names ? std::make_shared<const GlyphNameSet>(std::move(*names)) : nullptr).first;
        }
        if (!it->second) return nullptr;
        return repair_of(judge_simple_codes(document, *font, *program, it->second.get()));
    };
    return blank_invalid_codes(document, rule, warnings);
}

}  // namespace pdf_manip::pdfa_fonts
