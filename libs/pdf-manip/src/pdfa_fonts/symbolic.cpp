// The "symbolic_flags" step: the descriptors' Symbolic and Nonsymbolic bits
// made to agree with what the fonts are.
#include <cstdint>
#include <vector>

#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// Values of bits 3 and 6 of a font descriptor's Flags; exactly one of the two is meant to be set.
constexpr std::int64_t SYMBOLIC = 4;
constexpr std::int64_t NONSYMBOLIC = 32;

// None for a missing or non-integer entry, which the callers treat differently from a stored 0.
std::optional<std::int64_t> flags_of(const Dictionary& descriptor) {
    const Object* flags = descriptor.find("Flags");
    if (flags == nullptr || !flags->is_integer()) return std::nullopt;
    return *flags->as_i64();
}

// The flags without the two bits, plus `bit`; `bit` alone when there are none.
std::int64_t with_only(std::optional<std::int64_t> flags, std::int64_t bit) {
    // Other bits survive: 6 with NONSYMBOLIC becomes (6 & ~36) | 32 = 34.
    return flags ? ((*flags & ~(SYMBOLIC | NONSYMBOLIC)) | bit) : bit;
}

}  // namespace

// Returns the number of changes, at most one for each font. Fonts without a referenced descriptor
// dictionary are passed over. The descriptor is read afresh for each font, so a second font
// sharing it sees the flags the first one left.
std::uint64_t fix_symbolic_flags(Document& document) {
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (object.is_dict() && is_font_dict(**object.as_dict())) fonts.push_back(id);

    std::uint64_t changes = 0;
    for (const ObjectId id : fonts) {
        const auto font_it = std::as_const(document.objects).find(id);
        const Dictionary& font = **font_it->second.as_dict();
        const Object* descriptor_ref = font.find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const ObjectId descriptor_id = *descriptor_ref->as_reference();
        const auto descriptor_it = std::as_const(document.objects).find(descriptor_id);
        if (descriptor_it == document.objects.end() || !descriptor_it->second.is_dict()) continue;
        const Dictionary& descriptor = **descriptor_it->second.as_dict();
        const auto subtype = get_name(font, "Subtype");
        const std::string base(strip_subset_prefix(get_name(font, "BaseFont").value_or("")));
        const bool symbolic_name = is_symbolic_font_name(base);
        const auto flags = flags_of(descriptor);

        // The order of the tests matters: a misflagged text font is settled first, whatever its
        // name, and the name is consulted after that.
        if (subtype == "TrueType") {
            if (truetype_is_misflagged_text_font(document, font)) {
                const std::int64_t wanted = with_only(flags, NONSYMBOLIC);
                // Missing flags also compare unequal to `wanted`, so a descriptor without Flags
                // gets the entry here.
                if (flags != wanted) {
                    (*document.objects.find(descriptor_id)->second.as_dict_mut())->set("Flags", Object(wanted));
                    ++changes;
                }
                continue;
            }
            if (!symbolic_name) continue;
            // A symbolic-looking name over a program that maps its codes
            // through (3,1) alone is a text font drawn through its encoding:
            // removing the encoding would send viewers to (3,0) or (1,0) and
            // other glyphs. The name decides only when the program has a
            // (3,0) subtable or no (3,1) one.
            if (const auto program = read_embedded_font_data(document, descriptor_id);
                program && tt_has_unicode_cmap(*program) && !tt_has_symbol_cmap(*program))
                continue;
            bool changed = false;
            // Both bits are compared at once, so 36, which has the two set, counts as wrong just
            // as 32 or 0 does; 36 becomes 4.
            if (descriptor.has("FontFile2") && (!flags || (*flags & (SYMBOLIC | NONSYMBOLIC)) != SYMBOLIC)) {
                (*document.objects.find(descriptor_id)->second.as_dict_mut())
                    ->set("Flags", Object(with_only(flags, SYMBOLIC)));
                ++changes;
                changed = true;
            }
            auto& font_mut = **document.objects.find(id)->second.as_dict_mut();
            // The Encoding goes even when the flags were already right, because a symbolic
            // TrueType font is drawn through the program's own cmap. Flags and Encoding changed
            // together count once.
            if (font_mut.has("Encoding")) {
                font_mut.remove("Encoding");
                if (!changed) ++changes;
            }
            continue;
        }
        if (subtype != "Type1" && subtype != "MMType1") continue;

        std::optional<std::int64_t> wanted;
        // A symbolic name gains the Symbolic bit if some program is embedded, even where Flags was
        // missing.
        if (symbolic_name) {
            const bool has_program =
                descriptor.has("FontFile") || descriptor.has("FontFile2") || descriptor.has("FontFile3");
            if (has_program && (!flags || (*flags & (SYMBOLIC | NONSYMBOLIC)) != SYMBOLIC))
                wanted = with_only(flags, SYMBOLIC);
        } else if (descriptor.has("FontFile3") && flags && (*flags & SYMBOLIC) != 0) {
            // The opposite case needs an existing Symbolic bit: a FontFile3 font with an ordinary
            // name and flags 4 gets 32, while one without Flags is left as it is.
            wanted = with_only(flags, NONSYMBOLIC);
        }
        if (!wanted) continue;
        (*document.objects.find(descriptor_id)->second.as_dict_mut())->set("Flags", Object(*wanted));
        ++changes;
    }
    return changes;
}

}  // namespace pdf_manip::pdfa_fonts
